/*
 * Checks how a waveform display turns sample frames, a peak table or a spectrogram into lines,
 * polygons or cells. A test makes a display, gives it content and calls Align, which runs the
 * display's own layout functions and hands back the graphic request that the recording renderer
 * noted. The points are then compared with values worked out again in the test, by LinePoint for
 * lines and ColumnModel for polygons. The order matters: the display must exist before its content
 * is set, and Align needs the view that MakeDisplay sets up.
 */
#include "dsp/views/tests/views_fixture.h"
#include "dsp/views/waveform_display.h"

#include "strova/core/object_of.h"
#include "strova/system/osx/screen.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <algorithm>
#include <cmath>

using namespace DspViewsTest;

namespace
{
class WaveformDisplayTest : public ViewsFixture
{
protected:
    // The display's reference is dropped before the base class releases the viewport and the
    // sample library.
    void TearDown() override
    {
        display = nullptr;
        ViewsFixture::TearDown();
    }
    // Replaces both the display and the viewport, so a test can call it once per case. References
    // from an earlier call must not be used afterwards.
    DSP::WaveformDisplay& MakeDisplay(float width, float height)
    {
        display = Reference<DSP::WaveformDisplay>(new (*Strova::Detail::kStandardAllocator)
                                                      DSP::WaveformDisplay(DSP::WaveformDisplay::kID));
        // Points into the viewport that the fixture owns, so it has to be renewed whenever Show
        // makes another one.
        view = &Show(*display, width, height);
        return *display;
    }
    // Lays the display out over the view (offset and range in frames, size in pixels) and gives
    // the graphic it made, or none.
    const Testing::RenderCall* Align(float offset, float range, float viewWidth, float viewHeight)
    {
        RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
        display->OnSetLayout(display->layoutData, measure, align);
        // Measuring comes first because SetView below takes the measured height as its vertical
        // range.
        measure(*display, display->layoutData);
        view->SetViewSize(RAZ::Size(viewWidth, viewHeight));
        view->SetMinRange(RAZ::Size(1.0f, 0.01f));
        view->SetView(RAZ::Point(offset, 0.0f), RAZ::Size(range, display->layoutData.measured.height));
        // Cleared only now, so that the search below sees just what the align pass requested and
        // not graphics from measuring or from an earlier call.
        Testing::RecordingRenderer::Calls().clear();
        align(*display, display->layoutData);
        // The call is copied into a member because the recorder's list is cleared on the next
        // Align. The returned pointer therefore stays valid, but its contents change as soon as
        // another Align finds a graphic.
        for (const auto& c : Testing::RecordingRenderer::Calls())
            if (c.what == "CreatePrimitives") return &(last = c);
        // Null means that the align pass requested no primitives at all, which differs from a
        // request with no points.
        return nullptr;
    }
    Reference<DSP::WaveformDisplay> display;
    RAZ::ViewCoordinates* view = nullptr;
    Testing::RenderCall last;
};

// A tone under a slow envelope, never beyond 0.8 in magnitude, so neighbouring pixels get
// different heights. The channel is ignored.
float Sine(u32, u32 i) { return 0.8f * std::sin(0.013f * static_cast<float>(i)) * std::cos(0.0007f * static_cast<float>(i)); }

// The border between the two drawings scales with the sample rate: 6 frames a pixel at 44100
// become 6 * 192000 / 44100, about 26.1, at 192000. That is why 26 still gives lines (kind 1) and
// 27 gives polygons (kind 2).
TEST_F(WaveformDisplayTest, ChoosesLinesBelowSixFramesOfFortyFourKilohertzAPixelAndPolygonsAbove)
{
    struct Case
    {
        float rate, framesPerPixel;
        u32 kind;
        float width;
    } cases[] = {
        {44100.0f, 5.9f, 1, 1.5f}, {44100.0f, 6.1f, 2, 1.0f}, {192000.0f, 26.0f, 1, 1.5f}, {192000.0f, 27.0f, 2, 1.0f},
    };
    for (const Case& c : cases)
    {
        Reference<DSP::Sample> s = MakeSample(c.rate, 1, 20000, Sine);
        MakeDisplay(400.0f, 100.0f).SetContent(DSP::Waveform::Aquire(*s, 0), 0);
        const Testing::RenderCall* made = Align(0.0f, 400.0f * c.framesPerPixel, 400.0f, 100.0f);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->kind, c.kind) << c.rate << " at " << c.framesPerPixel;
        EXPECT_EQ(made->effects, 1);
        EXPECT_FLOAT_EQ(made->width, c.width);
        // Lines take one point per pixel, polygons twelve vertices per pixel column: 400 against
        // 4800 for this view.
        EXPECT_EQ(made->points.size(), c.kind == 1 ? 400u : 400u * 12u) << c.rate << " at " << c.framesPerPixel;
    }
    // Lines are twice as wide on a screen of density 2.
    fakes.display.Reconfigure({Platform::Display::Screen{0, 0, 1440, 900, 2}});
    System::g_enableretina = true;
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 20000, Sine);
    MakeDisplay(400.0f, 100.0f).SetContent(DSP::Waveform::Aquire(*s, 0), 0);
    const Testing::RenderCall* dense = Align(0.0f, 400.0f * 5.9f, 400.0f, 100.0f);
    // The flag and the screen are put back before the assertion, because a failed ASSERT returns
    // at once and would leave the global flag on for later tests.
    System::g_enableretina = false;
    fakes.display.Reconfigure({Platform::Display::Screen{0, 0, 1440, 900, 1}});
    ASSERT_NE(dense, nullptr);
    EXPECT_FLOAT_EQ(dense->width, 3.0f);
}

// The extreme of larger magnitude over the whole frames a pixel reads (the minimum on a tie),
// 0 past the channel.
float LinePoint(const DSP::Sample& s, double pos, double framesPerPixel)
{
    const long i = static_cast<long>(pos);
    // Rounded up, so a pixel reads at least one whole frame: 0.5 frames a pixel gives a stride of
    // 1, and 4.0 gives 4.
    const long stride = static_cast<long>(std::ceil(framesPerPixel));
    // Both extremes start at 0, so a stride of only positive frames has the minimum 0 and its
    // maximum wins.
    float hi = 0, lo = 0;
    for (long k = i; k < i + stride; ++k)
    {
        const float x = k < static_cast<long>(s.GetFrameCount()) ? s.GetChannel(0)[k] : 0.0f;
        hi = std::max(hi, x);
        lo = std::min(lo, x);
    }
    // The strict comparison sends a tie to the minimum: 0.5 and -0.5 give -0.5, returned as 0.5.
    // The added 1 puts silence at y = 1.
    return (hi > -lo ? hi : lo) + 1.0f;
}

TEST_F(WaveformDisplayTest, LinePointsAreEachPixelsLargerExtremeFromTheFirstFrame)
{
    // A signal with ties: +0.5 and -0.5 in the same stride give the minimum.
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 5000, [](u32, u32 i) {
        // The remaining frames stay within 0.08, so the two spikes decide every stride that holds
        // them.
        return (i % 4 == 1) ? 0.5f : (i % 4 == 2) ? -0.5f : Sine(0, i) * 0.1f;
    });
    // Both first frames and the offset of 40 are multiples of four, so each pixel's stride of four
    // frames starts at the same phase and holds one spike of either sign.
    for (unsigned first : {0u, 1000u})
    {
        MakeDisplay(320.0f, 100.0f).SetContent(DSP::Waveform::Aquire(*s, 0), first);
        const Testing::RenderCall* made = Align(40.0f, 320.0f * 4.0f, 320.0f, 100.0f);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->points.size(), 320u);
        for (u32 p = 0; p < 320; ++p)
        {
            // Frames are read from the absolute position, but x is relative to the first frame.
            // With first = 1000, pixel 0 reads frames 1040 to 1043 and is drawn at x = 40.
            const double pos = 40.0 + first + p * 4.0;
            EXPECT_FLOAT_EQ(made->points[p].x, static_cast<float>(pos - first)) << p;
            EXPECT_FLOAT_EQ(made->points[p].y, LinePoint(*s, pos, 4.0)) << p;
        }
        EXPECT_FLOAT_EQ(made->points[0].y, 0.5f) << "the tie gives the minimum";
    }
}

TEST_F(WaveformDisplayTest, LinesNearTheEndOfALongSampleReadEveryPixelsOwnFrame)
{
    // Past 2^24 frames (six minutes at 44.1 kHz) a float position moves in steps of two frames:
    // half a frame a pixel must still walk through the frames, up to the view's last pixel.
    const u32 frames = 20000000;
    // Seven distinct values in turn, so any two neighbouring frames differ and reading the wrong
    // one shows in y.
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, frames, [](u32, u32 i) { return (i % 7) * 0.1f - 0.3f; });
    MakeDisplay(320.0f, 100.0f).SetContent(DSP::Waveform::Aquire(*s, 0), 0);
    // 19999840 is even, so the float holds it exactly. At half a frame a pixel, the last pixel
    // stands at 19999999.5 and reads frame 19999999, the last of the sample.
    const float offset = static_cast<float>(frames - 160);
    const Testing::RenderCall* made = Align(offset, 160.0f, 320.0f, 100.0f);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->kind, 1u);
    ASSERT_EQ(made->points.size(), 320u);
    for (u32 p = 0; p < 320; ++p)
    {
        // Worked out in double so that the half frames survive. Only the expected x is rounded to
        // float, so neighbouring pixels may share an x while each y still follows its own frame.
        const double pos = static_cast<double>(offset) + p * 0.5;
        // Four float steps here are eight frames: the position is compared exactly.
        EXPECT_EQ(made->points[p].x, static_cast<float>(pos)) << p;
        EXPECT_FLOAT_EQ(made->points[p].y, LinePoint(*s, pos, 0.5)) << p;
    }
}

TEST_F(WaveformDisplayTest, LinesAtTheEndOfAHighRateSampleReadNothingPastTheChannel)
{
    // 25 frames a pixel at 192 kHz: strides beyond the 16 padding frames.
    Reference<DSP::Sample> s = MakeSample(192000.0f, 1, 10000, [](u32, u32) { return 0.25f; });
    // Only ten frames are left from 9990 on. Pixel 0 reads those ten and then silence, while pixel
    // 5 starts at 9990 + 5 * 25 = 10115, wholly past the end.
    MakeDisplay(100.0f, 100.0f).SetContent(DSP::Waveform::Aquire(*s, 0), 9990);
    const Testing::RenderCall* made = Align(0.0f, 2500.0f, 100.0f, 100.0f);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 1u);
    EXPECT_FLOAT_EQ(made->points[0].y, 1.25f) << "frames 9990 to 9999 are there";
    EXPECT_FLOAT_EQ(made->points[5].y, 1.0f) << "past the end reads as silence";
}

// 7.111's polygon columns over elements (maximum, minimum) of n, for a view of columns pixels.
std::vector<std::pair<float, float>> ColumnModel(const std::vector<std::pair<float, float>>& e, double length, double offset,
                                                 double first, double visible, u32 columns, float px)
{
    std::vector<std::pair<float, float>> out;
    const double n = static_cast<double>(e.size());
    // The step is rounded to float before it is added up in double; the expected column borders
    // depend on that rounding.
    const double step = static_cast<float>(visible / columns);
    double pos = offset + first;
    // Converts a frame position to an element index. With 8192 elements over 100000 frames,
    // position 3000 gives 245.76 and so index 245; a step of 20 frames leads to 247.39, so the
    // first column covers elements 245 and 246.
    size_t index = static_cast<size_t>(pos * n / length);
    for (u32 c = 0; c < columns; ++c)
    {
        pos += step;
        const size_t end = std::min<size_t>(e.size(), static_cast<size_t>(pos * n / length));
        // Starting the maximum at one pixel's height and the minimum at 0 leaves a band one pixel
        // high for silence and for columns without elements.
        float hi = px, lo = 0.0f;
        for (size_t i = index; i < end; ++i)
        {
            hi = std::max(hi, e[i].first);
            lo = std::min(lo, e[i].second);
        }
        out.emplace_back(hi + 1.0f, lo + 1.0f);
        // When the view starts past the last element, the clamped end lies below the index. Taking
        // the larger keeps the index from stepping back, and such columns stay empty.
        index = std::max(index, end);
    }
    return out;
}

// Each column's top and bottom as the body triangles give them, and its x range.
void ExpectColumns(const Testing::RenderCall& made, const std::vector<std::pair<float, float>>& model, float firstX,
                   float step)
{
    // A failed ASSERT only leaves this helper, not the calling test, but it does keep the indexing
    // below within the points.
    ASSERT_EQ(made.points.size(), model.size() * 12);
    float previousTop = model.empty() ? 0 : 0, previousBottom = 1.0f;
    previousTop = 1.0f + 0.0f;
    for (size_t c = 0; c < model.size(); ++c)
    {
        const auto* q = &made.points[c * 12];
        const float top = model[c].first, bottom = model[c].second;
        EXPECT_NEAR(q[0].x, firstX + step * c, 0.05f) << c;
        EXPECT_NEAR(q[7].x, q[0].x + step, 1e-3f) << c;
        EXPECT_FLOAT_EQ(q[1].y, top) << c;
        EXPECT_FLOAT_EQ(q[5].y, bottom) << c;
        // From the second column on, the vertices also join the column to its left neighbour: 0
        // and 3 take the neighbour's top and bottom, 6 and 10 the lower of the two tops and the
        // higher of the two bottoms. Tops of 1.5 and then 1.2 put vertex 6 at 1.2.
        if (c > 0)
        {
            EXPECT_FLOAT_EQ(q[0].y, previousTop) << c;
            EXPECT_FLOAT_EQ(q[3].y, previousBottom) << c;
            EXPECT_FLOAT_EQ(q[6].y, std::min(top, previousTop)) << c;
            EXPECT_FLOAT_EQ(q[10].y, std::max(bottom, previousBottom)) << c;
        }
        previousTop = top;
        previousBottom = bottom;
    }
}

TEST_F(WaveformDisplayTest, PolygonsComeFromThePeakTableWhileItHasAPeakAPixelElseFromTheFrames)
{
    // Spikes that only some peak stretches and columns hold, so the two sources differ.
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 100000, [](u32, u32 i) {
        return (i % 997 == 0) ? 0.9f : (i % 1013 == 0) ? -0.7f : Sine(0, i) * 0.3f;
    });
    const DSP::Waveform& w = DSP::Waveform::Aquire(*s, 0);
    // 100000 frames over 8192 peaks are about 12.2 frames a peak. A pixel of 20 frames therefore
    // holds at least one peak and uses the table, while a pixel of 10 frames does not and must go
    // to the frames.
    ASSERT_EQ(w.GetPeaks().GetSize(), 8192u);
    std::vector<std::pair<float, float>> peaks, frames;
    for (const auto& p : w.GetPeaks()) peaks.emplace_back(p.Get<0>(), p.Get<1>());
    // A single frame is its own maximum and minimum, which lets the same model run over frames and
    // peaks.
    for (u32 i = 0; i < s->GetFrameCount(); ++i) frames.emplace_back(s->GetChannel(0)[i], s->GetChannel(0)[i]);
    // The drawing spans y from 0 to 2, so one pixel of a view 100 high is 0.02.
    const float px = 2.0f / 100.0f;
    for (float fpp : {20.0f, 10.0f})
    {
        MakeDisplay(200.0f, 100.0f).SetContent(w, 0);
        const float range = 200.0f * fpp;
        const Testing::RenderCall* made = Align(3000.0f, range, 200.0f, 100.0f);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->kind, 2u);
        const auto& source = fpp == 20.0f ? peaks : frames;
        const auto& other = fpp == 20.0f ? frames : peaks;
        const auto model = ColumnModel(source, 100000.0, 3000.0, 0.0, range, 200, px);
        ExpectColumns(*made, model, 3000.0f, fpp);
        // The model built from the other source has to differ, or else the match above would not
        // show which source the display used.
        const auto wrong = ColumnModel(other, 100000.0, 3000.0, 0.0, range, 200, px);
        EXPECT_NE(model, wrong) << "the fixture tells the sources apart at " << fpp;
    }
}

TEST_F(WaveformDisplayTest, SilenceAndColumnsPastTheEndAreTheOnePixelBand)
{
    // At 30 frames a pixel the sound begins at frame 2000, in column 66. Columns 0, 10 and 60 are
    // thus wholly silent, and column 80, from frame 2400, is wholly at 0.5.
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 3000, [](u32, u32 i) { return i < 2000 ? 0.0f : 0.5f; });
    MakeDisplay(100.0f, 50.0f).SetContent(DSP::Waveform::Aquire(*s, 0), 0);
    // Only the content's extent is visible; 30 frames a pixel.
    const Testing::RenderCall* made = Align(0.0f, 3000.0f, 100.0f, 50.0f);
    ASSERT_NE(made, nullptr);
    for (u32 c : {0u, 10u, 60u})
    {
        // Vertex 1 carries the column's top and vertex 5 its bottom. One pixel of 50 is 2 / 50, so
        // the silent band runs from 1.0 to 1.04.
        EXPECT_FLOAT_EQ(made->points[c * 12 + 1].y, 1.0f + 2.0f / 50.0f) << c;
        EXPECT_FLOAT_EQ(made->points[c * 12 + 5].y, 1.0f) << c;
    }
    EXPECT_FLOAT_EQ(made->points[80 * 12 + 1].y, 1.5f);
}

TEST_F(WaveformDisplayTest, NarrowDisplaysDrawNothingAndLowSpectrogramsAnEmptyPicture)
{
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 3000, Sine);
    // The display itself is 4 pixels wide; the view passed to Align below is 100, so it is the
    // display's own size that stops the drawing.
    DSP::WaveformDisplay& d = MakeDisplay(4.0f, 100.0f);
    d.SetContent(DSP::Waveform::Aquire(*s, 0), 0);
    const Address graphic(Data::Detail::TypeIndexOf<System::Graphic>(), Key());
    // Puts an object where the display keeps its graphic, as if an earlier pass had made one. Its
    // type does not matter here, only whether it is still found after the layout.
    d.OnStoreObject(graphic, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<int>(1)));
    EXPECT_EQ(Align(0.0f, 3000.0f, 100.0f, 100.0f), nullptr);
    Strova::Object* found = nullptr;
    d.OnQueryObject(graphic, found);
    EXPECT_EQ(found, nullptr) << "the old graphic goes";
}

TEST_F(WaveformDisplayTest, TheSameContentRebuildsNothingAndClearContentGoesBackToTheNullTable)
{
    Reference<DSP::Sample> s = MakeSample(48000.0f, 1, 3000, Sine);
    DSP::WaveformDisplay& d = MakeDisplay(100.0f, 100.0f);
    const DSP::Waveform& w = DSP::Waveform::Aquire(*s, 0);
    d.SetContent(w, 7);
    EXPECT_EQ(d.GetCount(), 3000u);
    EXPECT_FLOAT_EQ(d.GetSampleRate(), 48000.0f);
    // Cleared by hand so that the next checks see only what SetContent itself marks.
    d.dirty = 0;
    d.SetContent(w, 7);
    EXPECT_EQ(d.dirty, 0) << "nothing to do";
    // The same waveform with another first frame counts as a change, since the frames read by the
    // layout move with it.
    d.SetContent(w, 8);
    EXPECT_NE(d.dirty, 0);
    EXPECT_FLOAT_EQ(d.GetFirstFrame(), 8.0f);

    // Switched on first, so that the final check shows ClearContent taking the state away.
    d.SetState(DSP::WaveformDisplay::kSpectrogramState, 0);
    d.EnableOnClock(true);
    d.ClearContent();
    // The addresses are compared: the display must refer to the one shared null table, not to an
    // equal copy.
    EXPECT_EQ(&d.GetContent(), &DSP::Detail::g_null_peaktable);
    EXPECT_FLOAT_EQ(d.GetSampleRate(), 1.0f);
    EXPECT_EQ(d.GetCount(), 1u);
    EXPECT_FALSE(d.CheckState(DSP::WaveformDisplay::kSpectrogramState));
}

TEST_F(WaveformDisplayTest, TheStylesColourIsStoredOnTheDisplay)
{
    DSP::WaveformDisplay& d = MakeDisplay(100.0f, 100.0f);
    // Looks the colour up by type and key. The type index in the address is what justifies the
    // cast, and the colour of -1 reported when nothing is found cannot equal either expected
    // colour.
    const auto stored = [&d]() {
        Strova::Object* found = nullptr;
        d.OnQueryObject(Address(ObjectOf<RAZ::Colour>::GetTypeIndex(), Key(0xF6E37B99u)), found);
        return found ? static_cast<ObjectOf<RAZ::Colour>*>(found)->GetValue() : RAZ::Colour(-1, -1, -1, -1);
    };
    RAZ::Style style(1.0f, Key());
    d.OnSetStyle(style);
    EXPECT_EQ(stored(), RAZ::Colour(1, 1, 1, 1)) << "white without a colour";
    Reference<ObjectOf<Array<char>>> text(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>());
    // The style holds its colour as text with channels up to 255. It must arrive as 1, 0, 0, and
    // the alpha that the text leaves out must become 1.
    text->GetValue() = Array<char>(ArrayViewOfType<const char>("255,0,0"));
    style.OnStoreObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key("colour")), Reference<Strova::Object>(text.Get()));
    d.OnSetStyle(style);
    EXPECT_EQ(stored(), RAZ::Colour(1, 0, 0, 1));
}
} // namespace

namespace
{
// A finished spectrogram that answers each band with the amplitudes the test gives and notes
// the band edges it was asked for.
class FixedSpectrogram : public DSP::Spectrogram
{
public:
    bool IsReady() const override { return true; }
    float GetSampleRate() const override { return 44100.0f; }
    u32 GetSampleLength() const override { return 100000; }
    // Ignores the time, so every column gets the same amplitudes. The output is written but not
    // resized, so the caller must pass an array at least as long as the edges.
    void GetAmplitudes(double, const Array<float>& e, Array<float>& out) const override
    {
        // Overwritten on each call: a test sees the edges of the last request.
        edges.assign(e.begin(), e.end());
        for (u32 i = 0; i < e.GetSize(); ++i) out[i] = amplitudes[i % amplitudes.size()];
    }
    // One value below the valid alpha range, one inside it and one above, repeated over the bands,
    // so the first three cells show both clamps.
    std::vector<float> amplitudes{-0.5f, 0.3f, 2.0f};
    // Mutable because GetAmplitudes is const and still has to note what it was asked.
    mutable std::vector<float> edges;
};

TEST_F(WaveformDisplayTest, SpectrogramCellsAreTwoPixelsWithLogarithmicBandsAndClampedAlpha)
{
    Reference<FixedSpectrogram> s(new (*Strova::Detail::kStandardAllocator) FixedSpectrogram());
    // Both heights give 50 bands, but the edges follow the real height: the last one is 50 * 400 =
    // 20000 at height 100 and about 18850 at 101, where the odd pixel stays uncovered.
    for (float height : {100.0f, 101.0f})
    {
        DSP::WaveformDisplay& d = MakeDisplay(200.0f, height);
        d.SetContent(*s);
        EXPECT_TRUE(d.CheckState(Key(0xDE9F46ECu)));
        const Testing::RenderCall* made = Align(0.0f, 2000.0f, 200.0f, height);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->kind, 2u);
        const u32 bands = static_cast<u32>(height) / 2;
        ASSERT_EQ(s->edges.size(), bands);
        for (u32 i = 0; i < bands; ++i)
        {
            const double edge = 50.0 * std::pow(400.0, (i + 1) * 2.0 / height);
            EXPECT_NEAR(s->edges[i] / edge, 1.0, 1e-5) << i;
        }
        // 100 columns of two pixels, each band one cell of six vertices.
        ASSERT_EQ(made->points.size(), 100u * bands * 6u);
        // Six vertices per cell, so index i * 6 is the first vertex of band i in the first column.
        // The amplitudes -0.5, 0.3 and 2.0 must come out as 0, 0.3 and 1.
        for (u32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(made->colours[i * 6].alpha, (i == 0 ? 0.0f : i == 1 ? 0.3f : 1.0f));
        EXPECT_NEAR(made->points[6].y - made->points[0].y, 2.0f * (1.0f / height), 1e-6f) << "the next band one cell up";
    }
    // Unlike a display that is too narrow, one that is too low still requests a graphic, only
    // without points.
    MakeDisplay(200.0f, 4.0f).SetContent(*s);
    const Testing::RenderCall* low = Align(0.0f, 2000.0f, 200.0f, 4.0f);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->points.empty()) << "4 pixels high: a spectrogram of no points";
}

TEST_F(WaveformDisplayTest, ASoxSineIsBrightestInItsBandOnceTheAnalysisEnds)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    // Raw 32-bit floats, one channel, on standard output: 30 seconds make 30 * 44100 = 1323000
    // frames of four bytes.
    const Testing::ToolRun made =
        Testing::RunProgram({"sox", "-n", "-r", "44100", "-c", "1", "-t", "f32", "-", "synth", "30", "sine", "1000"});
    ASSERT_EQ(made.status, 0);
    const u32 frames = static_cast<u32>(made.out.size() / 4);
    ASSERT_EQ(frames, 30u * 44100u);
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, frames, [&made](u32, u32 i) {
        float v;
        // Copied bytewise because the output is a byte buffer and need not be aligned for a float.
        std::memcpy(&v, made.out.data() + 4 * i, 4);
        return v;
    });
    const DSP::Spectrogram& spectrogram = DSP::Spectrogram::Aquire(*s, 0);
    DSP::WaveformDisplay& d = MakeDisplay(100.0f, 60.0f);
    d.SetContent(spectrogram);
    EXPECT_NE(d.options & RAZ::Core::kOptionClock, 0) << "the display polls the analysis";
    // The worker may finish between any two looks, so the wait is on the display: it polls
    // while the analysis runs, and the pass that finds it ready realigns and ends the clock.
    bool realigned = false;
    ASSERT_TRUE(Testing::StepUntil(
        [&]
        {
            // Reset before every tick, so the flag noted after it tells of that tick alone and,
            // when the loop ends, of the one that stopped the clock.
            d.dirty = 0;
            d.OnClock(0.025f);
            realigned = (d.dirty & RAZ::Core::kDirtyRealign) != 0;
            // Asked after the tick on purpose. If the analysis is unfinished now, it was
            // unfinished during the tick too, so the clock must still be on. If it is ready now,
            // it may have become so in between, and nothing can be said about the clock.
            if (!spectrogram.IsReady())
            {
                EXPECT_NE(d.options & RAZ::Core::kOptionClock, 0) << "polls while it runs";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&] { return (d.options & RAZ::Core::kOptionClock) == 0; }));
    EXPECT_TRUE(spectrogram.IsReady()) << "the clock goes off only once the analysis is ready";
    EXPECT_TRUE(realigned) << "one realignment once it is ready";

    const Testing::RenderCall* drawn = Align(0.0f, static_cast<float>(frames), 100.0f, 60.0f);
    ASSERT_NE(drawn, nullptr);
    // A height of 60 gives 30 bands of two pixels. The edge of band 14 is 50 * 400^(30 / 60) =
    // 1000, so band 14 is the one expected to hold the tone.
    const u32 bands = 30;
    // The band whose edge first reaches 1 kHz holds the tone.
    u32 toneBand = 0;
    while (50.0 * std::pow(400.0, (toneBand + 1) * 2.0 / 60.0) < 1000.0) ++toneBand;
    const u32 columns = static_cast<u32>(drawn->points.size() / (bands * 6));
    // Keeps the loop below from passing on a picture with hardly any columns.
    ASSERT_GE(columns, 40u);
    for (u32 c = 0; c + 1 < columns; ++c)
    {
        // Cells are stored column by column with the bands inside, hence (c * bands + b) * 6. The
        // strict comparison keeps the lower band on a tie.
        u32 brightest = 0;
        for (u32 b = 0; b < bands; ++b)
            if (drawn->colours[(c * bands + b) * 6].alpha > drawn->colours[(c * bands + brightest) * 6].alpha) brightest = b;
        EXPECT_EQ(brightest, toneBand) << "column " << c;
    }
}

TEST_F(WaveformDisplayTest, ConcurrentScrollingWhileTheSpectrogramIsAnalysed)
{
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 20u * 44100u, Sine);
    const DSP::Spectrogram& spectrogram = DSP::Spectrogram::Aquire(*s, 0);
    DSP::WaveformDisplay& d = MakeDisplay(100.0f, 40.0f);
    d.SetContent(spectrogram);
    // Every frame scrolls and reads what the worker has written so far.
    for (int frame = 0; frame < 400 && !spectrogram.IsReady(); ++frame)
    {
        ASSERT_NE(Align(static_cast<float>(frame % 50) * 1000.0f, 200000.0f, 100.0f, 40.0f), nullptr);
        d.OnClock(0.025f);
    }
    // The loop can run out of frames while the worker is still busy, so the rest is waited for
    // here, before the test's own reference to the sample goes.
    EXPECT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                                   [&] { return spectrogram.IsReady(); }));
}
} // namespace
