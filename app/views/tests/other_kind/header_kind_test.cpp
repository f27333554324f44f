// The root view built as a plug-in: the header's end area is empty, so neither the CPU meter
// nor the full-screen button shows, while its start keeps the macro button and bread crumb.
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "strova/system/base/build_kind.h"

#include <gtest/gtest.h>

namespace
{
using namespace Strova;
using Tessaline::RootViewImpl;

static_assert(Strova::System::kApplicationType != 0, "this program is the plug-in kind");

using PluginRootView = ShellTest::InstanceFixture;

TEST_F(PluginRootView, TheHeaderShowsNoCpuMeterAndNoFullScreenButton)
{
    Reference<RootViewImpl, false> view(
        static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    ASSERT_TRUE(view->HasHeader());
    EXPECT_EQ(view->header->right.GetFirstChild(), nullptr) << "the end area is cleared";
    EXPECT_FALSE(view->cpuLabel.IsLinked());
    EXPECT_FALSE(view->fullScreenButton.IsLinked());
    EXPECT_EQ(&view->macrosButton.GetParent(), &view->header->left);
    EXPECT_EQ(&view->breadCrumb.GetParent(), &view->header->left);
    // A clock tick with the meter out of the tree changes nothing and does not fail.
    view->OnClock(0.025f);
    EXPECT_FALSE(view->cpuLabel.IsLinked());
}
} // namespace
