#include "strova/glx/tests/codec_fixture.h"
#include "strova/glx/tests/jpeg_model.h"
#include "testing/tool_runner.h"

#include "testing/source_dir.h"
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


enum class Maker
{
    Cjpeg,   // cjpeg's options
    Convert, // ImageMagick's options, between the input and the output
    Pillow,  // keyword=value words for Image.save; mode=L converts to grey first
};

// Header edits over an RGB file from `cjpeg -rgb` (Adobe's marker with transform 0, and the
// identifiers 'R', 'G', 'B'): djpeg says what each then holds.
enum class Patch
{
    None,
    DropAdobe,    // the identifiers alone
    NumberIds,    // identifiers 1, 2, 3 under Adobe's marker
    Transform1,   // Adobe's marker says YCbCr
    JfifInFront,  // a JFIF marker before Adobe's
};

struct Case
{
    const char* name;
    Maker maker;
    int width, height;
    const char* options; // blank-separated; "@" stands for the test's folder
    int floatLimit;      // largest difference a channel may show against djpeg's float transform
    Patch patch = Patch::None;
};

// Every case is also held within 3 of djpeg's integer transform.
const Case kCases[] = {
    {"q50_444", Maker::Cjpeg, 64, 48, "-quality 50 -sample 1x1", 2},
    {"q95_444", Maker::Cjpeg, 64, 48, "-quality 95 -sample 1x1", 2},
    {"q50_422", Maker::Cjpeg, 64, 48, "-quality 50 -sample 2x1", 4},
    {"q95_420", Maker::Cjpeg, 64, 48, "-quality 95 -sample 2x2", 4},
    {"q80_440", Maker::Cjpeg, 48, 40, "-quality 80 -sample 1x2", 4},
    {"q80_411", Maker::Cjpeg, 72, 24, "-quality 80 -sample 4x1", 4},
    {"q5_420", Maker::Cjpeg, 64, 48, "-quality 5 -sample 2x2", 4},
    {"q100_444", Maker::Cjpeg, 64, 48, "-quality 100 -sample 1x1", 2},
    {"q75_grey", Maker::Cjpeg, 40, 30, "-quality 75 -grayscale", 2},
    {"one_pixel", Maker::Cjpeg, 1, 1, "-quality 90 -sample 2x2", 4},
    {"odd_17x9_420", Maker::Cjpeg, 17, 9, "-quality 80 -sample 2x2", 4},
    {"wide_1023x5_422", Maker::Cjpeg, 1023, 5, "-quality 85 -sample 2x1", 4},
    {"wide_1023x7_411", Maker::Cjpeg, 1023, 7, "-quality 85 -sample 4x1", 4},
    {"restart_rows", Maker::Cjpeg, 33, 27, "-quality 90 -sample 2x2 -restart 1", 4},
    {"restart_blocks_444", Maker::Cjpeg, 33, 27, "-quality 90 -sample 1x1 -restart 3B", 2},
    {"restart_grey", Maker::Cjpeg, 21, 19, "-quality 60 -grayscale -restart 2B", 2},
    {"optimised_444", Maker::Cjpeg, 30, 20, "-quality 70 -sample 1x1 -optimize", 2},
    // One scan per component, all three present.
    {"separate_scans_420", Maker::Cjpeg, 40, 24, "-quality 90 -sample 2x2 -scans @/separate.txt", 4},
    {"rgb", Maker::Cjpeg, 40, 24, "-rgb -quality 90", 2},
    {"rgb_17x9_q5", Maker::Cjpeg, 17, 9, "-rgb -quality 5", 2},
    {"rgb_identifiers", Maker::Cjpeg, 40, 24, "-rgb -quality 90", 2, Patch::DropAdobe},
    {"rgb_adobe_numbered", Maker::Cjpeg, 40, 24, "-rgb -quality 90", 2, Patch::NumberIds},
    {"adobe_ycbcr", Maker::Cjpeg, 40, 24, "-rgb -quality 90", 2, Patch::Transform1},
    {"jfif_over_adobe", Maker::Cjpeg, 40, 24, "-rgb -quality 90", 2, Patch::JfifInFront},
    {"im_q90_440", Maker::Convert, 40, 30, "-quality 90 -sampling-factor 1x2", 4},
    {"im_q70_411", Maker::Convert, 64, 16, "-quality 70 -sampling-factor 4x1", 4},
    {"im_q5_422", Maker::Convert, 33, 17, "-quality 5 -sampling-factor 2x1", 4},
    {"im_q100_444", Maker::Convert, 32, 24, "-quality 100 -sampling-factor 1x1", 2},
    {"im_1023x7_420", Maker::Convert, 1023, 7, "-quality 85 -sampling-factor 2x2", 4},
    {"im_grey", Maker::Convert, 25, 13, "-quality 85 -colorspace Gray", 2},
    {"pil_q5_420", Maker::Pillow, 48, 32, "quality=5 subsampling=2", 4},
    {"pil_q100_444", Maker::Pillow, 48, 32, "quality=100 subsampling=0", 2},
    {"pil_q75_422", Maker::Pillow, 17, 9, "quality=75 subsampling=1", 4},
    {"pil_one_pixel", Maker::Pillow, 1, 1, "quality=90 subsampling=2", 4},
    {"pil_grey", Maker::Pillow, 23, 11, "quality=60 mode=L", 2},
};

// A smooth picture with detail in every channel, as PPM; a fifth argument adds noise of that
// amplitude, so most coefficients of every block are coded.
const char* kMake = "import sys, subprocess, numpy as np\n"
                    "d, name, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])\n"
                    "grain = int(sys.argv[5]) if len(sys.argv) > 5 else 0\n"
                    "y, x = np.mgrid[0:h, 0:w]\n"
                    "r = 128 + 100 * np.sin(x / 5.0) * np.cos(y / 7.0)\n"
                    "g = (x * 255.0 / max(w - 1, 1) + y * 3) % 256\n"
                    "b = 128 + 120 * np.cos((x + y) / 9.0)\n"
                    "rgb = np.dstack([r, g, b])\n"
                    "if grain: rgb = rgb + np.random.default_rng(7).integers(-grain, grain + 1, rgb.shape)\n"
                    "rgb = np.clip(rgb, 0, 255).astype(np.uint8)\n"
                    "open(f'{d}/{name}.ppm', 'wb').write(b'P6 %d %d 255\\n' % (w, h) + rgb.tobytes())\n";

// Pillow's encoder: input, output, then the Maker::Pillow words.
const char* kPillow = "import sys\n"
                      "from PIL import Image\n"
                      "im = Image.open(sys.argv[1])\n"
                      "kw = dict(word.split('=') for word in sys.argv[3:])\n"
                      "if 'mode' in kw: im = im.convert(kw.pop('mode'))\n"
                      "im.save(sys.argv[2], 'JPEG', **{k: int(v) for k, v in kw.items()})\n";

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

// Where the header segment of the marker starts (its 0xFF), or the size when there is none.
std::size_t FindSegment(const Bytes& b, u8 marker)
{
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF)
    {
        if (b[at + 1] == marker) return at;
        if (b[at + 1] == 0xDA) break;
        at += 2 + ((std::size_t(b[at + 2]) << 8) | b[at + 3]);
    }
    return b.size();
}

Bytes Patched(Bytes b, Patch patch)
{
    const std::size_t adobe = FindSegment(b, 0xEE);
    if (patch != Patch::None && adobe == b.size())
    {
        ADD_FAILURE() << "no Adobe marker to edit";
        return b;
    }
    switch (patch)
    {
    case Patch::None:
        break;
    case Patch::DropAdobe:
        b.erase(b.begin() + long(adobe), b.begin() + long(adobe + 2 + ((b[adobe + 2] << 8) | b[adobe + 3])));
        break;
    case Patch::NumberIds:
    {
        const std::size_t frame = FindSegment(b, 0xC0), scan = FindSegment(b, 0xDA);
        for (u8 k = 0; k < 3; ++k)
        {
            b[frame + 10 + 3 * k] = u8(k + 1);
            b[scan + 5 + 2 * k] = u8(k + 1);
        }
        break;
    }
    case Patch::Transform1:
        b[adobe + 15] = 1;
        break;
    case Patch::JfifInFront:
    {
        const u8 jfif[] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
        b.insert(b.begin() + 2, std::begin(jfif), std::end(jfif));
        break;
    }
    }
    return b;
}

class JpegFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Testing::ExpectTool("cjpeg", "libjpeg-turbo-progs"));
        ASSERT_TRUE(Testing::ExpectTool("djpeg", "libjpeg-turbo-progs"));
        ASSERT_TRUE(Testing::ExpectTool("convert", "imagemagick"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    }

    std::string Make(const std::string& name, int w, int h, const std::string& options, Maker maker = Maker::Cjpeg,
                     int grain = 0)
    {
        const Testing::PythonRun run = Testing::RunPython(
            kMake, {}, {m_folder.Path(), name, std::to_string(w), std::to_string(h), std::to_string(grain)});
        EXPECT_EQ(run.status, 0) << run.err;
        // Each component in a scan of its own, the whole spectrum at once.
        const char scans[] = "0;\n1;\n2;\n";
        Testing::WriteWholeFile(m_folder / "separate.txt", scans, sizeof scans - 1);
        std::string words = options;
        for (std::size_t at = words.find('@'); at != std::string::npos; at = words.find('@'))
            words.replace(at, 1, m_folder.Path());
        const std::string ppm = m_folder / (name + ".ppm"), jpg = m_folder / (name + ".jpg");
        switch (maker)
        {
        case Maker::Cjpeg:
            EXPECT_EQ(Testing::RunTool("cjpeg " + words + " -outfile " + jpg + " " + ppm), 0);
            break;
        case Maker::Convert:
            EXPECT_EQ(Testing::RunTool("convert " + ppm + " " + words + " " + jpg), 0);
            break;
        case Maker::Pillow:
        {
            std::vector<std::string> arguments = {ppm, jpg};
            std::istringstream in(words);
            for (std::string word; in >> word;)
                arguments.push_back(word);
            const Testing::PythonRun saved = Testing::RunPython(kPillow, {}, arguments);
            EXPECT_EQ(saved.status, 0) << saved.err;
            break;
        }
        }
        return jpg;
    }

    Testing::TempFolder m_folder;
};

TEST_F(JpegFiles, MatchDjpegWithinTheLimits)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const std::string jpg = Make(c.name, c.width, c.height, c.options, c.maker);
        const Bytes file = Patched(Testing::ReadWholeFile(jpg), c.patch);
        Testing::WriteWholeFile(jpg, file.data(), file.size());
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
            const int limit = std::string(dct) == "int" ? 3 : c.floatLimit;
            EXPECT_LE(max, limit) << dct;
        }
        const std::string options = c.options;
        if (options.find("grayscale") != std::string::npos || options.find("Gray") != std::string::npos ||
            options.find("mode=L") != std::string::npos)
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
    // From the fuzz corpus: a grey file whose every block adds 2047 to the DC value (its
    // predictor would overflow), and a file of one scan per component cut after the first.
    const std::string corpus = std::string(Testing::SourceDir()) + "/strova/glx/fuzz/corpus/decode_bitmap/";
    const Bytes dcOverflow = Testing::ReadWholeFile(corpus + "dc_overflow.jpg");
    const Bytes firstScanOnly = Testing::ReadWholeFile(corpus + "first_scan_only.jpg");
    ASSERT_FALSE(dcOverflow.empty());
    ASSERT_FALSE(firstScanOnly.empty());
    struct Refused
    {
        const char* name;
        const Bytes& bytes;
    } refused[] = {{"progressive", progressive}, {"arithmetic", arithmetic}, {"truncated", truncated},
                   {"no end marker", noEnd},     {"12-bit", twelveBit},
                   {"over-subscribed Huffman table", oversubscribed}, {"a component scanned twice", repeated},
                   {"a frame larger than its data could code", oversized},
                   {"a DC predictor beyond 11 bits", dcOverflow}, {"only the first of three scans", firstScanOnly}};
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
    const Case* picks[] = {&kCases[0], &kCases[3], &kCases[8], &kCases[13]};
    std::vector<Bytes> files;
    std::vector<Bytes> alone;
    for (const Case* c : picks)
    {
        files.push_back(Testing::ReadWholeFile(Make(c->name, c->width, c->height, c->options, c->maker)));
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

// Every quantisation table of the file rewritten with 16-bit steps, each the old one times
// factor (at most 65535): coefficients then reach past 16 bits.
Bytes WidenSteps(const Bytes& b, u32 factor)
{
    Bytes out(b.begin(), b.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xDA)
    {
        const std::size_t length = (std::size_t(b[at + 2]) << 8) | b[at + 3];
        if (b[at + 1] != 0xDB)
        {
            out.insert(out.end(), b.begin() + long(at), b.begin() + long(at + 2 + length));
            at += 2 + length;
            continue;
        }
        Bytes tables;
        for (std::size_t p = at + 4; p < at + 2 + length;)
        {
            const u32 wide = b[p] >> 4;
            tables.push_back(u8(0x10 | (b[p] & 15)));
            ++p;
            for (int k = 0; k < 64; ++k, p += 1 + wide)
            {
                const u32 step = wide ? (u32(b[p]) << 8) | b[p + 1] : b[p];
                const u32 widened = std::min<u32>(step * factor, 65535);
                tables.push_back(u8(widened >> 8));
                tables.push_back(u8(widened));
            }
        }
        out.insert(out.end(), {0xFF, 0xDB, u8((tables.size() + 2) >> 8), u8(tables.size() + 2)});
        out.insert(out.end(), tables.begin(), tables.end());
        at += 2 + length;
    }
    out.insert(out.end(), b.begin() + long(at), b.end());
    return out;
}

// Where the entropy-coded data of the first scan starts.
std::size_t ScanData(const Bytes& b)
{
    const std::size_t scan = FindSegment(b, 0xDA);
    return scan + 2 + ((std::size_t(b[scan + 2]) << 8) | b[scan + 3]);
}

// Our decoder and the model agree on success and, when they succeed, on every byte.
void ExpectAsTheModel(const Bytes& file, const char* what)
{
    JpegImage fast, model;
    const bool decoded = DecodeJpeg({file.data(), u32(file.size())}, fast);
    const bool modelled = JpegModel::Decode({file.data(), u32(file.size())}, model);
    ASSERT_EQ(decoded, modelled) << what;
    if (!decoded) return;
    ASSERT_EQ(fast.width, model.width) << what;
    ASSERT_EQ(fast.height, model.height) << what;
    ASSERT_EQ(fast.components, model.components) << what;
    ASSERT_EQ(fast.pixels.GetSize(), model.pixels.GetSize()) << what;
    const u8* a = fast.pixels.GetData();
    const u8* b = model.pixels.GetData();
    const u32 n = fast.pixels.GetSize();
    u32 first = 0;
    while (first < n && a[first] == b[first])
        ++first;
    EXPECT_EQ(first, n) << what << ": first differing byte, " << int(a[first < n ? first : 0]) << " against "
                        << int(b[first < n ? first : 0]);
}

// The transform's 16-bit path, the Huffman look-ups, the bit reader and the conversion of each
// sampling give the very bytes of the plain decoder: on noisy pictures (most coefficients coded),
// on steps that push coefficients past 16 bits, and on damaged copies.
TEST_F(JpegFiles, DecodesAsThePlainDecoderByteForByte)
{
    struct Shape
    {
        const char* name;
        int width, height;
        const char* options;
        int grain;
        u32 widen = 1; // WidenSteps' factor; 1 keeps the file
    };
    const Shape shapes[] = {
        {"noisy_444", 77, 51, "-quality 90 -sample 1x1", 40},
        {"noisy_420", 77, 51, "-quality 90 -sample 2x2", 40},
        {"noisy_422", 64, 40, "-quality 75 -sample 2x1", 40},
        {"noisy_440", 40, 33, "-quality 80 -sample 1x2", 40},
        {"noisy_411", 72, 24, "-quality 80 -sample 4x1", 40},
        {"noisy_3x2", 50, 35, "-quality 85 -sample 3x2", 40},
        {"mixed_factors", 45, 37, "-quality 85 -sample 2x2,1x2,2x1", 40},
        {"chroma_over_luma", 45, 37, "-quality 85 -sample 1x1,2x2,1x1", 40},
        {"noisy_grey", 61, 29, "-quality 90 -grayscale", 60},
        {"noisy_rgb", 40, 24, "-rgb -quality 90", 40},
        {"steps_of_one", 64, 48, "-quality 100 -sample 1x1", 120},
        {"smooth_q5", 64, 48, "-quality 5 -sample 2x2", 0},
        {"steps_past_8_bits", 48, 32, "-quality 1 -sample 2x2", 60},
        {"coefficients_past_16_bits", 48, 32, "-quality 90 -sample 1x1", 60, 200},
        {"some_past_16_bits", 48, 32, "-quality 95 -sample 2x2", 60, 9},
        {"restart_rows", 33, 27, "-quality 90 -sample 2x2 -restart 1", 40},
        {"restart_blocks", 33, 27, "-quality 90 -sample 1x1 -restart 3B", 40},
        {"optimised", 30, 20, "-quality 70 -sample 1x1 -optimize", 40},
        {"separate_scans", 40, 24, "-quality 90 -sample 2x2 -scans @/separate.txt", 40},
        {"one_pixel", 1, 1, "-quality 90 -sample 2x2", 0},
        {"wide_1023x7", 1023, 7, "-quality 85 -sample 2x1", 40},
    };
    std::vector<Bytes> damaged;
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        Bytes file = Testing::ReadWholeFile(Make(shape.name, shape.width, shape.height, shape.options, Maker::Cjpeg, shape.grain));
        ASSERT_FALSE(file.empty());
        if (shape.widen > 1) file = WidenSteps(file, shape.widen);
        JpegImage image;
        ASSERT_TRUE(DecodeJpeg({file.data(), u32(file.size())}, image));
        ExpectAsTheModel(file, shape.name);
        if (std::string(shape.name).find("restart") == 0 || shape.grain == 40) damaged.push_back(file);
    }
    // Damage within the coded data: any byte, a byte 0xFF (a stuffed byte, a fill byte or a
    // marker, by what follows), or a cut.
    u32 state = 12345;
    auto next = [&state](u32 n) { return (state = state * 1103515245u + 12345u) / 65536 % n; };
    for (const Bytes& file : damaged)
    {
        const std::size_t from = ScanData(file);
        for (int round = 0; round < 40; ++round)
        {
            Bytes copy = file;
            const std::size_t at = from + next(u32(copy.size() - from - 2));
            switch (next(3))
            {
            case 0:
                copy[at] = u8(next(256));
                break;
            case 1:
                copy[at] = 0xFF;
                break;
            default:
                copy.resize(at);
                copy.insert(copy.end(), {0xFF, 0xD9});
                break;
            }
            ExpectAsTheModel(copy, "damaged");
        }
    }
}
} // namespace JpegTest
