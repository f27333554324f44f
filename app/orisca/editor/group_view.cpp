/*
 * Switches one panel between a list of all groups and a list of the layers on one pad, and carries
 * out the adds, drops and sample loads for both modes. The selected state of padsButton is the
 * mode itself, so changing it must be followed by Update, which picks the list's filter and
 * rearranges the child objects. Edits open a transaction first, then take the target pad, then
 * create or change groups through the interface or the pad page. The page is optional, and code
 * paths that use it test for null. Pad membership is derived from zones and labels rather than
 * stored, so SetKey, MakePadName and FilterPad must agree with each other.
 */
#include "app/orisca/editor/group_view.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/editor/group_list.h"
#include "app/orisca/editor/pad_view.h"
#include "orisca/group_edit.h"
#include "strova/core/convert.h"
#include "strova/file/stream.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

namespace OriscaX
{
using SamplerV3::Group;
using SamplerV3::Zone;
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::s8;
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using GroupView = Editor::GroupView;

// The constructor points m_class at this object to give the view its runtime type.
const Strova::ObjectClass GroupView::kObjectType(&RAZ::Object::kObjectType, &Strova::RunTimeTypeIndex<GroupView>::value, "OriscaX::Editor::GroupView",
                                  Strova::Key("OriscaX::Editor::GroupView"));
// Initialised with an address constant, so it is set before dynamic initialisers run. The
// constructor still tests it and works without a page when it is null.
PadViewMaker g_createpadview = &MakePadPage;

namespace
{
using Detail::Or;

// Hashes the label of the pad's first layer; pad is zero-based, so 9 gives "Pad 10 / 01". The
// arithmetic must stay identical to HashLabel, and the text identical to what MakePadName writes,
// or FilterPad stops recognising labels.
constexpr u64 HashPadLabel(u32 pad)
{
    const wchar_t text[] = {L'P', L'a', L'd', L' ', wchar_t(L'0' + (pad + 1) / 10), wchar_t(L'0' + (pad + 1) % 10),
                            L' ', L'/', L' ', L'0', L'1'};
    u64 h = 5381;
    for (wchar_t c : text)
        h = h * 33 + u64(Strova::s64(Strova::s32(c)));
    return h;
}
} // namespace

const u64 GroupView::kPadIDs[16] = {
    HashPadLabel(0), HashPadLabel(1), HashPadLabel(2),  HashPadLabel(3),  HashPadLabel(4),  HashPadLabel(5),
    HashPadLabel(6), HashPadLabel(7), HashPadLabel(8),  HashPadLabel(9),  HashPadLabel(10), HashPadLabel(11),
    HashPadLabel(12), HashPadLabel(13), HashPadLabel(14), HashPadLabel(15)};

u64 GroupView::HashLabel(Strova::ArrayViewOfType<const wchar_t> label)
{
    // Overflow is expected: unsigned arithmetic wraps modulo 2 to the 64th, the same way as in
    // HashPadLabel.
    u64 h = 5381;
    for (u32 i = 0; i < label.size; ++i)
        h = h * 33 + u64(Strova::s64(Strova::s32(label.data[i])));
    return h;
}

struct GroupView::Private
{
    // The selected pad, pad 0 when none is (then also shown by the pad page).
    static u32 TakePad(GroupView& v)
    {
        // Without a page the target is pad 0, and there is nothing to select.
        if (v.padView.IsNull()) return 0;
        int pad = v.padView->GetSelectedPad();
        if (pad < 0)
        {
            // This has a visible side effect: pad 0 becomes selected on the page, so that a layer
            // added next lands on a pad the user can see.
            v.padView->SetSelectedPad(0);
            v.padView->Update();
            pad = 0;
        }
        return u32(pad);
    }

    // The key is the root plus the pad index. With the default root 36, pad 0 is key 36 and pad 15
    // is key 51.
    static u8 PadKey(GroupView& v, u32 pad) { return u8(int(GetPadRootKey(v.interface.GetOriscaEngine())) + int(pad)); }

    static bool Audition(const GroupView& v) { return !v.padView.IsNull() && v.padView->AuditionEnabled(); }
};

// The list's constructor reads interface and editor through the view, so both must be initialised
// before it is created. The list has no filter yet and stays without rows until OnUpdate gives it
// one.
GroupView::GroupView(Editor& editor_, Tessaline::HintFile& hints, Interface& interface_)
    : interface(interface_), editor(editor_)
{
    m_class = &kObjectType;
    // The callback captures this and must leave the signal before the view goes away.
    selectionListener = [this](u32) { Update(); };
    interface.GetSignal().Append(selectionListener);
    list = Reference<List, false>(new (*Strova::Detail::kStandardAllocator) List(*this));
    // padView stays null when no maker is installed.
    if (g_createpadview) padView = g_createpadview(*this, hints);
    Tessaline::SetHint(padsButton, hints, Key("PadView"));
    Tessaline::SetHint(trackButton, hints, Key("GrpTrk"));
    const Graphics& g = editor.graphics;
    SetStyle(Or(g.groupView));
    footer.SetStyle(Or(g.footer));
    padsButton.SetStyle(Or(g.padsBtn));
    trackButton.SetStyle(Or(g.trackBtn));
    column.SetAxis(true, false, false, false);
    list->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    list->SetParent(column);
}

GroupView::~GroupView()
{
    // Selection callbacks are stopped first, then the children are detached. In pad mode the pads
    // button sits in the page's footer, so it is taken out before the page itself.
    selectionListener.Leave();
    padsButton.Detach();
    trackButton.Detach();
    if (!padView.IsNull()) padView->Detach();
    list->Detach();
    footer.Detach();
    column.Detach();
}

// The button's selected state is the only record of the mode; there is no separate flag to keep in
// sync.
bool GroupView::PadsEnabled() const { return padsButton.CheckState(RAZ::Object::kSelected); }

void GroupView::EnablePads(bool on)
{
    RAZ::Select(padsButton, on);
    Update();
}

// Lays out the same objects for either mode. The footer moves between the column in pad mode and
// the view itself in group mode, and the pads button moves between the page's footer and this one,
// so each branch has to set parent and alignment for all of them again.
void GroupView::OnUpdate()
{
    if (PadsEnabled())
    {
        RAZ::Select(padsButton, true);
        int pad = -1;
        if (!padView.IsNull())
        {
            // The page is brought up to date at once because its selected pad, read on the next
            // line, decides which filter the list gets.
            padView->Update();
            RAZ::Detail::UpdateNow(*padView);
            pad = padView->GetSelectedPad();
        }
        list->filterOwner = this;
        // With no pad selected or no page, the filter rejects every group and the list shows only
        // its add button.
        list->filter = pad < 0 ? &FilterNone<false> : &FilterPad;
        list->noun = MakeView(L"Layer");
        list->Update();
        column.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        column.SetParent(*this);
        footer.SetAxis(false, false, false, false);
        padsButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        if (!padView.IsNull())
        {
            padsButton.SetParent(padView->GetFooter());
            padsButton.SendBottom();
        }
        else
            padsButton.SetParent(footer);
        trackButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        trackButton.SetParent(footer);
        footer.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        footer.SetParent(column);
        if (!padView.IsNull())
        {
            padView->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            padView->SetParent(*this);
        }
    }
    else
    {
        // The page is detached but not destroyed, so its audition setting can still be read by
        // Encode in group mode.
        if (!padView.IsNull()) padView->Detach();
        RAZ::Select(padsButton, false);
        list->filterOwner = this;
        list->filter = &FilterNone<true>;
        list->noun = MakeView(L"Group");
        list->Update();
        footer.SetAxis(true, false, false, false);
        trackButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationNear);
        trackButton.SetParent(footer);
        padsButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationFar);
        padsButton.SetParent(footer);
        footer.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        footer.SetParent(*this);
        column.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        column.SetParent(*this);
    }
    // The sibling order is set last, once both branches have finished attaching objects.
    padsButton.SendBottom();
    RAZ::Select(trackButton, interface.AutoFocusEnabled());
    column.SendTop();
}

bool GroupView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown) return false;
    if (&source == &trackButton)
    {
        // The interface owns the auto focus state; Update then copies it to the button.
        interface.EnableAutoFocus(!interface.AutoFocusEnabled());
        Update();
        return true;
    }
    if (&source == &padsButton)
    {
        RAZ::Select(padsButton, !PadsEnabled());
        Update();
        return true;
    }
    return false;
}

// Both branches end in SetPadRootKey with the same default root; only the audition toggle needs
// the page.
void GroupView::Reset()
{
    EnablePads(true);
    if (!padView.IsNull())
    {
        padView->SetRoot(PadView::kDefaultRoot);
        padView->EnableAudition(true);
    }
    else
        SetPadRootKey(interface.GetOriscaEngine(), PadView::kDefaultRoot);
}

void GroupView::Encode(Strova::Data::Encoder& encoder) const
{
    // Pad mode with audition on gives 1 | 4 = 5. Without a page the audition bit is written as 0.
    const u16 word = u16((PadsEnabled() ? 1u : 0u) | (Private::Audition(*this) ? 4u : 0u));
    encoder.Append(word);
}

void GroupView::Decode(Strova::Data::Decoder& decoder, bool restoreAudition)
{
    u16 word = 0;
    // A failed read leaves mode and audition as they were.
    if (!decoder.Read(word)) return;
    RAZ::Select(padsButton, (word & 1) != 0);
    Update();
    // With restoreAudition false the stored bit is ignored and the page keeps its current setting.
    if (restoreAudition && !padView.IsNull()) padView->EnableAudition((word & 4) != 0);
}

void GroupView::OpenSample(const DSP::Sample& sample)
{
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Replace Group"));
    if (PadsEnabled())
    {
        // The single sample is wrapped in a list because both ReplaceLayer and DropOnList take
        // one.
        Reference<SampleList> samples(new (*Strova::Detail::kStandardAllocator) SampleList());
        samples->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(&sample), 0, 0xFFFFFFFFu});
        if (!padView.IsNull())
            padView->ReplaceLayer(*samples);
        else
            DropOnList(*samples);
        return;
    }
    // In group mode the sample replaces the content of the focus group; with no focus group
    // nothing is changed.
    if (Group* focus = interface.GetFocusGroup())
    {
        // Keeps the group alive while it is cleared and given its new zone.
        Reference<Group> hold(focus);
        OriscaX::Clear(*focus);
        interface.AddZone(step, *focus, sample, 0, 128, 60);
    }
}

void GroupView::AddListItem()
{
    if (PadsEnabled())
    {
        Zove::Transaction step(interface.GetEngine(), MakeView(L"Add Layer"));
        // Taken before the layer is created, since this may first have to select pad 0.
        const u32 pad = Private::TakePad(*this);
        if (!padView.IsNull())
            padView->CreateLayer(step, pad);
        else
            interface.AddGroup(step);
        return;
    }
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Add Group"));
    interface.AddGroup(step);
}

// Sets a range of exactly one key, which is the form FilterPad looks for, and makes that key the
// root.
void GroupView::SetKey(Zone& zone, u8 key)
{
    SetKeyRange(zone, key, 1);
    SetRootKey(zone, key);
}

void GroupView::DropOnListItem(Group& group, const SampleList& samples)
{
    // An empty drop returns before a pad is selected, a step is opened or the group is cleared.
    if (samples.GetValue().Empty()) return;
    const u32 pad = Private::TakePad(*this);
    const bool pads = PadsEnabled();
    Zove::Transaction step(interface.GetEngine(), MakeView(pads ? L"Replace Layer" : L"Replace Group"));
    Reference<Group> hold(&group);
    // A layer that also plays other keys (an imported kit's group) loses only its zones on the pad.
    if (const int key = Private::PadKey(*this, pad); pads && Detail::ElsewhereToo(group.zones.GetFirst(), key))
        Detail::DiscardOnKey(group, key);
    else
        OriscaX::Clear(group);
    for (const DSP::SampleRef& ref : samples.GetValue())
    {
        // Entries without a sample are skipped. In pad mode each new zone is then placed on the
        // pad's key alone, which keeps the group listed under that pad.
        if (ref.sample.IsNull()) continue;
        Zone& zone = interface.AddZone(step, group, *ref.sample, 0, 128, 60);
        if (pads) SetKey(zone, Private::PadKey(*this, pad));
    }
}

// The modes differ in what they create: three samples dropped in pad mode become three layers of
// one zone each, while in group mode they become one group with three zones.
void GroupView::DropOnList(const SampleList& samples)
{
    if (PadsEnabled())
    {
        Zove::Transaction step(interface.GetEngine(), MakeView(L"Add Layer"));
        // Covers the whole loop, in which every CreateLayer call moves the focus. Declared after
        // the transaction, it is destroyed before it, so the batch closes while the step is still
        // open.
        Tessaline::AbstractSelection::BulkAction batch(interface);
        const u32 pad = Private::TakePad(*this);
        for (const DSP::SampleRef& ref : samples.GetValue())
        {
            if (ref.sample.IsNull()) continue;
            Group& layer = padView.IsNull() ? interface.AddGroup(step) : padView->CreateLayer(step, pad);
            Zone& zone = interface.AddZone(step, layer, *ref.sample, 0, 128, 60);
            SetKey(zone, Private::PadKey(*this, pad));
        }
        return;
    }
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Add Group"));
    Group& group = interface.AddGroup(step);
    for (const DSP::SampleRef& ref : samples.GetValue())
        if (!ref.sample.IsNull()) interface.AddZone(step, group, *ref.sample, 0, 128, 60);
}

// The option key chooses between copy and move. Only the groups in the payload are used; the
// origin index is not read.
void GroupView::DropOnList(const GroupList& groups)
{
    const GroupRefs& dragged = Strova::Get<1>(groups.GetValue());
    if (dragged.Empty()) return;
    const bool copy = (Strova::System::GetModifierKeys() & Strova::System::kModifierOption) != 0;
    if (PadsEnabled())
    {
        Zove::Transaction step(interface.GetEngine(), MakeView(copy ? L"Copy Layers" : L"Move Layers"));
        const u32 pad = Private::TakePad(*this);
        bool add = false;
        for (const auto& source : dragged)
        {
            // A copy leaves the source on its own pad and works on the duplicate; a move relabels
            // and remaps the source itself.
            Group& g = copy ? Duplicate(*source) : *source;
            if (!padView.IsNull()) padView->ReassignLayer(g, pad);
            // The first group replaces the selection and later ones are added, so exactly the
            // dropped groups end up selected.
            interface.SelectGroup(g, add);
            add = true;
        }
        return;
    }
    // In group mode a drop without the option key changes nothing and opens no step.
    if (!copy) return;
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Copy Groups"));
    bool add = false;
    for (const auto& source : dragged)
    {
        interface.SelectGroup(Duplicate(*source), add);
        add = true;
    }
}

// Tells whether a group is a layer of the selected pad, first by its zones and then by its label,
// so a layer that has no zones yet is still found. The owner must be a GroupView, which OnUpdate
// ensures by passing itself.
bool GroupView::FilterPad(Strova::Object& owner, const Group& group)
{
    auto& view = static_cast<GroupView&>(owner);
    const int pad = view.padView.IsNull() ? 0 : view.padView->GetSelectedPad();
    if (pad < 0 || pad > 15) return false;
    const int key = int(GetPadRootKey(view.interface.GetOriscaEngine())) + pad;
    for (const Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
    {
        // The low byte is the first key and the next byte the number of keys. With root 36 and pad
        // 2, a zone matches when the bytes are 38 and 1; a wider range containing key 38 does not.
        const u32 range = GetKeyVelRange(*z);
        if (((range >> 8) & 0xFF) == 1 && int(range & 0xFF) == key) return true;
    }
    // The last two digits add 33 times the tens plus the ones to the hash. "Pad 03 / 12" is
    // therefore 33 + 2 - 1 = 34 above kPadIDs[2], and "Pad 03 / 99" is 305 above, the last value
    // inside the window. The first comparison keeps the unsigned subtraction from wrapping.
    const u64 h = HashLabel(SamplerV3::GetLabel(group).GetView());
    return h >= kPadIDs[pad] && h - kPadIDs[pad] < kPadWindow;
}

// Root access goes straight to the engine's property, so the page, PadKey and FilterPad all work
// from the same value.
void GroupView::PadView::SetRoot(s8 root) { SetPadRootKey(owner.interface.GetOriscaEngine(), root); }

s8 GroupView::PadView::GetRoot() const { return GetPadRootKey(owner.interface.GetOriscaEngine()); }

// Both arguments are zero-based: pad 2 and layer 0 give "Pad 03 / 01", whose hash is kPadIDs[2].
// Layer index 98 gives the last number, 99, that the window in FilterPad covers. Changing spacing
// or padding here would break that match.
WText GroupView::PadView::MakePadName(u32 pad, u32 layer)
{
    WText name(MakeView(L"Pad "));
    name.Push(Strova::ToWString(pad + 1, 2).GetView());
    name.Push(MakeView(L" / "));
    name.Push(Strova::ToWString(layer + 1, 2).GetView());
    return name;
}
} // namespace OriscaX
