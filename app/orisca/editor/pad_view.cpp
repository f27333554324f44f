#include "app/orisca/editor/pad_view.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/ui/hints.h"
#include "app/orisca/graphics.h"
#include "app/ui/note_names.h"
#include "orisca/group_edit.h"
#include "strova/core/convert.h"
#include "strova/glx/standard_messages.h"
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
using Detail::Or;

// The root editor stops where the sixteenth pad is still a MIDI key.
constexpr float kHighestRoot = 112.0f;

// A one-key zone's key, or -1.
int OneKey(const Zone& zone)
{
    const u32 range = GetKeyVelRange(zone);
    return ((range >> 8) & 0xFF) == 1 ? int(range & 0xFF) : -1;
}

bool LabelOfPad(const Group& group, u32 pad)
{
    const u64 h = GroupView::HashLabel(SamplerV3::GetLabel(group).GetView());
    return h >= GroupView::kPadIDs[pad] && h - GroupView::kPadIDs[pad] < GroupView::kPadWindow;
}
} // namespace

struct PadPage::Private
{
    static int Root(const PadPage& v) { return int(v.GetRoot()); }

    // The pad the focus group sits on, or the current selection when it sits on none.
    static int PadOfFocus(const PadPage& v, const Group& focus)
    {
        const int root = Root(v);
        if (!focus.zones.Empty())
        {
            for (const Zone* z = focus.zones.GetFirst(); z; z = z->GetNext())
                if (const int key = OneKey(*z); key >= root && key < root + 16) return key - root;
            return v.selectedPad;
        }
        const WText label = SamplerV3::GetLabel(focus);
        if (label.GetSize() != 11) return v.selectedPad;
        const int n = Strova::ToInt(label.GetView().Sub(4, 2));
        return n >= 1 && n <= 16 ? n - 1 : v.selectedPad;
    }

    static void BeginRootDrag(PadPage& v)
    {
        Reference<Zove::Internal::NetworkTransaction, false> open(
            &v.interface.GetOriscaEngine().GetTopNetwork().AquireTransaction(MakeView(L"Set Pad Root")));
        EndRootDrag(v);
        for (u32 pad = 0; pad < 16; ++pad)
        {
            v.dragSnapshot[pad] = v.CollectLayers(pad);
            for (const Reference<Group>& layer : v.dragSnapshot[pad])
                for (Zone* z = layer->zones.GetFirst(); z; z = z->GetNext())
                    v.dragRecords.Push(z->Begin());
        }
    }

    static void MoveLayers(PadPage& v, int root)
    {
        Zove::Transaction step(v.interface.GetOriscaEngine(), MakeView(L"Set Pad Root"));
        for (u32 pad = 0; pad < 16; ++pad)
        {
            const u8 key = u8(root + int(pad));
            for (const Reference<Group>& layer : v.dragSnapshot[pad])
                for (Zone* z = layer->zones.GetFirst(); z; z = z->GetNext())
                    GroupView::SetKey(*z, key);
        }
    }

    static void EndRootDrag(PadPage& v)
    {
        v.dragRecords.Clear();
        for (Layers& layers : v.dragSnapshot)
            layers.Clear();
    }
};

PadPage::Pad::Pad(PadPage& view_, u32 index_) : view(view_), index(index_)
{
    SetStyle(Or(Graphics::Acquire().pad));
}

bool PadPage::Pad::OnMessage(RAZ::Object&, RAZ::Msg&) { return false; }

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

PadPage::Layers PadPage::CollectLayers(u32 pad) const
{
    Layers layers;
    const int key = Private::Root(*this) + int(pad);
    for (const Group& group : interface.GetSamplerComponent().groups)
    {
        bool take = false;
        if (group.zones.Empty())
            take = LabelOfPad(group, pad);
        else
            for (const Zone* z = group.zones.GetFirst(); z && !take; z = z->GetNext())
                take = OneKey(*z) == key;
        if (take) layers.Push(Reference<Group>(const_cast<Group*>(&group)));
    }
    return layers;
}

WText PadPage::NextLayerLabel(u32 pad) const
{
    return IncrementGroupLabel(interface.GetSamplerComponent(), MakePadName(pad, 0));
}

Group& PadPage::CreateLayer(Zove::Transaction& transaction, u32 pad)
{
    Group& group = interface.AddGroup(transaction);
    SamplerV3::SetLabel(group, NextLayerLabel(pad).GetView());
    return group;
}

void PadPage::ReassignLayer(Group& group, u32 pad)
{
    SamplerV3::ClearLabel(group);
    SamplerV3::SetLabel(group, NextLayerLabel(pad).GetView());
    const u8 key = u8(Private::Root(*this) + int(pad));
    for (Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
        GroupView::SetKey(*z, key);
}

void PadPage::ReplaceLayer(const GroupView::SampleList& samples)
{
    Group* focus = interface.GetFocusGroup();
    const auto& list = samples.GetValue();
    if (!focus || list.Empty()) return;
    WText label(MakeView(L"Open "));
    if (list.GetSize() == 1 && !list[0].sample.IsNull())
        label.Push(Detail::FileNameOf(*list[0].sample).GetView());
    else
        label.Push(MakeView(L" samples"));
    Zove::Transaction step(interface.GetOriscaEngine(), label.GetView());
    if (selectedPad < 0)
    {
        selectedPad = 0;
        Update();
    }
    bool layer = false;
    for (const Reference<Group>& g : CollectLayers(u32(selectedPad)))
        layer = layer || g.Get() == focus;
    Reference<Group> hold(focus);
    if (layer)
        owner.DropOnListItem(*focus, samples);
    else
        owner.DropOnList(samples);
}

void PadPage::EnableAudition(bool on) { RAZ::Select(auditionButton, on); }

bool PadPage::AuditionEnabled() const { return auditionButton.CheckState(RAZ::Object::kSelected); }

void PadPage::OnUpdate()
{
    rootEditor.SetValue(float(Private::Root(*this)));
    for (u32 i = 0; i < 16; ++i)
    {
        pads[i]->Select(false);
        pads[i]->Activate(!CollectLayers(i).Empty());
    }
    const Group* focus = interface.GetFocusGroup();
    if (focus != lastFocus)
    {
        lastFocus = focus;
        selectedPad = focus ? Private::PadOfFocus(*this, *focus) : -1;
    }
    if (selectedPad >= 0 && selectedPad < 16) pads[selectedPad]->Select(true);
}

void PadPage::OnClock(float)
{
    if (keyboard.changes == lastCounter) return;
    lastCounter = keyboard.changes;
    const u8 root = u8(GetRoot());
    for (u32 i = 0; i < 16; ++i)
    {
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
        EnableAudition(!AuditionEnabled());
        return true;
    }
    if (&source == &rootEditor && message.key == RAZ::Keys::kTransaction)
    {
        const int v = int(std::lround(rootEditor.GetValue()));
        switch (RAZ::IsTransaction(message))
        {
        case RAZ::kTransactionBegin: Private::BeginRootDrag(*this); break;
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

Reference<GroupView::PadView, false> MakePadPage(GroupView& owner, Tessaline::HintFile& hints)
{
    return Reference<GroupView::PadView, false>(new (*Strova::Detail::kStandardAllocator) PadPage(owner, hints));
}
} // namespace OriscaX
