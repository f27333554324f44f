// Frames of a scrolled viewport: once laid out, drawing and scrolling allocate nothing.
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/viewport.h"
#include "testing/allocation_guard.h"
#include "testing/fake_clock.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"

#include <memory>

using namespace RazTest;

namespace
{
// Keeps one window with one scrolled viewport alive through a test, so that frames can be repeated
// on a tree that is already laid out.
struct ViewPortFrameTest : AnimFixture
{
    void SetUp() override
    {
        // The fake clock is in place before the base fixture sets up and is dropped only after its
        // teardown, so both run on fake time.
        clock = std::make_unique<Testing::FakeClock>(1700000000, 5000.0);
        AnimFixture::SetUp();
    }
    void TearDown() override
    {
        // Released from the inside out: the items, their column, the viewport, then the window and
        // last the platform window it was built on.
        items.clear();
        content = nullptr;
        viewport = nullptr;
        window = nullptr;
        platform = nullptr;
        AnimFixture::TearDown();
        clock.reset();
    }
    // Calls the desktop's clock handler directly, so a whole frame runs synchronously inside a
    // guard's scope.
    void Frame() { GetDesktop().OnClock(nullptr); }
    // Room for what the recording doubles log, so that their growth is not counted.
    static void Reserve()
    {
        // Counted from the present size, so 4096 more entries fit whatever was logged before; it
        // has to run ahead of each guard, never inside one.
        Testing::RecordingRenderer::Calls().reserve(Testing::RecordingRenderer::Calls().size() + 4096);
        Testing::FakeRazTables::Log().reserve(Testing::FakeRazTables::Log().size() + 4096);
    }

    std::unique_ptr<Testing::FakeClock> clock;
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<ViewPort, false> viewport;
    Reference<RAZ::Object, false> content;
    std::vector<Reference<Sized>> items;
};

TEST_F(ViewPortFrameTest, AScrolledViewPortOfAThousandChildrenAllocatesNothingPerFrameOrStep)
{
    platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                               RAZ::Window(*platform, Strova::Detail::gNullObject));
    // A new window counts as minimised, and a minimised one is not laid out.
    window->SetDisplayMode(System::kWindowNormal);
    viewport = new (*Strova::Detail::kStandardAllocator) ViewPort(false, false, true);
    viewport->SetParent(*window->container);
    viewport->SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
    content = Make().Get();
    content->SetFlow(kFlowY);
    for (int i = 0; i < 1000; ++i)
    {
        items.emplace_back(new (*Strova::Detail::kStandardAllocator) Sized(Size(100.0f, 20.0f)));
        items.back()->SetParent(*content);
    }
    viewport->SetContent(*content);
    Frame();
    // The column is 1000 * 20 = 20000 high and the viewport 200, so 5000 lies well inside the
    // range and is not clamped.
    viewport->GetView().SetOffset(Point(0.0f, 5000.0f));
    Frame();
    Frame();
    ASSERT_EQ(viewport->GetView().GetMaxRange().height, 20000.0f) << "the children are laid out in a column";
    ASSERT_EQ(viewport->GetView().GetOffset().y, 5000.0f);
    ASSERT_NE(viewport->barState[1], 0xFF) << "the overflow built the y bar";
    Reserve();
    {
        // One-off work, such as building the y bar, happened in the frames above; the guard counts
        // only what a settled frame allocates.
        Testing::AllocationGuard guard;
        Frame();
        EXPECT_EQ(guard.GetCount(), 0u) << "a frame";
    }
    Reserve();
    {
        Testing::AllocationGuard guard;
        viewport->GetView().SetOffset(Point(0.0f, 5020.0f));
        Frame();
        EXPECT_EQ(guard.GetCount(), 0u) << "a scroll step and its frame";
    }
    // Proves that the counted frame really moved the content, since a frame that did nothing would
    // allocate nothing too.
    EXPECT_EQ(content->position, Point(0.0f, -5020.0f));
}
} // namespace
