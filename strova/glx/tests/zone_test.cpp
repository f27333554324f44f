/*
 * Checks how a zone takes the pointer at its edges or body, picks a cursor and turns a drag into a
 * new position and size. The drag tests set the part by hand, then press, drag and release; the
 * hover tests put the zone under a window, since the hit test reads the pointer there, and let the
 * zone choose the part. Parts are plain numbers: 3 is the left edge, 5 the right, 4 the body, 0
 * the top left corner and 9 none. A press also records limits that later steps use, so the order
 * of calls matters.
 */
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/zone.h"

#include <tuple>

using namespace RazTest;

namespace
{
using ZoneTest = AnimFixture;

TEST_F(ZoneTest, ANewZoneKeepsItsSizeInAModifierUnderItsClassKey)
{
    Reference<Zone> z(new (*Strova::Detail::kStandardAllocator) Zone());
    EXPECT_EQ(z->zoneFlags, 0x10);
    EXPECT_EQ(z->part, 4);
    EXPECT_EQ(z->moveCursor, 1);
    EXPECT_EQ(Key("RAZ::Zone").value, 0xDA412882u);
    EXPECT_EQ(GetBounds(*z, Key(0xDA412882u)).Get<0>(), Size(1.0f, 1.0f));
    EXPECT_EQ(GetBounds(*z, Key(0xDA412882u)).Get<1>(), Size(1e9f, 1e9f));
    z->SetRect(Rect(10.0f, 20.0f, 100.0f, 30.0f));
    EXPECT_EQ(z->position, Point(10.0f, 20.0f));
    EXPECT_EQ(z->GetSize(), Size(100.0f, 30.0f));

    // Both rows act on the same zone, so the flags build up: 0x10 gains 0x04 for "resize-x" and
    // becomes 0x14, then loses 0x10 for "bounds" and becomes 0x04. Swapping the rows would change
    // the expected values.
    for (const auto& [name, value, flags] : {std::tuple{"resize-x", true, 0x14}, std::tuple{"bounds", false, 0x04}})
    {
        z->OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), Key(name)),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(value)));
        EXPECT_EQ(z->zoneFlags, flags) << name;
    }
}
} // namespace

namespace
{
struct DragCase
{
    u8 part, flags;
    float x, w, dx;
    float expectX, expectW;
};

TEST_F(ZoneTest, DraggingAPartReshapesTheRectangleWithinItsLimits)
{
    // Row one: the left edge moves by 30, so x goes from 10 to 40 and the width from 100 to 70,
    // with the right edge still at 110. Rows two and three overshoot and stop at width 0. Row four
    // stops at 200 - 50 = 150 inside the parent; without kBounds, row five stops where x plus
    // width is 1048576.
    const DragCase cases[] = {
        {3, Zone::kResizeX | Zone::kBounds, 10.0f, 100.0f, 30.0f, 40.0f, 70.0f},
        {3, Zone::kResizeX | Zone::kBounds, 10.0f, 100.0f, 150.0f, 110.0f, 0.0f},
        {5, Zone::kResizeX | Zone::kBounds, 10.0f, 100.0f, -150.0f, 10.0f, 0.0f},
        {4, Zone::kMoveX | Zone::kBounds, 10.0f, 50.0f, 500.0f, 150.0f, 50.0f},
        {4, Zone::kMoveX, 10.0f, 50.0f, 2e6f, 1048526.0f, 50.0f},
    };
    for (const DragCase& c : cases)
    {
        Reference<RAZ::Object> parent = SizedObject(200.0f, 100.0f);
        Reference<Zone> z(new (*Strova::Detail::kStandardAllocator) Zone());
        z->SetParent(*parent);
        z->zoneFlags = c.flags;
        z->SetRect(Rect(c.x, 0.0f, c.w, 20.0f));
        // No layout pass runs here, so the actual size is set by hand to match the requested one;
        // the press starts from it.
        z->Core::Object::SetSize(Size(c.w, 20.0f));
        z->part = c.part;
        EXPECT_EQ(z->OnMouseClick(0), 2) << "drag capture";
        // The drag reports the whole displacement since the press, in steps.
        z->OnMouseDrag(Point(c.dx * 0.5f, 0.0f));
        // If the zone added the steps up, the first row would travel 15 + 30 = 45 and end at x 55
        // instead of 40.
        z->OnMouseDrag(Point(c.dx, 0.0f));
        EXPECT_EQ(z->position.x, c.expectX) << int(c.part) << " by " << c.dx;
        EXPECT_EQ(z->GetSize().width, c.expectW) << int(c.part) << " by " << c.dx;
        z->OnMouseRelease();
        z->Detach();
    }
}

TEST_F(ZoneTest, AResizePressStartsFromTheAskedSizeAlone)
{
    Reference<RAZ::Object> parent = SizedObject(200.0f, 100.0f);
    Reference<Zone> z(new (*Strova::Detail::kStandardAllocator) Zone());
    z->SetParent(*parent);
    z->zoneFlags = Zone::kResizeX;
    // Asked for 30 x 10 at most 50 x 50; the layout gave 40 x 20.
    SetBounds(*z, Key("RAZ::Zone"), Size(30.0f, 10.0f), Size(50.0f, 50.0f));
    z->Core::Object::SetSize(Size(40.0f, 20.0f));
    z->part = 5;
    ASSERT_EQ(z->OnMouseClick(0), 2);
    EXPECT_EQ(GetBounds(*z, Key("RAZ::Zone")).Get<0>(), Size(30.0f, 10.0f));
    EXPECT_EQ(GetBounds(*z, Key("RAZ::Zone")).Get<1>(), kLarge) << "the press drops the stored maximum";
    z->OnMouseDrag(Point(5.0f, 0.0f));
    // Width is the resized axis: 40 as laid out plus 5 makes 45. Height has no resize bit, so it
    // returns to the requested 10 and not the laid-out 20.
    EXPECT_EQ(z->GetSize(), Size(45.0f, 10.0f)) << "the resized width from the actual one, the height as asked";
    z->OnMouseRelease();
    z->Detach();
}

TEST_F(ZoneTest, NoPartStartsNoDrag)
{
    Reference<RAZ::Object> parent = SizedObject(200.0f, 100.0f);
    Reference<Zone> z(new (*Strova::Detail::kStandardAllocator) Zone());
    z->SetParent(*parent);
    z->SetRect(Rect(10.0f, 0.0f, 50.0f, 20.0f));
    z->part = 9;
    z->OnMouseClick(0);
    z->OnMouseDrag(Point(30.0f, 0.0f));
    EXPECT_EQ(z->position.x, 10.0f);
    // The body part and the move bit are both set now, so the button number is the one thing left
    // that can refuse the drag.
    z->part = 4;
    z->EnableMove(true, false);
    z->OnMouseClick(1);
    EXPECT_EQ(z->part, 9) << "a secondary press never drags";
    z->Detach();
}
} // namespace

namespace
{
class ZoneHoverTest : public AnimFixture
{
protected:
    void TearDown() override
    {
        Drop();
        AnimFixture::TearDown();
    }
    // Releases from the inside out. The window was built on a reference to the platform window, so
    // it has to go first, and all of it goes before the base fixture is torn down.
    void Drop()
    {
        zone = nullptr;
        parent = nullptr;
        window = nullptr;
        platform = nullptr;
    }
    // Drops the previous set first, so a test can call this in a loop. The returned reference is
    // good until the next Place or Drop.
    Zone& Place(u8 flags, Scale parentScale)
    {
        Drop();
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        parent = SizedObject(200.0f, 100.0f).Get();
        parent->scale = parentScale;
        parent->SetParent(*window->container);
        zone = Reference<Zone, false>(new (*Strova::Detail::kStandardAllocator) Zone());
        zone->SetParent(*parent);
        zone->zoneFlags = flags;
        zone->Core::Object::SetSize(Size(100.0f, 20.0f));
        return *zone;
    }
    // OnMouseOver gets no position here, so the window's pointer must be set before the call. A
    // result of 2 means the zone took the pointer, 1 that it let it pass.
    Core::Return Hover(Point pointer)
    {
        window->SetMousePosition(pointer);
        return zone->OnMouseOver(0, 0);
    }
    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
    Reference<RAZ::Object, false> parent;
    Reference<Zone, false> zone;
};

TEST_F(ZoneHoverTest, EdgesTakeThePointerWithTheirCursorAndTheBodyPassesIt)
{
    Zone& z = Place(Zone::kResizeX, Scale(1.0f, 1.0f));
    window->SetMousePosition(Point(97.0f, 10.0f));
    GetDesktop().pointerMoved = 0;
    EXPECT_EQ(z.OnMouseOver(0, 0), 2);
    EXPECT_EQ(GetDesktop().pointerMoved, 1u) << "the window looks at the cursor again";
    EXPECT_EQ(z.part, 5);
    EXPECT_EQ(z.GetMouseCursor(), 4);
    EXPECT_EQ(Hover(Point(50.0f, 10.0f)), 1);
    EXPECT_EQ(z.part, 9) << "no move bit";
    EXPECT_EQ(z.GetMouseCursor(), 1);
    z.EnableMove(true, false);
    Hover(Point(50.0f, 10.0f));
    EXPECT_EQ(z.part, 4);
}

TEST_F(ZoneHoverTest, AZoneThinnerThanTheBandAtTheRightLimitGrabsItsLeftEdge)
{
    // 5 wide against the 8-pixel band: the right band would only push it further out.
    for (const auto& [x, part] : {std::pair{195.0f, 3}, std::pair{100.0f, 5}})
    {
        // At x 195 the right edge is at 200, the parent's limit, so the left edge is chosen. At x
        // 100 it is at 105 with room to grow, so the right edge is. The pointer at x + 4 lies
        // within 8 pixels of both edges each time.
        Zone& z = Place(Zone::kResizeX | Zone::kBounds, Scale(1.0f, 1.0f));
        z.SetRect(Rect(x, 0.0f, 5.0f, 20.0f));
        z.Core::Object::SetSize(Size(5.0f, 20.0f));
        // The limits are those of the last press.
        z.part = 5;
        ASSERT_EQ(z.OnMouseClick(0), 2);
        z.OnMouseRelease();
        EXPECT_EQ(Hover(Point(x + 4.0f, 10.0f)), 2) << x;
        EXPECT_EQ(z.part, part) << x;
        EXPECT_EQ(z.GetMouseCursor(), 4) << x;
    }
}

TEST_F(ZoneHoverTest, AMirroredParentSwapsTheDiagonalCursor)
{
    for (const auto& [parentScale, pointer, cursor] :
         {std::tuple{Scale(1.0f, 1.0f), Point(2.0f, 2.0f), 6}, std::tuple{Scale(-1.0f, 1.0f), Point(-2.0f, 2.0f), 7}})
    {
        // With a scale of -1 the window position -2 is 2 in the zone's own coordinates, so both
        // rows hit the same corner and differ in the cursor alone.
        Zone& z = Place(Zone::kResizeX | Zone::kResizeY, parentScale);
        EXPECT_EQ(Hover(pointer), 2);
        EXPECT_EQ(z.part, 0) << "top left";
        EXPECT_EQ(z.GetMouseCursor(), cursor);
    }
}
} // namespace
