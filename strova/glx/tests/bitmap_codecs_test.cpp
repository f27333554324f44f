/*
 * Checks the PNG and BMP readers and writers, and the crop and halve operations, against files
 * written by Python and Pillow or assembled byte by byte here. A decoded bitmap is a pair of info
 * record and pixel bytes, which ExpectRecord compares in one go, while the pixels themselves are
 * compared separately. Width and height in the record are pixels divided by the density, so the
 * byte count is width x density x height x density x bytes a pixel. Input that is refused gives an
 * empty result: 0 x 0 and no bytes from the readers and bitmap operations, an empty array from the
 * writers.
 */
#include "strova/glx/tests/codec_fixture.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace CodecTest
{
using namespace Strova;
using namespace Strova::RAZ::Detail;
using namespace CodecFixture;

// Sizes are in units, not pixels: 5 x 3 at density 2 describes 10 x 6 pixels. In the formats used
// here 0 is RGB, 1 BGR, 2 RGBA and 3 BGRA.
System::BitmapInfo Info(s32 w, s32 h, u32 format, u32 density = 1) { return System::BitmapInfo{w, h, format, density}; }

// The byte count is passed in and not worked out from the other values, since some cases expect
// the two to disagree.
void ExpectRecord(const DecodedBitmap& d, s32 w, s32 h, u32 format, u32 density, u32 bytes)
{
    EXPECT_EQ(Get<0>(d).width, w);
    EXPECT_EQ(Get<0>(d).height, h);
    EXPECT_EQ(Get<0>(d).format, format);
    EXPECT_EQ(Get<0>(d).density, density);
    EXPECT_EQ(Get<1>(d).GetSize(), bytes);
}

// Writes the value low byte first, as BMP headers need: 54 becomes 36 00 00 00 in hex. There is no
// bounds check, so at + 4 must not exceed the buffer's size.
void Put32(Bytes& b, u32 at, u32 v)
{
    for (u32 i = 0; i < 4; ++i)
        b[at + i] = u8(v >> (8 * i));
}

// A BMP with rows given top row first; the file stores them as the height's sign says.
Bytes MakeBMP(s32 width, s32 height, u32 bits, const Bytes& topDown, u32 compression = 0)
{
    const u32 b = bits / 8;
    // A negative height marks a file stored top row first; the number of rows is its absolute
    // value.
    const u32 rows = u32(height < 0 ? -height : height);
    // BMP rows fill whole 4-byte words. At 24 bits a width of 5 gives 15 bytes, rounded up to 16;
    // a row of 32-bit pixels is always whole. The 8-bit and 16-bit rows made here are 4 bytes, so
    // they need no rounding.
    const u32 row = b == 3 ? (u32(width) * 3 + 3) & ~3u : u32(width) * b;
    // 54 bytes are the 14-byte file header and the 40-byte info header, with the rows directly
    // behind them.
    Bytes file(54 + row * rows, 0);
    file[0] = 'B';
    file[1] = 'M';
    Put32(file, 2, u32(file.size()));
    Put32(file, 10, 54);
    Put32(file, 14, 40);
    Put32(file, 18, u32(width));
    Put32(file, 22, u32(height));
    file[26] = 1;
    file[28] = u8(bits);
    Put32(file, 30, compression);
    for (u32 r = 0; r < rows; ++r)
    {
        // For a positive height the rows are turned over: with three rows, the given row 0 lands
        // in file row 2.
        const u32 fileRow = height < 0 ? r : rows - 1 - r;
        // At width 0 the given pixels are empty and their data pointer may be null, which memcpy
        // does not allow even for a length of 0.
        if (width > 0) std::memcpy(file.data() + 54 + fileRow * row, topDown.data() + r * u32(width) * b, u32(width) * b);
        // Padding bytes the reader must skip, not copy.
        for (u32 p = u32(width) * b; p < row; ++p)
            file[54 + fileRow * row + p] = 0xEE;
    }
    return file;
}

// The factor 7 is odd, so the values repeat only after 256 bytes; swapped channels, shifted rows
// and copied padding show up in a comparison. The seed moves the start: 1 begins 13, 20, 27.
Bytes Sequence(u32 n, u32 seed = 1)
{
    Bytes b(n);
    for (u32 i = 0; i < n; ++i)
        b[i] = u8(i * 7 + seed * 13);
    return b;
}

Bytes PngFromPillow(Testing::TempFolder& folder, int w, int h, const std::string& mode = "RGBA")
{
    // Each call writes over the same file, which is fine because the contents are read back before
    // returning.
    const std::string path = folder / "gen.png";
    Testing::RunPython("import sys\nfrom PIL import Image\n"
                       "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
                       "im = Image.frombytes('RGBA', (w, h), bytes((i * 37) & 255 for i in range(w * h * 4)))\n"
                       "im.convert(sys.argv[3]).save(sys.argv[4])\n",
                       {}, {std::to_string(w), std::to_string(h), mode, path});
    return Testing::ReadWholeFile(path);
}

TEST(DecodeBitmap, DispatchAndPNGSizes)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    Testing::TempFolder folder;
    const Bytes png42 = PngFromPillow(folder, 4, 2);
    const Bytes png33 = PngFromPillow(folder, 3, 3);
    const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Byte 20 is the high byte of the height, after 8 signature bytes, 4 of length, 4 of type and
    // 4 of width. The signature stays whole, so the data is still taken for a PNG.
    Bytes damaged = png42;
    damaged[20] ^= 0xFF; // the header's checksum no longer matches
    // The expected sizes follow the density: 4 x 2 pixels at 2 become 2 x 1 with all 32 bytes. 3 x
    // 3 at 2 rounds down to 1 x 1 but keeps its 36 bytes. Data recognised as PNG but not decodable
    // reports format 2 with no bytes; data not recognised reports format 0.
    struct Case
    {
        const char* name;
        Bytes bytes;
        u32 density;
        s32 w, h;
        u32 format, size;
    } cases[] = {
        {"empty", {}, 1, 0, 0, 0, 0},
        {"signature alone", signature, 1, 0, 0, 0, 0},
        {"4x2 at 2", png42, 2, 2, 1, 2, 32},
        {"4x2 at 1", png42, 1, 4, 2, 2, 32},
        {"3x3 at 2", png33, 2, 1, 1, 2, 36},
        {"damaged png", damaged, 1, 0, 0, 2, 0},
        {"not an image", Bytes(64, 'x'), 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const DecodedBitmap d = DecodeBitmap(View(c.bytes), c.density);
        ExpectRecord(d, c.w, c.h, c.format, c.density, c.size);
    }
    const DecodedBitmap odd = DecodeBitmap(View(png33), 2);
    // The record says 1 x 1 at density 2, which is 2 x 2 x 4 = 16 bytes, while 36 are present, so
    // the pair does not verify.
    EXPECT_FALSE(VerifyBitmap(Get<0>(odd), Get<1>(odd).GetView()));
}

// Every colour type and depth Pillow writes decodes to what Pillow's own RGBA conversion
// gives; 16-bit grey is compared by its high byte, LodePNG's reduction to 8 bits.
TEST(DecodePNG, EveryColourTypeMatchesPillow)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    Testing::TempFolder folder;
    // For each kind the script writes a PNG and the expected RGBA bytes, then prints the name, and
    // the loop below follows the printed names. A width of 13 leaves unused bits at the end of a
    // row at low depths: 13 one-bit pixels take two bytes and leave three bits over.
    const Testing::PythonRun run = Testing::RunPython(
        "import sys, numpy as np\nfrom PIL import Image\n"
        "d = sys.argv[1]\n"
        "w, h = 13, 7\n"
        "rgba = Image.frombytes('RGBA', (w, h), bytes((i * 53 + i // 3) & 255 for i in range(w * h * 4)))\n"
        "def put(name, im, **kw):\n"
        "    im.save(f'{d}/{name}.png', **kw)\n"
        "    back = Image.open(f'{d}/{name}.png')\n"
        "    if back.mode in ('I;16', 'I'):\n"
        "        g = (np.asarray(back, dtype=np.uint32) >> 8).astype(np.uint8)\n"
        "        exp = np.dstack([g, g, g, np.full_like(g, 255)]).tobytes()\n"
        "    else:\n"
        "        exp = back.convert('RGBA').tobytes()\n"
        "    open(f'{d}/{name}.rgba', 'wb').write(exp)\n"
        "    print(name)\n"
        "put('rgb8', rgba.convert('RGB'))\n"
        "put('rgba8', rgba)\n"
        "put('grey8', rgba.convert('L'))\n"
        "put('greyalpha8', rgba.convert('LA'))\n"
        "put('grey1', rgba.convert('1'))\n"
        "put('pal8', rgba.convert('RGB').quantize(200))\n"
        "put('pal4', rgba.convert('RGB').quantize(16), bits=4)\n"
        "put('pal2', rgba.convert('RGB').quantize(4), bits=2)\n"
        "put('paltrns', rgba.convert('RGB').quantize(8), transparency=3)\n"
        "put('grey16', Image.frombytes('I;16', (w, h), bytes((i * 97) & 255 for i in range(w * h * 2))))\n"
        "put('interlaced', rgba, interlace=1)\n",
        {}, {folder.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream names(run.out);
    int count = 0;
    for (std::string name; names >> name; ++count)
    {
        SCOPED_TRACE(name);
        const Bytes file = Testing::ReadWholeFile(folder / (name + ".png"));
        const Bytes expected = Testing::ReadWholeFile(folder / (name + ".rgba"));
        const DecodedBitmap d = DecodeBitmap(View(file), 1);
        // The result is 8-bit RGBA whatever the file holds, so the record is the same for all of
        // them.
        ExpectRecord(d, 13, 7, 2, 1, 13 * 7 * 4);
        EXPECT_TRUE(ToBytes(Get<1>(d)) == expected);
    }
    // Without this count a script that printed nothing would skip the loop and pass.
    EXPECT_EQ(count, 11);
}

TEST(EncodePNG, PillowReadsBothModesAndBGRIsRefused)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    Testing::TempFolder folder;
    struct Case
    {
        u32 format;
        const char* mode;
    } cases[] = {{0, "RGB"}, {2, "RGBA"}};
    for (const Case& c : cases)
        for (bool compress : {true, false})
        {
            SCOPED_TRACE(std::string(c.mode) + (compress ? " compressed" : " stored"));
            // Density 2: the file has the pixel size.
            const System::BitmapInfo info = Info(5, 3, c.format, 2);
            // 10 x 6 pixels at 3 or 4 bytes each, so 180 or 240 bytes. The format in the seed
            // gives the two modes different data.
            const Bytes pixels = Sequence(10 * 6 * System::kBPP[c.format], c.format + 3);
            // compress may change the size of the file but not its pixels, so both settings are
            // held to the same expected text.
            const Array<u8> png = EncodePNG(info, View(pixels), compress);
            ASSERT_FALSE(png.Empty());
            Testing::WriteWholeFile(folder / "e.png", png.GetData(), png.GetSize());
            // Prints the size and then the pixels as hex, so one string comparison covers both.
            // The size has to be 10 6, not the 5 x 3 of the record.
            const Testing::PythonRun run =
                Testing::RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                   "sys.stdout.write('%d %d ' % im.size + im.convert(sys.argv[2]).tobytes().hex())\n",
                                   {}, {folder / "e.png", c.mode});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string hex = CodecFixture::Hex(pixels);
            EXPECT_EQ(run.out, "10 6 " + hex);
        }
    const Bytes bgr = Sequence(3);
    // Three bytes are the right amount for one BGR pixel, so the format is the reason for the
    // refusal.
    EXPECT_TRUE(EncodePNG(Info(1, 1, 1), View(bgr), true).Empty());
    EXPECT_TRUE(EncodePNG(Info(2, 1, 0), View(bgr), true).Empty()); // short view
}

TEST(DecodeBMP, RowsPaddingOrderAndRefusals)
{
    // Widths 1, 2, 3, 5 have 1, 2, 3, 1 padding bytes a row, 4 and 8 none; a positive height
    // stores the top row last.
    for (s32 w : {1, 2, 3, 4, 5, 8})
        for (s32 sign : {1, -1})
        {
            SCOPED_TRACE("width " + std::to_string(w) + (sign > 0 ? " bottom-up" : " top-down"));
            const Bytes pixels = Sequence(u32(w) * 3 * 3, u32(w));
            const Bytes file = MakeBMP(w, 3 * sign, 24, pixels);
            // Checks the helper itself before the reader is judged by its files: for width 5 the
            // size is 54 + 3 x 16 = 102.
            EXPECT_EQ(file.size(), 54 + 3 * ((u32(w) * 3 + 3) & ~3u));
            const DecodedBitmap d = DecodeBitmap(View(file), 1);
            ExpectRecord(d, w, 3, 1, 1, u32(w) * 9);
            // The result has the top row first and no padding whichever way the file was stored.
            // The channels stay as stored, hence BGR and not RGB.
            EXPECT_TRUE(ToBytes(Get<1>(d)) == pixels);
        }
    const Bytes bgra = Sequence(2 * 2 * 4);
    const DecodedBitmap top = DecodeBitmap(View(MakeBMP(2, -2, 32, bgra)), 1);
    ExpectRecord(top, 2, 2, 3, 1, 16);
    EXPECT_TRUE(ToBytes(Get<1>(top)) == bgra);
    // The density divides the size in the record and leaves the pixel data whole: still 16 bytes.
    const DecodedBitmap halfDensity = DecodeBitmap(View(MakeBMP(2, 2, 32, bgra)), 2);
    ExpectRecord(halfDensity, 1, 1, 3, 2, 16);
    EXPECT_TRUE(ToBytes(Get<1>(halfDensity)) == bgra);

    Bytes negative = MakeBMP(2, -2, 24, Sequence(12));
    // The value has no positive counterpart in 32 bits, so a plain negation to get the row count
    // would overflow.
    Put32(negative, 22, 0x80000000u); // -2^31 rows
    // In 32 bits the row size 2^30 x 4 comes out as 0, and a file of any length would then seem
    // long enough.
    Bytes huge = MakeBMP(2, -2, 32, Sequence(16));
    Put32(huge, 18, 0x40000000u); // 2^30 x 4 bytes a row: the product must not wrap
    Bytes pastEnd = MakeBMP(2, 2, 24, Sequence(12));
    Put32(pastEnd, 10, u32(pastEnd.size() + 1));
    Bytes belowHeaders = MakeBMP(2, 2, 24, Sequence(12));
    // One less than the 54 bytes of headers, so the rows would overlap them.
    Put32(belowHeaders, 10, 53);
    // Three pixels are 9 bytes padded to 12, so the byte removed below is padding of the last row.
    // The file is refused all the same: the last row must be there in full, padding included.
    Bytes shortFile = MakeBMP(3, 3, 24, Sequence(27));
    shortFile.pop_back();
    Bytes notBM = MakeBMP(2, 2, 24, Sequence(12));
    // Without the BM mark the data is not taken for a BMP at all, so the format is 0, whereas
    // files refused after the mark report 2.
    notBM[1] = 'A';
    struct Case
    {
        const char* name;
        Bytes file;
        u32 format;
    } refused[] = {
        {"8-bit", MakeBMP(4, 1, 8, Sequence(4)), 2},
        {"16-bit", MakeBMP(2, 1, 16, Sequence(4)), 2},
        {"bit fields", MakeBMP(1, 1, 32, Sequence(4), 3), 2},
        {"width 0", MakeBMP(0, 1, 24, {}), 2},
        {"height -2^31", negative, 2},
        {"wrapping product", huge, 2},
        {"offset past the end", pastEnd, 2},
        {"offset below the headers", belowHeaders, 2},
        {"short rows", shortFile, 2},
        {"not BM", notBM, 0},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(c.name);
        ExpectRecord(DecodeBitmap(View(c.file), 1), 0, 0, c.format, 1, 0);
    }
}

// Rows of four and eight pixels are 12 and 24 bytes, already whole words: Pillow's
// bottom-up files put them back to back.
TEST(DecodeBMP, UnpaddedRowsFromPillowReadPixelByPixel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    // Must stay the same formula as in the script below. Worked through for x = 1, y = 1, c = 2:
    // 53 + 111 + 200 = 364, which & 255 turns into 108.
    auto value = [](u32 x, u32 y, u32 c) { return u8((x * (37 + 8 * c) + y * (11 + 50 * c) + 100 * c) & 255); };
    Testing::TempFolder folder;
    // The first two sizes have no padding; width 5 has one byte a row, so a reader that ignored
    // padding would fail on the last one.
    for (const auto& [w, h] : {std::pair<u32, u32>{4, 3}, {8, 5}, {5, 2}})
    {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string path = folder / "pillow.bmp";
        const Testing::PythonRun run = Testing::RunPython(
            "import sys\nfrom PIL import Image\n"
            "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
            "im = Image.new('RGB', (w, h))\n"
            "for y in range(h):\n"
            "    for x in range(w):\n"
            "        im.putpixel((x, y), tuple((x * (37 + 8 * c) + y * (11 + 50 * c) + 100 * c) & 255 for c in range(3)))\n"
            "im.save(sys.argv[3])\n",
            {}, {std::to_string(w), std::to_string(h), path});
        ASSERT_EQ(run.status, 0) << run.err;
        const Bytes file = Testing::ReadWholeFile(path);
        // Stops the test here if the file is too short, because the header bytes are indexed
        // below.
        ASSERT_GE(file.size(), 54u);
        const u32 stride = (w * 3 + 3) & ~3u;
        EXPECT_EQ(file.size(), 54u + stride * h) << "Pillow wrote rows of another size";
        EXPECT_EQ(file[28], 24) << "not 24 bits a pixel";
        // The height is stored low byte first at 22 to 25, so the top bit of byte 25 is its sign;
        // clear means positive, with the bottom row first.
        EXPECT_EQ(file[25] & 0x80, 0) << "not bottom-up";
        const DecodedBitmap d = DecodeBitmap(View(file), 1);
        ExpectRecord(d, s32(w), s32(h), 1, 1, w * h * 3);
        // ExpectRecord reports a wrong size but does not stop the test, and the loops below would
        // then index past the data.
        if (Get<1>(d).GetSize() != w * h * 3) continue;
        // Blue, green, red, top row first.
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                for (u32 c = 0; c < 3; ++c)
                    EXPECT_EQ(Get<1>(d)[(y * w + x) * 3 + (2 - c)], value(x, y, c)) << x << "," << y << " channel " << c;
    }
}

// A V5 header (124 bytes, rows at 138) from a Python struct writer reads as the same
// picture stored at 54.
TEST(DecodeBMP, RowsStartAtTheDataOffset)
{
    Testing::TempFolder folder;
    // The helper fills the space between header and rows with zeros: none for 124 + 14 = 138 and
    // 40 + 14 = 54, but 68 bytes for the 40-byte header with rows at 122. The padding bytes aa bb
    // cc would show if they were copied into the result.
    const Testing::PythonRun run = Testing::RunPython(
        "import struct, sys\n"
        "w, h = 3, 2\n"
        "rows = b''.join(bytes((r * 40 + i * 9) & 255 for i in range(9)) + b'\\xaa\\xbb\\xcc' for r in range(h))\n"
        "def bmp(header, offset):\n"
        "    info = struct.pack('<IiiHHIIiiII', header, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)\n"
        "    info += bytes(header - 40)\n"
        "    gap = bytes(offset - 14 - header)\n"
        "    body = info + gap + rows\n"
        "    return b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, offset) + body\n"
        "open(sys.argv[1] + '/v5.bmp', 'wb').write(bmp(124, 138))\n"
        "open(sys.argv[1] + '/v3.bmp', 'wb').write(bmp(40, 54))\n"
        "open(sys.argv[1] + '/v3table.bmp', 'wb').write(bmp(40, 122))\n",
        {}, {folder.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes v3 = Testing::ReadWholeFile(folder / "v3.bmp");
    const DecodedBitmap plain = DecodeBitmap(View(v3), 1);
    ExpectRecord(plain, 3, 2, 1, 1, 18);
    for (const char* name : {"v5.bmp", "v3table.bmp"})
    {
        SCOPED_TRACE(name);
        Bytes file = Testing::ReadWholeFile(folder / name);
        const DecodedBitmap d = DecodeBitmap(View(file), 1);
        ExpectRecord(d, 3, 2, 1, 1, 18);
        EXPECT_TRUE(ToBytes(Get<1>(d)) == ToBytes(Get<1>(plain)));
        // Points the rows past the end of a file that has just decoded, so the offset alone causes
        // the refusal.
        Put32(file, 10, u32(file.size()) + 4);
        ExpectRecord(DecodeBitmap(View(file), 1), 0, 0, 2, 1, 0);
    }
}

TEST(EncodeBMP, HeaderBytesAndPillowReadsThem)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
    const Bytes one = {0x11, 0x22, 0x33};
    const Array<u8> file = EncodeBMP(Info(1, 1, 0), View(one));
    // The size is 0x3A = 58, that is 54 + 4, the rows begin at 0x36 = 54 and the info header has
    // 0x28 = 40 bytes. The height is -1, so the writer stores the top row first; 0x18 is 24 bits a
    // pixel.
    Bytes expected = {0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0,
                      1,    0,    0,    0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0x18, 0};
    // The rest of the header is zero, the compression field included.
    expected.resize(54, 0);
    // The pixel is turned from RGB to BGR, and one zero byte fills the row to 4.
    for (u8 b : {0x33, 0x22, 0x11, 0x00})
        expected.push_back(b);
    EXPECT_TRUE(ToBytes(file) == expected);

    const Bytes four = Sequence(12, 5);
    const Array<u8> two = EncodeBMP(Info(2, 2, 0), View(four));
    // Two pixels are 6 bytes, padded to 8, so 54 + 2 x 8 = 70.
    EXPECT_EQ(two.GetSize(), 70u);
    Testing::TempFolder folder;
    Testing::WriteWholeFile(folder / "a.bmp", file.GetData(), file.GetSize());
    Testing::WriteWholeFile(folder / "b.bmp", two.GetData(), two.GetSize());
    const Testing::PythonRun run = Testing::RunPython(
        "import sys\nfrom PIL import Image\n"
        "for p in sys.argv[1:]:\n    print(Image.open(p).convert('RGB').tobytes().hex())\n",
        {}, {folder / "a.bmp", folder / "b.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string hex = CodecFixture::Hex(four);
    EXPECT_EQ(run.out, "112233\n" + hex + "\n");
    // Our own reader gives the rows back, as BGR.
    const DecodedBitmap back = DecodeBitmap(View(two), 1);
    ExpectRecord(back, 2, 2, 1, 1, 12);
    // The data went in as RGB and comes back as BGR, so the first byte is now the blue of the
    // first pixel.
    EXPECT_EQ(Get<1>(back)[0], four[2]);
    EXPECT_TRUE(EncodeBMP(Info(1, 1, 1), View(one)).Empty());
    // 2 x 1 pixels need 6 bytes and the view has 3.
    EXPECT_TRUE(EncodeBMP(Info(2, 1, 0), View(one)).Empty());
}

TEST(CropAndHalve, RowsRefusalsAndMeans)
{
    // 4 x 3 RGB, byte value = row * 100 + column * 3 + channel.
    Bytes rgb(4 * 3 * 3);
    for (u32 r = 0; r < 3; ++r)
        for (u32 i = 0; i < 12; ++i)
            rgb[r * 12 + i] = u8(r * 100 + i);
    // The rectangle is x, y, width, height. It starts at row 1, byte 1 x 3, hence 103, and takes 9
    // bytes from each of two rows. It ends exactly on the right and bottom edges, which is
    // allowed.
    const DecodedBitmap crop = CropBitmap(Info(4, 3, 0), View(rgb), {1, 1, 3, 2});
    ExpectRecord(crop, 3, 2, 0, 1, 18);
    const Bytes rows = {103, 104, 105, 106, 107, 108, 109, 110, 111, 203, 204, 205, 206, 207, 208, 209, 210, 211};
    EXPECT_TRUE(ToBytes(Get<1>(crop)) == rows);
    // In turn: 2 + 3 passes the width of 4, the width is 0, x is negative, 2 + 2 passes the height
    // of 3, and x + width overflows a signed 32-bit sum.
    const System::Rect<int> refused[] = {{2, 0, 3, 1}, {0, 0, 0, 1}, {-1, 0, 1, 1}, {0, 2, 1, 2},
                                         {0x7FFFFFFF, 0, 0x7FFFFFFF, 1}};
    for (const System::Rect<int>& r : refused)
        ExpectRecord(CropBitmap(Info(4, 3, 0), View(rgb), r), 0, 0, 0, 1, 0);
    // The overflow case again at density 2, where x * d alone wraps 32 bits.
    Bytes dense(8 * 6 * 3);
    ExpectRecord(CropBitmap(Info(4, 3, 0, 2), View(dense), {0x40000000, 0, 1, 1}), 0, 0, 0, 2, 0);
    // The last unit in the corner still fits: it covers pixel columns 6 and 7 and rows 4 and 5, so
    // 2 x 2 x 3 = 12 bytes.
    ExpectRecord(CropBitmap(Info(4, 3, 0, 2), View(dense), {3, 2, 1, 1}), 1, 1, 0, 2, 12);
    // Rectangle and view both fit this bitmap; format 2 gives nothing from a crop even so, though
    // the halving below accepts it.
    ExpectRecord(CropBitmap(Info(1, 1, 2), View(Sequence(4)), {0, 0, 1, 1}), 0, 0, 2, 1, 0);

    // 3 x 3, top-left block 1, 2 / 3, 4 in every channel: the mean rounded down is 2.
    Bytes nine(27, 200);
    const u8 block[4] = {1, 2, 3, 4};
    // Places the four values at pixels (0, 0), (1, 0), (0, 1) and (1, 1): i = 3 goes to byte (1 x
    // 3 + 1) x 3 = 12. The other pixels stay 200, so a mean that took one in would be far above 10
    // / 4 = 2.
    for (u32 i = 0; i < 4; ++i)
        std::memset(nine.data() + ((i / 2) * 3 + i % 2) * 3, block[i], 3);
    const DecodedBitmap half = HalveBitmap(Info(3, 3, 0), View(nine));
    ExpectRecord(half, 1, 1, 0, 1, 3);
    EXPECT_TRUE(ToBytes(Get<1>(half)) == Bytes({2, 2, 2}));
    // Half of one pixel rounds down to 0, which leaves no bitmap.
    ExpectRecord(HalveBitmap(Info(1, 1, 2), View(Sequence(4))), 0, 0, 2, 1, 0);
    // Four bytes are one RGBA pixel, and 2 x 2 needs 16.
    ExpectRecord(HalveBitmap(Info(2, 2, 2), View(Sequence(4))), 0, 0, 2, 1, 0);
    // Alpha is averaged too; density 2 keeps the pixel grid.
    Bytes rgba(4 * 4 * 4);
    for (u32 i = 0; i < rgba.size(); ++i)
        rgba[i] = u8(i);
    const DecodedBitmap h2 = HalveBitmap(Info(2, 2, 2, 2), View(rgba));
    // 2 x 2 units at density 2 are 4 x 4 pixels, halved to 2 x 2 pixels, or 1 x 1 unit at the same
    // density. The sums checked below are 52 and 200, giving 13 and 50.
    ExpectRecord(h2, 1, 1, 2, 2, 16);
    // Output pixel (0, 0) channel 3: (3 + 7 + 19 + 23) >> 2.
    EXPECT_EQ(Get<1>(h2)[3], (3 + 7 + 19 + 23) >> 2);
    // Output pixel (1, 1) channel 0: input pixels (2,2) (2,3) (3,2) (3,3).
    EXPECT_EQ(Get<1>(h2)[12], (40 + 44 + 56 + 60) >> 2);
}
} // namespace CodecTest
