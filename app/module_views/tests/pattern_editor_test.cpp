// The event player editor's edits over a real event player at 384 ticks per quarter and grid
// 96: the gestures and commands, what each leaves in the pattern, the stored selection and the
// clipboard, and the undo steps they make.
#include "app/module_views/event_player/pattern_editor.h"
#include "engine/players/tests/event_player_support.h"
#include "app/interface/structure.h"
#include "quib/library.h"
#include "quib/tests/library_fixture.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::PatternEditor;
using Event = Tessaline::Engine::EventPlayer::Event;
using Point = RAZ::Point;
namespace Rules = Tessaline::EventPlayerRules;

// The column's calls, written down.
struct RecordingNotes : Tessaline::NoteListInterface
{
    void Focus(u8 note) override { focus.push_back(note); }
    void Highlight(u8 first, u8 count) override { highlight = {first, count}; }
    std::vector<int> focus;
    std::pair<int, int> highlight{-1, -1};
};

struct EditorRig
{
    EditorRig() : editor(*rig.player, notes) { editor.Rebuild(); }
    ~EditorRig() { editor.EndTransaction(); }

    Zove::Network& Network() { return *rig.patch.network; }
    std::wstring LastStep()
    {
        const auto text = Network().GetHistoryDescription(*Network().GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }
    int Steps() { return Network().GetNumItem(); }
    void SetEvents(std::initializer_list<Event> list, u32 length = 1536)
    {
        Tessaline::Engine::EventPlayer::Pattern pattern;
        pattern.SetLength(length);
        for (const Event& e : list)
            pattern.AddEvent(e);
        rig.player->SetPattern(0, std::move(pattern));
        editor.Rebuild();
    }
    // The current pattern as (note, time, length).
    std::vector<std::tuple<int, u32, u32>> Pattern()
    {
        std::vector<std::tuple<int, u32, u32>> out;
        for (const auto& item : rig.player->GetPattern(0).events)
            out.emplace_back(item.value.note, item.value.time, item.value.length);
        return out;
    }
    // A press on the grid where the hover handler puts it, then drags and the release.
    PatternEditor::Press Press(Point at, u32 modifiers = 0, bool doubleClick = false)
    {
        editor.HoverGrid(at, 1.0f);
        return editor.GridPress(at, false, doubleClick, modifiers);
    }

    PlayerTest::Rig rig;
    RecordingNotes notes;
    PatternEditor editor;
};

using Triples = std::vector<std::tuple<int, u32, u32>>;

TEST(PatternEditor, DoubleClicksAddNotesAndADragMovesOneAsOneUndoStep)
{
    EditorRig r;
    r.editor.newEventLength = 192;
    // Snap puts each at the grid step at or before the pointer.
    EXPECT_EQ(r.Press({100.0f, 60.5f}, 0, true), PatternEditor::kCaptured);
    r.editor.EndTransaction();
    r.editor.Rebuild();
    EXPECT_EQ(r.Press({500.0f, 64.2f}, 0, true), PatternEditor::kCaptured);
    r.editor.EndTransaction();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 96, 192}, {64, 480, 192}}));
    EXPECT_EQ(r.LastStep(), L"Add Event");
    const int steps = r.Steps();

    // The body of the first note, dragged by two grid steps and a little (snap rounds it).
    EXPECT_EQ(r.Press({150.0f, 60.5f}), PatternEditor::kCaptured);
    for (float x : {30.0f, 100.0f, 180.0f, 200.0f})
        r.editor.Drag({x, 0.2f}, 0);
    r.editor.EndTransaction();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 288, 192}, {64, 480, 192}}));
    EXPECT_EQ(r.Steps(), steps + 1);
    EXPECT_EQ(r.LastStep(), L"Move Events");
    // The stored selection is the moved note.
    EXPECT_EQ(r.editor.ReadSelection(), (Rules::SelectionSet{Rules::SelectionKey(PlayerTest::Note(60, 288, 192))}));

    r.Network().Undo();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 96, 192}, {64, 480, 192}}));
}

TEST(PatternEditor, ResizesKeepTheirLimits)
{
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 0, 10, 0.5f), PlayerTest::Note(62, 384, 96, 0.5f)});
    // The start edge of the short note at 0: the pointer's left of its body.
    EXPECT_EQ(r.Press({-2.0f, 60.5f}), PatternEditor::kCaptured);
    EXPECT_EQ(r.editor.hover, PatternEditor::kHoverStart);
    r.editor.Drag({1.0f, 0.0f}, PatternEditor::kShift);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 10}, {62, 384, 96}}));
    r.editor.EndTransaction();
    // The end edge: longer by a step, then dragged far left leaves one grid step.
    EXPECT_EQ(r.Press({481.0f, 62.5f}), PatternEditor::kCaptured);
    EXPECT_EQ(r.editor.hover, PatternEditor::kHoverEnd);
    r.editor.Drag({100.0f, 0.0f}, 0);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 10}, {62, 384, 192}}));
    r.editor.Drag({-400.0f, 0.0f}, 0);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 10}, {62, 384, 96}}));
    r.editor.Drag({200.0f, 0.0f}, 0);
    r.editor.EndTransaction();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 10}, {62, 384, 288}}));
    EXPECT_EQ(r.LastStep(), L"Resize Events");
}

TEST(PatternEditor, NudgesAreOneStepUntilTheKeyRelease)
{
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 4, 96, 0.5f), PlayerTest::Note(72, 768, 96, 0.5f)});
    r.editor.Select(0);
    const u32 option = PatternEditor::kOption;
    EXPECT_TRUE(r.editor.NudgeKey(27, option));
    EXPECT_TRUE(r.editor.NudgeKey(27, option));
    EXPECT_TRUE(r.editor.NudgeKey(26, option));
    EXPECT_FALSE(r.editor.NudgeKey(27, 0)); // without Option the key is the editor's
    r.editor.KeyUp(option);                 // Option still held: the nudge goes on
    EXPECT_TRUE(r.editor.IsRunning());
    const int steps = r.Steps();
    r.editor.KeyUp(0);
    EXPECT_EQ(r.Steps(), steps + 1);
    EXPECT_EQ(r.LastStep(), L"Nudge");
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 100, 96}, {72, 768, 96}}));

    // Command moves by a bar and an octave; the time wraps at the pattern's end.
    EXPECT_TRUE(r.editor.NudgeKey(26, option | PatternEditor::kCommand));
    EXPECT_TRUE(r.editor.NudgeKey(24, option | PatternEditor::kCommand));
    r.editor.KeyUp(0);
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{72, 100, 96}, {72, 768, 96}}));

    // With nothing selected a one-shot action edits every event.
    r.editor.SelectAll(false);
    r.editor.Execute(PatternEditor::kNudge, 0, -12);
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 100, 96}, {60, 768, 96}}));
    r.editor.Execute(PatternEditor::kQuantise, 96, 0);
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 96, 96}, {60, 768, 96}}));
    EXPECT_EQ(r.LastStep(), L"Quantise");
}

// The clipboard lives in the open library.
class PatternClipboard : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
    }
    void TearDown() override
    {
        library = {};
        LibraryFixture::TearDown();
    }
    Reference<Quib::Library> library;
};

TEST_F(PatternClipboard, CopiesAndPastes)
{
    ASSERT_NE(library.Get(), nullptr);
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 384, 96, 0.75f), PlayerTest::Note(62, 0, 96, 0.5f)});
    r.editor.Select(1); // list order is time order: the note at 384 is second
    r.editor.Copy();
    const auto clip = Quib::GetClipboard(Rules::kClipboardKey);
    EXPECT_EQ(std::vector<u8>(clip.begin(), clip.end()),
              (std::vector<u8>{0x01, 0x00, 0x3C, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x40, 0x3F}));
    r.editor.Paste();
    r.editor.Paste();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{62, 0, 96}, {60, 384, 96}, {60, 480, 96}, {60, 576, 96}}));
    EXPECT_EQ(r.LastStep(), L"Paste Events");
    // The last paste is the selection; a copy starts the offsets again.
    EXPECT_EQ(r.editor.ReadSelection(), (Rules::SelectionSet{Rules::SelectionKey(PlayerTest::Note(60, 576, 96))}));
    r.editor.Copy();
    r.editor.Paste();
    r.editor.Rebuild();
    EXPECT_EQ(std::get<1>(r.Pattern().back()), 672u);

    // Nothing selected copies the whole pattern; its paste makes a pattern of the default length.
    r.SetEvents({PlayerTest::Note(60, 384, 96, 0.75f)}, 3072);
    r.editor.SelectAll(false);
    r.editor.Copy();
    EXPECT_EQ(Quib::GetClipboard(Rules::kClipboardKey)[0], 0);
    r.SetEvents({PlayerTest::Note(40, 0, 96, 0.75f)}, 3072);
    r.editor.Paste();
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 1536u);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 384, 96}}));
    EXPECT_EQ(r.LastStep(), L"Paste Pattern");
}

// Pasted copies go one grid step further on each paste: near the end of the 32-bit tick range
// they stay past the end, where a move would take them, instead of wrapping to the start; and
// repeated pastes of a full pattern leave no more events than a pattern holds.
TEST_F(PatternClipboard, PastesNeitherWrapNorOverfill)
{
    ASSERT_NE(library.Get(), nullptr);
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 0xFFFFFFF0u, 5, 0.5f), PlayerTest::Note(62, 0xFFFFFF00u, 5, 0.5f)}, 0xFFFFFFFEu);
    r.editor.SelectAll(true);
    r.editor.Copy();
    r.editor.Paste();
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{62, 0xFFFFFF00u, 5}, {62, 0xFFFFFF60u, 5}, {60, 0xFFFFFFF0u, 5}, {60, 0xFFFFFFFFu, 5}}));

    const u32 cap = PatternEditor::kMaxEvents;
    r.rig.player->SetGrid(1);
    r.SetEvents({}, 2 * cap);
    r.editor.Fill(60); // every second tick, all selected
    r.editor.Rebuild();
    r.editor.Copy();
    r.editor.Paste(); // the copies would fall on the ticks between
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetSize(), cap);
    EXPECT_EQ(r.editor.events.GetSize(), cap);
}

TEST(PatternEditor, ClearFillDoubleAndLength)
{
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 0, 96, 0.5f), PlayerTest::Note(62, 96, 96, 0.5f), PlayerTest::Note(64, 1600, 10, 0.5f)});
    r.editor.Select(1);
    r.editor.Clear();
    EXPECT_EQ(r.LastStep(), L"Clear Events");
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 96}, {64, 1600, 10}}));

    r.editor.DoublePattern(); // the event past the end is dropped
    EXPECT_EQ(r.LastStep(), L"Double Pattern");
    r.editor.Rebuild();
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 3072u);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 96}, {60, 1536, 96}}));

    r.editor.SetPatternLength(768);
    r.editor.Fill(60);
    r.editor.Rebuild();
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 96}, {60, 192, 96}, {60, 384, 96}, {60, 576, 96}}));
    for (const auto& item : r.editor.events)
        EXPECT_TRUE(item.selected);

    const int steps = r.Steps();
    r.editor.SetPatternLength(768);
    EXPECT_EQ(r.Steps(), steps);
    r.editor.Clear();
    EXPECT_EQ(r.LastStep(), L"Clear Events");
    r.editor.Rebuild();
    EXPECT_TRUE(r.Pattern().empty());
}

// A pattern past half the 32-bit tick range cannot double: twice its length would wrap to a
// shorter pattern with the copies at wrapped times.
TEST(PatternEditor, DoubleKeepsAPatternItCannotHold)
{
    EditorRig r;
    const u32 length = 3000000000u;
    r.SetEvents({PlayerTest::Note(60, 0, 96, 0.5f), PlayerTest::Note(62, 2000000000u, 96, 0.5f)}, length);
    const int steps = r.Steps();
    r.editor.DoublePattern();
    r.editor.Rebuild();
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), length);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 0, 96}, {62, 2000000000u, 96}}));
    EXPECT_EQ(r.Steps(), steps);

    // The largest length that still doubles does.
    r.SetEvents({PlayerTest::Note(60, 5, 96, 0.5f)}, 0x80000000u - 1);
    r.editor.DoublePattern();
    r.editor.Rebuild();
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 0xFFFFFFFEu);
    EXPECT_EQ(r.Pattern(), (Triples{{60, 5, 96}, {60, 0x80000000u + 4, 96}}));
}

// Doubling more than half of what a pattern holds would leave copies out: such a pattern stays
// as it is, as one that cannot double its length does. Half of it doubles whole, and the work
// stays linear in the events (one by one into the middle, each addition rebuilt every later one).
TEST(PatternEditor, DoubleOnlyWhatAPatternHoldsTwice)
{
    const u32 cap = PatternEditor::kMaxEvents;
    for (const u32 count : {cap / 2 + 1, cap / 2})
    {
        SCOPED_TRACE(count);
        EditorRig r;
        r.rig.player->SetGrid(1);
        r.SetEvents({}, 2 * count);
        r.editor.Fill(60); // every second tick: count events
        ASSERT_EQ(r.rig.player->GetPattern(0).events.GetSize(), count);
        const int steps = r.Steps();
        r.editor.DoublePattern();
        const auto& pattern = r.rig.player->GetPattern(0);
        if (2 * count > cap)
        {
            EXPECT_EQ(pattern.GetLength(), 2 * count);
            EXPECT_EQ(pattern.events.GetSize(), count);
            EXPECT_EQ(r.Steps(), steps);
            continue;
        }
        EXPECT_EQ(pattern.GetLength(), 4 * count);
        ASSERT_EQ(pattern.events.GetSize(), cap);
        u32 i = 0;
        for (const auto& item : pattern.events)
        {
            ASSERT_EQ(item.value.time, 2 * i) << i; // the originals, then their copies
            ASSERT_EQ(item.key, 2 * i);
            ++i;
        }
    }
}

// A paste into a large pattern between its events. Copies that take the place of an event of
// their time and note add none, so the paste that fills the pattern's last place takes all of them.
TEST_F(PatternClipboard, APasteBetweenManyEventsCountsOnlyWhatItAdds)
{
    ASSERT_NE(library.Get(), nullptr);
    const u32 cap = PatternEditor::kMaxEvents;
    EditorRig r;
    r.rig.player->SetGrid(1);
    r.SetEvents({}, cap + 2);
    r.editor.Fill(60); // 0, 2, ..., cap: cap / 2 + 1 events
    r.editor.Rebuild();
    r.editor.Copy();
    r.editor.Paste(); // one tick later, between them: the copies of cap - 2 and cap are left out
    {
        const auto& pattern = r.rig.player->GetPattern(0);
        ASSERT_EQ(pattern.events.GetSize(), cap);
        u32 i = 0;
        for (const auto& item : pattern.events)
        {
            ASSERT_EQ(item.value.time, i + 1 < cap ? i : cap) << i;
            ++i;
        }
    }

    r.SetEvents({}, 2 * cap - 2);
    r.editor.Fill(60); // 0, 2, ..., 2 cap - 4: one place left
    r.editor.Rebuild();
    r.editor.Copy();
    r.rig.player->SetGrid(2);
    r.editor.Paste(); // two ticks later: every copy but the last lands on an event of its note
    const auto& pattern = r.rig.player->GetPattern(0);
    ASSERT_EQ(pattern.events.GetSize(), cap);
    EXPECT_EQ(pattern.events.GetFirst().value.time, 0u);
    EXPECT_EQ(pattern.events.GetLast().value.time, 2 * cap - 2);
    u32 selected = 0;
    for (const auto& item : r.editor.events)
        selected += item.selected;
    EXPECT_EQ(selected, cap - 1);
}

// Fill writes one event per second grid step; on a pattern millions of bars long that would be
// millions of events, each one held, encoded into both undo copies and drawn. The filled
// events stop at what a pattern holds, from the start, and the other notes stay.
TEST(PatternEditor, FillOnAVeryLongPatternStaysWithinWhatAPatternHolds)
{
    const u32 cap = PatternEditor::kMaxEvents;
    struct Case
    {
        u32 length;
        u16 grid;
    };
    // Grid 1, where every second tick would be an event; 1875000 bars of 4/4 at grid 96.
    for (const Case c : {Case{3 * cap, 1}, Case{1875000u * 1536u, 96}})
    {
        SCOPED_TRACE(c.grid);
        EditorRig r;
        r.rig.player->SetGrid(c.grid);
        r.SetEvents({PlayerTest::Note(40, 7, 96, 0.5f), PlayerTest::Note(60, 5, 3, 0.5f),
                     PlayerTest::Note(41, c.length - 10, 5, 0.5f)},
                    c.length);
        r.editor.Fill(60);
        const auto& pattern = r.rig.player->GetPattern(0);
        ASSERT_EQ(pattern.events.GetSize(), cap);
        EXPECT_EQ(pattern.GetLength(), c.length);
        u32 filled = 0, others = 0, expected = 0;
        for (const auto& item : pattern.events)
        {
            const Event& e = item.value;
            if (e.note != 60)
            {
                ++others;
                continue;
            }
            ASSERT_EQ(e.time, expected); // every second grid step from 0, none skipped
            EXPECT_EQ(e.length, c.grid);
            expected += 2u * c.grid;
            ++filled;
        }
        EXPECT_EQ(others, 2u);
        EXPECT_EQ(filled, cap - 2);
        EXPECT_EQ(r.editor.ReadSelection().size(), filled);
    }

    // A pattern that holds them all fills to its end, as ever.
    EditorRig r;
    r.rig.player->SetGrid(1);
    r.SetEvents({}, 2 * (cap - 1));
    r.editor.Fill(60);
    EXPECT_EQ(r.rig.player->GetPattern(0).events.GetSize(), cap - 1);
}

TEST(PatternEditor, RubberBandAndVelocityDrag)
{
    EditorRig r;
    r.SetEvents({PlayerTest::Note(60, 0, 96, 0.5f), PlayerTest::Note(62, 192, 96, 0.9f), PlayerTest::Note(70, 400, 96, 0.5f)});
    r.editor.pixelSize = {2.0f, 0.25f};
    EXPECT_EQ(r.Press({180.0f, 59.0f}), PatternEditor::kCaptured);
    r.editor.Drag({300.0f, 4.0f}, 0); // ticks 180..480, notes 59..63
    EXPECT_FALSE(r.editor.events[0].selected);
    EXPECT_TRUE(r.editor.events[1].selected);
    EXPECT_FALSE(r.editor.events[2].selected);
    ASSERT_TRUE(r.editor.band);
    EXPECT_EQ(r.editor.band->origin.y, 59.0f); // display rows, first row note 0
    r.editor.Drag({300.0f, 4.0f}, PatternEditor::kOption); // the same value: nothing again
    r.editor.Drag({300.0f, 4.5f}, PatternEditor::kOption); // by time only
    EXPECT_TRUE(r.editor.events[2].selected);
    r.editor.Drag({8.0f, 4.0f}, 0); // 4 pixels: no band, nothing selected
    EXPECT_FALSE(r.editor.band);
    EXPECT_FALSE(r.editor.events[1].selected);
    r.editor.Drag({300.0f, 4.0f}, 0);
    r.editor.EndTransaction();
    EXPECT_EQ(r.editor.ReadSelection().size(), 1u);

    // The velocity handle of the selected note, dragged up past 1.0 and back.
    r.editor.HoverLane({194.0f, 0.88f}, {1.0f, 0.01f});
    ASSERT_EQ(r.editor.hovered, 1u);
    EXPECT_EQ(r.editor.LanePress({194.0f, 0.88f}, 0), PatternEditor::kHandled);
    r.editor.Drag({0.0f, 0.5f}, 0);
    r.editor.Drag({0.0f, 0.4f}, 0);
    r.editor.EndTransaction();
    EXPECT_EQ(r.LastStep(), L"SetVelocity");
    r.editor.Rebuild();
    EXPECT_FLOAT_EQ(r.rig.player->GetPattern(0).events.GetValue(1).value, 0.9f);
    EXPECT_FLOAT_EQ(r.rig.player->GetPattern(0).events.GetValue(0).value, 0.5f);
}

TEST(PatternEditor, StoredSelectionAndViewState)
{
    EditorRig r;
    // Lengths 65536 apart share a key: the longer event comes back selected.
    r.SetEvents({PlayerTest::Note(60, 384, 96 + 65536, 0.5f), PlayerTest::Note(61, 0, 96, 0.5f)});
    Strova::Array<u8> stored = Rules::EncodeSelection({Rules::SelectionKey(PlayerTest::Note(60, 384, 96))});
    // A saved count far past its bytes: the one key there is read.
    stored[0] = 0xE8;
    stored[1] = 0x03;
    Tessaline::StoreBytes(r.rig.player->GetMetaData(), Rules::kSelectionKey, stored.GetView());
    r.editor.Rebuild();
    ASSERT_EQ(r.editor.events.GetSize(), 2u);
    EXPECT_FALSE(r.editor.events[0].selected);
    EXPECT_TRUE(r.editor.events[1].selected);

    Rules::ViewState state{1, 128.0f, 3072.0f, 255.0f, 0.0f, 36.0f, 1536.0f, 8.0f, 192, false};
    r.editor.StoreViewState(state);
    EXPECT_FALSE(r.editor.ReadViewState());
    state.rangeHeight = 24.0f;
    r.editor.StoreViewState(state);
    const auto back = r.editor.ReadViewState();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->newEventLength, 192u);
    EXPECT_FALSE(back->snap);
    // A state cut short is none.
    Tessaline::StoreBytes(r.rig.player->GetMetaData(), Rules::kViewStateKey, Rules::EncodeViewState(state).GetView().Sub(0, 30));
    EXPECT_FALSE(r.editor.ReadViewState());
}
} // namespace
} // namespace ModuleViewsTest

namespace ModuleViewsTest
{
namespace
{
TEST(PatternEditor, ANetworkWithoutTicksPerQuarterCountsTheDefault)
{
    PlayerTest::Rig rig;
    rig.patch.network->SetVariable(Zove::kPPQ, DSP::Integral32(0u));
    RecordingNotes notes;
    PatternEditor editor(*rig.player, notes);
    EXPECT_EQ(editor.GetPPQ(), 384u);
    EXPECT_EQ(Rules::RulerSongPosition(100, 1000, editor.GetPPQ()), 232u);
}
} // namespace
} // namespace ModuleViewsTest
