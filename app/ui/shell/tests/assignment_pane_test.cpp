// The real assignment editor in the main view's "AsgnMngr" pane of a live instance: a control's
// "Start MIDI Learn" reaches it through the main view, and the external input's next control
// change is assigned once.
#include "app/ui/shell/assignment_pane.h"

#include "app/constants.h"
#include "strova/system/base/build_kind.h"
#include "app/ui/control.h"
#include "app/ui/shell/assignment_editor_impl.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "engine/param_address.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/core/convert.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "zove/ext_in.h"
#include "zove/network.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::Engine::AssignmentManager;

// Each test starts with a live instance whose root owns a two-parameter set, and with a main view
// already shown in the window and ticked once. The pane maker is a program-wide function pointer,
// so the fixture saves it on entry and puts it back on exit.
class AssignmentPaneTest : public ShellTest::WindowedInstanceFixture
{
protected:
    void SetUp() override
    {
        WindowedInstanceFixture::SetUp();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        // This program has no root view: the product view is a plain editor of the root.
        // Other tests of the program replace the binding; start-up's is the real pane.
        previous = Tessaline::g_createassignmenteditor;
        // This has to be in place before the main view is created below, or the view would be
        // built with whatever pane the previous binding makes.
        Tessaline::g_createassignmenteditor = &Tessaline::CreateAssignmentPane;

        // Two parameters of the root's own, which the editor lists and the control binds.
        Zove::Module& root = instance->GetRoot();
        set = new (Strova::Detail::Heap()) Zove::Param::Component(root.GetOwnAccess(), Key("ParameterSet"));
        auto* storage = new (Strova::Detail::Heap()) Zove::Param::Allocation(2);
        // The order gives the indices: Cutoff is 0 and Resonance is 1. The learn test binds its
        // control to index 1 and therefore expects Resonance in the table.
        for (const char* name : {"Cutoff", "Resonance"})
        {
            Reference<Zove::Param::Properties, false> props(new (Strova::Detail::Heap()) Zove::Param::Properties(
                Zove::Param::WText(ToWString(MakeView(name))), 0.0f, 1.0f, 0.0f, 0.5f, Zove::kAsReal, 1));
            storage->AddParam(root.GetOwnAccess(), 1, Key(std::string_view(name)), props);
        }
        // Populate comes after the loop because it takes the finished list of parameters.
        set->Populate(root.GetOwnAccess(), *storage);

        view = Tessaline::MainView::Create(*instance, instance->GetRoot());
        window->SetContent(*view);
        // A first tick lets the editor take in the new parameters before a test body runs.
        Step();
    }
    void TearDown() override
    {
        // Teardown goes from the outside in: the menu, the control hanging under the view, the
        // window's hold on the view, the view, and then the parameter set the control was bound
        // to. The base fixture goes last because the instance and window must outlive all of
        // these.
        RAZ::CloseContextMenu();
        if (!control.IsNull()) control->Detach();
        control = nullptr;
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<Tessaline::MainView>();
        set = nullptr;
        Tessaline::g_createassignmenteditor = previous;
        WindowedInstanceFixture::TearDown();
    }

    Tessaline::AssignmentEditorImpl& Editor()
    {
        Tessaline::iAssignmentEditor* pane = view->GetAssignmentEditor();
        Tessaline::AssignmentEditor* editor = pane ? Tessaline::GetAssignmentEditor(*pane) : nullptr;
        // Throws instead of asserting, because a fatal gtest assertion can only be used in a
        // function returning void and this one must return a reference.
        if (!editor) throw std::runtime_error("the main view holds no real assignment editor");
        return static_cast<Tessaline::AssignmentEditorImpl&>(*editor);
    }
    // One UI tick: the manager publishes, the editor notices and rebuilds.
    void Step()
    {
        // The manager has to run before the editor; in the other order a change would show up one
        // Step late.
        instance->GetAssignments().OnClock();
        if (Tessaline::iAssignmentEditor* pane = view->GetAssignmentEditor())
            if (Tessaline::AssignmentEditor* editor = Tessaline::GetAssignmentEditor(*pane))
            {
                editor->OnClock(0.025f);
                RAZ::Detail::UpdateNow(*editor);
            }
        RAZ::Detail::UpdateNow(*view);
    }
    // The message is packed with the status in the lowest byte and the two data bytes above it:
    // 0x000107B0 is status B0, controller 07, value 01. The Step afterwards lets the editor react,
    // so callers can check the table straight away.
    void Midi(u32 message)
    {
        Zove::Module* input = Zove::RetrieveModule(instance->GetNetwork());
        ASSERT_NE(input, nullptr) << "the instance's network has an external input";
        static_cast<Zove::ExtIn*>(input)->midiSignal.Notify(message);
        Step();
    }
    // The MIDI table as "<channel>/<number>><parameter>".
    std::vector<std::string> Table()
    {
        std::vector<std::string> out;
        for (const auto& item : instance->GetAssignments().GetAssignments(AssignmentManager::kMidi))
        {
            // The map key packs channel and controller number together; Source takes them apart
            // again.
            const AssignmentManager::Source source(item.key);
            std::string name;
            // Narrowing one character at a time is enough for the plain ASCII names set up by the
            // fixture.
            for (wchar_t c : item.value.parameter.GetProperties().GetName())
                name.push_back(static_cast<char>(c));
            out.push_back(std::to_string(source.GetChannel()) + "/" + std::to_string(source.GetNumber()) + ">" + name);
        }
        return out;
    }
    // The control's context menu, built through the hooks it finds above it, and the entry
    // with the text pressed.
    void ChooseFromControlMenu(const wchar_t* text)
    {
        Tessaline::ShellHooks* hooks = Tessaline::FindShellHooks(*control);
        // The cast brings the view to its ShellHooks base, so both sides compare as the same
        // pointer type.
        ASSERT_EQ(hooks, static_cast<Tessaline::ShellHooks*>(view.Get())) << "the control finds the main view";
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
        control->PopulateMenu(*menu, *hooks, System::kApplicationType);
        for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        {
            const Array<wchar_t> entry = RAZ::GetText(static_cast<RAZ::Object&>(*o));
            if (std::wstring(entry.GetData(), entry.GetSize()) != text) continue;
            RAZ::MouseDownMsg press(false, false);
            static_cast<RAZ::Object&>(*o).Send(press, static_cast<RAZ::Object&>(*o));
            Step();
            // Returns at once, so the loop does not walk on through a menu whose entry has just
            // acted.
            return;
        }
        FAIL() << "no entry";
    }

    Tessaline::CreateAssignmentEditorFunction previous = nullptr;
    Reference<Zove::Param::Component, false> set;
    Reference<Tessaline::MainView> view;
    // Stays null in tests that need no control, which is why TearDown checks it before detaching.
    Reference<Tessaline::Control, false> control;
};

TEST_F(AssignmentPaneTest, TheMainViewsAssignmentPaneIsTheRealEditorOfTheInstancesManager)
{
    auto& impl = static_cast<Tessaline::MainViewImpl&>(*view);
    std::vector<std::string> names;
    for (const Array<char>& name : impl.names)
        names.emplace_back(name.GetData(), name.GetSize());
    // The order counts as well as the names, since the side pane is chosen by its index in this
    // list.
    EXPECT_EQ(names, (std::vector<std::string>{"Lirrow", "Files", "AsgnMngr", "History"}));
    EXPECT_EQ(&Editor().GetManager(), &instance->GetAssignments());
}

TEST_F(AssignmentPaneTest, StartMidiLearnFromAControlAssignsTheNextControllerOnceAndStops)
{
    control = new (*Strova::Detail::kStandardAllocator) Tessaline::Control();
    control->SetParent(*view);
    control->Connect(*set, 1);
    RAZ::Detail::UpdateNow(*control);

    ChooseFromControlMenu(L"Start MIDI Learn");
    auto& impl = static_cast<Tessaline::MainViewImpl&>(*view);
    // Fatal, because the next line indexes the names with this value.
    ASSERT_LT(impl.sidePaneIndex, impl.names.GetSize());
    EXPECT_EQ(std::string(impl.names[impl.sidePaneIndex].GetData(), impl.names[impl.sidePaneIndex].GetSize()), "AsgnMngr")
        << "the assignment pane is shown";
    EXPECT_TRUE(Editor().learning);

    // Status 90 is a note-on. It must neither create an assignment nor use up the pending learn,
    // which the next message shows.
    Midi(0x00407F90); // a note is not learned
    EXPECT_TRUE(Table().empty());
    Midi(0x000107B0);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Resonance"})) << "CC7 on channel 0 to the control's parameter";
    EXPECT_FALSE(Editor().learning);
    // Controller 8 on channel 0, then controller 9 on channel 3. Both arrive after learning has
    // ended, so the table must stay as it was.
    Midi(0x000108B0);
    Midi(0x000109B3);
    EXPECT_EQ(Table(), (std::vector<std::string>{"0/7>Resonance"})) << "single learn stopped after one";

    // The control's menu now offers the assignment back, and takes it away.
    ChooseFromControlMenu(L"Unassign MIDI CC7");
    EXPECT_TRUE(Table().empty());

}
} // namespace
