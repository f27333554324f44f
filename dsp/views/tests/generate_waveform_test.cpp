/*
 * Checks DSP::GenerateWaveform byte for byte against a numpy drawing of the same samples. Draw
 * sets a bitmap's shape and has the library paint it, while Model sends the same shape, range and
 * samples to a Python script and returns the bytes it prints. The two colours are written once in
 * the script and once in Draw, and must stay equal. A second test checks silence, unusable shapes
 * and an out-of-range channel without the script.
 */
#include "dsp/views/tests/views_fixture.h"
#include "dsp/views/waveform_display.h"
#include "testing/tool_runner.h"

#include <sstream>

using namespace DspViewsTest;

namespace
{
using Bitmap = Tuple<System::BitmapInfo, Array<unsigned char>>;

// numpy's bytes of the drawing: columns from the running frame end, rows between
// trunc((min + 1) h / 2) and trunc((max + 1) h / 2), components times 255 truncated.
const char* kModel = R"(
import sys, numpy as np
w, h, fmt, start, length = [float(v) for v in sys.stdin.readline().split()]
w, h, fmt = int(w), int(h), int(fmt)
x = np.array([float(v) for v in sys.stdin.readline().split()], dtype=np.float32)
bg = (np.array([0.2, 0.4, 0.6, 0.8], dtype=np.float32) * 255).astype(np.uint8)
fg = (np.array([1.0, 0.5, 0.0, 1.0], dtype=np.float32) * 255).astype(np.uint8)
bpp = 3 if fmt < 2 else 4
img = np.tile(bg[:bpp], (h, w, 1))
step = np.float32(length) / np.float32(w)
p = float(start)
first = min(len(x), max(0, int(start)))
for j in range(w):
    p += float(step)
    end = min(len(x), max(0, int(p)))
    seg = x[first:end]
    lo = min(0.0, float(seg.min())) if seg.size else 0.0
    hi = max(2.0 / h, float(seg.max())) if seg.size else 2.0 / h
    first = max(first, end)
    r0 = int(np.clip(np.trunc((lo + 1) * h / 2), 0, h))
    r1 = int(np.clip(np.trunc((hi + 1) * h / 2), 0, h))
    img[r0:r1, j] = fg[:bpp]
print(' '.join(str(v) for v in img.reshape(-1)))
)";

std::vector<double> Model(int w, int h, int format, float start, float length, const DSP::Sample& s)
{
    std::ostringstream in;
    in << w << ' ' << h << ' ' << format << ' ' << start << ' ' << length << '\n';
    // Nine significant digits bring a 32-bit float back exactly. The header line above goes out at
    // the default six, enough for the whole-numbered starts and lengths used here.
    in.precision(9);
    for (u32 i = 0; i < s.GetFrameCount(); ++i) in << s.GetChannel(0)[i] << ' ';
    in << '\n';
    return Testing::PythonNumbers(kModel, in.str());
}

// Only the shape is filled in: the pixel array starts empty and GenerateWaveform gives it its
// size.
Bitmap Draw(const DSP::Sample& s, int w, int h, int format, float start, float length)
{
    Bitmap bitmap;
    bitmap.Get<0>().width = w;
    bitmap.Get<0>().height = h;
    bitmap.Get<0>().format = static_cast<u32>(format);
    DSP::GenerateWaveform(s, 0, start, length, System::Colour{0.2f, 0.4f, 0.6f, 0.8f}, System::Colour{1.0f, 0.5f, 0.0f, 1.0f},
                          bitmap);
    return bitmap;
}

class GenerateWaveformTest : public ViewsFixture
{
};

TEST_F(GenerateWaveformTest, EveryByteFormatEqualsTheModel)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    // Beyond full scale and far below it, and a start before the first frame.
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 400, [](u32, u32 i) {
        // With 16 rows, 1.5 maps to row (1.5 + 1) * 8 = 20 and -1.5 to row -4, so both edges have
        // to be clamped to 0 to 16.
        return i > 300 && i < 320 ? 1.5f : i > 350 && i < 360 ? -1.5f : 0.6f * std::sin(0.05f * static_cast<float>(i));
    });
    struct Case
    {
        int format;
        // From -100 over 500 frames a column steps about 13.5 frames, so the first seven end
        // before frame 1 and show the empty band. From 250 over 400 the last columns lie past
        // frame 400 and are empty too.
        float start, length;
    } cases[] = {{0, 0.0f, 400.0f}, {1, 10.0f, 300.0f}, {2, 0.0f, 400.0f}, {3, -100.0f, 500.0f}, {2, 250.0f, 400.0f}};
    for (const Case& c : cases)
    {
        const Bitmap b = Draw(*s, 37, 16, c.format, c.start, c.length);
        const std::vector<double> expected = Model(37, 16, c.format, c.start, c.length, *s);
        // Equal sizes also mean rows without padding: 37 pixels of 3 bytes take 111 bytes. The
        // loop below relies on this check to stay within both arrays.
        ASSERT_EQ(b.Get<1>().GetSize(), expected.size()) << c.format;
        u32 wrong = 0;
        for (u32 i = 0; i < expected.size(); ++i) wrong += b.Get<1>()[i] != expected[i];
        EXPECT_EQ(wrong, 0u) << "format " << c.format << " from " << c.start;
    }
}

TEST_F(GenerateWaveformTest, SilenceDrawsTheMiddleRowAndBadShapesLeaveTheArrayAlone)
{
    Reference<DSP::Sample> silent = MakeSample(44100.0f, 1, 100, [](u32, u32) { return 0.0f; });
    const Bitmap b = Draw(*silent, 10, 8, 2, 0.0f, 100.0f);
    // Silence still gets a band of 2 / h: with 8 rows it runs from row 4 to (1 + 0.25) * 4 = 5, so
    // row 4 alone is lit. The index reads the first byte of pixel 3 in rows of 40 bytes; 51 is the
    // background's 0.2 * 255.
    for (u32 row = 0; row < 8; ++row)
        EXPECT_EQ(b.Get<1>()[row * 40 + 4 * 3], row == 4 ? 255 : 51) << row;

    // An unknown format leaves what was there; no area or more than the array holds leaves it empty.
    Bitmap kept = Draw(*silent, 4, 4, 2, 0.0f, 100.0f);
    kept.Get<0>().format = 6;
    DSP::GenerateWaveform(*silent, 0, 0, 100, {}, {}, kept);
    EXPECT_EQ(kept.Get<1>().GetSize(), 64u);
    // 65536 * 65536 is 2^32, which is 0 in 32 bits, so a size computed that narrowly would pass
    // for a small one.
    for (auto shape : {std::pair<int, int>{65536, 65536}, {0, 10}, {-5, 10}})
    {
        kept.Get<0>() = System::BitmapInfo{shape.first, shape.second, 2, 1};
        DSP::GenerateWaveform(*silent, 0, 0, 100, {}, {}, kept);
        EXPECT_EQ(kept.Get<1>().GetSize(), 0u) << shape.first;
        // Leaves something in the array, so that the next shape has to empty it itself.
        kept.Get<1>().SetSize(3);
    }
    // A channel the sample cannot have draws only the background.
    Bitmap other = Draw(*silent, 4, 4, 0, 0.0f, 100.0f);
    DSP::GenerateWaveform(*silent, 9, 0, 100, System::Colour{0, 0, 0, 0}, System::Colour{1, 1, 1, 1}, other);
    // The earlier drawing left non-zero bytes and the foreground is white, so a zero everywhere
    // proves both that the background was repainted and that no band was drawn.
    for (unsigned char v : other.Get<1>()) EXPECT_EQ(v, 0);
}
} // namespace
