#include "app/ui/table_editor.h"
#include "app/ui/tests/windowed_widgets_fixture.h"

#include "quib/library.h"
#include "strova/core/object_of.h"
#include "strova/data/encoder.h"
#include "strova/glx/desktop.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <optional>

#include <cmath>
#include <string>
#include <vector>

using namespace WidgetsTest;
using DSP::Table;
using Tessaline::TableEditor;
using Tessaline::TableEditorImpl;
using Bounds = Table::Bounds;
using Mode = TableEditorImpl::Mode;

namespace
{
using Levels = std::vector<std::pair<int, float>>;

Levels Points(const Table& table)
{
    Levels out;
    for (const auto& item : table.GetBreakpoints())
        out.emplace_back(item.key, item.value.level);
    return out;
}

std::vector<int> Ramps(const Table& table)
{
    std::vector<int> out;
    for (const auto& item : table.GetBreakpoints())
        out.push_back(item.value.IsRamp() ? 1 : 0);
    return out;
}

// A table of 16 with breakpoints at the given positions, levels and ramp flags.
Reference<Table, false> MakeTable(std::initializer_list<std::tuple<int, float, u32>> points)
{
    Reference<Table, false> t(new (*Strova::Detail::kStandardAllocator) Table());
    for (const auto& [at, level, ramp] : points)
        t->SetValue(at, Table::Value{ramp, level});
    return t;
}

// An editor filling a 160 x 100 point display that shows its 16 positions (10 points per
// position, 100 per level, level 0 at the bottom), in a window for the pointer and the menu;
// the transaction stages the display hears from it.
class TableEditorTest : public WindowedWidgetsFixture
{
protected:
    void SetUp() override
    {
        WindowedWidgetsFixture::SetUp();
        editor = TableEditor::Create();
        port = Reference<Tessaline::Display, false>(new (*Strova::Detail::kStandardAllocator) Tessaline::Display());
        port->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
        // A style holds its size: 160 x 100 points.
        Array<float> size;
        size.Push(160.0f);
        size.Push(100.0f);
        portStyle.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("size")),
                                Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(size)));
        portStyle.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("max")),
                                Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>(size)));
        port->SetStyle(portStyle);
        port->SetContent(*editor);
        port->SetParent(*window->container);
        HearTransactions(*port);
        TableEditorImpl::st_mode = TableEditorImpl::kModeNone;
    }
    void TearDown() override
    {
        port->Detach();
        port = nullptr;
        editor = nullptr;
        WindowedWidgetsFixture::TearDown();
    }
    TableEditorImpl& Impl() { return static_cast<TableEditorImpl&>(*editor); }

    // Lays the display out over the editor's content as it is now.
    void Layout()
    {
        for (int i = 0; i < 2; ++i)
        {
            RAZ::Core::Context access;
            RAZ::Core::Object::BringUpToDate(*window->container);
            port->GetView().SetView(RAZ::Point(0, 0), RAZ::Size(16, 1));
        }
    }
    // The window point over a content point, from the editor's own mouse mapping.
    RAZ::Point WindowAt(RAZ::Point content)
    {
        window->mousePosition = RAZ::Point(0, 0);
        const RAZ::Point o = RAZ::GetMousePosition(*editor);
        window->mousePosition = RAZ::Point(1, 1);
        const RAZ::Point u = RAZ::GetMousePosition(*editor);
        return RAZ::Point((content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y));
    }
    void MoveTo(RAZ::Point content) { window->mousePosition = WindowAt(content); }
    // A gesture in content units: press at the first point, drag through the others, release.
    void Gesture(std::initializer_list<RAZ::Point> path, u8 flags = 0)
    {
        const RAZ::Point start = WindowAt(*path.begin());
        MoveTo(*path.begin());
        editor->OnMouseClick(flags);
        for (const RAZ::Point& p : path)
        {
            if (&p == path.begin()) continue;
            const RAZ::Point at = WindowAt(p);
            window->mousePosition = at;
            editor->OnMouseDrag(RAZ::Point(at.x - start.x, at.y - start.y));
        }
        editor->OnMouseRelease();
    }
    // The context menu a right click at a point opens.
    std::vector<std::pair<std::string, RAZ::Object*>> Menu(RAZ::Point at)
    {
        Gesture({at}, 1);
        return ContextMenuEntries();
    }
    // Chooses the named entry of the menu opened at a point.
    void Choose(RAZ::Point at, const std::string& item)
    {
        const auto entries = Menu(at);
        for (const auto& [name, entry] : entries)
            if (name == item)
            {
                entry->OnMouseClick(0);
                return;
            }
        ADD_FAILURE() << item << " not in " << Names(entries);
    }
    void Script(Table& table)
    {
        editor->OnStoreObject(Address(Data::Detail::TypeIndexOf<Table>(), Key("data")), Reference<Strova::Object>(&table));
        Layout();
    }

    RAZ::Style portStyle{1.0f, Key("port")};
    Reference<Tessaline::Display, false> port;
    Reference<TableEditor, false> editor;
};

TEST_F(TableEditorTest, PositionsSnapDownToTheGridAndInsertsRound)
{
    editor->SetGrid(4);
    EXPECT_EQ(Impl().GridPosition(6.7f), 4);
    EXPECT_EQ(Impl().GridPosition(-3.0f), 0);
    const struct
    {
        float x;
        int at;
    } inserts[] = {{6.7f, 8}, {5.9f, 4}, {6.0f, 8}, {2.0f, 0}, {10.0f, 8}};
    for (const auto& c : inserts)
        EXPECT_EQ(Impl().InsertPosition(c.x), c.at) << c.x;
    // The "step" property sets the grid, never below 1.
    editor->OnStoreObject(Address(ObjectOf<s32>::GetTypeIndex(), Key("step")),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<s32>(0)));
    EXPECT_EQ(Impl().grid, 1u);
    editor->OnStoreObject(Address(ObjectOf<s32>::GetTypeIndex(), Key("step")),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<s32>(3)));
    EXPECT_EQ(Impl().grid, 3u);
}

TEST_F(TableEditorTest, DrawingWorksOnACopyAndTellsTheOwnerByTransactions)
{
    Reference<Table, false> owner = MakeTable({{8, 0.2f, 0}});
    const Levels before = Points(*owner);
    editor->Connect(static_cast<const Table&>(*owner));
    Layout();
    EXPECT_EQ(editor->GetContentSize(), 16.0f);
    EXPECT_FALSE(Impl().owned);
    // Pressed at 0.3 on a jump: drawing starts at the press; 0.25 up raises it by 0.25.
    Gesture({{2.5f, 0.3f}, {2.5f, 0.55f}});
    EXPECT_EQ(Points(*owner), before) << "the owner's table is never written";
    ASSERT_TRUE(Impl().owned);
    EXPECT_NE(&editor->GetData(), owner.Get());
    EXPECT_NEAR(editor->GetData().GetBreakpoints().GetValue(0).level, 0.55f, 1e-4f);
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));

    // Sweeping across segments gives each the running level, which may leave 0..1 while the
    // stored levels do not: up 2, then down 1.5 ends at 0.8 (not at 1 - 1.5).
    stages.clear();
    Gesture({{2.5f, 0.3f}, {2.5f, 2.3f}, {12.5f, 2.3f}, {12.5f, 0.8f}});
    EXPECT_EQ(editor->GetData().GetBreakpoints().GetValue(0).level, 1.0f);
    EXPECT_NEAR(editor->GetData().GetBreakpoints().GetValue(1).level, 0.8f, 1e-4f);
    EXPECT_EQ(stages.front(), 0);
    EXPECT_EQ(stages.back(), 2);

    // Not scripted, a double click draws as any press does.
    const u32 count = editor->GetData().GetBreakpoints().GetSize();
    MoveTo({6.7f, 0.3f});
    editor->OnMouseClick(2);
    editor->OnMouseRelease();
    EXPECT_EQ(editor->GetData().GetBreakpoints().GetSize(), count);

    // On a ramp drawing starts at the breakpoint's own level, not the press.
    Reference<Table, false> ramp = MakeTable({{0, 0.6f, 1}});
    editor->Connect(*ramp);
    EXPECT_TRUE(Impl().owned) << "a modifiable table is edited in place";
    Gesture({{3.5f, 0.1f}, {3.5f, 0.2f}});
    EXPECT_NEAR(ramp->GetBreakpoints().GetValue(0).level, 0.7f, 1e-4f);
}

// A stroke faster than one step per event still draws every step it crosses, each at the
// stroke's level where it entered that step, both ways.
TEST_F(TableEditorTest, AFastStrokeSetsEveryStepItCrosses)
{
    Reference<Table, false> t(new (*Strova::Detail::kStandardAllocator) Table());
    for (int i = 0; i < 16; ++i)
        t->SetValue(i, Table::Value{0, 0.0f});
    editor->Connect(*t);
    Layout();
    const auto line = [](float x0, float y0, float x1, float y1, float x) {
        return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    };
    const struct
    {
        const char* name;
        float x0, y0, x1, y1;
    } strokes[] = {{"flat", 1.5f, 0.2f, 9.5f, 0.2f}, {"rising right", 1.5f, 0.2f, 9.5f, 0.6f},
                   {"falling left", 9.5f, 0.6f, 1.5f, 0.2f}};
    for (const auto& c : strokes)
    {
        for (int i = 0; i < 16; ++i)
            t->SetValue(i, Table::Value{0, 0.0f});
        Gesture({{c.x0, c.y0}, {c.x1, c.y1}});
        const bool right = c.x1 > c.x0;
        const int from = int(c.x0), to = int(c.x1);
        for (int i = 0; i < 16; ++i)
        {
            float expected = 0.0f;
            if (i == from)
                expected = c.y0;
            else if (i == to)
                expected = c.y1;
            else if (i > std::min(from, to) && i < std::max(from, to))
                expected = line(c.x0, c.y0, c.x1, c.y1, right ? float(i) : float(i + 1));
            EXPECT_NEAR(t->GetBreakpoints().GetValue(u32(i)).level, expected, 1e-4f) << c.name << " step " << i;
        }
    }
}

TEST_F(TableEditorTest, TheHitTestPicksDotsLengthsAndValuesOnlyForScriptedTables)
{
    // Breakpoints at 0 (jump), 4 (ramp), 8 (jump), 16; levels 0.5, 0.2, 0.9.
    Reference<Table, false> t = MakeTable({{0, 0.5f, 0}, {4, 0.2f, 1}, {8, 0.9f, 0}});
    editor->Connect(*t);
    const RAZ::Size pixel(0.01f, 0.01f); // 16 pixels: 0.16 either way
    int index = -1;
    EXPECT_EQ(Impl().HitTest(RAZ::Point(4.05f, 0.2f), pixel, index), TableEditorImpl::kModeValue) << "not scripted";
    Script(*t);
    const struct
    {
        RAZ::Point at;
        Mode mode;
        int index;
    } cases[] = {
        {{4.05f, 0.25f}, TableEditorImpl::kModeDot, 1},    // on the ramp's start
        {{4.05f, 0.7f}, TableEditorImpl::kModeLength, 0},  // above it: the length of the segment before
        {{0.05f, 0.9f}, TableEditorImpl::kModeValue, 0},   // the first segment has none before it
        {{7.9f, 0.85f}, TableEditorImpl::kModeDot, 2},     // near the end, on the next dot
        {{7.9f, 0.5f}, TableEditorImpl::kModeLength, 2},   // near the end, off it
        {{15.95f, 0.5f}, TableEditorImpl::kModeValue, 2},  // the end breakpoint has no length
        {{6.0f, 0.5f}, TableEditorImpl::kModeNone, 1},     // the middle of a ramp
        {{2.0f, 0.5f}, TableEditorImpl::kModeValue, 0},    // the middle of a jump
        {{40.0f, 0.5f}, TableEditorImpl::kModeValue, 2},   // past the end: the last segment
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Impl().HitTest(c.at, pixel, index), c.mode) << c.at.x << "," << c.at.y;
        EXPECT_EQ(index, c.index) << c.at.x << "," << c.at.y;
    }
}

TEST_F(TableEditorTest, MovingADotOrALengthStartsFromThePressSnapshot)
{
    // A ramp from 4: its dot moves to where it is dragged with the mouse's level.
    Reference<Table, false> t = MakeTable({{0, 0.0f, 0}, {4, 0.2f, 1}, {8, 0.9f, 0}});
    Script(*t);
    Gesture({{4.05f, 0.2f}, {6.2f, 0.4f}});
    ASSERT_EQ(t->GetBreakpoints().GetSize(), 4u);
    EXPECT_EQ(t->GetBreakpoints().GetKey(1), 6);
    EXPECT_NEAR(t->GetBreakpoints().GetValue(1).level, 0.4f, 1e-4f);
    EXPECT_EQ(Ramps(*t), (std::vector<int>{0, 1, 0, 0}));

    // A jump at 8: dragging its start to the right swallows what it passes; back restores it.
    const RAZ::Point press(8.05f, 0.9f); // above the dot: the length of the segment at 0
    for (const auto& [to, left] : std::vector<std::pair<std::vector<float>, Levels>>{
             {{13.0f}, {{0, 0.0f}, {16, 0.0f}}},
             {{13.0f, 11.0f}, {{0, 0.0f}, {12, 0.7f}, {16, 0.0f}}},
             {{13.0f, 9.0f, 7.0f}, {{0, 0.0f}, {8, 0.5f}, {10, 0.3f}, {12, 0.7f}, {16, 0.0f}}},
         })
    {
        Reference<Table, false> j = MakeTable({{8, 0.5f, 0}, {10, 0.3f, 0}, {12, 0.7f, 0}});
        Script(*j);
        const RAZ::Point start = WindowAt(press);
        MoveTo(press);
        editor->OnMouseClick(0);
        for (float x : to)
        {
            MoveTo({x, 0.9f});
            editor->OnMouseDrag(RAZ::Point(window->mousePosition.x - start.x, window->mousePosition.y - start.y));
        }
        editor->OnMouseRelease();
        EXPECT_EQ(Points(*j), left) << "dragged to " << to.back();
    }

    // A double click inserts a breakpoint at the nearest grid position and tells it at once.
    Reference<Table, false> d = MakeTable({{0, 0.0f, 1}});
    Script(*d);
    editor->SetGrid(4);
    stages.clear();
    MoveTo({6.7f, 0.3f});
    editor->OnMouseClick(2);
    editor->OnMouseRelease();
    ASSERT_EQ(d->GetBreakpoints().GetSize(), 3u);
    EXPECT_EQ(d->GetBreakpoints().GetKey(1), 8);
    EXPECT_NEAR(d->GetBreakpoints().GetValue(1).level, 0.3f, 1e-4f);
    EXPECT_TRUE(d->GetBreakpoints().GetValue(1).IsRamp()) << "the flags of the breakpoint before";
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
}

TEST_F(TableEditorTest, ARightDragSelectsWholeSegmentsAndOpensNoMenu)
{
    Reference<Table, false> t = MakeTable({{4, 0.5f, 0}, {8, 0.5f, 0}, {12, 0.5f, 0}});
    Script(*t);
    Gesture({{9.0f, 0.5f}, {1.0f, 0.5f}}, 1);
    ASSERT_NE(Impl().GetSelection(), nullptr);
    EXPECT_EQ(*Impl().GetSelection(), (Bounds{0, 12})) << "from the third segment back to the first";
    EXPECT_TRUE(ContextMenuEntries().empty());
    Gesture({{5.0f, 0.5f}, {14.0f, 0.5f}}, 1);
    EXPECT_EQ(*Impl().GetSelection(), (Bounds{4, 12}));
    Gesture({{5.0f, 0.5f}, {5.0f, 0.9f}, {6.0f, 0.1f}}, 1);
    EXPECT_EQ(Impl().GetSelection(), nullptr) << "within one segment nothing is selected";
    // A left drag of more than 2 points in the middle of a ramp selects too, from the anchor of
    // the last right press (at 5).
    Reference<Table, false> r = MakeTable({{4, 0.5f, 1}, {8, 0.5f, 0}});
    Script(*r);
    Gesture({{6.0f, 0.1f}, {10.0f, 0.1f}});
    ASSERT_NE(Impl().GetSelection(), nullptr);
    EXPECT_EQ(*Impl().GetSelection(), (Bounds{4, 12}));
}

TEST_F(TableEditorTest, TheMenuOffersTheStructureItemsOnlyForScriptedTables)
{
    Reference<Table, false> t = MakeTable({{4, 0.5f, 1}});
    editor->Connect(*t);
    Layout();
    auto entries = Menu({5.0f, 0.5f});
    EXPECT_EQ(Names(entries), "Copy|Paste|Randomise|");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[1].second->MouseEnabled().Get<0>()) << "Paste needs data under the editor's key";
    Script(*t);
    entries = Menu({5.0f, 0.5f});
    EXPECT_EQ(Names(entries), "Insert|-|Select All|Select None|-|Jump|Ramp|-|Clear|Slice|Copy|Paste|Randomise|");
    ASSERT_EQ(entries.size(), 13u);
    // The ticks follow the segment under the mouse.
    EXPECT_FALSE(entries[5].second->CheckState(Key("selected")));
    EXPECT_TRUE(entries[6].second->CheckState(Key("selected")));
    entries = Menu({1.0f, 0.5f});
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_TRUE(entries[5].second->CheckState(Key("selected")));
    EXPECT_FALSE(entries[6].second->CheckState(Key("selected")));
}

TEST_F(TableEditorTest, MenuActionsWorkOnTheSelectionOrTheSegmentAsOneEditEach)
{
    Reference<Table, false> t = MakeTable({{4, 0.5f, 1}, {8, 0.25f, 1}, {12, 1.0f, 1}});
    Script(*t);
    Impl().SetSelection(Bounds{4, 12});
    stages.clear();
    Choose({9.0f, 0.5f}, "Jump");
    EXPECT_EQ(Ramps(*t), (std::vector<int>{0, 0, 0, 0, 0})) << "the three selected segments";
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
    // Outside the selection the menu works on the segment under the mouse.
    Choose({1.0f, 0.5f}, "Ramp");
    EXPECT_EQ(Impl().GetSelection(), nullptr);
    EXPECT_EQ(Ramps(*t), (std::vector<int>{1, 0, 0, 0, 0}));
    // Clearing the segment at 0 keeps its breakpoint; clearing the one at 8 removes 8.
    Choose({1.0f, 0.5f}, "Clear");
    EXPECT_EQ(t->GetBreakpoints().GetSize(), 5u);
    Choose({9.0f, 0.5f}, "Clear");
    EXPECT_EQ(Points(*t), (Levels{{0, 0.0f}, {4, 0.5f}, {12, 1.0f}, {16, 0.0f}}));
    // Slice keeps the curve: on the ramp from 0 to 4 a breakpoint at 2 takes the level there.
    editor->SetGrid(2);
    Choose({1.0f, 0.5f}, "Select None");
    Choose({1.0f, 0.5f}, "Slice");
    EXPECT_EQ(Points(*t), (Levels{{0, 0.0f}, {2, 0.25f}, {4, 0.5f}, {6, 0.5f}, {8, 0.5f}, {10, 0.5f},
                                  {12, 1.0f}, {14, 1.0f}, {16, 0.0f}}));
    // Insert rounds to the grid at the menu point.
    editor->SetGrid(4);
    stages.clear();
    Choose({6.1f, 0.75f}, "Insert");
    EXPECT_EQ(t->GetBreakpoints().GetKey(4), 8);
    EXPECT_NEAR(t->GetBreakpoints().GetValue(4).level, 0.75f, 1e-4f) << "8 gets the new level";
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
    Choose({1.0f, 0.5f}, "Select All");
    EXPECT_EQ(*Impl().GetSelection(), (Bounds{0, 16}));
}

// The clipboard holds the table's encoding under the editor's key; python reads it back.
TEST_F(TableEditorTest, CopyAndPasteRoundTripTheTableEncoding)
{
    // The clipboard lives on the maker's library.
    Testing::TempFolder home;
    System::Detail::SetPath(System::kPathUserSupport, ToWString(ArrayViewOfType<const char>((home.Path() + "/support/").c_str())).GetView());
    std::optional<Reference<Quib::Library>> library;
    library.emplace(Quib::Library::Acquire(0x00627554, Quib::kMorvaine, L"Tessaline", Key("Standard")));
    Reference<Table, false> t = MakeTable({{3, 0.25f, 1}, {7, 0.5f, 0}, {16, 0.75f, 0}});
    t->SetValue(9, Table::Value{0x00050001u, 1.0f});
    Script(*t);
    Choose({1.0f, 0.5f}, "Copy");
    const ArrayViewOfType<const u8> bytes = Quib::GetClipboard(TableEditor::kClassKey);
    std::string hex;
    for (u32 i = 0; i < bytes.size; ++i)
    {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", bytes.data[i]);
        hex += b;
    }
    const std::string out = Testing::PythonOutput(
        "import struct,sys\n"
        "b=bytes.fromhex(sys.stdin.read().strip())\n"
        "length,end,n=struct.unpack_from('<ifi',b,0)\n"
        "print(length,end,n,len(b)==12+12*n)\n"
        "for i in range(n):\n"
        " p,r,x,l=struct.unpack_from('<iHHf',b,12+12*i)\n"
        " print(p,r,x,l)\n",
        hex);
    EXPECT_EQ(out, "16 0.75 4 True\n0 0 0 0.0\n3 1 0 0.25\n7 0 0 0.5\n9 1 5 1.0\n");
    const auto entries = Menu({1.0f, 0.5f});
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_TRUE(entries[11].second->MouseEnabled().Get<0>()) << "Paste, now the clipboard holds a table";
    RAZ::CloseContextMenu();

    // Pasted into an editor of another table, length included; the size follows at the tick.
    Reference<Table, false> other(new (*Strova::Detail::kStandardAllocator) Table());
    other->SetLength(4);
    Script(*other);
    EXPECT_EQ(editor->GetContentSize(), 4.0f);
    Choose({1.0f, 0.5f}, "Paste");
    EXPECT_EQ(Points(*other), Points(*t));
    EXPECT_EQ(other->GetLength(), 16);
    editor->OnClock(0.0f);
    EXPECT_EQ(editor->GetContentSize(), 16.0f);
}

TEST_F(TableEditorTest, RandomiseFollowsItsGeneratorFromTheSeed)
{
    Reference<Table, false> t = MakeTable({{3, 0.25f, 1}, {7, 0.5f, 0}, {11, 0.5f, 0}});
    editor->Connect(*t);
    const u32 seed = 1767000000u;
    Impl().Randomise(seed);
    const std::vector<double> model = Testing::PythonNumbers(
        "import struct\n"
        "f32=lambda v: struct.unpack('<f',struct.pack('<f',v))[0]\n"
        "seed=" + std::to_string(seed) + "\n"
        "for _ in range(5):\n"
        " seed=(seed*0xC2A29A69+0xD3DC167E)&0xFFFFFFFF\n"
        " s=seed-(1<<32) if seed>=1<<31 else seed\n"
        " v=f32(f32(s)*f32(4.6567e-10))\n"
        " print(repr(v if v>=0 else f32(v+1.0)))\n");
    ASSERT_EQ(model.size(), 5u);
    u32 i = 0;
    for (const auto& item : t->GetBreakpoints())
    {
        EXPECT_EQ(item.value.level, static_cast<float>(model[i])) << item.key;
        EXPECT_TRUE(item.value.level >= 0.0f && item.value.level < 1.0f);
        ++i;
    }
    EXPECT_EQ(Ramps(*t), (std::vector<int>{0, 1, 0, 0, 0})) << "flags are kept";
    // The same second gives the same levels.
    const Levels first = Points(*t);
    Impl().Randomise(seed);
    EXPECT_EQ(Points(*t), first);
}

// Bars for jumps, 4-pixel lines for ramps, a 2-pixel frame round the selection, all snapped to
// the pixels; one triangle list.
TEST_F(TableEditorTest, DrawsBarsLinesAndTheSelectionInOneTriangleList)
{
    Reference<Table, false> t = MakeTable({{0, 0.503f, 0}, {8, 0.2f, 1}});
    editor->Connect(*t);
    auto calls = Only(Show(*editor, {0, 0}, {16, 1}, {160, 100}), "CreatePrimitives");
    ASSERT_EQ(calls.size(), 1u);
    float barTop = 0, barRight = 0;
    for (const auto& p : calls[0].points)
        if (p.x < 7.95f)
        {
            barTop = std::max(barTop, p.y);
            barRight = std::max(barRight, p.x);
        }
    EXPECT_NEAR(barTop, 0.5f, 1e-5f) << "the level on the pixel grid";
    EXPECT_NEAR(barRight, 7.9f, 1e-5f) << "one pixel short of the next breakpoint";
    EXPECT_EQ(calls[0].points.size() % 3, 0u);
    const size_t plain = calls[0].points.size();
    Impl().SetSelection(Bounds{0, 8});
    calls = Only(Show(*editor, {0, 0}, {16, 1}, {160, 100}), "CreatePrimitives");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].points.size(), plain + 24) << "the frame's four sides";
    // Without quantising the level stays as it is.
    editor->EnableQuantise(false);
    calls = Only(Show(*editor, {0, 0}, {16, 1}, {160, 100}), "CreatePrimitives");
    barTop = 0;
    for (const auto& p : calls[0].points)
        if (p.x < 7.95f && p.y < 0.9f) barTop = std::max(barTop, p.y);
    EXPECT_NEAR(barTop, 0.503f, 1e-5f);
}

TEST_F(TableEditorTest, DisconnectAndCloneGoBackToTheSharedDefault)
{
    Reference<Table, false> t = MakeTable({{4, 0.5f, 0}});
    t->SetLength(8);
    Script(*t);
    EXPECT_EQ(editor->GetContentSize(), 8.0f);
    editor->SetGrid(2);
    Reference<Tessaline::Display::Content> copy = editor->Clone();
    auto& clone = static_cast<TableEditorImpl&>(*copy);
    EXPECT_EQ(clone.table.Get(), t.Get());
    EXPECT_EQ(clone.grid, 2u);
    EXPECT_FALSE(clone.owned);
    EXPECT_FALSE(clone.scripted);
    EXPECT_EQ(clone.MouseEnabled().Get<0>(), false);
    editor->Disconnect();
    EXPECT_EQ(editor->GetContentSize(), 16.0f);
    EXPECT_EQ(Impl().table->GetLength(), 16);
    EXPECT_EQ(Impl().table->GetBreakpoints().GetSize(), 2u);
    EXPECT_EQ(editor->MouseEnabled().Get<0>(), false);
    EXPECT_TRUE(Impl().scripted) << "stays once set";
    EXPECT_EQ(&editor->GetData(), &editor->GetData()) << "the default is copied once";
    EXPECT_EQ(editor->GetData().GetLength(), 16);
}
} // namespace
