/*
 * Shows one page of a module's macros as eight knobs and lets the user assign, learn, name,
 * reorder and range them. Presses and menus change either the macro component or the view's page,
 * selected control and mode flags. Component changes come back through the base class as
 * OnRefresh, which clamps the selection, reconnects the knobs and calls BuildLayout; that compares
 * the flags with the last build and refreshes texts and rows or rearranges the children. The page
 * bar and destination rows ask the view for the selection at each update. Selection changes need a
 * forced refresh or build.
 */
#include "app/views/panels/macro_view_impl.h"
#include "app/ui/presses.h"

#include "app/folders.h"
#include "app/ui/hints.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "app/utilities.h"
#include "app/views/colour.h"
#include "app/views/vesk_styles.h"
#include "app/views/view_functions.h"
#include "strova/glx/animation.h"
#include "strova/glx/call_state.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/time.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Tessaline
{
// Bound where it is defined, so no unit's start-up finds it empty.
ParameterMenuFiller g_populateparametermenu = [](Engine::Module& module, Strova::RAZ::Menu& menu, const ParameterSelected& choice)
{ PopulateParameterMenu(module, menu, choice); };

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Engine::Macros;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Strova::Detail::kStandardAllocator;

constexpr Strova::Key kFocusKey{"Focus"}, kFlashKey{"Flash"}, kToKey{"to"}, kFrom{"from"}, kTo{"to"};
constexpr Strova::Key kListReorder{"ListReorder"}, kItemActivate{Strova::u32(0x468154A1u)};
constexpr Strova::Key kOffset{"offset"}, kRange{"range"}, kEdge{"edge"};
constexpr u8 kEnterFade = 1, kEnterGrow = 2;

WText Wide(const std::wstring& text) { return WText(WView(text.data(), static_cast<u32>(text.size()))); }

// "Macro 01" ... "Macro 08", "Page 03".
WText Numbered(const wchar_t* prefix, u32 number)
{
    std::wstring text(prefix);
    if (number < 10) text += L'0';
    text += std::to_wstring(number);
    return Wide(text);
}

// Takes a pointer to member rather than a style, so the table itself can be tested before one of
// its entries is read. With no table or no entry the object keeps the style it has.
void Apply(RAZ::Object& object, const RAZ::Style* VeskStyles::*handle)
{
    if (veskstyles && veskstyles->*handle) object.SetStyle(*(veskstyles->*handle));
}

template <class T, class... A> Strova::Reference<T> Make(A&&... arguments)
{
    return Strova::Reference<T>(new (*kStandardAllocator) T(std::forward<A>(arguments)...));
}

void Show(RAZ::Object& object, bool animate, u8 enterFlags)
{
    if (animate)
        RAZ::Enter(object, enterFlags);
    else
        RAZ::SkipEnter(object, enterFlags);
}

// An object that is not linked is left alone, so hiding something that was not shown, as
// BuildLayout does on a first pass, starts no exit.
void Hide(RAZ::Object& object, bool animate)
{
    if (!object.IsLinked()) return;
    if (animate)
        RAZ::Exit(object, true);
    else
        RAZ::SkipExit(object, true);
}

bool ShiftHeld() { return (Strova::System::GetModifierKeys() & Strova::System::kModifierShift) != 0; }

// Guards the casts to Engine::Module in this code; a bound module can be of another kind.
bool IsEngineModule(const Zove::Module& module) { return module.IsKindOf(Engine::Module::kObjectType); }

// The group's child modules, in order.
template <class F> void ForEachChild(Zove::Module& group, F&& function)
{
    // The next sibling is read after the callback returns, so the callback must not take the child
    // out of the list.
    for (Zove::Core::Module* child = group.GetChildren().GetFirst(); child; child = child->GetNext())
        if (child->IsKindOf(Engine::Module::kObjectType)) function(static_cast<Engine::Module&>(*child));
}

// The stage of a "ListReorder" request (not a "Transaction" message, so read directly).
RAZ::Transaction ReorderStage(const RAZ::Msg& message)
{
    return RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, static_cast<RAZ::Transaction>(4));
}

bool MenuIsEmpty(RAZ::Menu& menu) { return menu.GetContent().GetFirstChild() == nullptr; }

void SetColourOf(RAZ::Object& object, ColourObject& colour) { SetColour(object, colour); }

// The knob's colour, black when it has none.
ColourObject& KnobColour(Control& knob)
{
    // Not a pure getter: a knob without a colour is given the black one here. The returned
    // reference relies on the knob keeping that object, because the local reference ends with this
    // function.
    Strova::Object* found = nullptr;
    knob.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<ColourObject>(), Strova::Key()), found);
    if (found) return *static_cast<ColourObject*>(found);
    Strova::Reference<ColourObject> black(new (*kStandardAllocator) ColourObject(RAZ::Colour(0.0f, 0.0f, 0.0f, 1.0f)));
    SetColour(knob, *black);
    return *black;
}

// Text without the leading and trailing characters of code 32 or below.
WText Trim(const Strova::Array<wchar_t>& text)
{
    // Text made up of blanks moves begin up to end and gives an empty result. An empty label
    // matters to OnRefresh, which shows a macro without name and destinations as unassigned.
    u32 begin = 0, end = text.GetSize();
    while (begin < end && text[begin] <= 32)
        ++begin;
    while (end > begin && text[end - 1] <= 32)
        --end;
    return WText(WView(text.GetData() + begin, end - begin));
}
} // namespace

Strova::Reference<MacroView> MacroView::Create(HintFile& hints)
{
    return Strova::Reference<MacroView>(new (*kStandardAllocator) MacroViewImpl(hints));
}

// Builds the fixed part of the tree: the sidebar with its two buttons, and clip, zoom, macros
// area, control list and knobs, one inside the other. The focus frame, the label field, the
// destination list and the add row are created but left unattached; BuildLayout and
// BuildDestinations place them when a mode calls for them.
MacroViewImpl::MacroViewImpl(HintFile& hints)
{
    learn = Make<RAZ::Button>();
    edit = Make<RAZ::Button>();
    sidebar = Make<RAZ::Object>();
    clip = Strova::Reference<RAZ::Object>(&RAZ::CreateClipFrame(1));
    // In a panel narrower than the eight macros (a plug-in's fixed window with its side panes
    // open) they are drawn smaller, not cut off at the right.
    zoom = Strova::Reference<RAZ::Object>(&RAZ::CreateZoomFrame());
    macrosArea = Make<RAZ::Object>();
    controls = Make<RAZ::List>();
    labelEditor = Make<RAZ::TextEdit>(false);
    focus = Make<RAZ::Object>();
    destinations = Make<RAZ::Object>();
    addRow = Make<RAZ::Object>();
    addPopup = Make<RAZ::Popup>();

    SetHint(*learn, hints, Strova::Key("MacrosLearn"));
    SetHint(*edit, hints, Strova::Key("MacrosEdit"));

    Apply(*this, &VeskStyles::macroView);
    Apply(*sidebar, &VeskStyles::macroViewSidebar);
    Apply(*learn, &VeskStyles::macroViewSidebarLearn);
    Apply(*edit, &VeskStyles::macroViewSidebarEdit);
    Apply(*macrosArea, &VeskStyles::macroViewMacros);
    if (veskstyles && veskstyles->macroView)
        if (const RAZ::Style* fit = veskstyles->macroView->QueryChildByID(Strova::Key("Fit"), nullptr)) zoom->SetStyle(*fit);
    Apply(*focus, &VeskStyles::macroViewMacrosControlFocus);
    Apply(*labelEditor, &VeskStyles::macroViewMacrosControlLabel);
    Apply(*destinations, &VeskStyles::macroViewMacrosDestinations);
    Apply(*addRow, &VeskStyles::macroViewMacrosDestinationsItem);
    Apply(*addPopup, &VeskStyles::macroViewMacrosDestinationsItemPath);
    addPopup->Activate(false);
    RAZ::SetText(*addPopup, WText(WView(L"Add Destination")));
    addPopup->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    addPopup->SetParent(*addRow);

    SetAxis(true, false, false, false);
    sidebar->SetAxis(true, false, false, false);
    clip->SetAxis(true, false, false, false);
    macrosArea->SetAxis(true, false, false, false);
    destinations->SetAxis(true, false, false, false);
    controls->SetAxis(false, false, false, false);
    RAZ::Enable(*focus, false);

    // The knobs are made once and serve whichever page is shown. OnRefresh reconnects them to
    // other parameters instead of replacing them.
    for (auto& knob : knobs)
    {
        knob = Make<Control>();
        knob->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        knob->SetParent(*controls);
        Apply(*knob, &VeskStyles::macroViewMacrosControl);
    }
    learn->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    learn->SetParent(*sidebar);
    edit->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    edit->SetParent(*sidebar);
    controls->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    controls->SetParent(*macrosArea);
    macrosArea->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationFar);
    zoom->SetAxis(false, false, false, false);
    macrosArea->SetParent(*zoom);
    zoom->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    zoom->SetParent(*clip);
    clip->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    clip->SetParent(*this);
    sidebar->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationNear);
    sidebar->SetParent(*this);
    EnableClip(true);
}

MacroViewImpl::~MacroViewImpl()
{
    // The learn callbacks hold a bare pointer to this view, so they are dropped before its members
    // start to go.
    learners.reset();
}

// -- records --

void MacroViewImpl::OnReset()
{
    // The base class calls this when the module holds no stored state or when OnRestore refuses
    // it. Clearing the flags also ends edit mode in the layout, at the refresh that follows.
    page = 0;
    control = 0;
    flags = 0;
}

// Reads the bytes in the order OnStore wrote them. They are not checked against the component,
// which may have lost pages since; the OnRefresh that the base class runs next clamps both.
bool MacroViewImpl::OnRestore(u16 version, Strova::Data::Decoder& decoder)
{
    if (version != 3) return false;
    page = decoder.Read<u8>();
    control = decoder.Read<u8>();
    return true;
}

// The returned number is stored ahead of the bytes and comes back as the version in OnRestore, so
// both must change together with the layout of the bytes. The mode flags are not part of this
// state.
u16 MacroViewImpl::OnStore(Strova::Data::Encoder& encoder) const
{
    encoder.Append(page);
    encoder.Append(control);
    return 3;
}

bool MacroViewImpl::OnDecode(u16 version, Strova::Data::Decoder& decoder)
{
    if (version != 2) return false;
    // Learn mode is never restored.
    flags = decoder.Read<u8>() & (kSeveralPages | kEditMode);
    Update();
    return true;
}

u16 MacroViewImpl::OnEncode(Strova::Data::Encoder& encoder) const
{
    // Learn mode is masked out on writing as well as on reading.
    encoder.Append(u32(flags & (kSeveralPages | kEditMode)));
    return 2;
}

// -- connection --

void MacroViewImpl::OnConnect(Engine::Module& module, Macros&)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(Strova::Address(PageRecord::GetTypeIndex(), kPageRecordKey), found);
    const auto* record = static_cast<PageRecord*>(found);
    // A missing or empty record counts as page 0. The first element is the page; the second, the
    // control that SelectPage also stores, is not read here.
    page = record && record->GetValue().GetSize() > 0 ? record->GetValue()[0] : 0;
}

// The name field over the selected knob shows the knob's name in its colour.
static void LabelFromKnob(MacroViewImpl& view, Control& knob)
{
    // A field's text lives on its content; its behaviour then takes it up.
    RAZ::SetText(view.labelEditor->GetContent(), RAZ::GetText(knob));
    RAZ::Detail::CallVoid(*view.labelEditor->behaviour, Strova::Key("Update"));
    SetColourOf(*view.labelEditor, KnobColour(knob));
}

// Also runs when the view enters a window with nothing connected, so it must not assume that a
// component was ever bound. The base class clears its component before the call: IsConnected is
// false here, which makes BuildDestinations drop its rows and the page bar show its empty state.
void MacroViewImpl::OnDisconnect()
{
    // Leaving learn mode comes first, so no listener is left on the parameters of a module whose
    // macros are gone.
    if (flags & kLearnMode) LeaveLearn();
    if (!pageBar.IsNull()) pageBar->Update();
    for (u32 i = 0; i < Macros::kControls; ++i)
    {
        knobs[i]->Disconnect();
        RAZ::Detail::UpdateNow(*knobs[i]);
        // Written after the forced update, so this is the last text put on the knob.
        RAZ::SetText(*knobs[i], Numbered(L"Macro ", i + 1));
    }
    BuildDestinations(*this);
    // The field over the selected knob would still show the name of a macro that is gone.
    if (flags & kEditMode) LabelFromKnob(*this, *knobs[control & 7]);
}

// Runs after connecting and whenever the component's change counter has moved or a refresh was
// forced. It brings the view's numbers back into range before they are used as indices.
void MacroViewImpl::OnRefresh(Engine::Module& module, Macros& macros)
{
    const u32 pages = macros.GetNumPage();
    // The flag follows the page count: one page clears it, two set it. A change of the flag makes
    // the BuildLayout call below take its full pass, which adds or removes the page bar.
    flags = static_cast<u8>(pages >= 2 ? flags | kSeveralPages : flags & ~kSeveralPages);
    // Needs at least one page: with none, pages - 1 would wrap to the largest u32 and clamp
    // nothing. RemovePage respects this by disabling the component instead of removing its last
    // page.
    page = static_cast<u8>(std::min<u32>(page, pages - 1));
    control = std::min<u8>(control, 7);
    Macros::Page& current = macros.GetPage(page);
    for (u32 i = 0; i < Macros::kControls; ++i)
    {
        Control& knob = *knobs[i];
        Macros::Control& macro = current.GetControl(i);
        // A name alone is enough to keep a knob connected, so a macro that was named but not yet
        // assigned stays usable.
        if (macro.GetNumDestination() > 0 || !macro.GetLabel().Empty())
        {
            // The component numbers its controls across pages. With eight to a page, control 5 of
            // page index 2 is 2 * 8 + 5 = 21.
            knob.Connect(macros, page * Macros::kControls + i);
            RAZ::Detail::UpdateNow(knob);
            ColourObject* colour = &kColourWhite;
            // One destination lends the knob the colour of its module. With none or several no
            // single module fits, and the knob stays white, as it does when the parameter set
            // cannot be located.
            if (macro.GetNumDestination() == 1)
                if (Zove::Param::Component* set = macro.GetDestination(0).address->LocateParameterSet(module);
                    set && IsEngineModule(set->GetModule()))
                    colour = &GetColour(static_cast<Engine::Module&>(set->GetModule()));
            SetColourOf(knob, *colour);
            if (!knob.widget.IsNull()) SetColourOf(knob.GetWidget(), *colour);
            Apply(knob, &VeskStyles::macroViewMacrosControl);
        }
        else
        {
            knob.Disconnect();
            RAZ::Detail::UpdateNow(knob);
            RAZ::SetText(knob, Numbered(L"Macro ", i + 1));
        }
        // Focusing a knob selects its macro, so in edit and learn mode the label field, the focus
        // frame and the destination rows follow the knob being worked on.
        RAZ::SetEventHandlerVoid(knob, kFocusKey, [this, i] { SelectParam(*this, static_cast<u8>(i)); });
    }
    BuildLayout(*this, false);
    // The listeners are set up again at each refresh in learn mode, so they match the child
    // modules present now. This is also where EnterLearn's listeners first come from.
    if (flags & kLearnMode) InstallLearnListeners();
}

bool MacroViewImpl::EnsureComponent()
{
    // Gives the callers a component to write to, creating it when the module has none. False means
    // that nothing may be written: the module is not an engine module, or the component could not
    // be enabled or found.
    if (IsConnected()) return true;
    if (!IsEngineModule(GetModule())) return false;
    if (!Owner().EnableComponent2(Macros::kClassID, Strova::Key(""))) return false;
    // When ConnectNow is what binds the component, the update after it finds the same component
    // and only refreshes. OnConnect and the restore are skipped, so the page, the control and the
    // flags set by the user survive the creation of the component.
    ConnectNow();
    return IsConnected();
}

u8 MacroViewImpl::ClampPage()
{
    // Needs a connected component. The view's page can lie past the end between the removal of a
    // page and the next refresh, so code that indexes pages goes through here; the corrected
    // number is written back.
    page = static_cast<u8>(std::min<u32>(page, GetComponent().GetNumPage() - 1));
    return page;
}

// Needs a connected component too. The page is clamped here but the control is not: SelectParam
// and OnRefresh keep it at 7 or below.
Macros::Control& MacroViewImpl::SelectedControl() { return GetComponent().GetPage(ClampPage()).GetControl(control); }

void MacroViewImpl::ResetLastLearned()
{
    // Forgets the last learned parameter, so that moving the same one again assigns it once more,
    // for instance to a newly selected macro.
    lastSet = nullptr;
    lastIndex = -1;
}

// -- layout --

void MacroViewImpl::BuildLayout(MacroViewImpl& view, bool animate)
{
    // The mask keeps the index within the eight knobs even when a restored value has not yet been
    // clamped by OnRefresh.
    Control& knob = *view.knobs[view.control & 7];
    auto labelFromKnob = [&] { LabelFromKnob(view, knob); };
    // lastBuild holds the flags the present arrangement was made for. With equal flags the texts
    // and rows are refreshed and the children stay where they are. A caller that moved the
    // selection without changing a flag sets lastBuild to 0xFF first to force the full pass.
    if (view.flags == view.lastBuild)
    {
        if (!view.pageBar.IsNull()) view.pageBar->Update();
        if (view.flags & kEditMode)
        {
            BuildDestinations(view);
            RAZ::Detail::UpdateNow(knob);
            // Read after the knob's update, so the field takes the knob's new text and not the one
            // from before.
            labelFromKnob();
        }
        return;
    }
    view.lastBuild = view.flags;
    const bool editing = (view.flags & kEditMode) != 0;
    // Edit mode shows the bar even for a single page, because its add and remove buttons are
    // needed there.
    if (editing || (view.flags & kSeveralPages))
    {
        // The bar is made on first need, and again after it was hidden, since hiding drops the
        // reference.
        if (view.pageBar.IsNull())
            view.pageBar = Strova::Reference<PageBar, false>(new (*kStandardAllocator) PageBar(view));
        PageBar& bar = *view.pageBar;
        bar.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        bar.InsertBefore(*view.controls);
        Show(bar, animate, kEnterGrow);
        // The bar outlives a switch of edit mode when there are several pages, so the two buttons
        // are attached or detached at each full pass rather than once.
        if (editing)
        {
            bar.add->SetParent(bar);
            bar.remove->SetParent(bar);
        }
        else
        {
            bar.add->Detach();
            bar.remove->Detach();
        }
        bar.Update();
    }
    else if (!view.pageBar.IsNull())
    {
        Hide(*view.pageBar, animate);
        view.pageBar = Strova::Reference<PageBar, false>();
    }
    RAZ::Detail::UpdateNow(knob);
    if (editing)
    {
        // The list is attached and filled before it is shown, so its entry starts with the rows in
        // place.
        view.destinations->InsertAfter(*view.controls);
        BuildDestinations(view);
        Show(*view.destinations, animate, kEnterGrow);
        labelFromKnob();
        view.labelEditor->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFar);
        // The field becomes a child of the selected knob and thereby sits over it. A new selection
        // must run this pass again, or the field would stay on the old knob.
        view.labelEditor->SetParent(knob);
    }
    else
    {
        Hide(*view.destinations, animate);
        view.labelEditor->Detach();
    }
    view.edit->Select(editing);
    if (view.flags & kLearnMode)
    {
        RAZ::Play(*view.learn, kFlashKey, RAZ::CreateFlash(*view.learn, kFlashKey, 0.25f, 1.0f, 1.0f));
        view.learn->Select(true);
    }
    else
    {
        // The animation and the modifier it drives are held under the same key but ended
        // separately: stopping the one is followed by clearing the other, so no trace of the flash
        // stays on the button.
        RAZ::Stop(*view.learn, kFlashKey);
        view.learn->ClearMod(kFlashKey);
        view.learn->Select(false);
    }
    // The frame marks the macro that the next assignment goes to, which matters in edit and learn
    // mode alike. Like the label field, it is a child of the selected knob.
    if (view.flags & (kLearnMode | kEditMode))
    {
        view.focus->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        view.focus->SetParent(knob);
        Show(*view.focus, animate, kEnterFade);
    }
    else
        Hide(*view.focus, animate);
}

void MacroViewImpl::SelectPage(MacroViewImpl& view, u8 page, u8 control)
{
    // The number is taken as it is, because callers that add a page select it before it exists.
    // The clamping is left to OnRefresh and ClampPage.
    view.page = page;
    view.control = control;
    if (IsEngineModule(view.GetModule()))
    {
        // The selection is also kept in the module's own properties, as page and then control,
        // where OnConnect looks for it.
        Strova::Reference<PageRecord> record(new (*kStandardAllocator) PageRecord());
        record->GetValue().Push(page);
        record->GetValue().Push(control);
        Strova::Reference<Strova::Object> stored(record.Get());
        view.GetModule().GetMetaData().OnStoreObject(Strova::Address(PageRecord::GetTypeIndex(), kPageRecordKey),
                                                     std::move(stored));
    }
    // Turning a page does not change the component, so its counter stays the same and the update
    // would skip OnRefresh. Without this line the knobs would keep showing the old page.
    view.ForceRefresh();
    view.Update();
}

void MacroViewImpl::SelectParam(MacroViewImpl& view, u8 control)
{
    view.control = static_cast<u8>(std::min<u32>(control, 7));
    // The new macro can then learn the very parameter the previous one has just learned.
    view.ResetLastLearned();
    if (view.flags & (kEditMode | kLearnMode))
    {
        // The flags are unchanged, so BuildLayout would take its short path and leave the label
        // field and the focus frame on the old knob.
        view.lastBuild = 0xFF;
        BuildLayout(view, false);
    }
}

void MacroViewImpl::RemovePage(MacroViewImpl& view)
{
    if (!view.IsConnected()) return;
    Macros& macros = view.GetComponent();
    Zove::Transaction transaction(macros.Owner(), WView(L"Remove Page"));
    // The last page is not removed; the whole component is disabled instead. The update then finds
    // no component and runs OnDisconnect, which gives the knobs their default names.
    if (macros.GetNumPage() > 1)
        macros.RemovePage(view.ClampPage());
    else
        macros.Owner().DisableComponent2(Macros::kClassID, Strova::Key(""));
    view.Update();
}

// -- learning --

void MacroViewImpl::EnterLearn()
{
    // Learning needs a component to write to, so entering the mode creates one. Where that fails,
    // the mode is not entered.
    if (!EnsureComponent()) return;
    ResetLastLearned();
    flags |= kLearnMode;
    BuildLayout(*this, true);
    // Installs the listeners by way of the update: OnRefresh sets them up when it finds the learn
    // flag. Without the forced refresh an unchanged component would leave learn mode showing but
    // deaf.
    ForceRefresh();
    Update();
    EnableOnAttachDetachWindow(true);
}

void MacroViewImpl::LeaveLearn()
{
    // The listeners go before the flag and the layout change, so no notice can start another
    // assignment in between. Both OnDisconnect and LearnParam come here, the latter after the last
    // macro of the page.
    learners.reset();
    ResetLastLearned();
    flags &= static_cast<u8>(~kLearnMode);
    lastBuild = 0xFF;
    BuildLayout(*this, true);
}

void MacroViewImpl::InstallLearnListeners()
{
    // Starts from an empty set, so a parameter set does not end up with two listeners after a
    // refresh.
    learners.reset();
    learners.emplace();
    // Covers the parameter sets of the module's direct children. The macros' own module is not
    // among them, so turning a macro knob does not by itself count as a parameter to learn.
    ForEachChild(GetModule(),
                 [&](Engine::Module& child)
                 {
                     for (Zove::Component* c = child.GetComponents().GetFirst(); c; c = c->GetNext())
                     {
                         if (!c->IsKindOf(Zove::Param::Component::kObjectType)) continue;
                         auto& set = static_cast<Zove::Param::Component&>(*c);
                         // The notice carries a kind and an index but not its source, so each
                         // listener passes along the parameter set it was made for.
                         learners->emplace_back(set, [this, &set](Zove::Param::Notification kind, unsigned int index)
                                                { LearnParam(*this, kind, index, set); });
                     }
                 });
}

void MacroViewImpl::LearnParam(MacroViewImpl& view, Zove::Param::Notification, u32 index, Zove::Param::Component& set)
{
    const Strova::s64 now = Strova::System::GetUpTime();
    // One reading of the clock lets one notice through. When a single action moves several
    // parameters within the same reading, the first is learned and the rest are dropped.
    if (now == view.lastLearnTime) return;
    view.lastLearnTime = now;
    // Dragging a parameter sends a stream of notices. Since the selection has already moved on
    // after the first, the second would otherwise fill the next macro with the same parameter, and
    // so on to the end of the page.
    if (view.lastSet == &set && view.lastIndex == static_cast<s32>(index)) return;
    view.lastSet = &set;
    view.lastIndex = static_cast<s32>(index);
    if (!view.EnsureComponent()) return;
    // Read once, so that clearing and advancing agree even if the key is released meanwhile. With
    // Shift the parameter is added to the macro and the selection stays; without it the macro is
    // emptied first and the selection moves on.
    const bool shift = ShiftHeld();
    {
        Macros& macros = view.GetComponent();
        // The inner block closes this transaction before the layout is rebuilt.
        Zove::Transaction transaction(view.Owner(), WView(L"Learn Macro"));
        Macros::Control& target = view.SelectedControl();
        if (!shift) target.Clear();
        target.AddDestination(*Engine::ParamAddress::Create(macros.Owner(), set, index));
    }
    // Starting at control 5 without Shift, three parameters go to 5, 6 and 7, and the third ends
    // learn mode. On control 7 the mode ends with Shift held as well.
    if (view.control != 7)
    {
        if (!shift) ++view.control;
        if (view.flags & (kEditMode | kLearnMode))
        {
            view.lastBuild = 0xFF;
            BuildLayout(view, false);
        }
    }
    else if (view.flags & kLearnMode)
        view.LeaveLearn();
    // Set again because LeaveLearn has just cleared the pair.
    view.lastSet = &set;
    view.lastIndex = static_cast<s32>(index);
}

// -- assignments --

template <> void MacroViewImpl::RemoveControlOrSlot<false>(MacroViewImpl& view, u32)
{
    if (!view.IsConnected()) return;
    Zove::Transaction transaction(view.GetComponent().Owner(), WView(L"Unassign Macro"));
    // Works on the selected macro and not on the index passed in. The knob menu that leads here
    // selects its own knob when it is filled, so the two agree.
    view.SelectedControl().Clear();
}

void MacroViewImpl::PopulateMenu(MacroViewImpl& view, RAZ::Menu& menu, Action action, u8 row)
{
    // The callbacks run when an entry is chosen, long after this function has returned, so they
    // hold a counted reference to the view.
    Strova::Reference<MacroViewImpl> self(&view);
    ForEachChild(view.GetModule(),
                 [&](Engine::Module& child)
                 {
                     // One submenu for each engine module among the children. The filler adds the
                     // parameters and calls back with the chosen set and index, which RunAction
                     // turns into the requested change.
                     RAZ::Menu& sub = menu.AddSubMenu(Tessaline::GetLabel(child, WView(L"")).GetView(), RAZ::Text::Clip());
                     if (!g_populateparametermenu.IsEmpty())
                         g_populateparametermenu(child, sub,
                                                 ParameterSelected([self, action, row](Zove::Param::Component& set, u32 index)
                                                                 { RunAction(*self, action, row, set, index); }));
                 });
    // An empty menu would look broken, so it gets one entry that cannot be chosen.
    if (MenuIsEmpty(menu)) RAZ::Enable(menu.AddItem(WView(L"No Modules"), RAZ::Text::Clip()), false);
}

void MacroViewImpl::RunAction(MacroViewImpl& view, Action action, u8 row, Zove::Param::Component& set, u32 index)
{
    // The first assignment from a menu can thus create the component; the menus are offered
    // without one.
    if (!view.EnsureComponent()) return;
    Macros& macros = view.GetComponent();
    Zove::Transaction transaction(view.Owner(), WView(L"Assign Macro"));
    Macros::Control& target = view.SelectedControl();
    auto address = Engine::ParamAddress::Create(view.Owner(), set, index);
    switch (action)
    {
    case kReplace:
        target.Clear();
        target.AddDestination(*address);
        break;
    case kAdd:
        target.AddDestination(*address);
        break;
    case kSetRow:
        // The destination may have been removed while the menu was open, in which case nothing is
        // changed.
        if (row < target.GetNumDestination())
        {
            Engine::ParamRef parameter = address->Locate(macros.Owner());
            if (parameter.IsNull()) return;
            const auto& p = parameter.GetProperties();
            // The old range was in the units of the old parameter, so the row starts over with the
            // full span of the new one.
            target.SetDestination(row, *address, Macros::Range(p.min, p.max));
        }
        break;
    }
}

void MacroViewImpl::Assign(Zove::Param::Component& set, u32 index)
{
    // Accepts parameters of direct children of the bound module and ignores the rest.
    if (set.GetModule().GetParent() != &GetModule()) return;
    if (!EnsureComponent()) return;
    Macros& macros = GetComponent();
    Macros::Page& current = macros.GetPage(ClampPage());
    auto addPage = [&]
    {
        // The new page's index is the page count before the addition: with 3 pages, 3 is selected
        // and exists once AddPage has run. ClampPage must come after AddPage, or it would pull the
        // page back to 2.
        SelectPage(*this, static_cast<u8>(macros.GetNumPage()), 0);
        macros.AddPage();
        return &macros.GetPage(ClampPage()).GetControl(0);
    };
    // Opened before the target is chosen, so a page added on the way belongs to the same step as
    // the assignment.
    Zove::Transaction transaction(Owner(), WView(L"Assign Macro"));
    Macros::Control* target = nullptr;
    if (flags & (kEditMode | kLearnMode))
    {
        // The target is taken before the selection moves. On control 7 the parameter still goes to
        // the old page, and the new page merely receives the selection, ready for the next
        // assignment.
        target = &current.GetControl(control);
        if (control == 7)
            addPage();
        else
            ++control;
    }
    else
    {
        // Outside edit and learn mode the first control on this page without a destination is
        // used, even one that has a name. With all eight taken, the parameter goes to the first
        // control of a new page.
        for (u32 i = 0; i < Macros::kControls && !target; ++i)
            if (current.GetControl(i).GetNumDestination() == 0) target = &current.GetControl(i);
        if (!target) target = addPage();
    }
    if (!ShiftHeld()) target->Clear();
    target->AddDestination(*Engine::ParamAddress::Create(Owner(), set, index));
}

// -- messages --

bool MacroViewImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const u32 key = message.key.value;
    if (key == ControlPopulateMenu::kMessageKey && message.IsKindOf(ControlPopulateMenu::kObjectType))
    {
        auto& typed = static_cast<ControlPopulateMenu&>(message);
        Control& knob = typed.Arg1();
        RAZ::Menu& menu = typed.Arg2();
        u8 n = 0;
        // Finds the knob's position, which is also its control index on the page. A knob that is
        // not one of the eight leaves the message unhandled.
        while (n < Macros::kControls && knobs[n].Get() != &knob)
            ++n;
        if (n == Macros::kControls) return false;
        PopulateMenu(*this, menu, kReplace, 0);
        // IsConnected has to be tested first, because ClampPage reads the component. Unassign is
        // offered where there is a destination to remove.
        if (IsConnected() && GetComponent().GetPage(ClampPage()).GetControl(n).GetNumDestination() > 0)
        {
            menu.AddSeparator();
            Strova::Reference<MacroViewImpl> self(this);
            RAZ::SetEventHandlerVoid(menu.AddItem(WView(L"Unassign"), RAZ::Text::Clip()), RAZ::Keys::kMouseDown,
                                     [self, n] { RemoveControlOrSlot<false>(*self, n); });
        }
        // The replace and unassign entries act on the selected macro when they are chosen, so
        // opening the menu has to select this knob first.
        SelectParam(*this, n);
        return true;
    }
    // The buttons act on a left press; a right press goes on to the menus.
    if (key == RAZ::Keys::kMouseDown.value && &source == learn.Get() && IsLeftPress(message))
    {
        if ((flags & kLearnMode))
            LeaveLearn();
        else
            EnterLearn();
        return true;
    }
    if (key == RAZ::Keys::kMouseDown.value && &source == edit.Get() && IsLeftPress(message))
    {
        flags ^= kEditMode;
        BuildLayout(*this, true);
        return true;
    }
    if (&source == controls.Get())
    {
        if (key == RAZ::Keys::kListSelect.value)
        {
            SelectParam(*this, static_cast<u8>(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0)));
            return true;
        }
        // The list activates on Return and on a plain click's release too; the label opens on
        // the second press of a double click only.
        if (key == kItemActivate.value)
        {
            if (!RAZ::InheritsFrom(message, RAZ::Keys::kMouseDown)) return true;
            flags |= kEditMode;
            BuildLayout(*this, true);
            // The focus can be given once BuildLayout has put the field on the knob, so the order
            // matters.
            labelEditor->Focus();
            return true;
        }
        if (key == kListReorder.value)
        {
            // The list asks for permission with this message, so it is answered at whatever stage
            // arrives: macros can be moved in edit mode and not otherwise. The component is
            // changed at the end stage.
            RAZ::AllowEvent(message, (flags & kEditMode) != 0);
            if (ReorderStage(message) == RAZ::kTransactionEnd && (flags & kEditMode) && IsConnected())
            {
                const u32 from = RAZ::ReadArgument<u32>(message, kFrom, 0), to = RAZ::ReadArgument<u32>(message, kTo, 0);
                GetComponent().GetPage(ClampPage()).ReorderControl(from, to);
                // The selection goes along with the macro that was moved.
                SelectParam(*this, static_cast<u8>(to));
            }
            return true;
        }
    }
    // The field's edits come from its content, which holds the text.
    if (key == RAZ::Keys::kTransaction.value && &source == &labelEditor->GetContent())
    {
        // The name is stored when the edit ends, not while typing. Naming a macro is enough to
        // create the component, and a name of blanks is stored as an empty one.
        if (RAZ::IsTransaction(message) == RAZ::kTransactionEnd && EnsureComponent())
            SelectedControl().SetLabel(Trim(RAZ::GetText(labelEditor->GetContent())));
        return true;
    }
    if (&source == addPopup.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            PopulateMenu(*this, *menu, kAdd, 0);
            return true;
        }
    if (key == RAZ::Keys::kKeyDown.value)
    {
        const auto code = RAZ::ReadArgument<Strova::System::KeyCode>(message, RAZ::Keys::kKeycode, Strova::System::KeyCode(0));
        const u8 modifiers = RAZ::ReadArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers, Strova::Flags<u8>()).value;
        const u8 blocking = Strova::System::kModifierShift | Strova::System::kModifierOption | Strova::System::kModifierCommand;
        // Shift, Option and Command leave the key to others; Control does not. In edit mode the
        // key is consumed even when there is no component to clear.
        if ((code == Strova::System::kKeyBackspace || code == Strova::System::kKeyDelete) && !(modifiers & blocking) &&
            (flags & kEditMode))
        {
            if (IsConnected())
            {
                Zove::Transaction transaction(Owner(), WView(L"Unassign Macro"));
                SelectedControl().Clear();
            }
            return true;
        }
        // Other key presses are reported as unhandled right here and do not reach the base class.
        return false;
    }
    return MacroView::OnMessage(source, message);
}

// -- the page bar --

MacroViewImpl::PageBar::PageBar(MacroViewImpl& owner) : view(&owner)
{
    // The add and remove buttons are created and aligned but given no parent; BuildLayout attaches
    // them in edit mode.
    list = Make<RAZ::List>();
    add = Make<RAZ::Button>();
    remove = Make<RAZ::Button>();
    Apply(*this, &VeskStyles::macroViewMacrosPages);
    Apply(*list, &VeskStyles::macroViewMacrosPagesList);
    Apply(*add, &VeskStyles::macroViewMacrosPagesAdd);
    Apply(*remove, &VeskStyles::macroViewMacrosPagesRemove);
    list->SetAxis(false, false, false, false);
    list->EnableClip(true);
    list->EnableAutoFit(true, true, false);
    list->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    list->SetParent(*this);
    add->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    remove->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
}

void MacroViewImpl::PageBar::OnUpdate()
{
    // The references keep the old tabs alive across the Clear below, so they can be used again.
    // Tabs left over at the end are released with the vector.
    std::vector<Strova::Reference<RAZ::Object>> pool;
    for (auto* c = list->GetFirstChild(); c; c = c->GetNextSibling())
        pool.emplace_back(static_cast<RAZ::Object*>(c));
    list->Clear();
    size_t next = 0;
    // Hands out the next old tab, or a new one once they run out. Text clipping, enabling and
    // selection are set afresh, because a reused tab may have been the selected one or the
    // disabled "No Page".
    auto tab = [&]() -> RAZ::Object&
    {
        if (next == pool.size()) pool.emplace_back(Make<RAZ::Button>().Get());
        RAZ::Object& t = *pool[next++];
        Apply(t, &VeskStyles::macroViewMacrosPagesListItem);
        RAZ::SetTextClip(t, RAZ::Text::Clip(1));
        t.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        RAZ::Enable(t, true);
        t.Select(false);
        t.SetParent(*list);
        return t;
    };
    if (view->IsConnected())
    {
        Macros& macros = view->GetComponent();
        // The view keeps its page in a u8, so no more than 255 tabs are made.
        const u32 pages = std::min<u32>(macros.GetNumPage(), 255);
        for (u32 i = 0; i < pages; ++i)
        {
            const WText& label = macros.GetPage(i).GetLabel();
            // An unnamed page is called by its position, so its number changes when pages are
            // moved or removed.
            RAZ::SetText(tab(), label.Empty() ? Numbered(L"Page ", i + 1) : label);
        }
        if (auto* current = list->GetFirstChild())
        {
            // Walks to the tab of the selected page and stops at the last one if there are fewer
            // tabs.
            for (u32 i = 0; i < view->ClampPage() && current->GetNextSibling(); ++i)
                current = current->GetNextSibling();
            static_cast<RAZ::Object*>(current)->Select(true);
        }
    }
    else
    {
        RAZ::Object& none = tab();
        RAZ::SetText(none, WText(WView(L"No Page")));
        RAZ::Enable(none, false);
    }
}

bool MacroViewImpl::PageBar::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const u32 key = message.key.value;
    // Keeps the view alive until this call has ended, whatever the handlers below set off.
    Strova::Reference<MacroViewImpl> owner(view);
    if (key == RAZ::Keys::kMouseDown.value && &source == add.Get() && IsLeftPress(message))
    {
        if (view->IsConnected())
        {
            Macros& macros = view->GetComponent();
            // Selects the index that the page will have after AddPage, as Assign does. With no
            // component yet, a press on the button creates the component instead of adding a page
            // to it.
            SelectPage(*view, static_cast<u8>(macros.GetNumPage()), 0);
            macros.AddPage();
        }
        else
            view->EnsureComponent();
        return true;
    }
    if (key == RAZ::Keys::kMouseDown.value && &source == remove.Get() && IsLeftPress(message))
    {
        RemovePage(*view);
        return true;
    }
    if (key == RAZ::Keys::kMouseDown.value && &source.GetParent() == list.Get() &&
        RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
    {
        Strova::Reference<MacroViewImpl> self(view);
        Strova::Reference<RAZ::Menu> menu = OpenContextMenu();
        RAZ::SetEventHandlerVoid(menu->AddItem(WView(L"Remove"), RAZ::Text::Clip()), RAZ::Keys::kMouseDown,
                                 [self] { RemovePage(*self); });
        return true;
    }
    if (&source == list.Get() && key == kItemActivate.value)
    {
        // A plain click on the current tab is no rename.
        if (RAZ::InheritsFrom(message, RAZ::Keys::kMouseUp)) return true;
        BeginRenamePage();
        return true;
    }
    if (&source == list.Get() && key == RAZ::Keys::kListSelect.value)
    {
        // The control is passed back unchanged, so turning the page keeps the same knob selected.
        SelectPage(*view, static_cast<u8>(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0)), view->control);
        return true;
    }
    if (&source == list.Get() && key == kListReorder.value)
    {
        const RAZ::Transaction stage = ReorderStage(message);
        if (stage == RAZ::kTransactionBegin)
        {
            // Closes an open rename first.
            if (auto* tab = list->GetFirstChild())
            {
                for (u32 i = 0; tab->GetNextSibling() && i < view->ClampPage(); ++i)
                    tab = tab->GetNextSibling();
                if (view->IsConnected()) tab->Clear();
            }
            RAZ::AllowEvent(message, HasAddButton());
        }
        if (stage == RAZ::kTransactionEnd && view->IsConnected())
        {
            const u32 from = RAZ::ReadArgument<u32>(message, kFrom, 0), to = RAZ::ReadArgument<u32>(message, kTo, 0);
            view->GetComponent().ReorderPage(from, to);
            // Selects the moved page at its new place, which also forces the knobs to be
            // reconnected to it.
            SelectPage(*view, static_cast<u8>(to), view->control);
        }
        return true;
    }
    return RAZ::Object::OnMessage(source, message);
}

void MacroViewImpl::PageBar::BeginRenamePage()
{
    if (!view->IsConnected()) return;
    auto* tab = list->GetFirstChild();
    // Tabs stand in page order, so counting siblings finds the selected one; with too few tabs
    // nothing is opened.
    for (u32 i = 0; tab && i < view->ClampPage(); ++i)
        tab = tab->GetNextSibling();
    if (!tab) return;
    auto& item = static_cast<RAZ::Object&>(*tab);
    const RAZ::Style* style = veskstyles ? veskstyles->macroViewMacrosPagesList : nullptr;
    const RAZ::Style* field = style ? style->QueryChildByID(Strova::Key("TextEdit"), nullptr) : nullptr;
    Strova::Reference<MacroViewImpl> self(view);
    // Without a style for the field, the shared null style is passed, since the call takes a
    // reference.
    RAZ::TextEdit& editor = BeginRename(item, field ? *field : *Strova::Detail::NullInstance<RAZ::Style>::instance,
                                        [self](const Strova::Array<wchar_t>& text) { RenamePage(*self, text); });
    editor.EnableAutoFit(true, true, false);
}

void MacroViewImpl::RenamePage(MacroViewImpl& view, const Strova::Array<wchar_t>& text)
{
    if (!view.IsConnected()) return;
    // The page is looked up when the text arrives, which is why a reorder first closes an open
    // rename. The text is stored untrimmed, unlike a macro's name; an empty one brings back the
    // numbered title.
    view.GetComponent().GetPage(view.ClampPage()).SetLabel(text);
}

// -- destinations --

void MacroViewImpl::BuildDestinations(MacroViewImpl& view)
{
    // Taken off first so that it is not collected as a destination row below, and put back last so
    // that it stays at the bottom.
    view.addRow->Detach();
    std::vector<Strova::Reference<RAZ::Object>> pool;
    for (auto* c = view.destinations->GetFirstChild(); c; c = c->GetNextSibling())
        pool.emplace_back(static_cast<RAZ::Object*>(c));
    // Reused rows stay where they are: taking one off the window would end a drag of its range,
    // and every step of that drag stores the destination, which brings the panel here.
    size_t next = 0;
    if (view.IsConnected())
    {
        Macros::Control& selected = view.SelectedControl();
        for (u32 i = 0; i < selected.GetNumDestination(); ++i)
        {
            Strova::Reference<RAZ::Object> row;
            if (next < pool.size())
            {
                row = pool[next++];
                // A row's index is fixed when it is made. Rows are met in order and surplus ones
                // leave from the end, so the row found at place i has index i. With three rows and
                // two destinations left, rows 0 and 1 are updated and row 2 is detached.
                row->Update();
            }
            else
            {
                row = Strova::Reference<RAZ::Object>(new (*kStandardAllocator) Destination(view, static_cast<u8>(i)));
                row->SetParent(*view.destinations);
            }
            row->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        }
    }
    // With nothing connected, next is still 0 and the whole list is emptied here.
    for (; next < pool.size(); ++next)
        pool[next]->Detach();
    view.addRow->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    view.addRow->SetParent(*view.destinations);
}

// The range part is not made here, because its form depends on the type of the parameter; OnUpdate
// builds it.
MacroViewImpl::Destination::Destination(MacroViewImpl& owner, u8 index) : view(&owner), row(index)
{
    path = Make<RAZ::Popup>();
    invert = Make<RAZ::Button>();
    remove = Make<RAZ::Button>();
    Apply(*this, &VeskStyles::macroViewMacrosDestinationsItem);
    Apply(*path, &VeskStyles::macroViewMacrosDestinationsItemPath);
    Apply(*invert, &VeskStyles::macroViewMacrosDestinationsItemInvert);
    Apply(*remove, &VeskStyles::macroViewMacrosDestinationsItemRemove);
    path->EnableAutoFit(true, true, false);
    path->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    invert->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    remove->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    path->SetParent(*this);
    invert->SetParent(*this);
    remove->SetParent(*this);
    Update();
}

namespace
{
// The destination's range as fractions of the parameter's span, and whether it runs down.
// A parameter whose ends are equal has no span: its range shows empty.
struct Shown
{
    float start = 0.0f, length = 0.0f;
    bool inverted = false;
};

Shown ShowRange(float min, float max, float from, float to, bool inverted)
{
    Shown shown;
    shown.inverted = inverted;
    const float span = max - min;
    if (span == 0.0f) return shown;
    // For a span of -10 to 10 and a range from 5 to -5, low is -5 and high is 5, which gives a
    // start of 0.25 and a length of 0.5. The direction is kept apart in inverted.
    const float low = std::min(from, to), high = std::max(from, to);
    shown.start = (low - min) / span;
    shown.length = (high - low) / span;
    return shown;
}
} // namespace

void MacroViewImpl::Destination::OnUpdate()
{
    if (!view->IsConnected()) return;
    Macros::Control& selected = view->SelectedControl();
    // An update can reach a row whose destination has just been removed, before BuildDestinations
    // has detached it.
    if (row >= selected.GetNumDestination()) return;
    const Macros::Destination& destination = selected.GetDestination(row);
    Zove::Module& group = view->GetModule();
    Zove::Param::Component* set = destination.address->LocateParameterSet(group);
    if (!set) return;
    const Zove::Param::Allocation& storage = set->GetStorage();
    // The upper 32 bits of the parameter's ID are its key. The place is searched by key, so it is
    // found wherever the parameter stands in the set's storage.
    const Strova::Key parameterKey(static_cast<u32>(destination.address->GetParamID() >> 32));
    u32 index = 0;
    while (index < storage.GetCount() && storage.keys[index] != parameterKey)
        ++index;
    if (index == storage.GetCount()) return;
    Zove::Module& module = set->GetModule();
    ColourObject& colour = IsEngineModule(module) ? GetColour(static_cast<Engine::Module&>(module)) : kColourWhite;
    const Zove::Param::Properties& p = storage.GetProperties(index);

    std::wstring text;
    const WText label = Tessaline::GetLabel(module, WView(L""));
    text.append(label.GetData(), label.GetSize());
    text += L" / ";
    auto sets = GetParameterSets(module);
    // The name of the parameter set is put between module and parameter when the module has more
    // than one set, where the parameter's name alone could be ambiguous.
    if (sets.size() > 1)
        for (auto& [candidate, name] : sets)
            if (candidate == set)
            {
                text.append(name.GetData(), name.GetSize());
                text += L" / ";
            }
    text.append(p.GetName().GetData(), p.GetName().GetSize());
    RAZ::SetText(*path, Wide(text));
    SetColourOf(*path, colour);
    SetColourOf(*invert, colour);
    // Undone in the enumeration case. It has to be set back here, as the row may have been given a
    // parameter of another type since.
    invert->EnableMouse(true, false);

    const DSP::Integral32 a = destination.range.template Get<0>(), b = destination.range.template Get<1>();
    // While the range is dragged, drag is 255 and the combined value falls through to the default.
    // The text and colour are still refreshed, but the bar under the mouse is not replaced, which
    // would end the drag.
    switch (p.GetType() | drag)
    {
    case Zove::Param::kReal:
    case Zove::Param::kInteger:
    {
        const bool real = p.GetType() == Zove::Param::kReal;
        const float min = real ? p.min.AsFloat() : float(p.min.AsInt()), max = real ? p.max.AsFloat() : float(p.max.AsInt());
        const float from = real ? a.AsFloat() : float(a.AsInt()), to = real ? b.AsFloat() : float(b.AsInt());
        // Both forms ask whether the range runs against the parameter. With 0 to 10 as the span, 8
        // to 2 runs down and 2 to 8 does not; two equal ends count as down.
        const bool down = real ? ((from < to) != (min < max)) : ((to <= from) == (max > min));
        const Shown shown = ShowRange(min, max, from, to, down);
        auto bar = Make<RAZ::Range>();
        Apply(*bar, &VeskStyles::macroViewMacrosDestinationsItemRange);
        bar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        bar->EnableResize(true);
        bar->SetRange(1.0f, shown.start, shown.length);
        SetColourOf(bar->bar, colour);
        range->Detach();
        range = Strova::Reference<RAZ::Object>(bar.Get());
        range->SetParent(*this);
        inverted = shown.inverted;
        invert->Select(inverted);
        break;
    }
    case Zove::Param::kEnumeration:
    {
        auto holder = Make<RAZ::Object>();
        Apply(*holder, &VeskStyles::macroViewMacrosDestinationsItemRange);
        holder->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        from = Make<RAZ::Popup>();
        to = Make<RAZ::Popup>();
        Apply(*from, &VeskStyles::macroViewMacrosDestinationsItemRangeFrom);
        Apply(*to, &VeskStyles::macroViewMacrosDestinationsItemRangeTo);
        // Marks the second popup, so that OnMessage can tell from the source which end is being
        // chosen.
        RAZ::SetFlag(*to, kToKey, true);
        for (auto* end : {from.Get(), to.Get()})
        {
            end->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
            end->SetParent(*holder);
            SetColourOf(*end, colour);
        }
        RAZ::SetText(*from, p.GetValueLabel(a));
        RAZ::SetText(*to, p.GetValueLabel(b));
        range->Detach();
        range = Strova::Reference<RAZ::Object>(holder.Get());
        range->SetParent(*this);
        // Inverting is not offered for enumerations; the two ends are chosen directly.
        invert->EnableMouse(false, false);
        inverted = false;
        invert->Select(false);
        break;
    }
    case Zove::Param::kBoolean:
    {
        // A switch has no range to drag, so an empty object fills the space in the row.
        auto holder = Make<RAZ::Object>();
        Apply(*holder, &VeskStyles::macroViewMacrosDestinationsItemRange);
        holder->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        range->Detach();
        range = Strova::Reference<RAZ::Object>(holder.Get());
        range->SetParent(*this);
        // The first end decides: 1 to 0 shows as inverted, 0 to 1 does not.
        inverted = a.AsInt() != 0;
        invert->Select(inverted);
        break;
    }
    default:
        break;
    }
    // Until one of the cases has run, range is the shared null object, whose settings must not be
    // changed by one row.
    if (range.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance) range->EnableAutoFit(true, true, false);
    // The range parented above comes after the remove button among the children, so the button is
    // brought to the top again.
    remove->SendTop();
}

void MacroViewImpl::Destination::OnRangeTransaction(u32 stage, float offset, float length, u32 edge)
{
    // Handled before the connection is tested, so a drag is closed even if the component went away
    // in the middle of it. Cancel ends it in the same way as a normal release.
    if (stage == RAZ::kTransactionEnd || stage == RAZ::kTransactionCancel)
    {
        // Releasing the record closes the drag's one undo step.
        record.reset();
        drag = 0;
        return;
    }
    if (stage != RAZ::kTransactionBegin && stage != RAZ::kTransactionPerform) return;
    if (!view->IsConnected()) return;
    Macros& macros = view->GetComponent();
    if (stage == RAZ::kTransactionBegin)
    {
        record.reset();
        // This transaction stays open between messages, so the many steps of one drag are recorded
        // together.
        record.emplace(macros, WView(L"Edit Macro Range"));
        drag = 255;
    }
    Macros::Control& selected = view->SelectedControl();
    if (row >= selected.GetNumDestination()) return;
    const Macros::Destination& destination = selected.GetDestination(row);
    Engine::ParamRef parameter = destination.address->Locate(macros.Owner());
    if (parameter.IsNull()) return;
    const Zove::Param::Properties& p = parameter.GetProperties();
    const bool real = p.GetType() == Zove::Param::kReal;
    const float min = real ? p.min.AsFloat() : float(p.min.AsInt()), max = real ? p.max.AsFloat() : float(p.max.AsInt());
    // The reverse of ShowRange: on a span of -10 to 10, an offset of 0.25 and a length of 0.5 give
    // -5 and 5.
    const float lo = offset * (max - min) + min, hi = (offset + length) * (max - min) + min;
    // Whole-number parameters drop the fraction towards zero: 2.7 becomes 2 and -2.7 becomes -2.
    const DSP::Integral32 low = real ? DSP::Integral32(lo) : DSP::Integral32(static_cast<s32>(std::trunc(lo)));
    const DSP::Integral32 high = real ? DSP::Integral32(hi) : DSP::Integral32(static_cast<s32>(std::trunc(hi)));
    // Shows the value of the edge being moved, the high end for edge 2 and the low end otherwise.
    if (ShellHooks* hooks = FindShellHooks(*this))
        if (ValueDisplay* display = hooks->GetValueDisplay()) display->Display(p, edge == 2 ? high : low);
    // SetDestination overwrites the entry that this address is read from, so the address is held
    // by a reference of its own.
    Strova::Reference<Engine::ParamAddress, false> address(destination.address);
    // The bar reports a start and a length without direction, so the direction read at the last
    // rebuild is put back here. It cannot change during the drag, because OnUpdate skips that
    // part.
    selected.SetDestination(row, *address, inverted ? Macros::Range(high, low) : Macros::Range(low, high));
}

void MacroViewImpl::Destination::Invert()
{
    if (!view->IsConnected()) return;
    Macros::Control& selected = view->SelectedControl();
    if (row >= selected.GetNumDestination()) return;
    const Macros::Destination& destination = selected.GetDestination(row);
    Strova::Reference<Engine::ParamAddress, false> address(destination.address);
    // Both ends are copied out before the entry is overwritten. For a switch, swapping 0 to 1 into
    // 1 to 0 is what turns it over.
    const Macros::Range swapped(destination.range.template Get<1>(), destination.range.template Get<0>());
    selected.SetDestination(row, *address, swapped);
}

void MacroViewImpl::Destination::Remove()
{
    if (!view->IsConnected()) return;
    Zove::Transaction transaction(view->GetComponent().Owner(), WView(L"Unassign Macro"));
    Macros::Control& selected = view->SelectedControl();
    if (row < selected.GetNumDestination()) selected.RemoveDestination(row);
}

void MacroViewImpl::Destination::PopulateEnumMenu(RAZ::Menu& menu, bool toEnd)
{
    if (!view->IsConnected()) return;
    Macros::Control& selected = view->SelectedControl();
    if (row >= selected.GetNumDestination()) return;
    Engine::ParamRef parameter = selected.GetDestination(row).address->Locate(view->GetComponent().Owner());
    if (parameter.IsNull()) return;
    const Zove::Param::Properties& p = parameter.GetProperties();
    // Entries run from 0 to the maximum without gaps, so the index of an entry is its value. The
    // select handler relies on this.
    for (s32 v = 0; v <= p.max.AsInt(); ++v)
        menu.AddItem(p.GetValueLabel(DSP::Integral32(v)).GetView(), RAZ::Text::Clip());
    Strova::Reference<Destination> self(this);
    RAZ::SetOnMenuSelect(menu,
                         [self, toEnd](RAZ::Object&, u32 item)
                         {
                             // Time has passed since the menu was filled, so the connection, the
                             // row and its destination are looked up again.
                             if (!self->view->IsConnected()) return;
                             Macros::Control& control = self->view->SelectedControl();
                             if (self->row >= control.GetNumDestination()) return;
                             const Macros::Destination& d = control.GetDestination(self->row);
                             Strova::Reference<Engine::ParamAddress, false> address(d.address);
                             const DSP::Integral32 chosen(static_cast<s32>(item));
                             // One end takes the chosen value and the other keeps what it has now.
                             control.SetDestination(self->row, *address,
                                                    toEnd ? Macros::Range(d.range.template Get<0>(), chosen)
                                                          : Macros::Range(chosen, d.range.template Get<1>()));
                         });
}

bool MacroViewImpl::Destination::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const u32 key = message.key.value;
    // Messages from the popups and buttons inside the range do not match here, since the source
    // must be the range itself.
    if (key == RAZ::Keys::kTransaction.value && &source == range.Get())
    {
        OnRangeTransaction(RAZ::IsTransaction(message), RAZ::ReadArgument<float>(message, kOffset, 0.0f),
                           RAZ::ReadArgument<float>(message, kRange, 0.0f), u32(RAZ::ReadArgument<RAZ::Orientation>(message, kEdge, RAZ::kOrientationNear)));
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == path.Get())
        {
            PopulateMenu(*view, *menu, kSetRow, row);
            return true;
        }
        if (&source == from.Get() || &source == to.Get())
        {
            // The mark set in OnUpdate tells the two popups apart.
            PopulateEnumMenu(*menu, RAZ::Detail::HoldsTrue(source, kToKey));
            return true;
        }
    }
    if (key == RAZ::Keys::kMouseDown.value && &source == invert.Get() && IsLeftPress(message))
    {
        Invert();
        return true;
    }
    if (key == RAZ::Keys::kMouseDown.value && &source == remove.Get() && IsLeftPress(message))
    {
        Remove();
        return true;
    }
    return RAZ::Object::OnMessage(source, message);
}
} // namespace Tessaline
