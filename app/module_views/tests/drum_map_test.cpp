// The drum map's note column over a recording drum map and over a real Orisca kit: rows,
// previews, focus and the lanes the velocity lane edits.
#include "app/module_views/event_player/drum_map.h"
#include "app/module_views/event_player/piano_roll.h"
#include "quib/kit/tests/kit_world.h"
#include "app/module_views/tests/orisca_kit.h"
#include "quib/interface_slot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using Strova::Key;
using Strova::u8;
using Tessaline::DrumMapNotes;
using Element = Tessaline::Engine::iDrumMap::Element;

// A map of lanes from a first key; the key range may count more rows than it lists.
class RecordingDrumMap final : public Tessaline::Engine::iDrumMap
{
public:
    RecordingDrumMap(u8 first, u8 rows, unsigned lanes) : first(first), rows(rows)
    {
        for (unsigned i = 0; i < lanes; ++i)
            elements.Push(Element{Key(1000u + i), Strova::Array<wchar_t>(Strova::MakeView(L"Lane")), {}});
    }
    Strova::u16 GetKeyRange() const override { return static_cast<Strova::u16>(first | rows << 8); }
    void SetFocus(Key group) override
    {
        focus = group;
        focused.push_back(group.value);
    }
    Key GetFocus() const override { return focus; }
    Strova::Array<Element> GetElements() const override { return elements; }

    u8 first, rows;
    Key focus;
    Strova::Array<Element> elements;
    std::vector<unsigned> focused;
};

TEST(DrumMapNotes, PressesPreviewAndFocusTheirLane)
{
    RecordingDrumMap map(36, 8, 8);
    std::vector<std::pair<bool, int>> played;
    DrumMapNotes notes(map, [&](bool on, u8 note) { played.emplace_back(on, note); });
    EXPECT_EQ(notes.firstRowNote, 36);
    EXPECT_EQ(notes.rowCount, 8);
    EXPECT_EQ(notes.fixedRows, 1);
    // No lane focused: the velocity lane covers the first lane's note.
    EXPECT_EQ(notes.activeFirstNote, 36);
    EXPECT_EQ(notes.activeNoteCount, 1);

    EXPECT_TRUE(notes.Press(3));
    notes.Release();
    EXPECT_EQ(played, (std::vector<std::pair<bool, int>>{{true, 39}, {false, 39}}));
    EXPECT_EQ(map.focused, (std::vector<unsigned>{1003}));
    EXPECT_EQ(notes.activeFirstNote, 39);
    EXPECT_TRUE(notes.InActiveRange(39));
    EXPECT_FALSE(notes.InActiveRange(38));

    EXPECT_FALSE(notes.Press(8)); // below the last row
    // Dragged notes focus their lane, the end lanes past either end.
    notes.Focus(38);
    notes.Focus(20);
    notes.Focus(120);
    EXPECT_EQ(map.focused, (std::vector<unsigned>{1003, 1002, 1000, 1007}));
    EXPECT_EQ(played.size(), 2u);
}

TEST(DrumMapNotes, ARangeLongerThanItsElementsAndSmallColumns)
{
    RecordingDrumMap map(36, 8, 5);
    DrumMapNotes notes(map, {});
    EXPECT_TRUE(notes.Press(4));
    EXPECT_FALSE(notes.Press(5)); // a row the range counts but no element fills
    EXPECT_EQ(map.focused, (std::vector<unsigned>{1004}));
    EXPECT_EQ(notes.MeasuredRows(), 16.0f);

    RecordingDrumMap tall(0, 40, 40);
    EXPECT_EQ(DrumMapNotes(tall, {}).MeasuredRows(), 40.0f);
    for (const auto& [width, shows] : std::vector<std::pair<float, bool>>{
             {39.9f, false}, {40.0f, true}, {1063.0f, true}, {1064.0f, false}})
        EXPECT_EQ(DrumMapNotes::ShowsLanes(width), shows) << width;
}
} // namespace
} // namespace ModuleViewsTest

namespace ModuleViewsTest
{
namespace
{
// A real Orisca kit of eight pads from key 36: its drum map drives the column.
TEST(DrumMapNotes, OverAnOriscaKit)
{
    OriscaTest::Rig rig;
    AddEightPads(rig);
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine);
    ASSERT_NE(map, nullptr);
    std::vector<int> played;
    DrumMapNotes notes(*map, [&](bool on, u8 note) { played.push_back(on ? note : -note); });
    EXPECT_EQ(notes.firstRowNote, 36);
    EXPECT_EQ(notes.rowCount, 8);
    ASSERT_EQ(notes.GetLanes().GetSize(), 8u);
    EXPECT_EQ(std::wstring(notes.GetLanes()[3].name.GetData(), notes.GetLanes()[3].name.GetSize()), L"Clap");

    EXPECT_TRUE(notes.Press(3));
    EXPECT_EQ(played, (std::vector<int>{39}));
    EXPECT_EQ(map->GetFocus(), notes.GetLanes()[3].group);
    EXPECT_EQ(notes.activeFirstNote, 39);
    EXPECT_FALSE(notes.Press(8));
    // A dragged note past the last key focuses the last lane.
    notes.Focus(100);
    notes.Refresh();
    EXPECT_EQ(notes.activeFirstNote, 43);
}

// A kit whose first pads are empty: each lane still stands on its own key, so the row of key
// 38 carries the snare's name, plays 38 and focuses the snare.
TEST(DrumMapNotes, LanesOfAKitStartingAbovePadOneStandOnTheirKeys)
{
    OriscaTest::Rig rig;
    rig.NewZone(rig.NewGroup(L"Pad"), 38, 1, 38, L"/kits/Snare.wav");
    rig.NewZone(rig.NewGroup(L"Pad"), 40, 1, 40, L"/kits/Hat.wav");
    rig.Run();
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine);
    ASSERT_NE(map, nullptr);
    std::vector<int> played;
    DrumMapNotes notes(*map, [&](bool on, u8 note) { played.push_back(on ? note : -note); });
    ASSERT_EQ(notes.firstRowNote, 36);
    ASSERT_EQ(notes.rowCount, 5);
    ASSERT_EQ(notes.GetLanes().GetSize(), 5u);
    const auto name = [&](Strova::u32 row) { return std::wstring(notes.GetLanes()[row].name.GetData(), notes.GetLanes()[row].name.GetSize()); };
    EXPECT_EQ(name(0), L"");
    EXPECT_EQ(name(2), L"Snare");
    EXPECT_EQ(name(4), L"Hat");
    EXPECT_TRUE(notes.Press(2));
    EXPECT_EQ(played, (std::vector<int>{38}));
    EXPECT_EQ(map->GetFocus(), Strova::Key(Strova::u32(rig.Component().groups.GetFirst()->id)));
    EXPECT_EQ(notes.activeFirstNote, 38);
}

// Choosing a pad in the instrument's own editor focuses it there: the column's bar and the
// velocity lane's note follow on the next tick, with nothing pressed in the column.
TEST(DrumMapView, AFocusSetByTheInstrumentReachesTheColumnAtTheNextTick)
{
    KitTest::World::Get();
    OriscaTest::Rig rig;
    AddEightPads(rig);
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine);
    ASSERT_NE(map, nullptr);
    DrumMapNotes notes(*map, [](bool, u8) {});
    Strova::Reference<Strova::RAZ::Object> editor(new (*Strova::Detail::kStandardAllocator)
                                                      Strova::RAZ::Object());
    Strova::Reference<Tessaline::EventPlayerWidgets::DrumMapView> column(
        new (*Strova::Detail::kStandardAllocator)
            Tessaline::EventPlayerWidgets::DrumMapView(*editor, notes, {1, 1, 1, 1}));
    ASSERT_TRUE(notes.Press(1));
    notes.Release();
    ASSERT_EQ(notes.activeFirstNote, 37);

    map->SetFocus(notes.GetLanes()[5].group);
    column->OnClock(0.0f);
    EXPECT_EQ(notes.activeFirstNote, 41);
    column->Build({152.0f, 20.0f}, {1.0f / 152.0f, 1.0f / 20.0f}, true);
    ASSERT_TRUE(column->focusBar);
    EXPECT_EQ(column->focus.origin.y, 5.0f);
}

// The column's layout: names at their rows, a separator at the top of each row and below the
// last, the focus bar two pixels wide on the focused lane; only the background outside
// 40 .. 1064 points.
TEST(DrumMapView, LanesSeparatorsAndFocusBar)
{
    KitTest::World::Get();
    RecordingDrumMap map(36, 8, 5);
    DrumMapNotes notes(map, [](bool, u8) {});
    map.focus = Key(1002u);
    notes.Refresh();
    Strova::Reference<Strova::RAZ::Object> editor(new (*Strova::Detail::kStandardAllocator)
                                                      Strova::RAZ::Object());
    Strova::Reference<Tessaline::EventPlayerWidgets::DrumMapView> column(
        new (*Strova::Detail::kStandardAllocator)
            Tessaline::EventPlayerWidgets::DrumMapView(*editor, notes, {1, 1, 1, 1}));
    const Strova::RAZ::Point px{1.0f / 152.0f, 1.0f / 20.0f};
    for (float width : {39.0f, 1064.0f})
    {
        column->Build({width, 20.0f}, {1.0f / width, px.y}, true);
        EXPECT_TRUE(column->texts.empty()) << width;
        EXPECT_TRUE(column->lines.empty()) << width;
        EXPECT_FALSE(column->focusBar) << width;
    }
    column->Build({152.0f, 20.0f}, px, true);
    ASSERT_EQ(column->texts.size(), 5u);
    ASSERT_EQ(column->lines.size(), 6u);
    for (unsigned i = 0; i < 6; ++i)
    {
        // Each separator on the row's top pixel row, at its centre, 112 points long.
        EXPECT_FLOAT_EQ(column->lines[i].from.y, static_cast<float>(i) + 0.5f * px.y) << i;
        EXPECT_FLOAT_EQ(column->lines[i].from.x, 0.5f * px.x);
        EXPECT_FLOAT_EQ(column->lines[i].to.x - column->lines[i].from.x, 112.0f * px.x);
    }
    EXPECT_FLOAT_EQ(column->texts[3].at.x, 8.0f * px.x);
    EXPECT_EQ(std::wstring(column->texts[3].name.GetData(), column->texts[3].name.GetSize()), L"Lane");
    // Lane 1002 is the third: the bar on row 2.
    ASSERT_TRUE(column->focusBar);
    EXPECT_EQ(column->focus.origin.y, 2.0f);
    EXPECT_FLOAT_EQ(column->focus.size.width, 2.0f * px.x);
    EXPECT_EQ(column->focus.size.height, 1.0f);
    // Fewer than 16 lanes still measure 16 rows.
    EXPECT_EQ(notes.MeasuredRows(), 16.0f);
}

// Every column draws with one shared renderer: a column laid out after the last one went (an
// undone event player, then a new one) still has it.
TEST(DrumMapView, AColumnLaidOutAfterTheLastOneWentStillDrawsWithTheSharedRenderer)
{
    KitTest::World::Get();
    RecordingDrumMap map(36, 8, 5);
    DrumMapNotes notes(map, [](bool, u8) {});
    Strova::Reference<Strova::RAZ::Object> editor(new (*Strova::Detail::kStandardAllocator)
                                                      Strova::RAZ::Object());
    const Strova::RAZ::Core::Renderer* shared = nullptr;
    for (int round = 0; round < 3; ++round)
    {
        Strova::Reference<Tessaline::EventPlayerWidgets::DrumMapView> column(
            new (*Strova::Detail::kStandardAllocator)
                Tessaline::EventPlayerWidgets::DrumMapView(*editor, notes, {1, 1, 1, 1}));
        Strova::Object layoutData;
        Strova::RAZ::Core::LayoutFunction accommodate, align;
        column->OnSetLayout(layoutData, accommodate, align);
        ASSERT_NE(column->renderer, nullptr) << round;
        if (shared)
        {
            EXPECT_EQ(column->renderer, shared) << round;
        }
        shared = column->renderer;
    }
}
} // namespace
} // namespace ModuleViewsTest

namespace ModuleViewsTest
{
namespace
{
// Pads imported as one group share its identifier: the lane pressed, or focused by a note,
// is the one the velocity lane edits, not the last pad of the group.
TEST(DrumMapNotes, PadsOfOneGroupKeepTheLaneTheUserChose)
{
    OriscaTest::Rig rig;
    OriscaTest::Group& kit = rig.NewGroup(L"Kit");
    const wchar_t* names[] = {L"/kits/Kick.wav", L"/kits/Snäre.wav", L"/kits/Hät.wav", L"/kits/Tom.wav"};
    for (int i = 0; i < 4; ++i)
        rig.NewZone(kit, 36 + i, 1, 36 + i, names[i]);
    OriscaTest::Group& other = rig.NewGroup(L"Crash");
    rig.NewZone(other, 40, 1, 40, L"/kits/Crash.wav");
    rig.Run();
    auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*rig.engine);
    ASSERT_NE(map, nullptr);
    DrumMapNotes notes(*map, {});
    ASSERT_EQ(notes.GetLanes().GetSize(), 5u);
    ASSERT_EQ(notes.GetLanes()[0].group, notes.GetLanes()[3].group);

    struct Step
    {
        const char* what;
        int press; // a row, or -1 for a note's focus
        u8 note;
        u8 active;
    } steps[] = {
        {"pressing Snäre", 1, 0, 37},
        {"a note dragged onto Hät", -1, 38, 38},
        {"pressing Kick", 0, 0, 36},
        {"the other group's pad", 4, 0, 40},
        {"back to the kit by a note on Snäre", -1, 37, 37},
    };
    for (const Step& s : steps)
    {
        if (s.press >= 0)
            EXPECT_TRUE(notes.Press(static_cast<Strova::u32>(s.press))) << s.what;
        else
            notes.Focus(s.note);
        notes.Refresh(); // what the map's change signal or the editor's update runs
        EXPECT_EQ(int(notes.activeFirstNote), int(s.active)) << s.what;
        EXPECT_TRUE(notes.InActiveRange(s.active)) << s.what;
    }
}
} // namespace
} // namespace ModuleViewsTest
