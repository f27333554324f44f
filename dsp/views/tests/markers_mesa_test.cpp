/*
 * Draws the markers under the shipped style in a real window and compares the pixels read back
 * with a picture computed in the test. The display is laid out at 10 frames a pixel, so the marker
 * ranges fall on whole pixels. MarkersDrawer, set as the window's renderer, scales the matrix from
 * frames to pixels and calls the renderer that the markers chose. The expected picture is blended
 * in the same order as the drawing, since the translucent layers overlap.
 */
#include "dsp/views/sample_markers.h"
#include "dsp/views/tests/marker_style_values.h"
#include "dsp/views/tests/views_mesa_fixture.h"

#include <cmath>
#include <optional>
#include <cstring>

namespace
{
using namespace RazTest;
using Markers = DSP::SampleDisplay::Markers;

// Draws the markers at the window's origin, one content unit a pixel step of the view.
class MarkersDrawer : public Core::Renderer
{
public:
    // Dividing by the pixel size turns content units into pixels: frame 1000 at 10 frames a pixel
    // lands on x = 100, and the content height of 2 at 0.02 a pixel fills 100 rows. The matrix
    // belongs to the caller, so its scale is put back afterwards.
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        const Size pixel = markers->display->GetView().GetPixelSize();
        const Scale scale = matrix.scale;
        matrix.scale = Scale(scale.x / pixel.width, scale.y / pixel.height);
        markers->renderer->Draw(matrix, *markers, false);
        matrix.scale = scale;
    }
    // Not owned, and read without a null check: set it before the first frame is drawn.
    Markers* markers = nullptr;
};

class MarkersMesaTest : public DspViewsTest::ViewsMesaFixture
{
protected:
    MarkersMesaTest() : ViewsMesaFixture(kWidth, kHeight) {}
    void TearDown() override
    {
        // The renderer is replaced first, so that the window stops using a drawer that lives on a
        // test's stack, also when a test ends early.
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        // An empty reference holds the shared null object rather than a null pointer, hence this
        // comparison. The markers keep a plain pointer to the display and are let go before it.
        if (markers.GetObject() != &Strova::Detail::gNullObject) markers->Detach();
        markers = nullptr;
        display = nullptr;
        sample = nullptr;
        style = nullptr;
        ViewsMesaFixture::TearDown();
    }
    static constexpr int kWidth = 600, kHeight = 100;
    Reference<DSP::Sample, false> sample;
    Reference<DSP::SampleDisplay, false> display;
    Reference<Markers, false> markers;
    Reference<RAZ::Style, false> style;
};

// Source over destination, in 0-255 units.
void Blend(double (&px)[3], double r, double g, double b, double a)
{
    // White at alpha 51 / 255 over black gives 51; white at 96 / 255 over that gives 96 + 51 * 159
    // / 255, about 127.8, the value of a loop bar on the loop fill.
    px[0] = r * a + px[0] * (1 - a);
    px[1] = g * a + px[1] * (1 - a);
    px[2] = b * a + px[2] * (1 - a);
}

TEST_F(MarkersMesaTest, TheShippedStyleReadsBackInItsColours)
{
    // Optional, so that the context can be ended before any frame is drawn while the objects made
    // under it stay in scope.
    std::optional<Core::Context> access(std::in_place);
    sample = new (*Strova::Detail::kStandardAllocator)
        DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/m/marked.wav")), 44100.0f, 1, 20000);
    for (u32 i = 0; i < 20000; ++i) sample->GetChannel(0)[i] = 0.0f;
    display = new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay();
    display->SetRect(Rect(0.0f, 0.0f, float(kWidth), float(kHeight)));
    display->GetView().SetViewSize(Size(float(kWidth), float(kHeight)));
    // 10 frames a pixel from frame 0.
    const float state[2] = {0.0f, 6000.0f};
    // The two floats take eight bytes; the ninth stays 0.
    u8 bytes[9] = {};
    std::memcpy(bytes, state, 8);
    Data::Decoder d(bytes, 9u);
    display->Decode(d);
    display->SetSample(*sample, {0u, 0xFFFFFFFFu});
    markers = new (*Strova::Detail::kStandardAllocator) Markers(*display);
    style = new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("markers"));
    DspViewsTest::ShippedStyle(*style);
    markers->SetStyle(*style);
    markers->EnableLoop(true);
    markers->SetRange(false, 1000.0, 500.0);
    markers->SetRange(true, 1100.0, 200.0);
    markers->SetPosition(1234.4);
    // The checks below read what this update leaves behind: the pixel size, the chosen renderer
    // and the measured height.
    Core::Object::BringUpToDate(*display);
    ASSERT_FLOAT_EQ(display->GetView().GetPixelSize().width, 10.0f);
    ASSERT_FLOAT_EQ(display->GetView().GetPixelSize().height, 2.0f / kHeight);
    ASSERT_EQ(markers->renderer->key, Markers::kObjectType.key);
    // 2 for the cursor, 4 for the shading and 8 for the loop; the fill's 1 is absent.
    ASSERT_EQ(markers->renderer->variant, 14u);
    ASSERT_FLOAT_EQ(display->content->layoutData.measured.height, 2.0f);
    access.reset();

    // The picture as the drawing order makes it: pixels of the trim bars, the loop and its
    // bars, the cursor and the vertical shading outside the trim range.
    std::vector<double> want(size_t(kWidth) * kHeight * 3);
    const double alpha = 128 / 255.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            double px[3] = {0, 0, 0};
            // The indent of 2 keeps bars, cursor and loop fill off the top and bottom two rows;
            // the shading ignores it.
            const bool inside = y >= 2 && y < kHeight - 2;
            // Position 1234.4 is pixel 123.44, drawn from the whole pixel 123 and 3 wide.
            if (inside && x >= 123 && x < 126) Blend(px, 255, 255, 255, 1);
            if (x < 100 || x >= 150)
            {
                // Sampled at the row's centre: the top row gets 6 + 74 * 0.005 = 6.37 before
                // blending.
                const double t = (y + 0.5) / kHeight, grey = 6 + (80 - 6) * t;
                Blend(px, grey, grey, grey, alpha);
            }
            if (inside && x >= 110 && x < 130) Blend(px, 255, 255, 255, 51 / 255.0);
            if (inside && ((x >= 110 && x < 113) || (x >= 127 && x < 130))) Blend(px, 255, 255, 255, 96 / 255.0);
            // Both bars lie inside their range: frames 1000 to 1500 are pixels 100 to 150, so the
            // end bar covers 147 to 149.
            if (inside && ((x >= 100 && x < 103) || (x >= 147 && x < 150))) Blend(px, 245, 127, 32, 1);
            for (int c = 0; c < 3; ++c) want[(size_t(y) * kWidth + x) * 3 + c] = px[c];
        }
    MarkersDrawer drawer;
    drawer.markers = markers.Get();
    int firstWrong = -1;
    const int wrong = WrongInFrames(drawer, kWidth, kHeight, [&](const System::ExportedBitmap& bitmap) {
        const Array<u8>& got = Get<1>(bitmap);
        // A picture of the wrong size counts as -1, which can never pass as 0 wrong bytes.
        if (got.GetSize() != want.size()) return -1;
        int bad = 0;
        for (u32 i = 0; i < want.size(); ++i)
            if (std::abs(got[i] - want[i]) > 2)
            {
                // A byte index, not a pixel index: byte 18330 is pixel 6110, at x = 110 and y =
                // 10.
                if (firstWrong < 0) firstWrong = int(i);
                ++bad;
            }
        return bad;
    });
    EXPECT_EQ(wrong, 0) << "first wrong byte at pixel " << firstWrong / 3 % kWidth << ", " << firstWrong / 3 / kWidth;
    // The drawer goes with this scope.
    window->container->SetRenderer(lib->nullRenderer, 0);
    markers->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}
} // namespace
