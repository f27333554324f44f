#include "strova/glx/view.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/viewport.h"

#include <cmath>

using namespace RazTest;

namespace
{
class ViewTest : public AnimFixture
{
protected:
    void TearDown() override
    {
        content = Reference<Sized>();
        AnimFixture::TearDown();
    }
    // A view over content of the given measured size.
    Reference<ViewCoordinates> MakeView(bool zoomable, Size extent)
    {
        content = Reference<Sized>(new (*Strova::Detail::kStandardAllocator) Sized(extent));
        Reference<ViewCoordinates> view = RAZ::Detail::CreateView(zoomable, false, false);
        RAZ::Detail::SetViewTarget(*view, *content);
        return view;
    }
    void Resize(Size extent)
    {
        content->natural = extent;
        content->Accommodate();
    }
    static SignalListener<> Count(ViewCoordinates& view, int& count)
    {
        return SignalListener<>(view.GetSignal(), FnOfType<void()>([&count] { ++count; }));
    }

    Reference<Sized> content;
};

TEST_F(ViewTest, FreshAndNullViewsAnswerNeutralValues)
{
    for (bool zoomable : {false, true})
    {
        Reference<ViewCoordinates> view = RAZ::Detail::CreateView(zoomable, true, false);
        EXPECT_EQ(view->GetMaxRange(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetMinRange(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetViewRange(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetViewSize(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetOffset(), Point(0.0f, 0.0f));
        EXPECT_EQ(view->GetPixelScale(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetPixelSize(), Size(1.0f, 1.0f));
        EXPECT_EQ(view->GetInversion().Get<0>(), zoomable) << "only a zoomable view keeps its inversion";
    }
    ViewCoordinates& null = RAZ::Detail::GetNullView();
    null.SetOffset(Point(5.0f, 5.0f));
    null.SetViewRange(Size(3.0f, 3.0f));
    EXPECT_EQ(null.GetMaxRange(), Size(1e9f, 1e9f));
    EXPECT_EQ(null.GetViewRange(), Size(1e9f, 1e9f));
    EXPECT_EQ(null.GetViewSize(), Size(1e9f, 1e9f));
    EXPECT_EQ(null.GetOffset(), Point(0.0f, 0.0f));
    EXPECT_EQ(null.GetPixelSize(), Size(1.0f, 1.0f));
}

TEST_F(ViewTest, AnOutermostChangeNotifiesOnceAndAnUnchangedOneNever)
{
    Reference<ViewCoordinates> view = MakeView(false, Size(1000.0f, 300.0f));
    view->SetViewRange(Size(200.0f, 300.0f));
    int count = 0;
    SignalListener<> listener = Count(*view, count);
    view->SetView(Point(100.0f, 0.0f), Size(300.0f, 300.0f));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(view->GetOffset(), Point(100.0f, 0.0f));
    EXPECT_EQ(view->GetViewRange(), Size(300.0f, 300.0f));
    view->SetOffset(Point(100.0f, 0.0f));
    view->SetView(Point(100.0f, 0.0f), Size(300.0f, 300.0f));
    EXPECT_EQ(count, 1);
    // A listener sees the final values of the batch.
    Point seen;
    listener = FnOfType<void()>([&] { seen = view->GetOffset(); });
    view->SetView(Point(650.0f, 0.0f), Size(400.0f, 300.0f));
    EXPECT_EQ(seen, Point(600.0f, 0.0f));
}

TEST_F(ViewTest, OffsetsSnapToPixelsAndClampIntoTheRange)
{
    Reference<ViewCoordinates> scroll = MakeView(false, Size(1000.0f, 300.0f));
    scroll->SetViewRange(Size(200.0f, 300.0f));
    scroll->SetOffset(Point(900.4f, 5.0f));
    EXPECT_EQ(scroll->GetOffset(), Point(800.0f, 0.0f));
    scroll->SetOffset(Point(12.5f, 0.0f));
    EXPECT_EQ(scroll->GetOffset().x, 12.0f) << "ties go to even";
    scroll->SetOffset(Point(-3.0f, 0.0f));
    EXPECT_EQ(scroll->GetOffset().x, 0.0f);

    Reference<ViewCoordinates> zoom = MakeView(true, Size(1000.0f, 100.0f));
    zoom->SetViewSize(Size(400.0f, 100.0f));
    zoom->SetViewRange(Size(200.0f, 100.0f));
    EXPECT_EQ(zoom->GetPixelSize(), Size(0.5f, 1.0f));
    EXPECT_EQ(zoom->GetPixelScale(), Size(2.0f, 1.0f));
    zoom->SetOffset(Point(10.3f, 0.0f));
    EXPECT_EQ(zoom->GetOffset().x, 10.5f);
}

TEST_F(ViewTest, ViewRangesClampToTheMinimumOnlyWhenZoomable)
{
    Reference<ViewCoordinates> zoom = MakeView(true, Size(1000.0f, 100.0f));
    zoom->SetMinRange(Size(50.0f, 1.0f));
    zoom->SetViewRange(Size(10.0f, 10.0f));
    EXPECT_EQ(zoom->GetViewRange(), Size(50.0f, 10.0f));
    zoom->SetViewRange(Size(5000.0f, std::nanf("")));
    EXPECT_EQ(zoom->GetViewRange(), Size(1000.0f, 100.0f)) << "past the maximum, and not a number";

    Reference<ViewCoordinates> scroll = MakeView(false, Size(1000.0f, 100.0f));
    scroll->SetMinRange(Size(50.0f, 1.0f));
    EXPECT_EQ(scroll->GetMinRange(), Size(1.0f, 1.0f));
    scroll->SetViewRange(Size(10.0f, 10.0f));
    EXPECT_EQ(scroll->GetViewRange(), Size(10.0f, 10.0f));
}

TEST_F(ViewTest, GrowingContentRescalesAZoomableRangeAndReclampsAScrollOne)
{
    Reference<ViewCoordinates> zoom = MakeView(true, Size(1000.0f, 100.0f));
    zoom->SetViewRange(Size(200.0f, 100.0f));
    Reference<ViewCoordinates> scroll = MakeView(false, Size(1000.0f, 100.0f));
    scroll->SetViewRange(Size(200.0f, 100.0f));
    scroll->SetOffset(Point(800.0f, 0.0f));
    int count = 0;
    SignalListener<> listener = Count(*scroll, count);
    Resize(Size(500.0f, 100.0f));
    EXPECT_EQ(scroll->GetMaxRange(), Size(500.0f, 100.0f));
    EXPECT_EQ(scroll->GetViewRange(), Size(200.0f, 100.0f));
    EXPECT_EQ(count, 1);
    // The layout pass sets the present offset again, which re-clamps it to the shrunk end.
    scroll->SetOffset(scroll->GetOffset());
    EXPECT_EQ(scroll->GetOffset().x, 300.0f);

    // The zoomable view doubles with content of twice the width.
    Reference<Sized> grown(new (*Strova::Detail::kStandardAllocator) Sized(Size(2000.0f, 100.0f)));
    RAZ::Detail::SetViewTarget(*zoom, *grown);
    EXPECT_EQ(zoom->GetMaxRange(), Size(2000.0f, 100.0f));
    EXPECT_EQ(zoom->GetViewRange(), Size(400.0f, 100.0f)) << "the zoom factor stays";
}

TEST_F(ViewTest, AViewSizeOfZeroKeepsThatComponent)
{
    Reference<ViewCoordinates> zoom = MakeView(true, Size(1000.0f, 100.0f));
    zoom->SetViewSize(Size(300.0f, 200.0f));
    int count = 0;
    SignalListener<> listener = Count(*zoom, count);
    zoom->SetViewSize(Size(0.0f, 250.0f));
    EXPECT_EQ(zoom->GetViewSize(), Size(300.0f, 250.0f));
    EXPECT_EQ(count, 1);
    zoom->SetViewSize(Size(std::nanf(""), 250.0f));
    EXPECT_EQ(count, 1);
}
// Empty content gives a range of zero and so no pixel step: the offset must stay a number, or
// every later view over that content (once it has a width) would draw nothing.
TEST_F(ViewTest, AnEmptyContentsOffsetStaysANumberOnceItGrows)
{
    Reference<ViewCoordinates> zoom = MakeView(true, Size(0.0f, 2.0f));
    zoom->SetViewSize(Size(528.0f, 196.0f));
    zoom->SetMinRange(Size(256.0f, 1.0f));
    zoom->SetView(Point(0.0f, 0.0f), Size(4294967296.0f, 2.0f));
    EXPECT_EQ(zoom->GetOffset(), Point(0.0f, 0.0f));
    Resize(Size(1.0f, 2.0f));
    zoom->SetOffset(zoom->GetOffset());
    EXPECT_EQ(zoom->GetViewRange(), Size(1.0f, 2.0f));
    EXPECT_EQ(zoom->GetOffset(), Point(0.0f, 0.0f));
    EXPECT_EQ(zoom->GetPixelSize().width, 1.0f / 528.0f);
}

// A saved view is restored before the first layout, while the view size is still (1, 1) and so
// the pixel step is the whole view range: snapping then moved the offset by up to a view width.
TEST_F(ViewTest, AnOffsetSetBeforeTheFirstLayoutSnapsOnlyAtTheRealSize)
{
    Reference<ViewCoordinates> zoom = MakeView(true, Size(1000.0f, 100.0f));
    zoom->SetView(Point(333.3f, 0.0f), Size(150.0f, 100.0f));
    EXPECT_EQ(zoom->GetOffset(), Point(333.3f, 0.0f)) << "unsized: kept as set";
    int count = 0;
    SignalListener<> listener = Count(*zoom, count);
    zoom->SetViewSize(Size(300.0f, 200.0f));
    EXPECT_EQ(zoom->GetPixelSize(), Size(0.5f, 0.5f));
    EXPECT_EQ(zoom->GetOffset(), Point(333.5f, 0.0f)) << "the nearest half unit";
    EXPECT_EQ(count, 1);
    // Sized now: an offset snaps at once, and a new size alone leaves it.
    zoom->SetOffset(Point(60.2f, 0.0f));
    EXPECT_EQ(zoom->GetOffset().x, 60.0f);
    zoom->SetViewSize(Size(700.0f, 200.0f));
    EXPECT_EQ(zoom->GetOffset().x, 60.0f);

    // One axis sized: the other keeps its exact offset until it gets its size.
    Reference<ViewCoordinates> half = MakeView(true, Size(1000.0f, 100.0f));
    half->SetViewSize(Size(400.0f, 0.0f));
    half->SetView(Point(10.3f, 20.3f), Size(200.0f, 40.0f));
    EXPECT_EQ(half->GetOffset(), Point(10.5f, 20.3f));
    half->SetViewSize(Size(0.0f, 80.0f));
    EXPECT_EQ(half->GetOffset(), Point(10.5f, 20.5f));
}

// The same through a zooming viewport's own layout pass.
TEST_F(ViewTest, AZoomViewPortLaidOutAfterARestoredViewShowsThatOffset)
{
    Reference<ViewPort> port(new (*Strova::Detail::kStandardAllocator) ViewPort(true, false, false));
    Reference<Sized> inside(new (*Strova::Detail::kStandardAllocator) Sized(Size(1000.0f, 100.0f)));
    port->SetContent(*inside);
    port->EnableViewBars(false, false);
    port->GetView().SetView(Point(333.3f, 0.0f), Size(150.0f, 100.0f));
    port->SetRect(Rect(0.0f, 0.0f, 300.0f, 200.0f));
    {
        Core::Context access;
        Core::Object::BringUpToDate(*port);
    }
    ASSERT_EQ(port->GetView().GetViewSize(), Size(300.0f, 200.0f));
    EXPECT_EQ(port->GetView().GetOffset(), Point(333.5f, 0.0f));
    EXPECT_EQ(port->GetView().GetViewRange(), Size(150.0f, 100.0f));
    // Two pixels a unit: the content sits at the snapped offset from this first pass on.
    EXPECT_EQ(port->GetContent().scale.x, 2.0f);
    EXPECT_EQ(port->GetContent().position.x, -667.0f);
}
} // namespace
