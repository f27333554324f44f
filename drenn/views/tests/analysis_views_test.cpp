/*
 * Runs the bar and the transient overlay inside a window and sample display built on a null
 * platform window, with time moved by hand. Clock advances the fake clock and ticks the desktop,
 * which drives the bar; drawing is checked through the CreatePrimitives calls that the recording
 * renderer keeps. A fake analysis supplies progress and transients, except in one test that polls
 * and cancels a real one.
 */
#include "drenn/start_drenn.h"
#include "drenn/views/analysis_views.h"
#include "drenn/views/tests/fake_analysis.h"
#include "dsp/views/tests/views_fixture.h"

#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value.h"
#include "strova/glx/window.h"
#include "testing/fake_clock.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <cmath>
#include <vector>

using namespace DspViewsTest;
using DrennViewsTest::FakeAnalysis;

namespace
{
class AnalysisViewsTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        // The fake clock is in place before the base fixture starts and is dropped after it has
        // ended, so both run under fake time.
        clock = std::make_unique<Testing::FakeClock>(1700000000, 5000.0);
        ViewsFixture::SetUp();
        platform = Reference<System::Window, false>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        display = Reference<DSP::SampleDisplay, false>(new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay());
        display->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        display->SetParent(*window->container);
        analysis = Reference<FakeAnalysis, false>(new (*Strova::Detail::kStandardAllocator) FakeAnalysis());
    }
    void TearDown() override
    {
        // Undoes SetUp from the inside out: the display leaves its container before the window
        // goes, and the window goes before the platform window it was built on.
        display->Detach();
        display = nullptr;
        window = nullptr;
        platform = nullptr;
        analysis = nullptr;
        ViewsFixture::TearDown();
        clock.reset();
    }
    void LayOut()
    {
        window->container->SetRect(RAZ::Rect(0.0f, 0.0f, 500.0f, 200.0f));
        BringUpToDate(*window->container);
    }
    // Searches by the number of the key, which the first test checks against the name "Progress".
    // A bar that is fading out is still a child and is still found.
    std::vector<RAZ::Object*> Bars() const
    {
        std::vector<RAZ::Object*> bars;
        for (RAZ::Core::Object* c = display->GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == Key(0xA229981Au)) bars.push_back(static_cast<RAZ::Object*>(c));
        return bars;
    }
    // Returns -1 when the bar has no value stored, which no expected fraction equals.
    static float ShownValue(RAZ::Object& bar)
    {
        Strova::Object* found = nullptr;
        bar.OnQueryObject(Address(RAZ::Value::GetTypeIndex(), Key()), found);
        return found ? static_cast<RAZ::Value*>(found)->Get() : -1.0f;
    }
    // One frame of the desktop clock.
    void Clock(float seconds)
    {
        // The fake clock counts in milliseconds. It moves before the tick, so that the tick sees
        // the new time.
        clock->Advance(seconds * 1000.0);
        RAZ::Core::desktop->OnClock(nullptr);
    }
    std::unique_ptr<Testing::FakeClock> clock;

    Reference<System::Window, false> platform;
    Reference<RAZ::Window, false> window;
    Reference<DSP::SampleDisplay, false> display;
    Reference<FakeAnalysis, false> analysis;
};

TEST_F(AnalysisViewsTest, OneBarShowsTheFractionAndLeavesWhenTheAnalysisIsDone)
{
    EXPECT_EQ(Key("Progress"), Key(0xA229981Au));
    RAZ::Style displayStyle(1.0f, Key());
    RAZ::Style& progressStyle = *new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("Progress"));
    displayStyle.AppendChild(progressStyle);
    display->SetStyle(displayStyle);
    // The count before any bar exists is the baseline: one more while the bar lives, and the same
    // again once it has gone.
    const u32 held = analysis->GetRetainCount();
    for (int i = 0; i < 3; ++i) Drenn::ShowAnalysisProgressBar(*display, *analysis);
    ASSERT_EQ(Bars().size(), 1u) << "calls on every update make one bar";
    RAZ::Object& bar = *Bars()[0];
    EXPECT_EQ(&bar.GetStyle(), &progressStyle);
    EXPECT_FALSE(bar.MouseEnabled().Get<0>());
    EXPECT_EQ(bar.layoutData.alignFlags & 3, RAZ::kPositioningFloat);
    EXPECT_EQ(analysis->GetRetainCount(), held + 1) << "the bar keeps the analysis";

    // The second fraction is beyond the end and must show as 1.
    for (float fraction : {0.3f, 1.7f})
    {
        analysis->progress.fraction.store(fraction);
        Clock(0.05f);
        EXPECT_FLOAT_EQ(ShownValue(bar), std::min(fraction, 1.0f));
    }
    analysis->progress.done.store(1);
    // This tick notices the end and starts the exit; the loop then allows up to 40 * 0.05 = 2
    // seconds of fake time for the fade.
    Clock(0.05f);
    for (int i = 0; i < 40 && !Bars().empty(); ++i) Clock(0.05f);
    EXPECT_TRUE(Bars().empty()) << "faded out and left";
    EXPECT_EQ(analysis->GetRetainCount(), held) << "and let the analysis go";
    Drenn::ShowAnalysisProgressBar(*display, *analysis);
    EXPECT_TRUE(Bars().empty()) << "a finished analysis gets no bar";
    // displayStyle is a local, so the display is given the null style before it goes out of scope.
    display->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}

TEST_F(AnalysisViewsTest, ABarWithoutAProgressStyleTakesTheNullStyle)
{
    Drenn::ShowAnalysisProgressBar(*display, *analysis);
    ASSERT_EQ(Bars().size(), 1u);
    EXPECT_EQ(&Bars()[0]->GetStyle(), Strova::Detail::NullInstance<RAZ::Style>::instance);
    // Cancelling the fake only sets its done flag, so the bar sees what it sees after a normal
    // end.
    analysis->Cancel();
    for (int i = 0; i < 40 && !Bars().empty(); ++i) Clock(0.05f);
    EXPECT_TRUE(Bars().empty()) << "a cancelled analysis ends the same way";
}

TEST_F(AnalysisViewsTest, ConcurrentPollingOfARealAnalysisEndsItsBar)
{
    Tessaline::Engine::StartDrenn();
    std::vector<float> audio(200000 + 4);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = std::sin(0.03f * static_cast<float>(i));
    Drenn::Sample s;
    s.channels[0] = audio.data();
    s.frames = 200000;
    Reference<Drenn::Analysis> real(Drenn::Analysis::Create(s, Drenn::Properties()));
    Drenn::ShowAnalysisProgressBar(*display, *real);
    // The ticks move fake time while the worker runs in real time, so the loop is bounded by its
    // count. The fourth tick cancels, if the analysis has not already finished by then.
    for (int i = 0; i < 2000 && !real->GetProgress().IsDone(); ++i)
    {
        Clock(0.01f);
        if (i == 3) real->Cancel();
    }
    for (int i = 0; i < 40 && !Bars().empty(); ++i) Clock(0.05f);
    EXPECT_TRUE(Bars().empty());
    Drenn::ShowAnalysisProgressBar(*display, *real);
    EXPECT_TRUE(Bars().empty()) << "a finished analysis gets no bar";
    // The test lets go of its reference before the analyses are collected.
    real = nullptr;
    Drenn::CollectAnalyses();
}

class TransientsViewTest : public AnalysisViewsTest
{
protected:
    // The view over a sample display's content, 2000 pixels wide, p pixels a frame.
    Drenn::TransientsView& Show(float p)
    {
        // The member takes its reference before the temporary returned by MakeSample ends with the
        // statement.
        sample = MakeSample(44100.0f, 1, 100000, [](u32, u32) { return 0.0f; }).Get();
        // The visible range is 2000 / p: 4000 for p = 0.5 and 400 for p = 5.
        DecodeView(*display, 0.0f, 2000.0f / p, 0);
        display->SetSample(*sample, {0u, 0xFFFFFFFFu});
        display->Update();
        // A test may call Show more than once; the earlier view has to leave the content, or two
        // overlays would sit there. The flag avoids detaching before there is a view.
        if (shown) view->Detach();
        shown = true;
        view = Reference<Drenn::TransientsView, false>(&Drenn::CreateTransientDisplay(*analysis));
        view->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        view->SetParent(*display->content);
        window->container->SetRect(RAZ::Rect(0.0f, 0.0f, 2000.0f, 200.0f));
        // Bringing the window up to date runs the layout, so the view has found its containing
        // view before a test calls OnAlign itself.
        BringUpToDate(*window->container);
        return *view;
    }
    void TearDown() override
    {
        // The overlay is detached while the display and its content still exist, before the base
        // class takes them down.
        if (shown) view->Detach();
        view = nullptr;
        sample = nullptr;
        AnalysisViewsTest::TearDown();
    }
    // Keeps the order of the calls: in OnAlign the strokes come first and the highlight second.
    std::vector<Testing::RenderCall> Made() const
    {
        std::vector<Testing::RenderCall> made;
        for (const auto& c : Testing::RecordingRenderer::Calls())
            if (c.what == "CreatePrimitives") made.push_back(c);
        return made;
    }
    Reference<Drenn::TransientsView, false> view;
    Reference<DSP::Sample, false> sample;
    bool shown = false;
};

TEST_F(TransientsViewTest, ShiftPressesPlaceTheBlockOnItsGrid)
{
    Drenn::TransientsView& v = Show(1.0f);
    // The mouse position is in window coordinates, so the view's own offset is added to land 300
    // into it.
    window->mousePosition = RAZ::Point(RAZ::GetAbs(v).x + 300.0f, 10.0f);
    RAZ::MouseDownMsg press(false, false);
    EXPECT_FALSE(v.OnMessage(v, press)) << "without Shift";
    // Still the initial value, so the refused press changed nothing.
    EXPECT_EQ(v.blockStart, 4294967296.0f);
    SetShift(true);
    EXPECT_TRUE(v.OnMessage(v, press));
    SetShift(false);
    EXPECT_FLOAT_EQ(v.blockStart, 256.0f);
    RAZ::Event other(Key("MouseUp"));
    SetShift(true);
    EXPECT_FALSE(v.OnMessage(v, other));
    SetShift(false);
}

TEST_F(TransientsViewTest, StrokesRunFromFiftyHertzToTwentyKilohertzAndTheBlockSnapsToPixels)
{
    const float H = 2.0f; // one waveform layer
    // One transient lies within the range, one has its low exactly at the upper limit, and one
    // overhangs both ends.
    analysis->transients = {{100.0, {50.0f, 1000.0f}}, {200.0, {20000.0f, 30000.0f}}, {300.0, {20.0f, 30000.0f}}};
    for (float p : {0.5f, 5.0f})
    {
        Drenn::TransientsView& v = Show(p);
        ASSERT_FLOAT_EQ(display->GetView().GetPixelScale().width, p);
        ASSERT_FLOAT_EQ(display->GetView().GetViewRange().height, H);
        v.blockStart = 256.0f;
        // Show has already laid the view out and drawn it, so those calls are cleared before the
        // one under test.
        Testing::RecordingRenderer::Calls().clear();
        Drenn::TransientsView::OnAlign(v, v.layoutData);
        const auto made = Made();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0].kind, 0u);
        EXPECT_EQ(made[0].effects, 0);
        EXPECT_EQ(made[0].width, 1.0f);
        // Two strokes of two points each remain from the three transients.
        ASSERT_EQ(made[0].points.size(), 4u) << "a low of 20 kHz is left out";
        EXPECT_NEAR(made[0].points[0].y, 0.0f, 1e-5f);
        // ln 20 / ln 400 is one half, so this expects 1.0, the middle of the height of 2.
        EXPECT_NEAR(made[0].points[1].y, H * std::log(1000.0 / 50.0) / std::log(400.0), 1e-5f);
        EXPECT_FLOAT_EQ(made[0].points[2].x, 300.0f);
        EXPECT_NEAR(made[0].points[2].y, 0.0f, 1e-5f) << "20 Hz starts at the bottom";
        EXPECT_NEAR(made[0].points[3].y, H, 1e-5f) << "30 kHz ends at the top";
        float lo = 1e9f, hi = -1e9f;
        for (const auto& q : made[1].points) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
        EXPECT_EQ(made[1].kind, 2u);
        // The block runs from 256 to 256 + 2048 = 2304. Both are multiples of 0.5 and stay; for 5,
        // floor(51.2) * 5 = 255 and ceil(460.8) * 5 = 2305.
        EXPECT_FLOAT_EQ(lo, p == 0.5f ? 256.0f : 255.0f);
        EXPECT_FLOAT_EQ(hi, p == 0.5f ? 2304.0f : 2305.0f);
    }
}
} // namespace
