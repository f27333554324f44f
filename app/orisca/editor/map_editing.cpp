/*
 * Turns mouse gestures, context menu choices and sample drops on the key and velocity map into
 * edits of sampler zones. Map units are keys across and velocities up, so positions convert
 * straight into zone ranges. A press on the content starts a rubber band, which reselects zones on
 * each drag message and is cleared on release. A press on a zone widget runs through begin,
 * perform and then cancel or end, with the starting range kept on the content so that each step is
 * measured from it. A sample drop depends on the drag-over messages before it, because the new
 * zones take their key ranges from the preview boxes.
 */
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/editor/map_content.h"
#include "app/ui/shell/file_browser.h"
#include "app/utilities.h"
#include "orisca/words.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/log.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cmath>

namespace OriscaX
{
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using SamplerZone = SamplerV3::Zone;

namespace
{
// The property fields test a feature key of the same value, so fade handles and fade fields appear
// together; change both or neither.
constexpr Key kFadeEditing{u32(0xDCC57DF3)};
// The widget's own edge band, in pixels.
constexpr float kEdgeWidth = 8.0f;

u8 Modifiers() { return Strova::System::GetModifierKeys(); }
// Either key makes a press on a zone extend the selection, while the rubber band asks for Shift
// alone.
bool AddHeld() { return (Modifiers() & (Strova::System::kModifierShift | Strova::System::kModifierCommand)) != 0; }
bool ShiftHeld() { return (Modifiers() & Strova::System::kModifierShift) != 0; }
bool OptionHeld() { return (Modifiers() & Strova::System::kModifierOption) != 0; }

// The command runs later, from the item's mouse-down event, when the function that built the menu
// has returned. Captures must therefore not refer to that function's locals.
void OnChoose(RAZ::Object& item, const Strova::FnOfType<void()>& command)
{
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, command);
}

// The rectangles miss each other only if one starts strictly beyond the end of the other. Touching
// edges count as a hit, so a band ending at key 60 meets a zone starting at 60, and a band of zero
// size still hits the zone it lies in.
bool Meets(const RAZ::Rect& band, const RAZ::Rect& zone)
{
    const float bandRight = band.origin.x + band.size.width, bandTop = band.origin.y + band.size.height;
    const float zoneRight = zone.origin.x + zone.size.width, zoneTop = zone.origin.y + zone.size.height;
    return !(band.origin.x > zoneRight || zone.origin.y > bandTop || zone.origin.x > bandRight || band.origin.y > zoneTop);
}

// A band may be pulled left or down, which gives a negative delta. From (60, 10) with delta (-5,
// 3) the result starts at (55, 10) and measures 5 by 3.
RAZ::Rect Normalised(const RAZ::Point& origin, const RAZ::Point& delta)
{
    return RAZ::Rect(origin.x + std::min(delta.x, 0.0f), origin.y + std::min(delta.y, 0.0f), std::fabs(delta.x),
                     std::fabs(delta.y));
}
} // namespace

// Size of one screen pixel in map units, taken from the nearest enclosing viewport. Zone release
// divides by it, so the fallback outside a viewport is 1 by 1 and not zero.
RAZ::Size MapContent::GetPixelSize() const
{
    // The top of the parent chain is the shared null instance, not a null pointer, so that
    // instance ends the walk.
    for (const RAZ::Object* p = &GetParent(); p != Strova::Detail::NullInstance<RAZ::Object>::instance; p = &p->GetParent())
        if (p->Is<RAZ::ViewPort>()) return static_cast<const RAZ::ViewPort*>(p)->GetView().GetPixelSize();
    return RAZ::Size(1.0f, 1.0f);
}

// ---- rubber band ----

u8 MapContent::OnMouseClick(u8 flags)
{
    // This flag opens the menu and takes no mouse capture, so no band starts from such a press.
    if (flags & 1)
    {
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        if (!menu.IsNull()) PopulateSelectionMenu(*this, *menu);
        return RAZ::Core::kMouseCaptureNone;
    }
    // The selection goes at the press, before any movement, so a plain click on the content is
    // enough to clear it.
    if (!ShiftHeld()) interface.DeselectAllZones();
    bandOrigin = RAZ::GetMousePosition(*this);
    bandDelta = RAZ::Point();
    return RAZ::Core::kMouseCaptureDrag;
}

void MapContent::OnMouseDrag(const RAZ::Point& delta) { BandTo(RAZ::GetMouseDrag(*this, delta), ShiftHeld()); }

// The delta is the whole distance from the press point, not the step since the last message.
void MapContent::BandTo(const RAZ::Point& delta, bool add)
{
    // Only the redraw depends on a changed delta. The hit test below runs on every call, so
    // pressing or letting go of Shift counts even if the mouse has not moved.
    if (delta.x != bandDelta.x || delta.y != bandDelta.y)
    {
        bandDelta = delta;
        Realign();
    }
    const RAZ::Rect band = Normalised(bandOrigin, bandDelta);
    for (auto& z : zones)
    {
        if (z->zone.IsNull()) continue;
        // The asked rectangle: the laid-out size may lag a frame behind.
        const bool hit = (z->flags & Zone::kEnabled) && Meets(band, RAZ::Rect(z->position, z->GetSize()));
        // With add, a missed zone keeps its state, so one that the band touched earlier stays
        // selected after the band shrinks. Without add, it drops out again.
        if (hit)
            interface.SelectZone(*z->zone, true);
        else if (!add)
            interface.DeselectZone(*z->zone);
    }
}

// The selection was already made while dragging, so release only has to collapse the band.
void MapContent::OnMouseRelease()
{
    bandOrigin = RAZ::Point();
    bandDelta = RAZ::Point();
    Realign();
}

// ---- zone gestures ----

bool MapContent::Zone::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // A widget may have lost its zone, and messages from other objects are not handled here.
    if (&source != this || zone.IsNull()) return false;
    Interface& ui = owner.interface;
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // Other presses are left unhandled here; dragging arrives as the transaction messages
        // further down.
        if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        // A zone that is already selected is added again instead of replacing the selection, so
        // the menu acts on all selected zones.
        ui.SelectZone(*zone, AddHeld() || ui.Selected(*zone));
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        if (menu.IsNull()) return true;
        MapContent& content = owner;
        const RAZ::Point mouse = RAZ::GetMousePosition(content);
        const int k = int(mouse.x), v = int(mouse.y);
        // Collects every zone beneath the pointer in all groups, including those hidden under
        // others. References are stored because the menu commands use them later.
        Strova::Array<Reference<SamplerZone>> under;
        for (SamplerV3::Group* g = ui.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
            for (SamplerZone* z = g->zones.GetFirst(); z; z = z->GetNext())
            {
                const u32 r = GetKeyVelRange(*z);
                // One byte each, from the lowest: low key, key width, low velocity, velocity
                // width. 0x80000C3C means keys from 60, 12 wide, and velocities from 0, 128 wide.
                // The upper bounds are exclusive, so the keys are 60 to 71.
                const int lk = int(r & 0xFF), kw = int((r >> 8) & 0xFF), lv = int((r >> 16) & 0xFF), vw = int(r >> 24);
                if (lk <= k && k < lk + kw && lv <= v && v < lv + vw) under.Push(Reference<SamplerZone>(z));
            }
        if (under.GetSize() >= 2)
        {
            RAZ::Menu& pick = menu->AddSubMenu(MakeView(L"Select Zone"), 0);
            // Stays true only if all stacked zones cover the same range; comparing the packed
            // words checks all four bytes at once. Only then is a velocity split offered.
            bool same = true;
            for (const auto& z : under)
            {
                same = same && GetKeyVelRange(*z) == GetKeyVelRange(*under[0]);
                Reference<SamplerZone> target = z;
                const WText name = z->sample.IsNull() ? WText() : Detail::FileNameOf(*z->sample);
                OnChoose(pick.AddItem(name.GetView(), 0), [&ui, target]() { ui.SelectZone(*target, false); });
            }
            if (same)
                OnChoose(menu->AddItem(MakeView(L"Split Velocity"), 0), [&ui, under]() { SplitVelocity(ui, under); });
            menu->AddSeparator();
        }
        PopulateSelectionMenu(content, *menu);
        menu->AddSeparator();
        RAZ::Menu& groups = menu->AddSubMenu(MakeView(L"Set Group"), 0);
        // The group shared by the selected zones is ticked in the submenu. One zone from a
        // different group clears the flag, and then no item is ticked.
        const SamplerV3::Group* common = nullptr;
        bool one = true;
        for (const auto& z : ui.GetSelectedZones())
        {
            if (!common) common = &z->group;
            one = one && common == &z->group;
        }
        for (SamplerV3::Group* g = ui.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        {
            RAZ::Object& item = groups.AddItem(SamplerV3::GetLabel(*g).GetView(), 0);
            Reference<SamplerV3::Group> target(g);
            OnChoose(item, [&ui, target]() { ui.SetGroup(*target); });
            if (one && g == common) item.Select(true);
        }
        groups.AddSeparator();
        OnChoose(groups.AddItem(MakeView(L"New Group"), 0), [&ui]() { MoveToNewGroups<false>(ui); });
        // Gives each selected zone a new group of its own, which for a single zone would be the
        // same as New Group.
        if (ui.GetSelectedZones().size >= 2)
            OnChoose(menu->AddItem(MakeView(L"Assign to Groups"), 0), [&ui]() { MoveToNewGroups<true>(ui); });
        // The content can go away while the menu is open, so commands that need it check a weak
        // reference first.
        Strova::Detail::WeakReference<RAZ::Object> self(content);
        OnChoose(menu->AddItem(MakeView(L"Reset Root Key"), 0),
                 [self]() { if (self.IsAlive()) static_cast<MapContent&>(*self).ResetRootKeys(); });
        menu->AddSeparator();
        OnChoose(menu->AddItem(MakeView(L"Remove"), 0),
                 [self]() { if (self.IsAlive()) static_cast<MapContent&>(*self).RemoveSelection(); });
        return true;
    }
    if (message.key != RAZ::Keys::kTransaction) return false;
    const u32 stage = RAZ::IsTransaction(message);
    // A message without an index counts as handle 4, which does not edit fades and is the one that
    // can carry the root key along.
    const u32 handle = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 4);
    const bool fades = OptionHeld() && handle != 4 && Tessaline::CheckFeature(kFadeEditing);
    MapContent& content = owner;
    if (stage == RAZ::kTransactionBegin)
    {
        content.draggedZone = zone.Get();
        ui.SelectZone(*zone, AddHeld() || ui.Selected(*zone));
        ui.BeginTransaction(WText(MakeView(L"Edit Zones")));
        content.startRange = GetKeyVelRange(*zone);
        content.startFades = GetKeyVelFade(*zone);
        content.dragStart = RAZ::GetMousePosition(content);
        content.Update();
        content.Realign();
        EnableBounds(!fades);
        return true;
    }
    // This stays the range recorded at begin, so the offsets passed on below are totals since the
    // press and rounding does not add up from message to message.
    const u32 r = content.startRange;
    const int lowKey = int(r & 0xFF), keyWidth = int((r >> 8) & 0xFF), lowVel = int((r >> 16) & 0xFF), velWidth = int(r >> 24);
    if (stage == RAZ::kTransactionPerform)
    {
        const int x = int(std::lround(position.x)), y = int(std::lround(position.y));
        const RAZ::Size size = GetSize();
        const int w = int(std::lround(size.width)), h = int(std::lround(size.height));
        // Column 0 is the low key edge and 2 the high key edge; rows mean the same for velocity.
        // The remainder keeps the index within nine entries.
        const u32 column = RAZ::Detail::kAlignmentToOrientation[handle % 9][0];
        const u32 row = RAZ::Detail::kAlignmentToOrientation[handle % 9][1];
        if (fades)
        {
            // Pulling an edge inwards becomes a fade amount. On a zone at key 40 that is 20 wide,
            // the low edge pulled to 45 gives 5, and so does the high edge pulled in to a width of
            // 15.
            ui.IncFade(column == 0 ? x - lowKey : 0, column == 2 ? keyWidth - w : 0, row == 0 ? y - lowVel : 0,
                       row == 2 ? velWidth - h : 0);
            // The drag has moved the widget's edge, but a fade leaves the range alone, so the
            // widget goes back to its starting rectangle.
            SetRect(RAZ::Rect(float(lowKey), float(lowVel), float(keyWidth), float(velWidth)));
        }
        else
        {
            // A near edge moves against a fixed far edge: it stops one step short of it, or the
            // widening clamp would push the zone past where it ended.
            int keyLow = x, keys = w, velLow = y, vels = h;
            // For keys from 60, 12 wide, dragging the low edge to 65 gives a width of 7. Dragging
            // it to 80 stops at 71 with a width of 1, so the high edge stays at 71.
            if (column == 0) keyLow = std::min(x, lowKey + keyWidth - 1), keys = lowKey + keyWidth - keyLow;
            if (row == 0) velLow = std::min(y, lowVel + velWidth - 1), vels = lowVel + velWidth - velLow;
            // Moving the whole zone shifts its root key by the same amount, unless Option is held.
            const int root = handle == 4 && !OptionHeld() ? x - lowKey : 0;
            ui.IncRegion(keyLow - lowKey, keys - keyWidth, velLow - lowVel, vels - velWidth, root);
        }
        content.Update();
        return true;
    }
    if (stage == RAZ::kTransactionCancel)
    {
        // A cancelled gesture puts every zone back as it was.
        ui.CancelTransaction();
        content.draggedZone = nullptr;
        content.Update();
        return true;
    }
    // A zone that left its list during the drag has nothing left to commit, so the gesture is
    // cancelled instead.
    if (zone->GetList())
    {
        const RAZ::Point now = RAZ::GetMousePosition(content);
        const RAZ::Size pixel = content.GetPixelSize();
        // Dividing map units by the pixel size gives screen pixels, so the threshold is the same
        // at any zoom. Half a key at 0.25 keys per pixel is 2 pixels, which still counts as a
        // click.
        const bool still = std::fabs(now.x - content.dragStart.x) / pixel.width < 4.0f &&
                           std::fabs(now.y - content.dragStart.y) / pixel.height < 4.0f;
        // The press kept a multiple selection whole in case a drag followed. Only now is it known
        // to be a click, which narrows the selection to this zone.
        if (still && !AddHeld())
        {
            ui.DeselectAllZones();
            ui.SelectZone(*zone, false);
        }
        ui.EndTransaction();
    }
    else
        ui.CancelTransaction();
    content.draggedZone = nullptr;
    content.Focus();
    return true;
}

// A zone only a few pixels across would be all edges: its edges give up room so that half of it
// still moves the zone.
RAZ::Core::Return MapContent::Zone::OnMouseOver(RAZ::Core::MouseOver kind, u8 flags)
{
    const RAZ::Scale s = GetParent().scale;
    const float across = std::min(std::fabs(size.width * s.x), std::fabs(size.height * s.y));
    // At 20 pixels across, each edge gets 5 and the middle keeps 10. From 32 pixels on, the edges
    // have their full 8.
    edgeWidth = std::min(kEdgeWidth, across * 0.25f);
    return RAZ::Zone::OnMouseOver(kind, flags);
}

// ---- menus and commands ----

void MapContent::PopulateSelectionMenu(MapContent& content, RAZ::Menu& menu)
{
    Interface& ui = content.interface;
    OnChoose(menu.AddItem(MakeView(L"Select All"), 0), [&ui]() { ui.SelectAllZones(); });
    RAZ::Menu& byGroup = menu.AddSubMenu(MakeView(L"Select by Group"), 0);
    for (SamplerV3::Group* g = ui.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
    {
        Reference<SamplerV3::Group> target(g);
        OnChoose(byGroup.AddItem(SamplerV3::GetLabel(*g).GetView(), 0), [&ui, target]() { ui.SelectGroup(*target, false); });
    }
    OnChoose(menu.AddItem(MakeView(L"Select None"), 0), [&ui]() { ui.DeselectAllZones(); });
    menu.AddSeparator();
    // The state is read when the menu is built, and choosing the item sets the opposite of what
    // was shown.
    const bool locked = GroupLockEnabled(ui.GetOriscaEngine());
    Engine* engine = &ui.GetOriscaEngine();
    OnChoose(RAZ::AddMenuOption(menu, MakeView(L"Group Lock"), locked), [engine, locked]() { EnableGroupLock(*engine, !locked); });
}

// Divides the 128 velocities evenly in list order, the first zone lowest. Three zones start at 0,
// 42 and 84; the last is 44 wide instead of 42, so the rounding remainder leaves no gap at the
// top.
void MapContent::SplitVelocity(Interface& interface, const Strova::Array<Reference<SamplerZone>>& zones)
{
    const u32 n = zones.GetSize();
    if (n == 0) return;
    Zove::Transaction step(interface.GetOriscaEngine().GetTopNetwork(), MakeView(L"Split Velocity"));
    const int width = 128 / int(n);
    for (u32 i = 0; i < n; ++i)
    {
        const bool last = i + 1 == n;
        SetVelRange(*zones[i], int(i) * width, last ? 128 - int(n - 1) * width : width);
    }
}

// Moves the selected zones by encoding each one, decoding it into the target group and discarding
// the original. With kEach every zone gets a new group, otherwise they share one.
template <bool kEach> void MapContent::MoveToNewGroups(Interface& interface)
{
    // The list is copied first because selecting the new zones below changes the selection being
    // walked.
    Strova::Array<Reference<SamplerZone>> moved;
    for (const auto& z : interface.GetSelectedZones())
        moved.Push(Reference<SamplerZone>(z.Get()));
    Zove::Transaction step(interface.GetOriscaEngine().GetTopNetwork(), MakeView(L"Reassign Group"));
    SamplerV3::Group* target = kEach ? nullptr : &SamplerV3::Group::Create(interface.GetSamplerComponent());
    // The first copy replaces the selection and later ones join it, so the selection ends up on
    // the copies.
    bool add = false;
    for (const auto& z : moved)
    {
        // Tested before a group is made, so a zone no longer in a list does not leave an empty
        // group behind.
        if (!z->GetList()) continue;
        if (kEach) target = &SamplerV3::Group::Create(interface.GetSamplerComponent());
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        z->Encode(encoder);
        Strova::Data::Decoder decoder(bytes.GetView());
        if (SamplerZone* copy = SamplerZone::Decode(*target, decoder))
        {
            interface.SelectZone(*copy, add);
            add = true;
        }
        z->Discard();
    }
}
// Emits both versions here, so that source files seeing only the declaration can link to them.
template void MapContent::MoveToNewGroups<false>(Interface&);
template void MapContent::MoveToNewGroups<true>(Interface&);

// The low byte of the range is the low key, so a zone covering keys 48 to 59 gets root 48.
void MapContent::ResetRootKeys()
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Reset Root Keys"));
    for (const auto& z : interface.GetSelectedZones())
        SetRootKey(*z, int(GetKeyVelRange(*z) & 0xFF));
}

void MapContent::RemoveSelection()
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Remove Zones"));
    interface.ClearSelection(step, !ShiftHeld());
}

// ---- sample drops ----

void MapContent::ClearPreviews()
{
    // The boxes are children of the content, so each leaves its parent before the list lets go of
    // it.
    for (auto& p : previews)
        Strova::Get<1>(p)->Detach();
    previews.Clear();
}

// Lays the samples side by side from the key under the pointer. Pointer height picks the width,
// and Drop later reads the result back from the boxes.
void MapContent::PreviewDrop(const DSP::SampleRefList& samples, const RAZ::Point& mouse)
{
    const u32 n = samples.GetValue().GetSize();
    if (mouse.x != loggedPreview.x || mouse.y != loggedPreview.y || n != loggedCount)
    {
        // One line per change of the preview, not one per repeated report of the same place.
        RAZ::Log(Strova::Debug::LogType(0), "MapContent::OnDragOver");
        loggedPreview = mouse;
        loggedCount = n;
    }
    if (previews.GetSize() != n)
    {
        ClearPreviews();
        for (const DSP::SampleRef& ref : samples.GetValue())
        {
            Reference<RAZ::Object> box(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            // The boxes lie under the pointer during the drag, so they must not take the mouse
            // themselves.
            box->EnableMouse(false, false);
            box->SetParent(*this);
            previews.Push(Preview(ref.sample, box));
        }
    }
    // Scales velocity to a table row: 64 * 23 / 127 is 11.6, so row 11. The clamp keeps positions
    // outside the map within the table.
    const int row = std::clamp(int(mouse.y * 23.0f / 127.0f), 0, 23);
    // Each sample's even share of the 128 keys, which caps the table width: five samples get at
    // most 25 keys each. An empty list must not divide by zero, and beyond 128 samples one key is
    // the minimum.
    const int even = n <= 128 ? int(128 / std::max<u32>(n, 1)) : 1;
    const int w = std::min(even, int(kWidthByHeight[row]));
    int x = int(mouse.x);
    for (auto& p : previews)
    {
        // Pulls a box back so that it ends at the top key: 12 wide from 120 becomes 116. Boxes
        // after it land on the same keys, stacked at the top.
        x = std::min(x, 128 - w);
        Strova::Get<1>(p)->SetRect(RAZ::Rect(float(x), 0.0f, float(w), 128.0f));
        x += w;
    }
    Realign();
}

void MapContent::Drop()
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Open Sample"));
    for (auto& p : previews)
    {
        const Reference<const DSP::Sample>& sample = Strova::Get<0>(p);
        // Such an entry keeps its preview box but yields no zone.
        if (sample.IsNull() || sample->GetSampleRate() == 1.0f) continue;
        const RAZ::Rect r = Strova::Get<1>(p)->GetRect();
        const int low = int(r.origin.x), width = int(r.size.width);
        // A one-key zone gets its own key as root, so a box at key 36 has root 36; wider ones use
        // 60.
        const int root = width == 1 ? low : 60;
        SamplerV3::Group* group = interface.GetFocusGroup();
        // Made only once a sample needs it, so a drop in which every sample is skipped adds no
        // group.
        if (!group) group = &interface.AddGroup(step);
        interface.AddZone(step, *group, *sample, u8(low), u8(width), u8(root));
    }
    Focus();
}

bool MapContent::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kDragOver)
    {
        RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragOver);
        // Only sample lists are accepted; other payloads stay unhandled.
        const auto* samples = dragged ? RAZ::GetDragPayload<DSP::SampleRefList>(*dragged) : nullptr;
        if (!samples) return false;
        PreviewDrop(*samples, RAZ::GetMousePosition(*this));
        return true;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        RAZ::Object* dragged = RAZ::IsDragDrop(message, RAZ::Keys::kDragDrop);
        // The payload is only checked for its type here; the samples themselves come from the
        // previews.
        if (!dragged || !RAZ::GetDragPayload<DSP::SampleRefList>(*dragged)) return false;
        Drop();
        return true;
    }
    if (message.key == RAZ::Keys::kDragLeave)
    {
        ClearPreviews();
        return true;
    }
    (void)source;
    return false;
}
} // namespace OriscaX
