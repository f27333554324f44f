/*
 * Drives the desktop frame by frame under a fake clock and reads the effects from recorded
 * renderer calls, logged mouse updates and the steps handed to clocked objects. One call to the
 * desktop's clock is one frame, and time moves when a test advances it. From this the tests check
 * the size of the time step, the order in which windows are drawn, and which changes make a window
 * draw again. The logs are shared and keep growing, so a test clears the renderer's log before
 * counting draws.
 */
#include "strova/glx/tests/raz_fixture.h"
#include "testing/allocation_guard.h"
#include "testing/fake_clock.h"

#include <bit>
#include <cmath>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;

class Clocked : public RAZ::Object
{
public:
    void OnClock(float dt) override
    {
        steps.push_back(dt);
        // Leaves from inside its own callback, while the desktop is still going through the
        // clocked objects.
        if (leave) EnableOnClock(false);
    }
    std::vector<float> steps;
    bool leave = false;
};

struct FrameTest : RazFixture
{
    void SetUp() override
    {
        // The fake clock has to exist before the base fixture makes the desktop, since the first
        // step is counted from that moment. Teardown goes the other way round and drops the clock
        // last.
        clock = std::make_unique<Testing::FakeClock>(1700000000, 5000.0);
        RazFixture::SetUp();
    }
    void TearDown() override
    {
        windows.clear();
        RazFixture::TearDown();
        clock.reset();
    }
    RAZ::Window& AddWindow()
    {
        Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        // Held by the fixture as well, so the platform window stays alive as long as the window
        // made on it.
        platforms.push_back(platform);
        windows.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject));
        return *windows.back();
    }
    Reference<Clocked> Attached()
    {
        // The first call makes the window and later calls share it, so two attached objects are
        // clocked in the same tree.
        if (windows.empty()) AddWindow();
        Reference<Clocked> o(new (*Strova::Detail::kStandardAllocator) Clocked());
        o->SetParent(*windows[0]->container);
        o->EnableOnClock(true);
        return o;
    }
    void Frame() { GetDesktop().OnClock(nullptr); }

    std::unique_ptr<Testing::FakeClock> clock;
    std::vector<Reference<System::Window>> platforms;
    std::vector<Reference<RAZ::Window>> windows;
};

TEST_F(FrameTest, TheTimeStepIsClampedAndComputedInTheFrameArithmetic)
{
    auto o = Attached();
    Frame();
    ASSERT_EQ(o->steps.size(), 1u);
    // The clock has not moved since the desktop was made: the first step counts from then.
    EXPECT_EQ(o->steps[0], 0.0f);
    clock->Advance(100.0);
    Frame();
    // 100 ms would be a step of 0.1 s, so this is the upper limit at work. Bits are compared
    // because a near value could come from different arithmetic.
    EXPECT_EQ(std::bit_cast<u32>(o->steps[1]), 0x3D088889u) << "1/30 s";
    clock->Advance(10.0);
    Frame();
    EXPECT_EQ(std::bit_cast<u32>(o->steps[2]), 0x3C23D70Bu) << "10 ms times the float 0.001";
    // The float nearest to 0.01 has the bits 0x3C23D70A, one below the product, so dividing or
    // using doubles would show up here.
    EXPECT_NE(std::bit_cast<u32>(o->steps[2]), std::bit_cast<u32>(0.01f));
    clock->Advance(500.0);
    // Without the reset the 500 ms would give a clamped step of 1/30 s; with it the next step is
    // 0.
    GetDesktop().ResetClock();
    Frame();
    EXPECT_EQ(o->steps[3], 0.0f);
}

TEST_F(FrameTest, WindowsAreDrawnNewestFirstAndCountedOldestFirst)
{
    RAZ::Window& a = AddWindow();
    RAZ::Window& b = AddWindow();
    RAZ::Window& c = AddWindow();
    // The red value names the window in the recorded clears: 0.1 is the oldest, 0.3 the newest.
    a.SetBackgroundColour(Colour(0.1f, 0, 0, 1));
    b.SetBackgroundColour(Colour(0.2f, 0, 0, 1));
    c.SetBackgroundColour(Colour(0.3f, 0, 0, 1));
    EXPECT_EQ(&GetDesktop().GetWindow(0), &a);
    EXPECT_EQ(&GetDesktop().GetWindow(2), &c);
    EXPECT_EQ(GetDesktop().GetNumWindow(), 3u);
    // Drops whatever making the windows recorded, so the list holds one frame.
    Testing::RecordingRenderer::Calls().clear();
    Frame();
    std::vector<float> cleared;
    std::vector<std::string> order;
    for (const Testing::RenderCall& call : Testing::RecordingRenderer::Calls())
    {
        if (call.what == "Clear") cleared.push_back(call.colour.red);
        if (call.what == "SetCurrent" || call.what == "Flush" || call.what == "Clear") order.push_back(call.what);
    }
    EXPECT_EQ(cleared, (std::vector<float>{0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(order, (std::vector<std::string>{"SetCurrent", "Clear", "Flush", "SetCurrent", "Clear", "Flush",
                                               "SetCurrent", "Clear", "Flush"}));
}

TEST_F(FrameTest, AnObjectLeavingTheClockMakesItsFollowerMissTheFrame)
{
    auto x = Attached(), y = Attached();
    // Clocked objects are visited by address, not by the order they were attached, so the test
    // sorts the two by pointer first.
    Clocked& earlier = x.Get() < y.Get() ? *x : *y;
    Clocked& later = x.Get() < y.Get() ? *y : *x;
    earlier.leave = true;
    // The earlier object leaves during its own step and the later one is passed over, with 0 steps
    // instead of 1. The next frame reaches it again.
    Frame();
    EXPECT_EQ(earlier.steps.size(), 1u);
    EXPECT_EQ(later.steps.size(), 0u);
    Frame();
    EXPECT_EQ(later.steps.size(), 1u);
}

TEST_F(FrameTest, TheFirstFrameUpdatesTheMouseAsChangedAndAQuietFrameDoesNot)
{
    AddWindow();
    Frame();
    Frame();
    Frame();
    const auto mouse = Testing::FakeRazTables::Of("mouse");
    // Asserted rather than expected, as the indexing below needs three entries.
    ASSERT_EQ(mouse.size(), 3u);
    // The lowest bit of the index carries the changed flag; the other bits are masked off.
    EXPECT_EQ(mouse[0].index & 1, 1u);
    EXPECT_EQ(mouse[1].index & 1, 0u) << "nothing was marked";
    windows[0]->container->Redraw();
    Frame();
    EXPECT_EQ(Testing::FakeRazTables::Of("mouse").back().index & 1, 1u);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
TEST_F(FrameTest, AQuietFrameOverALargeTreeAllocatesNothing)
{
    RAZ::Window& w = AddWindow();
    std::vector<Reference<RAZ::Object>> branches;
    for (int i = 0; i < 100; ++i)
    {
        // 100 branches with 99 children each make 10,000 objects below the container.
        branches.push_back(Make());
        branches.back()->SetParent(*w.container);
        for (int k = 0; k < 99; ++k)
            Make()->SetParent(*branches.back());
    }
    // These frames do the first layout and drawing, so the measured one has nothing left to do.
    Frame();
    Frame();
    // Recording a call may itself grow the logs. The 64 spare entries keep that out of the count,
    // so the reserves must come before the guard.
    Testing::RecordingRenderer::Calls().reserve(Testing::RecordingRenderer::Calls().size() + 64);
    Testing::FakeRazTables::Log().reserve(Testing::FakeRazTables::Log().size() + 64);
    Testing::AllocationGuard guard;
    Frame();
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_EQ(w.lastAccommodates + w.lastAligns + w.lastSetLayouts, 0u);
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// How many times each window was cleared, drawn and flushed in one frame.
int DrawsInFrame(FrameTest& test)
{
    // Cleared first, so the clears and flushes counted are those of this frame.
    Testing::RecordingRenderer::Calls().clear();
    test.Frame();
    int clears = 0, flushes = 0;
    for (const Testing::RenderCall& call : Testing::RecordingRenderer::Calls())
    {
        clears += call.what == "Clear";
        flushes += call.what == "Flush";
    }
    EXPECT_EQ(clears, flushes);
    return clears;
}

TEST_F(FrameTest, AnUnchangedWindowRestsAndEachChangeDrawsItOnce)
{
    RAZ::Window& w = AddWindow();
    auto child = Make();
    child->SetParent(*w.container);
    EXPECT_EQ(DrawsInFrame(*this), 1) << "never drawn";
    EXPECT_EQ(DrawsInFrame(*this), 0);
    EXPECT_EQ(DrawsInFrame(*this), 0);
    EXPECT_EQ(w.GetRestedCount(), 2u);
    // Each cause alone, then a quiet frame after it.
    const std::vector<std::pair<const char*, std::function<void()>>> causes = {
        {"a redraw mark deep in the tree", [&] { child->Redraw(); }},
        {"a layout mark", [&] { child->Accommodate(); }},
        {"the change counter alone", [&] { GetDesktop().IncrementState(); }},
        {"a new canvas size", [&] { w.GetCanvas().SetSize({64, 48}, 1); }},
        {"a new density", [&] { w.GetCanvas().SetSize({64, 48}, 2); }},
        {"lost pixels", [&] { static_cast<System::Window::Client&>(w).OnExpose(); }},
    };
    // The causes run in order on the same window. The size case leaves 64 by 48 at density 1, so
    // the density case changes the density and nothing else.
    for (const auto& [what, cause] : causes)
    {
        cause();
        EXPECT_EQ(DrawsInFrame(*this), 1) << what;
        EXPECT_EQ(DrawsInFrame(*this), 0) << "after " << what;
    }
    // Statistics and the mouse update still run in a rested frame.
    const u32 samples = w.refreshProfiler.samples;
    EXPECT_EQ(DrawsInFrame(*this), 0);
    // Exactly one sample more, although the frame drew nothing.
    EXPECT_EQ(w.refreshProfiler.samples, samples + 1);
}

TEST_F(FrameTest, AnExposureDrawsItsOwnWindowAndAMarkEveryWindowOnce)
{
    RAZ::Window& a = AddWindow();
    RAZ::Window& b = AddWindow();
    EXPECT_EQ(DrawsInFrame(*this), 2);
    // The older window's first layout came after the newer one was drawn: one frame more.
    EXPECT_EQ(DrawsInFrame(*this), 1);
    EXPECT_EQ(DrawsInFrame(*this), 0);
    static_cast<System::Window::Client&>(a).OnExpose();
    EXPECT_EQ(DrawsInFrame(*this), 1) << "the other window's pixels are still shown";
    b.container->Redraw();
    // A mark moves the counter every window watches: both draw once, then both rest.
    EXPECT_EQ(DrawsInFrame(*this), 2);
    EXPECT_EQ(DrawsInFrame(*this), 0);
    // Refresh draws now, whatever changed.
    Testing::RecordingRenderer::Calls().clear();
    // Called outside a frame and with nothing marked, so the one clear comes from the call itself.
    a.Refresh();
    EXPECT_EQ(std::count_if(Testing::RecordingRenderer::Calls().begin(), Testing::RecordingRenderer::Calls().end(),
                            [](const Testing::RenderCall& c) { return c.what == "Clear"; }),
              1);
}
} // namespace
} // namespace RazTest
