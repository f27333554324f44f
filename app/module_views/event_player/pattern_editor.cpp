/*
 * Carries out the editing gestures on the events of the player's current pattern. Rebuild copies
 * the pattern into the list `events` and marks the selected items from keys kept in the player's
 * metadata. A press creates a Transaction, Drag or NudgeKey feeds it offsets, and EndTransaction
 * destroys it, which stores the selection. An Action recomputes the items from a snapshot taken at
 * its start, and Apply writes the whole list back through SetPattern. While a gesture runs,
 * st_transaction makes Rebuild return at once, so list and snapshot keep matching by index.
 */
#include "app/module_views/event_player/pattern_editor.h"

#include "app/interface/structure.h"
#include "quib/library.h"
#include "strova/file/stream.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace Tessaline
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Pattern = Engine::EventPlayer::Pattern;
using Event = Engine::EventPlayer::Event;
namespace Rules = EventPlayerRules;

// Shared by the editors and non-null while a gesture runs in one of them. It doesn't own the
// object: m_transaction of the editor that made it does.
PatternEditor::Transaction* PatternEditor::st_transaction = nullptr;

namespace
{
// An Action's key is this value plus its ActionType. Drag subtracts it again to get the type, and
// NudgeKey compares against the sum.
constexpr Strova::Key kActionKey{"Action"};
constexpr Strova::Key kModulationKey{"ModulationAction"};

// Indexed by ActionType, so the order has to follow the enumerators. "Resize Events" stands twice
// because resizing at the start and at the end are separate types.
const wchar_t* const kTransactionLabels[] = {L"Add Event", L"Move Events", L"Duplicate Events", L"Resize Events",
                                             L"Resize Events", L"Quantise", L"Quantise 50%", L"Quantise Start",
                                             L"Quantise Start 50%", L"Nudge"};

u32 ReadPPQ(const Engine::EventPlayer& player)
{
    // Every network sets the variable; one without it counts as the default, never as 0.
    const u32 ppq = player.GetTopNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(Rules::kDefaultPPQ)).AsUnsigned();
    return ppq ? ppq : Rules::kDefaultPPQ;
}

// Borrows the vector's storage, so the view must be used before the vector changes.
Strova::ArrayViewOfType<const Event> View(const std::vector<Event>& events)
{
    return {events.data(), static_cast<u32>(events.size())};
}

// What AddEvent compares: an event with the same time, kind and note takes the other's place.
u64 SameKey(const Event& e) { return u64(e.time) << 16 | u64(e.kind) << 8 | e.note; }
} // namespace

// A gesture: where it started and the value it was last given (8 bytes, a point or two ints).
class PatternEditor::Transaction
{
public:
    // Gestures in the grid focus the note under the press; those in the velocity lane do not.
    Transaction(PatternEditor& editor, Strova::Key key, Point start, bool inLane)
        : editor(editor), start(start), key(key)
    {
        // The press arrives as a row; adding firstRowNote turns it into a note number with its
        // fraction kept. Row 3.4 with firstRowNote 36 gives 39.4, and the cast below focuses note
        // 39. Derived gestures read start.y in this form.
        this->start.y += editor.notes->firstRowNote;
        if (!inLane) editor.notes->Focus(static_cast<u8>(this->start.y));
    }
    // Runs after the derived destructor's body. The pointer is compared first so that a gesture
    // clears st_transaction only when it is the one registered there.
    virtual ~Transaction()
    {
        editor.notes->ClearHighlights();
        editor.StoreSelection();
        if (st_transaction == this) st_transaction = nullptr;
    }
    // The value is the whole offset since the gesture began, not the step since the last call.
    virtual void OnProcess(const u8 (&value)[8]) = 0;

    template <class T> void Process(const T& value)
    {
        static_assert(sizeof(T) == 8);
        u8 bytes[8];
        std::memcpy(bytes, &value, 8);
        // `last` starts as zeros, so a first value of (0, 0) ends here and a press without
        // movement writes no pattern. A resize with dx 0 still passes as long as its second int,
        // the grid step, isn't zero.
        if (std::memcmp(bytes, last, 8) == 0) return;
        std::memcpy(last, bytes, 8);
        OnProcess(last);
        editor.notes->ClearHighlights();
        u32 lowest = 128, highest = 0;
        for (const Item& item : editor.events)
        {
            if (!item.selected) continue;
            lowest = std::min<u32>(lowest, item.event.note);
            highest = std::max<u32>(highest, item.event.note);
        }
        // Passes the lowest selected note and how many notes the selection spans: selected notes
        // 60 and 64 give 60 and 5.
        editor.notes->Highlight(static_cast<u8>(lowest), static_cast<u8>((highest - lowest + 1) % 256));
    }

    PatternEditor& editor;
    Point start;
    u8 last[8] = {};
    // Tells Drag and NudgeKey which kind of gesture is running, so they need no cast to the
    // derived class.
    Strova::Key key;
};

// Selects by a rectangle from the press to the pointer. Each change sets every item's flag afresh,
// so items that the rectangle leaves are deselected again. The pattern itself isn't written.
class PatternEditor::Selection final : public Transaction
{
public:
    Selection(PatternEditor& editor, Point start, bool laneMode)
        : Transaction(editor, Strova::Key("Selection"), start, laneMode), laneMode(laneMode)
    {
    }
    ~Selection() override { editor.StoreSelection(); }

    void OnProcess(const u8 (&value)[8]) override
    {
        Point d;
        std::memcpy(&d, value, 8);
        const Point threshold{4.0f * editor.pixelSize.x, 4.0f * editor.pixelSize.y};
        // Both axes have to pass four pixels before a rectangle exists. Dragging back inside that
        // distance on either axis removes it and empties the selection.
        if (!(std::fabs(d.x) > threshold.x && std::fabs(d.y) > threshold.y))
        {
            editor.band.reset();
            for (Item& item : editor.events)
                item.selected = false;
            return;
        }
        // Dragging towards smaller values moves the origin instead of giving a negative size,
        // which the overlap test below relies on.
        Strova::RAZ::Rect rect(d.x < 0 ? start.x + d.x : start.x, d.y < 0 ? start.y + d.y : start.y, std::fabs(d.x),
                               std::fabs(d.y));
        // In the lane, or with Option held, time alone decides: the rectangle is stretched over
        // the notes 0 to 128. The modifiers are read on each change, so Option takes effect in the
        // middle of a drag.
        if (laneMode || (editor.modifiers & kOption))
        {
            rect.origin.y = 0.0f;
            rect.size.height = 128.0f;
        }
        const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
        for (Item& item : editor.events)
        {
            const float time = static_cast<float>(item.event.time), length = static_cast<float>(item.event.length);
            const float note = static_cast<float>(item.event.note);
            // Edges count as inside, so touching is enough. Note 60 covers 60 to 61, and a
            // rectangle starting at y = 61 still takes it.
            item.selected = x <= time + length && x + w >= time && y <= note + 1.0f && y + h >= note;
        }
        // Back from note numbers to rows for the band. This has to follow the loop, which compares
        // with note numbers.
        rect.origin.y -= editor.notes->firstRowNote;
        editor.band = rect;
    }

    bool laneMode;
};

// Edits the pattern by applying the total offset to the events as they were at the start. Clamping
// or rounding at one pointer position therefore doesn't build up, and dragging back undoes it.
// snapshot and editor.events are parallel: what is appended to one must be appended to the other.
class PatternEditor::Action final : public Transaction
{
public:
    // The undo step opens in the initialiser list, ahead of the body, so that the Apply for an
    // added event already falls inside it.
    Action(PatternEditor& editor, ActionType type, Point start)
        : Transaction(editor, Strova::Key(kActionKey.value + type), start, false),
          type(type),
          edit(editor.player.CreateTransaction(Strova::Array<wchar_t>(Strova::MakeView(kTransactionLabels[type]))))
    {
        for (const Item& item : editor.events)
        {
            snapshot.Push(item.event);
            hadSelection = hadSelection || item.selected;
        }
        grabbedNote = static_cast<u8>(this->start.y);
        if (type == kAddEvent)
        {
            editor.SelectAll(false);
            const u32 step = editor.snap ? editor.Grid() : 1u;
            // Clamped first because converting a negative float to an unsigned integer is
            // undefined.
            const u32 x = static_cast<u32>(std::max(this->start.x, 0.0f));
            Event added;
            added.note = grabbedNote;
            // Rounds down to the grid: x = 500 with step 240 gives 480. With snapping off the step
            // is 1 and x stays as it is.
            added.time = x - x % step;
            added.length = editor.newEventLength;
            added.value = editor.newEventVelocity;
            snapshot.Push(added);
            editor.events.Push(Item{added, true});
            // Makes OnProcess work on the new item alone; left false, a drag would move the whole
            // pattern.
            hadSelection = true;
            // Writes the event at the press itself, since a double click without a drag doesn't
            // reach OnProcess.
            editor.Apply();
        }
        else if (type == kDuplicateEvents)
        {
            // Gathered first, because pushing into editor.events inside the loop would change the
            // array being walked. The originals lose their selection and stay put while the copies
            // move. Nothing is applied yet: at offset zero a copy has the time, kind and note of
            // its original and would take its place.
            Strova::Array<Event> copies;
            for (Item& item : editor.events)
                if (item.selected)
                {
                    copies.Push(item.event);
                    item.selected = false;
                }
            for (const Event& copy : copies)
            {
                snapshot.Push(copy);
                editor.events.Push(Item{copy, true});
            }
            hadSelection = true;
        }
    }
    // The snapshot and the open step go first; the base then stores the selection.
    ~Action() override { edit = {}; }

    // index must be below the size of both lists. The meaning of a and b depends on the type:
    // ticks and notes for a move, ticks and the grid step for a resize, and for the quantise types
    // a is the grid and b is unused. Of the two flags given to Quantise, the first is set for the
    // start types and the second for the 50% types.
    void Run(u32 index, const Strova::Tuple<int, int>& value)
    {
        Event e = snapshot[index];
        const int a = Strova::Get<0>(value), b = Strova::Get<1>(value);
        switch (type)
        {
        case kAddEvent:
        case kMoveEvents:
        case kDuplicateEvents:
        {
            const u8 original = e.note;
            Rules::Move(e, a, b);
            // The focus follows the note that was under the press. The comparison uses the note
            // from the snapshot, so it still matches after the event has moved.
            if (original == grabbedNote) editor.notes->Focus(e.note);
            break;
        }
        case kResizeStart: Rules::ResizeStart(e, a, b); break;
        case kResizeEnd: Rules::ResizeEnd(e, a, b); break;
        case kQuantise: Rules::Quantise(e, static_cast<float>(a), false, false); break;
        case kQuantiseHalf: Rules::Quantise(e, static_cast<float>(a), false, true); break;
        case kQuantiseStart: Rules::Quantise(e, static_cast<float>(a), true, false); break;
        case kQuantiseStartHalf: Rules::Quantise(e, static_cast<float>(a), true, true); break;
        case kNudge: Rules::Nudge(e, a, b, editor.CurrentLength()); break;
        }
        editor.events[index].event = e;
    }

    void OnProcess(const u8 (&value)[8]) override
    {
        Strova::Tuple<int, int> pair;
        std::memcpy(&pair, value, 8);
        const u32 count = std::min(snapshot.GetSize(), editor.events.GetSize());
        // Decided once at the start. The pointer gestures come with a selection, as GridPress
        // selects the event under the pointer first.
        if (hadSelection)
        {
            u32 processed = 0, last = 0;
            for (u32 i = 0; i < count; ++i)
            {
                if (!editor.events[i].selected) continue;
                Run(i, pair);
                ++processed;
                last = i;
            }
            // When exactly one event was edited, its length and velocity become those of the next
            // event added.
            if (processed == 1)
            {
                editor.newEventLength = editor.events[last].event.length;
                editor.newEventVelocity = editor.events[last].event.value;
            }
        }
        else
        {
            // Without a selection the action covers the whole pattern, which Execute and NudgeKey
            // can bring about.
            for (u32 i = 0; i < count; ++i)
                Run(i, pair);
        }
        editor.Apply();
    }

    ActionType type;
    Strova::Reference<Zove::Component::Record, false> edit;
    Strova::Array<Event> snapshot;
    bool hadSelection = false;
    u8 grabbedNote = 0;
};

class PatternEditor::ModulationAction final : public Transaction
{
public:
    ModulationAction(PatternEditor& editor, Point start)
        : Transaction(editor, kModulationKey, start, true),
          edit(editor.player.CreateTransaction(Strova::Array<wchar_t>(Strova::MakeView(L"SetVelocity"))))
    {
        for (const Item& item : editor.events)
            snapshot.Push(item.event);
    }
    ~ModulationAction() override { edit = {}; }

    void OnProcess(const u8 (&value)[8]) override
    {
        Point d;
        std::memcpy(&d, value, 8);
        const float factor = (editor.modifiers & kShift) ? 0.1f : 1.0f;
        const float delta = (d.y - lastY) * factor;
        // Updated before the early return and whatever the factor, so the next difference starts
        // from this pointer position.
        lastY = d.y;
        if (delta == 0.0f) return;
        const u32 count = std::min(snapshot.GetSize(), editor.events.GetSize());
        for (u32 i = 0; i < count; ++i)
        {
            Item& item = editor.events[i];
            // Selected events outside the active range keep their value, in line with
            // BuildVelocities and HoverLane, which skip them too.
            if (!item.selected || !editor.notes->InActiveRange(item.event.note)) continue;
            // The snapshot accumulates, so a value held at a limit moves back at once.
            snapshot[i].value = std::clamp(snapshot[i].value + delta, 0.0f, 1.0f);
            editor.newEventVelocity = snapshot[i].value;
            item.event = snapshot[i];
        }
        editor.Apply();
    }

    Strova::Reference<Zove::Component::Record, false> edit;
    Strova::Array<Event> snapshot;
    float lastY = 0.0f;
};

// Keeps references to both arguments, so player and notes must outlive the editor; ending a
// gesture in the destructor still uses them.
PatternEditor::PatternEditor(Engine::EventPlayer& player, NoteListInterface& notes)
    : player(player), notes(&notes), ppq(ReadPPQ(player)), newEventLength(player.GetGrid())
{
}

// Ends a running gesture while the members are intact. Its destructor reads events and notes
// through the editor, which would be too late during member destruction.
PatternEditor::~PatternEditor() { EndTransaction(); }

u32 PatternEditor::CurrentLength() const { return player.GetPattern(player.GetCurrent()).GetLength(); }

// Key 0 stands for no running gesture.
Strova::Key PatternEditor::RunningKey() const { return m_transaction ? m_transaction->key : Strova::Key(0u); }

void PatternEditor::EndTransaction()
{
    // The destructors store the selection and close the undo step.
    m_transaction.reset();
}

// The gesture is already constructed when it gets here, so code run by its constructor still saw
// the previous st_transaction. Assigning m_transaction destroys a gesture held before, and then
// the new one is registered.
bool PatternEditor::Create(std::unique_ptr<Transaction> made)
{
    m_transaction = std::move(made);
    st_transaction = m_transaction.get();
    return true;
}

Rules::SelectionSet PatternEditor::ReadSelection() const
{
    const Strova::Array<u8>* stored = QueryBytes(player.GetMetaData(), Rules::kSelectionKey);
    return stored ? Rules::DecodeSelection(stored->GetView()) : Rules::SelectionSet{};
}

// Events are stored by key, not by index, so the selection can be found again after the pattern
// has put its events in another order.
void PatternEditor::StoreSelection() const
{
    Rules::SelectionSet keys;
    for (const Item& item : events)
        if (item.selected) keys.insert(Rules::SelectionKey(item.event));
    const Strova::Array<u8> bytes = Rules::EncodeSelection(keys);
    StoreBytes(player.GetMetaData(), Rules::kSelectionKey, bytes.GetView());
}

void PatternEditor::Rebuild()
{
    // Holds for a gesture in another editor as well. Refilling the list now would break the index
    // match with the snapshot and drop events that currently lie under others.
    if (st_transaction) return;
    const Rules::SelectionSet keys = ReadSelection();
    const Pattern& pattern = player.GetPattern(player.GetCurrent());
    const u32 count = pattern.events.GetSize();
    events.SetSize(count);
    for (u32 i = 0; i < count; ++i)
    {
        events[i].event = pattern.events.GetValue(i);
        events[i].selected = keys.count(Rules::SelectionKey(events[i].event)) != 0;
    }
}

Pattern PatternEditor::EmptyCopy() const
{
    const Pattern& current = player.GetPattern(player.GetCurrent());
    Pattern pattern;
    // The pattern's name is the user's: edits keep it.
    pattern.name = current.name;
    pattern.SetLength(current.GetLength());
    return pattern;
}

// Writes the complete list each time. Two items that meet at the same time, kind and note become
// one event in the pattern, but both stay in `events`. Dragging a note across another therefore
// brings the covered one back once the drag moves on.
void PatternEditor::Apply()
{
    Pattern pattern = EmptyCopy();
    std::vector<Event> added;
    added.reserve(events.GetSize());
    for (const Item& item : events)
        added.push_back(item.event);
    pattern.AddEvents(View(added));
    player.SetPattern(player.GetCurrent(), std::move(pattern));
}

void PatternEditor::SelectAll(bool on)
{
    for (Item& item : events)
        item.selected = on;
    StoreSelection();
}

// index must be in range. The reference refers into `events` and ends with the next change of that
// list.
PatternEditor::Item& PatternEditor::Select(u32 index)
{
    events[index].selected = true;
    StoreSelection();
    return events[index];
}

// Without a selection the whole pattern is copied. The kind, 1 for events and 0 for a pattern, is
// what Paste later branches on.
void PatternEditor::Copy()
{
    const bool any = std::any_of(events.begin(), events.end(), [](const Item& item) { return item.selected; });
    Strova::Array<Event> copied;
    for (const Item& item : events)
        if (!any || item.selected) copied.Push(item.event);
    const Strova::Array<u8> bytes = Rules::EncodeClipboard(any ? 1 : 0, copied.GetView());
    Quib::SetClipboard(Rules::kClipboardKey, bytes.GetView());
    // Restarts the stepping, so the first paste lands one grid step after the copied events.
    pasteOffset = 0;
}

void PatternEditor::Clear()
{
    const bool any = std::any_of(events.begin(), events.end(), [](const Item& item) { return item.selected; });
    // Lives to the end of the function, so writing the pattern and storing the empty selection
    // share one undo step.
    Zove::Transaction edit(player.GetTopNetwork(), Strova::MakeView(any ? L"Clear Events" : L"Clear Pattern"));
    Pattern pattern = EmptyCopy();
    if (any)
        for (u32 i = events.GetSize(); i-- > 0;)
            if (!events[i].selected) pattern.AddEvent(events[i].event);
    player.SetPattern(player.GetCurrent(), std::move(pattern));
    SelectAll(false);
}

// Decodes the entry just as Paste does, so both agree on what is usable.
bool PatternEditor::CanPaste() { return Rules::DecodeClipboard(Quib::GetClipboard(Rules::kClipboardKey)).has_value(); }

void PatternEditor::Paste()
{
    const auto entry = Rules::DecodeClipboard(Quib::GetClipboard(Rules::kClipboardKey));
    if (!entry) return;
    const bool events_ = entry->kind == 1;
    // Kind 1 adds to a copy of the current pattern; another kind replaces it, starting from a new
    // Pattern.
    Pattern pattern = events_ ? Pattern(player.GetPattern(player.GetCurrent())) : Pattern();
    u32 offset = 0;
    if (events_)
        offset = Grid() + pasteOffset;
    else
        events.Clear();
    pasteOffset = offset;
    Zove::Transaction edit(player.GetTopNetwork(), Strova::MakeView(events_ ? L"Paste Events" : L"Paste Pattern"));
    // Has to come before the loop, so that the pasted items end up as the selected ones.
    SelectAll(false);
    // A copy that meets an event of its time, kind and note takes its place; any other adds
    // one. Each paste adds its copies: past what a pattern holds the rest are left out.
    std::unordered_set<u64> present;
    present.reserve(pattern.events.GetSize());
    for (const auto& item : pattern.events)
        present.insert(SameKey(item.value));
    u32 size = pattern.events.GetSize();
    std::vector<Event> added;
    for (Event record : entry->events)
    {
        if (size >= kMaxEvents) break;
        // Copies near the end of the tick range stay past the end, as a move leaves them.
        record.time = static_cast<u32>(std::min<u64>(u64(record.time) + offset, 0xFFFFFFFFu));
        // insert reports false for a key already there. That event is replaced, so the count
        // towards kMaxEvents stays the same.
        if (present.insert(SameKey(record)).second) ++size;
        added.push_back(record);
        events.Push(Item{record, true});
    }
    pattern.AddEvents(View(added));
    player.SetPattern(player.GetCurrent(), std::move(pattern));
    // SelectAll above has stored an empty selection; for pasted events it is now overwritten with
    // their keys.
    if (events_) StoreSelection();
}

// Replaces the events of one note with events one grid step long on every second step. With a grid
// of 240 and a length of 1920 they start at 0, 480, 960 and 1440. Other notes are kept.
void PatternEditor::Fill(u8 note)
{
    Pattern pattern = EmptyCopy();
    std::vector<Event> added;
    for (const Item& item : events)
        if (item.event.note != note) added.push_back(item.event);
    pattern.AddEvents(View(added));
    added.clear();
    const u32 grid = Grid(), length = pattern.GetLength();
    Rules::SelectionSet keys;
    // A pattern millions of bars long is filled from its start as far as a pattern holds. The
    // filled note is no other event's, so each adds one.
    const u32 room = kMaxEvents - std::min(kMaxEvents, pattern.events.GetSize());
    // t is 64 bits wide, so a step past a length near the 32-bit limit ends the loop instead of
    // wrapping to a small time.
    for (u64 t = 0; t < length && added.size() < room; t += 2 * grid)
    {
        Event e;
        e.note = note;
        e.time = static_cast<u32>(t);
        e.length = grid;
        e.value = 0.75f;
        added.push_back(e);
        keys.insert(Rules::SelectionKey(e));
    }
    pattern.AddEvents(View(added));
    const Strova::Array<u8> bytes = Rules::EncodeSelection(keys);
    // `events` isn't touched here: the keys stored now let the next Rebuild mark the new events as
    // selected.
    StoreBytes(player.GetMetaData(), Rules::kSelectionKey, bytes.GetView());
    player.SetPattern(player.GetCurrent(), std::move(pattern));
}

void PatternEditor::DoublePattern()
{
    // Twice a length past half the 32-bit range would wrap to a shorter pattern, and twice more
    // than half of what a pattern holds would leave copies out: such a pattern stays as it is.
    if (CurrentLength() > 0x7FFFFFFFu) return;
    const Pattern& current = player.GetPattern(player.GetCurrent());
    const u32 length = current.GetLength();
    std::vector<Event> kept;
    // Events at or past the end are dropped, since they could otherwise fall inside the new second
    // half.
    for (const auto& entry : current.events)
        if (entry.value.time < length) kept.push_back(entry.value);
    if (kept.size() > kMaxEvents / 2) return;
    Zove::Transaction edit(player.GetTopNetwork(), Strova::MakeView(L"Double Pattern"));
    SelectAll(false);
    Pattern pattern;
    pattern.name = current.name;
    pattern.SetLength(2 * length);
    // The copies all lie after the originals, so both halves are added in time order.
    pattern.AddEvents(View(kept));
    // Can't wrap, as time is below length and length is at most 0x7FFFFFFF. With a length of 1920,
    // an event at 480 gets its copy at 2400.
    for (Event& e : kept)
        e.time += length;
    pattern.AddEvents(View(kept));
    player.SetPattern(player.GetCurrent(), std::move(pattern));
}

// An equal length returns before SetPattern, so nothing is written. Otherwise a copy is changed
// and handed over, as in the other edits.
void PatternEditor::SetPatternLength(u32 length)
{
    const Pattern& current = player.GetPattern(player.GetCurrent());
    if (current.GetLength() == length) return;
    Pattern copy(current);
    copy.SetLength(length);
    player.SetPattern(player.GetCurrent(), std::move(copy));
}

// Leaves its result in hovered and hover, which GridPress reads instead of searching again. An
// index of 0xFFFFFFFF means no event, and it also fails the range checks there.
void PatternEditor::HoverGrid(Point point, float pixelWidth)
{
    hovered = 0xFFFFFFFF;
    hover = kHoverNone;
    if (events.Empty() || point.y < 0.0f) return;
    const u32 note = notes->firstRowNote + static_cast<u32>(point.y);
    const float edge = 4.0f * pixelWidth;
    // Selected events first: where they overlap others, the pointer takes them.
    for (int pass = 0; pass < 2; ++pass)
        for (u32 i = 0; i < events.GetSize(); ++i)
        {
            const Item& item = events[i];
            if (item.selected != (pass == 0) || item.event.note != note) continue;
            const float time = static_cast<float>(item.event.time), length = static_cast<float>(item.event.length);
            // The hit area reaches four pixels beyond both ends. With pixelWidth 2, an event at
            // 100 of length 50 is hit from 92 up to, but not including, 158.
            if (!(time - edge <= point.x && point.x < time - edge + length + 2.0f * edge)) continue;
            hovered = i;
            // For that event the start zone lies below 108, the end zone above 142 and the body
            // between them. The end is tested first, so an event of length 10 is split at 102 and
            // has no body.
            hover = point.x > time - edge + length ? kHoverEnd : point.x >= time + edge ? kHoverBody : kHoverStart;
            return;
        }
}

// Takes the first event in list order whose handle lies within six pixels on both axes. It shares
// hovered with the grid but leaves hover alone.
void PatternEditor::HoverLane(Point point, Point pixel)
{
    hovered = 0xFFFFFFFF;
    for (u32 i = 0; i < events.GetSize(); ++i)
    {
        const Event& e = events[i].event;
        if (!notes->InActiveRange(e.note)) continue;
        const float time = static_cast<float>(e.time);
        if (time - 6.0f * pixel.x <= point.x && point.x < time + 6.0f * pixel.x && e.value - 6.0f * pixel.y <= point.y &&
            point.y < e.value + 6.0f * pixel.y)
        {
            hovered = i;
            return;
        }
    }
}

// Depends on the last HoverGrid call for the event under the pointer; point just becomes the start
// of the gesture. A gesture still open is ended first, so a non-null st_transaction further down
// belongs to another editor.
PatternEditor::Press PatternEditor::GridPress(Point point, bool rightButton, bool doubleClick, u32 pressed)
{
    modifiers = pressed;
    EndTransaction();
    if (hover != kHoverNone || (pressed & kCommand) || rightButton)
    {
        if (rightButton || (pressed & kCommand)) return kContextMenu;
        // The list may have become shorter since the pointer last moved.
        if (hovered >= events.GetSize()) return kHandled;
        if (pressed & kShift)
        {
            if (events[hovered].selected)
            {
                events[hovered].selected = false;
                StoreSelection();
            }
            else
            {
                const Item& item = Select(hovered);
                newEventLength = item.event.length;
                newEventVelocity = item.event.value;
            }
            return kHandled;
        }
        // Pressing an event that is already selected keeps the selection, so the group is dragged
        // together.
        if (!events[hovered].selected)
        {
            SelectAll(false);
            const Item& item = Select(hovered);
            newEventLength = item.event.length;
            newEventVelocity = item.event.value;
        }
        // The edges win over Option, which turns a move into a duplication on the body alone.
        const ActionType type = hover == kHoverEnd     ? kResizeEnd
                                : hover == kHoverStart ? kResizeStart
                                : (pressed & kOption)  ? kDuplicateEvents
                                                       : kMoveEvents;
        if (st_transaction) return kHandled;
        Create(std::make_unique<Action>(*this, type, point));
        return kCaptured;
    }
    // On empty space Option is left to the caller.
    if (pressed & kOption) return kNotHandled;
    if (st_transaction) return kHandled;
    if (doubleClick)
    {
        Create(std::make_unique<Action>(*this, kAddEvent, point));
        return kCaptured;
    }
    auto selection = std::make_unique<Selection>(*this, point, false);
    Create(std::move(selection));
    // Comes after Create, so st_transaction already holds Rebuild off while the empty selection is
    // stored.
    SelectAll(false);
    return kCaptured;
}

// Needs HoverLane to have run for this position. Empty space starts a selection by time, and a
// handle starts a velocity drag of the whole selection.
PatternEditor::Press PatternEditor::LanePress(Point point, u32 pressed)
{
    modifiers = pressed;
    EndTransaction();
    if (st_transaction) return kHandled;
    if (hovered >= events.GetSize())
    {
        Create(std::make_unique<Selection>(*this, point, true));
        SelectAll(false);
        return kHandled;
    }
    if (!events[hovered].selected)
    {
        SelectAll(false);
        Select(hovered);
    }
    Create(std::make_unique<ModulationAction>(*this, point));
    return kHandled;
}

// d is the offset since the press. Returns false when no gesture runs, or when the running one
// takes its values elsewhere, as a nudge does.
bool PatternEditor::Drag(Point d, u32 pressed)
{
    if (!m_transaction) return false;
    modifiers = pressed;
    const float step = !snap || (pressed & kShift) ? 1.0f : static_cast<float>(Grid());
    // Rounds the offset, not the event's position, so events off the grid keep their distance from
    // it. With a step of 240, 350 gives 240 and 400 gives 480.
    const int dx = static_cast<int>(std::nearbyint(d.x / step) * step);
    const u32 key = m_transaction->key.value;
    // These two take the offset unrounded, as a Point.
    if (key == Strova::Key("Selection").value || key == kModulationKey.value)
    {
        m_transaction->Process(d);
        return true;
    }
    const u32 type = key - kActionKey.value;
    switch (type)
    {
    case kAddEvent:
    case kMoveEvents:
    // The cast cuts towards zero, so the note changes after a full row in either direction.
    case kDuplicateEvents: m_transaction->Process(Strova::Tuple<int, int>(dx, static_cast<int>(d.y))); return true;
    case kResizeStart:
    // The second value is the grid step even when Shift or disabled snapping gives dx single
    // ticks.
    case kResizeEnd: m_transaction->Process(Strova::Tuple<int, int>(dx, static_cast<int>(Grid()))); return true;
    default: return false;
    }
}

bool PatternEditor::NudgeKey(u32 code, u32 pressed, Point pointer)
{
    if (code < 24 || code > 27 || !(pressed & kOption)) return false;
    modifiers = pressed;
    const u32 nudgeKey = kActionKey.value + kNudge;
    // The first press opens the gesture and later ones add to the same offset, so a run of nudges
    // is one undo step until KeyUp ends it. Three presses of code 27 at a grid of 240 pass 240,
    // 480 and 720, each applied to the snapshot.
    if (!m_transaction && !st_transaction)
    {
        Create(std::make_unique<Action>(*this, kNudge, pointer));
        nudgeOffset = Strova::Tuple<int, int>(0, 0);
    }
    else if (!m_transaction || m_transaction->key.value != nudgeKey)
        return false;
    // Command wins over Shift: a bar in time or 12 notes. Shift alone gives one tick, and
    // otherwise the step is the grid.
    const bool bar = pressed & kCommand;
    const int ticks = bar ? static_cast<int>(Rules::TicksPerBar(ppq, player.GetSignature()))
                          : (pressed & kShift) ? 1
                                               : static_cast<int>(Grid());
    const int notesStep = bar ? 12 : 1;
    int& dx = Strova::Get<0>(nudgeOffset);
    int& dy = Strova::Get<1>(nudgeOffset);
    switch (code)
    {
    case 24: dy += notesStep; break;
    case 25: dy -= notesStep; break;
    case 26: dx -= ticks; break;
    case 27: dx += ticks; break;
    }
    m_transaction->Process(nudgeOffset);
    return true;
}

// Ends whichever gesture is running once a key goes up without Option held. While Option stays
// down, the nudge remains open for further presses.
void PatternEditor::KeyUp(u32 pressed)
{
    if (pressed & kOption) return;
    EndTransaction();
}

// A complete gesture in one call: snapshot, one change, then the end that closes the undo step.
// Values of (0, 0) change no event, because Process drops them. The row of pointer sets the focus
// as a press would.
void PatternEditor::Execute(ActionType type, int a, int b, Point pointer)
{
    if (st_transaction) return;
    Create(std::make_unique<Action>(*this, type, pointer));
    m_transaction->Process(Strova::Tuple<int, int>(a, b));
    EndTransaction();
}

void PatternEditor::StoreViewState(const Rules::ViewState& state) const
{
    // A range this low isn't stored, so the state saved before stays in place.
    if (state.rangeHeight <= 8.0f) return;
    const Strova::Array<u8> bytes = Rules::EncodeViewState(state);
    StoreBytes(player.GetMetaData(), Rules::kViewStateKey, bytes.GetView());
}

// Gives nullopt when nothing has been stored yet.
std::optional<Rules::ViewState> PatternEditor::ReadViewState() const
{
    const Strova::Array<u8>* stored = QueryBytes(player.GetMetaData(), Rules::kViewStateKey);
    return stored ? Rules::DecodeViewState(stored->GetView()) : std::nullopt;
}
} // namespace Tessaline
