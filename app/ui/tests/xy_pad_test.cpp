/*
 * Drives a pad in a window through its own mouse, clock and script entry points and checks the
 * position, cells, messages and parameters that come out. The fixture sets the window's mouse
 * position, calls the pad's handlers itself, and has a parent object record the transaction stages
 * and cell-menu events. An unbound pad shows a new position at once. A bound one is tested with
 * Bound, a small patch of three parameters: a gesture writes the parameters, and the pad takes
 * them back at OnClock. Shift is state of the application, not of the pad, so the fixture resets
 * it around each test.
 */
#include "app/ui/xy_pad.h"

#include "engine/tests/support.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <cmath>
#include <string>
#include <vector>

using namespace RazTest;
using Tessaline::XyPad;
using Tessaline::XyPadImpl;

namespace
{
using Grid = XyPad::Grid;

// A pad of 200 x 100 points at the window's origin, the transaction stages its parent hears,
// and the cell-menu events that reach the parent.
class XyPadTest : public WindowedFixture
{
protected:
    void SetUp() override
    {
        WindowedFixture::SetUp();
        // Shift belongs to the application and would carry over from an earlier test, so it is
        // cleared on the way in as well as in TearDown.
        SetShift(false);
        parent = Make().Get();
        parent->SetParent(*window->container);
        SetEventHandler(*parent, Keys::kTransaction,
                        [this](RAZ::Object&, Msg& m)
                        {
                            stages.push_back(IsTransaction(m));
                            return true;
                        });
        SetEventHandler(*parent, XyPad::kCellMenuEvent,
                        [this](RAZ::Object&, Msg& m)
                        {
                            // An argument that is absent is recorded as -1, so it cannot be
                            // mistaken for column or row 0.
                            const u32* x = FindArgument<u32>(m, Key("x"));
                            const u32* y = FindArgument<u32>(m, Key("y"));
                            menus.push_back({x ? int(*x) : -1, y ? int(*y) : -1,
                                             FindObjectArgument<RAZ::Menu>(m, Key("menu")) != nullptr});
                            return true;
                        });
        pad = XyPad::Create();
        pad->size = Size(200, 100);
        pad->SetParent(*parent);
    }
    void TearDown() override
    {
        SetShift(false);
        // A right click may have left its menu open; it is closed while the pad and its parent
        // still exist.
        RAZ::CloseContextMenu();
        pad->Detach();
        pad = nullptr;
        parent->Detach();
        parent = nullptr;
        WindowedFixture::TearDown();
    }
    // Replaces the whole modifier state: releasing Shift also clears every other modifier.
    static void SetShift(bool held) { System::OSX::App::Acquire().m_modifiers = held ? System::kModifierShift : 0; }
    XyPadImpl& Impl() { return static_cast<XyPadImpl&>(*pad); }

    // A press at a point of the pad (flags: 1 right, 2 double); the press's capture reply.
    u8 Press(Point at, u8 flags = 0)
    {
        // OnMouseClick is given flags but no point, so the window's mouse position has to be set
        // first.
        window->mousePosition = at;
        return pad->OnMouseClick(flags);
    }
    void Click(Point at, u8 flags = 0)
    {
        Press(at, flags);
        pad->OnMouseRelease();
    }
    // A relative drag: a press, then moves carrying the displacement since the press.
    void Drag(std::initializer_list<Point> offsets, bool shift = false)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Shift is set after
        // the press, so the press itself is always a plain one.
        ASSERT_EQ(Press(Point(10, 10)), Core::kMouseCaptureIncremental);
        SetShift(shift);
        for (const Point& o : offsets)
            pad->OnMouseDrag(o);
        SetShift(false);
        pad->OnMouseRelease();
    }

    struct Menu
    {
        int x, y;
        bool menu;
    };
    Reference<RAZ::Object, false> parent;
    Reference<XyPad, false> pad;
    std::vector<int> stages;
    std::vector<Menu> menus;
};

TEST_F(XyPadTest, GridIsClampedAndItsNewCellsAreUnused)
{
    const XyPadImpl::LayerData& d = *Impl().layerData;
    ASSERT_EQ(d.cells.GetSize(), 4u);
    for (const XyPadImpl::Cell& c : d.cells)
        EXPECT_TRUE(c.used) << "a new pad's cells are used";
    EXPECT_EQ(pad->GetPosition(), Point(0.5f, 0.5f));
    EXPECT_TRUE(d.morph);
    EXPECT_FALSE(d.connected);

    pad->SetCellInfo(1, false, RAZ::Colour(1, 0, 0, 1), Array<wchar_t>(MakeView(L"B")));
    // Each axis is limited to 1 .. 16 on its own, so 0 x 20 becomes 1 x 16. Cells are kept by
    // index, not by column and row: cell 1 keeps its label and colour though the grid has another
    // shape.
    pad->SetGrid(Grid{0, 20});
    EXPECT_EQ(pad->GetGrid(), (Grid{1, 16}));
    ASSERT_EQ(d.cells.GetSize(), 16u);
    EXPECT_FALSE(d.cells[1].used) << "kept as set";
    EXPECT_EQ(d.cells[1].label.GetSize(), 1u);
    EXPECT_EQ(d.cells[1].shownColour, RAZ::Colour(1, 0, 0, 1));
    // The first four cells come from the 2 x 2 grid; those from index 4 on were added by the
    // resize.
    for (u32 i = 4; i < 16; ++i)
    {
        EXPECT_FALSE(d.cells[i].used) << i;
        EXPECT_EQ(d.cells[i].shownColour, RAZ::Colour()) << i;
    }
    // An index equal to the count changes nothing.
    pad->SetCellInfo(16, true, RAZ::kWhite, Array<wchar_t>(MakeView(L"X")));
    EXPECT_EQ(d.cells.GetSize(), 16u);
    EXPECT_FALSE(d.cells[15].used);
    // 17 columns become 16, and 16 x 2 gives 32 cells.
    pad->SetGrid(Grid{17, 2});
    EXPECT_EQ(pad->GetGrid(), (Grid{16, 2}));
    EXPECT_EQ(d.cells.GetSize(), 32u);
}

TEST_F(XyPadTest, IntegerPositionTakesTheLastCellPastEitherEnd)
{
    pad->SetGrid(Grid{3, 2});
    struct Case
    {
        Point position;
        Grid cell;
    };
    // A value below 0 does not go to cell 0. With three columns, x of -0.1, 5.0 and NaN all give
    // column 2, and with two rows y of -3 gives row 1.
    const Case cases[] = {
        {{1.0f, 1.0f}, {2, 1}}, {{0.0f, 0.0f}, {0, 0}}, {{0.5f, 0.49f}, {1, 0}},
        {{-0.1f, 0.2f}, {2, 0}}, {{5.0f, -3.0f}, {2, 1}}, {{NAN, 0.0f}, {2, 0}},
    };
    for (const Case& c : cases)
    {
        pad->SetPosition(c.position);
        EXPECT_EQ(pad->GetIntegerPosition(), c.cell) << c.position.x << "," << c.position.y;
    }
    // Only the cell lookup is bounded; SetPosition keeps values outside 0 .. 1.
    pad->SetPosition(Point(2.0f, -1.0f));
    EXPECT_EQ(pad->GetPosition(), Point(2.0f, -1.0f)) << "stored as set";
}

// Morph off: a click lands on a cell centre, with Shift continuously between the first and the
// last centre. An axis of one cell places at 0.5 (no division by zero).
TEST_F(XyPadTest, ClicksWithMorphOffPlaceOnCellsOrContinuously)
{
    struct Case
    {
        Grid grid;
        Point at;
        bool shift;
        Point expect;
    };
    // With 4 x 2 cells on 200 x 100 points a cell is 50 x 50. A click at (125, 75) is in column 2,
    // row 1, which gives 2/3 and 1/1. With Shift the centres run from 25 to 175 across and 25 to
    // 75 down, so (100, 25) gives 75/150 = 0.5 and 0, and (0, 0) gives -25/150 and -25/50: the
    // result may lie outside 0 .. 1.
    const Case cases[] = {
        {{4, 2}, {125, 75}, false, {2.0f / 3.0f, 1.0f}},
        {{4, 2}, {0, 0}, false, {0.0f, 0.0f}},
        {{4, 2}, {199.9f, 99.9f}, false, {1.0f, 1.0f}},
        {{4, 2}, {100, 25}, true, {0.5f, 0.0f}},
        {{4, 2}, {125, 75}, true, {2.0f / 3.0f, 1.0f}},
        {{4, 2}, {0, 0}, true, {-1.0f / 6.0f, -0.5f}},
        {{1, 1}, {130, 10}, false, {0.5f, 0.5f}},
        {{1, 1}, {130, 10}, true, {0.5f, 0.5f}},
        {{1, 3}, {130, 100.0f * 5.0f / 6.0f}, true, {0.5f, 1.0f}},
    };
    pad->EnableMorph(false);
    EXPECT_EQ(pad->GetMouseCursor(), 8);
    for (const Case& c : cases)
    {
        pad->SetGrid(c.grid);
        SetShift(c.shift);
        Click(c.at);
        const Point p = pad->GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_NEAR(p.x, c.expect.x, 1e-5f) << c.at.x << " shift " << c.shift;
        EXPECT_NEAR(p.y, c.expect.y, 1e-5f) << c.at.y << " shift " << c.shift;
    }
    SetShift(false);
    // A drag without drag state places again at each step.
    pad->SetGrid(Grid{4, 2});
    Press(Point(10, 10));
    // Pointer and displacement agree, as 10 + 180 is 190. That is column 3 of 4 and row 1 of 2,
    // hence 1 and 1.
    window->mousePosition = Point(190, 90);
    pad->OnMouseDrag(Point(180, 80));
    EXPECT_EQ(pad->GetPosition(), Point(1.0f, 1.0f));
    pad->OnMouseRelease();
}

TEST_F(XyPadTest, MorphDragsRelativelyAndADoubleClickJumps)
{
    pad->SetGrid(Grid{4, 2});
    pad->SetPosition(Point(0.25f, 0.5f));
    EXPECT_EQ(pad->GetMouseCursor(), 1);
    // Displacements count from the press and are not added up: the end is 0.25 + 100/200 = 0.75,
    // not 0.25 + 140/200.
    Drag({Point(40, 10), Point(100, 20)});
    EXPECT_NEAR(pad->GetPosition().x, 0.75f, 1e-6f) << "100 of 200 points";
    EXPECT_NEAR(pad->GetPosition().y, 0.7f, 1e-6f) << "20 of 100 points";
    Drag({Point(100, 0)}, true);
    // Shift divides the movement by 30, so half the pad's width moves x by about 0.0167.
    EXPECT_NEAR(pad->GetPosition().x, 0.75f + 0.5f / 30.0f, 1e-6f) << "fine mode";
    // Never beyond the ends, and back from the end at once.
    Drag({Point(400, -400), Point(380, -390)});
    // The first move stops at 1 and 0. The second is 20 points back in x and 10 in y, which counts
    // from those ends: 1 - 20/200 = 0.9 and 0 + 10/100 = 0.1. Without the stop at each move, x
    // would still be far past 1.
    EXPECT_NEAR(pad->GetPosition().x, 0.9f, 1e-6f);
    EXPECT_NEAR(pad->GetPosition().y, 0.1f, 1e-6f);

    // A double click places like a click with morph off.
    EXPECT_EQ(Press(Point(125, 75), 2), Core::kMouseCaptureDrag);
    pad->OnMouseRelease();
    EXPECT_NEAR(pad->GetPosition().x, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(pad->GetPosition().y, 1.0f);
}

// A pad shown at half size (an editor reduced in its frame): the window's pixels cover twice
// the pad's points, so a drag over the pad's shown width still moves x by 1.
TEST_F(XyPadTest, MorphDragsCountThePadsOwnPointsWhenItIsShownSmaller)
{
    // The scale sits on the parent, so the pad's own size stays 200 x 100 and the drag has to take
    // a scale from further up into account.
    parent->scale = Scale(0.5f, 0.5f);
    pad->SetGrid(Grid{4, 2});
    pad->SetPosition(Point(0.25f, 0.5f));
    Drag({Point(50, 10)});
    EXPECT_NEAR(pad->GetPosition().x, 0.75f, 1e-6f) << "50 pixels are 100 of 200 points";
    EXPECT_NEAR(pad->GetPosition().y, 0.7f, 1e-6f) << "10 pixels are 20 of 100 points";
}

// Unbound, each gesture is one value transaction: begin, performs, end.
TEST_F(XyPadTest, UnboundGesturesAreRazTransactions)
{
    Drag({Point(20, 0), Point(40, 0)});
    // There is one perform more than the two moves, so the number of performs is not the number of
    // moves.
    EXPECT_EQ(stages, (std::vector<int>{kTransactionBegin, kTransactionPerform, kTransactionPerform,
                                        kTransactionPerform, kTransactionEnd}));
}

TEST_F(XyPadTest, ARightClickEmitsTheCellEventOnceWithoutAnEdit)
{
    pad->SetGrid(Grid{3, 2});
    const Point before = pad->GetPosition();
    // Cells are 66.7 x 50 points here, so (150, 60) lies in column 2, row 1.
    EXPECT_EQ(Press(Point(150, 60), 1), Core::kMouseCaptureClick);
    pad->OnMouseRelease();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].x, 2);
    EXPECT_EQ(menus[0].y, 1);
    EXPECT_TRUE(menus[0].menu);
    EXPECT_EQ(pad->GetPosition(), before);
    // Only a begin is ruled out; a stage of another kind would pass.
    for (int s : stages)
        EXPECT_NE(s, kTransactionBegin) << "no edit started";
}

TEST_F(XyPadTest, ScriptCommandsTakeDynamicArgumentsOnly)
{
    const XyPadImpl::LayerData& d = *Impl().layerData;
    ObjectOf<s32> plain(3);
    (*pad)(Key("SetGrid"), plain);
    EXPECT_EQ(pad->GetGrid(), (Grid{2, 2})) << "not a table: nothing happens";
    (*pad)(Key("SetGrid"), *Data::MakeDynamic(Key("x"), s32(3)));
    // An argument left out does not keep the old value: y goes from 2 to 1. This leaves three
    // cells, which makes index 2 below the last valid one.
    EXPECT_EQ(pad->GetGrid(), (Grid{3, 1})) << "y defaults to 1";
    Reference<Data::Dynamic> cell = Data::MakeDynamic(Key("idx"), s32(2), Key("used"), u8(1));
    Data::Detail::Setter<const Array<wchar_t>>::Store(*cell, Key("label"), Array<wchar_t>(MakeView(L"Lead")));
    EXPECT_EQ(&(*pad)(Key("SetCellInfo"), *cell), &Strova::Detail::gNullObject);
    ASSERT_EQ(d.cells.GetSize(), 3u);
    EXPECT_TRUE(d.cells[2].used);
    EXPECT_EQ(std::wstring(d.cells[2].label.GetData(), d.cells[2].label.GetSize()), L"Lead");
    // No colour was passed, and the label comes out white.
    EXPECT_EQ(d.cells[2].labelColour, RAZ::kWhite);
    (*pad)(Key("SetCellInfo"), *Data::MakeDynamic(Key("idx"), s32(-1), Key("used"), u8(1)));
    (*pad)(Key("Unknown"), *Data::MakeDynamic(Key("x"), s32(8)));
    // Neither the index -1 nor the unknown command has touched the grid, though both came with a
    // proper table.
    EXPECT_EQ(pad->GetGrid(), (Grid{3, 1}));
}

// A device with a parameter set of x, y and a third value, each 0 .. 1 in steps of 1/10000.
struct Bound
{
    // The storage gets all its parameters before Populate hands it to the set. Three names match
    // the size given to Allocation, and their order gives the indices, so Value(0) is X. All three
    // start at 0.25, which the tests count on.
    Bound()
    {
        EngineTest::Probe& probe = patch.Add();
        Zove::Core::Access& access = probe.GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Zove::Param::Component(access, "ParameterSet");
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(3);
        for (const char* name : {"X", "Y", "Z"})
        {
            Array<wchar_t> label(MakeView(L"P"));
            storage->AddParam(access, 1, Key(std::string_view(name)),
                              new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties(
                                  std::move(label), 0.0f, 1.0f, 0.0001f, 0.25f, Zove::kAsReal, 1));
        }
        set->Populate(access, *storage);
    }
    float Value(u32 i) const { return storage->GetValue(i).AsFloat(); }
    std::wstring LastStep() const
    {
        // The text of the last step is read from the item before the newest one, not from the
        // newest itself.
        const Zove::Param::WText t = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
        return std::wstring(t.GetData(), t.GetSize());
    }

    EngineTest::Patch patch;
    Zove::Param::Component* set = nullptr;
    Reference<Zove::Param::Allocation, false> storage;
};

TEST_F(XyPadTest, ABoundGestureIsOneUndoStepAndThePadFollowsAtTheTick)
{
    Bound b;
    pad->Connect(*b.set, 0, 2);
    EXPECT_TRUE(Impl().layerData->connected);
    pad->OnClock(0.0f);
    EXPECT_EQ(pad->GetPosition(), Point(0.25f, 0.25f)) << "the first tick reads the values";
    // The press, three moves and release below may add a single history item. Only the last
    // displacement matters for the values: 0.25 + 50/200 = 0.5 and 0.25 + 50/100 = 0.75. The
    // tolerance is one parameter step.
    const int before = b.patch.network->GetNumItem();
    Drag({Point(20, 10), Point(100, 20), Point(50, 50)});
    EXPECT_NEAR(b.Value(0), 0.5f, 1e-4f);
    EXPECT_NEAR(b.Value(1), 0.75f, 1e-4f);
    EXPECT_EQ(b.Value(2), 0.25f) << "only two watched";
    EXPECT_EQ(b.patch.network->GetNumItem(), before + 1);
    EXPECT_EQ(b.LastStep(), L"Set XY");
    EXPECT_EQ(pad->GetPosition(), Point(0.25f, 0.25f)) << "until the tick";
    pad->OnClock(0.0f);
    EXPECT_NEAR(pad->GetPosition().x, 0.5f, 1e-4f);
    EXPECT_NEAR(pad->GetPosition().y, 0.75f, 1e-4f);
    EXPECT_TRUE(stages.empty()) << "bound edits go to the parameters";

    // Absolute drags keep one step too.
    pad->EnableMorph(false);
    // On the default 2 x 2 grid the press places at 0 and 0. Then x of 60 is still in column 0,
    // while 110 and 190 are in column 1; y of 90 is in row 1.
    Press(Point(10, 10));
    for (float x : {60.0f, 110.0f, 190.0f})
    {
        window->mousePosition = Point(x, 90);
        pad->OnMouseDrag(Point(x - 10, 80));
    }
    pad->OnMouseRelease();
    EXPECT_EQ(b.patch.network->GetNumItem(), before + 2);
    EXPECT_EQ(b.Value(0), 1.0f);
    EXPECT_EQ(b.Value(1), 1.0f);
    // One undo takes back the whole absolute drag, to where the first gesture ended and not to a
    // value passed on the way.
    b.patch.network->Undo();
    EXPECT_NEAR(b.Value(0), 0.5f, 1e-4f);

    pad->Disconnect();
    EXPECT_EQ(pad->GetPosition(), Point(0.5f, 0.5f));
    EXPECT_FALSE(Impl().layerData->connected);
    // With morph off this click places at 0, so a binding still in force would have changed the
    // parameter from 0.5 to 0.
    Click(Point(10, 10));
    EXPECT_NEAR(b.Value(0), 0.5f, 1e-4f) << "unbound again";
}

TEST_F(XyPadTest, ConnectClampsTheIndexAndLeavesARangeThatDoesNotFitUnbound)
{
    Bound b;
    // Index 7 becomes 2, the last of three. Two values from there would need index 3 as well, so
    // none is watched, yet the pad still counts as connected.
    pad->Connect(*b.set, 7, 2);
    EXPECT_EQ(Impl().index, 2u);
    EXPECT_EQ(Impl().watchedCount, 0u);
    EXPECT_TRUE(Impl().layerData->connected);
    // A position unlike the parameters' 0.25 shows whether the tick overwrites it.
    pad->SetPosition(Point(0.1f, 0.2f));
    pad->OnClock(0.0f);
    EXPECT_EQ(pad->GetPosition(), Point(0.1f, 0.2f)) << "nothing watched";
    // One watched value: only x follows, and a gesture edits only x.
    pad->Connect(*b.set, 1, 1);
    pad->OnClock(0.0f);
    EXPECT_EQ(pad->GetPosition(), Point(0.25f, 0.2f));
    pad->EnableMorph(false);
    // The click places at 1 and 1, but y has no parameter: value 2 must stay at 0.25 and not
    // receive it by being next in line.
    Click(Point(199, 99));
    EXPECT_EQ(b.Value(1), 1.0f);
    EXPECT_EQ(b.Value(2), 0.25f);
    EXPECT_EQ(b.LastStep(), L"Set XY");
}
} // namespace
