// The product sheet's sample display drawn on Mesa under Xvfb and read back: with a stereo
// sample and the pointer over it, the channel button stands at its lower right above the zoom
// bar and reads the channels shown ("L", "R", "L+R"); pressing it steps through them.
#include "app/ui/sample_display.h"
#include "app/ui/tests/product_sheet_mesa.h"
#include "dsp/sample.h"

#include <string>

namespace
{
using namespace Strova;

class SampleDisplayMesa : public WidgetTest::ProductSheetMesa
{
protected:
    static constexpr int kWidth = 400, kHeight = 200;

    // The light ink of a rectangle of the canvas: how much, and its bounds.
    struct Ink
    {
        int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    };
    static bool Light(const std::string& canvas, int x, int y)
    {
        const auto* p = reinterpret_cast<const u8*>(canvas.data()) + 3 * (size_t(y) * kWidth + size_t(x));
        return p[0] > 120 && p[1] > 120 && p[2] > 120;
    }
    static Ink InkIn(const std::string& canvas, const RAZ::Rect& r)
    {
        Ink ink;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(kHeight, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(kWidth, int(r.origin.x + r.size.width)); ++x)
                if (Light(canvas, x, y))
                {
                    ++ink.count;
                    ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
                }
        return ink;
    }
    // Runs of ink along row y between the ink's bounds.
    static int Runs(const std::string& canvas, const Ink& ink, int y)
    {
        int runs = 0;
        for (int x = ink.left; x <= ink.right; ++x)
            if (Light(canvas, x, y) && (x == ink.left || !Light(canvas, x - 1, y))) ++runs;
        return runs;
    }

    SampleDisplayMesa() : ProductSheetMesa("sampledisplay") {}
    // The display goes before the window and the sample before the sample library.
    void TearDown() override
    {
        if (window.Get()) window->RAZ::Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        display = nullptr;
        sample = nullptr;
        dspLibrary = nullptr;
        ProductSheetMesa::TearDown();
    }

    Reference<Strova::Object> dspLibrary;
    Reference<const DSP::Sample> sample;
    Reference<Tessaline::SampleDisplay, false> display;
};

TEST_F(SampleDisplayMesa, AStereoSamplesChannelButtonShowsAboveTheZoomBarAndStepsTheChannels)
{
    OpenShown(kWidth, kHeight);
    ASSERT_FALSE(HasFailure());
    window->SetBackgroundColour(RAZ::Colour(0, 0, 0, 1));
    dspLibrary = DSP::AquireLibrary(*pool, nullptr);
    sample = Reference<const DSP::Sample>(
        new (*Strova::Detail::kStandardAllocator) DSP::Sample(Array<wchar_t>(L"/s/stereo.wav"), 44100.0f, 2u, 4410u));
    display = Reference<Tessaline::SampleDisplay, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::SampleDisplay());
    display->SetStyle(*product->sampleDisplay);
    window->RAZ::Core::Window::SetContent(*display);
    display->SetSample(*sample, {0u, 0xFFFFFFFFu});
    // The button lives in the panel that fades in under the pointer.
    Do({"mousemove", "--window", WindowId(), std::to_string(kWidth / 2), std::to_string(kHeight / 3)});
    ASSERT_TRUE(Until([&] { return RAZ::GetAbsRect(*display).size.width == float(kWidth); }));
    ASSERT_TRUE(Until([&] { return display->overlay->shown; })) << "the pointer over the display shows the panel";

    RAZ::Object& button = *display->channelButton;
    const RAZ::Rect at = RAZ::GetAbsRect(button);
    ASSERT_GE(at.size.width, 16.0f) << "the button has room to be seen and pressed";
    ASSERT_GE(at.size.height, 12.0f);
    const RAZ::Rect bar = RAZ::GetAbsRect(*display->bar[0]);
    EXPECT_NEAR(at.origin.x + at.size.width, float(kWidth), 12.0f) << "at the right";
    EXPECT_LE(at.origin.y + at.size.height, bar.origin.y) << "above the zoom bar";
    EXPECT_GT(at.origin.y, kHeight / 2.0f) << "at the foot";

    // Each mode's text read from its ink: "L" is a stem whose foot runs right, so its top row
    // is one short run and its bottom row spans the glyph; "R" has a bowl across its top and
    // stands on two feet; "L+R" is three glyphs, far wider than one.
    std::string canvas = SettledCanvas(kWidth);
    const Ink left = InkIn(canvas, at);
    ASSERT_GT(left.count, 8) << "the left channel's \"L\" is drawn";
    const int leftWidth = left.right - left.left + 1;
    EXPECT_EQ(Runs(canvas, left, left.top), 1);
    EXPECT_EQ(Runs(canvas, left, left.bottom), 1);
    EXPECT_GE(leftWidth, 3);

    ClickOn(button);
    ASSERT_TRUE(Until([&] { return display->GetViewMode() == 1; })) << "a press shows the right channel";
    canvas = SettledCanvas(kWidth);
    const Ink right = InkIn(canvas, RAZ::GetAbsRect(button));
    ASSERT_GT(right.count, left.count) << "\"R\" has more strokes than \"L\"";
    EXPECT_EQ(Runs(canvas, right, right.bottom), 2) << "its stem and its leg";

    ClickOn(button);
    ASSERT_TRUE(Until([&] { return display->GetViewMode() == 2; })) << "then both";
    canvas = SettledCanvas(kWidth);
    const Ink both = InkIn(canvas, RAZ::GetAbsRect(button));
    EXPECT_GT(both.right - both.left + 1, 2 * leftWidth + 4) << "\"L+R\" is three glyphs wide";

    ClickOn(button);
    ASSERT_TRUE(Until([&] { return display->GetViewMode() == 0; })) << "and the left again";
}
} // namespace
