/*
 * Drives a control through its real widgets and then compares the raw value in the parameter
 * storage, the undo steps in the patch's network, and what the widget, label or value display
 * shows. The fixture puts the control in a fake main view inside a window and binds it to a
 * device. Widgets are built at an update and read their value at a clock tick, so the tests
 * connect, update and tick by hand before they look. Gestures call the widget directly or, for the
 * held knob, go through the window's mouse handling.
 */
#include "app/ui/control.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "app/ui/tests/control_device.h"

#include "engine/groups/morpher.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/widget_makers.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/fake_main_view.h"
#include "testing/menu_entries.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace RazTest;
using Tessaline::Control;

namespace
{
using Params = Zove::Param::Component;
using Zove::Param::Properties;

using ControlTests::Device;
using ControlTests::W;

// The devices' own sets as the selection's components.
class DeviceSelection final : public Tessaline::AbstractSelection
{
public:
    // Pairs of an item and its parameter set. A test fills the list before it selects, since an
    // item outside it yields a null component.
    std::vector<std::pair<Strova::Object*, Params*>> sets;

protected:
    bool OnValidate(const Strova::Object&) const override { return true; }
    Strova::Object* OnGetComponent(Strova::Object& item, const ObjectClass* componentClass) override
    {
        if (componentClass != &Params::kObjectType) return nullptr;
        for (auto& [m, s] : sets)
            if (m == &item) return s;
        return nullptr;
    }
};

// A control inside a fake main view (with a value display) in a window, over a patch.
class ControlTest : public WindowedFixture
{
protected:
    // Shift is cleared first because it lives in the application object and outlasts a test. The
    // device's module becomes the main module, which is what makes the assignment entries appear
    // in the context menu.
    void SetUp() override
    {
        WindowedFixture::SetUp();
        SetShift(false);
        main = new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView();
        display = new (*Strova::Detail::kStandardAllocator) Tessaline::ValueDisplay();
        main->valueDisplay = display.Get();
        main->SetParent(*window->container);
        control = new (*Strova::Detail::kStandardAllocator) Control();
        control->SetParent(*main);
        device.emplace(patch);
        main->mainModule = device->module;
    }
    // Goes from the inside out: an open menu closes while its control still exists, and the
    // control is gone before the device whose parameters it is bound to.
    void TearDown() override
    {
        SetShift(false);
        RAZ::CloseContextMenu();
        control->Detach();
        control = nullptr;
        main->Detach();
        main = nullptr;
        display = nullptr;
        device.reset();
        WindowedFixture::TearDown();
    }
    // Replaces the application's whole modifier word, so releasing Shift also clears other
    // modifiers.
    static void SetShift(bool held) { System::OSX::App::Acquire().m_modifiers = held ? System::kModifierShift : 0; }

    // Binds and builds the widget.
    RAZ::Object& Bind(u32 index, Params* set = nullptr)
    {
        control->Connect(set ? *set : *device->set, index);
        Build();
        return control->GetWidget();
    }
    // The order matters: the control's update creates the widget for the binding, a tick of zero
    // seconds lets the widget read the parameter, and the widget's own update brings that value
    // into what it shows.
    void Build()
    {
        RAZ::Detail::UpdateNow(*control);
        control->GetWidget().OnClock(0.0f);
        RAZ::Detail::UpdateNow(control->GetWidget());
    }
    // The last step's name is read from the history node before the newest one, so at least one
    // step must have been made.
    std::wstring LastStep() const
    {
        return W(patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev()));
    }
    // Counts history nodes. The tests compare the count before and after a gesture, never the
    // number itself.
    int Steps() const { return patch.network->GetNumItem(); }

    // A knob gesture: a press, relative drags, a release.
    void DragKnob(std::initializer_list<float> offsets, bool shift = false)
    {
        // Negative offsets raise the value. Shift goes down after the press, so it acts on the
        // drags and not on the click. A failed assertion returns from this method before Shift is
        // set.
        RAZ::Object& knob = control->GetWidget();
        window->mousePosition = RAZ::Point(5, 5);
        ASSERT_EQ(knob.OnMouseClick(0), RAZ::Core::kMouseCaptureIncremental);
        SetShift(shift);
        for (float y : offsets)
            knob.OnMouseDrag(RAZ::Point(0, y));
        SetShift(false);
        knob.OnMouseRelease();
    }

    // The menu's entries as text, separators as "-".
    static std::vector<std::string> Entries(RAZ::Menu& menu)
    {
        std::vector<std::string> out;
        for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        {
            // A separator is recognised by its empty text. Each wide character is cut to one char,
            // which suits the ASCII labels used here.
            std::wstring t = W(RAZ::GetText(static_cast<RAZ::Object&>(*o)));
            out.push_back(t.empty() ? "-" : std::string(t.begin(), t.end()));
        }
        return out;
    }
    // Fills a fresh menu for the application type; the entries and the menu.
    std::vector<std::string> Menu(u32 applicationType, Reference<RAZ::Menu>* kept = nullptr)
    {
        // Every call fills a new menu. A caller that wants to press an entry passes kept, which
        // holds the menu beyond the return.
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
        control->PopulateMenu(*menu, *main, applicationType);
        if (kept) *kept = menu;
        return Entries(*menu);
    }
    // Presses the entry with the text.
    static void Choose(RAZ::Menu& menu, const wchar_t* text) { Testing::ChooseMenuEntry(menu, text); }

    // Declared first and so destroyed last, because the device's module lives in the patch.
    EngineTest::Patch patch;
    std::optional<Device> device;
    Reference<Testing::FakeMainView, false> main;
    Reference<Tessaline::ValueDisplay, false> display;
    Reference<Control, false> control;
};

// Ten names with a short form are followed by three that come back unchanged: Gain has none,
// Resonance 2 shows that the whole name must match, and attack that case counts.
TEST(ControlShortNames, TenNamesHaveShortFormsAndOthersKeepTheirName)
{
    const std::pair<const wchar_t*, const wchar_t*> table[] = {
        {L"Attack", L"A"},      {L"Hold", L"H"},      {L"Decay", L"D"},         {L"Sustain", L"S"},
        {L"Release", L"R"},     {L"Velocity", L"Vel"}, {L"Cutoff", L"Cut"},      {L"Resonance", L"Res"},
        {L"Frequency", L"Freq"}, {L"Compress", L"Comp"}, {L"Gain", L"Gain"},       {L"Resonance 2", L"Resonance 2"},
        {L"attack", L"attack"}};
    EngineTest::Patch patch; // the library's converters
    for (const auto& [name, shortName] : table)
    {
        const Properties p(Array<wchar_t>(MakeView(name)), 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, 1);
        EXPECT_EQ(W(Tessaline::GetShortName(p)), shortName) << std::wstring(name).size();
    }
}

// Knobs of 40 and 60 points, and where the sub-styles place each widget.
const char kSheet[] = R"(Narrow: { poti: { size: 40,40; }; };
Wide: { poti: { size: 60,60; align: bottom-right; }; button: { align: left; }; dragedit: { align: [far, near]; }; popup: { align: [near]; }; };
Odd: { poti: { align: middle; }; button: { align: [center, sideways]; }; };
)";

// Resonance becomes Res on the knob of 40 points and stays whole on the one of 60, one on each
// side of the limit. The second half reads the placements from the parsed styles, without building
// widgets.
TEST_F(ControlTest, TheLabelIsTheFullNameAbove48PointsAndTheSubStylesPlaceTheWidgets)
{
    MemoryLocator::Files files{{L"controls.txt", kSheet}};
    MemoryLocator::Serve(*fileSystem, files);
    const Style& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, MakeView(L"controls.txt"), 1.0f, IDE::Client::GetNull());
    const Style* narrow = sheet.QueryChildByID(Key("Narrow"), nullptr);
    const Style* wide = sheet.QueryChildByID(Key("Wide"), nullptr);
    const Style* odd = sheet.QueryChildByID(Key("Odd"), nullptr);
    ASSERT_TRUE(narrow && wide && odd);

    // Resonance: a short form; Voices (a drag field) has none.
    device->storage->properties[0] =
        new (*Strova::Detail::kStandardAllocator) Properties(Array<wchar_t>(MakeView(L"Resonance")), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsReal, 1);
    control->SetStyle(*narrow);
    Bind(0);
    EXPECT_EQ(control->GetWidget().layoutData.measured.width, 40.0f);
    EXPECT_EQ(W(RAZ::GetText(*control)), L"Res");
    control->SetStyle(*wide);
    // Connecting the same binding again would build nothing, so the control is unbound first to
    // get a new knob.
    control->Disconnect();
    Bind(0);
    EXPECT_EQ(W(RAZ::GetText(*control)), L"Resonance");

    using O = Tuple<u8, u8>;
    // Each pair is horizontal, then vertical. The rows show the coding: 0 is near, 1 centre, 2 far
    // and 3 fit. So bottom-right gives (2, 2), left gives (0, 1), and the fallback top gives (1,
    // 0).
    struct Case
    {
        const Style* style;
        O expected[4]; // knob, drag field, pop-up, button
    } cases[] = {
        {narrow, {O(1, 0), O(1, 0), O(1, 0), O(1, 0)}}, // the defaults; lists and drag fields follow the button
        {wide, {O(2, 2), O(2, 0), O(1, 0), O(0, 1)}},   // names; a two-word list; [near] is one name, unknown: "top"
        {odd, {O(1, 0), O(1, 3), O(1, 3), O(1, 3)}},    // an unknown name is "top", an unknown word "fit"
    };
    for (const Case& c : cases)
    {
        const Tessaline::Detail::ControlStyle& cs = Tessaline::Detail::ControlStyle::Of(*c.style);
        EXPECT_EQ(&cs, &Tessaline::Detail::ControlStyle::Of(*c.style)) << "built once per style";
        for (u32 k = 0; k < 4; ++k)
        {
            EXPECT_EQ(cs.entries[k].horizontal, Get<0>(c.expected[k])) << k;
            EXPECT_EQ(cs.entries[k].vertical, Get<1>(c.expected[k])) << k;
        }
    }
    const RAZ::Object& knob = control->GetWidget();
    EXPECT_EQ(&knob.GetStyle(), wide->QueryChildByID(Key("poti"), nullptr));
    control->Disconnect();
    // The control outlives the test body, so it gets the null style back and no longer uses a
    // style from this sheet.
    control->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Binds one control to four parameters in turn: a real gets a knob, an integer a drag field, a
// list a pop-up and a boolean a button. A new binding replaces the widget, so references to an
// earlier one are not used after the next Bind.
TEST_F(ControlTest, EachParameterTypeGetsItsWidgetWhichAnswersItsParameter)
{
    RAZ::Object& knob = Bind(0);
    ASSERT_NE(dynamic_cast<RAZ::Poti*>(&knob), nullptr);
    EXPECT_EQ(dynamic_cast<RAZ::DragEdit*>(&knob), nullptr);
    const auto& poti = static_cast<RAZ::Poti&>(knob);
    EXPECT_EQ(Get<0>(poti.GetRange()), 0.0f);
    EXPECT_EQ(Get<1>(poti.GetRange()), 1.0f);
    EXPECT_EQ(poti.GetDefault(), 0.5f);
    EXPECT_EQ(poti.GetValue(), 0.5f) << "the first tick reads the value";
    EXPECT_TRUE(poti.circular) << "vertical by default";
    EXPECT_EQ(&knob.GetParent(), control.Get());
    const Tessaline::Engine::ParamRef* ref = nullptr;
    // The widget itself answers which parameter it edits, so code that has found only the widget
    // can get from it to the index and the storage.
    knob.OnGetProperty2(Tessaline::Detail::ParamRefAddress(), &ref);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetIndex(), 0u);
    EXPECT_EQ(&ref->GetStorage(), device->storage.Get());

    RAZ::Object& field = Bind(1);
    ASSERT_NE(dynamic_cast<RAZ::DragEdit*>(&field), nullptr);
    EXPECT_EQ(Get<0>(static_cast<RAZ::DragEdit&>(field).GetRange()), 1.0f);
    EXPECT_EQ(Get<1>(static_cast<RAZ::DragEdit&>(field).GetRange()), 16.0f);
    EXPECT_EQ(static_cast<RAZ::DragEdit&>(field).GetValue(), 4.0f);
    EXPECT_EQ(control->GetKind(), Zove::Param::kInteger);

    RAZ::Object& popup = Bind(2);
    EXPECT_NE(dynamic_cast<RAZ::Popup*>(&popup), nullptr);
    EXPECT_EQ(W(RAZ::GetText(popup)), L"Saw");

    RAZ::Object& button = Bind(3);
    EXPECT_NE(dynamic_cast<RAZ::Button*>(&button), nullptr);
    EXPECT_EQ(W(RAZ::GetText(button)), L"Off");
    EXPECT_FALSE(button.CheckState(RAZ::Object::kSelected));
    // This write goes past the control. The button notices it at its next tick, and the update
    // then renews its text.
    Zove::SetBool(*device->set, 3, true);
    button.OnClock(0.0f);
    RAZ::Detail::UpdateNow(button);
    EXPECT_EQ(W(RAZ::GetText(button)), L"On") << "followed at the tick";
    EXPECT_TRUE(button.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(W(RAZ::GetText(*control)), L"Loop") << "no widget width: the short name, which is the name";
}

TEST_F(ControlTest, BindingWrapsTheIndexSkipsRepeatsAndAnEmptySetLeavesItUnbound)
{
    RAZ::Object* first = &Bind(5);
    EXPECT_EQ(control->GetIndex(), 0u) << "5 wraps to 0";
    control->Connect(*device->set, 0);
    RAZ::Detail::UpdateNow(*control);
    EXPECT_EQ(&control->GetWidget(), first) << "the same binding builds nothing";

    // A set without parameters: unbound, a disabled placeholder, an empty label.
    Zove::Core::Access& access = device->module->GetOwnAccess();
    // With zero parameters there is no count to wrap the index by, so index 3 has no meaning here
    // and the control must stay unbound.
    Reference<Params> empty(new (*Strova::Detail::kStandardAllocator) Params(access, "Empty"));
    Reference<Zove::Param::Allocation, false> none(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(0));
    empty->Populate(access, *none);
    control->Connect(*empty, 3);
    RAZ::Detail::UpdateNow(*control);
    EXPECT_FALSE(control->IsBound());
    RAZ::Object& placeholder = control->GetWidget();
    EXPECT_EQ(dynamic_cast<RAZ::Poti*>(&placeholder), nullptr);
    EXPECT_TRUE(placeholder.CheckState(RAZ::Object::kDisabled));
    EXPECT_EQ(W(RAZ::GetText(*control)), L"");
    // These calls come while the control is unbound but was last bound to Cutoff, whose default
    // 0.5 must survive them.
    control->Enable(true);
    control->BeginEdit();
    control->PerformEdit(DSP::Integral32(1.0f));
    control->EndEdit();
    EXPECT_EQ(device->Raw(0).AsFloat(), 0.5f) << "an unbound control edits nothing";

    // Enable keeps the binding; a parameter without flag bit 0 stays disabled.
    Bind(4);
    EXPECT_TRUE(control->GetWidget().CheckState(RAZ::Object::kDisabled)) << "Gain has flags 0";
    // Two conditions meet here: the control was enabled above, even though it was unbound then,
    // and Cutoff has flag bit 0 set.
    Bind(0);
    EXPECT_FALSE(control->GetWidget().CheckState(RAZ::Object::kDisabled));
    control->Enable(false);
    Build();
    EXPECT_TRUE(control->IsBound());
    EXPECT_TRUE(control->GetWidget().CheckState(RAZ::Object::kDisabled));
}

TEST_F(ControlTest, AKnobDragIsOneStepOnTheStepUnlessShiftIsHeld)
{
    Bind(0);
    const int before = Steps();
    DragKnob({-3.0f, -10.0f, -17.0f});
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Cutoff");
    const float plain = device->Raw(0).AsFloat();
    EXPECT_GT(plain, 0.5f);
    // remainder gives the signed distance to the nearest multiple: 0.57 gives about 0, and 0.573
    // gives 0.003. A plain modulo could give nearly 0.01 for a value just below a multiple.
    EXPECT_NEAR(std::remainder(plain, 0.01f), 0.0f, 1e-6f) << plain;

    DragKnob({-1.0f, -2.0f, -3.3f}, true);
    EXPECT_EQ(Steps(), before + 2);
    const float fine = device->Raw(0).AsFloat();
    EXPECT_NE(fine, plain);
    EXPECT_GT(std::fabs(std::remainder(fine, 0.01f)), 1e-4f) << fine << ": not on the step";
    // With Shift the step is a thousandth of the normal one. A value off this finer grid can be up
    // to 0.000005 away from it, so a tolerance of 0.000001 still tells the two apart.
    EXPECT_NEAR(std::remainder(fine, 0.00001f), 0.0f, 1e-6f);

    // Undo: the knob shows the value at the next tick.
    patch.network->Undo();
    EXPECT_EQ(device->Raw(0).AsFloat(), plain);
    auto& knob = static_cast<RAZ::Poti&>(control->GetWidget());
    // Undo changes the stored value, not the widget; the knob fetches it at the tick.
    knob.OnClock(0.0f);
    RAZ::Detail::UpdateNow(knob);
    EXPECT_EQ(knob.GetValue(), plain);

    // Hovering shows the parameter in the main view's value display.
    knob.OnMouseEnter();
    EXPECT_EQ(W(RAZ::GetText(*display->name)), L"Cutoff");
    EXPECT_EQ(W(RAZ::GetText(*display->value)), W(device->storage->GetProperties(0).GetValueLabel(DSP::Integral32(plain))));
}

// The read-out named the dragged value after Control+Z had taken it back; a text shown since
// (a played note) is not overwritten by the parameter's later changes.
TEST_F(ControlTest, TheReadOutFollowsTheShownParameterThroughUndoUntilSomethingElseIsShown)
{
    Bind(0);
    const auto label = [this](DSP::Integral32 v) { return W(device->storage->GetProperties(0).GetValueLabel(v)); };
    const DSP::Integral32 before = device->Raw(0);
    DragKnob({-3.0f, -10.0f, -17.0f});
    const DSP::Integral32 dragged = device->Raw(0);
    // Guards the checks below: if both values had the same text, a read-out that never followed
    // would pass.
    ASSERT_NE(label(dragged), label(before));
    ASSERT_EQ(W(RAZ::GetText(*display->value)), label(dragged)) << "the drag shows its value";
    patch.network->Undo();
    ASSERT_EQ(device->Raw(0), before);
    // Just the display is ticked, with no new hover or drag, so it has to notice the change by
    // itself.
    display->OnClock(0.0f);
    EXPECT_EQ(W(RAZ::GetText(*display->name)), L"Cutoff");
    EXPECT_EQ(W(RAZ::GetText(*display->value)), label(before)) << "the value is no longer there";
    patch.network->Redo();
    display->OnClock(0.0f);
    EXPECT_EQ(W(RAZ::GetText(*display->value)), label(dragged));

    display->Display(Tessaline::WText(Strova::MakeView(L"Play Note")), Tessaline::WText(Strova::MakeView(L"C3")));
    // This changes Cutoff once more. A display still following the parameter would replace C3 at
    // the next tick.
    patch.network->Undo();
    display->OnClock(0.0f);
    EXPECT_EQ(W(RAZ::GetText(*display->value)), L"C3");
}

TEST_F(ControlTest, ADragFieldSetsWholeValuesInOneStep)
{
    Bind(1);
    const int before = Steps();
    DragKnob({-5.0f, -20.0f, -40.0f});
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Voices");
    // The drags start from the default 4 and may run into the upper end, so the value must lie
    // above 4 and may be exactly 16.
    const s32 set = device->Raw(1).AsInt();
    EXPECT_GT(set, 4);
    EXPECT_LE(set, 16);
    // The field can hold a fraction while the parameter takes whole numbers: 7.8 in the field
    // would be 7 in the storage.
    EXPECT_EQ(static_cast<float>(set), std::trunc(static_cast<RAZ::DragEdit&>(control->GetWidget()).GetValue()))
        << "the field's value truncated";
}

// An editor rebinds its controls to the newly focused item while the user may be dragging one:
// the press and its edit stay on what was grabbed, and the control follows the new item after
// the release. Presses go through the window, whose capture says what is held.
TEST_F(ControlTest, ARebindToTheSameParameterElsewhereWaitsForTheReleaseOfAHeldKnob)
{
    namespace Core = RAZ::Core;
    // Mouse state and current window are static and shared by tests, so this one starts from a
    // fresh processor and resets it again at the end.
    Core::Window::Processor::self = Core::Window::Processor();
    Core::Window::InstallMouseUpdate(true);
    Core::Window::st_current = window.Get();
    // Window and main view get a real size because a press is matched to a widget by its position.
    window->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, 400, 300}, 1);
    main->SetRect(RAZ::Rect(0, 0, 400, 300));
    // One turn of the application: the desktop's clock runs first, then the window's tree is
    // brought up to date while the context is held.
    const auto frame = [&]
    {
        Core::desktop->OnClock(nullptr);
        Core::Context access;
        Core::Object::BringUpToDate(*window->container);
    };
    // Shares the first device's definitions, so index 0 means the same parameter on another item.
    // That sameness is what makes the rebind wait for the release.
    Device second(patch, &*device);
    const auto value = [](const Device& d) { return d.Raw(0).AsFloat(); };
    // Tells by the storage which item the current widget edits, or null if the widget names no
    // parameter.
    const auto shown = [&]
    {
        const Tessaline::Engine::ParamRef* bound = nullptr;
        control->GetWidget().OnGetProperty2(Tessaline::Detail::ParamRefAddress(), &bound);
        return bound ? &bound->GetStorage() : nullptr;
    };
    // A press on the knob's middle; the point.
    const auto press = [&]
    {
        frame();
        // Layout may need several frames, so up to 100 run until the knob has a width. The press
        // then goes to its middle: an origin of 100 and a width of 40 give 120.
        RAZ::SetBounds(control->GetWidget(), Key("test"), RAZ::Size(40, 40), RAZ::Size(40, 40));
        for (int i = 0; i < 100 && RAZ::GetAbsRect(control->GetWidget()).size.width == 0.0f; ++i)
            frame();
        const RAZ::Rect at = RAZ::GetAbsRect(control->GetWidget());
        const int x = int(at.origin.x + at.size.width / 2), y = int(at.origin.y + at.size.height / 2);
        window->OnMouseMove(x, y);
        frame();
        window->OnMouseDown(false, false);
        frame();
        return std::pair<int, int>(x, y);
    };
    control->SetSensitivity(2.0f);
    control->Connect(*device->set, 0);

    // Pressed, moved, rebound, moved again: one step on the first item only.
    {
        const auto [x, y] = press();
        RAZ::Object& knob = control->GetWidget();
        ASSERT_EQ(&Core::desktop->GetMouseOver(), &knob);
        const int before = Steps();
        window->OnMouseMove(x, y - 20);
        frame();
        const float first = value(*device);
        ASSERT_GT(first, 0.5f);
        // The knob is held and has already been moved, so the control keeps this widget and leaves
        // the new binding for later.
        control->Connect(*second.set, 0);
        frame();
        EXPECT_EQ(&Core::desktop->GetMouseOver(), &knob) << "the press survives the rebind";
        window->OnMouseMove(x, y - 40);
        frame();
        EXPECT_GT(value(*device), first) << "the drag goes on where it began";
        EXPECT_EQ(value(second), 0.5f);
        window->OnMouseUp(false);
        frame();
        // A second frame lets the binding that was held back build its widget and read the second
        // item's value.
        frame();
        EXPECT_EQ(Steps(), before + 1);
        EXPECT_EQ(shown(), second.storage.Get()) << "the control follows the new item after the release";
        EXPECT_EQ(static_cast<RAZ::Poti&>(control->GetWidget()).GetValue(), 0.5f);
    }
    // Pressed, rebound before any move: the press goes with the old widget, so that the value
    // it holds is never dragged onto the new item.
    {
        control->Connect(*device->set, 0);
        frame();
        // The block above has already moved the first device's Cutoff, so the comparisons use
        // values read here and not the default.
        const float before = value(*device), other = value(second);
        const auto [x, y] = press();
        RAZ::Object& held = control->GetWidget();
        // Keeps the old widget alive. If it were freed, the new one could get the same address,
        // and comparing the addresses would prove nothing.
        const Reference<RAZ::Object> kept(&held);
        control->Connect(*second.set, 0);
        frame();
        EXPECT_NE(&control->GetWidget(), &held);
        EXPECT_EQ(shown(), second.storage.Get());
        // The button is still down, so this move would change the second item if the press had
        // passed on to the new widget.
        window->OnMouseMove(x, y - 20);
        frame();
        window->OnMouseUp(false);
        frame();
        EXPECT_EQ(value(*device), before);
        EXPECT_EQ(value(second), other);
    }
    // Another parameter, or none, replaces the widget at once.
    for (int unbind = 0; unbind < 2; ++unbind)
    {
        control->Connect(*device->set, 0);
        frame();
        const auto [x, y] = press();
        // The move starts an edit, as in the first block. Here the target is another parameter or
        // none, so the control does not wait for the release.
        window->OnMouseMove(x, y - 20);
        frame();
        RAZ::Object& held = control->GetWidget();
        const Reference<RAZ::Object> kept(&held);
        if (unbind)
            control->Disconnect();
        else
            control->Connect(*device->set, 1);
        frame();
        EXPECT_NE(&control->GetWidget(), &held) << unbind;
        window->OnMouseUp(false);
        frame();
    }
    Core::Window::Processor::self = Core::Window::Processor();
}

// The factor is kept by the control and survives its widgets: 128 x 0.5 = 64 and 128 x 2 = 256.
// The drag field has its 4 although the factor is still 2.
TEST_F(ControlTest, TheKnobSensitivityIs128TimesTheFactorBeforeAndAfterItExists)
{
    control->SetSensitivity(0.5f);
    Bind(0);
    EXPECT_EQ(static_cast<RAZ::Poti&>(control->GetWidget()).sensitivity, 64.0f);
    control->SetSensitivity(2.0f);
    EXPECT_EQ(static_cast<RAZ::Poti&>(control->GetWidget()).sensitivity, 256.0f) << "the existing knob";
    control->Disconnect();
    Bind(0);
    EXPECT_EQ(static_cast<RAZ::Poti&>(control->GetWidget()).sensitivity, 256.0f) << "a new knob";
    Bind(1);
    EXPECT_EQ(static_cast<RAZ::DragEdit&>(control->GetWidget()).relativeSensitivity, 4.0f) << "drag fields keep theirs";
}

TEST_F(ControlTest, AButtonClickTogglesInOneStepAndARightClickOpensTheMenuInstead)
{
    RAZ::Object& button = Bind(3);
    const int before = Steps();
    RAZ::MouseDownMsg left(false, false);
    EXPECT_TRUE(button.Send(left, button));
    EXPECT_EQ(device->Raw(3).bits, 1u);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Loop");

    // The first argument makes this a right press. Emit starts at the button and returns the
    // object that took the message, here the button's parent.
    RAZ::MouseDownMsg right(true, false);
    EXPECT_TRUE(&button.Emit(right) == control.Get()) << "the control takes the right press";
    EXPECT_EQ(device->Raw(3).bits, 1u) << "not toggled";
    EXPECT_EQ(Steps(), before + 1);
}

TEST_F(ControlTest, AListOpensItsValuesFromTheTopAndTheChoiceSetsTheValue)
{
    RAZ::Object& popup = Bind(2);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    // The pop-up finds the menu to fill among the event's arguments, under kMenu, so the test can
    // pass in its own menu and read it afterwards.
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(popup, RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Noise", "Tri", "Square", "Saw"}));
    // The menu runs from the last value to the first, so the second entry from the top is value 4
    // - 1 - 1 = 2. Taking the place as the value would set 1.
    RAZ::Object* tri = static_cast<RAZ::Object*>(menu->GetContent().GetFirstChild()->GetNextSibling());
    ASSERT_NE(tri, nullptr);
    const int before = Steps();
    Data::Dynamic chosen;
    chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem), Reference<Strova::Object>(tri));
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(chosen));
    EXPECT_EQ(device->Raw(2).AsInt(), 2);
    EXPECT_EQ(Steps(), before + 1);
}

TEST_F(ControlTest, TheContextMenuOffersAssignmentsOnlyOnTheMainModuleAndByBuildKind)
{
    // The number given to Menu is the application type: type 1 adds the automation entry to the
    // MIDI one. In assigned, slot 0 is the MIDI controller and slot 1 the automation ID.
    Bind(0);
    EXPECT_EQ(Menu(0), (std::vector<std::string>{"Reset", "Set Value", "-", "Start MIDI Learn"}));
    EXPECT_EQ(Menu(1), (std::vector<std::string>{"Reset", "Set Value", "-", "Start MIDI Learn", "Assign Automation ID"}));
    main->assigned[0] = 74;
    main->assigned[1] = 3;
    EXPECT_EQ(Menu(1), (std::vector<std::string>{"Reset", "Set Value", "-", "Unassign MIDI CC74", "Unassign Automation ID P3"}));

    // The handlers reach the main view.
    Reference<RAZ::Menu> kept;
    Menu(1, &kept);
    Choose(*kept, L"Unassign Automation ID P3");
    // With -1 the slot counts as unassigned, so the menu offers Start MIDI Learn again.
    main->assigned[0] = -1;
    Menu(0, &kept);
    Choose(*kept, L"Start MIDI Learn");
    EXPECT_EQ(main->calls, (std::vector<std::string>{"Unassign 1", "Assign 0"}));
    EXPECT_EQ(main->lastControl, control.Get());

    // Another module's parameter: only the control's own two entries.
    Device other(patch);
    // This set belongs to a module other than the main one, so the assignment entries go and their
    // separator with them.
    Bind(0, other.set);
    EXPECT_EQ(Menu(1), (std::vector<std::string>{"Reset", "Set Value"}));
}

TEST_F(ControlTest, ReceiversItemsComeAfterASeparatorAndResetIsUndoable)
{
    Bind(0);
    // The receiver is the main view, above the control. It gets the menu as the message's second
    // argument and appends to it while the control is filling it.
    RAZ::SetDelegate<Tessaline::ControlPopulateMenu>(
        *main, FnOfType<bool(RAZ::Object&, Tessaline::ControlPopulateMenu&)>(
                   [](RAZ::Object&, Tessaline::ControlPopulateMenu& m)
                   {
                       m.Arg2().AddItem(MakeView(L"Modulate"), 0);
                       return true;
                   }));
    // Without a main module there are no assignment entries, so the separator expected below is
    // the one for the receiver's item.
    main->mainModule = nullptr;
    EXPECT_EQ(Menu(0), (std::vector<std::string>{"Reset", "Set Value", "-", "Modulate"}));

    // Moves the value off its default, as a reset would otherwise change nothing. The steps are
    // counted after this write, so the difference is the reset's alone.
    Zove::SetReal(*device->set, 0, 0.8f);
    Reference<RAZ::Menu> kept;
    Menu(0, &kept);
    const int before = Steps();
    Choose(*kept, L"Reset");
    EXPECT_EQ(device->Raw(0).AsFloat(), 0.5f);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Cutoff");
    patch.network->Undo();
    EXPECT_NEAR(device->Raw(0).AsFloat(), 0.8f, 1e-6f);
}

TEST_F(ControlTest, SetValueOpensTheEntryWithTheValueTextAndAppliesTheTypedTextInOneStep)
{
    Bind(0);
    Reference<RAZ::Menu> kept;
    Menu(0, &kept);
    Choose(*kept, L"Set Value");
    // The entry box is the last child of the window's foreground. Inside it, the first child is
    // the label and the last the text edit.
    RAZ::Object* box = static_cast<RAZ::Object*>(window->GetForeground().GetLastChild());
    ASSERT_NE(box, nullptr);
    RAZ::Object* label = static_cast<RAZ::Object*>(box->GetFirstChild());
    EXPECT_EQ(W(RAZ::GetText(*label)), L"Cutoff");
    RAZ::Object& field = static_cast<RAZ::TextEdit&>(*box->GetLastChild()).GetContent();
    const int before = Steps();
    // The field is not cleared first, so 0.25 comes out only if typing replaces the text the box
    // opened with.
    for (wchar_t c : std::wstring(L"0.25"))
    {
        RAZ::KeyCharacterMsg typed(c);
        field.Emit(typed);
    }
    RAZ::KeyDownMsg enter(System::kKeyReturn, false, Flags<u8>{0});
    field.Emit(enter);
    EXPECT_NEAR(device->Raw(0).AsFloat(), 0.25f, 1e-6f);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Cutoff");
    EXPECT_EQ(W(RAZ::GetText(*display->name)), L"Cutoff") << "the new value is shown";
}

// The box keeps to what it was opened on: a rebind while it is open (a played note focusing
// another item, a click elsewhere) moves the control, not the typed value.
TEST_F(ControlTest, AValueTypedWhileTheControlMovedElsewhereLandsWhereTheBoxWasOpened)
{
    // The three devices share their definitions. The first two are selected when the box opens;
    // the third is a place the control moves to, and it must keep its value.
    Device second(patch, &*device), third(patch, &*device);
    Reference<DeviceSelection> held(new (*Strova::Detail::kStandardAllocator) DeviceSelection());
    DeviceSelection& selection = *held;
    selection.sets = {{device->module, device->set}, {second.module, second.set}, {third.module, third.set}};
    // Opens the box and types without confirming. Return is a separate step, so that the rebind
    // can happen in between.
    const auto type = [&](const wchar_t* text)
    {
        Reference<RAZ::Menu> kept;
        Menu(0, &kept);
        Choose(*kept, L"Set Value");
        auto* box = static_cast<RAZ::Object*>(window->GetForeground().GetLastChild());
        RAZ::Object& field = static_cast<RAZ::TextEdit&>(*box->GetLastChild()).GetContent();
        for (const wchar_t* c = text; *c; ++c)
        {
            RAZ::KeyCharacterMsg typed(*c);
            field.Emit(typed);
        }
        return &field;
    };
    const auto enter = [](RAZ::Object* field)
    {
        RAZ::KeyDownMsg key(System::kKeyReturn, false, Flags<u8>{0});
        field->Emit(key);
    };
    struct Case
    {
        const char* what;
        int rebind; // 0 another item, same parameter; 1 another parameter; 2 unbound; 3 a smaller selection
    };
    for (const Case& k : {Case{"another item", 0}, Case{"another parameter", 1}, Case{"unbound", 2},
                          Case{"the selection changed", 3}})
    {
        // Restores the selection for each case, since the last one changes it.
        selection.SelectNone();
        for (auto* m : {device->module, second.module})
            selection.Select(*m);
        control->Connect(*device->set, 0, selection);
        Build();
        const float other = second.Raw(0).AsFloat(), last = third.Raw(0).AsFloat(), voices = device->Raw(1).AsFloat();
        const float was = device->Raw(0).AsFloat();
        RAZ::Object* field = type(L"0.37");
        if (k.rebind == 0) control->Connect(*third.set, 0);
        if (k.rebind == 1) control->Connect(*device->set, 1);
        if (k.rebind == 2) control->Disconnect();
        // The selection object stays the same and its content changes. A box that read the
        // selection at Return, and not at the opening, would write to the third device.
        if (k.rebind == 3)
        {
            selection.SelectNone();
            selection.Select(*third.module);
            control->Connect(*third.set, 0, selection);
        }
        // The control completes its move before Return is sent. The field sits in the window's
        // foreground, not in the control, so it is still there.
        Build();
        enter(field);
        EXPECT_NEAR(device->Raw(0).AsFloat(), 0.37f, 1e-6f) << k.what;
        EXPECT_NEAR(second.Raw(0).AsFloat(), 0.37f, 1e-6f) << k.what << ": the selection it was opened with";
        EXPECT_EQ(third.Raw(0).AsFloat(), last) << k.what;
        EXPECT_EQ(device->Raw(1).AsFloat(), voices) << k.what;
        EXPECT_EQ(LastStep(), L"Set Cutoff") << k.what;
        // A single undo must restore both devices. It also gives the next case its starting
        // values.
        patch.network->Undo();
        EXPECT_EQ(device->Raw(0).AsFloat(), was) << k.what << ": one step";
        EXPECT_EQ(second.Raw(0).AsFloat(), other) << k.what;
    }
    control->Disconnect();
}

TEST_F(ControlTest, ARightClickOutsideAMainViewOpensNothing)
{
    // Directly under the window's container, the control has no main view among its parents.
    control->Detach();
    control->SetParent(*window->container);
    Bind(0);
    RAZ::MouseDownMsg right(true, false);
    EXPECT_EQ(&control->Emit(right), control.Get()) << "handled";
    EXPECT_EQ(device->Raw(0).AsFloat(), 0.5f) << "the knob does not reset either";
    control->Detach();
    control->SetParent(*main);
}

TEST_F(ControlTest, AFollowedSelectionIsEditedInOneStepWhereTheParameterIsTheSame)
{
    // The alien device has the same names and ranges but made its own definitions, so the test
    // shows that identity decides, not likeness.
    Device second(patch, &*device), third(patch, &*device), alien(patch);
    Reference<DeviceSelection> held(new (*Strova::Detail::kStandardAllocator) DeviceSelection());
    DeviceSelection& selection = *held;
    selection.sets = {{device->module, device->set}, {second.module, second.set}, {third.module, third.set},
                      {alien.module, alien.set}};
    // The alien is selected as well; if it stays unchanged, the edit has passed over it, not the
    // selection.
    for (auto& [m, s] : selection.sets)
        selection.Select(*m);
    control->Connect(*device->set, 3, selection);
    Build();
    const int before = Steps();
    RAZ::MouseDownMsg left(false, false);
    control->GetWidget().Send(left, control->GetWidget());
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Loop");
    EXPECT_EQ(device->Raw(3).bits, 1u);
    EXPECT_EQ(second.Raw(3).bits, 1u);
    EXPECT_EQ(third.Raw(3).bits, 1u);
    EXPECT_EQ(alien.Raw(3).bits, 0u) << "another definition of the parameter";
    patch.network->Undo();
    EXPECT_EQ(second.Raw(3).bits, 0u);
    EXPECT_EQ(third.Raw(3).bits, 0u);
    // The selection is local to the test, so the control lets go of it first.
    control->Disconnect();
}

TEST_F(ControlTest, ADroppedSourceIsAcceptedOnlyWithADragDropIDAndItsOwnComponent)
{
    Bind(0);
    // A source carries the parameter set it comes from and a key of its own. The set decides
    // whether the control accepts it, the key is passed on by the drop.
    Reference<Control::DragSource> source(new (*Strova::Detail::kStandardAllocator) Control::DragSource(*device->set, Key("LFO 1")));
    EXPECT_FALSE(control->OnDragOver(*source)) << "no drag-drop identifier";
    control->SetDragDropID(Key("Cutoff"));
    EXPECT_TRUE(control->OnDragOver(*source));
    Device other(patch);
    Reference<Control::DragSource> foreign(new (*Strova::Detail::kStandardAllocator) Control::DragSource(*other.set, Key("LFO 1")));
    EXPECT_FALSE(control->OnDragOver(*foreign)) << "another module's source";

    std::vector<std::pair<u32, u32>> drops;
    RAZ::SetDelegate<Tessaline::ControlDropAssign>(
        *main, FnOfType<bool(RAZ::Object&, Tessaline::ControlDropAssign&)>(
                   [&drops](RAZ::Object&, Tessaline::ControlDropAssign& m)
                   {
                       drops.emplace_back(m.Arg1(), m.Arg2());
                       return true;
                   }));
    control->OnDragDrop(*source);
    // The whole list is compared, so a drop must send exactly one message: the source's key first,
    // then the control's identifier.
    EXPECT_EQ(drops, (std::vector<std::pair<u32, u32>>{{Key("LFO 1").value, Key("Cutoff").value}}));
}

TEST_F(ControlTest, AScriptParameterUnderDataBindsAndScriptsMakeControlsByName)
{
    Tessaline::Engine::ParamRef ref(*device->set, 1);
    Reference<ZoveVM::Parameter> parameter(new (*Strova::Detail::kStandardAllocator) ZoveVM::Parameter(ref));
    // Storing a parameter object at this address has the effect of Connect, with set and index
    // taken from the object's reference. No Build is needed, since the binding exists before its
    // widget.
    control->OnStoreObject(Address(Data::Detail::TypeIndexOf<ZoveVM::Parameter>(), Key("data")),
                           Reference<Strova::Object>(parameter.Get()));
    EXPECT_TRUE(control->IsBound());
    EXPECT_EQ(control->GetIndex(), 1u);
    EXPECT_NE(RAZ::FindWidgetMaker(Key("Tessaline::Control")), nullptr);
}
} // namespace
