/*
 * Works the sampler's engine page and LFO tile as a user would: menus are opened and chosen from,
 * knobs dragged, hovered or double-clicked, buttons pressed, through the widgets' own events and
 * handlers. An edit travels from the widget to the groups of ThreeGroups as one named step in the
 * network's history, and the tests call OnUpdate by hand before they read the page again. Float
 * properties are stored as the bit pattern in a 32-bit integer, hence the conversions on writing
 * and reading. One test leaves the widgets aside and checks the curve points of the Granular logo.
 */
#include "app/orisca/engine_views.h"
#include "app/orisca/graphics.h"
#include "app/orisca/tests/orisca_rig.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "testing/fake_main_view.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
namespace RAZ = Strova::RAZ;
using SamplerV3::EngineView;
using SamplerV3::LfoView;

// Collects the item texts in child order, which is the order that ChooseItem's position counts in.
std::vector<std::wstring> Items(RAZ::Menu& menu)
{
    std::vector<std::wstring> out;
    for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        out.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*o))));
    return out;
}

// Asks the pop-up for its menu, as pressing it does; the menu is returned filled.
Strova::Reference<RAZ::Menu> OpenMenu(RAZ::Object& popup)
{
    Strova::Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    // The menu is never shown here, so the null style is enough.
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    Strova::Data::Dynamic arguments;
    // The menu travels as an event argument under kMenu; the popup's handler fills that same
    // object during Emit, so it is complete on return.
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Strova::Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(popup, RAZ::Keys::kMenuOpen, std::move(arguments));
    return menu;
}

// Emits what a menu sends when an item is picked. The position counts from 0 and must be below the
// number of items, since the walk does not check for the end.
void ChooseItem(RAZ::Menu& menu, u32 position)
{
    RAZ::Core::Object* item = menu.GetContent().GetFirstChild();
    for (u32 i = 0; i < position; ++i)
        item = item->GetNextSibling();
    Strova::Data::Dynamic chosen;
    chosen.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Strova::Reference<Strova::Object>(item));
    RAZ::Event::Emit(menu, RAZ::Keys::kMenuSelect, std::move(chosen));
}

const Tessaline::HintFile& Hints()
{
    return Tessaline::HintFile::Retrieve(*KitTest::World::Get().pool, Strova::MakeView(L"orisca-hints.txt"));
}

// An engine page over the rig's groups, showing the granular engine's properties.
Strova::Reference<EngineView, false> GranularPage(ThreeGroups& t)
{
    Strova::Reference<EngineView, false> view(
        new (Strova::Detail::Heap()) EngineView(*t.ui, Hints(), *OriscaX::Graphics::Acquire().engine));
    // Goes through the same edit as the mode menu, so the newest step is "Set Engine" when the
    // page is returned; tests compare against that. The update then builds the knobs and options.
    view->SelectEngine(1);
    view->OnUpdate();
    return view;
}
} // namespace

TEST(SamplerEngineView, EngineModesAndProperties)
{
    ThreeGroups t;
    Strova::Reference<EngineView, false> view(
        new (Strova::Detail::Heap()) EngineView(*t.ui, Hints(), *OriscaX::Graphics::Acquire().engine));
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(view->GetModePopup())), L"Sampler");
    // The plain sampler mode has no properties, so both columns are empty until another engine is
    // chosen.
    EXPECT_EQ(view->GetKnobs().GetNumChildren() + view->GetOptions().GetNumChildren(), 0u);

    auto menu = OpenMenu(view->GetModePopup());
    EXPECT_EQ(Items(*menu), (std::vector<std::wstring>{L"Sampler", L"Granular", L"Drenn"}));
    // Position 1 is Granular; the step must reach all three groups, not just the focused one.
    ChooseItem(*menu, 1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine");
    for (Group* g : t.groups)
        EXPECT_EQ(g->GetEngine(), Strova::Key("Granular").value);
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(view->GetModePopup())), L"Granular");
    ASSERT_GT(view->GetKnobs().GetNumChildren(), 0u);

    // A knob drag: one step, every group with the final value.
    auto& knob = static_cast<SamplerV3::Detail::PotiControl&>(*view->GetKnobs().GetFirstChild());
    const Strova::Key key = knob.GetID();
    // Begin, two performs and End are the calls a real drag makes. The value changes twice, so a
    // page that stored each perform as its own step would fail the undo check below.
    RAZ::Detail::BeginTransaction(knob.GetWidget(), 0);
    knob.GetWidget().SetValue(0.25f);
    RAZ::Detail::PerformTransaction(knob.GetWidget(), 0);
    knob.GetWidget().SetValue(0.75f);
    RAZ::Detail::PerformTransaction(knob.GetWidget(), 0);
    RAZ::Detail::EndTransaction(knob.GetWidget(), false);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine Property");
    for (Group* g : t.groups)
        EXPECT_EQ(DSP::Integral32(g->settings->GetIntegral(key, 0)).AsFloat(), 0.75f);
    // One undo must uncover the engine change. If 0.25 had been stored as a separate step, "Set
    // Engine Property" would still be the newest.
    t.rig.network->Undo();
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine") << "the drag was one step";

    // A switch without a stored value toggles from its default (on).
    ASSERT_EQ(view->GetOptions().GetNumChildren(), 1u);
    // The static casts in these tests rely on the page's layout: knobs are PotiControls, while the
    // option is a ButtonControl for a switch and a PopupControl for an enumeration.
    auto& keyTrack = static_cast<SamplerV3::Detail::ButtonControl&>(*view->GetOptions().GetFirstChild());
    EXPECT_EQ(W(RAZ::GetText(keyTrack.GetWidget())), L"KT");
    EXPECT_EQ(W(RAZ::GetText(keyTrack)), L"") << "the name once, on the button, with no caption repeating it";
    EXPECT_TRUE(keyTrack.GetWidget().CheckState(Strova::Key("selected")));
    RAZ::Event::Emit(keyTrack.GetWidget(), RAZ::Keys::kMouseDown, Strova::Data::Dynamic());
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Property");
    // The default passed here is 1, so reading 0 proves that the switch was stored and not just
    // left unset.
    for (Group* g : t.groups)
        EXPECT_EQ(g->settings->GetIntegral(Strova::Key("KeyTrack"), 1), 0u);

    // An enumerated property shows the first letter of its label and lists its values from the top.
    view->SelectEngine(2);
    view->OnUpdate();
    ASSERT_EQ(view->GetOptions().GetNumChildren(), 1u);
    auto& quality = static_cast<SamplerV3::Detail::PopupControl&>(*view->GetOptions().GetFirstChild());
    EXPECT_EQ(W(RAZ::GetText(quality.GetWidget())), L"S") << "of \"Standard\", the default";
    auto values = OpenMenu(quality.GetWidget());
    EXPECT_EQ(Items(*values), (std::vector<std::wstring>{L"High", L"Standard", L"Draft"}));
    // The menu lists the highest value first, so position 2 of three stores 3 - 1 - 2 = 0. The
    // default of 9 in the read below lies outside the values and would show a group that was
    // missed.
    ChooseItem(*values, 2);
    for (Group* g : t.groups)
        EXPECT_EQ(g->settings->GetIntegral(Strova::Key("Quality"), 9), 0u);
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(quality.GetWidget())), L"D");
}

TEST(SamplerEngineView, HoveredKnobShowsItsNameAndValue)
{
    // Like every parameter knob, an engine property's knob shows its name and stored value in the
    // main view's read-out as soon as the pointer is over it, before any drag.
    ThreeGroups t;
    Strova::Reference<Testing::FakeMainView> main(new (Strova::Detail::Heap()) Testing::FakeMainView());
    Strova::Reference<Tessaline::ValueDisplay> display(new (Strova::Detail::Heap()) Tessaline::ValueDisplay());
    // The main view gets only a plain pointer, so display must stay alive as long as the knobs can
    // report to it.
    main->valueDisplay = display.Get();
    Strova::Reference<EngineView, false> view(
        new (Strova::Detail::Heap()) EngineView(*t.ui, Hints(), *OriscaX::Graphics::Acquire().engine));
    // The read-out belongs to the main view, so the page needs it as its parent before any knob is
    // hovered.
    view->SetParent(*main);
    view->SelectEngine(1);
    const Strova::Key width("Width");
    // Only Width is stored; Jitter stays unset and reads as its default, shown as 0.0%. 0.375
    // becomes 37.5%.
    for (Group* g : t.groups)
        g->settings->SetIntegral(width, std::bit_cast<u32>(0.375f));
    view->OnUpdate();
    std::vector<std::pair<std::wstring, std::wstring>> shown;
    for (RAZ::Core::Object* o = view->GetKnobs().GetFirstChild(); o; o = o->GetNextSibling())
    {
        auto& knob = static_cast<SamplerV3::Detail::PotiControl&>(*o);
        // There is one read-out for all knobs and the next hover overwrites it, so its texts are
        // copied inside the loop.
        RAZ::Event::Emit(knob.GetWidget(), RAZ::Keys::kMouseEnter, Strova::Data::Dynamic());
        shown.emplace_back(W(RAZ::GetText(*display->name)), W(RAZ::GetText(*display->value)));
    }
    EXPECT_EQ(shown, (std::vector<std::pair<std::wstring, std::wstring>>{{L"Jitter", L"0.0%"}, {L"Width", L"37.5%"}}));
    view->Detach();
}

TEST(SamplerEngineView, ADoubleClickedKnobReturnsToItsPropertysDefault)
{
    // Width's default is 0.25, not the knob's own 0: a double click sets every selected group to it.
    ThreeGroups t;
    Strova::Reference<EngineView, false> view = GranularPage(t);
    const Strova::Key width("Width");
    // 0.75 differs both from the property's default of 0.25 and from the knob's own 0, so each
    // wrong outcome would be visible.
    for (Group* g : t.groups)
        g->settings->SetIntegral(width, std::bit_cast<u32>(0.75f));
    view->OnUpdate();
    SamplerV3::Detail::PotiControl* knob = nullptr;
    // Found by property key, so the test does not depend on the order of the knobs.
    for (RAZ::Core::Object* o = view->GetKnobs().GetFirstChild(); o; o = o->GetNextSibling())
        if (static_cast<RAZ::Object&>(*o).GetID() == width) knob = static_cast<SamplerV3::Detail::PotiControl*>(o);
    ASSERT_NE(knob, nullptr);
    // The argument is the click count; 2 makes it a double click.
    knob->GetWidget().OnMouseClick(2);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine Property");
    for (Group* g : t.groups)
        EXPECT_EQ(DSP::Integral32(g->settings->GetIntegral(width, 0)).AsFloat(), 0.25f);
    view->OnUpdate();
    // The pointer found before the update is still used after it: the page keeps the knob and only
    // refreshes its value.
    EXPECT_EQ(knob->GetWidget().GetValue(), 0.25f);
}

TEST(SamplerEngineView, AKnobHeldInAWindowKeepsItsDragThroughTheUpdatesItsEditsCause)
{
    // Each step of a knob drag stores the value, which updates the page: the knob must stay in
    // its column, or the window ends the press and the knob stops following the pointer.
    namespace Core = RAZ::Core;
    ThreeGroups t;
    Strova::Reference<EngineView, false> view = GranularPage(t);
    // Declared after the view, so the window goes away first while the view it shows still exists.
    PointerWindow w(*view, 600, 400);
    auto& knob = static_cast<SamplerV3::Detail::PotiControl&>(*view->GetKnobs().GetFirstChild());
    const Strova::Key key = knob.GetID();
    RAZ::Object& widget = knob.GetWidget();
    ASSERT_TRUE(w.LayOut(widget));
    // The drag starts at the widget's middle, and the point returned is what every later move is
    // measured from.
    const RAZ::Point at = w.PressMiddle(widget);
    ASSERT_EQ(&Core::desktop->GetMouseOver(), &widget);
    const auto stored = [&] { return DSP::Integral32(t.groups[0]->settings->GetIntegral(key, 0)).AsFloat(); };
    float last = stored();
    for (int step = 1; step <= 3; ++step)
    {
        // y grows downwards, so 10, 20 and 30 pixels above the press raise the value each time.
        // The positions are absolute, not added to the previous move.
        w.window->OnMouseMove(int(at.x), int(at.y) - 10 * step);
        w.Frame();
        view->OnUpdate(); // as the edit's notification makes the page do
        // If the update took the knob out of its column and put it back, the pointer would no
        // longer be held by this widget and the next move would change nothing.
        EXPECT_EQ(&Core::desktop->GetMouseOver(), &widget) << "step " << step;
        EXPECT_GT(stored(), last) << "step " << step << ": the knob follows the pointer";
        last = stored();
    }
    w.window->OnMouseUp(false);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine Property");
}

TEST(SamplerEngineView, ARightPressOnAnOptionButtonIsNoClick)
{
    ThreeGroups t;
    Strova::Reference<EngineView, false> view = GranularPage(t);
    ASSERT_EQ(view->GetOptions().GetNumChildren(), 1u);
    auto& keyTrack = static_cast<SamplerV3::Detail::ButtonControl&>(*view->GetOptions().GetFirstChild());
    const Strova::Key key("KeyTrack");
    RAZ::MouseDownMsg::Emit(keyTrack.GetWidget(), true, false);
    // The step from GranularPage is still the newest one, so the right press left no trace in the
    // history.
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Engine") << "a right press records no step";
    for (Group* g : t.groups)
        EXPECT_EQ(g->settings->GetIntegral(key, 1), 1u);
    // The same button with a left press, to show that it does respond and that the check above is
    // not passed by a dead widget.
    RAZ::MouseDownMsg::Emit(keyTrack.GetWidget(), false, false);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Property");
    for (Group* g : t.groups)
        EXPECT_EQ(g->settings->GetIntegral(key, 1), 0u);
}

TEST(SamplerEngineView, AKeyOutsideTheModesReadsAsTheSampler)
{
    ThreeGroups t;
    {
        // The block closes the transaction before the page is built, so the unlisted key is in
        // place at its first update.
        Zove::Transaction transaction(*t.rig.engine, Strova::MakeView(L"Other"));
        t.groups[0]->SetEngine(Strova::Key("Elsewhere"));
    }
    Strova::Reference<EngineView, false> view(
        new (Strova::Detail::Heap()) EngineView(*t.ui, Hints(), *OriscaX::Graphics::Acquire().engine));
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(view->GetModePopup())), L"Sampler");
}

TEST(SamplerEngineView, GranularLogoFollowsItsPolynomial)
{
    // (x, y) of the first curve; the second lies w / 4 to the right. From a Python model of the
    // polynomial (the cosine itself gives 8 at x = 16, off by 2.5e-5).
    const std::pair<float, float> expected[] = {{8.0f, 24.0f}, {13.0f, 20.445155f}, {24.0f, 7.999975f}, {39.0f, 23.846306f}};
    // Point i lies at x = 64 / 8 + i, so indexes 0, 5, 16 and 31 give 8, 13, 24 and 39. y swings
    // by a quarter of the height around the middle, from 24 to about 8 and back.
    const u32 at[] = {0, 5, 16, 31};
    const auto curves = EngineView::Private::GranularCurves(RAZ::Size(64.0f, 32.0f));
    ASSERT_EQ(curves.GetSize(), 2u);
    ASSERT_EQ(curves[0].GetSize(), 32u);
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(curves[0][at[i]].x, expected[i].first, 1e-5);
        // 1e-5 is below the 2.5e-5 by which the cosine differs at index 16, so swapping the
        // polynomial for it would fail here.
        EXPECT_NEAR(curves[0][at[i]].y, expected[i].second, 1e-5) << at[i];
        EXPECT_NEAR(curves[1][at[i]].x, expected[i].first + 16.0f, 1e-5);
        EXPECT_NEAR(curves[1][at[i]].y, expected[i].second, 1e-5);
    }
    // The point count follows the width, 64 / 2 = 32 above and none here, but there are still two
    // curves to index.
    const auto none = EngineView::Private::GranularCurves(RAZ::Size(0.0f, 32.0f));
    ASSERT_EQ(none.GetSize(), 2u);
    EXPECT_EQ(none[0].GetSize() + none[1].GetSize(), 0u);
}

TEST(SamplerLfoView, SyncModes)
{
    ThreeGroups t;
    Strova::Reference<LfoView, false> view(
        new (Strova::Detail::Heap()) LfoView(*t.ui, Hints(), *OriscaX::Graphics::Acquire().modulator));
    // Binds the tile to the second LFO; index 0 must stay untouched by its edits.
    view->Connect(1);
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(view->GetSync().GetWidget())), L"Off");
    EXPECT_TRUE(view->GetControl(0).IsBound());
    auto menu = OpenMenu(view->GetSync().GetWidget());
    EXPECT_EQ(Items(*menu), (std::vector<std::wstring>{L"Off", L"Sync", L"Lock"}));
    // Here the menu is in value order, so position 2 stores 2, unlike the Quality list of the
    // engine page.
    ChooseItem(*menu, 2);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Lfo Sync");
    for (Group* g : t.groups)
        EXPECT_EQ(g->GetLfoSyncMode(1), 2u);
    EXPECT_EQ(t.groups[0]->GetLfoSyncMode(0), 0u) << "only the tile's LFO";
    view->OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(view->GetSync().GetWidget())), L"Lock");
    // Asks the parameter storage for the label of the current value on each call, so it reflects
    // the sync mode at that moment. Control 2 is the speed.
    const auto speedText = [&]
    {
        const Tessaline::Control& speed = view->GetControl(2);
        const Zove::Param::Allocation& storage = speed.GetComponent().GetStorage();
        return W(storage.GetProperties(speed.GetIndex()).GetValueLabel(storage.GetValue(speed.GetIndex())));
    };
    // Once the group is refreshed, a synced LFO's speed reads as a note length.
    t.rig.network->Refresh();
    view->OnUpdate();
    EXPECT_EQ(speedText(), L"1/2");
}
} // namespace OriscaViewTest
