#pragma once
// The event player editor's edits apart from its widgets: its copy of the current pattern with
// the selection flags, the stored selection, the commands (select, copy, paste, clear, fill,
// double, length, nudge keys) and the transactions a gesture runs, each one named undo step.
// The widgets give it pointer positions in content units (x ticks, y notes). Main thread.
#include "app/module_views/event_player/pattern_rules.h"
#include "engine/players/event_player.h"
#include "strova/glx/point.h"
#include "strova/glx/rect.h"

#include <memory>
#include <optional>

namespace Tessaline
{
// What the editor asks of the column left of its grid: the keyboard, or a drum map's lanes.
class NoteListInterface
{
public:
    virtual ~NoteListInterface() = default;
    virtual void Focus(Strova::u8 /*note*/) {}
    virtual void ClearHighlights() {}
    virtual void Highlight(Strova::u8 /*first*/, Strova::u8 /*count*/) {}
    virtual void UnHighlight(Strova::u8 /*note*/) {}

    Strova::u8 fixedRows = 0;
    float rowGridUnit = 12.0f;
    Strova::u8 firstRowNote = 0;
    Strova::u8 rowCount = 255;
    Strova::u8 activeFirstNote = 0;
    Strova::u8 activeNoteCount = 255;
    bool InActiveRange(Strova::u8 note) const
    {
        return note >= activeFirstNote && note < static_cast<unsigned>(activeFirstNote) + activeNoteCount;
    }
};

class PatternEditor
{
public:
    using Event = Engine::EventPlayer::Event;
    using Point = Strova::RAZ::Point;
    struct Item
    {
        Event event;
        bool selected = false;
    };
    enum ActionType : Strova::u32
    {
        kAddEvent,
        kMoveEvents,
        kDuplicateEvents,
        kResizeStart,
        kResizeEnd,
        kQuantise,
        kQuantiseHalf,
        kQuantiseStart,
        kQuantiseStartHalf,
        kNudge,
    };
    // Modifier bits as the toolkit gives them.
    enum Modifiers : Strova::u32
    {
        kShift = 1,
        kControl = 2,
        kOption = 4,
        kCommand = 8,
    };
    // Where the pointer is over an event: none, body, start edge, end edge.
    enum Hover : Strova::u32
    {
        kHoverNone = 0,
        kHoverBody = 1,
        kHoverStart = 2,
        kHoverEnd = 3,
    };
    enum Press
    {
        kNotHandled,     // left to the editor's default
        kHandled,        // no capture
        kCaptured,       // a transaction runs; the pointer is captured
        kContextMenu,    // the caller opens the context menu
    };
    class Transaction;
    class Selection;
    class Action;
    class ModulationAction;

    PatternEditor(Engine::EventPlayer& player, NoteListInterface& notes);
    ~PatternEditor();

    // The list again from the current pattern and the stored selection, unless a gesture runs.
    void Rebuild();
    void StoreSelection() const;
    EventPlayerRules::SelectionSet ReadSelection() const;

    // Commands.
    void SelectAll(bool on);
    Item& Select(Strova::u32 index);
    void Copy();
    void Clear();
    void Paste();
    // Whether the clipboard holds an entry of this editor's key.
    static bool CanPaste();
    // Events every second grid step on the note, from the start, while the pattern holds fewer
    // than kMaxEvents.
    void Fill(Strova::u8 note);
    void DoublePattern();
    void SetPatternLength(Strova::u32 length);

    // Gestures. A press in the grid, with the hover state of its point.
    Press GridPress(Point point, bool rightButton, bool doubleClick, Strova::u32 modifiers);
    // A press in the velocity lane.
    Press LanePress(Point point, Strova::u32 modifiers);
    // The pointer's total displacement since the press, in content units.
    bool Drag(Point distance, Strova::u32 modifiers);
    // Option with an arrow key nudges; false when the key is the editor's default.
    bool NudgeKey(Strova::u32 code, Strova::u32 modifiers, Point pointer = {});
    // A key release without Option ends the nudge.
    void KeyUp(Strova::u32 modifiers);
    // A one-shot action with its value (the quantise grid, or the octave's note step).
    void Execute(ActionType type, int a, int b, Point pointer = {});
    bool IsRunning() const { return m_transaction != nullptr; }
    Strova::Key RunningKey() const;
    void EndTransaction();

    // Pointer feedback: the hovered item and the part of it, from a point of the grid and the
    // grid's pixel width in ticks; and from a point of the velocity lane with its pixel size.
    void HoverGrid(Point point, float pixelWidth);
    void HoverLane(Point point, Point pixelSize);

    // The view state, stored with the module; not stored while 8 rows or fewer show.
    void StoreViewState(const EventPlayerRules::ViewState& state) const;
    std::optional<EventPlayerRules::ViewState> ReadViewState() const;

    Strova::u32 GetPPQ() const { return ppq; }
    Strova::u32 Grid() const { return player.GetGrid(); }
    Strova::u32 CurrentLength() const;

    // The most events an edit that writes new ones across the pattern leaves in it: each is held
    // in the pattern, in both copies of the undo step and in the editor's list, and drawn.
    static constexpr Strova::u32 kMaxEvents = 1u << 20;

    Engine::EventPlayer& player;
    NoteListInterface* notes;
    const Strova::u32 ppq;
    Strova::Array<Item> events;
    Strova::u32 hovered = 0xFFFFFFFF;
    Hover hover = kHoverNone;
    Strova::u32 newEventLength;
    float newEventVelocity = 0.75f;
    bool snap = true;
    Strova::u32 pasteOffset = 0;
    // The size of one screen pixel in grid units, for the rubber band's threshold.
    Point pixelSize{1.0f, 1.0f};
    Strova::u32 modifiers = 0;
    // The rubber band in display rows while one is drawn.
    std::optional<Strova::RAZ::Rect> band;
    Strova::Tuple<int, int> nudgeOffset{0, 0};

    // At most one gesture runs in the process, whichever editor started it.
    static Transaction* st_transaction;

private:
    bool Create(std::unique_ptr<Transaction> made);
    void Apply();
    Engine::EventPlayer::Pattern EmptyCopy() const;
    std::unique_ptr<Transaction> m_transaction;
};
} // namespace Tessaline
