/*
 * Shows step-by-step dialogs over a host or in a window of their own, and supplies the busy
 * indicator and the focus pulse that go with them. A page carries its own footer buttons as stored
 * objects: SetWizardButton puts them there, and SetContent moves them to the footer and the page
 * to the body. A button bound to a page maker runs ShowPage, which makes the next page and calls
 * SetContent again. Set a left button before SetContent, which otherwise falls back to Cancel. The
 * wizard's overlay is found again by kOverlayID, so Aquire, SetModal and Close act on the same
 * one.
 */
#include "quib/kit/wizard.h"

#include "quib/kit/logo.h"
#include "quib/kit/presses.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/exchange.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <algorithm>
#include <cmath>

namespace Quib
{
// The class record Init assigns to m_class. Its parent entry is RAZ::Zone, although the C++ base
// is RAZ::Dialog.
const ObjectClass Wizard::kObjectType(&RAZ::Zone::kObjectType, &RunTimeTypeIndex<Wizard>::value, "Quib::Wizard",
                                      Key("Quib::Wizard"));

namespace Detail
{
// Read at each SetContent. While false, pages are put straight into the body and nothing slides,
// whatever the caller asked for.
bool canRenderToTexture = true;
}

namespace
{
// Parent walks in this code end at this instance, not at a null pointer.
RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

Address ButtonAddress(bool right) { return Address(Data::Detail::TypeIndexOf<RAZ::Button>(), Key(right ? "Next" : "Prev")); }

// Null when the page has nothing under the address or when what it has is not a button; callers
// then make or choose one.
RAZ::Button* FindButton(RAZ::Object& page, bool right)
{
    Strova::Object* found = nullptr;
    page.OnQueryObject(ButtonAddress(right), found);
    return found && found->Is<RAZ::Button>() ? static_cast<RAZ::Button*>(found) : nullptr;
}

// The page receives a reference to the button, so clearing the footer unlinks the button without
// losing it. The pointer must not be null, as it is returned dereferenced.
RAZ::Button& StoreButton(RAZ::Object& page, bool right, RAZ::Button* button)
{
    page.OnStoreObject(ButtonAddress(right), Reference<Strova::Object>(button));
    return *button;
}

RAZ::Button& NewButton(ArrayViewOfType<const wchar_t> text)
{
    return *new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(text));
}

void UpdateNow(RAZ::Object& object)
{
    // A wizard's content is the null widget until its first SetContent, and that shared instance
    // must not be updated.
    if (&object != &NullWidget()) RAZ::Detail::UpdateNow(object);
}

// Sum of the two sides along one axis: a padding of 8 on top and 4 at the bottom gives 12 for y.
float Pad(const RAZ::Object& o, bool y)
{
    const auto& d = *o.layoutData.cstyle;
    return y ? d.padding.top + d.padding.bottom : d.padding.left + d.padding.right;
}
float Margin(const RAZ::Object& o, bool y)
{
    const auto& d = *o.layoutData.cstyle;
    return y ? d.margin.top + d.margin.bottom : d.margin.left + d.margin.right;
}

// A function given no callable holds the null function.
bool IsSet(const FnOfType<void()>& action)
{
    // The target is a pointer only if a plain function is held. For a lambda it is null, and the
    // function then counts as set unless it is empty.
    auto* f = action.target<void (*)()>();
    return !action.IsEmpty() && !(f && *f == &FnInfo<void()>::Null);
}

// The style's "opacity" as the highest opacity of a pulse.
float PeakOf(const RAZ::Style& style)
{
    // The value may be stored as one number or as a list, whose first entry then counts: {0.25,
    // 0.5} gives 0.25. An empty list falls through to the default, as a missing value does.
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(ObjectOf<float>::GetTypeIndex(), Key("opacity")), found);
    if (found) return static_cast<const ObjectOf<float>&>(*found).GetValue();
    style.OnQueryObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("opacity")), found);
    if (found)
    {
        const Array<float>& values = static_cast<const ObjectOf<Array<float>>&>(*found).GetValue();
        if (values.GetSize() > 0) return values[0];
    }
    return 0.075f;
}

// One pulse over a target. OnBegin puts a marker into the window's foreground layer, and OnClock
// keeps it over the target, fades it in and out, and takes it away at the end. The target is held
// weakly, so a running pulse does not keep it alive.
class Highlight : public RAZ::Animation
{
public:
    // The small addend keeps a duration of 0 from dividing by zero; the rate is then about 100000
    // and the first ordinary tick ends the pulse.
    Highlight(RAZ::Object& object, const RAZ::Style& markerStyle, float duration)
        : target(object), rate(1.0f / (duration + 0.00001f)), style(&markerStyle), peak(PeakOf(markerStyle))
    {
        marker.SetStyle(markerStyle);
        // The marker lies over the target and must not catch the presses meant for it.
        marker.EnableMouse(false, false);
    }
    // The marker is a member, not a heap object, so it has to leave the layer before its memory
    // goes.
    ~Highlight() override { marker.Detach(); }

    void OnBegin() override
    {
        // Starting from 0 here lets the same animation be played again.
        elapsed = 0;
        if (RAZ::Detail::IsNull(*target) || !target->HasWindow()) return;
        RAZ::Object& layer = target->GetWindow().GetForeground();
        marker.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        marker.SetParent(layer);
        // Keeps the marker beneath whatever else the foreground layer shows.
        marker.SendBottom();
        RAZ::SetOpacity(marker, Key(), 0.0f, RAZ::Detail::CStyle::kRenderFalse);
    }
    bool OnClock(float dt) override
    {
        // The target can be destroyed or leave its window between ticks. The weak reference then
        // reads as null and the pulse ends early.
        if (RAZ::Detail::IsNull(*target) || !target->HasWindow())
        {
            marker.Detach();
            return false;
        }
        // Position and size are read anew each tick, so the marker follows a target that moves or
        // grows.
        const RAZ::Rect at = RAZ::GetAbsRect(*target);
        marker.SetPosition(at.origin);
        RAZ::SetBounds(marker, Key(), target->size, RAZ::kLarge);
        elapsed += dt;
        const float t = elapsed * rate;
        // With a duration of 2 s, one second gives t = 0.5, the peak. Values above 1 must not
        // reach HighlightOpacity, whose curve holds for one period only.
        if (t > 1.0f)
        {
            marker.Detach();
            return false;
        }
        RAZ::SetOpacity(marker, Key(), HighlightOpacity(peak, t), RAZ::Detail::CStyle::kRenderFalse);
        return true;
    }
    void OnSkip() override { RAZ::ClearOpacity(marker, Key()); }

    Strova::Detail::WeakReference<RAZ::Object> target;
    float rate;
    float elapsed = 0;
    RAZ::Object marker;
    Reference<const RAZ::Style, true> style;
    float peak;
};

// The busy indicator. Each tick it builds the logo at the current phase and stores it on itself
// for its style to draw.
class Progress : public RAZ::Object
{
public:
    Progress() : size(192, 192), graphic(Strova::Detail::NullInstance<System::Graphic>::instance)
    {
        SetID(Key("Progress"));
    }
    // CreateProgress stored a reference to the member text on this object. Clearing the stored
    // objects here drops it while the member still exists.
    ~Progress() override { Data::Dynamic::Clear(); }

    void OnClock(float dt) override
    {
        // Draws first and advances afterwards, so the first frame shows exactly the phase chosen
        // at attaching.
        graphic = CreateLogoVector(*RAZ::Core::desktop->renderer, size, phase);
        OnStoreObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()), Reference<Strova::Object>(&*graphic));
        // Half a unit per second: from 0.125, a tick of 0.5 s leads to 0.375.
        phase += dt * 0.5f;
        Redraw();
        Realign();
    }
    void OnAttachWindow() override
    {
        // The start comes from the clock, not from 0, so indicators attached at the same time turn
        // together. At 1250 ms the fraction is 0.25 and the phase 0.125. The fraction is taken in
        // double, before the cast to float could blur it.
        const double t = RAZ::Core::desktop->lastTime * 0.001;
        phase = static_cast<float>(t - std::floor(t)) * 0.5f;
    }

    RAZ::Size size;
    RAZ::Text text;
    Reference<System::Graphic> graphic;
    float phase = 0;
};
} // namespace

float HighlightOpacity(float peak, float t)
{
    // Shifts t from 0..1 to -pi..pi, where a polynomial in x squared follows the cosine closely.
    // The shift flips the cosine's sign, so the pulse starts and ends near 0 and reaches the peak
    // at t = 0.5. With a peak of 0.25, t = 0.25 gives about 0.125.
    const float x = 6.28318f * t - 3.14159f;
    const float c = x * x;
    const float cosine =
        1 + c * (-0.499923f + c * (0.0416666f + c * (-0.00138884f + c * (0.0000247609f - 0.0000002605f * c))));
    return peak * (1 + cosine) / 2;
}

// Flags and style of an open overlay follow the latest call, while a wizard already in it is
// returned as it is, with its old title.
Wizard& Wizard::Aquire(RAZ::Object& host, ArrayViewOfType<const wchar_t> title, bool modal,
                       const RAZ::Style& overlayStyle)
{
    RAZ::Object& overlay = RAZ::AquireOverlay(host, kOverlayID, modal, modal);
    overlay.SetStyle(overlayStyle);
    for (RAZ::Core::Object* c = overlay.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->Is<Wizard>()) return static_cast<Wizard&>(*c);
    // Holds the new wizard until SetParent gives it to the overlay. From then on the overlay keeps
    // it, so a caller that needs it after Close must hold a reference.
    Reference<Wizard> wizard(new (*Strova::Detail::kStandardAllocator) Wizard(host, title));
    wizard->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    wizard->SetParent(overlay);
    return *wizard;
}

Wizard::Wizard(RAZ::Object& host, ArrayViewOfType<const wchar_t> title) : RAZ::Dialog(host, title), content(&NullWidget())
{
    Init();
    RAZ::EnableFocusHighlight(body);
    RAZ::SetFocusHighlight(body, [](RAZ::Object& object) -> RAZ::Animation& {
        return CreateHighlight(object, graphics[Graphics::kDragOver], 1.0f);
    });
    // Asks for the single tick in which OnClock fixes the body's smallest size.
    EnableOnClock(true);
}

Wizard::Wizard(ArrayViewOfType<const wchar_t> title) : RAZ::Dialog(title), content(&NullWidget())
{
    Init();
    EnableOnClock(true);
}

void Wizard::Init()
{
    m_class = &kObjectType;
    Graphics::Aquire();
    SetStyle(graphics[Graphics::kWizard]);
    body.SetAxis(false, false, false, false);
    body.EnableAutoFit(false, false, true);
    RAZ::Detail::EnableFocusCycle(*this);
    // Two steps of focus history are kept, because by the time a press arrives in OnMessage the
    // focus has already moved. If it goes from a field to a label, focusBefore is the field and
    // focusNow the label.
    focusNow = RAZ::Core::desktop->GetFocus();
    focusListener = FnOfType<void(RAZ::Object&)>([this](RAZ::Object& now) {
        // The old value has to be saved before the next line overwrites it.
        focusBefore = *focusNow;
        focusNow = now;
    });
    RAZ::Core::desktop->ConnectOnFocus(focusListener);
}

Wizard::~Wizard()
{
    content = nullptr;
    // Cancel is a member that may still be linked into the footer, so it is unlinked before it is
    // destroyed.
    cancel.Detach();
}

// The overlay lies between the wizard and its host, hence two steps up. This holds only for a
// wizard inside an overlay.
RAZ::Object& Wizard::Host() const { return GetParent().GetParent(); }

RAZ::Object& Wizard::SetContent(RAZ::Object& page, bool animate)
{
    // A page fresh from its maker may have no other owner until the body takes it.
    Reference<RAZ::Object> keep(&page);
    footer.Clear();
    RAZ::SetText(cancel, Array<wchar_t>(kCancel));
    // Weak, because the wizard owns Cancel and Cancel owns this handler: a strong reference would
    // close the ring and the wizard would never be freed.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    SetLeftPressHandler(cancel, [self] {
        if (!RAZ::Detail::IsNull(*self)) static_cast<Wizard&>(*self).Close();
    });
    RAZ::Button* left = FindButton(page, false);
    if (!left) left = &cancel;
    left->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    left->SetParent(footer);
    left->SetStyle(graphics[Graphics::kDialogButton]);
    RAZ::Button* right = FindButton(page, true);
    // The empty button holds the right-hand place. Being stored on the page, it is the one a later
    // SetWizardButton finds, so text and action appear in the footer without another SetContent.
    if (!right) right = &StoreButton(page, true, new (*Strova::Detail::kStandardAllocator) RAZ::Button());
    const u8* o = RAZ::Detail::kAlignmentToOrientation[RAZ::kAlignmentRight];
    right->SetAlignment(RAZ::kPositioningFloat, o[0], o[1]);
    right->SetParent(footer);
    right->SetStyle(graphics[Graphics::kDialogButton]);
    content = keep;
    // Even with animate set, the first page appears without a slide, since the body has no earlier
    // page to exchange.
    if (Detail::canRenderToTexture && animate)
        RAZ::Detail::SetContent(body, page, true);
    else if (Detail::canRenderToTexture)
    {
        // The body's exchange slides whenever it has a page: without its record the new page
        // is put in at once.
        body.Clear();
        body.OnRemoveObject(RAZ::Detail::ContentAddress());
        RAZ::Detail::SetContent(body, page, true);
    }
    else
    {
        body.Clear();
        page.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        page.SetParent(body);
    }
    RAZ::Detail::BeginForwarding(*this, page, RAZ::Keys::kKeyDown);
    bool inside = false;
    // A maker may already have focused a field on its page. Walking up from the focus finds the
    // page in that case, and the focus is left alone.
    for (RAZ::Object* f = &RAZ::Core::desktop->GetFocus(); f != &NullWidget(); f = &f->GetParent())
        if (f == &page)
        {
            inside = true;
            break;
        }
    if (!inside) page.Focus();
    return page;
}

void Wizard::OnClock(float dt)
{
    RAZ::Dialog::OnClock(dt);
    {
        RAZ::Core::Context access;
        UpdateNow(body);
        UpdateNow(*content);
    }
    // The first tick comes before the first frame has placed the page: what it needs is its
    // measured size.
    RAZ::Object& page = *content;
    // On this tick the placed size can still be 0, and the larger of the two is used. A measured
    // width of 420 with 20 of padding and 10 of margin gives a body 450 wide.
    const float w = std::max(page.size.width, page.layoutData.measured.width);
    const float h = std::max(page.size.height, page.layoutData.measured.height);
    const RAZ::Size size(Pad(body, false) + w + Margin(page, false), Pad(body, true) + h + Margin(page, true));
    // Sets a minimum only: later smaller pages do not shrink the body, while larger ones can still
    // stretch it.
    RAZ::SetBounds(body, Key(), size, RAZ::kLarge);
    // Nothing here turns the clock on again, so the page that counts is the one set before this
    // tick.
    EnableOnClock(false);
}

namespace
{
// Gives the focus back to a field that just lost it. A field that gains the focus selects all
// of its text, which the next typed key would replace: the caret stays at the end instead,
// where losing the focus left it.
void RefocusKeepingText(RAZ::Object& field)
{
    // Has to come first, since gaining the focus is what selects the text; the selection is
    // collapsed afterwards.
    RAZ::Core::desktop->SetFocus(field);
    Strova::Object* found = nullptr;
    field.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Key()), found);
    if (!found) return;
    auto& edit = static_cast<RAZ::EditableTextState&>(*found);
    if (edit.multiLine) return;
    edit.selectionStart = edit.caret;
    edit.selectionLength = 0;
    field.Realign();
}
} // namespace

bool Wizard::OnMessage(RAZ::Object& sender, RAZ::Msg& msg)
{
    if (msg.key != RAZ::Keys::kMouseDown) return false;
    // Nothing below took the press (a greyed button, a label, the footer), yet the press gave
    // it the focus: the keys go back to where the user was typing inside the wizard. A focus
    // stop keeps the focus the press gave it.
    RAZ::Object& focus = RAZ::Core::desktop->GetFocus();
    RAZ::Object& before = *focusBefore;
    // The focus goes back only if the sender got it from this press, is no focus stop, and the
    // earlier holder is another object in the same window. The walk up from that object then makes
    // sure it lies inside this wizard.
    if (&focus == &sender && focusNow.Get() == &sender && !RAZ::Detail::HoldsTrue(sender, RAZ::Detail::kWantsFocusFlag) &&
        &before != &NullWidget() && &before != &sender &&
        &before.GetWindow() == &GetWindow())
        for (RAZ::Object* o = &before; o != &NullWidget(); o = &o->GetParent())
            if (o == this)
            {
                RefocusKeepingText(before);
                break;
            }
    // Taking the press keeps it from the backdrop, where it would close a wizard that is not
    // modal.
    return true;
}

// Finds the open overlay by its key and changes its flag. The style becomes kOverlay as well,
// whatever Aquire was given.
void Wizard::SetModal(bool modal) { AquireOverlay(Host(), modal, kOverlayID, graphics[Graphics::kOverlay]); }

void Wizard::Close()
{
    RAZ::Object& host = Host();
    // A wizard that has already left its overlay has no host, so a second Close does nothing.
    if (RAZ::Detail::IsNull(host)) return;
    // The modal flag is cleared first, so that the discard request below meets an overlay that may
    // be dismissed.
    AquireOverlay(host, false, kOverlayID, graphics[Graphics::kOverlay]);
    // The overlay may hold the last reference to the wizard, so no member is touched after this.
    RAZ::Event::Emit(*this, RAZ::Detail::kDiscardOverlayRequest, std::move(*Data::MakeDynamic(RAZ::Detail::kID, kOverlayID)));
}

RAZ::Object& ShowPage(Wizard& wizard, const PageMaker& makePage, bool animate)
{
    RAZ::Object& page = makePage(wizard);
    return wizard.SetContent(page, animate);
}

FnOfType<void()> BindPage(Wizard& wizard, const PageMaker& makePage, bool animate)
{
    // The maker is copied into the action but the wizard is a plain pointer, so the action may run
    // only while the wizard lives.
    Wizard* w = &wizard;
    return [w, makePage, animate] { ShowPage(*w, makePage, animate); };
}

RAZ::Button& SetWizardButton(RAZ::Object& page, bool right, ArrayViewOfType<const wchar_t> text,
                             const FnOfType<void()>& action)
{
    // Reusing the stored button means a call on a page already shown changes the visible button in
    // place.
    RAZ::Button* button = FindButton(page, right);
    if (!button) button = &StoreButton(page, right, new (*Strova::Detail::kStandardAllocator) RAZ::Button());
    RAZ::SetText(*button, Array<wchar_t>(text));
    button->SetStyle(graphics[Graphics::kDialogButton]);
    SetLeftPressHandler(*button, action);
    // Without an action the button stays visible but greyed; a later call with one enables it.
    RAZ::Enable(*button, IsSet(action));
    return *button;
}

RAZ::Button& SetWizardButton(Wizard& wizard, RAZ::Object& page, bool right, ArrayViewOfType<const wchar_t> text,
                             const PageMaker& makePage, u8 animate)
{
    // 255 leaves the choice to the direction: the right button slides, the left one does not.
    // Otherwise 0 means no slide and other values mean a slide.
    const bool a = animate == 255 ? right : animate != 0;
    return SetWizardButton(page, right, text, BindPage(wizard, makePage, a));
}

RAZ::Object& CreateProgressPage(Wizard&, const Array<wchar_t>& text)
{
    RAZ::Object& page = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    // Storing a greyed left button keeps SetContent from falling back to Cancel, so the footer
    // offers no way out while work is running.
    RAZ::Enable(StoreButton(page, false, &NewButton(kBack)), false);
    RAZ::Enable(StoreButton(page, true, &NewButton(kNext)), false);
    // The page itself is the host, so the indicator covers the page and not the footer.
    ShowProgressOverlay(page, text, graphics[Graphics::kBusy], kOverlayID);
    return page;
}

RAZ::Object& AquireOverlay(RAZ::Object& host, bool modal, Key id, const RAZ::Style& style)
{
    RAZ::Object& overlay = RAZ::AquireOverlay(host, id, modal, modal);
    overlay.SetStyle(style);
    return overlay;
}

bool DiscardOverlay(RAZ::Object& host, Key id) { return RAZ::DiscardOverlay(host, id); }

RAZ::Object& ShowProgressOverlay(RAZ::Object& host, const Array<wchar_t>& text, const RAZ::Style& style, Key id)
{
    RAZ::Object& overlay = AquireOverlay(host, true, id, style);
    for (RAZ::Core::Object* c = overlay.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == Key("Progress"))
        {
            // The running indicator keeps its phase and style and only its text changes, so
            // repeated calls can report progress without a jump.
            RAZ::SetText(static_cast<RAZ::Object&>(*c), text);
            return overlay;
        }
    // A style without a "Logo" child yields the null style instead of a null pointer.
    RAZ::Object& progress = CreateProgress(*style.QueryChildByID(Key("Logo"), &NullStyle()), text);
    Reference<RAZ::Object> keep(&progress);
    const u8* o = RAZ::Detail::kAlignmentToOrientation[RAZ::kAlignmentCenter];
    progress.SetAlignment(RAZ::kPositioningFloat, o[0], o[1]);
    progress.SetParent(overlay);
    return overlay;
}

RAZ::Object& CreateProgress(const RAZ::Style& style, const Array<wchar_t>& text)
{
    auto* progress = new (*Strova::Detail::kStandardAllocator) Progress();
    RAZ::SetBounds(*progress, Key(), progress->size, RAZ::kLarge);
    progress->text.SetValue(text);
    // The stored reference points at the member itself, so text set later through the toolkit
    // reaches the same object.
    progress->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()),
                            Reference<Strova::Object>(&progress->text));
    progress->SetStyle(style);
    // Must be on before the caller attaches the indicator, as attaching is when the starting phase
    // is taken from the clock.
    progress->EnableOnAttachDetachWindow(true);
    progress->EnableOnClock(true);
    return *progress;
}

RAZ::Animation& CreateHighlight(RAZ::Object& target, const RAZ::Style& style, float duration)
{
    // Returned without an owner: the caller takes a reference or passes it to something that does.
    return *new (*Strova::Detail::kStandardAllocator) Highlight(target, style, duration);
}
} // namespace Quib
