/*
 * Shows sixteen pads over consecutive keys from a movable root and edits the groups, called
 * layers, that sit on them. A pad stores no layers: CollectLayers works them out from the zones'
 * keys, or from the label when a group has no zones, so the edits work by changing keys and
 * labels. Clicks, drops and menu items arrive through Pad::OnMessage or FillMenu and end in
 * PadPage methods, which mostly wrap their changes in a transaction. A group may also play keys
 * outside the pad, and many methods treat such a group apart so that its other zones stay.
 */
#include "app/orisca/editor/pad_view.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/ui/hints.h"
#include "app/orisca/graphics.h"
#include "app/ui/note_names.h"
#include "orisca/group_edit.h"
#include "strova/core/convert.h"
#include "app/ui/shell/file_browser.h"
#include "quib/library.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/drag.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"
#include "strova/glx/utilities.h"

namespace OriscaX
{
using SamplerV3::Group;
using SamplerV3::Zone;
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::s8;
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using GroupView = Editor::GroupView;

namespace
{
using Detail::DiscardOnKey;
using Detail::ElsewhereToo;
using Detail::ZonesOnKey;
using Detail::OneKey;
using Detail::Or;

// The root editor stops where the sixteenth pad is still a MIDI key.
constexpr float kHighestRoot = 112.0f;

// Reads the modifier keys at the moment of the call, so what counts for a drop is whether Option
// is down when the drop is handled, not when the drag began.
bool OptionHeld() { return (Strova::System::GetModifierKeys() & Strova::System::kModifierOption) != 0; }

// The drop's payload of the kind, or null.
template <class T> const T* Payload(const RAZ::Msg& message, Key key)
{
    // The result is null both when the message is not of this kind and when the source carries
    // another type of payload. Callers use that to try one type after the other.
    RAZ::Object* source = RAZ::IsDragDrop(message, key);
    return source ? RAZ::GetDragPayload<T>(*source) : nullptr;
}

// "Open <file>" of one sample, "Open  samples" of several.
WText OpenSamplesLabel(const GroupView::SampleList& samples)
{
    const auto& list = samples.GetValue();
    WText label(MakeView(L"Open "));
    if (list.GetSize() == 1 && !list[0].sample.IsNull())
        label.Push(Detail::FileNameOf(*list[0].sample).GetView());
    else
        label.Push(MakeView(L" samples"));
    return label;
}

// The one value the layers share, or -1 when they differ.
template <class F> int Common(const PadPage::Layers& layers, F&& value)
{
    // The values must not be negative, since -1 stands for "none seen yet" as well as for "they
    // differ". An empty list also gives -1. Values 2, 2, 2 give 2, while 2, 3 stops at the second
    // layer.
    int common = -1;
    for (const Reference<Group>& g : layers)
    {
        const int v = value(*g);
        if (common >= 0 && v != common) return -1;
        common = v;
    }
    return common;
}

bool LabelOfPad(const Group& group, u32 pad)
{
    const u64 h = GroupView::HashLabel(SamplerV3::GetLabel(group).GetView());
    // A pad's labels hash into a window that starts at the pad's ID. The first comparison keeps
    // the unsigned subtraction from wrapping when the hash lies below that ID.
    return h >= GroupView::kPadIDs[pad] && h - GroupView::kPadIDs[pad] < GroupView::kPadWindow;
}
} // namespace

// Helpers that need the page's members, mainly the three steps of a root drag. BeginRootDrag
// records which zones sit on which pad, MoveLayers puts exactly those zones on keys from a new
// root as often as the value changes, and EndRootDrag drops the record.
struct PadPage::Private
{
    static int Root(const PadPage& v) { return int(v.GetRoot()); }

    // The pad the focus group sits on, or the current selection when it sits on none.
    static int PadOfFocus(const PadPage& v, const Group& focus)
    {
        const int root = Root(v);
        if (!focus.zones.Empty())
        {
            // A group on several pads (an imported kit) is on the pad of its selected zone.
            for (const bool selectedOnly : {true, false})
                for (const Zone* z = focus.zones.GetFirst(); z; z = z->GetNext())
                    if (const int key = OneKey(*z);
                        key >= root && key < root + 16 && (!selectedOnly || v.interface.Selected(*z)))
                        return key - root;
            return v.selectedPad;
        }
        // A group without zones has only its label to go by. The label must have 11 characters,
        // and the two at positions 4 and 5 are read as the pad number counted from 1, so "07"
        // there gives pad 6. Anything else keeps the current selection.
        const WText label = SamplerV3::GetLabel(focus);
        if (label.GetSize() != 11) return v.selectedPad;
        const int n = Strova::ToInt(label.GetView().Sub(4, 2));
        return n >= 1 && n <= 16 ? n - 1 : v.selectedPad;
    }

    static void BeginRootDrag(PadPage& v)
    {
        Reference<Zove::Internal::NetworkTransaction, false> open(
            &v.interface.GetOriscaEngine().GetTopNetwork().AquireTransaction(MakeView(L"Set Pad Root")));
        // Clears what an earlier drag may have left, because the loops below append to the lists.
        EndRootDrag(v);
        const int root = Root(v);
        for (u32 pad = 0; pad < 16; ++pad)
        {
            v.dragSnapshot[pad] = v.CollectLayers(pad);
            // Only the layer's zones on this pad move with it: a group of an imported kit also
            // holds the zones of other pads, and may hold wider ones.
            for (const Reference<Group>& layer : v.dragSnapshot[pad])
                for (Zone* z = layer->zones.GetFirst(); z; z = z->GetNext())
                    if (OneKey(*z) == root + int(pad))
                    {
                        // The three lists grow together: index i gives a zone, the pad it started
                        // on and the record begun for it.
                        v.dragZones.Push(Reference<Zone, false>(z));
                        v.dragPads.Push(u8(pad));
                        v.dragRecords.Push(z->Begin());
                    }
        }
    }

    // Looks the zone up by identity and starting pad, not by its present key, which changes with
    // every step of the drag. A linear search over the zones taken at the start.
    static bool OnPadAtStart(const PadPage& v, const Zone& zone, u32 pad)
    {
        for (u32 i = 0; i < v.dragZones.GetSize(); ++i)
            if (v.dragZones[i].Get() == &zone && v.dragPads[i] == pad) return true;
        return false;
    }

    static void MoveLayers(PadPage& v, int root)
    {
        Zove::Transaction step(v.interface.GetOriscaEngine(), MakeView(L"Set Pad Root"));
        for (u32 pad = 0; pad < 16; ++pad)
        {
            // The key is counted from the new root and not from the zone's last key, so repeated
            // steps do not add up. Going from root 36 to 40 puts a zone of pad 3 on 43, and going
            // back to 36 puts it on 39 again. The root editor's upper limit of 112 keeps pad 15 at
            // 127 or below.
            const u8 key = u8(root + int(pad));
            for (const Reference<Group>& layer : v.dragSnapshot[pad])
                for (Zone* z = layer->zones.GetFirst(); z; z = z->GetNext())
                    if (OnPadAtStart(v, *z, pad)) GroupView::SetKey(*z, key);
        }
    }

    static void EndRootDrag(PadPage& v)
    {
        // The records go first, while dragZones still holds the zones they were begun on.
        v.dragRecords.Clear();
        v.dragZones.Clear();
        v.dragPads.Clear();
        for (Layers& layers : v.dragSnapshot)
            layers.Clear();
    }
};

// The page is kept by reference, so a pad must not handle messages once the page is gone; the
// page's destructor detaches its pads.
PadPage::Pad::Pad(PadPage& view_, u32 index_) : view(view_), index(index_)
{
    SetStyle(Or(Graphics::Acquire().pad));
}

// Turns mouse and drag messages on one pad into calls on the page. Returning false for an unknown
// drag payload leaves that drag unhandled here.
bool PadPage::Pad::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (RAZ::IsClick(message))
    {
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
        {
            Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
            if (!menu.IsNull()) view.FillMenu(*menu, index);
        }
        else
            view.SelectPad(index, view.AuditionEnabled());
        return true;
    }
    if (const Strova::RAZ::Point* offset = RAZ::IsDrag(message))
    {
        if (RAZ::IsInitiatingDrag(*offset, 2.0f))
        {
            Reference<GroupView::GroupList> payload(new (*Strova::Detail::kStandardAllocator) GroupView::GroupList());
            // The payload names the pad it came from next to its layers. DropOnPad reads that
            // number to tell a swap between pads from a drop that comes from elsewhere, which has
            // a negative one.
            Strova::Get<0>(payload->GetValue()) = Idx(index);
            for (const Reference<Group>& layer : view.CollectLayers(index))
                Strova::Get<1>(payload->GetValue()).Push(Reference<Group, true>(layer.Get()));
            RAZ::StartDrag(*this, payload, 0, 0);
        }
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // Ends the note that SelectPad may have started on the press. The key is worked out from
        // the root again, by the same sum as there.
        view.interface.GetSamplerComponent().ReleaseNote(u8(int(view.GetRoot()) + int(index)));
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        if (Payload<GroupView::SampleList>(message, RAZ::Keys::kDragOver)) return true;
        if (!Payload<GroupView::GroupList>(message, RAZ::Keys::kDragOver)) return false;
        // Holding dragged layers over a pad for a second shows that pad's layers.
        if (!hoverTimer)
        {
            hoverTimer = true;
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::Detail::StartTimer(*this, 1.0f,
                            [self]()
                            {
                                // The timer may fire after the pad is gone, hence the weak
                                // reference. The callback stops its own timer and clears the flag,
                                // so it runs once and a later drag-over can start a new wait. The
                                // pad is shown without a note.
                                if (!self.IsAlive()) return;
                                auto& pad = static_cast<Pad&>(*self);
                                RAZ::Detail::StopTimer(pad, Key());
                                pad.hoverTimer = false;
                                pad.view.SelectPad(pad.index, false);
                            },
                            Key());
        }
        return true;
    }
    if (message.key == RAZ::Keys::kDragLeave)
    {
        // Leaving before the second is over cancels the wait, so dragging across several pads does
        // not switch the view on the way.
        RAZ::Detail::StopTimer(*this, Key());
        hoverTimer = false;
        return true;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        view.DropOnPad(index, Payload<GroupView::SampleList>(message, RAZ::Keys::kDragDrop),
                       Payload<GroupView::GroupList>(message, RAZ::Keys::kDragDrop));
        return true;
    }
    return false;
}

// Builds the grid and the footer and starts the clock. Starting lastCounter one behind the
// keyboard's counter makes the first OnClock see a change and set the hover state of the pads,
// even if no key has been played since.
PadPage::PadPage(GroupView& owner_, Tessaline::HintFile& hints)
    : PadView(owner_), interface(owner_.interface), keyboard(owner_.interface.GetOriscaEngine().GetKeyboardMt()),
      lastCounter(keyboard.changes - 1)
{
    Tessaline::SetHint(rootEditor, hints, Key("PadRoot"));
    rootEditor.SetRange(0.0f, kHighestRoot, 0.0f);
    rootEditor.SetSensitivity(8.0f);
    rootEditor.defaultValue = float(kDefaultRoot);
    rootEditor.SetTextConverter([](float v) { return Tessaline::NoteNumberToText(v); },
                                [](const WText& text) { return Tessaline::TextToNoteNumberAsFloat(text.GetView()); });
    const Graphics& g = Graphics::Acquire();
    footer.SetStyle(Or(g.footer));
    rootEditor.SetStyle(Or(g.label));
    auditionButton.SetStyle(Or(g.audition));
    SetAxis(true, false, false, false);
    for (u32 row = 0; row < 4; ++row)
    {
        // The top row holds pads 13 to 16, the bottom row pads 1 to 4.
        RAZ::Object& r = rows[3 - row];
        r.SetAlignment(RAZ::kPositioningInline, row == 0 ? RAZ::kOrientationFit : RAZ::kOrientationNear,
                       RAZ::kOrientationFit);
        for (u32 column = 0; column < 4; ++column)
        {
            // Rows are filled from the bottom of the array up. Row 3 goes into rows[0] with the
            // indices 12 to 15, row 0 into rows[3] with 0 to 3.
            const u32 index = row * 4 + column;
            pads[index] = Reference<Pad, false>(new (*Strova::Detail::kStandardAllocator) Pad(*this, index));
            pads[index]->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            pads[index]->SetParent(r);
        }
    }
    for (RAZ::Object& r : rows)
        r.SetParent(*this);
    footer.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    auditionButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    auditionButton.SetParent(footer);
    rootEditor.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    rootEditor.SetParent(footer);
    footer.SetParent(*this);
    EnableOnClock(true);
}

PadPage::~PadPage()
{
    // The clock stops before anything is taken apart, as OnClock reaches into the pads. A root
    // drag that is still open gives up its records and zones next.
    EnableOnClock(false);
    Private::EndRootDrag(*this);
    rootEditor.Detach();
    auditionButton.Detach();
    for (auto& pad : pads)
        pad->Detach();
    for (RAZ::Object& r : rows)
        r.Detach();
    footer.Detach();
}

PadPage::Layers CollectPadLayers(const SamplerV3::Component& component, int root, u32 pad)
{
    PadPage::Layers layers;
    // The groups are visited in the component's order, so the layer with index 0 is the first
    // matching group there. ReplacePad and SelectPad rely on this order when they reuse or pick
    // layers.
    const int key = root + int(pad);
    for (const Group& group : component.groups)
    {
        bool take = false;
        // The label counts only while a group has no zones. As soon as it has one, the keys
        // decide, even if the label still names another pad.
        if (group.zones.Empty())
            take = LabelOfPad(group, pad);
        else
            for (const Zone* z = group.zones.GetFirst(); z && !take; z = z->GetNext())
                take = OneKey(*z) == key;
        if (take) layers.Push(Reference<Group>(const_cast<Group*>(&group)));
    }
    return layers;
}

PadPage::Layers PadPage::CollectLayers(u32 pad) const
{
    return CollectPadLayers(interface.GetSamplerComponent(), Private::Root(*this), pad);
}

WText PadPage::NextLayerLabel(u32 pad) const
{
    // The label is worked out against the groups the component holds at this moment, so one has to
    // be set before the next is asked for, or two layers could get the same.
    return IncrementGroupLabel(interface.GetSamplerComponent(), MakePadName(pad, 0));
}

// The new group has no zones yet, so until the caller adds one it belongs to the pad by its label
// alone.
Group& PadPage::CreateLayer(Zove::Transaction& transaction, u32 pad)
{
    Group& group = interface.AddGroup(transaction);
    SamplerV3::SetLabel(group, NextLayerLabel(pad).GetView());
    return group;
}

void PadPage::ReassignLayer(Group& group, u32 pad)
{
    // The old label is cleared before the next one is worked out, so that the group's own name
    // does not count among those already in use.
    SamplerV3::ClearLabel(group);
    SamplerV3::SetLabel(group, NextLayerLabel(pad).GetView());
    const u8 key = u8(Private::Root(*this) + int(pad));
    // Every zone of the group ends up on the pad's one key. Callers that want to keep zones on
    // other keys must leave such a group out or trim it first, as DropOnPad and CopyLayers do.
    for (Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
        GroupView::SetKey(*z, key);
}

// Hands the samples to the owner: onto the focus group when it is a layer of the selected pad,
// otherwise onto the list as a whole. Nothing happens without a focus group or without samples.
void PadPage::ReplaceLayer(const GroupView::SampleList& samples)
{
    Group* focus = interface.GetFocusGroup();
    if (!focus || samples.GetValue().Empty()) return;
    Zove::Transaction step(interface.GetOriscaEngine(), OpenSamplesLabel(samples).GetView());
    // With no pad selected the first one is taken, since CollectLayers below needs a real index
    // and -1 would turn into a huge unsigned one.
    if (selectedPad < 0)
    {
        selectedPad = 0;
        Update();
    }
    bool layer = false;
    for (const Reference<Group>& g : CollectLayers(u32(selectedPad)))
        layer = layer || g.Get() == focus;
    // Keeps the focus group referenced while the owner works on it, in case the drop takes it out
    // of the component.
    Reference<Group> hold(focus);
    if (layer)
        owner.DropOnListItem(*focus, samples);
    else
        owner.DropOnList(samples);
}

// The button's selected state is the setting itself; there is no second flag to keep in step with
// it.
void PadPage::EnableAudition(bool on) { RAZ::Select(auditionButton, on); }

bool PadPage::AuditionEnabled() const { return auditionButton.CheckState(RAZ::Object::kSelected); }

void PadPage::OnUpdate()
{
    rootEditor.SetValue(float(Private::Root(*this)));
    for (u32 i = 0; i < 16; ++i)
    {
        pads[i]->Select(false);
        // A pad is shown active when at least one layer sits on it, a group without zones
        // included.
        pads[i]->Activate(!CollectLayers(i).Empty());
    }
    const Group* focus = interface.GetFocusGroup();
    // The selected pad is derived from the focus only when the focus group changes. While it stays
    // the same, a pad chosen by hand is kept across updates, even if the group also sits on a
    // lower pad.
    if (focus != lastFocus)
    {
        lastFocus = focus;
        selectedPad = focus ? Private::PadOfFocus(*this, *focus) : -1;
    }
    if (selectedPad >= 0 && selectedPad < 16) pads[selectedPad]->Select(true);
}

void PadPage::OnClock(float)
{
    // Most ticks end here, and the sixteen pads are gone through only after the counter has moved.
    // The counter is stored before the values are read, so a change that comes in during the loop
    // is seen at the next tick.
    if (keyboard.changes == lastCounter) return;
    lastCounter = keyboard.changes;
    const u8 root = u8(GetRoot());
    for (u32 i = 0; i < 16; ++i)
    {
        // The sum wraps as a byte, and results above 127 are not keys, so those pads are cleared.
        // For a root of -3, pads 0 to 2 come out as 253 to 255 and are skipped, while pad 3 lands
        // on key 0.
        const u32 key = (root + i) & 0xFF;
        if (key <= 127 && keyboard.values[key] != 0.0f)
            pads[i]->SetState(RAZ::Object::kHover, 1000);
        else
            pads[i]->ClearState(RAZ::Object::kHover);
    }
}

bool PadPage::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &auditionButton && message.key == RAZ::Keys::kMouseDown)
    {
        // The button is toggled by hand on the press, as its selected state is what
        // AuditionEnabled reads.
        EnableAudition(!AuditionEnabled());
        return true;
    }
    if (&source == &rootEditor && message.key == RAZ::Keys::kTransaction)
    {
        // The editor works in floats, so the value is rounded to a whole key before it is used.
        const int v = int(std::lround(rootEditor.GetValue()));
        switch (RAZ::IsTransaction(message))
        {
        case RAZ::kTransactionBegin: Private::BeginRootDrag(*this); break;
        // During the drag the zones move but the stored root stays as it was until SetRoot at the
        // end. That is why the new root is passed along here instead of being read from GetRoot.
        case RAZ::kTransactionPerform: Private::MoveLayers(*this, v); break;
        // The end with the flag set stores the root too: the zone moves are already recorded.
        case RAZ::kTransactionEnd:
        case RAZ::kTransactionCancel:
            SetRoot(s8(v));
            Private::EndRootDrag(*this);
            Update();
            break;
        default: break;
        }
        return true;
    }
    return false;
}

// Selects the pad and moves the interface's selection to its layers, disturbing it as little as
// possible: a focus group that is already a layer here keeps the focus. An empty pad clears the
// selection and returns early, so no note is played for it.
void PadPage::SelectPad(u32 pad, bool audition)
{
    selectedPad = int(pad);
    const Layers layers = CollectLayers(pad);
    if (layers.Empty())
    {
        interface.SelectNone();
        return;
    }
    const int key = int(GetRoot()) + int(pad);
    // A layer's zone on this pad: a group may also sit on other pads.
    auto onPad = [key](const Group& g) -> Zone*
    {
        for (Zone* z = g.zones.GetFirst(); z; z = z->GetNext())
            if (OneKey(*z) == key) return z;
        return nullptr;
    };
    const Group* focus = interface.GetFocusGroup();
    bool focused = false;
    for (const Reference<Group>& g : layers)
        focused = focused || g.Get() == focus;
    if (!focused)
    {
        Zone* first = nullptr;
        for (const Reference<Group>& g : layers)
            if (!first) first = onPad(*g);
        // A layer that has zones is in the list because one of them is on this key. If no zone is
        // found, the layers are therefore all empty groups, and the first is selected as a group.
        if (first)
            interface.SelectZone(*first, false);
        else
            interface.SelectGroup(*layers[0], false);
    }
    else if (Zone* here = onPad(*focus))
    {
        // The focused layer stays; its selection moves to this pad unless it is there already.
        bool there = false;
        // Any selected zone on this key is enough to leave the selection alone, so clicking the
        // same pad again does not reduce a selection of several zones to one.
        for (const Zone* z = focus->zones.GetFirst(); z && !there; z = z->GetNext())
            there = OneKey(*z) == key && interface.Selected(*z);
        if (!there) interface.SelectZone(*here, false);
    }
    owner.Update();
    // The audition velocity is its own value, not a MIDI step.
    if (audition) interface.GetSamplerComponent().PlayNote(u8(int(GetRoot()) + int(pad)), 0.7874f);
}

// Fills the context menu for one pad. An empty pad offers Paste alone. The handlers run after this
// method has returned, so they capture the pad number by value and the page weakly.
void PadPage::FillMenu(RAZ::Menu& menu, u32 pad)
{
    const Layers layers = CollectLayers(pad);
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    auto bind = [self, pad](RAZ::Object& item, void (*run)(PadPage&, u32))
    {
        // The local references of this method are gone by the time an item is pressed, so the
        // handler copies the function pointer and the pad.
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 [self, pad, run]()
                                 {
                                     if (self.IsAlive()) run(static_cast<PadPage&>(*self), pad);
                                 });
    };
    auto paste = [&]
    {
        RAZ::Object& item = menu.AddItem(MakeView(L"Paste"), 0);
        // With nothing on the clipboard the item is still shown, but disabled and without a
        // handler.
        if (Quib::GetClipboard(GroupView::kClipboardTypeGroups).size == 0)
            RAZ::Enable(item, false);
        else
            bind(item, [](PadPage& v, u32 p) { v.PastePad(p); });
    };
    if (layers.Empty())
    {
        paste();
        return;
    }
    for (const bool cycle : {false, true})
    {
        RAZ::Menu& sub = menu.AddSubMenu(MakeView(cycle ? L"Cycle" : L"Choke"), 0);
        // Both numbers share one 32-bit word per group, choke in the low 16 bits and cycle in the
        // high 16. The word 0x00030002 marks group 2 under Choke and group 3 under Cycle. If the
        // layers differ, the result is -1 and no item is marked.
        const int marked = Common(layers, [cycle](const Group& g)
                                  { return int((GetVoiceGroups(g) >> (cycle ? 16 : 0)) & 0xFFFF); });
        RAZ::Object& off = sub.AddItem(MakeView(L"Off"), 0);
        if (marked == 0) RAZ::Select(off, true);
        sub.AddSeparator();
        for (u32 n = 1; n <= 8; ++n)
        {
            WText text(MakeView(L"Group "));
            text.Push(Strova::ToWString(n).GetView());
            RAZ::Object& item = sub.AddItem(text.GetView(), 0);
            if (marked == int(n)) RAZ::Select(item, true);
        }
        // Items in order, the separator at 1: "Off" is 0 and group n is n + 1.
        SetOnMenuSelect(sub,
                        [self, pad, cycle](RAZ::Object&, u32 index)
                        {
                            // Index 1 is the separator and is ignored. "Group 1" has index 2 and
                            // gives the value 1, and "Off" gives 0.
                            if (!self.IsAlive() || index == 1) return;
                            static_cast<PadPage&>(*self).OnSelectVoiceGroup(pad, cycle, Strova::u16(index == 0 ? 0 : index - 1));
                        });
    }
    RAZ::Menu& outputs = menu.AddSubMenu(MakeView(L"Output"), 0);
    const int output = Common(layers, [](const Group& g) { return int(g.GetOutput()); });
    for (u32 k = 0; k < 8; ++k)
    {
        RAZ::Object& item = outputs.AddItem(SamplerV3::GetOutputLabel(k), 0);
        if (output == int(k)) RAZ::Select(item, true);
    }
    // This submenu has no separator, so the item's index is the output number itself.
    SetOnMenuSelect(outputs,
                    [self, pad](RAZ::Object&, u32 index)
                    {
                        if (self.IsAlive()) static_cast<PadPage&>(*self).SetPadOutput(pad, index);
                    });
    menu.AddSeparator();
    bind(menu.AddItem(MakeView(L"Copy"), 0), [](PadPage& v, u32 p) { v.CopyPad(p); });
    paste();
    menu.AddSeparator();
    bind(menu.AddItem(MakeView(L"Clear"), 0), [](PadPage& v, u32 p) { v.ClearPad(p); });
}

void PadPage::OnSelectVoiceGroup(u32 pad, bool cycle, Strova::u16 value)
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Set Voice Group"));
    for (const Reference<Group>& g : CollectLayers(pad))
    {
        // Just one half of the word is replaced, and the other is taken from the same layer, so
        // layers with different values there keep them. Setting cycle to 3 on 0x00010002 leaves
        // choke at 2.
        const u32 word = GetVoiceGroups(*g);
        const Strova::u16 choke = cycle ? Strova::u16(word) : value;
        const Strova::u16 round = cycle ? value : Strova::u16(word >> 16);
        SetVoiceGroups(*g, choke, round);
    }
}

void PadPage::SetPadOutput(u32 pad, u32 output)
{
    // The transaction covers the whole loop, so the layers change together as one step.
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Set Output"));
    for (const Reference<Group>& g : CollectLayers(pad))
        g->SetOutput(u8(output));
}

void PadPage::ClearPad(u32 pad)
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Remove Pad"));
    const int key = int(GetRoot()) + int(pad);
    // A layer that also plays other keys loses only its zones on this pad.
    for (const Reference<Group>& g : CollectLayers(pad))
        if (ElsewhereToo(g->zones.GetFirst(), key))
            DiscardOnKey(*g, key);
        else
            interface.Discard(step, *g);
}

void PadPage::CopyPad(u32 pad)
{
    // The layers are written one after another without a count in front. PastePad reads records
    // until the data ends.
    Strova::Data::Encoder encoder(Quib::SetClipboard(GroupView::kClipboardTypeGroups));
    const int key = int(GetRoot()) + int(pad);
    for (const Reference<Group>& g : CollectLayers(pad))
        if (ElsewhereToo(g->zones.GetFirst(), key))
        {
            // A group that also plays other keys is copied with this pad's zones alone.
            Strova::Array<const Zone*> here;
            ZonesOnKey(*g, key, here);
            Copy(*g, encoder, here.GetView());
        }
        else
            Copy(*g, encoder);
}

// Replaces the pad's layers with those on the clipboard, whichever pad they were copied from,
// because ReassignLayer gives them this pad's label and key.
void PadPage::PastePad(u32 pad)
{
    const auto bytes = Quib::GetClipboard(GroupView::kClipboardTypeGroups);
    // This check comes before ClearPad, so an empty clipboard leaves the pad as it is.
    if (bytes.size == 0) return;
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Paste Pad"));
    // ClearPad opens a transaction of its own inside this one, which spans both the removal and
    // the new layers.
    ClearPad(pad);
    SamplerV3::Component& component = interface.GetSamplerComponent();
    Strova::Data::Decoder reader(bytes.data, bytes.size);
    Group* first = nullptr;
    while (!reader.IsAtEnd())
    {
        Group& group = Group::Create(component);
        const u32 before = reader.GetRemaining();
        Paste(group, reader);
        // This has to follow Paste, since before that the new group has none of the pasted zones
        // to move to the pad's key.
        ReassignLayer(group, pad);
        if (!first) first = &group;
        // A cut-short record consumes nothing; stop rather than loop on it.
        if (reader.GetRemaining() == before) break;
    }
    if (first) interface.SelectGroup(*first, false);
}

// Puts samples on the selected pad. Normally they become its layers, one sample to a layer; with
// Option held they are spread over the pads from the selected one on, one sample to a pad.
// Existing layers are reused in order, and those left over are removed.
void PadPage::ReplacePad(const GroupView::SampleList& samples)
{
    const auto& list = samples.GetValue();
    if (list.Empty()) return;
    Zove::Transaction step(interface.GetOriscaEngine(), OpenSamplesLabel(samples).GetView());
    if (selectedPad < 0)
    {
        selectedPad = 0;
        Update();
    }
    const u32 p = u32(selectedPad);
    const int root = int(GetRoot());
    auto place = [&](Group& layer, const DSP::SampleRef& ref, u32 pad)
    {
        const u8 key = u8(root + int(pad));
        interface.AddZone(step, layer, *ref.sample, key, 1, key);
    };
    // A layer that also plays other keys is emptied of, or loses, only its zones on the pad.
    auto reuse = [&](const Layers& layers, u32 used, u32 pad) -> Group&
    {
        if (used < layers.GetSize())
        {
            const int key = root + int(pad);
            if (ElsewhereToo(layers[used]->zones.GetFirst(), key))
                DiscardOnKey(*layers[used], key);
            else
                OriscaX::Clear(*layers[used]);
            return *layers[used];
        }
        return CreateLayer(step, pad);
    };
    auto discardFrom = [&](const Layers& layers, u32 from, u32 pad)
    {
        const int key = root + int(pad);
        // Counting down with the test before the step also works for an empty list and when from
        // is beyond the end, as happens after new layers were created; the loop then does not run.
        for (u32 i = layers.GetSize(); i-- > from;)
            if (ElsewhereToo(layers[i]->zones.GetFirst(), key))
                DiscardOnKey(*layers[i], key);
            else
                interface.Discard(step, *layers[i]);
    };
    if (!OptionHeld())
    {
        // The list is taken once, before any change, so layers created in the loop do not show up
        // in it. With three layers and two samples, layers 0 and 1 are refilled and layer 2 goes;
        // with two layers and three samples the third is created.
        const Layers layers = CollectLayers(p);
        u32 used = 0;
        for (const DSP::SampleRef& ref : list)
        {
            if (ref.sample.IsNull()) continue;
            place(reuse(layers, used, p), ref, p);
            // Only placed samples count, so an entry without a sample does not use up a layer.
            ++used;
        }
        discardFrom(layers, used, p);
        return;
    }
    u32 pad = p;
    for (const DSP::SampleRef& ref : list)
    {
        // Samples beyond the last pad are left out. Four samples dropped on pad 14 fill pads 14
        // and 15, and the other two are not used.
        if (pad > 15) break;
        if (ref.sample.IsNull()) continue;
        // The layers are collected per pad here, because every sample goes to a different one. The
        // first layer is reused and those from index 1 on are removed.
        const Layers layers = CollectLayers(pad);
        place(reuse(layers, 0, pad), ref, pad);
        discardFrom(layers, 1, pad);
        ++pad;
    }
}

// Adds copies of the groups to the pad and leaves the originals and the pad's present layers in
// place. The parameter from is the pad they were dragged from, or -1 when they came from
// elsewhere; then the copies are not trimmed.
void PadPage::CopyLayers(const GroupView::GroupRefs& groups, u32 pad, int from)
{
    Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Copy Layers"));
    const int fromKey = int(GetRoot()) + from;
    bool add = false;
    for (const auto& source : groups)
    {
        Group& copy = Duplicate(*source);
        // A pad's copy of a group that also plays other keys holds only that pad's zones.
        if (from >= 0 && ElsewhereToo(copy.zones.GetFirst(), fromKey)) DiscardOnKey(copy, fromKey, false);
        ReassignLayer(copy, pad);
        // The first copy is selected with add false and the later ones with true, so the copies
        // are gathered into one selection.
        interface.SelectGroup(copy, add);
        add = true;
    }
}

// Samples are tried first, then groups. Groups from another pad are copied with Option held and
// otherwise swapped with the layers here. Groups with a negative source are copied with Option and
// otherwise moved. Groups dropped back on their own pad change nothing but the selected pad.
void PadPage::DropOnPad(u32 pad, const GroupView::SampleList* samples, const GroupView::GroupList* groups)
{
    if (samples)
    {
        // ReplacePad takes its target from selectedPad, so this must be set before the call.
        selectedPad = int(pad);
        ReplacePad(*samples);
    }
    else if (groups)
    {
        const Idx source = Strova::Get<0>(groups->GetValue());
        const GroupView::GroupRefs& dragged = Strova::Get<1>(groups->GetValue());
        if (source != Idx(pad) && OptionHeld())
            CopyLayers(dragged, pad, source >= 0 && source < 16 ? int(source) : -1);
        else if (source < 0)
        {
            Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Move Layers"));
            bool add = false;
            for (const auto& g : dragged)
            {
                // Groups from outside the pads move whole: all their zones go to this pad's key,
                // whatever keys they had.
                ReassignLayer(*g, pad);
                interface.SelectGroup(*g, add);
                add = true;
            }
        }
        else if (source != Idx(pad) && source < 16)
        {
            Zove::Transaction step(interface.GetOriscaEngine(), MakeView(L"Swap Pads"));
            const int root = int(GetRoot());
            // With root 36, a drop from pad 5 on pad 2 gives here as 38 and there as 41.
            const int here = root + int(pad), there = root + int(source);
            // A group that also plays other keys keeps them and its label: only its zones on
            // the two pads change places, all taken before any moves.
            Strova::Array<Zone*> toThere, toHere;
            Layers wholeHere, wholeThere;
            for (const Reference<Group>& layer : CollectLayers(pad))
                if (ElsewhereToo(layer->zones.GetFirst(), here))
                    ZonesOnKey(*layer, here, toThere);
                else
                    wholeHere.Push(layer);
            for (const auto& g : dragged)
                if (ElsewhereToo(g->zones.GetFirst(), there))
                    ZonesOnKey(*g, there, toHere);
                else
                    wholeThere.Push(Reference<Group>(g.Get()));
            // Groups that sit wholly on one pad get a new label along with the new key. The split
            // ones above just have the keys of the listed zones changed.
            for (const Reference<Group>& layer : wholeHere)
                ReassignLayer(*layer, u32(source));
            for (Zone* z : toThere)
                GroupView::SetKey(*z, u8(there));
            for (Zone* z : toHere)
                GroupView::SetKey(*z, u8(here));
            for (const Reference<Group>& g : wholeThere)
                ReassignLayer(*g, pad);
            for (const auto& g : dragged)
                interface.SelectGroup(*g, false);
        }
    }
    // Reached in every case, so the target pad is the selected one after the drop, whatever the
    // calls above have selected.
    selectedPad = int(pad);
    owner.Update();
}

// Creates the page behind the owner's PadView type, so callers do not need to know PadPage.
Reference<GroupView::PadView, false> MakePadPage(GroupView& owner, Tessaline::HintFile& hints)
{
    return Reference<GroupView::PadView, false>(new (*Strova::Detail::kStandardAllocator) PadPage(owner, hints));
}
} // namespace OriscaX
