/*
 * Runs the sampler's editor: a header with voice count and presets, a sample display with range
 * markers, and tabs for editing and mapping. OnMessage turns input into edits of the model through
 * `interface`, the engine or the component. The interface's signal asks for an update, and
 * OnUpdate reads the model back into the widgets. viewFlags says which views are open, and a
 * change to it takes effect when OnUpdate finds it different from appliedFlags. OnClock follows
 * the sounding voices separately. OnEncode and OnDecode keep the view's state in the module's
 * metadata, and a static initialiser at the end registers the factory.
 */
#include "app/orisca/editor/editor.h"
#include "app/editor_init.h"
#include "app/orisca/editor/group_view.h"
#include "app/orisca/editor/map_editor.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/editor/param_area.h"
#include "app/orisca/editor/param_page.h"
#include "app/ui/presses.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/styles.h"
#include "orisca/group_edit.h"
#include "quib/interface_slot.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/atomic.h"
#include "zove/transaction.h"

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
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

// The run-time class record, linked to the base editor's. The constructor puts it into m_class, so
// that an object of this type reports this class and not the base.
const Strova::ObjectClass Editor::kObjectType(&Tessaline::Editor::kObjectType, &Strova::RunTimeTypeIndex<Editor>::value, "OriscaX::Editor",
                                  Strova::Key("OriscaX::Editor"));
// A hook read once in the constructor, so a replacement affects editors made afterwards. When it
// is null the editor has no paramArea and shows the plain editPage instead.
ParamAreaMaker g_createparamarea = &MakeParamPage;

namespace
{
using Detail::NullStyle;
using Detail::Or;

// The acquire order makes sure that whatever a writer on another thread stored before its matching
// release store is visible after this read.
template <class T> T LoadAcquire(const T& value) { return Strova::System::AtomicLoad(value, Strova::System::kAcquire); }

using Tessaline::IsLeftPress;

WText Decimal(u32 value) { return Strova::ToWString(value); }

// The sample-list payload of a drag message, when the dragged object carries a non-null one.
const DSP::SampleRefList* DraggedSamples(const RAZ::Msg& message, Key key)
{
    RAZ::Object* source = RAZ::IsDragDrop(message, key);
    return source ? RAZ::GetDragPayload<DSP::SampleRefList>(*source) : nullptr;
}

// The first group whose label hashes to the first pad's identifier.
Group* FindPadGroup(const SamplerV3::Component& component)
{
    for (Group* g = component.groups.GetFirst(); g; g = g->GetNext())
        if (Editor::GroupView::HashLabel(SamplerV3::GetLabel(*g).GetView()) == Editor::GroupView::kPadIDs[0])
            return g;
    return nullptr;
}

// The pad group found (or null); its first zone's low key becomes the stored root key.
Group* ApplyPadGroup(Editor& e)
{
    // Null leaves the flags and the root key untouched, and the callers use it to choose their
    // fallback.
    Group* pad = FindPadGroup(e.component);
    if (!pad) return nullptr;
    e.viewFlags |= Editor::kGroupsFlag;
    // The lowest byte of the range is the low key. A pad group without zones keeps the root key
    // already stored.
    if (const Zone* first = pad->zones.GetFirst()) SetPadRootKey(e.engine, s8(GetKeyVelRange(*first) & 0xFF));
    return pad;
}
} // namespace

// Stateless helpers that work on the editor they are given. As a nested type this has the access
// of a member, so the helpers need no declarations of their own in the class.
struct Editor::Private
{
    // `bit` is a position and not a mask: 0 flips the value 1. Nothing is shown or hidden here;
    // the update asked for at the end compares the flags and applies them.
    static void OnToggleView(Editor& e, u32 bit)
    {
        e.viewFlags ^= u8(1u << bit);
        e.Realign();
        e.Update();
    }

    static void OnToggleLoop(Editor& e)
    {
        const auto zones = e.interface.GetSelectedZones();
        if (zones.size == 0) return;
        // The first selected zone decides for the whole edit: if it loops, the step is "Disable
        // Loop", whatever the other zones do.
        const bool loops = zones[0]->LoopEnabled();
        // When no transaction can be opened the toggle is dropped, so no edit happens outside a
        // named step.
        if (!e.interface.BeginTransaction(WText(MakeView(loops ? L"Disable Loop" : L"Enable Loop")))) return;
        e.interface.EnableLoop(!loops);
        e.interface.EndTransaction();
    }

    // The open view decides where the sample goes, and the mapping page wins when both flags are
    // set. With neither view open the focused group's content is replaced; without a focused group
    // nothing is loaded, though focus is still requested.
    static void LoadSample(Editor& e, const DSP::Sample& sample)
    {
        if (e.viewFlags & kMappingFlag)
            e.mapEditor->OpenSample(sample);
        else if (e.viewFlags & kGroupsFlag)
            e.groupView->OpenSample(sample);
        else if (Group* group = e.interface.GetFocusGroup())
        {
            // The transaction spans both the clearing and the new zone, so one undo brings the old
            // content back.
            Zove::Transaction step(e.engine, Detail::OpenLabel(sample).GetView());
            // Keeps the group alive while its content is cleared and rebuilt.
            Reference<Group> hold(group);
            OriscaX::Clear(*group);
            e.interface.AddZone(step, *group, sample, 0, 128, 60);
        }
        Reference<RAZ::Event> focus(new (*Strova::Detail::kStandardAllocator) RAZ::Event(Key("RequestFocus")));
        e.Emit(*focus);
    }

    // One drag of a marker is one undo step: begin opens it, each perform writes the markers'
    // current range, and the end closes it. A nonzero index means the loop range, zero the trim.
    // Nothing happens without a selected zone.
    static void OnEditRange(Editor& e, RAZ::Msg& message)
    {
        const u32 stage = RAZ::IsTransaction(message);
        const bool loop = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0) != 0;
        if (e.interface.GetSelectedZones().size == 0) return;
        const auto& range = e.markers->GetRange(loop);
        switch (stage)
        {
        case RAZ::kTransactionBegin:
        {
            WText name(MakeView(L"Edit "));
            name.Push(MakeView(loop ? L"Loop" : L"Trim"));
            e.interface.BeginTransaction(name);
            break;
        }
        case RAZ::kTransactionPerform:
            e.interface.SetTrim(loop, int(Strova::Get<0>(range)), int(Strova::Get<1>(range)));
            break;
        // End and cancel both arrive here and close the transaction in the same way.
        default:
            e.interface.EndTransaction();
            break;
        }
    }

    static void PopulateVoiceGroupMenu(Editor& e, u32 which, RAZ::Menu& menu)
    {
        RAZ::Object& off = menu.AddItem(MakeView(kChokeGroupLabels[0]), 0);
        menu.AddSeparator();
        // This list leaves out the separator, so items[b] is voice group b and items[0] the entry
        // for no group. The menu's own indices run one higher from group 1 on.
        Strova::Array<RAZ::Object*> items;
        items.Push(&off);
        for (u32 i = 1; i <= 8; ++i)
        {
            WText text(MakeView(L"Group "));
            text.Push(MakeView(kChokeGroupLabels[i]));
            items.Push(&menu.AddItem(text.GetView(), 0));
        }
        if (const Group* focus = e.interface.GetFocusGroup())
        {
            const u32 words = GetVoiceGroups(*focus);
            // The low 16 bits hold the choke group and the high 16 the cycle group: 0x00020003 is
            // choke 3 and cycle 2. A group above 8 has no item, so none is selected.
            const u32 b = which == 0 ? (words & 0xFFFF) : (words >> 16);
            const u32 index = b == 0 ? 0 : b + 1;
            // The separator sits at menu index 1; the groups follow it.
            if (index == 0)
                RAZ::Select(*items[0], true);
            else if (b <= 8)
                RAZ::Select(*items[b], true);
        }
    }

    // `i` is the position in the menu, and each popup turns it into a value in its own way, so the
    // order in which the menus are filled must match the arithmetic here.
    static void OnMenuSelect(Editor& e, RAZ::Object& popup, u32 i)
    {
        if (&popup == &e.polyphonyPopup)
        {
            // The items stand for powers of two: 0 gives 1 voice, 3 gives 8 and 7 gives 128.
            // Higher indices are ignored.
            if (i < 8)
            {
                Zove::Transaction step(e.engine, MakeView(L"Set Polyphony"));
                e.component.SetPolyphony(u16(1u << i));
            }
        }
        else if (&popup == &e.chokePopup || &popup == &e.cyclePopup)
        {
            // The separator is item 1: item n + 1 is voice group n.
            const u32 v = (i > 1 ? i : 1) - 1;
            e.interface.SetVoiceGroup(&popup == &e.cyclePopup, u16(v));
        }
        else if (&popup == &e.outputPopup)
            e.interface.SetOutput(i);
    }

    static void ExportSFZ(Editor& e)
    {
        Engine* engine = &e.engine;
        Editor* editor = &e;
        // The lambda gets the path to write to. A failed export is reported over the editor, and
        // the result goes back to ExportAs as well.
        Tessaline::ExportAs(e.engine, MakeView(L"Export SFZ"), MakeView(Engine::kSFZ), [engine, editor](WView path) {
            const bool saved = engine->ExportSFZ(path);
            if (!saved) Tessaline::SayNotSaved(*editor, path);
            return saved;
        });
    }

    // The newest voice's zone and play position when it plays the focused group.
    static bool ReadPlayPosition(const Editor& e, const Zone*& zone, double& position)
    {
        // Whether the zone belongs to the focused group is checked by OnClock, not here. `zone`
        // and `position` mean something only when the result is true.
        const SamplerV3::VoiceManager& vm = e.component.GetVoiceManager();
        const u32 size = vm.ringSize;
        // Without a ring, or with one shorter than its stated size, there is nothing to read, and
        // the modulo below would divide by zero for size 0.
        if (size == 0 || vm.ring.GetSize() < size) return false;
        const u32 counter = LoadAcquire(vm.startCounter);
        // The newest entry is the one before the counter. Adding size before subtracting 1 keeps
        // the unsigned value from wrapping: with size 8, counter 0 gives slot 7 and counter 9
        // gives slot 0.
        const SamplerV3::VoiceRef* voice = LoadAcquire(vm.ring[(counter % size + size - 1) % size]);
        const auto* block = voice ? static_cast<const SamplerV3::VoiceBlockImpl*>(LoadAcquire(voice->block)) : nullptr;
        if (!block) return false;
        // The mask keeps the lane between 0 and 3, whatever value is read.
        const u32 lane = LoadAcquire(voice->lane) & 3;
        // A lane counts as playing while its busy value is negative; zero or more means there is
        // no position to show.
        if (LoadAcquire(block->laneBusy[lane]) >= 0) return false;
        zone = LoadAcquire(block->laneZone[lane]);
        position = block->position[lane];
        return zone != nullptr;
    }

    static void UpdateDrumMap(Editor& e)
    {
        // The interface is looked up again on each update, so the pointer follows a drum map that
        // appears or goes away. It is null when there is none, and the users of drumMap check for
        // that.
        Tessaline::Engine::iDrumMap* found = Quib::FindInterface<Tessaline::Engine::iDrumMap>(e.engine);
        if (found != e.drumMap) e.drumMap = found;
    }

    static void ApplyFlags(Editor& e)
    {
        // Recording the flags here is what keeps OnUpdate from calling this again until they
        // change.
        e.appliedFlags = e.viewFlags;
        e.tabGroup.pages->SetIndex((e.viewFlags & kMappingFlag) ? 1 : 0);
        // The usage report counts either mapping flag, while the page shown above follows
        // kMappingFlag alone.
        const bool mapping = (e.viewFlags & (kMappingFlag | kMappingReportFlag)) != 0;
        e.engine.GetUsage().SetState("Mapping", Strova::Debug::kBool[mapping ? 1 : 0]);
        e.engine.GetUsage().SetState("Groups", Strova::Debug::kBool[(e.viewFlags & kGroupsFlag) ? 1 : 0]);
        if (e.viewFlags & kGroupsFlag)
        {
            e.groupView->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            e.groupView->SetParent(e.displayBox);
            e.groupView->SendBottom();
        }
        else
            e.groupView->Detach();
        RAZ::Select(e.groupsButton, (e.viewFlags & kGroupsFlag) != 0);
        // The loop button is a child of this overlay, so it depends on the overlay being shown.
        e.sampleDisplay.overlay->Show((e.viewFlags & kMappingFlag) != 0);
    }
};

Strova::Address Editor::GetStateAddress() { return Detail::ByteAddress(Key(kChunkKey)); }

Strova::Address Editor::GetRootKeyAddress() { return Detail::ByteAddress(GroupView::PadView::kRootKey); }

Editor::Editor(Engine& engine_)
    : Tessaline::Editor(engine_, kChunkKey), engine(engine_), component(engine_.GetComponent()),
      hints(&Tessaline::HintFile::Retrieve(MakeView(L"orisca-hints.txt"))), interface(engine_),
      graphicsHeld(&Graphics::Acquire()), graphics(*graphicsHeld)
{
    m_class = &kObjectType;
    polyphonyText = Reference<RAZ::Text>(new (*Strova::Detail::kStandardAllocator) RAZ::Text());
    groupView = Reference<GroupView, false>(new (*Strova::Detail::kStandardAllocator) GroupView(*this, *hints, interface));
    markers = Reference<DSP::SampleDisplay::Markers, false>(new (*Strova::Detail::kStandardAllocator)
                                                                 DSP::SampleDisplay::Markers(sampleDisplay));
    nameDisplay = Reference<DSP::SampleDisplay::NameDisplay, false>(
        new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay::NameDisplay(sampleDisplay));
    // paramArea stays null when the hook is null, so every later use checks it first.
    if (g_createparamarea) paramArea = g_createparamarea(interface, *hints);
    mapEditor = MapEditor::Create(*this);

    // Every signal from the interface asks for an update, which is how edits and selections made
    // in any of the sub-views reach the widgets here.
    interfaceListener = [this](u32) { Update(); };
    interface.GetSignal().Append(interfaceListener);
    // An editor opened on a component with groups starts with the first one in focus.
    if (Group* first = component.groups.GetFirst()) interface.SelectGroup(*first, false);
    Tessaline::SetHint(groupsButton, *hints, Key("GrpView"));
    Tessaline::SetHint(polyphonyPopup, *hints, Key("Voices"));
    Tessaline::SetHint(panicButton, *hints, Key("Panic"));
    Tessaline::SetHint(loopButton, *hints, Key("Loop"));
    Tessaline::SetHint(chokePopup, *hints, Key("Choke"));
    Tessaline::SetHint(cyclePopup, *hints, Key("Cycle"));
    Tessaline::SetHint(outputPopup, *hints, Key("Output"));
    // A right press is no toggle: it goes on to the slot's menu.
    RAZ::SetEventHandler(loopButton, RAZ::Keys::kMouseDown,
                         [this](RAZ::Object&, RAZ::Msg& message)
                         {
                             if (!IsLeftPress(message)) return false;
                             Private::OnToggleLoop(*this);
                             return true;
                         });

    SetStyle(Or(graphics.view));
    groupsButton.SetStyle(Or(graphics.listBtn));
    voiceDisplay.SetStyle(Or(graphics.voiceDisplay));
    polyphonyPopup.SetStyle(Or(graphics.polyphony));
    panicButton.SetStyle(Or(graphics.panic));
    sampleDisplay.SetStyle(Or(graphics.sampleDisplay));
    loopButton.SetStyle(Or(graphics.loopBtn));
    tabGroup.SetStyle(Or(graphics.tabGroup));
    for (RAZ::Popup* p : {&chokePopup, &cyclePopup, &outputPopup})
        p->SetStyle(Or(graphics.tabPopup));

    Header& bar = EnableHeader();
    groupsButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    groupsButton.SetParent(bar.left);
    separator.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // The shared styles may not be there, in which case the separator gets the null style.
    separator.SetStyle(Tessaline::styles ? Or(Tessaline::styles->headerSeparator) : NullStyle());
    separator.SetState(Key("special"), 0);
    separator.SetParent(bar.left);
    presetMenu = Reference<RAZ::Object>(Tessaline::PresetMenu::Create(*this).Get());
    presetMenu->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    presetMenu->SetParent(bar.left);
    voiceDisplay.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    voiceDisplay.SetParent(bar.right);
    polyphonyPopup.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    polyphonyPopup.SetParent(voiceDisplay);
    panicButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    panicButton.SetParent(voiceDisplay);

    displayBox.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    displayBox.SetParent(*this);
    sampleDisplay.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    sampleDisplay.SetParent(displayBox);
    loopButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationFar);
    loopButton.SetParent(*sampleDisplay.overlay);

    tabGroup.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    tabGroup.SetParent(*this);
    RAZ::Object& editContent = paramArea.IsNull() ? editPage : static_cast<RAZ::Object&>(*paramArea);
    // "Edit" must stay page 0 and "Mapping" page 1: ApplyFlags sets the page by these numbers, and
    // OnMessage reads any nonzero index as mapping.
    tabGroup.AddItem(MakeView(L"Edit"), editContent);
    tabGroup.AddItem(MakeView(L"Mapping"), *mapEditor);
    tabGroup.pages->SetIndex(0);
    // Both pages at the larger one's measure: "Mapping" keeps the rectangle "Edit" takes.
    tabGroup.pages->EnableAutoSize(true, true);
    popupStrip.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFit);
    popupStrip.SetParent(*tabGroup.tabBar);
    const wchar_t* captions[3] = {L"Choke", L"Cycle", L"Output"};
    RAZ::Popup* popups[3] = {&chokePopup, &cyclePopup, &outputPopup};
    for (u32 i = 0; i < 3; ++i)
    {
        popups[i]->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        RAZ::SetText(*popups[i], WText(MakeView(captions[i])), Key("label"));
        popups[i]->SetParent(popupStrip);
    }

    Update();
    // The clock is switched on last, because OnClock uses the markers and the polyphony text that
    // are set up above.
    EnableOnClock(true);
}

Editor::~Editor()
{
    // A drag still open ends its undo step here, while the editor its end writes still stands.
    interface.EndTransaction();
    // The listener leaves before the widgets are taken apart, so no signal can ask a
    // half-dismantled editor for an update.
    interfaceListener.Leave();
    // Many of these widgets are plain members and not counted references. They leave their parents
    // here, while all of them still exist, and not during the destruction of the members.
    popupStrip.Detach();
    tabGroup.Detach();
    loopButton.Detach();
    markers->Detach();
    nameDisplay->Detach();
    sampleDisplay.Detach();
    groupView->Detach();
    displayBox.Detach();
    voiceDisplay.Detach();
    presetMenu->Detach();
    separator.Detach();
    groupsButton.Detach();
    panicButton.Detach();
    polyphonyPopup.Detach();
    for (RAZ::Popup* p : {&chokePopup, &cyclePopup, &outputPopup})
        p->Detach();
}

// False means that the pads are not on show and the sample was not taken, so the caller can open
// it in another way.
bool Editor::OpenSampleInPadView(const DSP::Sample& sample)
{
    if (!(viewFlags & kGroupsFlag) || !groupView->PadsEnabled()) return false;
    groupView->OpenSample(sample);
    return true;
}

void Editor::OnClock(float)
{
    const u32 polyphony = component.GetPolyphony();
    const u32 active = component.GetVoiceManager().activeCount & 0xFFFF;
    // Both numbers are packed into one word to find a change with one comparison: 16 voices with 5
    // sounding is 0x00100005. The text is rebuilt and the popup realigned only when the word
    // differs.
    const u32 word = (polyphony << 16) | active;
    if (word != clockCache)
    {
        clockCache = word;
        WText text = Decimal(active);
        text.Push(MakeView(kSlash));
        text.Push(Decimal(polyphony).GetView());
        polyphonyText->SetValue(text);
        RAZ::SetText(polyphonyPopup, text);
        ++voiceTextWrites;
        polyphonyPopup.Realign();
    }
    // This far negative position is what the markers get whenever no suitable voice is playing, so
    // an old cursor does not stay behind.
    double cursor = -10000.0;
    const Zone* zone = nullptr;
    double position = 0.0;
    const Group* focus = interface.GetFocusGroup();
    // The voice must play the focused group and the very sample on display; otherwise its position
    // would be drawn over a different waveform.
    if (focus && Private::ReadPlayPosition(*this, zone, position) && &zone->group == focus &&
        sampleDisplay.sample.Get() == zone->sample.Get())
        cursor = position;
    markers->SetPosition(cursor);
}

void Editor::OnUpdate()
{
    Tessaline::Editor::OnUpdate();
    Private::UpdateDrumMap(*this);
    // Flags are applied before the rest, so the page and the group view already match viewFlags
    // when the labels and the sample are filled in.
    if (viewFlags != appliedFlags) Private::ApplyFlags(*this);
    if (const Group* focus = interface.GetFocusGroup())
    {
        const u32 words = GetVoiceGroups(*focus);
        const u32 choke = words & 0xFFFF, cycle = words >> 16;
        // Labels exist for groups 0 to 8. A larger stored number shows the label of group 0 and
        // does not read past the table.
        RAZ::SetText(chokePopup, WText(MakeView(kChokeGroupLabels[choke < 9 ? choke : 0])));
        RAZ::SetText(cyclePopup, WText(MakeView(kChokeGroupLabels[cycle < 9 ? cycle : 0])));
        RAZ::SetText(outputPopup, WText(SamplerV3::GetOutputLabel(focus->GetOutput())));
        // The drum map learns the focus as a key made from the group's id. With no focused group
        // it gets an empty key, which clears the earlier one.
        if (drumMap) drumMap->SetFocus(Key(u32(focus->id)));
    }
    else if (drumMap)
        drumMap->SetFocus(Key());
    const auto zones = interface.GetSelectedZones();
    // With several zones selected, the last one is shown.
    const Zone* shown = zones.size ? zones[zones.size - 1].Get() : nullptr;
    if (shown && !shown->sample.IsNull())
    {
        sampleDisplay.SetSample(*shown->sample, DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu));
        Tessaline::ShowAnalysisProgressBar(sampleDisplay, Key());
        const SamplerV3::FrameRange trim = shown->GetTrim();
        markers->SetRange(false, double(trim.start), double(trim.length));
        if (shown->LoopEnabled())
        {
            const SamplerV3::FrameRange loop = shown->GetLoop();
            markers->EnableLoop(true);
            markers->SetRange(true, double(loop.start), double(loop.length));
            RAZ::Select(loopButton, true);
            // A looping zone is finished here. The lines at the end switch the loop marker and
            // button off for the two other cases, a zone without a loop and no sample at all.
            return;
        }
    }
    else
    {
        sampleDisplay.ClearSample();
        // The overlay's first range: the last zone's trim would end far past the empty display.
        markers->SetRange(false, 0.0, 1.0);
    }
    markers->EnableLoop(false);
    RAZ::Select(loopButton, false);
}

// True means the message is used up. What no branch takes goes to the base editor at the end, so a
// branch that only looks at a message has to fall through.
bool Editor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (IsLeftPress(message))
    {
        if (&source == &groupsButton)
        {
            Private::OnToggleView(*this, 0);
            return true;
        }
        if (&source == &panicButton)
        {
            component.Panic();
            return true;
        }
    }
    // The markers report trim and loop drags as transactions, which OnEditRange turns into undo
    // steps.
    if (&source == markers.Get() && message.key == RAZ::Keys::kTransaction)
    {
        Private::OnEditRange(*this, message);
        return true;
    }
    if (&source == &tabGroup && message.key == Key("Select"))
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        // The all-ones default marks a message without an index; it is left to the base editor and
        // does not count as page 0.
        if (index != 0xFFFFFFFFu)
        {
            viewFlags = u8((viewFlags & ~kMappingFlag) | (index != 0 ? kMappingFlag : 0));
            Update();
            return true;
        }
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == &polyphonyPopup)
            for (const wchar_t* item : kPolyphony)
                menu->AddItem(MakeView(item), 0);
        else if (&source == &chokePopup)
            Private::PopulateVoiceGroupMenu(*this, 0, *menu);
        else if (&source == &cyclePopup)
            Private::PopulateVoiceGroupMenu(*this, 1, *menu);
        else if (&source == &outputPopup)
            for (u32 n = 0; n < component.numOutputs; ++n)
                menu->AddItem(SamplerV3::GetOutputLabel(n), 0);
        // The menu may still deliver a choice after the editor is gone. The weak reference is
        // tested first, and only then is the popup pointer used, since the popups live inside the
        // editor.
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        RAZ::Object* popup = &source;
        RAZ::SetOnMenuSelect(*menu,
                             [self, popup](RAZ::Object&, u32 chosen)
                             {
                                 if (!self.IsAlive()) return;
                                 Private::OnMenuSelect(static_cast<Editor&>(*self), *popup, chosen);
                             });
        return true;
    }
    // A drag is accepted only when it carries a sample list, so other payloads stay open to other
    // targets.
    if (message.key == RAZ::Keys::kDragOver && DraggedSamples(message, RAZ::Keys::kDragOver)) return true;
    if (message.key == RAZ::Keys::kDragDrop)
        if (const DSP::SampleRefList* samples = DraggedSamples(message, RAZ::Keys::kDragDrop))
        {
            // Only the first sample of the list is loaded. A drop with an empty list still counts
            // as handled.
            if (!samples->GetValue().Empty() && !samples->GetValue()[0].sample.IsNull())
                Private::LoadSample(*this, *samples->GetValue()[0].sample);
            return true;
        }
    if (message.key == Key(PopulateMenu::kMessageKey) &&
        RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) == kFileContext)
        if (RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu")))
        {
            PopulateFileMenu(*menu);
            menu->AddSeparator();
            RAZ::Object& item = menu->AddItem(MakeView(L"Export SFZ"), 0);
            RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this]() { Private::ExportSFZ(*this); });
            return true;
        }
    // A click on the waveform selects the zone whose trim covers that frame, among the zones that
    // use the displayed sample.
    if (message.key == Key(DSP::SampleDisplayClickBackgroundMsg::kMessageKey))
    {
        const u32 frame = RAZ::ReadArgument<u32>(message, Key("position"), 0);
        const DSP::Sample* shown = sampleDisplay.sample.Get();
        for (Group* g = component.groups.GetFirst(); g; g = g->GetNext())
            for (Zone* z = g->zones.GetFirst(); z; z = z->GetNext())
            {
                if (z->sample.Get() != shown) continue;
                const SamplerV3::FrameRange trim = z->GetTrim();
                const u32 start = trim.start, length = trim.length;
                // The range includes its start and not its end: start 100 and length 50 match
                // frames 100 to 149. Subtracting after the first test avoids the overflow that
                // start + length could have.
                if (start <= frame && frame - start < length)
                {
                    interface.SelectZone(*z, false);
                    break;
                }
            }
        return true;
    }
    if (message.key == Key(DSP::SampleDisplayOpenMsg::kMessageKey))
        if (const DSP::Sample* sample = RAZ::FindObjectArgument<DSP::Sample>(message, Key("sample")))
        {
            Private::LoadSample(*this, *sample);
            return true;
        }
    return Tessaline::Editor::OnMessage(source, message);
}

void Editor::OnReset()
{
    // The flag is cleared first because ApplyPadGroup, further down, sets it again when there is a
    // pad group.
    viewFlags = u8(viewFlags & ~kGroupsFlag);
    if (Group* first = component.groups.GetFirst())
    {
        interface.SelectGroup(*first, false);
        if (Zone* zone = first->zones.GetFirst())
            interface.SelectZone(*zone, false);
        else
            interface.DeselectAllZones();
    }
    groupView->Reset();
    // The parameter area is reset only when no pad group was found.
    if (!ApplyPadGroup(*this) && !paramArea.IsNull()) paramArea->Reset();
    Update();
}

// The order of these writes is the format: OnDecode has to read the same parts in the same order.
// The optional parameter area comes last, so its absence shifts nothing else. The pad root key is
// not part of it; it lives in the engine's property set.
void Editor::OnEncode() const
{
    Reference<Strova::File::ByteArray> state(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray());
    Strova::Data::Encoder encoder(state->GetValue());
    interface.Encode(encoder);
    encoder.Append(viewFlags);
    groupView->Encode(encoder);
    sampleDisplay.Encode(encoder);
    mapEditor->Encode(encoder);
    if (!paramArea.IsNull()) paramArea->Encode(encoder);
    module.GetMetaData().OnStoreObject(GetStateAddress(), Reference<Strova::Object>(state.Get()));
}

bool Editor::OnDecode(u32)
{
    const u32* context = Strova::Detail::ScopeOf<u32>::GetCurrent();
    // The caller announces a restore through a scoped value. No value, or zero, means an ordinary
    // reload.
    const bool restoring = context && *context != 0;
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(GetStateAddress(), found);
    const Strova::Array<u8>* bytes = found ? &static_cast<Strova::File::ByteArray*>(found)->GetValue() : nullptr;
    // Empty state is treated like missing state, and both go to the defaults below.
    if (bytes && !bytes->Empty())
    {
        Strova::Data::Decoder decoder(bytes->GetView());
        interface.Decode(decoder, restoring);
        u8 stored = 0;
        if (decoder.Read(stored))
        {
            // The page shown survives an ordinary reload: the kept bits come from the view.
            const u8 kept = st_viewflags[restoring ? 1 : 0];
            // Bits set in `kept` come from the view and the rest from the stored byte: stored
            // 0x01, current 0x02 and kept 0x02 give 0x03.
            viewFlags = u8((stored & ~kept) | (viewFlags & kept));
        }
        groupView->Decode(decoder, restoring);
        sampleDisplay.Decode(decoder);
        mapEditor->Decode(decoder);
        if (!paramArea.IsNull()) paramArea->Decode(decoder);
        Update();
        return true;
    }
    if (Group* first = component.groups.GetFirst())
    {
        interface.SelectGroup(*first, false);
        if (Zone* zone = first->zones.GetFirst()) interface.SelectZone(*zone, false);
    }
    if (restoring) viewFlags = u8(viewFlags & ~kMappingFlag);
    sampleDisplay.Reset();
    if (!paramArea.IsNull()) paramArea->Reset();
    // With no stored state, a pad group alone is enough to open the group view with its pads, and
    // the result is true as if state had been read.
    if (ApplyPadGroup(*this))
    {
        groupView->EnablePads(true);
        Update();
        return true;
    }
    viewFlags = u8(viewFlags & ~kGroupsFlag);
    Update();
    return false;
}

void Editor::OnGetSupportedFileTypes(FileTypes& types) const
{
    // The assignment has to come first, since it replaces the whole list; the base editor's types
    // and the instrument files are then added to it.
    types = DSP::Sample::GetFormats();
    Tessaline::Editor::OnGetSupportedFileTypes(types);
    types.Push(WText(MakeView(Engine::kEXS)));
    types.Push(WText(MakeView(Engine::kSFZ)));
    types.Push(WText(MakeView(L"zi")));
}

bool Editor::OnOpen(WView path)
{
    // The instrument files go to the engine's own readers; tried as samples first they would
    // only leave a sample that failed to load, and a log line saying so.
    FileTypes instruments;
    // The base class is asked by name, because this class's own version would add the sample
    // formats and every sample would then be turned away below.
    Tessaline::Editor::OnGetSupportedFileTypes(instruments);
    for (const wchar_t* extension : {Engine::kEXS, Engine::kSFZ, L"zi"})
        instruments.Push(WText(MakeView(extension)));
    for (const WText& extension : instruments)
        if (Strova::File::CheckExtension(path, extension.GetView())) return false;
    const DSP::Sample& sample = DSP::Sample::Retrieve(WText(path));
    // A file none of the loaders could read keeps the library's initial rate.
    if (sample.GetSampleRate() == 1.0f) return false;
    // Holds the sample while it is being loaded into a zone.
    Reference<const DSP::Sample> hold(&sample);
    Private::LoadSample(*this, sample);
    return true;
}

// The engine's own property set, which its drum map reads too: one store for both.
s8 GetPadRootKey(const Engine& engine)
{
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(Detail::ByteAddress(Engine::kPadRootKey), found);
    // A missing value, one of another type and an empty array all give the default root.
    if (!found || !found->IsKindOf(Strova::File::ByteArray::kObjectType)) return Editor::GroupView::PadView::kDefaultRoot;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    return bytes.Empty() ? Editor::GroupView::PadView::kDefaultRoot : s8(bytes[0]);
}

void SetPadRootKey(Engine& engine, s8 root)
{
    // The signed key is stored as one raw byte and cast back by the reader, so a negative value
    // survives: -1 is stored as 0xFF.
    const u8 byte = u8(root);
    Strova::Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator)
                                                Strova::File::ByteArray(Strova::ArrayViewOfType<const u8>(&byte, 1)));
    engine.GetPropertySet().GetSet().OnStoreObject(Detail::ByteAddress(Engine::kPadRootKey), std::move(value));
}

namespace
{
// The caller receives a newly allocated editor and has to take ownership of it.
Strova::Object& CreateEditor(Engine& engine)
{
    auto* editor = new (*Strova::Detail::kStandardAllocator) Editor(engine);
    return *editor;
}
} // namespace

void InstallEditor()
{
    // The current table is copied, one entry is changed and the whole is installed again, so the
    // services set by others stay in place.
    Tessaline::ModuleViewServices services = Tessaline::GetModuleViewServices();
    services.createOriscaEditor = &CreateEditor;
    Tessaline::InstallModuleViewServices(services);
}

namespace
{
// This constant exists for its initialiser, which installs the factory when the program loads; the
// comma expression then yields true.
const bool g_installed = (InstallEditor(), true);
} // namespace
} // namespace OriscaX
