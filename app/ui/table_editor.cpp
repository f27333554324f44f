/*
 * Draws a table of breakpoints and lets the mouse and a context menu change it. A press picks a
 * mode and stores a snapshot, drag messages edit according to that mode, and the release ends the
 * transaction or opens the menu. Writing goes through EnsureOwnCopy first, so a table bound as
 * const or the shared default is replaced by a private copy before it changes. Edits made
 * elsewhere are noticed on the clock by comparing the table's change counter. Values that belong
 * to one gesture sit in the object's own store under typed keys.
 */
#include "app/ui/table_editor.h"

#include "app/ui/styles.h"
#include "quib/library.h"
#include "strova/core/object_of.h"
#include "strova/core/the.h"
#include "strova/core/weak_reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/drag.h"
#include "strova/glx/geometry.h"
#include "strova/glx/log.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/base/time.h"
#include "strova/system/gl/null_renderer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Tessaline
{
using namespace Strova;
using DSP::Table;
using RAZ::Point;
using Bounds = Table::Bounds;

namespace
{
constexpr u8 kMouseCursorPointer = 8;
// The first three name values handed in from outside; the rest are written by the editor itself,
// during a press or a selection.
constexpr Key kData{"data"}, kStep{"step"}, kSnap{"snap"}, kRmb{"rmb"}, kSnapshot{"Table"}, kOrigin{"Origin"},
    kSelection{"Selection"};

// The address joins the value's type with the key, so reading needs the very type used for
// writing. That is why positions are cast to s32 before Put: Find<s32> looks under no other type.
template <class T> Address At(Key key) { return Address(Data::Detail::TypeIndexOf<ObjectOf<T>>(), key); }

// Null when nothing of this type is stored under the key. The pointer leads into the stored
// object, so copy the value before anything that may replace or remove the entry.
template <class T> const T* Find(const Data::Dynamic& store, Key key)
{
    Strova::Object* found = nullptr;
    store.OnQueryObject(At<T>(key), found);
    return found && found->Is<ObjectOf<T>>() ? &static_cast<const T&>(*static_cast<ObjectOf<T>*>(found)) : nullptr;
}

template <class T> void Put(Data::Dynamic& store, Key key, const T& value)
{
    store.OnStoreObject(At<T>(key), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<T>(value)));
}

// An integer a script or a sheet stored, of whatever width.
const s32* FindInt(const Strova::Object& object, s32& scratch)
{
    // The result points either into the object or at scratch, so both must outlive its use.
    if (object.Is<ObjectOf<s32>>()) return &static_cast<const s32&>(static_cast<const ObjectOf<s32>&>(object));
    if (object.Is<ObjectOf<u32>>())
    {
        // Values above 2147483647 turn negative here: 3000000000 reads as -1294967296, which
        // OnStoreObject then raises to a step of 1.
        scratch = static_cast<s32>(static_cast<const u32&>(static_cast<const ObjectOf<u32>&>(object)));
        return &scratch;
    }
    return nullptr;
}

// The breakpoint at or before a position (the first one before everything).
u32 IndexAtOrBefore(const Table::Breakpoints& points, int position)
{
    // Looks for the first key past the position and steps back one. With keys 0, 16 and 32,
    // position 16 searches for 17, finds index 2 and gives 1; position -5 finds index 0 and stays
    // there. The largest int is handled apart because adding 1 would overflow. The answer is also
    // 0 for an empty table, so whoever reads that index needs at least one breakpoint.
    const u32 next = position == 2147483647 ? points.GetSize() : points.LowerBound(position + 1);
    return next ? next - 1 : 0;
}

// The reference points into the table; callers that go on to change the table copy the value
// first.
const Table::Value& ValueAtOrBefore(const Table& table, int position)
{
    return table.GetBreakpoints().GetValue(IndexAtOrBefore(table.GetBreakpoints(), position));
}

// Clamped before the cast, since converting a double outside the range of int is undefined.
int ToInt(double x) { return static_cast<int>(std::clamp(x, -2147483648.0, 2147483647.0)); }

// Rounds to the nearest multiple of q, which must not be zero: 0.3 with q 0.25 gives 0.25.
float Snap(float v, float q) { return std::nearbyint(v / q) * q; }

// Serves the press log only; kModeRange would read "none" too, but HitTest does not return it.
const char* ModeName(TableEditorImpl::Mode mode)
{
    switch (mode)
    {
    case TableEditorImpl::kModeDot: return "dot";
    case TableEditorImpl::kModeLength: return "length";
    case TableEditorImpl::kModeValue: return "value";
    default: return "none";
    }
}

// One table shared by the editors that have nothing bound. It must stay unwritten, or an edit in
// one would show in the others; Disconnect clears owned so that the next edit copies it first.
Table& SharedDefault() { return Strova::Detail::The<Table>::Acquire(); }
} // namespace

const ObjectClass TableEditor::kObjectType(&Display::Content::kObjectType, &RunTimeTypeIndex<TableEditor>::value,
                                           "TableEditor", kClassKey);

TableEditor::TableEditor() { m_class = &kObjectType; }

Reference<TableEditor, false> TableEditor::Create()
{
    return Reference<TableEditor, false>(new (*Strova::Detail::kStandardAllocator) TableEditorImpl());
}

// The counter source starts out pointing at the editor's own counterSeen, so OnClock compares the
// value with itself and does nothing until a table is attached. The mouse stays off until then as
// well.
TableEditorImpl::TableEditorImpl() : table(&SharedDefault()), counterSource(&counterSeen)
{
    SetMouseCursor(kMouseCursorPointer);
    SetGridStep(1.0f);
    EnableOnClock(true);
    EnableMouse(false, false);
}

TableEditorImpl::~TableEditorImpl() = default;

void TableEditorImpl::SetGrid(unsigned step)
{
    // Zero becomes 1 because GridPosition takes a remainder by the grid and InsertPosition divides
    // by it.
    grid = std::max(step, 1u);
    SetGridStep(static_cast<float>(grid));
}

void TableEditorImpl::EnableQuantise(bool on)
{
    quantise = on;
    Realign();
}

void TableEditorImpl::Attach(Table& bound, bool modifiable)
{
    table = &bound;
    counterSource = &bound.changes;
    // Set one off on purpose, so that the OnClock call below sees a change and takes over the new
    // table's length at once instead of at the next tick.
    counterSeen = bound.changes - 1;
    owned = modifiable;
    OnClock(0.0f);
    EnableMouse(true, false);
}

void TableEditorImpl::Connect(Table& bound)
{
    Attach(bound, true);
    // A selection holds positions of the table that was bound before. Since EnsureOwnCopy comes
    // through here, the first edit of a table that is not owned also drops the selection; callers
    // that need the range must copy it beforehand.
    ClearSelection();
}

// Held as a table but never written while not owned.
void TableEditorImpl::Connect(const Table& bound) { Attach(const_cast<Table&>(bound), false); }

void TableEditorImpl::Disconnect()
{
    table = &SharedDefault();
    counterSource = &table->changes;
    counterSeen = table->changes - 1;
    owned = false;
    SetContentSize(static_cast<float>(table->GetLength()));
    Realign();
    EnableMouse(false, false);
}

// Must run before a reference to the table or its breakpoints is taken for writing, as it may bind
// another table.
void TableEditorImpl::EnsureOwnCopy()
{
    if (owned) return;
    Reference<Table, false> copy(new (*Strova::Detail::kStandardAllocator) Table(*table));
    Connect(*copy);
}

// The caller may write through the result, so a table that is not owned is copied first.
Table& TableEditorImpl::GetData()
{
    EnsureOwnCopy();
    return *table;
}

void TableEditorImpl::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    if (!object.IsNull() && address.GetKey() == kData && object->Is<Table>())
    {
        // Set nowhere else here. It opens the structural edits: dots, lengths, insertion and the
        // larger menu. Without it a press only changes levels.
        scripted = true;
        Connect(static_cast<Table&>(*object));
    }
    s32 scratch = 0;
    // Raised to 1 while still signed: -1 cast to unsigned would be 4294967295 and pass the check
    // in SetGrid.
    if (!object.IsNull() && address.GetKey() == kStep)
        if (const s32* step = FindInt(*object, scratch)) SetGrid(static_cast<unsigned>(std::max(*step, 1)));
    // Comes last because the move gives the object away; both checks above still read it.
    TableEditor::OnStoreObject(address, std::move(object));
}

// Polling the counter catches changes made by others who hold the same table, with no need for
// them to know the editor.
void TableEditorImpl::OnClock(float)
{
    if (*counterSource == counterSeen) return;
    counterSeen = *counterSource;
    SetContentSize(static_cast<float>(table->GetLength()));
    Realign();
}

void TableEditorImpl::OnSetStyle(const RAZ::Style& style)
{
    Strova::Object* text = nullptr;
    style.OnQueryObject(At<Array<char>>(kSnap), text);
    // A style without the value leaves the present setting alone.
    if (!text || !text->Is<ObjectOf<Array<char>>>()) return;
    const Array<char>& value = static_cast<ObjectOf<Array<char>>*>(text)->GetValue();
    quantise = RAZ::Detail::ParseBool(RAZ::Detail::ByteView(value.GetData(), value.GetSize()));
}

Display::Content& TableEditorImpl::OnClone() const
{
    auto& copy = *new (*Strova::Detail::kStandardAllocator) TableEditorImpl();
    copy.table = table;
    copy.grid = grid;
    copy.quantise = quantise;
    return copy;
}

// Rounds down to a grid line and never below 0: with a grid of 16, 25 gives 16 and -20 gives 0.
// The sum is done in 64 bits because an unsigned grid may exceed the range of int.
int TableEditorImpl::GridPosition(float x) const
{
    const s64 whole = ToInt(std::trunc(x));
    return static_cast<int>(std::max<s64>(whole - whole % static_cast<s64>(grid), 0));
}

// Goes to the nearest grid line, unlike GridPosition: with a grid of 16, 25 gives 32. Halves go to
// the even multiple in the default rounding mode, so 8 gives 0 and 24 gives 32.
int TableEditorImpl::InsertPosition(float x) const
{
    const double g = static_cast<double>(grid);
    return ToInt(std::nearbyint(static_cast<double>(x) / g) * g);
}

System::Graphic& TableEditorImpl::OnRefresh(const RAZ::ViewPort::View& v)
{
    const RAZ::Size pixel = v.GetPixelSize();
    const RAZ::Size q = quantise ? pixel : kSmall;
    const Table::Breakpoints& points = table->GetBreakpoints();
    RAZ::Detail::Points triangles;
    // Each breakpoint draws the segment up to the next one, so the last only ends a segment and a
    // table with a single breakpoint draws none.
    for (u32 i = 0; i + 1 < points.GetSize(); ++i)
    {
        const auto& item = points.GetItem(i);
        const auto& next = points.GetItem(i + 1);
        const float x0 = Snap(static_cast<float>(item.key), q.width);
        // Stops one pixel short so that neighbouring segments stay apart: keys 0 and 16 with a
        // pixel width of 0.5 give a bar from 0 to 15.5.
        const float x1 = Snap(static_cast<float>(next.key), q.width) - pixel.width;
        const float y0 = Snap(item.value.level, q.height);
        if (item.value.IsRamp())
        {
            const Point line[2] = {Point(x0, y0), Point(x1, Snap(next.value.level, q.height))};
            RAZ::Detail::AddPath(triangles, RAZ::Detail::PointView(line, 2), false, 4.0f, pixel);
        }
        else
            RAZ::Detail::AddRectFill(triangles, RAZ::Rect(x0, 0.0f, x1 - x0, y0));
    }
    if (const Bounds* s = GetSelection(); s && s->length != 0)
        RAZ::Detail::AddRectOutline(triangles,
                                    RAZ::Rect(static_cast<float>(s->start), 0.0f, static_cast<float>(s->length), 1.0f),
                                    RAZ::Margin(2.0f, 2.0f, 2.0f, 2.0f), pixel);
    if (triangles.Empty()) return System::NullGraphic::null.Get();
    return RAZ::Detail::Triangles(triangles, false);
}

const Bounds* TableEditorImpl::GetSelection() const { return Find<Bounds>(*this, kSelection); }
void TableEditorImpl::SetSelection(const Bounds& range) { Put(*this, kSelection, range); }
void TableEditorImpl::ClearSelection() { OnRemoveObject(At<Bounds>(kSelection)); }

// Handles reach 16 pixels, converted to table units. With a pixel width of 0.5 that is 8, so in a
// segment from 0 to 64 positions below 8 belong to its start and those above 56 to its end. At an
// edge, a mouse near the level takes the dot and elsewhere the length. The start is tested first
// and wins in a segment too narrow for both.
TableEditorImpl::Mode TableEditorImpl::HitTest(const Point& mouse, const RAZ::Size& pixel, int& index) const
{
    const Table::Breakpoints& points = table->GetBreakpoints();
    u32 e = IndexAtOrBefore(points, GridPosition(mouse.x));
    index = static_cast<int>(e);
    if (!scripted) return kModeValue;
    // Past the last breakpoint the last segment is the one under the mouse.
    if (e + 1 >= points.GetSize())
    {
        if (points.GetSize() < 2) return kModeValue;
        e = points.GetSize() - 2;
    }
    const float hx = 16.0f * pixel.width, hy = 16.0f * pixel.height;
    const auto near = [&](u32 i) {
        const float level = points.GetValue(i).level;
        return level - hy <= mouse.y && mouse.y < level + hy;
    };
    const auto& start = points.GetItem(e);
    const auto& end = points.GetItem(e + 1);
    if (mouse.x < static_cast<float>(start.key) + hx)
    {
        if (near(e)) return index = static_cast<int>(e), kModeDot;
        // The first breakpoint has no segment before it to lengthen, so a press there counts as
        // one on the body.
        if (e > 0) return index = static_cast<int>(e - 1), kModeLength;
    }
    else if (mouse.x > static_cast<float>(end.key) - hx)
    {
        if (near(e + 1)) return index = static_cast<int>(e + 1), kModeDot;
        if (e + 2 < points.GetSize()) return index = static_cast<int>(e + 1), kModeLength;
    }
    index = static_cast<int>(e);
    // The body of a ramp has no single level to draw, so it yields no mode.
    return start.value.IsRamp() ? kModeNone : kModeValue;
}

void TableEditorImpl::Press(const Point& mouse, u8 flags, RAZ::Msg& message)
{
    const bool right = (flags & 2) != 0;
    Put(*this, kRmb, right);
    // Taken before a double click inserts its point, so a drag that follows starts from the table
    // without it.
    Array<u8> snapshot;
    Data::Encoder encoder(snapshot);
    table->Encode(encoder);
    Put(*this, kSnapshot, snapshot);
    Put(*this, kOrigin, static_cast<s32>(ToInt(std::trunc(mouse.x))));
    if (right)
    {
        // Undecided until the mouse moves: Drag turns this into a range selection after more than
        // 2 units of travel, and a release before that opens the menu.
        st_mode = kModeNone;
        Put(*this, kRangeAnchor, static_cast<s32>(GridPosition(mouse.x)));
        return;
    }
    int index = 0;
    if ((flags & 4) != 0 && scripted)
    {
        // Told at once: a double click without a drag is a change of its own.
        Insert(mouse);
        RAZ::Detail::PerformTransaction(*this, 0);
        st_mode = kModeDot;
    }
    else
    {
        st_mode = HitTest(mouse, view->GetPixelSize(), index);
        if (st_mode == kModeValue)
        {
            const Table::Breakpoints& points = table->GetBreakpoints();
            const Table::Value& found = points.GetValue(static_cast<u32>(index));
            // A jump takes the mouse's height, so its bar meets the pointer at the first drag
            // step. A ramp keeps its level and moves by the distance dragged.
            st_draw_y = found.IsRamp() ? found.level : mouse.y;
            st_draw_x = mouse.x;
            st_drag_z = Point(0.0f, 0.0f);
        }
        const std::string line = std::string("TableEditor press: ") + ModeName(st_mode) + " " + std::to_string(index);
        RAZ::Log(Debug::LogType(0), line.c_str());
    }
    RAZ::EnableCapture(message, true, false);
}

void TableEditorImpl::Drag(const Point& mouse, const Point& offset)
{
    // Before the switch, because the cases take references into the table that this call may
    // replace.
    EnsureOwnCopy();
    switch (st_mode)
    {
    case kModeValue:
    {
        const float fromY = st_draw_y, fromX = st_draw_x;
        // The offset counts from the press, so the part already used is taken off. The running
        // level is not clamped, only the stored one: after overshooting to 1.3, moving down by 0.2
        // gives 1.1 and the segment stays at 1.
        st_draw_y += RAZ::GetMouseDrag(*this, Point(offset.x - st_drag_z.x, offset.y - st_drag_z.y)).y;
        // A fast stroke moves more than one segment per step: the segments it passed get the
        // line's level where it entered them, as a slow stroke along it would have drawn.
        const Table::Breakpoints& points = table->GetBreakpoints();
        const u32 current = IndexAtOrBefore(points, GridPosition(mouse.x));
        const u32 previous = IndexAtOrBefore(points, GridPosition(fromX));
        const bool right = current >= previous;
        bool changed = false;
        for (u32 i = std::min(current, previous); i <= std::max(current, previous); ++i)
        {
            float running = st_draw_y;
            if (i != current)
            {
                // The line enters a segment at its left edge when moving right and at its right
                // edge when moving left, but never before the stroke's own start.
                const float entry = right ? std::max(static_cast<float>(points.GetItem(i).key), fromX)
                                          : i + 1 < points.GetSize()
                                              ? std::min(static_cast<float>(points.GetItem(i + 1).key), fromX)
                                              : fromX;
                // Stroking from x 10 at level 0.2 to x 50 at 0.6, a segment starting at 20 gets t
                // = 0.25 and level 0.3. The divisor is not zero here: equal positions would give
                // equal indices, and the current segment skips this branch.
                const float t = (entry - fromX) / (mouse.x - fromX);
                running = fromY + std::clamp(t, 0.0f, 1.0f) * (st_draw_y - fromY);
            }
            const auto& item = points.GetItem(i);
            const float level = std::clamp(running, 0.0f, 1.0f);
            // Levels that stay the same are skipped, so holding still causes no transaction.
            if (item.value.level == level) continue;
            Table::Value value = item.value;
            value.level = level;
            table->SetValue(item.key, value);
            changed = true;
        }
        if (changed) RAZ::Detail::PerformTransaction(*this, 0);
        st_draw_x = mouse.x;
        st_drag_z = offset;
        break;
    }
    case kModeDot:
    case kModeLength: DragStructure(mouse); break;
    case kModeRange: SelectSegments(mouse); break;
    case kModeNone:
        if (std::fabs(offset.x) + std::fabs(offset.y) > 2.0f)
        {
            st_mode = kModeRange;
            SelectSegments(mouse);
        }
        break;
    }
    Realign();
}

// A dot moves with its level on a ramp; on a jump the segment swallows what it passes and
// gives it back when dragged back, as everything starts from the press's snapshot.
void TableEditorImpl::DragStructure(const Point& mouse)
{
    const Array<u8>* bytes = Find<Array<u8>>(*this, kSnapshot);
    const s32* origin = Find<s32>(*this, kOrigin);
    if (!bytes || !origin) return;
    Table snapshot;
    Data::Decoder decoder(ArrayViewOfType<const u8>(bytes->GetData(), bytes->GetSize()));
    snapshot.Decode(decoder);
    Table result(snapshot);
    const int d = *origin;
    const int h = GridPosition(mouse.x);
    const int r = ValueAtOrBefore(snapshot, d).IsRamp() ? 1 : 0;
    // On a jump pressed at 40, dragging to 100 clears 60 positions from 40, while dragging to 10
    // gives m = 40 and an empty range. On a ramp, dragging from 40 to 60 clears 21 positions, both
    // ends included, and the point is set again at 60.
    const int m = r ? h : std::max(d, h);
    const int lo = std::min(d, m), hi = std::max(d, m);
    result.ClearRange(lo, hi - lo + r);
    if (r)
    {
        // Read from the snapshot, since the result has already lost the breakpoints in the cleared
        // range.
        Table::Value value = ValueAtOrBefore(snapshot, h);
        value.level = mouse.y;
        result.SetValue(h, value);
    }
    *table = result;
    RAZ::Detail::PerformTransaction(*this, 0);
}

// Selects whole segments from the anchor's to the mouse's, in either direction. With segments
// starting at 0, 16 and 32 and ending at 64, an anchor at 20 and the mouse at 40 give start 16,
// length 48; the mouse at 5 gives start 0, length 32. Returning to the anchor's segment clears the
// selection.
void TableEditorImpl::SelectSegments(const Point& mouse)
{
    const s32* anchor = Find<s32>(*this, kRangeAnchor);
    const Bounds c = table->GetBounds(anchor ? *anchor : 0);
    const Bounds g = table->GetBounds(GridPosition(mouse.x));
    if (c == g)
        ClearSelection();
    else if (g.start < c.start)
        SetSelection(Bounds{g.start, c.start + c.length - g.start});
    else
        SetSelection(Bounds{c.start, g.start + g.length - c.start});
}

bool TableEditorImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source != this) return TableEditor::OnMessage(source, message);
    if (const u8 flags = RAZ::IsClick(message))
    {
        Press(RAZ::GetMousePosition(*this), flags, message);
        return true;
    }
    if (const Point* offset = RAZ::IsDrag(message))
    {
        Drag(RAZ::GetMousePosition(*this), *offset);
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        const bool* right = Find<bool>(*this, kRmb);
        // The button is checked too, because a left press on the body of a ramp also leaves the
        // mode at none.
        if (st_mode == kModeNone && right && *right)
            OpenMenu();
        else
            RAZ::Detail::EndTransaction(*this, false);
        return true;
    }
    return TableEditor::OnMessage(source, message);
}

// Wraps a menu command in a transaction of its own. The change gets the table after the copy is
// made, so it must use its argument rather than a reference taken earlier.
template <class F> void TableEditorImpl::Edit(F&& change)
{
    EnsureOwnCopy();
    RAZ::Detail::PerformTransaction(*this, 0);
    change(*table);
    RAZ::Detail::EndTransaction(*this, false);
    Realign();
}

void TableEditorImpl::Insert(const Point& at)
{
    EnsureOwnCopy();
    const int position = InsertPosition(at.x);
    Table::Value value = ValueAtOrBefore(*table, position);
    value.level = at.y;
    table->SetValue(position, value);
}

void TableEditorImpl::SetRamp(const Bounds& range, bool ramp)
{
    Edit([&](Table& t) {
        t.EnumerateRange(range.start, range.length, [ramp](int, Table::Value& v) {
            // Only the low 16 bits hold the shape; the upper half is kept, so 0x00050001 set to a
            // jump becomes 0x00050000.
            v.ramp = (v.ramp & 0xFFFF0000u) | (ramp ? 1u : 0u);
        });
    });
}

void TableEditorImpl::ClearRange(const Bounds& range)
{
    Edit([&](Table& t) { t.ClearRange(range.start, range.length); });
}

void TableEditorImpl::Slice()
{
    const Bounds* s = GetSelection();
    // Copied by value because Edit may make an own copy, which clears the selection that s points
    // to. With no selection the whole table is sliced.
    const Bounds range = s ? *s : Bounds{0, table->GetLength()};
    // A grid above the range of int would turn negative in the cast.
    const int step = static_cast<int>(std::min<u32>(grid, 0x7FFFFFFFu));
    Edit([&](Table& t) { DSP::Slice(t, range.start, range.length, step); });
}

void TableEditorImpl::Copy() const
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    table->Encode(encoder);
    Quib::SetClipboard(kClassKey, ArrayViewOfType<const u8>(bytes.GetData(), bytes.GetSize()));
}

void TableEditorImpl::Paste()
{
    const ArrayViewOfType<const u8> bytes = Quib::GetClipboard(kClassKey);
    // Checked again here although the menu disables the entry, as the clipboard may have been
    // emptied while the menu was open.
    if (bytes.size == 0) return;
    // The clipboard may change under a decode into it: work from a copy.
    Array<u8> held;
    held = bytes;
    Edit([&](Table& t) {
        Data::Decoder decoder(ArrayViewOfType<const u8>(held.GetData(), held.GetSize()));
        t.Decode(decoder);
    });
}

void TableEditorImpl::Randomise(u32 seed)
{
    Edit([&](Table& t) {
        // The seed is captured by reference, so each value continues the sequence of the one
        // before; the same seed on the same breakpoints gives the same levels. Positions and
        // shapes are left as they are.
        t.EnumerateRange(0, 2147483647, [&seed](int, Table::Value& v) {
            seed = seed * 0xC2A29A69u + 0xD3DC167Eu;
            // Brings the signed number to about -1 to 1; taking off the floor then folds it into 0
            // to 1, so -0.25 becomes 0.75.
            const float scaled = static_cast<float>(static_cast<s32>(seed)) * 4.6567e-10f;
            // Kept below 1 where a float rounds a fraction just under it up to 1.
            v.level = std::min(scaled - std::floor(scaled), 0x1.fffffep-1f);
        });
    });
}

void TableEditorImpl::OpenMenu()
{
    const Point mouse = RAZ::GetMousePosition(*this);
    Put(*this, kMenuPoint, mouse);
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(styles ? *styles->menu : null);
    // The menu can outlive the editor; a choice made after it went does nothing.
    Strova::Detail::WeakReference<RAZ::Object> weak(*this);
    const auto on = [&weak](RAZ::Object& entry, auto action) {
        // Each handler keeps its own copy of the weak reference and of the action, since the
        // locals here are gone by the time an entry is chosen.
        RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, [weak, action]() {
            if (weak.IsAlive()) action(static_cast<TableEditorImpl&>(*weak.Get()));
        });
    };
    const int at = GridPosition(mouse.x);
    const Table::Breakpoints& points = table->GetBreakpoints();
    const auto& b = points.GetItem(IndexAtOrBefore(points, at));
    if (scripted)
    {
        on(menu->AddItem(MakeView(L"Insert"), 0), [mouse](TableEditorImpl& e) {
            // Insert opens no transaction itself, so it is wrapped in Edit. Its own EnsureOwnCopy
            // then does nothing, the table being owned already.
            e.Edit([&](Table&) { e.Insert(mouse); });
        });
        menu->AddSeparator();
        on(menu->AddItem(MakeView(L"Select All"), 0), [](TableEditorImpl& e) {
            e.SetSelection(Bounds{0, e.table->GetLength()});
            e.Realign();
        });
        on(menu->AddItem(MakeView(L"Select None"), 0), [](TableEditorImpl& e) {
            e.ClearSelection();
            e.Realign();
        });
        menu->AddSeparator();
        // A menu opened outside the selection acts on the segment under the mouse instead. The end
        // is exclusive: start 10 and length 20 cover 10 to 29. The selection is looked up again
        // below because this may have removed it.
        if (const Bounds* s = GetSelection(); s && !(at >= s->start && at - s->start < s->length)) ClearSelection();
        const Bounds* s = GetSelection();
        const Bounds range = s ? *s : table->GetBounds(b.key);
        // The mark shows the shape of the segment under the mouse alone, even where the range
        // spans several segments of mixed shape.
        const bool ramp = b.value.IsRamp();
        on(RAZ::AddMenuOption(*menu, MakeView(L"Jump"), !ramp), [range](TableEditorImpl& e) { e.SetRamp(range, false); });
        on(RAZ::AddMenuOption(*menu, MakeView(L"Ramp"), ramp), [range](TableEditorImpl& e) { e.SetRamp(range, true); });
        menu->AddSeparator();
        on(menu->AddItem(MakeView(L"Clear"), 0), [range](TableEditorImpl& e) { e.ClearRange(range); });
        on(menu->AddItem(MakeView(L"Slice"), 0), [](TableEditorImpl& e) { e.Slice(); });
    }
    on(menu->AddItem(MakeView(L"Copy"), 0), [](TableEditorImpl& e) { e.Copy(); });
    RAZ::Object& paste = menu->AddItem(MakeView(L"Paste"), 0);
    if (Quib::GetClipboard(kClassKey).size == 0) RAZ::Enable(paste, false);
    on(paste, [](TableEditorImpl& e) { e.Paste(); });
    on(menu->AddItem(MakeView(L"Randomise"), 0),
       [](TableEditorImpl& e) { e.Randomise(static_cast<u32>(System::GetTime())); });
}
} // namespace Tessaline
