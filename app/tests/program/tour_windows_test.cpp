// The tour's stops in windows beside the main one: the console's panels against their window,
// and the desktop's file dialogs (zenity) each program view opens, photographed over the
// program at both sizes and cancelled again. The program waits on a dialog and draws nothing,
// so a dialog's stop reads the screen alone; the trees are read once it is cancelled.
#include "tour.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace ProgramTest::Tour;

// A main menu's dialog: the entries that lead to it, its title and its kind.
struct MenuDialog
{
    std::vector<std::string> entries;
    const char* title;
    const char* kind;
};

class TourWindows : public ::testing::TestWithParam<const char*>, protected ProgramTest::ProgramWindow
{
protected:
    TourWindows() : ProgramWindow(std::string(GetParam()) + "x24") {}

    int Wide() const { return std::stoi(GetParam()); }
    int High() const { return std::stoi(std::string(GetParam()).substr(std::string(GetParam()).find('x') + 1)); }

    // The program filling the screen, the first run's Setup dialog closed unless `keepSetup`.
    void Start(bool keepSetup = false)
    {
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        ASSERT_NO_FATAL_FAILURE(StartProgram({"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native("support"),
                                              "XDG_CONFIG_HOME=" + home.Native("config"),
                                              "XDG_CACHE_HOME=" + home.Native("cache"),
                                              "TESSALINE_TREE_REPORT=" + home.Native("tree.txt")}));
        Do({"windowmove", window, "0", "0"});
        Do({"windowsize", window, std::to_string(Wide()), std::to_string(High())});
        ASSERT_TRUE(program->Until([&] {
            const std::vector<Window> trees = Trees();
            return !trees.empty() && trees[0].screen.x1 - trees[0].screen.x0 == float(Wide()) &&
                   trees[0].screen.y1 - trees[0].screen.y0 == float(High());
        })) << "the window is not " << GetParam();
        if (!keepSetup) Do({"key", "--window", window, "Escape"});
    }

    std::vector<Window> Trees() { return ReadTrees(*program, home.Native("tree.txt")); }
    std::vector<Window> Stop(const std::string& view)
    {
        return TakeStop(*program, xserver.GetDisplay(), home.Native("tree.txt"), view);
    }

    // The middle of the first drawn object of any window whose style path is `style` or that
    // shows the text `text`, on the screen; false when none.
    static bool Find(const std::vector<Window>& trees, const std::string& style, const std::string& text, int& x, int& y)
    {
        for (const Window& w : trees)
            for (std::size_t i = 0; i < w.nodes.size(); ++i)
            {
                const Node& n = w.nodes[i];
                if (!n.drawn || n.box.Meet(n.visible).Empty()) continue;
                bool hit = !style.empty() && StylePath(n) == style;
                for (const TextRun& r : n.runs)
                    hit = hit || (!text.empty() && r.text == text && !Covered(w, i, r.box.Meet(n.visible)));
                if (!hit) continue;
                x = int(w.screen.x0 + n.box.CentreX()), y = int(w.screen.y0 + n.box.CentreY());
                return true;
            }
        return false;
    }
    // A click (button `button`) on what Find finds, at the screen's place. With `opensDialog`
    // the program is not asked to draw after it: it waits on the dialog the click opens.
    bool ClickOn(const std::vector<Window>& trees, const std::string& style, const std::string& text,
                 const std::string& button = "1", bool opensDialog = false)
    {
        int x = 0, y = 0;
        if (!Find(trees, style, text, x, y)) return false;
        Do({"mousemove", std::to_string(x), std::to_string(y)});
        if (opensDialog)
            EXPECT_EQ(Testing::RunX(xserver.GetDisplay(), {"xdotool", "click", button}).status, 0);
        else
            Do({"click", button});
        return true;
    }
    // The trees once `text` shows in one of the windows; empty when it never does.
    std::vector<Window> Showing(const std::string& text)
    {
        std::vector<Window> trees;
        int x = 0, y = 0;
        if (!program->Until([&] { return Find(trees = Trees(), "", text, x, y); })) trees.clear();
        return trees;
    }

    // The console (Control+Shift+D restarts the UI with it) and its main window found again.
    void OpenConsole()
    {
        Do({"key", "--window", window, "ctrl+shift+d"});
        ASSERT_TRUE(program->Until([&] { return Trees().size() >= 2; })) << "no console";
        std::string found;
        ASSERT_TRUE(program->Until([&] {
            const Testing::ToolResult r =
                Testing::RunX(xserver.GetDisplay(), {"xdotool", "search", "--onlyvisible", "--name", "^Tessaline$"});
            found = r.status == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
            return !found.empty();
        })) << "no main window";
        window = found;
    }

    // The desktop's dialog `title` the program opens once `open` has run: its front kept as the
    // stop `view` (the screen once it holds still) and what it was asked checked, then
    // cancelled (Escape) and the program's trees after it checked as "<view>-cancelled".
    // `kind` is "--save", "--directory" or "" for an open dialog.
    void VisitDialog(const std::string& view, const std::function<void()>& open, const std::string& title,
                     const std::string& kind)
    {
        open();
        std::vector<std::string> words;
        ASSERT_TRUE(program->Until([&] { return !(words = ChildCommand("zenity")).empty(); }))
            << view << ": no dialog opened: " << program->GetErrors();
        std::string asked;
        for (const std::string& word : words)
            if (word.rfind("--title=", 0) == 0) asked = word.substr(8);
        EXPECT_EQ(asked, title) << view << ": the dialog's title";
        const Testing::ToolResult found = Testing::FindWindows(
            xserver.GetDisplay(), {"--onlyvisible", "--name", "^" + asked + "$"}, {}, ProgramTest::kPatience);
        const std::string dialog = found.status == 0 ? found.output.substr(0, found.output.find('\n')) : "";
        ASSERT_FALSE(dialog.empty()) << view << ": no dialog \"" << asked << "\" shows: " << program->GetErrors();
        // Its place once the desktop has drawn it whole: the dialog holds still on the screen.
        std::string kept = StopFolder() + "/" + view + ".png";
        std::replace(kept.begin(), kept.end(), ' ', '-');
        KeepShot(SteadyScreen(*program, xserver.GetDisplay(), true), kept);
        // Where it shows is the desktop's business: its window manager keeps a dialog on the
        // screen (the tour's X server has none, so GTK's own default size stands, 1096 x 822,
        // taller than a 720-line screen).
        // What it was asked: its kind, and a starting place that is there.
        bool save = false, folder = false;
        std::string start;
        for (const std::string& word : words)
        {
            save = save || word == "--save";
            folder = folder || word == "--directory";
            if (word.rfind("--filename=", 0) == 0) start = word.substr(11);
        }
        EXPECT_EQ(save, kind == "--save") << view;
        EXPECT_EQ(folder, kind == "--directory") << view;
        // The user's desktop folder is the start when no folder is suggested; a fresh home has
        // none (a desktop session makes it), and GTK then opens the home folder.
        if (!start.empty() && start != home.Native("Desktop/"))
        {
            const std::string place = start.back() == '/' ? start : std::filesystem::path(start).parent_path().string();
            EXPECT_TRUE(std::filesystem::is_directory(place)) << view << ": the dialog starts in " << start
                                                              << ", which is no folder";
        }
        // Cancelled: Escape typed into the focused dialog until zenity has ended (the dialog may
        // not take keys yet); then the program draws again.
        const bool gone = program->Until([&] {
            if (ChildCommand("zenity").empty()) return true;
            Testing::RunX(xserver.GetDisplay(), {"xdotool", "windowfocus", "--sync", dialog});
            Testing::RunX(xserver.GetDisplay(), {"xdotool", "key", "Escape"});
            return program->Wait(0.25) != -1;
        });
        EXPECT_TRUE(gone) << view << ": the dialog stays";
        EXPECT_TRUE(program->Drawn()) << program->GetErrors();
        Stop(view + "-cancelled");
    }

    std::vector<std::string> ChildCommand(const std::string& tool) const
    {
        return ProgramTest::ChildCommand(program->GetPid(), tool);
    }

    // The main menu opened for each dialog of `dialogs`, which is visited.
    void VisitMainMenu(const std::vector<MenuDialog>& dialogs);

    Testing::TempFolder home;
};

// The object of window `w` that the tab group's page selector shows: the panel of the tab.
const Node* ConsolePanel(const Window& w)
{
    for (std::size_t i = 0; i < w.nodes.size(); ++i)
        if (w.nodes[i].kind == "RAZ::Selector" && w.nodes[i].drawn)
            for (std::size_t j = i + 1; j < w.nodes.size() && w.nodes[j].depth > w.nodes[i].depth; ++j)
                if (w.nodes[j].parent == int(i) && w.nodes[j].drawn) return &w.nodes[j];
    return nullptr;
}

// The console's Builder fits its window: listing the files, with one of them open in its text
// view, then in its property view; the panel's box within the console window each time.
TEST_P(TourWindows, TheConsolesBuilderFitsItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(OpenConsole());
    std::vector<Window> trees = Stop("console");
    ASSERT_TRUE(ClickOn(trees, "Icon/Builder", "")) << "no Builder tab";
    const auto fits = [&](const std::string& view) {
        trees = Stop(view);
        // The console is the window without the main view.
        const Window* console = nullptr;
        for (const Window& w : trees)
            if (std::none_of(w.nodes.begin(), w.nodes.end(), [](const Node& n) { return n.kind == "MainView"; }))
                console = &w;
        ASSERT_NE(console, nullptr) << view << ": no console window";
        const Node* panel = ConsolePanel(*console);
        ASSERT_NE(panel, nullptr) << view << ": no panel shown";
        EXPECT_EQ(panel->kind, "IDE::Builder") << view;
        const float high = console->screen.y1 - console->screen.y0, wide = console->screen.x1 - console->screen.x0;
        EXPECT_LE(panel->box.y1, high) << view << ": the panel " << Where(*panel) << " runs below its window of height "
                                       << high;
        EXPECT_LE(panel->box.x1, wide) << view << ": " << Where(*panel);
    };
    ASSERT_NO_FATAL_FAILURE(fits("console-Builder"));
    ASSERT_TRUE(ClickOn(trees, "", "tessaline-styles.txt")) << "no tessaline-styles.txt in the Builder's list";
    ASSERT_NO_FATAL_FAILURE(fits("console-Builder-file"));
    // A sheet's toggle shows it in the property view.
    ASSERT_TRUE(ClickOn(trees, "", "TXT")) << "no view toggle";
    ASSERT_NO_FATAL_FAILURE(fits("console-Builder-properties"));
}

void TourWindows::VisitMainMenu(const std::vector<MenuDialog>& dialogs)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const MenuDialog& d : dialogs)
    {
        const std::string view = "dialog-" + d.entries.back();
        VisitDialog(view, [&] {
            // The main menu's button ends the side bar's head row.
            Click(307, 13, "1");
            for (std::size_t i = 0; i < d.entries.size(); ++i)
            {
                const std::vector<Window> trees = Showing(d.entries[i]);
                ASSERT_FALSE(trees.empty()) << view << ": no menu entry " << d.entries[i];
                if (i + 1 < d.entries.size())
                {
                    // A sub-menu opens under the pointer.
                    int x = 0, y = 0;
                    Find(trees, "", d.entries[i], x, y);
                    Do({"mousemove", std::to_string(x), std::to_string(y)});
                }
                else
                {
                    // The menu as it shows, checked like any other stop.
                    ClickOn(Stop(view + "-menu"), "", d.entries[i], "1", true);
                }
            }
        }, d.title, d.kind);
    }
}

// The main menu's file dialogs, each reached through the menu's entries: Open's Browse, Import
// Group (the project's dialog while the root works on group files) and Install SoundPack; Save
// on a new project and Export Group.
TEST_P(TourWindows, TheMainMenusOpenDialogs)
{
    VisitMainMenu({{{"Open", "Browse"}, "Open Project", ""},
                   {{"Import Group"}, "Open Project", ""},
                   {{"Install SoundPack"}, "Select SoundPack", ""}});
}
TEST_P(TourWindows, TheMainMenusSaveDialogs)
{
    VisitMainMenu({{{"Save"}, "Save Project", "--save"}, {{"Export Group"}, "Save Project", "--save"}});
}

// The same dialogs by their keys: Control+O opens, Control+Shift+S saves as.
TEST_P(TourWindows, TheKeysFileDialogs)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const auto& [keys, title, kind] : {std::tuple{"ctrl+o", "Open Project", ""}, {"ctrl+shift+s", "Save Project", "--save"}})
        VisitDialog(std::string("dialog-") + keys, [&] {
            EXPECT_EQ(Testing::RunX(xserver.GetDisplay(), {"xdotool", "key", "--window", window, keys}).status, 0);
        }, title, kind);
}

// An editor's dialog: Ferrisk made from the plug-in pane, its editor opened by a double click on
// its thumbnail, and a double click on the editor's empty sample display asks for a sample.
TEST_P(TourWindows, TheSampleDisplaysLoadSample)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    int x = 0, y = 0;
    ASSERT_TRUE(Find(Showing("Ferrisk"), "", "Ferrisk", x, y)) << "no Ferrisk in the plug-in pane";
    Click(x, y, "1", 2);
    // The sample display, drawn at full size (the thumbnail's is a quarter).
    const auto find = [](const std::vector<Window>& trees, bool full, Box& box) {
        for (const Node& n : trees.empty() ? std::vector<Node>() : trees[0].nodes)
            if (n.drawn && n.kind == "DSP::SampleDisplay" && (n.sx >= 0.9f) == full && !n.box.Meet(n.visible).Empty())
            {
                box = n.box.Meet(n.visible);
                return true;
            }
        return false;
    };
    Box display;
    ASSERT_TRUE(program->Until([&] { return find(Trees(), false, display); })) << "no Ferrisk thumbnail";
    // The thumbnail's middle is its sample display, which the structure leaves to the frame: a
    // double click there opens the editor; once it has opened (held still), its display shows.
    Click(int(display.CentreX()), int(display.CentreY()), "1", 2);
    Steady();
    ASSERT_TRUE(find(Stop("editor-Ferrisk"), true, display)) << "no sample display in Ferrisk's editor";
    VisitDialog("dialog-Load-Sample", [&] {
        Move(int(display.CentreX()), int(display.CentreY()));
        EXPECT_EQ(Testing::RunX(xserver.GetDisplay(), {"xdotool", "click", "--repeat", "2", "--delay", "60", "1"}).status, 0);
    }, "Load Sample", "");
}

// The folder choosers: the first run's Setup, its File page's Add on the VST folders (the
// product's only folder list there), and the plug-in pane's Add VST Folder button.
TEST_P(TourWindows, TheFolderChoosers)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    std::vector<Window> trees = Showing("File");
    ASSERT_TRUE(ClickOn(trees, "", "File")) << "no File page in Setup";
    trees = Showing("VST");
    ASSERT_TRUE(ClickOn(trees, "", "VST")) << "no VST folders on Setup's File page";
    trees = Stop("setup-File-VST");
    VisitDialog("dialog-setup-VST", [&] { EXPECT_TRUE(ClickOn(trees, "", "Add", "1", true)) << "no Add"; },
                "Select Folder", "--directory");
    Do({"key", "--window", window, "Escape"});
    trees = Showing("Add VST Folder");
    VisitDialog("dialog-Add VST Folder", [&] {
        EXPECT_TRUE(ClickOn(trees, "", "Add VST Folder", "1", true)) << "no Add VST Folder in the plug-in pane";
    }, "Add VST Folder", "--directory");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TourWindows, ::testing::Values("1152x720", "1600x1000"), SizeName);
} // namespace
