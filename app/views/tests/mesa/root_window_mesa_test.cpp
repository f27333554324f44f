// The product view under a private X server on Mesa: a product instance made by the plug-in
// hooks, as the program's host makes it, the root view the dispatcher's service builds, shown
// as the content of a toolkit window of the views' "window" size. The window is found by the
// test's process id, its size read from the server, the root's background read back where no
// child covers it, and the CPU meter idle with the device never started.
#include "app/constants.h"
#include "app/instance.h"
#include "app/services.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "app/views/vesk_styles.h"
#include "app/views/tests/mesa/instance_mesa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace RazTest;
using Tessaline::RootViewImpl;

class RootWindowMesa : public ViewsTest::InstanceMesa
{
protected:
    void ReleaseViews() override { view = nullptr; }

    Reference<RootViewImpl, false> view;
};

TEST_F(RootWindowMesa, TheRootViewFillsAWindowOfTheViewsWindowSize)
{
    const Tessaline::EditorServices& services = Tessaline::GetEditorServices();
    ASSERT_NE(services.createRootView, nullptr) << "start-up installs the root view";
    Strova::Object* made = services.createRootView(*instance, instance->GetRoot());
    view = Reference<RootViewImpl, false>(dynamic_cast<RootViewImpl*>(made));
    ASSERT_NE(view.Get(), nullptr);
    view->OnDecode(1);

    const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(*Tessaline::veskstyles->window);
    const int width = int(std::lround(compiled.min.width)), height = int(std::lround(compiled.min.height));
    const float scale = Tessaline::veskstyles->sheet->scale;
    EXPECT_EQ(width, int(std::nearbyint(1024 * scale)));
    EXPECT_EQ(height, int(std::nearbyint(640 * scale)));
    std::printf("the window style compiles to %d x %d at scale %g\n", width, height, double(scale));
    OpenShown(width, height);
    // The window's content fills it, as the main window makes it.
    RAZ::SetBounds(*view, Key("window"), RAZ::Size(float(width), float(height)),
                   RAZ::Size(float(width), float(height)));
    window->SetContent(*view);
    ASSERT_TRUE(Until([&] { return int(view->size.width) == width && int(view->size.height) == height; }))
        << "the root view fills the window: " << view->size.width << " x " << view->size.height;

    Testing::ToolResult found = Run({"xdotool", "search", "--sync", "--pid", std::to_string(getpid())});
    ASSERT_EQ(found.status, 0) << found.output;
    std::vector<std::string> ids;
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(line);
    ASSERT_EQ(ids.size(), 1u) << found.output;
    EXPECT_EQ(ids[0], WindowId());
    Testing::ToolResult geometry = Run({"xdotool", "getwindowgeometry", ids[0]});
    EXPECT_NE(geometry.output.find("Geometry: " + std::to_string(width) + "x" + std::to_string(height)),
              std::string::npos)
        << geometry.output;

    // The CPU meter with the device never started.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(ShellTest::TextOf(view->cpuLabel), "0.0%");

    // The root's own pixels: inside it and outside every object that has no children (those
    // draw; the containers above them, the header's strips, draw nothing of their own) and
    // outside the content.
    std::vector<RAZ::Rect> covered;
    std::function<void(RAZ::Core::Object&)> collect = [&](RAZ::Core::Object& object)
    {
        if (!object.GetFirstChild())
        {
            if (auto* drawn = dynamic_cast<RAZ::Object*>(&object)) covered.push_back(RAZ::GetAbsRect(*drawn));
            return;
        }
        for (RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
            collect(*child);
    };
    for (RAZ::Core::Object* child = view->GetFirstChild(); child; child = child->GetNextSibling())
        collect(*child);
    // The content draws its own grey under the main view and the start page; the crumbs' text
    // may bleed a pixel past a crumb's box into the bread crumb.
    covered.push_back(RAZ::GetAbsRect(view->content));
    covered.push_back(RAZ::GetAbsRect(view->breadCrumb));
    auto uncovered = [&](int x, int y)
    {
        for (const RAZ::Rect& r : covered)
            if (x >= r.origin.x && x < r.origin.x + r.size.width && y >= r.origin.y &&
                y < r.origin.y + r.size.height)
                return false;
        return true;
    };
    int own = 0;
    const int wrong = WrongAfterFrame(width, height,
                                      [&](const System::ExportedBitmap& bitmap)
                                      {
                                          int bad = 0;
                                          own = 0;
                                          for (int y = 0; y < height; ++y)
                                              for (int x = 0; x < width; ++x)
                                              {
                                                  if (!uncovered(x, y)) continue;
                                                  ++own;
                                                  const u8* p =
                                                      Get<1>(bitmap).GetData() + 3 * (y * width + x);
                                                  if (p[0] != 40 || p[1] != 40 || p[2] != 40) ++bad;
                                              }
                                          return bad;
                                      });
    EXPECT_GT(own, 0) << "no pixel of the root's own";
    EXPECT_EQ(wrong, 0) << "of " << own << " uncovered pixels";
}
} // namespace
