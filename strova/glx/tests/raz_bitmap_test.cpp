/*
 * Checks the bitmap file format in three ways: against exact bytes, against a writer and a reader
 * in Python, and with damaged files. A file is a 20-byte header and then the pixels, either raw or
 * as a 32-bit count followed by an LZO stream, as the header's flag says. Reading and checking are
 * two steps: the decoder refuses what it cannot read with an empty bitmap, and VerifyBitmap
 * compares the header's sizes with the pixels.
 */
#include "strova/glx/tests/codec_fixture.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RazBitmapTest
{
using namespace Strova;
using namespace Strova::RAZ::Detail;
using namespace CodecFixture;


TEST(RazBitmap, WrittenBytes)
{
    const Bytes pixel = {10, 20, 30};
    // The header takes 20 bytes, the count of unpacked bytes 4 and the stream 7, together 31.
    const Bytes expected = {0x72, 0x18, 0x88, 0x0B, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                            0,    1,    0,    0,    3, 0, 0, 0, 0x14, 10, 20, 30, 0x11, 0, 0};
    EXPECT_TRUE(ToBytes(EncodeGLX(System::BitmapInfo{1, 1, 0, 1}, View(pixel))) == expected);
    const Array<u8> empty = EncodeGLX(System::BitmapInfo{0, 0, 2, 1}, BitmapBytes());
    // An empty bitmap still gets its count and a closed stream: 20 + 4 + 3 = 27.
    EXPECT_EQ(empty.GetSize(), 27u);
    // Only the low bytes of format and density are kept.
    const Array<u8> wide = EncodeGLX(System::BitmapInfo{2, 3, 0x102, 0x201}, View(pixel));
    // Format and density are single bytes at offsets 16 and 17, so 0x102 is cut to 2 and 0x201 to
    // 1.
    EXPECT_EQ(wide[16], 2);
    EXPECT_EQ(wide[17], 1);
    const DecodedBitmap back = DecodeGLX(wide.GetView());
    EXPECT_EQ(Get<0>(back).width, 2);
    EXPECT_EQ(Get<0>(back).height, 3);
    EXPECT_EQ(Get<0>(back).format, 2u);
    EXPECT_EQ(Get<0>(back).density, 1u);
    // The 3 bytes come back although the header claims 2 by 3, because decoding does not compare
    // the two.
    EXPECT_TRUE(ToBytes(Get<1>(back)) == pixel);
}

// Files from a Python writer (struct and python3-lzo) read back byte for byte, and ours
// decode in Python to the pixels written.
TEST(RazBitmap, AgreesWithAPythonWriterBothWays)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    Testing::TempFolder folder;
    // Writes each picture as a .raz file and its bare pixels as a .pix file. The dense one fills
    // the reserved and padding bytes, which a reader has to ignore, and the raw one has no count
    // in front of its pixels. Passing False to compress leaves out the header that python-lzo
    // would add.
    const Testing::PythonRun run = Testing::RunPython(
        "import struct, sys, lzo\n"
        "d = sys.argv[1]\n"
        "def write(name, w, h, fmt, dens, pixels, flag=1, reserved=0, pad=b'\\0\\0'):\n"
        "    payload = struct.pack('<I', len(pixels)) + lzo.compress(pixels, 1, False) if flag else pixels\n"
        "    head = struct.pack('<IHHIIBB', 0x0B881872, reserved, flag, w, h, fmt, dens) + pad\n"
        "    open(f'{d}/{name}.raz', 'wb').write(head + payload)\n"
        "    open(f'{d}/{name}.pix', 'wb').write(pixels)\n"
        "write('rgba', 7, 5, 2, 1, bytes((i * 31 + i // 7) & 255 for i in range(7 * 5 * 4)))\n"
        "write('dense', 3, 2, 5, 2, bytes(range(6 * 4 * 2)) * 1, reserved=0xBEEF, pad=b'\\x12\\x34')\n"
        "write('long', 100, 30, 0, 1, bytes(100 * 30 * 3))\n"
        "write('raw', 2, 2, 4, 1, b'\\x01\\x02\\x03\\x04', flag=0)\n",
        {}, {folder.Path()});
    // Without the files nothing below can be read, so a failed script ends the test and shows its
    // error output.
    ASSERT_EQ(run.status, 0) << run.err;
    struct Case
    {
        const char* name;
        s32 w, h;
        u32 format, density;
    } cases[] = {{"rgba", 7, 5, 2, 1}, {"dense", 3, 2, 5, 2}, {"long", 100, 30, 0, 1}, {"raw", 2, 2, 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes file = Testing::ReadWholeFile(folder / (std::string(c.name) + ".raz"));
        const Bytes pixels = Testing::ReadWholeFile(folder / (std::string(c.name) + ".pix"));
        const DecodedBitmap d = DecodeBitmap(View(file), 9); // the file's density wins
        EXPECT_EQ(Get<0>(d).width, c.w);
        EXPECT_EQ(Get<0>(d).height, c.h);
        EXPECT_EQ(Get<0>(d).format, c.format);
        EXPECT_EQ(Get<0>(d).density, c.density);
        EXPECT_TRUE(ToBytes(Get<1>(d)) == pixels);
        // Density counts on both axes: the dense picture of 3 by 2 at density 2 holds 6 x 4 pixels
        // of 2 bytes, 48 in all.
        EXPECT_TRUE(VerifyBitmap(Get<0>(d), Get<1>(d).GetView()));
        // And the reverse: our file, Python's reader.
        const Array<u8> ours = EncodeGLX(Get<0>(d), View(pixels));
        Testing::WriteWholeFile(folder / "ours.raz", ours.GetData(), ours.GetSize());
        const Testing::PythonRun read = Testing::RunPython(
            "import struct, sys, lzo\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "magic, res, flag, w, h, fmt, dens = struct.unpack('<IHHIIBB', data[:18])\n"
            "n = struct.unpack('<I', data[20:24])[0]\n"
            "pixels = lzo.decompress(data[24:], False, n) if n else b''\n"
            "sys.stdout.write('%x %d %d %d %d %d %d ' % (magic, flag, w, h, fmt, dens, n) + pixels.hex())\n",
            {}, {folder / "ours.raz"});
        ASSERT_EQ(read.status, 0) << read.err;
        const std::string hex = CodecFixture::Hex(pixels);
        EXPECT_EQ(read.out, "b881872 1 " + std::to_string(c.w) + " " + std::to_string(c.h) + " " +
                                std::to_string(c.format) + " " + std::to_string(c.density) + " " +
                                std::to_string(pixels.size()) + " " + hex);
    }
}

TEST(RazBitmap, Refusals)
{
    // These 48 bytes are 4 x 4 pixels of 3 bytes, so the file is whole and each copy below is
    // damaged in one place only.
    const Bytes pixels(48, 7);
    const Array<u8> good = EncodeGLX(System::BitmapInfo{4, 4, 0, 1}, View(pixels));
    Bytes header(good.begin(), good.begin() + 20);
    Bytes magic(good.begin(), good.end());
    magic[3] = 0x0C;
    Bytes format6(good.begin(), good.end());
    format6[16] = 6;
    Bytes density0(good.begin(), good.end());
    density0[17] = 0;
    // Keeps three of the four count bytes, so the read has to stop before the count is complete.
    Bytes shortCount(good.begin(), good.begin() + 23);
    Bytes corrupt(good.begin(), good.end());
    // The count turns from 48 into 0x10FF = 4351, more than the stream unpacks to.
    corrupt[20] = 0xFF; // declares far more than the stream holds
    corrupt[21] = 0x10;
    Bytes cut(good.begin(), good.end() - 3);
    struct Case
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"header only", header},    {"wrong magic", magic},         {"format 6", format6},
                 {"density 0", density0},    {"count cut short", shortCount}, {"corrupt stream", corrupt},
                 {"truncated stream", cut}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DecodedBitmap d = DecodeGLX(View(c.bytes));
        // A refused file gives a bitmap of no size with format 2, density 1 and no pixels, so
        // callers can tell it by its zero width.
        EXPECT_EQ(Get<0>(d).width, 0);
        EXPECT_EQ(Get<0>(d).height, 0);
        EXPECT_EQ(Get<0>(d).format, 2u);
        EXPECT_EQ(Get<0>(d).density, 1u);
        EXPECT_TRUE(Get<1>(d).Empty());
    }
    // A header that disagrees with its pixels is handed on as it stands; VerifyBitmap catches it.
    const Array<u8> liar = EncodeGLX(System::BitmapInfo{5, 5, 0, 1}, View(pixels));
    const DecodedBitmap d = DecodeGLX(liar.GetView());
    EXPECT_EQ(Get<0>(d).width, 5);
    EXPECT_EQ(Get<1>(d).GetSize(), 48u);
    EXPECT_FALSE(VerifyBitmap(Get<0>(d), Get<1>(d).GetView()));
    // Header sizes whose byte count passes 64 bits are checked without overflow.
    const Array<u8> huge = EncodeGLX(System::BitmapInfo{0x7FFFFFFF, 0x7FFFFFFF, 3, 255}, View(pixels));
    const DecodedBitmap h = DecodeGLX(huge.GetView());
    EXPECT_EQ(Get<0>(h).density, 255u);
    EXPECT_FALSE(VerifyBitmap(Get<0>(h), Get<1>(h).GetView()));
}
} // namespace RazBitmapTest
