/*
 * Builds the modulator tiles and the engine page, which show the focus group and write to every
 * selected group. OnUpdate() reads the focus group into the widgets; OnMessage() turns menus, knob
 * drags and presses into writes inside a transaction, and the menu and press actions then call
 * Update() to show the result. The engine page has two kinds of values: three fixed controls bound
 * to parameters by index, and knobs, pop-ups and buttons made per property and found by key in the
 * group's settings. Handlers that can outlive their view hold a weak reference and test it before
 * use.
 */
#include "app/orisca/engine_views.h"

#include "app/ui/presses.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "app/ui/value_display.h"
#include "strova/core/object_of.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/renderer.h"

#include <bit>
#include <cmath>
#include <memory>
#include <type_traits>

namespace SamplerV3
{
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{

// Puts an object into the normal flow of its parent, at the near side; its alignment is set before
// it joins the parent.
void InFlow(RAZ::Object& object, RAZ::Object& parent, u8 vertical = RAZ::kOrientationFit)
{
    object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, vertical);
    object.SetParent(parent);
}

// The menu of a pop-up's request, its items ids 0, 1, ... and a handler taking the chosen id.
void FillMenu(RAZ::Menu& menu, std::initializer_list<const wchar_t*> items, Strova::FnOfType<void(u32)> choose)
{
    // The ids are the positions in the list, so a caller can use the chosen id as an index into
    // its own table: the second item arrives as 1.
    u32 id = 0;
    for (const wchar_t* text : items)
        menu.AddItem(Strova::MakeView(text), 0).SetID(Strova::Key(id++));
    // The handler holds a copy of choose, because it runs when the user picks an item, after this
    // function has returned. An event without an item chooses nothing but still counts as handled.
    RAZ::SetEventHandler(menu, Strova::RAZ::Keys::kMenuSelect, [choose](RAZ::Object&, RAZ::Msg& selected) {
        if (RAZ::Object* item = RAZ::GetEventItem(selected)) choose(item->GetID().value);
        return true;
    });
}

// The raw 32-bit word of a property, whatever its type. Callers give the bits of the property's
// default as the fallback for a group that has no entry.
u32 StoredWord(const Group& group, Strova::Key key, u32 fallback) { return group.settings->GetIntegral(key, fallback); }
} // namespace

// Turns a page's pointer into an index, as controls are bound by index. The page must come from
// this same group, since the result is the distance from the start of its value array: a pointer
// 12 values in gives 12. A page without values, or empty storage, gives 0, which is also a valid
// index.
u32 Detail::FirstIndex(const Group& group, const Group::PageView& page)
{
    const Zove::Param::Allocation& storage = group.parameters->GetStorage();
    if (!page.values || storage.values.GetSize() == 0) return 0;
    return u32(page.values - storage.values.GetData());
}

SectionStyle::SectionStyle(const RAZ::Style& style)
    : display(RAZ::Detail::ChildStyle(style, Strova::Key("Display"))),
      param(RAZ::Detail::ChildStyle(style, Strova::Key("Param")))
{
}

const SectionStyle& SectionStyle::Of(const RAZ::Style& style) { return RAZ::Detail::RetrieveStyleRecord<SectionStyle>(style); }

// ---- the modulator tile ----

ModulatorView::ModulatorView(Selection& selection, const RAZ::Style& style)
    : m_selection(selection),
      m_display(new (Strova::Detail::Heap()) Tessaline::Display()),
      m_footer(new (Strova::Detail::Heap()) RAZ::Object())
{
    SetStyle(style);
    SetAxis(true, false, false, false);
    m_display->SetStyle(*RAZ::Detail::ChildStyle(style, Strova::Key("Display")));
    m_display->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    m_display->SetParent(*this);
    m_footer->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    m_footer->SetParent(*this);
    // The maker is called when a drag starts and may be held longer than the tile lives. It
    // therefore keeps a weak reference and hands out an empty display once the tile is gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    using Maker = Strova::ObjectOf<Strova::FnOfType<Strova::Reference<RAZ::Object>()>>;
    Strova::Reference<Strova::Object> maker(new (Strova::Detail::Heap()) Maker([self]() {
        return self.IsAlive() ? static_cast<ModulatorView&>(*self).CreateDragCursor()
                              : Strova::Reference<RAZ::Object>(new (Strova::Detail::Heap()) Tessaline::Display());
    }));
    // The address joins the maker's exact function type with the key, so whoever looks for a drag
    // cursor must ask for that same type.
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Maker>(), Strova::Key("DragCursor")), std::move(maker));
}

ModulatorView::~ModulatorView()
{
    // A derived destructor has run by now, so LfoView's controls have left the footer before the
    // footer leaves the tile.
    m_display->Detach();
    m_footer->Detach();
}

void ModulatorView::Connect(u8 index)
{
    // Only the instance number is kept here. The binding to its parameters is made in OnUpdate(),
    // which also knows the focus group.
    m_index = index;
    Update();
}

Strova::Reference<RAZ::Object> ModulatorView::CreateDragCursor()
{
    Strova::Reference<Tessaline::Display> cursor(new (Strova::Detail::Heap()) Tessaline::Display());
    // Without content of the expected type there is nothing to copy, and the cursor is a plain
    // display with no style.
    auto* shown = dynamic_cast<Tessaline::Display::Content*>(&m_display->GetContent());
    if (!shown) return Strova::Reference<RAZ::Object>(cursor.Get());
    cursor->SetStyle(*RAZ::Detail::ChildStyle(GetStyle(), Strova::Key("DragCursor")));
    cursor->EnableClip(false, false);
    // The cursor gets a clone, so the tile keeps its own content while the drag is under way.
    Strova::Reference<Tessaline::Display::Content> copy = shown->Clone();
    cursor->SetContent(*copy);
    return Strova::Reference<RAZ::Object>(cursor.Get());
}

// ---- the LFO tile ----

LfoView::LfoView(Selection& selection, const Tessaline::HintFile& hints, const RAZ::Style& style)
    : ModulatorView(selection, style),
      m_lfo(Tessaline::LfoDisplay::Create(Tessaline::LfoDisplay::kConnectParameterSet)),
      m_sync(new (Strova::Detail::Heap()) Detail::PopupControl(Strova::MakeView(L"Sync")))
{
    // The base class has already built m_display. Giving it the LFO curve also lets
    // CreateDragCursor() clone that curve.
    m_display->SetContent(*m_lfo);
    const RAZ::Style& param = *RAZ::Detail::ChildStyle(style, Strova::Key("Param"));
    auto& file = const_cast<Tessaline::HintFile&>(hints);
    m_sync->SetStyle(param);
    InFlow(*m_sync, *m_footer);
    Tessaline::SetHint(*m_sync, file, Strova::Key("LfoSync"));
    // The order is that of the parameters on an LFO page: OnUpdate() binds control i to the page's
    // first index plus i, so each hint stays with its control only while both orders agree.
    const Strova::Key keys[4] = {"LfoShp", "LfoPhs", "LfoSpd", "LfoDiv"};
    for (u32 i = 0; i < 4; ++i)
    {
        m_controls[i] = new (Strova::Detail::Heap()) Tessaline::Control();
        m_controls[i]->SetStyle(param);
        InFlow(*m_controls[i], *m_footer);
        Tessaline::SetHint(*m_controls[i], file, keys[i]);
    }
    Update();
}

LfoView::~LfoView()
{
    m_sync->Detach();
    for (auto& c : m_controls)
        c->Detach();
}

void LfoView::OnUpdate()
{
    auto* group = dynamic_cast<Group*>(m_selection.GetFocus());
    // Without a focus the controls let go of their parameters and the sync pop-up is disabled; its
    // last caption stays.
    if (!group)
    {
        m_lfo->Disconnect();
        for (auto& c : m_controls)
            c->Disconnect();
        RAZ::EnableBranch(*m_sync, false);
        return;
    }
    const u32 mode = group->GetLfoSyncMode(m_index);
    // A stored mode past the three names shows the first one, so a mode of 5 reads as
    // kSyncModes[0] and the table is not read past its end.
    RAZ::SetText(m_sync->GetWidget(), WText(Strova::MakeView(kSyncModes[mode < 3 ? mode : 0])));
    RAZ::EnableBranch(*m_sync, true);
    const Group::PageView page = group->GetLfoPage(m_index);
    const u32 first = Detail::FirstIndex(*group, page);
    // The curve is given only the page's first index, while the four controls take the indexes
    // from there on, one each.
    m_lfo->Connect(*group->parameters, first);
    for (u32 i = 0; i < 4; ++i)
        m_controls[i]->Connect(*group->parameters, first + i, m_selection);
}

void LfoView::SelectSync(u32 mode)
{
    if (!m_selection) return;
    // One transaction spans the loop, so the change of several groups is a single "Set Lfo Sync".
    // It closes when the function returns.
    Zove::Transaction transaction(m_selection.GetOwner(), Strova::MakeView(L"Set Lfo Sync"));
    for (Group* g : GetSelectedGroups(m_selection))
        g->SetLfoSyncMode(m_index, mode);
    Update();
}

bool LfoView::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    // The sync pop-up is the only one in this tile, so the source of the request is not checked.
    // Other messages go on.
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (!menu) return false;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    FillMenu(*menu, {kSyncModes[0], kSyncModes[1], kSyncModes[2]}, [self](u32 mode) {
        if (self.IsAlive()) static_cast<LfoView&>(*self).SelectSync(mode);
    });
    return true;
}

// ---- the engine page ----

const EngineView::Mode EngineView::Private::kModes[3] = {
    {Strova::Key(), L"Sampler", &Tessaline::CreateSamplerLogo},
    {Strova::Key("Granular"), L"Granular", &EngineView::Private::CreateGranularLogo},
    {Strova::Key("Drenn"), L"Drenn", &Tessaline::CreateDrennLogo},
};

// Two equal waves of one period, each half the width long and sampled once per unit. For a width
// of 80 each has 40 points, the first from x = 10 to 49, the second from 30 to 69, so the pair
// sits in the middle.
Strova::Array<Strova::Array<Strova::System::Point<float>>> EngineView::Private::GranularCurves(const RAZ::Size& size)
{
    constexpr float kTwoPi = 6.28318530717958647692f, kPi = 3.14159265358979323846f;
    const float w = size.width, h = size.height;
    Strova::Array<Strova::Array<Strova::System::Point<float>>> curves;
    curves.SetSize(2);
    // Written as a negated comparison so that a NaN width ends here too, like zero or a negative
    // one. The result is then two empty curves.
    if (!(w / 2.0f > 0.0f)) return curves;
    for (float x = 0.0f; x < w / 2.0f; x += 1.0f)
    {
        // cos(4 pi x / w) on the wrapped angle, by an even polynomial.
        const float t = 2.0f * x / w + 0.5f;
        // Brings the angle into -pi to pi, the range in which the polynomial follows the cosine.
        // At x = 0, t is 0.5 and a is 0, so c is 1; at x = w / 4, t is 1, a is -pi and c is about
        // -1.
        const float a = kTwoPi * (t - std::floor(t)) - kPi;
        const float a2 = a * a;
        const float c = 1.0f + a2 * (-0.499923f + a2 * (0.0416666f + a2 * (-0.00138884f + a2 * (2.47609e-5f - 2.605e-7f * a2))));
        // The wave keeps to the middle half of the height: c = 1 gives 0.75 h and c = -1 gives
        // 0.25 h.
        const float y = h * (0.5f + 0.25f * c);
        curves[0].Push(Strova::System::Point<float>{x + w / 8.0f, y});
        curves[1].Push(Strova::System::Point<float>{x + 3.0f * w / 8.0f, y});
    }
    return curves;
}

Strova::Reference<Strova::System::Graphic> EngineView::Private::CreateGranularLogo(const RAZ::Size& size)
{
    // parts holds bare pointers for the call below, and held keeps those graphics alive until the
    // combined graphic has been made. The desktop and its renderer must exist by then.
    Strova::Array<Strova::System::Graphic*> parts;
    Strova::Array<Strova::Reference<Strova::System::Graphic>> held;
    for (const auto& curve : GranularCurves(size))
    {
        held.Push(Strova::Reference<Strova::System::Graphic>(&RAZ::Core::desktop->renderer->CreatePrimitives(
            Strova::System::kPrimitiveLineStrip, curve.GetView(), 0, 2.0f)));
        parts.Push(held.GetLast().Get());
    }
    return Strova::Reference<Strova::System::Graphic>(&RAZ::Detail::CreateMultiGraphic(parts.GetView()));
}

// The display and the row of three controls lie in the flow of the view. The mode pop-up, the
// knobs and the options float over the display at its centre, far and near side. The knob and
// option columns start empty, because their content depends on the engine of the focus group.
EngineView::EngineView(Selection& selection, const Tessaline::HintFile&, const RAZ::Style& style)
    : m_selection(selection),
      m_displayObject(&RAZ::Detail::CustomDrawable::Create()),
      m_row(new (Strova::Detail::Heap()) RAZ::Object()),
      m_mode(new (Strova::Detail::Heap()) RAZ::Popup()),
      m_knobs(new (Strova::Detail::Heap()) RAZ::Object()),
      m_options(new (Strova::Detail::Heap()) RAZ::Object())
{
    const SectionStyle& section = SectionStyle::Of(style);
    SetStyle(style);
    SetAxis(true, false, false, false);
    m_displayObject->SetID(Strova::Key("Display"));
    m_displayObject->SetStyle(*section.display);
    m_displayObject->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    m_displayObject->SetParent(*this);
    m_row->SetAxis(false, false, true, false);
    InFlow(*m_row, *this);
    m_mode->SetStyle(*RAZ::Detail::ChildStyle(style, Strova::Key("Mode")));
    m_mode->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    m_mode->SetParent(*m_displayObject);
    for (auto& c : m_controls)
    {
        c = new (Strova::Detail::Heap()) Tessaline::Control();
        c->SetStyle(*section.param);
        InFlow(*c, *m_row);
    }
    m_knobs->SetAxis(true, false, false, false);
    m_knobs->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    m_knobs->SetParent(*m_displayObject);
    m_options->SetAxis(true, false, false, false);
    m_options->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    m_options->SetParent(*m_displayObject);
    Update();
}

EngineView::~EngineView()
{
    // Releasing the records first ends a transaction that is still open when the view goes in the
    // middle of a knob drag. The children follow, those inside the display before the display
    // itself.
    m_drag = Strova::Reference<Records, false>();
    for (auto& c : m_controls)
        c->Detach();
    m_knobs->Clear();
    m_options->Clear();
    m_knobs->Detach();
    m_options->Detach();
    m_mode->Detach();
    m_row->Detach();
    m_displayObject->Detach();
}

void EngineView::OnUpdate()
{
    auto* group = dynamic_cast<Group*>(m_selection.GetFocus());
    if (!group)
    {
        // The three fixed controls are only unbound, while the knobs and options, which belong to
        // one group's properties, are removed. The shown engine, its name and its logo stay.
        for (auto& c : m_controls)
            c->Disconnect();
        m_knobs->Clear();
        m_options->Clear();
        return;
    }
    const Group::PageView page = group->GetEnginePage();
    const u32 first = Detail::FirstIndex(*group, page);
    // A page may hold fewer than three values: with a count of 2 the third control is unbound, so
    // it does not reach into the parameters behind the page.
    for (u32 i = 0; i < 3; ++i)
        if (i < page.count)
            m_controls[i]->Connect(*group->parameters, first + i, m_selection);
        else
            m_controls[i]->Disconnect();

    const Strova::Key engine(group->GetEngine());
    // The name and logo are set only when the engine changes. Other updates leave the drawable
    // alone.
    if (engine != m_shownEngine)
    {
        m_shownEngine = engine;
        // A key this page does not offer reads as the plain sampler, its logo left as it was.
        const Mode* mode = nullptr;
        for (const Mode& m : Private::kModes)
            if (m.key == engine) mode = &m;
        RAZ::SetText(*m_mode, WText(Strova::MakeView(mode ? mode->name : L"Sampler")));
        if (mode)
        {
            auto logo = mode->logo;
            // The drawable keeps what it gets; the holder keeps the newest logo until the next.
            auto held = std::make_shared<Strova::Reference<Strova::System::Graphic>>();
            // Runs for each size the drawable asks for. The holder is shared, so copies of this
            // callable use the same one, and assigning a new logo releases the one before.
            m_displayObject->SetOnRefresh([logo, held](const RAZ::Size& size) -> Strova::System::Graphic& {
                *held = logo(size);
                return **held;
            });
        }
    }

    const RAZ::Style& property = *RAZ::Detail::ChildStyle(GetStyle(), Strova::Key("Property"));
    const RAZ::Style& option = *RAZ::Detail::ChildStyle(GetStyle(), Strova::Key("Option"));
    // The controls of properties that stay are kept where they are, so a knob being dragged keeps
    // its object and its place: taking it out of its column would end the drag's capture.
    using Controls = Strova::Array<Strova::Reference<RAZ::Object>>;
    Controls knobs, options;
    // The property's control from its column, or a new one, listed in the column's new order.
    auto place = [](auto* made, Controls& wanted, RAZ::Object& column, const Strova::Key key, const WText& name,
                    const RAZ::Style& style) {
        using Control = std::remove_pointer_t<decltype(made)>;
        // made is a null pointer and is not read: only its type counts, as it says which control
        // class to look for and to build.
        Strova::Reference<RAZ::Object> held;
        // The key and the class must both match. A property that keeps its key but changes from a
        // knob to a pop-up gets a new control.
        for (RAZ::Core::Object* c = column.GetFirstChild(); c && held.IsNull(); c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == key && dynamic_cast<Control*>(static_cast<RAZ::Object*>(c)))
                held = static_cast<RAZ::Object*>(c);
        if (held.IsNull()) held = new (Strova::Detail::Heap()) Control(name.GetView());
        auto& control = static_cast<Control&>(*held);
        control.SetID(key);
        control.SetStyle(style);
        // The list's reference keeps a reused control alive when its column is cleared later.
        wanted.Push(held);
        return &control;
    };
    for (const EngineProperty& p : group->GetEngineProperties())
    {
        const Zove::Param::Properties& d = *p.properties;
        // Read as raw bits with the default's bits as the fallback; the branches below decide
        // whether they mean a float, an index or a switch. A property of any other type gets no
        // control.
        const u32 stored = StoredWord(*group, p.key, d.def.AsUnsigned());
        if (d.GetType() == Zove::Param::kReal)
        {
            auto* knob = place(static_cast<Detail::PotiControl*>(nullptr), knobs, *m_knobs, p.key, d.GetName(), property);
            // A double click goes back to the property's default, not to the knob's own zero.
            knob->GetWidget().SetDefault(d.def.AsFloat());
            // The word holds the bits of a float, so it is reinterpreted and not converted:
            // 0x3F000000 is 0.5.
            knob->GetWidget().SetValue(DSP::Integral32(stored).AsFloat());
        }
        else if (d.GetType() == Zove::Param::kEnumeration)
        {
            auto* pop = place(static_cast<Detail::PopupControl*>(nullptr), options, *m_options, p.key, d.GetName(), option);
            const WText label = d.GetValueLabel(DSP::Integral32(stored));
            WText initial;
            // The pop-up has room for the first letter of the value only, so a label "Soft" would
            // show as "S". The menu lists the full labels. An empty label leaves the caption
            // empty.
            if (label.GetSize()) initial.Push(label[0]);
            RAZ::SetText(pop->GetWidget(), initial);
        }
        else if (d.GetType() == Zove::Param::kBoolean)
        {
            // The button shows the name itself: a caption under it would say it twice.
            auto* button = place(static_cast<Detail::ButtonControl*>(nullptr), options, *m_options, p.key, WText(), option);
            // The default travels with the button. OnMessage() reads it back from there on a
            // press, as the value to toggle from when the group has nothing stored.
            button->GetWidget().OnStoreObject(
                Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<u32>>(), Strova::Key("Default")),
                Strova::Reference<Strova::Object>(new (Strova::Detail::Heap()) Strova::ObjectOf<u32>(d.def.AsUnsigned())));
            RAZ::SetText(button->GetWidget(), d.GetName());
            button->GetWidget().Select(stored != 0);
        }
    }
    // A column is rebuilt only when its controls changed; the controls of properties that are gone
    // go with the rebuild.
    auto arrange = [](RAZ::Object& column, const Controls& wanted) {
        // i counts the children that matched. The loop finds a different or surplus child;
        // comparing i with the wanted size finds a missing one: a column of two against three
        // wanted ends with i = 2 and is rebuilt.
        u32 i = 0;
        bool same = true;
        for (RAZ::Core::Object* c = column.GetFirstChild(); c && same; c = c->GetNextSibling(), ++i)
            same = i < wanted.GetSize() && wanted[i].Get() == static_cast<RAZ::Object*>(c);
        if (same && i == wanted.GetSize()) return;
        column.Clear();
        for (const Strova::Reference<RAZ::Object>& c : wanted)
            InFlow(*c, column);
    };
    arrange(*m_knobs, knobs);
    arrange(*m_options, options);
}

void EngineView::SelectEngine(u32 mode)
{
    // The mode indexes kModes, so anything past its three entries is refused, as is a call without
    // a focus.
    if (!m_selection.GetFocus() || mode >= 3) return;
    {
        // The inner block ends the transaction before Update() is called, and makes the new engine
        // of all selected groups one step.
        Strova::Reference<Records, false> records =
            BeginPropertySetTransaction(static_cast<Selection&>(m_selection), Strova::MakeView(L"Set Engine"));
        for (Group* g : GetSelectedGroups(m_selection))
            g->SetEngine(Private::kModes[mode].key);
    }
    Update();
}

// Writes one value to the whole selection. Menus and toggles both end here, so "Set Property" is
// the name of either step.
void EngineView::SelectOption(Strova::Key property, Strova::s32 value)
{
    {
        Strova::Reference<Records, false> records = BeginPropertySetTransaction(m_selection, Strova::MakeView(L"Set Property"));
        for (Group* g : GetSelectedGroups(m_selection))
            g->settings->SetIntegral(property, value);
    }
    Update();
}

void EngineView::ToggleOption(Strova::Key property, u32 fallback)
{
    auto* focus = dynamic_cast<Group*>(m_selection.GetFocus());
    if (!focus) return;
    const u32 v = StoredWord(*focus, property, fallback);
    // The focus decides for the selection: if it holds 1 and another group 0, both get 0. For a
    // property with nothing stored and a default of 1, the first press writes 0.
    SelectOption(property, v == 0 ? 1 : 0);
}

void EngineView::ShowKnob(RAZ::Poti& knob)
{
    // A view outside a shell, or a shell without a value display, shows no read-out. The name
    // comes from the knob's parent, the control that bears the caption.
    Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*this);
    if (Tessaline::ValueDisplay* display = hooks ? hooks->GetValueDisplay() : nullptr)
        display->DisplayPercent(RAZ::GetText(knob.GetParent()), knob.GetValue());
}

bool EngineView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    // The mode pop-up is handled first, because the later menu branch would take its request for
    // that of a property and look up its parent's ID as a key.
    if (menu && &source == m_mode.Get())
    {
        FillMenu(*menu, {Private::kModes[0].name, Private::kModes[1].name, Private::kModes[2].name}, [self](u32 mode) {
            if (self.IsAlive()) static_cast<EngineView&>(*self).SelectEngine(mode);
        });
        return true;
    }
    if (message.key == RAZ::Keys::kMouseEnter)
    {
        // As over a parameter's knob, the read-out names what the pointer is over.
        if (auto* knob = dynamic_cast<RAZ::Poti*>(&source)) ShowKnob(*knob);
        return false;
    }
    if (message.key == RAZ::Keys::kTransaction)
    {
        auto* knob = dynamic_cast<RAZ::Poti*>(&source);
        if (!knob) return true;
        const Strova::Key key = knob->GetParent().GetID();
        const RAZ::Transaction stage = RAZ::IsTransaction(message);
        // m_drag holds the transaction open from the first stage to the last, so the many writes
        // of one drag count as one step.
        if (stage == RAZ::kTransactionBegin)
            m_drag = BeginPropertySetTransaction(m_selection, Strova::MakeView(L"Set Engine Property"));
        else if (stage == RAZ::kTransactionPerform)
        {
            const float v = knob->GetValue();
            // The selection is read again at each movement, so a drag goes on over the groups
            // selected by then, even after the focus has moved.
            for (Group* g : GetSelectedGroups(m_selection))
                g->settings->SetIntegral(key, std::bit_cast<u32>(v));
            ShowKnob(*knob);
        }
        else
            m_drag = Strova::Reference<Records, false>();
        return true;
    }
    if (menu)
    {
        // The parent is the control made in OnUpdate(), and its ID is the property's key. The
        // pop-up itself does not know its property.
        const Strova::Key key = source.GetParent().GetID();
        auto* focus = dynamic_cast<Group*>(m_selection.GetFocus());
        if (focus)
            for (const EngineProperty& p : focus->GetEngineProperties())
            {
                if (p.key != key) continue;
                const Zove::Param::Properties& d = *p.properties;
                const Strova::s32 n = d.max.AsInt();
                if (n == -1) break;
                // The items run from the highest value down, so a maximum of 2 lists 2, 1, 0.
                // Their ids are the values and not the positions, and the handler can store the id
                // as it is.
                for (Strova::s32 v = n; v >= 0; --v)
                    menu->AddItem(d.GetValueLabel(DSP::Integral32(v)).GetView(), 0).SetID(Strova::Key(u32(v)));
                break;
            }
        // Takes the key by value, as source and this call are gone when the choice is made, and
        // tests the view before using it.
        RAZ::SetEventHandler(*menu, RAZ::Keys::kMenuSelect, [self, key](RAZ::Object&, RAZ::Msg& selected) {
            RAZ::Object* item = RAZ::GetEventItem(selected);
            if (item && self.IsAlive()) static_cast<EngineView&>(*self).SelectOption(key, Strova::s32(item->GetID().value));
            return true;
        });
        return true;
    }
    if (message.key == RAZ::Keys::kMouseDown)
    {
        const Strova::Key key = source.GetParent().GetID();
        // Only the parents of property controls are expected to bear a key here. Without a key or
        // a focus the press does nothing and ends here.
        if (key != Strova::Key() && m_selection.GetFocus())
        {
            // A right press on an option button goes on to the menus.
            if (!Tessaline::IsLeftPress(message)) return false;
            const u32 fallback = RAZ::ReadArgument<u32>(message, Strova::Key(), 0);
            Strova::Object* stored = nullptr;
            source.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<u32>>(), Strova::Key("Default")),
                                 stored);
            // The cast is sound because the address asked for exactly this type. A source without
            // a stored default uses the value sent with the message, or 0.
            ToggleOption(key, stored ? static_cast<Strova::ObjectOf<u32>*>(stored)->GetValue() : fallback);
        }
        return true;
    }
    return false;
}
} // namespace SamplerV3
