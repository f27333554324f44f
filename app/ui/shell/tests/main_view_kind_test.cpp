// The main view's build-kind differences, in the standalone program's tests and again in the
// plug-in kind's (app_shell_other_kind_tests): "Quit" ends the application menu only in the
// standalone build.
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;

// The view is a member rather than a local so that TearDown can let go of it even when an ASSERT
// has ended the test body early.
class MainViewKind : public ShellTest::WindowedInstanceFixture
{
protected:
    void TearDown() override
    {
        // The window gives up its content first, then the reference is dropped, and only then does
        // the base fixture tear down what the view was created from.
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<Tessaline::MainView>();
        WindowedInstanceFixture::TearDown();
    }
    Reference<Tessaline::MainView> view;
};

TEST_F(MainViewKind, QuitEndsTheApplicationMenuOnlyInTheStandaloneBuild)
{
    view = Tessaline::MainView::Create(*instance, instance->GetRoot());
    window->SetContent(*view);
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    static_cast<Tessaline::MainViewImpl&>(*view).PopulateApplicationMenu(*menu);
    const std::vector<std::string> lines = menu->Lines();
    // An ASSERT, because lines.end() - 2 below would point before the start of a shorter list.
    ASSERT_GE(lines.size(), 2u);
    // This function is no template, so the branch not taken is still compiled: both must stay
    // valid code in either build.
    if constexpr (System::kApplicationType == 0)
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"-", "Quit"}));
    else
    {
        EXPECT_EQ(menu->Find("Quit"), nullptr);
        EXPECT_EQ(lines.back(), "Setup") << "the menu ends with Setup";
    }
}
} // namespace
