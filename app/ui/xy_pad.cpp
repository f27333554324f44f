/*
 * Turns mouse gestures on a grid into an x, y position and keeps the shown position in step with
 * the parameters it watches. On a bound pad, Begin stores parameter edits on the pad, Perform sets
 * them and EndGesture drops them; the new values come back through OnClock, which polls the
 * parameters and realigns. On an unbound pad, Perform sets the position itself and reports a
 * transaction. What is drawn lives in the LayerData shared with the style layer, so the setters
 * end in Realign. Scripts reach the setup calls through operator().
 */
#include "app/ui/xy_pad.h"

#include "strova/core/object_of.h"
#include "strova/glx/constants.h"
#include "strova/glx/incrementer.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tessaline
{
using namespace Strova;
using RAZ::Point;

namespace
{
constexpr u8 kMouseCursorArrow = 1, kMouseCursorPointer = 8;
// Cells per axis: a crossfade lays up to 16 channels out in one row.
constexpr s32 kMostCells = 16;
constexpr Key kSetCellInfo{"SetCellInfo"}, kConnect{"Connect"}, kSetGrid{"SetGrid"};
// Keys of the argument tables. x and y carry the grid size in a SetGrid message but a cell's
// column and row in the menu event; menu also names the style child used for the context menu.
constexpr Key kIdx{"idx"}, kUsed{"used"}, kLabel{"label"}, kComponent{"component"}, kOffset{"offset"}, kX{"x"},
    kY{"y"}, kMenu{"menu"};
// The parameter edits of a gesture, one per watched value.
constexpr Key kXEdit{0u}, kYEdit{1u};

using DragState = ObjectOf<std::array<RAZ::Detail::Incrementer, 2>>;
using Edit = Zove::Param::Component::Transaction;

Address DragAddress() { return Address(Data::Detail::TypeIndexOf<DragState>(), Key()); }
// An address pairs a type with a key, so the edits and the drag state are kept on the pad side by
// side, and EndGesture can remove the edits by type alone.
Address EditAddress(Key key) { return Address(Data::Detail::TypeIndexOf<Edit>(), key); }

// The type is part of the address, so a value stored under the right key as another type is not
// found and gives null. That is why the readers below try more than one type.
template <class T> const T* Find(const Data::Dynamic& table, Key key)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<T>>(), key), found);
    return found ? &static_cast<ObjectOf<T>*>(found)->GetValue() : nullptr;
}
s32 ReadInt(const Data::Dynamic& table, Key key, s32 fallback)
{
    // Signed is tried first. An unsigned value is reinterpreted, so 4294967295 reads as -1 and is
    // left for the receiving setter to bound.
    if (const s32* v = Find<s32>(table, key)) return *v;
    if (const u32* v = Find<u32>(table, key)) return static_cast<s32>(*v);
    return fallback;
}
// Scripts pass booleans as bytes.
bool ReadBool(const Data::Dynamic& table, Key key, bool fallback)
{
    if (const bool* v = Find<bool>(table, key)) return *v;
    if (const u8* v = Find<u8>(table, key)) return *v != 0;
    return fallback;
}

// The cell holding a fraction of the axis; a negative (or undefined) product counts as past
// the end, as its unsigned value would.
s32 CellOf(s32 count, float fraction)
{
    // Four cells and a fraction of 0.6 give floor(2.4) = 2. A fraction of 1.0 gives 4, which is
    // past the end and becomes cell 3.
    const float at = std::floor(static_cast<float>(count) * fraction);
    // The negated comparison also catches NaN, such as 0 / 0 on a pad without size, before the
    // cast to an integer.
    if (!(at >= 0.0f) || at >= static_cast<float>(count)) return count - 1;
    return static_cast<s32>(at);
}

// Absolute placement on one axis: on cell centres, or continuously with Shift so that the
// first and last centres map to 0 and 1. An axis of one cell has no span and places at 0.5.
float Place(s32 count, float mouse, float extent, bool continuous)
{
    // With 4 cells over 100 points, a mouse at 60 lies in cell 2 and places at 2 / 3. With Shift
    // it places at (0.6 - 0.125) * 4 / 3, about 0.633. One cell returns early because g - 1 would
    // be a zero divisor.
    if (count < 2) return 0.5f;
    const float g = static_cast<float>(count);
    if (continuous) return (mouse / extent - 0.5f / g) * g / (g - 1.0f);
    return static_cast<float>(CellOf(count, mouse / extent)) / (g - 1.0f);
}
} // namespace

const ObjectClass XyPadImpl::LayerData::kObjectType(&Strova::Object::kObjectType,
                                                    &RunTimeTypeIndex<XyPadImpl::LayerData>::value,
                                                    "Tessaline::XyPadImpl::LayerData",
                                                    Key("Tessaline::XyPadImpl::LayerData"));

XyPadImpl::LayerData::LayerData() { m_class = &kObjectType; }
XyPadImpl::LayerData::~LayerData() { Release(); }

// Drawables go before texts, because a label's drawable refers to the graphic of its text.
void XyPadImpl::LayerData::Release()
{
    while (!drawables.Empty()) drawables.Remove(drawables.GetSize() - 1);
    while (!texts.Empty()) texts.Remove(texts.GetSize() - 1);
}

// The pad stores its data here and the layer's CreateState looks in the same place; the two must
// agree or the layer would draw data of its own.
Address XyPadImpl::LayerDataAddress() { return Address(Data::Detail::TypeIndexOf<LayerData>(), Key()); }

Reference<XyPad, false> XyPad::Create() { return Reference<XyPad, false>(new (*Strova::Detail::kStandardAllocator) XyPadImpl()); }

// watched starts at the pad's own cache with a count of 0, so it points at valid memory even
// before Connect.
XyPadImpl::XyPadImpl() : watched(cache), layerData(new (*Strova::Detail::kStandardAllocator) LayerData())
{
    LayerData& d = *layerData;
    d.cells.SetSize(4);
    for (Cell& c : d.cells)
        c.used = true;
    // The layer connects this listener to its font's signal, so a signal from the font lays the
    // pad out again.
    d.realign = [this]() { Realign(); };
    OnStoreObject(LayerDataAddress(), Reference<Strova::Object>(layerData.Get()));
    SetMouseCursor(kMouseCursorArrow);
}

XyPadImpl::~XyPadImpl()
{
    // Edits and drag state of a gesture still under way are dropped while the pad's members are
    // intact.
    EndGesture();
    // The layer's state may outlive the pad; its font signal must not reach a dead pad.
    layerData->realign = FnOfType<void()>();
    OnRemoveObject(LayerDataAddress());
}

bool XyPadImpl::Bound() const { return !component.IsNull(); }

void XyPadImpl::SetGrid(const Grid& size)
{
    LayerData& d = *layerData;
    // The limits keep at least one cell on each axis, so later divisions by the grid size cannot
    // meet zero.
    d.grid = Grid{std::clamp(size.x, 1, kMostCells), std::clamp(size.y, 1, kMostCells)};
    d.cells.SetSize(static_cast<u32>(d.grid.x * d.grid.y));
    Realign();
}

XyPad::Grid XyPadImpl::GetGrid() const { return layerData->grid; }

void XyPadImpl::SetCellInfo(unsigned cellIndex, bool used, const RAZ::Colour& colour, const Array<wchar_t>& label)
{
    LayerData& d = *layerData;
    // A negative index from a script arrives as a huge unsigned number and is ignored here too.
    if (cellIndex >= d.cells.GetSize()) return;
    Cell& cell = d.cells[cellIndex];
    cell.used = used;
    cell.label = label;
    cell.labelColour = colour;
    // Holds only until the next alignment that tints, which gives each cell a fresh shown colour.
    cell.shownColour = colour;
    Realign();
}

// Also decides how a press is read: in morph mode it starts a drag relative to the current
// position, otherwise it jumps to the cell under the mouse.
void XyPadImpl::EnableMorph(bool on)
{
    layerData->morph = on;
    SetMouseCursor(on ? kMouseCursorArrow : kMouseCursorPointer);
    Realign();
}

void XyPadImpl::Connect(Zove::Param::Component& bound, unsigned at, unsigned count)
{
    component = &bound;
    const Zove::Param::Allocation& storage = bound.GetStorage();
    const u32 n = storage.GetCount();
    // An index past the end falls back to the last parameter. With 8 parameters, index 6 and count
    // 2 fit exactly; index 9 becomes 7, and 7 + 2 exceeds 8, so nothing is watched although the
    // component stays bound.
    index = n == 0 ? 0 : std::min<u32>(at, n - 1);
    const u32 counted = static_cast<u16>(count);
    if (n != 0 && n >= index + counted)
    {
        // Holds a reference to the storage for as long as watched points into it.
        allocation = const_cast<Zove::Param::Allocation*>(&storage);
        watched = &storage.values[index];
        watchedCount = counted;
        // The complement differs from the current value in every bit, so the first tick sees a
        // change and copies all watched values into the position.
        cache[0] = DSP::Integral32(~storage.GetValue(index).bits);
    }
    else
    {
        allocation = nullptr;
        watched = cache;
        watchedCount = 0;
    }
    layerData->connected = true;
    EnableOnClock(true);
}

void XyPadImpl::Disconnect()
{
    component = nullptr;
    // Pointed back at the cache before the storage reference is dropped below.
    watched = cache;
    watchedCount = 0;
    allocation = nullptr;
    LayerData& d = *layerData;
    d.position = Point(0.5f, 0.5f);
    d.connected = false;
    EnableOnClock(false);
    Realign();
}

// Changes only what the pad shows. On a bound pad the parameters are not written, and the next
// change of a watched value replaces this position.
void XyPadImpl::SetPosition(const Point& point)
{
    layerData->position = point;
    Realign();
}

Point XyPadImpl::GetPosition() const { return layerData->position; }

// Undoes the stepped placement: column 2 of 4 is stored as 2 / 3, and floor(4 * 2 / 3) gives 2
// again. The last column is stored as 1.0, which CellOf brings back from past the end.
XyPad::Grid XyPadImpl::GetIntegerPosition() const
{
    const LayerData& d = *layerData;
    return Grid{CellOf(d.grid.x, d.position.x), CellOf(d.grid.y, d.position.y)};
}

void XyPadImpl::OnClock(float)
{
    // The cache holds two words; a longer watched range follows its first two.
    const u32 count = std::min<u32>(watchedCount, 2);
    bool changed = false;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 bits = System::AtomicLoad(watched[i].bits, System::kRelaxed);
        // Raw bits are compared, so even a NaN that stays the same does not count as a change on
        // each tick.
        if (bits != cache[i].bits) changed = true;
        cache[i] = DSP::Integral32(bits);
    }
    if (!changed) return;
    LayerData& d = *layerData;
    d.position.x = cache[0].AsFloat();
    // With a single watched value, y keeps whatever it was last set to.
    if (count > 1) d.position.y = cache[1].AsFloat();
    Realign();
}

void XyPadImpl::Begin()
{
    if (!Bound())
    {
        RAZ::Detail::PerformTransaction(*this, 0);
        return;
    }
    // A gesture keeps the edits it opened: later steps join them, so it stays one undo step.
    Strova::Object* open = nullptr;
    OnQueryObject(EditAddress(kXEdit), open);
    if (open) return;
    // Lives until the function returns, so both edits below are opened within this one named step.
    Zove::Transaction step(component->GetModule(), MakeView(L"Set XY"));
    OnStoreObject(EditAddress(kXEdit),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Edit(*component, index, true)));
    if (watchedCount > 1)
        OnStoreObject(EditAddress(kYEdit), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                         Edit(*component, index + 1, true)));
}

void XyPadImpl::Perform(float x, float y)
{
    if (!Bound())
    {
        SetPosition(Point(x, y));
        RAZ::Detail::PerformTransaction(*this, 0);
        return;
    }
    const float values[2] = {x, y};
    const Key keys[2] = {kXEdit, kYEdit};
    for (u32 i = 0; i < 2; ++i)
    {
        Strova::Object* edit = nullptr;
        // Looked up on each call. An edit that Begin did not open, such as y with one watched
        // value, is skipped and its number dropped.
        OnQueryObject(EditAddress(keys[i]), edit);
        if (edit) static_cast<Edit*>(edit)->SetReal(values[i], false);
    }
}

void XyPadImpl::PlaceAbsolutely(const Point& mouse)
{
    const LayerData& d = *layerData;
    const bool shift = (System::GetModifierKeys() & System::kModifierShift) != 0;
    const float x = Place(d.grid.x, mouse.x, size.width, shift);
    const float y = Place(d.grid.y, mouse.y, size.height, shift);
    Begin();
    Perform(x, y);
}

// Runs on mouse up and on destruction, so it has to cope with a gesture that never began.
void XyPadImpl::EndGesture()
{
    if (!Bound()) RAZ::Detail::EndTransaction(*this, false);
    RemoveAll(Data::Detail::TypeIndexOf<Edit>());
    OnRemoveObject(DragAddress());
}

bool XyPadImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source != this) return false;
    LayerData& d = *layerData;
    if (message.key == RAZ::Keys::kMouseDown)
    {
        const Point mouse = RAZ::GetMousePosition(*this);
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
        {
            // The cell is worked out from the mouse, not from the pad's position, so the menu can
            // be about a cell other than the selected one.
            const u32 cx = static_cast<u32>(CellOf(d.grid.x, mouse.x / size.width));
            const u32 cy = static_cast<u32>(CellOf(d.grid.y, mouse.y / size.height));
            const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
            Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(*GetStyle().QueryChildByID(kMenu, &null));
            Data::Dynamic arguments;
            Data::Detail::Setter<RAZ::Menu>::Store(arguments, kMenu, *menu);
            Data::Detail::Setter<const u32>::Store(arguments, kX, cx);
            Data::Detail::Setter<const u32>::Store(arguments, kY, cy);
            EnableCapture(message, false, false);
            RAZ::Event::Emit(*this, kCellMenuEvent, std::move(arguments));
            return true;
        }
        // A double click in morph mode skips the drag state and falls through to absolute
        // placement.
        if (d.morph && !RAZ::ReadArgument<bool>(message, RAZ::Keys::kDbl, false))
        {
            Reference<DragState> drag(new (*Strova::Detail::kStandardAllocator) DragState());
            auto& [x, y] = drag->GetValue();
            // Started from the current position, so pressing the button alone does not move the
            // value; only later drag steps do.
            x = RAZ::Detail::Incrementer{size.width, 0.0f, 1.0f, d.position.x, 0.0f};
            y = RAZ::Detail::Incrementer{size.height, 0.0f, 1.0f, d.position.y, 0.0f};
            OnStoreObject(DragAddress(), Reference<Strova::Object>(drag.Get()));
            Begin();
            EnableCapture(message, true, true);
            return true;
        }
        PlaceAbsolutely(mouse);
        return true;
    }
    if (const Point* offset = RAZ::IsDrag(message))
    {
        Strova::Object* found = nullptr;
        OnQueryObject(DragAddress(), found);
        if (!found)
        {
            // Without a drag state the pad follows the mouse itself, cell by cell or continuously
            // with Shift.
            PlaceAbsolutely(RAZ::GetMousePosition(*this));
            return true;
        }
        // The drag state lives on if a transaction's receiver releases the pad's button.
        Reference<Strova::Object> keep(found);
        auto& [x, y] = static_cast<DragState*>(found)->GetValue();
        const bool fine = (System::GetModifierKeys() & System::kModifierShift) != 0;
        // The offset is in window pixels; the ranges are the pad's own points, which a frame
        // showing the pad smaller or larger makes fewer or more pixels.
        const Point travel = RAZ::GetMouseDrag(*this, *offset);
        const float nx = x.Step(travel.x, fine);
        const float ny = y.Step(travel.y, fine);
        Perform(nx, ny);
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        EndGesture();
        return true;
    }
    return false;
}

Strova::Object& XyPadImpl::operator()(Key key, Strova::Object& argument)
{
    // Anything but an argument table is ignored. Each path returns the null object, so a script
    // gets no result.
    if (!argument.Is<Data::Dynamic>()) return Strova::Detail::gNullObject;
    const Data::Dynamic& arguments = static_cast<const Data::Dynamic&>(argument);
    if (key == kSetCellInfo)
    {
        const Array<wchar_t>* label = Find<Array<wchar_t>>(arguments, kLabel);
        SetCellInfo(static_cast<unsigned>(ReadInt(arguments, kIdx, 0)), ReadBool(arguments, kUsed, false),
                    RAZ::kWhite, label ? *label : Array<wchar_t>());
    }
    else if (key == kConnect)
    {
        Strova::Object* found = nullptr;
        arguments.OnQueryObject(Address(Data::Detail::TypeIndexOf<Zove::Param::Component>(), kComponent), found);
        Zove::Param::Component* bound = found && found->Is<Zove::Param::Component>()
                                            ? static_cast<Zove::Param::Component*>(found)
                                            : Strova::Detail::NullInstance<Zove::Param::Component>::instance;
        // The count is fixed at 2 for x and y. An offset of -1 turns into a huge index, which
        // Connect cuts to the last parameter; two values no longer fit there, so none is watched.
        if (bound) Connect(*bound, static_cast<unsigned>(ReadInt(arguments, kOffset, 0)), 2);
    }
    else if (key == kSetGrid)
        SetGrid(Grid{ReadInt(arguments, kX, 1), ReadInt(arguments, kY, 1)});
    return Strova::Detail::gNullObject;
}
} // namespace Tessaline
