/*
 * Puts the settings of the focused sampler group on one page: an upper row with the engine and amp
 * envelope tabs, pitch, voice effects and mix, and a lower row with the modulators and the
 * modulation matrix. The interface's signal triggers an update, and OnUpdate copies the focused
 * group's state into the controls, reconnecting them only when the focus differs from lastFocus.
 * Presses take the other way: OnMessage reads the focused group to find the new value, then the
 * helpers in Private write it to the whole selection in one transaction. The chosen tab lives in
 * currentPage and is saved with the selections of the effect and modulator parts.
 */
#include "app/orisca/editor/param_page.h"
#include "app/ui/presses.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/graphics.h"
#include "app/orisca/modulation.h"
#include "app/ui/hints.h"
#include "app/ui/value_display.h"
#include "orisca/words.h"
#include "sampler_v3/registrations.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::Key;
using Strova::MakeView;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

// Entry i is the caption for i + 1 voices. Both UnisonCaption and the popup menu rely on that
// offset, so the order and the eight entries must stay in step with their limits.
const Strova::ArrayViewOfType<const wchar_t> ParamPage::kUnison[8] = {L"x1", L"x2", L"x3", L"x4",
                                                                      L"x5", L"x6", L"x7", L"x8"};

namespace
{
using Detail::Or;
using Detail::Place;

// Indices into a group's parameters. The controls connect by them and the reverse switch is read
// and written through its index.
constexpr u32 kPitch = 0, kReverseParam = 1, kGain = 2, kPan = 3, kGlide = 6;


void Put(RAZ::Object& object, const RAZ::Style* style, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
{
    object.SetStyle(Or(style));
    Place(object, parent, positioning, x, y);
}
} // namespace

// Helpers without state of their own; each works on the page or group passed in.
struct ParamPage::Private
{
    // Reads one switch from a single group. OnMessage asks it about the focused group only, and
    // that answer decides the value for the whole selection.
    static bool State(const Group& g, Property property)
    {
        switch (property)
        {
        case kAmpEnvelope: return g.AmpEnvEnabled();
        case kSustain: return g.SustainEnabled();
        case kReverse: return Zove::GetBool(*g.parameters, kReverseParam);
        case kMono: return MonoEnabled(g);
        }
        // Reached only by a value that none of the cases names.
        return false;
    }

    // Writes one value to every selected group instead of flipping each, so a mixed selection ends
    // up uniform. An empty selection returns before a transaction is opened.
    static void SetBoolProperty(ParamPage& a, Property property, bool value)
    {
        const Strova::Array<Group*> groups = SamplerV3::GetSelectedGroups(a.interface);
        if (groups.Empty()) return;
        // Indexed by the Property value, so the names must follow the order of that enumeration.
        static const wchar_t* const kNames[4] = {L"Amp Envelope", L"Sustain", L"Reverse", L"Mono"};
        // Declared outside the loop so that it spans the changes to all groups, which then form
        // one step named after the property and its new value.
        Zove::Transaction step(a.interface.GetOriscaEngine(),
                               Tessaline::GetBoolTransactionString(WText(MakeView(kNames[property])), value).GetView());
        for (Group* g : groups)
            switch (property)
            {
            case kAmpEnvelope: g->EnableAmpEnv(value); break;
            case kSustain: EnableSustain(*g, value); break;
            case kReverse: Zove::SetBool(*g->parameters, kReverseParam, value); break;
            case kMono: EnableMono(*g, value); break;
            }
    }

    // The count is the number of voices, starting at 1, not a menu index. As with the switches,
    // nothing is opened for an empty selection.
    static void SetUnisonOfSelection(ParamPage& a, u32 count)
    {
        const Strova::Array<Group*> groups = SamplerV3::GetSelectedGroups(a.interface);
        if (groups.Empty()) return;
        Zove::Transaction step(a.interface.GetOriscaEngine(), MakeView(L"Set Unison"));
        for (Group* g : groups)
            SetUnison(*g, count);
    }

    // A count outside the table shows its nearest entry.
    static Strova::ArrayViewOfType<const wchar_t> UnisonCaption(unsigned count)
    {
        // A count of 0 gives entry 0, "x1"; 5 gives entry 4, "x5"; 12 gives entry 7, "x8". The
        // test against 1 comes first because count - 1 would wrap around for an unsigned 0.
        return kUnison[count < 1 ? 0 : count > 8 ? 7 : count - 1];
    }

    // The shown page stays attached when it is already in place: a focus change (auto focus
    // while playing) would otherwise end the press of a control held on it.
    static void ShowPage(ParamPage& a)
    {
        // Indexes the table unchecked: Reset, Decode and the tab press keep currentPage at 0 or 1.
        PageTab& shown = a.tabs[a.currentPage];
        for (PageTab& t : a.tabs)
        {
            if (&t == &shown) continue;
            RAZ::Select(t.tab, false);
            t.holder.Detach();
            if (t.page) t.page->Detach();
        }
        RAZ::Select(shown.tab, true);
        // The holder carries the tab's extra buttons and the page its content. Each is placed only
        // if its parent is not yet the right one, which is what keeps a held control attached.
        if (&shown.holder.GetParent() != a.section.header.Get())
            Place(shown.holder, *a.section.header, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFit);
        if (shown.page && &shown.page->GetParent() != a.section.body.Get())
            Place(*shown.page, *a.section.body, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
};

ParamPage::ParamPage(Interface& interface_, Tessaline::HintFile& hints_)
    : hints(hints_), interface(interface_), engineView(interface_, hints_, Or(Graphics::Acquire().engine)),
      voiceFxView(interface_, hints_), matrixView(interface_)
{
    // Captures this, so the destructor has to take the listener off the signal. The signal's
    // argument is ignored: any change refreshes the page.
    changeListener = [this](u32) { Update(); };
    interface.GetSignal().Append(changeListener);
    tabs[0].page = &engineView;
    // The reference in ampEnvelope keeps the envelope alive; the tab merely gets at it from there,
    // as it does with the member engineView.
    ampEnvelope = Strova::Reference<Envelope<false>, false>(new (*Strova::Detail::kStandardAllocator) Envelope<false>(
        interface_, hints_, Or(Graphics::Acquire().modulator)));
    tabs[1].page = ampEnvelope.Get();
    modulators = Strova::Reference<Modulators, false>(new (*Strova::Detail::kStandardAllocator) Modulators(
        interface_, hints_, Or(Graphics::Acquire().modulatorLower)));
    Tessaline::SetHint(sustainButton, hints, Key("ADHSR"));
    Tessaline::SetHint(ampEnvButton, hints, Key("AmpEnv"));
    Tessaline::SetHint(reverseButton, hints, Key("Reverse"));
    Tessaline::SetHint(monoButton, hints, Key("Mono"));
    Tessaline::SetHint(unisonPopup, hints, Key("Unison"));
    Tessaline::SetHint(pitchControl, hints, Key("Pitch"));
    Tessaline::SetHint(glideControl, hints, Key("Glide"));
    Tessaline::SetHint(gainControl, hints, Key("Gain"));
    Tessaline::SetHint(panControl, hints, Key("Pan"));
    pitchControl.SetDragDropID(SamplerV3::kDstPitch);
    gainControl.SetDragDropID(SamplerV3::kDstAmp);
    panControl.SetDragDropID(SamplerV3::kDstPan);

    const Graphics& g = Graphics::Acquire();
    constexpr u8 kFlow = RAZ::kPositioningInline, kPlaced = RAZ::kPositioningFloat;
    constexpr u8 kNear = RAZ::kOrientationNear, kCentre = RAZ::kOrientationCenter, kFar = RAZ::kOrientationFar,
                 kFill = RAZ::kOrientationFit;
    SetStyle(Or(g.view));
    SetAxis(true, false, false, false);
    Place(upperRow, *this, kFlow, kNear, kFill);
    Place(lowerRow, *this, kFlow, kNear, kFill);
    Put(section, g.section, upperRow, kFlow, kNear, kFill);
    const wchar_t* const captions[2] = {L"Engine", L"Amp Env"};
    // The tabs go into the header before any holder does, and in the order of the table, because
    // OnMessage finds the pressed tab by its position among the header's children.
    for (u32 i = 0; i < 2; ++i)
    {
        tabs[i].tab.SetStyle(Or(g.headerTab));
        RAZ::SetText(tabs[i].tab, WText(MakeView(captions[i])));
        Place(tabs[i].tab, *section.header, kFlow, kNear, kFill);
    }
    // These two buttons sit in the second tab's holder, not in the header itself, so ShowPage
    // shows and hides them together with the amp envelope.
    sustainButton.SetStyle(Or(g.headerOption));
    RAZ::SetText(sustainButton, WText(MakeView(L"S")));
    Place(sustainButton, tabs[1].holder, kFlow, kNear, kFill);
    Put(ampEnvButton, g.headerPower, tabs[1].holder, kFlow, kNear, kFill);

    Put(pitchSection, g.pitchSection, upperRow, kFlow, kNear, kFill);
    // The side bar's column, then the controls beside it.
    pitchSection.body->SetAxis(false, false, false, false);
    sideBar.SetStyle(Or(g.sideBar));
    sideBar.SetAxis(true, false, false, false);
    Place(sideBar, *pitchSection.body, kFlow, kNear, kFill);
    Put(unisonPopup, g.sideBarProperty, sideBar, kFlow, kNear, kFill);
    Put(reverseButton, g.sideBarReverse, sideBar, kFlow, kNear, kFill);
    monoButton.SetStyle(Or(g.sideBarProperty));
    RAZ::SetText(monoButton, WText(MakeView(L"M")));
    Place(monoButton, sideBar, kPlaced, kFill, kFar);
    pitchControls.SetAxis(true, false, false, false);
    Place(pitchControls, *pitchSection.body, kFlow, kFill, kFill);
    Put(pitchControl, g.controlsMain, pitchControls, kFlow, kNear, kCentre);
    Put(glideControl, g.controlsSub, pitchControls, kPlaced, kCentre, kFar);

    Put(voiceFxView, g.voiceFx, upperRow, kFlow, kFill, kFill);
    Put(mixSection, g.mixSection, upperRow, kFlow, kNear, kFill);
    Put(gainControl, g.controlsMain, *mixSection.body, kFlow, kNear, kCentre);
    Put(panControl, g.controlsSub, *mixSection.body, kPlaced, kCentre, kFar);

    Place(*modulators, lowerRow, kFlow, kNear, kFill);
    Put(modulationSection, g.lowerSection, lowerRow, kFlow, kFill, kFill);
    Put(matrixView, g.matrix, *modulationSection.body, kFlow, kFill, kFill);
}

// Takes the page apart by hand before the members are destroyed, so that no object is still
// attached to a parent that goes first.
ParamPage::~ParamPage()
{
    // Comes first: a signal arriving later would call Update on a page already partly taken apart.
    changeListener.Leave();
    for (PageTab& t : tabs)
    {
        if (t.page) t.page->Detach();
        t.holder.Detach();
        t.tab.Detach();
    }
    modulators->Detach();
    // Contents are listed before their containers, with the two rows last. The casts give the list
    // a single element type, as the objects are of different classes.
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&sustainButton), static_cast<RAZ::Object*>(&ampEnvButton),
                           static_cast<RAZ::Object*>(&unisonPopup), static_cast<RAZ::Object*>(&reverseButton),
                           static_cast<RAZ::Object*>(&monoButton), static_cast<RAZ::Object*>(&pitchControl),
                           static_cast<RAZ::Object*>(&glideControl), static_cast<RAZ::Object*>(&pitchControls),
                           static_cast<RAZ::Object*>(&sideBar), static_cast<RAZ::Object*>(&gainControl),
                           static_cast<RAZ::Object*>(&panControl), static_cast<RAZ::Object*>(&matrixView),
                           static_cast<RAZ::Object*>(&voiceFxView), static_cast<RAZ::Object*>(&section),
                           static_cast<RAZ::Object*>(&pitchSection), static_cast<RAZ::Object*>(&mixSection),
                           static_cast<RAZ::Object*>(&modulationSection), static_cast<RAZ::Object*>(&upperRow),
                           static_cast<RAZ::Object*>(&lowerRow)})
        o->Detach();
}

// Starts on the amp envelope tab, index 1, unlike Decode, which falls back to the engine tab.
void ParamPage::Reset()
{
    currentPage = 1;
    voiceFxView.Reset();
    modulators->Select(0, 0);
    Update();
}

// The order is the stored format: page, voice effects, then the modulators' part. Decode must read
// the same sequence.
void ParamPage::Encode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(currentPage);
    voiceFxView.Encode(encoder);
    modulators->Encode(encoder);
}

// Voice effects read their own part, but the modulators' part is read here as two bytes, item and
// instance, and applied through Select. A change to what the modulators write therefore needs a
// change here too.
void ParamPage::Decode(Strova::Data::Decoder& decoder)
{
    // Bytes from files index tables: out-of-range values read as the first entry (the
    // modulator list limits its own two).
    u8 page = 0, item = 0, instance = 0;
    decoder.Read(page);
    currentPage = page <= 1 ? page : 0;
    voiceFxView.Decode(decoder);
    decoder.Read(item);
    decoder.Read(instance);
    modulators->Select(item, instance);
    Update();
}

// Handles three cases: a newly focused group, the same group again, and the focus just lost. The
// modulators are updated in all of them.
void ParamPage::OnUpdate()
{
    Group* focus = interface.GetFocusGroup();
    modulators->Update();
    // Connecting is left to a change of focus, so ordinary updates do not disturb the controls.
    // lastFocus is only compared here, never followed; a tab press clears it to get through this
    // test with the same group.
    if (focus && focus != lastFocus)
    {
        lastFocus = focus;
        Private::ShowPage(*this);
        RAZ::Enable(unisonPopup, true);
        RAZ::Enable(reverseButton, true);
        RAZ::Enable(monoButton, true);
        pitchControl.Connect(*focus->parameters, kPitch, interface);
        glideControl.Connect(*focus->parameters, kGlide, interface);
        gainControl.Connect(*focus->parameters, kGain, interface);
        panControl.Connect(*focus->parameters, kPan, interface);
    }
    // Runs on every update, since a group's values can change while it keeps the focus.
    if (focus)
    {
        RAZ::Enable(ampEnvButton, true);
        RAZ::Select(ampEnvButton, focus->AmpEnvEnabled());
        RAZ::Enable(sustainButton, true);
        RAZ::Select(sustainButton, focus->SustainEnabled());
        engineView.Update();
        if (tabs[1].page) tabs[1].page->Update();
        RAZ::SetText(unisonPopup, WText(Private::UnisonCaption(GetUnison(*focus))));
        RAZ::Select(reverseButton, Zove::GetBool(*focus->parameters, kReverseParam));
        const bool mono = MonoEnabled(*focus);
        RAZ::Select(monoButton, mono);
        // Glide can be used only while the group is mono, so it follows that switch on each
        // update.
        glideControl.Enable(mono);
    }
    else if (lastFocus)
    {
        // Clearing it makes this branch run once per loss of focus; further updates without a
        // focus skip it.
        lastFocus = nullptr;
        for (RAZ::Object* b : {&ampEnvButton, &sustainButton, &reverseButton, &monoButton})
        {
            RAZ::Select(*b, false);
            RAZ::Enable(*b, false);
        }
        // One more update lets both tab pages see that there is no focus, whichever of them is
        // shown.
        engineView.Update();
        if (tabs[1].page) tabs[1].page->Update();
        RAZ::Enable(unisonPopup, false);
        // Otherwise the controls would stay tied to the parameters of a group that no longer has
        // the focus.
        for (Tessaline::Control* c : {&pitchControl, &glideControl, &gainControl, &panControl})
            c->Disconnect();
    }
}

bool ParamPage::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // Parallel to the switches below: the same index must name the same setting in both
        // arrays.
        const Property properties[4] = {kAmpEnvelope, kSustain, kReverse, kMono};
        const RAZ::Object* switches[4] = {&ampEnvButton, &sustainButton, &reverseButton, &monoButton};
        // A right press on a switch is no toggle: it goes on to the menus.
        if (const Group* focus = Tessaline::IsLeftPress(message) ? interface.GetFocusGroup() : nullptr)
            for (u32 i = 0; i < 4; ++i)
                if (&source == switches[i])
                {
                    // The focused group sets the direction. If it has sustain on and two other
                    // selected groups have it off, one press turns sustain off for all three.
                    Private::SetBoolProperty(*this, properties[i], !Private::State(*focus, properties[i]));
                    return true;
                }
        if (&source.GetParent() == section.header.Get())
        {
            u32 index = 0;
            // The position among the header's children is the tab number. A holder placed there
            // counts as 2 or more and so changes nothing, though the press is still taken.
            for (const RAZ::Core::Object* c = section.header->GetFirstChild(); c && c != &source; c = c->GetNextSibling())
                ++index;
            if (index <= 1)
            {
                currentPage = u8(index);
                // Makes OnUpdate treat the focused group as new, which is what runs ShowPage for
                // the new tab. Without a focus the choice waits in currentPage until a group gets
                // it.
                lastFocus = nullptr;
                Update();
            }
            return true;
        }
        return false;
    }
    if (&source == &unisonPopup)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // Items follow the table, so item 3 is "x4" and the handler below sets a count of 4.
            for (const auto& caption : kUnison)
                menu->AddItem(caption, 0);
            // The choice arrives after this method has returned, when the page may be gone, hence
            // the weak reference and the check before the cast.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object&, u32 index)
                                 {
                                     if (self.IsAlive() && index < 8)
                                         Private::SetUnisonOfSelection(static_cast<ParamPage&>(*self), index + 1);
                                 });
            return true;
        }
    // Accepted from any source. The two numbers are turned back into keys for AddModulator, and a
    // missing argument reads as 0.
    if (message.key == Key("ControlDropAssign"))
    {
        const u32 a = RAZ::ReadArgument<u32>(message, Key("a"), 0);
        const u32 b = RAZ::ReadArgument<u32>(message, Key("b"), 0);
        SamplerV3::AddModulator(interface, Key(a), Key(b));
        return true;
    }
    return false;
}

// Has the signature of ParamAreaMaker, so it can be installed in g_createparamarea.
Strova::Reference<Editor::ParamArea, false> MakeParamPage(Interface& interface, Tessaline::HintFile& hints)
{
    return Strova::Reference<Editor::ParamArea, false>(new (*Strova::Detail::kStandardAllocator) ParamPage(interface, hints));
}
} // namespace OriscaX
