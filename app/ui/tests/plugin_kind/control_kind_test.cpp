// The control built as the VST kind: its context menu adds host automation.
#include "app/ui/control.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/tests/control_device.h"

#include "strova/glx/menu.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"
#include "testing/fake_main_view.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using ControlTests::Device;
using ControlTests::W;

// The expected entries depend on the build kind, so a target set up for another kind stops at
// compile time.
static_assert(Strova::System::kApplicationType == 1, "built as the VST kind");

using ControlPluginKind = WindowedFixture;

TEST_F(ControlPluginKind, ARightClickOnTheMainModulesParameterOffersAutomation)
{
    {
        // The inner block releases the control, the view and the device before the fixture tears
        // its window down.
        EngineTest::Patch patch;
        Device device(patch);
        Reference<Testing::FakeMainView, false> main(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
        main->mainModule = device.module;
        main->SetParent(*window->container);
        Reference<Tessaline::Control, false> control(new (*Strova::Detail::kStandardAllocator) Tessaline::Control());
        control->SetParent(*main);
        control->Connect(*device.set, 0);
        RAZ::Detail::UpdateNow(*control);
        std::vector<std::wstring> entries;
        // The handler sits on the control's parent and receives the menu with its entries already
        // added, so it records what the control offers without reading the screen.
        RAZ::SetDelegate<Tessaline::ControlPopulateMenu>(
            *main, FnOfType<bool(RAZ::Object&, Tessaline::ControlPopulateMenu&)>(
                       [&entries](RAZ::Object&, Tessaline::ControlPopulateMenu& m)
                       {
                           // Entries are read in child order. One without text gives an empty
                           // string, which is the third expected entry.
                           for (RAZ::Core::Object* o = m.Arg2().GetContent().GetFirstChild(); o; o = o->GetNextSibling())
                               entries.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*o))));
                           return false;
                       }));
        RAZ::MouseDownMsg right(true, false);
        control->GetWidget().Emit(right);
        EXPECT_EQ(entries, (std::vector<std::wstring>{L"Reset", L"Set Value", L"", L"Start MIDI Learn", L"Assign Automation ID"}));

        // With 7 held under 1, the last entry changes from assigning to unassigning and names the
        // number as "P7".
        main->assigned[1] = 7;
        // The handler appends, so without this the second click would leave ten entries.
        entries.clear();
        control->GetWidget().Emit(right);
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[4], L"Unassign Automation ID P7");
        // The menu closes while the control it was opened from is still attached.
        RAZ::CloseContextMenu();
        control->Detach();
        main->Detach();
    }
}
} // namespace
