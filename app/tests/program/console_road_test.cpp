// The development environment's console in the program on the desktop backends, opened and
// closed as a user does (Control+Shift+D) and read back from the screen: a second top-level
// window of the process whose tab bar shows its panels by their icons.
#include "app/program.h"
#include "program_window.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "sound_rig.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/form.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/glx/menu.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/global.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace SoundTest
{
namespace
{
class ConsoleRoad : public Rig
{
protected:
    // The visible top-level windows of this process (the program runs in it).
    std::vector<std::string> Windows()
    {
        const Testing::ToolResult found = Testing::RunX(
            server->GetDisplay(), {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(getpid())});
        std::vector<std::string> windows;
        std::istringstream lines(found.output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) windows.push_back(line);
        return windows;
    }
    std::string Name(const std::string& window)
    {
        std::string name = Testing::RunX(server->GetDisplay(), {"xdotool", "getwindowname", window}).output;
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    // Draws frames until the process shows `count` windows.
    bool WindowsBecome(std::size_t count)
    {
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        while (Windows().size() != count)
        {
            if (ProgramTest::Now() > until) return false;
            EXPECT_TRUE(Drawn());
        }
        return true;
    }
    std::string Console()
    {
        for (const std::string& window : Windows())
            if (Name(window) != "Tessaline") return window;
        return "";
    }
    std::string MainWindow()
    {
        for (const std::string& window : Windows())
            if (Name(window) == "Tessaline") return window;
        return "";
    }
};

// The names of the console's tabs (the content of the window that is a tab group other than
// the Debug panel's own) and their boxes in the window.
struct Tab
{
    std::string name;
    int x0, y0, x1, y1;
};
std::vector<Tab> ConsoleTabs()
{
    namespace RAZ = Strova::RAZ;
    std::vector<Tab> tabs;
    for (Strova::u32 i = 0; i < RAZ::Core::desktop->GetNumWindow(); ++i)
    {
        RAZ::Object& content = static_cast<RAZ::Window&>(RAZ::Core::desktop->GetWindow(i)).GetContent();
        if (!content.Is<RAZ::TabGroup>() || content.GetID() == Strova::Key("Debug")) continue;
        for (const auto& tab : static_cast<RAZ::TabGroup&>(content).tabs)
        {
            const Strova::Array<wchar_t>& text = RAZ::GetText(*tab.Get());
            const RAZ::Rect r = tab->GetRect();
            tabs.push_back({std::string(text.begin(), text.end()), int(r.origin.x), int(r.origin.y),
                            int(r.origin.x + r.size.width), int(r.origin.y + r.size.height)});
        }
    }
    return tabs;
}

// The texts of the Builder's file menu, as its file label's pop-up fills it.
std::vector<std::string> BuilderMenu()
{
    std::vector<std::string> texts;
    Strova::IDE::Detail::EnumuratePanels([&](Strova::RAZ::Object& panel) {

        if (panel.GetID() != Strova::Key("Builder") || !panel.IsKindOf(Strova::IDE::Builder::kObjectType)) return;
        Strova::Reference<Strova::RAZ::Menu> menu = Strova::RAZ::Menu::Create();
        static_cast<Strova::IDE::Builder&>(panel).FillMenu(*menu);
        for (Strova::RAZ::Core::Object* e = menu->GetContent().GetFirstChild(); e; e = e->GetNextSibling())
        {
            const Strova::Array<wchar_t>& text = Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(*e));
            texts.emplace_back(text.begin(), text.end());
        }
    });
    return texts;
}

TEST_F(ConsoleRoad, ControlShiftDOpensTheConsoleWithItsFourTabsAndClosesItAgain)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        ASSERT_FALSE(FindDesktopWindow().empty()) << "no window";
        ASSERT_TRUE(WindowsBecome(1));
        EXPECT_TRUE(Xdotool({"key", "--window", MainWindow(), "ctrl+shift+d"}));
        ASSERT_TRUE(WindowsBecome(2)) << Windows().size() << " windows";
        const std::string console = Console();
        ASSERT_FALSE(console.empty());
        bool on = false;
        std::vector<Tab> tabs;
        std::vector<std::string> files;
        OnLoop([&] {
            on = Strova::IDE::Global::IsEnabled();
            tabs = ConsoleTabs();
            files = BuilderMenu();
        });
        EXPECT_TRUE(on);
        std::vector<std::string> names;
        for (const Tab& tab : tabs)
            names.push_back(tab.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Debug", "UI", "Builder", "Documentation"}));
        EXPECT_NE(std::find(files.begin(), files.end(), "tessaline-styles.txt"), files.end())
            << "the Builder's files: " << ::testing::PrintToString(files);

        // Each tab is its panel's 32-point icon, drawn in dark ink at a third of its opacity over
        // the header: a tab of no width, or one left blank, cannot be seen or clicked.
        const std::string inked = R"(import struct, sys
import numpy
data = sys.stdin.buffer.read()
h = struct.unpack('>25I', data[:100])
size, width, height, order, line, colours = h[0], h[4], h[5], h[7], h[12], h[19]
start = size + colours * 12
rows = numpy.frombuffer(data[start:start + line * height], dtype=numpy.uint8)
px = rows.reshape(height, line)[:, :width * 4].reshape(height, width, 4)
grey = px[:, :, 1].astype(int)
x0, y0, x1, y1 = (int(v) for v in sys.argv[1:5])
box = grey[y0:y1, x0:x1]
print(int((box < box.max() - 40).sum()))
)";
        for (const Tab& tab : tabs)
        {
            EXPECT_EQ(tab.x1 - tab.x0, 32) << tab.name << "'s tab";
            int ink = 0;
            const double until = ProgramTest::Now() + ProgramTest::kPatience;
            do
            {
                EXPECT_TRUE(Drawn());
                std::string xwd;
                ProgramTest::Dump(server->GetDisplay(), console, &xwd);
                const Testing::PythonRun run = Testing::RunPython(
                    inked, xwd,
                    {std::to_string(tab.x0), std::to_string(tab.y0), std::to_string(tab.x1), std::to_string(tab.y1)});
                ASSERT_EQ(run.status, 0) << run.err;
                std::istringstream(run.out) >> ink;
            } while (ink < 12 && ProgramTest::Now() < until);
            EXPECT_GE(ink, 12) << tab.name << "'s icon is not drawn in its tab";
        }

        EXPECT_TRUE(Xdotool({"key", "--window", MainWindow(), "ctrl+shift+d"}));
        EXPECT_TRUE(WindowsBecome(1)) << Windows().size() << " windows";
        OnLoop([&] { on = Strova::IDE::Global::IsEnabled(); });
        EXPECT_FALSE(on);
    });
}
// Whether a History pane shows in one of the program's windows.
bool HistoryPaneShown()
{
    namespace RAZ = Strova::RAZ;
    std::function<bool(RAZ::Object&)> find = [&](RAZ::Object& object) {
        if (RAZ::HasExited(object)) return false;
        // By its class's name: the pane's header stands above this test's library.
        if (std::string(object.GetClass().name) == "Tessaline::HistoryView") return object.GetRect().size.width > 0;
        for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
            if (find(static_cast<RAZ::Object&>(*c))) return true;
        return false;
    };
    for (Strova::u32 i = 0; i < RAZ::Core::desktop->GetNumWindow(); ++i)
        if (find(static_cast<RAZ::Window&>(RAZ::Core::desktop->GetWindow(i)).GetContent())) return true;
    return false;
}

// The History pane's list takes the keyboard focus when the pane is chosen; Control+Shift+D is
// still the window's and switches the environment on and off again.
TEST_F(ConsoleRoad, ControlShiftDSwitchesTheEnvironmentWhileTheHistoryPaneIsShown)
{
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        ASSERT_FALSE(FindDesktopWindow().empty()) << "no window";
        ASSERT_TRUE(WindowsBecome(1));
        // The side bar's History tab: the fifth of its head row, 67 + 3 x 26 from its left.
        EXPECT_TRUE(Xdotool({"mousemove", "--window", MainWindow(), "158", "14"}));
        EXPECT_TRUE(Xdotool({"click", "1"}));
        bool shown = false;
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        while (!shown && ProgramTest::Now() < until)
        {
            EXPECT_TRUE(Drawn());
            OnLoop([&] { shown = HistoryPaneShown(); });
        }
        ASSERT_TRUE(shown) << "the History pane never showed";

        EXPECT_TRUE(Xdotool({"key", "--window", MainWindow(), "ctrl+shift+d"}));
        EXPECT_TRUE(WindowsBecome(2)) << Windows().size() << " windows";
        bool on = false;
        OnLoop([&] { on = Strova::IDE::Global::IsEnabled(); shown = HistoryPaneShown(); });
        EXPECT_TRUE(on);
        EXPECT_TRUE(shown) << "the restarted window shows the History pane again";
        EXPECT_TRUE(Xdotool({"key", "--window", MainWindow(), "ctrl+shift+d"}));
        EXPECT_TRUE(WindowsBecome(1)) << Windows().size() << " windows";
        OnLoop([&] { on = Strova::IDE::Global::IsEnabled(); });
        EXPECT_FALSE(on);
    });
}

// The texts of the visible objects under the object, depth first; those under an object of
// the id come after a "[" and before a "]".
void VisibleTexts(Strova::RAZ::Object& object, Strova::Key id, std::vector<std::string>& texts)
{
    namespace RAZ = Strova::RAZ;
    if (RAZ::HasExited(object)) return;
    const bool marked = object.GetID() == id;
    if (marked) texts.push_back("[");
    const Strova::Array<wchar_t>& text = RAZ::GetText(object);
    if (text.GetSize()) texts.emplace_back(text.begin(), text.end());
    for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        VisibleTexts(static_cast<RAZ::Object&>(*c), id, texts);
    if (marked) texts.push_back("]");
}

// Whether the texts hold `text` inside a marked object.
bool InsideMarked(const std::vector<std::string>& texts, const std::string& text)
{
    int depth = 0;
    for (const std::string& t : texts)
    {
        depth += t == "[" ? 1 : t == "]" ? -1 : 0;
        if (depth > 0 && t == text) return true;
    }
    return false;
}

// Without a "WebServer" setting nobody can log in: the repository pane stays on its login
// overlay, and the program goes on drawing and quits as it does without the pane.
TEST_F(ConsoleRoad, WithoutAWebServerTheRepositoryPaneStaysOnItsLoginOverlay)
{
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        ASSERT_FALSE(FindDesktopWindow().empty()) << "no window";
        bool server = true;
        OnLoop([&] { server = Quib::Detail::FindSetting(Quib::Library::Get()->GetSettings(), velmo::Detail::kServerSetting); });
        ASSERT_FALSE(server) << "the test's home names no web server";
        // Control+F shows the repository pane and its quick search.
        EXPECT_TRUE(Xdotool({"key", "--window", MainWindow(), "ctrl+f"}));
        std::vector<std::string> texts;
        const auto shown = [&] {
            OnLoop([&] {
                texts.clear();
                for (Strova::u32 i = 0; i < Strova::RAZ::Core::desktop->GetNumWindow(); ++i)
                    VisibleTexts(static_cast<Strova::RAZ::Window&>(Strova::RAZ::Core::desktop->GetWindow(i)).GetContent(),
                                 Quib::kOverlayID, texts);
            });
            return InsideMarked(texts, "Login") &&
                   std::find(texts.begin(), texts.end(), "No Repository") != texts.end();
        };
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        while (!shown() && ProgramTest::Now() < until)
            EXPECT_TRUE(Drawn());
        ASSERT_TRUE(shown()) << ::testing::PrintToString(texts);
        // Frames later it is still so: nothing logged in behind the overlay.
        for (int frame = 0; frame < 20; ++frame)
            EXPECT_TRUE(Drawn());
        EXPECT_TRUE(shown()) << ::testing::PrintToString(texts);
        EXPECT_EQ(Windows().size(), 1u);
    });
}
} // namespace
} // namespace SoundTest
