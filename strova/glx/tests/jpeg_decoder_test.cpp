#include "strova/glx/tests/codec_fixture.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace JpegTest
{
using namespace Strova;
using namespace Strova::RAZ::Detail;
using namespace CodecFixture;


struct Case
{
    const char* name;
    int width, height;
    const char* options; // cjpeg's, blank-separated
    int limit;           // largest difference a channel may show against djpeg's float transform
};

const Case kCases[] = {
    {"q50_444", 64, 48, "-quality 50 -sample 1x1", 2},
    {"q95_444", 64, 48, "-quality 95 -sample 1x1", 2},
    {"q50_422", 64, 48, "-quality 50 -sample 2x1", 4},
    {"q95_420", 64, 48, "-quality 95 -sample 2x2", 4},
    {"q75_grey", 40, 30, "-quality 75 -grayscale", 2},
    {"one_pixel", 1, 1, "-quality 90 -sample 2x2", 4},
    {"odd_17x9_420", 17, 9, "-quality 80 -sample 2x2", 4},
    {"wide_1023x5_422", 1023, 5, "-quality 85 -sample 2x1", 4},
    {"restart_rows", 33, 27, "-quality 90 -sample 2x2 -restart 1", 4},
    {"restart_blocks_444", 33, 27, "-quality 90 -sample 1x1 -restart 3B", 2},
    {"restart_grey", 21, 19, "-quality 60 -grayscale -restart 2B", 2},
    {"optimised_444", 30, 20, "-quality 70 -sample 1x1 -optimize", 2},
};

// A smooth picture with detail in every channel, as PPM, for cjpeg.
const char* kMake = "import sys, subprocess, numpy as np\n"
                    "d, name, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
                    "y, x = np.mgrid[0:h, 0:w]\n"
                    "r = 128 + 100 * np.sin(x / 5.0) * np.cos(y / 7.0)\n"
                    "g = (x * 255.0 / max(w - 1, 1) + y * 3) % 256\n"
                    "b = 128 + 120 * np.cos((x + y) / 9.0)\n"
                    "rgb = np.clip(np.dstack([r, g, b]), 0, 255).astype(np.uint8)\n"
                    "open(f'{d}/{name}.ppm', 'wb').write(b'P6 %d %d 255\\n' % (w, h) + rgb.tobytes())\n";

// djpeg's output beside ours: prints the largest and the mean difference.
const char* kCompare = "import sys, numpy as np\n"
                       "ref = open(sys.argv[1], 'rb').read()\n"
                       "def pixels(data):\n"
                       "    magic, w, h, m, rest = data.split(maxsplit=4)\n"
                       "    a = np.frombuffer(rest, dtype=np.uint8)\n"
                       "    return a.reshape(int(h), int(w), -1)\n"
                       "r = pixels(ref)\n"
                       "ours = np.frombuffer(open(sys.argv[2], 'rb').read(), dtype=np.uint8).reshape(r.shape[0], r.shape[1], 3)\n"
                       "if r.shape[2] == 1: r = np.repeat(r, 3, axis=2)\n"
                       "diff = np.abs(r.astype(int) - ours.astype(int))\n"
                       "print(int(diff.max()), float(diff.mean()))\n";

class JpegFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Testing::ExpectTool("cjpeg", "libjpeg-turbo-progs"));
        ASSERT_TRUE(Testing::ExpectTool("djpeg", "libjpeg-turbo-progs"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    }

    std::string Make(const std::string& name, int w, int h, const std::string& options)
    {
        const Testing::PythonRun run =
            Testing::RunPython(kMake, {}, {m_folder.Path(), name, std::to_string(w), std::to_string(h)});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string jpg = m_folder / (name + ".jpg");
        EXPECT_EQ(Testing::RunTool("cjpeg " + options + " -outfile " + jpg + " " + (m_folder / (name + ".ppm"))), 0);
        return jpg;
    }

    Testing::TempFolder m_folder;
};

TEST_F(JpegFiles, MatchDjpegWithinTheLimits)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const std::string jpg = Make(c.name, c.width, c.height, c.options);
        const Bytes file = Testing::ReadWholeFile(jpg);
        const DecodedBitmap d = DecodeBitmap(View(file), 1);
        ASSERT_EQ(Get<0>(d).width, c.width);
        ASSERT_EQ(Get<0>(d).height, c.height);
        EXPECT_EQ(Get<0>(d).format, 0u);
        ASSERT_TRUE(VerifyBitmap(Get<0>(d), Get<1>(d).GetView()));
        const std::string ours = m_folder / (std::string(c.name) + ".raw");
        Testing::WriteWholeFile(ours, Get<1>(d).GetData(), Get<1>(d).GetSize());
        // The exact transform sits within the limit of djpeg's floating-point one; its
        // integer one rounds each plane on its own and may show one more.
        for (const char* dct : {"float", "int"})
        {
            const std::string ref = m_folder / (std::string(c.name) + "." + dct);
            ASSERT_EQ(Testing::RunTool(std::string("djpeg -dct ") + dct + " -nosmooth -pnm -outfile " + ref + " " + jpg), 0);
            const Testing::PythonRun run = Testing::RunPython(kCompare, {}, {ref, ours});
            ASSERT_EQ(run.status, 0) << run.err;
            std::istringstream in(run.out);
            double max = 99, mean = 99;
            in >> max >> mean;
            std::printf("%-20s %-5s max %.0f mean %.4f\n", c.name, dct, max, mean);
            const int limit = std::string(dct) == "int" && c.limit == 2 ? 3 : c.limit;
            EXPECT_LE(max, limit) << dct;
        }
        if (std::string(c.options).find("grayscale") != std::string::npos)
        {
            const Array<u8>& p = Get<1>(d);
            for (u32 i = 0; i < p.GetSize(); i += 3)
                ASSERT_TRUE(p[i] == p[i + 1] && p[i] == p[i + 2]) << "pixel " << i / 3;
        }
    }
}

TEST_F(JpegFiles, RefusesOtherCodingsAndDamage)
{
    const Bytes good = Testing::ReadWholeFile(Make("good", 40, 24, "-quality 95 -sample 2x2"));
    const Bytes progressive = Testing::ReadWholeFile(Make("prog", 40, 24, "-quality 95 -progressive"));
    const Bytes arithmetic = Testing::ReadWholeFile(Make("arith", 40, 24, "-quality 95 -arithmetic"));
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes noEnd(good.begin(), good.end() - 2);
    Bytes twelveBit = good;
    for (std::size_t i = 0; i + 4 < twelveBit.size(); ++i)
        if (twelveBit[i] == 0xFF && twelveBit[i + 1] == 0xC0)
        {
            twelveBit[i + 4] = 12; // the frame's sample precision
            break;
        }
    // Three codes of one bit cannot exist: the table is refused before it is filled.
    Bytes oversubscribed = good;
    for (std::size_t i = 0; i + 5 < oversubscribed.size(); ++i)
        if (oversubscribed[i] == 0xFF && oversubscribed[i + 1] == 0xC4)
        {
            oversubscribed[i + 5] = 3;
            break;
        }
    // A frame of 30000 x 20000 over the same few hundred bytes: its scan ends at the end marker
    // and the rest would be zeros.
    Bytes oversized = good;
    for (std::size_t i = 0; i + 8 < oversized.size(); ++i)
        if (oversized[i] == 0xFF && oversized[i + 1] == 0xC0)
        {
            oversized[i + 5] = 0x4E; // height 20000
            oversized[i + 6] = 0x20;
            oversized[i + 7] = 0x75; // width 30000
            oversized[i + 8] = 0x30;
            break;
        }
    // A scan repeated before the end marker codes its components a second time.
    Bytes repeated(good.begin(), good.end() - 2);
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA)
        {
            repeated.insert(repeated.end(), good.begin() + long(i), good.end());
            break;
        }
    struct Refused
    {
        const char* name;
        const Bytes& bytes;
    } refused[] = {{"progressive", progressive}, {"arithmetic", arithmetic}, {"truncated", truncated},
                   {"no end marker", noEnd},     {"12-bit", twelveBit},
                   {"over-subscribed Huffman table", oversubscribed}, {"a component scanned twice", repeated},
                   {"a frame larger than its data could code", oversized}};
    ASSERT_GT(Get<0>(DecodeBitmap(View(good), 1)).width, 0);
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        const DecodedBitmap d = DecodeBitmap(View(r.bytes), 2);
        EXPECT_EQ(Get<0>(d).width, 0);
        EXPECT_EQ(Get<0>(d).height, 0);
        EXPECT_EQ(Get<0>(d).format, 0u);
        EXPECT_EQ(Get<0>(d).density, 2u);
        EXPECT_TRUE(Get<1>(d).Empty());
    }
    // Density divides the pixel size, rounding down.
    const DecodedBitmap dense = DecodeJPG(View(good), 3);
    EXPECT_EQ(Get<0>(dense).width, 13);
    EXPECT_EQ(Get<0>(dense).height, 8);
    EXPECT_EQ(Get<1>(dense).GetSize(), 40u * 24 * 3);
}

// Decodes keep their state to themselves: four threads at once give what one gives alone.
TEST_F(JpegFiles, ConcurrentDecodesMatchOneAlone)
{
    const Case* picks[] = {&kCases[0], &kCases[3], &kCases[4], &kCases[8]};
    std::vector<Bytes> files;
    std::vector<Bytes> alone;
    for (const Case* c : picks)
    {
        files.push_back(Testing::ReadWholeFile(Make(c->name, c->width, c->height, c->options)));
        const DecodedBitmap d = DecodeJPG(View(files.back()), 1);
        alone.emplace_back(Get<1>(d).begin(), Get<1>(d).end());
    }
    std::vector<Bytes> together(4);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round)
            {
                const DecodedBitmap d = DecodeJPG(View(files[t]), 1);
                together[t].assign(Get<1>(d).begin(), Get<1>(d).end());
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (u32 t = 0; t < 4; ++t)
        EXPECT_TRUE(together[t] == alone[t]) << picks[t]->name;
}
} // namespace JpegTest
