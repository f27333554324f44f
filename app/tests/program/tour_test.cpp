// The tour of the views: the real program under its own X server, driven from its object trees,
// stops at each view a user reaches and fails on what a user would see broken there (tour.h),
// naming the view and the object's style path. A screenshot of each stop (the whole screen:
// every window the program shows) is kept in the test build's folder "tour". One test per
// family of views, so they run side by side.
#include "tour.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace
{
using namespace ProgramTest::Tour;

class Tour : public ::testing::TestWithParam<const char*>, protected ProgramTest::ProgramWindow
{
protected:
    Tour() : ProgramWindow(std::string(GetParam()) + "x24") {}

    // The program at the window size of the parameter, the first run's Setup dialog open;
    // `environment` is added to its own.
    void Start(std::vector<std::string> environment = {})
    {
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        environment.insert(environment.end(), {"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native("support"),
                                               "XDG_CONFIG_HOME=" + home.Native("config"),
                                               "XDG_CACHE_HOME=" + home.Native("cache"),
                                               "TESSALINE_TREE_REPORT=" + home.Native("tree.txt")});
        ASSERT_NO_FATAL_FAILURE(StartProgram(std::move(environment)));
        const std::string size = GetParam();
        const std::string w = size.substr(0, size.find('x')), h = size.substr(size.find('x') + 1);
        Do({"windowmove", window, "0", "0"});
        Do({"windowsize", window, w, h});
        ASSERT_TRUE(program->Until([&] {
            const std::vector<Window> trees = ReadTrees(*program, home.Native("tree.txt"));
            return !trees.empty() && trees[0].screen.x1 - trees[0].screen.x0 == std::stof(w) &&
                   trees[0].screen.y1 - trees[0].screen.y0 == std::stof(h);
        })) << "the window is not " << size;
        std::ifstream report(home.Native("tree.txt"));
        for (const std::string& missing :
             MissingItems(std::string((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>())))
            ADD_FAILURE() << missing;
    }

    // A stop: the screen's picture kept, then every finding of every window a failure.
    std::vector<Window> Stop(const std::string& view)
    {
        return TakeStop(*program, xserver.GetDisplay(), home.Native("tree.txt"), view);
    }

    // The program's main window again, after a restart of the UI made it anew.
    void FindMainWindow()
    {
        std::string found;
        ASSERT_TRUE(program->Until([&] {
            const Testing::ToolResult r = Testing::RunX(xserver.GetDisplay(), {"xdotool", "search", "--onlyvisible", "--name", "^Tessaline$"});
            found = r.status == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
            return !found.empty() && Testing::RunX(xserver.GetDisplay(), {"xwd", "-silent", "-id", found}).status == 0;
        })) << "no main window";
        window = found;
    }

    // A click on the first drawn text `text` of window 0; false when none shows.
    bool ClickText(const std::vector<Window>& trees, const std::string& text, int count = 1)
    {
        const TextRun* run = trees.empty() ? nullptr : FindText(trees[0], text);
        if (!run) return false;
        Click(int(run->box.CentreX()), int(run->box.CentreY()), "1", count);
        return true;
    }

    void VisitEngine(const char* engine);
    // Clicks the button in `box`, waits for the desktop dialog titled `title` and types `text` into
    // its field after `select` (the key that takes the field); the dialog's window, empty if none.
    std::string TypeIntoDialog(const Box& box, const std::string& title, const char* select, const std::string& text);
    // The stop `view` once the structure shows a thumbnail not among `before`; the new ones.
    std::vector<Box> NewThumbnails(const std::string& view, const std::vector<Box>& before, std::vector<Window>& trees);
    // `only`, when not empty, names the entries visited.
    // With `rack`, the modules are only added, then shown in the rack view.
    void VisitAddMenu(const std::vector<std::string>& path, const std::vector<std::string>& only, bool rack = false);
    // A right click on a module's frame in `box` until the module's own menu shows, its stop,
    // and the menu closed again; false when no place of the frame opened it.
    bool VisitModuleMenu(const Box& box, const std::string& view);
    // The rack view of the structure by the navigation bar's structure button: its stop, the
    // menus of its frames and of the navigation bar's items, and the structure view again.
    void VisitRack(const std::string& name);
    // A Debian plug-in `file` (/usr/lib/vst) copied into a folder of its own, added by the plug-in
    // pane's "Add VST Folder" through the desktop dialog, which starts the scan by itself; the
    // pane's entry whose name holds `word` (among the effects with `effect`) made into a module.
    // Its name and its thumbnail come back.
    void MakeDebianPlugin(const std::string& file, const std::string& word, bool effect, std::string& name, Box& made);
    // The plug-in's edit panel as a user opens it: a click focuses its frame, the pointer over it
    // shows "Edit", a click there opens the panel. Its maker and name show, exactly `tabs` show
    // and each is visited; the Files tab lists a preset saved by its save button; a click on the
    // picture opens the plug-in's own window named `plugin` (empty: not looked for); Escape leaves.
    void VisitPluginPanel(const Box& frame, const std::string& name, const std::vector<std::string>& tabs,
                          const std::string& plugin);

    Testing::TempFolder home;
};

// The first run's Setup dialog, each of its pages and the Audio page's two tabs, then the
// window it leaves.
TEST_P(Tour, TheSetupPages)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<Window> trees = Stop("setup-audio");
    for (const char* tab : {"Outputs", "Inputs"})
    {
        EXPECT_TRUE(ClickText(trees, tab)) << "no tab " << tab;
        trees = Stop(std::string("setup-audio-") + tab);
    }
    for (const char* page : {"MIDI", "File", "User Interface", "Info"})
    {
        EXPECT_TRUE(ClickText(trees, page)) << "no page " << page;
        trees = Stop(std::string("setup-") + page);
    }
    Do({"key", "--window", window, "Escape"});
    Stop("start");
}

// A first start offers the quick-start guide once Setup is closed: each step's callout over its
// control until OK moves on, the exit button with the last step. Finished, the guide is not
// offered at the next start.
TEST_P(Tour, TheQuickStartGuide)
{
    offerGuide = true;
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees;
    const char* const titles[] = {"Add Module", "Structure View", "Axis", "Assignment Manager", "Main Menu"};
    for (const char* title : titles)
    {
        ASSERT_TRUE(program->Until([&] {
            trees = ReadTrees(*program, home.Native("tree.txt"));
            return !trees.empty() && FindText(trees[0], title) && FindText(trees[0], "OK");
        })) << "no step " << title;
        trees = Stop(std::string("guide-") + title);
        ASSERT_FALSE(trees.empty());
        const bool last = std::string(title) == "Main Menu";
        EXPECT_EQ(FindText(trees[0], "Exit QuickStart Guide") != nullptr, last) << title;
        // The exit button keeps off the structure's pins along the bottom edge, which it sat on.
        const Node* skip = nullptr;
        for (const Node& n : trees[0].nodes)
            if (n.drawn && StylePath(n) == "Tutorial/Skip") skip = &n;
        EXPECT_EQ(skip != nullptr, last) << title;
        int pins = 0;
        for (const Node& n : trees[0].nodes)
            if (skip && n.drawn && n.kind == "Pin")
            {
                ++pins;
                EXPECT_TRUE(skip->box.Meet(n.box).Empty()) << StylePath(n) << " at " << n.box.x0 << "," << n.box.y0;
            }
        if (skip)
        {
            EXPECT_GT(pins, 0) << "the structure shows its pins";
        }
        // The callout's arrow stands out of its panel, where it can point at the control.
        const Node *arrow = nullptr, *panel = nullptr;
        for (const Node& n : trees[0].nodes)
            if (n.drawn && StylePath(n) == "Tutorial/Frame/Arrow") arrow = &n;
            else if (n.drawn && StylePath(n) == "Tutorial/Frame/Text") panel = &n;
        ASSERT_TRUE(arrow && panel) << title;
        EXPECT_TRUE(arrow->box.Meet(panel->box).Empty()) << title << ": the arrow lies on its panel";
        ASSERT_TRUE(ClickText(trees, "OK")) << title;
    }
    ASSERT_TRUE(program->Until([&] {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        return !trees.empty() && !ShowsText(trees, "OK") && !ShowsText(trees, "Exit QuickStart Guide");
    })) << "the guide stays after its last step";
    Stop("guide-done");

    program->Signal(SIGTERM);
    ASSERT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    trees = Stop("start-again");
    for (const char* title : titles)
        EXPECT_FALSE(ShowsText(trees, title)) << title << " is offered again";
}

// The side bar's panes, each by its button in the bar's head row, the main menu, and the bar
// hidden by the row's first button (which then sits in the editor's header).
TEST_P(Tour, TheSidePanesAndTheMainMenu)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees = Stop("start");
    ASSERT_FALSE(trees.empty());
    // The head row's buttons: the drawn 26-point squares along the bar's top.
    std::vector<std::string> buttons;
    for (const Node& n : trees[0].nodes)
        if (n.drawn && n.box.y0 == 0 && n.box.x1 <= 320 && n.box.x1 - n.box.x0 == 26 && n.box.y1 - n.box.y0 == 28)
            buttons.push_back(StylePath(n));
    ASSERT_GE(buttons.size(), 4u) << "the side bar's head row";
    const std::string hide = buttons[0];
    buttons.erase(buttons.begin());
    const auto find = [&](const std::string& path) -> const Node* {
        if (trees.empty()) return nullptr;
        for (const Node& n : trees[0].nodes)
            if (n.drawn && n.box.x1 <= 320 && n.box.y1 <= 32 && StylePath(n) == path) return &n;
        return nullptr;
    };
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        const Node* button = find(buttons[i]);
        ASSERT_NE(button, nullptr) << "no side bar button " << buttons[i] << " before pane " << i + 1;
        Click(int(button->box.CentreX()), int(button->box.CentreY()), "1");
        trees = Stop("pane-" + std::to_string(i + 1));
    }
    // The main menu's button ends the row: the bar's head popup.
    const std::string head = buttons[0].substr(0, buttons[0].rfind('/'));
    const Node* menu = find(head + "/Popup");
    ASSERT_NE(menu, nullptr) << "no main menu button " << head << "/Popup";
    Click(int(menu->box.CentreX()), int(menu->box.CentreY()), "1");
    EXPECT_TRUE(program->Until([&] { return ShowsText(ReadTrees(*program, home.Native("tree.txt")), "Quit"); }))
        << "the main menu does not open";
    Stop("main-menu");
    Do({"key", "--window", window, "Escape"});
    const Node* toggle = find(hide);
    ASSERT_NE(toggle, nullptr) << "no side bar button " << hide;
    Click(int(toggle->box.CentreX()), int(toggle->box.CentreY()), "1");
    EXPECT_TRUE(program->Until([&] {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        return !trees.empty() && !find(head + "/Popup");
    })) << hide << " leaves the side bar shown";
    Stop("side-bar-hidden");
}

// The console (Control+Shift+D) and each of its tabs.
TEST_P(Tour, TheConsolesTabs)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    Do({"key", "--window", window, "ctrl+shift+d"});
    std::vector<Window> trees;
    ASSERT_TRUE(program->Until([&] { return (trees = ReadTrees(*program, home.Native("tree.txt"))).size() >= 2; }))
        << "no console";
    // The switch restarts the UI: the main window is a new one.
    ASSERT_NO_FATAL_FAILURE(FindMainWindow());
    trees = Stop("console-Debug");
    // The console's own tabs, then the Debug panel's pages; clicked where the screen shows them.
    const auto clickIn = [&](const std::vector<Window>& in, const std::string& style, const std::string& text) {
        for (const Window& w : in)
            for (const Node& n : w.nodes)
            {
                if (!n.drawn) continue;
                bool hit = !style.empty() && StylePath(n) == style;
                for (const TextRun& r : n.runs)
                    hit = hit || (!text.empty() && r.text == text);
                if (!hit) continue;
                Do({"mousemove", std::to_string(int(w.screen.x0 + n.box.CentreX())),
                    std::to_string(int(w.screen.y0 + n.box.CentreY()))});
                Do({"click", "1"});
                return true;
            }
        return false;
    };
    for (const char* page : {"Profile", "Resources"})
    {
        EXPECT_TRUE(clickIn(trees, "", page)) << "no page " << page;
        trees = Stop(std::string("console-Debug-") + page);
    }
    for (const char* tab : {"UI", "Builder", "Documentation"})
    {
        EXPECT_TRUE(clickIn(trees, std::string("Icon/") + tab, "")) << "no tab " << tab;
        trees = Stop(std::string("console-") + tab);
    }
}

// The drawn thumbnails of modules in the structure (drawn at a quarter or so), outermost only.
std::vector<Box> Thumbnails(const Window& tree)
{
    std::vector<Box> found;
    for (const Node& n : tree.nodes)
        if (n.drawn && n.sx < 0.9f && n.box.x0 > 320 && n.box.y0 > 72 && !n.box.Meet(n.visible).Empty() &&
            (n.parent < 0 || tree.nodes[std::size_t(n.parent)].sx >= 0.9f))
            found.push_back(n.box);
    return found;
}

std::vector<Box> Tour::NewThumbnails(const std::string& view, const std::vector<Box>& before, std::vector<Window>& trees)
{
    std::vector<Box> made;
    program->Until([&] {
        trees = Stop(view);
        made.clear();
        for (const Box& b : trees.empty() ? std::vector<Box>() : Thumbnails(trees[0]))
            if (std::none_of(before.begin(), before.end(), [&](const Box& o) { return o.x0 == b.x0 && o.y0 == b.y0; }))
                made.push_back(b);
        return !made.empty();
    });
    return made;
}

// An engine of the plug-in pane made by a double click, its editor opened in the edit panel by
// a double click on its thumbnail, each of its pages, and the editor left again by Escape.
TEST_P(Tour, TheFerriskEditor) { VisitEngine("Ferrisk"); }
TEST_P(Tour, TheOriscaEditor) { VisitEngine("Orisca"); }
TEST_P(Tour, TheZirvEditor) { VisitEngine("Zirv"); }

std::string Tour::TypeIntoDialog(const Box& box, const std::string& title, const char* select, const std::string& text)
{
    const std::string display = xserver.GetDisplay();
    Testing::RunX(display, {"xdotool", "mousemove", "--window", window, std::to_string(int(box.CentreX())),
                            std::to_string(int(box.CentreY()))});
    Testing::RunX(display, {"xdotool", "click", "1"});
    const Testing::ToolResult found =
        Testing::FindWindows(display, {"--onlyvisible", "--name", "^" + title + "$"}, {}, ProgramTest::kPatience);
    if (found.status != 0) return {};
    const std::string dialog = found.output.substr(0, found.output.find('\n'));
    for (const std::vector<std::string>& keys : {std::vector<std::string>{"windowfocus", "--sync", dialog},
                                                  {"key", select}, {"type", "--delay", "20", text}})
    {
        std::vector<std::string> args{"xdotool"};
        args.insert(args.end(), keys.begin(), keys.end());
        EXPECT_EQ(Testing::RunX(display, args).status, 0) << keys[0];
    }
    return dialog;
}

void Tour::VisitEngine(const char* engine)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees = Stop("start");
    std::vector<Box> seen;
    const std::map<std::string, std::vector<std::string>> pages = {
        {"Ferrisk", {"Master", "FX1", "FX2", "Grain"}}, {"Orisca", {"Mapping", "Edit"}}, {"Zirv", {"Marker", "Loop", "Track", "Trim", "Mod", "LFO", "Aux"}}};
    {
        ASSERT_TRUE(ClickText(trees, engine, 2)) << "no " << engine << " in the plug-in pane";
        const std::vector<Box> made = NewThumbnails(std::string("structure-") + engine, seen, trees);
        ASSERT_FALSE(made.empty()) << "no thumbnail of " << engine;
        seen.push_back(made[0]);
        // A double click on the thumbnail where none of its controls takes it opens the editor:
        // the middle, else a few other places in turn, until the editor's first page caption
        // shows (on a loaded machine the two clicks can come too far apart to be one double click).
        const Box& b = made[0];
        const std::pair<float, float> places[] = {{0.5f, 0.5f}, {0.25f, 0.6f}, {0.5f, 0.3f}, {0.2f, 0.85f}};
        std::size_t tried = 0;
        EXPECT_TRUE(ProgramTest::DoubleClickUntil(
            *program,
            [&]
            {
                const auto [fx, fy] = places[tried++ % std::size(places)];
                Click(int(b.x0 + (b.x1 - b.x0) * fx), int(b.y0 + (b.y1 - b.y0) * fy), "1", 2);
            },
            [&]
            {
                Steady(); // the editor's opening has ended
                trees = ReadTrees(*program, home.Native("tree.txt"));
                if (!trees.empty() && FindText(trees[0], pages.at(engine)[0])) return true;
                Move(5, 700);
                Do({"key", "--window", window, "Escape"});
                return false;
            }))
            << "a double click on " << engine << "'s thumbnail opens no editor";
        trees = Stop(std::string("editor-") + engine);
        for (const std::string& page : pages.at(engine))
        {
            EXPECT_TRUE(ClickText(trees, page)) << "no page " << page << " in " << engine << "'s editor";
            trees = Stop(std::string("editor-") + engine + "-" + page);
        }
        Move(5, 700);
        Do({"key", "--window", window, "Escape"});
        // Escape ends edit mode wherever the pages left the keyboard focus (a clicked tab).
        EXPECT_TRUE(program->Until([&] {
            trees = ReadTrees(*program, home.Native("tree.txt"));
            return !trees.empty() && !FindText(trees[0], pages.at(engine)[0]);
        })) << "Escape leaves " << engine << "'s editor open";
        trees = Stop(std::string("after-") + engine);
        ASSERT_FALSE(trees.empty());
        const std::vector<Box> thumbnails = Thumbnails(trees[0]);
        ASSERT_FALSE(thumbnails.empty()) << "no thumbnail of " << engine << " after its editor";
        EXPECT_TRUE(VisitModuleMenu(thumbnails[0], std::string("menu-") + engine)) << "no menu of " << engine;
        VisitRack(engine);
    }
}

// The structure's add menu (its navigation bar's first button) and the context menu of its
// empty space, over a project holding an engine.
TEST_P(Tour, TheAddAndContextMenus)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees = Stop("start");
    ASSERT_TRUE(ClickText(trees, "Orisca", 2)) << "no Orisca in the plug-in pane";
    trees = Stop("structure");
    ASSERT_FALSE(trees.empty());
    // The add button: the navigation bar's first child, left of its level.
    const Node* add = nullptr;
    for (const Node& n : trees[0].nodes)
        if (!add && n.drawn && n.box.x0 >= 320 && n.box.x0 < 360 && n.box.y0 >= 32 && n.box.y1 <= 72 &&
            n.box.x1 - n.box.x0 > 10 && n.box.x1 - n.box.x0 <= 40)
            add = &n;
    ASSERT_NE(add, nullptr) << "no add button";
    Click(int(add->box.CentreX()), int(add->box.CentreY()), "1");
    Stop("add-menu");
    Do({"key", "--window", window, "Escape"});
    Click(int(trees[0].screen.x1 - trees[0].screen.x0) - 120, int(trees[0].screen.y1 - trees[0].screen.y0) - 200, "3");
    Stop("context-menu");
    Do({"key", "--window", window, "Escape"});
}

// The entries of a menu shown in the window, top down: the first texts of the items of the menu
// container at `depth` whose left edge is within a few points right of `left` (a sub-menu opens
// beside its entry).
struct Entry
{
    std::string text;
    Box box;
};
std::vector<Entry> MenuAt(const Window& w, int depth, float left)
{
    int menu = -1;
    for (std::size_t i = 0; i < w.nodes.size(); ++i)
        if (menu < 0 && w.nodes[i].drawn && w.nodes[i].depth == depth && w.nodes[i].box.x0 >= left &&
            w.nodes[i].box.x0 <= left + 16 && w.nodes[i].sx >= 0.9f)
        {
            bool items = false;
            for (std::size_t j = i + 1; j < w.nodes.size() && w.nodes[j].depth > depth; ++j)
                items = items || (w.nodes[j].parent == int(i) && !w.nodes[j].runs.empty());
            if (items) menu = int(i);
        }
    std::vector<Entry> entries;
    for (const Node& n : w.nodes)
        if (menu >= 0 && n.parent == menu && n.drawn && !n.runs.empty() && !Blank(n.runs[0].text))
            entries.push_back({n.runs[0].text, n.box});
    return entries;
}

// Each module the structure's add menu offers at the end of `path` (its top for the group kinds
// and the players, "FX" then the maker for the effects), or those of `only`: added, its thumbnail double clicked to
// open its editor, and left again.
void Tour::VisitAddMenu(const std::vector<std::string>& path, const std::vector<std::string>& only, bool rack)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees = Stop("start");
    // A new project's start page first: "Empty" leaves the structure to add to.
    ASSERT_TRUE(ClickText(trees, "Empty")) << "no Empty on the start page";
    trees = Stop("empty");
    const Node* add = nullptr;
    for (const Node& n : trees[0].nodes)
        if (!add && n.drawn && StylePath(n) == "RootView/Foreground/Add") add = &n;
    ASSERT_NE(add, nullptr) << "no add button";
    const Box button = add->box;
    int depth = 0;
    float menuLeft = 0;
    // Opens the menu and the sub-menus of the path; the entries of the last come back.
    const auto open = [&](std::vector<Entry>& entries) {
        // The menu has opened once it lists "Instruments"; a click the button did not take yet
        // (as the structure settles) is given again.
        int tries = 0;
        depth = 0;
        EXPECT_TRUE(program->Until([&] {
            if (tries++ % 4 == 0) Click(int(button.CentreX()), int(button.CentreY()), "1");
            trees = ReadTrees(*program, home.Native("tree.txt"));
            for (const Node& n : trees.empty() ? std::vector<Node>() : trees[0].nodes)
                for (const TextRun& r : n.runs)
                    if (n.drawn && r.text == "Instruments" && n.parent >= 0)
                    {
                        depth = trees[0].nodes[std::size_t(n.parent)].depth;
                        menuLeft = trees[0].nodes[std::size_t(n.parent)].box.x0;
                    }
            return depth > 0;
        })) << "the add menu does not open";
        entries = MenuAt(trees[0], depth, menuLeft);
        for (const std::string& step : path)
        {
            const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.text == step; });
            ASSERT_NE(at, entries.end()) << "no " << step << " in the add menu";
            const Box item = at->box;
            Move(int(item.CentreX()), int(item.CentreY()));
            std::vector<Entry> next;
            EXPECT_TRUE(program->Until([&] {
                trees = ReadTrees(*program, home.Native("tree.txt"));
                next = MenuAt(trees[0], depth, item.x1 - 4);
                return !next.empty();
            })) << "no sub-menu under " << step;
            entries = next;
        }
    };
    std::vector<Entry> entries;
    ASSERT_NO_FATAL_FAILURE(open(entries));
    std::string name = "add-menu";
    for (const std::string& step : path)
        name += "-" + step;
    Stop(name);
    std::vector<std::string> modules;
    for (const Entry& e : entries)
        if (e.text != "Instruments" && e.text != "FX" &&
            (only.empty() || std::find(only.begin(), only.end(), e.text) != only.end()))
            modules.push_back(e.text);
    EXPECT_TRUE(only.empty() || modules.size() == only.size()) << "the add menu lacks some of these modules";
    ASSERT_FALSE(modules.empty()) << "the add menu lists nothing";
    for (std::size_t i = 0; i <= path.size(); ++i)
        Do({"key", "--window", window, "Escape"});
    for (const std::string& module : modules)
    {
        Steady();
        trees = ReadTrees(*program, home.Native("tree.txt"));
        const std::vector<Box> before = Thumbnails(trees[0]);
        ASSERT_NO_FATAL_FAILURE(open(entries));
        const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.text == module; });
        ASSERT_NE(at, entries.end()) << "no " << module << " in the menu";
        Click(int(at->box.CentreX()), int(at->box.CentreY()), "1");
        const std::vector<Box> made = NewThumbnails("structure-" + module, before, trees);
        if (made.empty())
        {
            ADD_FAILURE() << "no new thumbnail for " << module;
            continue;
        }
        if (rack) continue;
        EXPECT_TRUE(VisitModuleMenu(made[0], "menu-" + module)) << "no menu of " << module;
        Click(int(made[0].CentreX()), int(made[0].CentreY()), "1", 2);
        trees = Stop("editor-" + module);
        Move(5, 700);
        Do({"key", "--window", window, "Escape"});
    }
    if (rack) VisitRack("all");
}
// Every module's menu offers "Insert Before" (and its sub-menu), whatever the module.
bool Tour::VisitModuleMenu(const Box& box, const std::string& view)
{
    // Its middle first, else its edges: a control under the pointer keeps a right click.
    for (const auto& [fx, fy] : {std::pair{0.5f, 0.5f}, {0.5f, 0.08f}, {0.06f, 0.5f}, {0.94f, 0.92f}, {0.01f, 0.01f},
                                 {0.99f, 0.01f}, {0.01f, 0.99f}, {0.99f, 0.99f}})
    {
        Click(int(box.x0 + (box.x1 - box.x0) * fx), int(box.y0 + (box.y1 - box.y0) * fy), "3");
        Steady();
        const bool shown = ShowsText(ReadTrees(*program, home.Native("tree.txt")), "Insert Before");
        if (shown) Stop(view);
        Do({"key", "--window", window, "Escape"});
        if (shown) return true;
    }
    return false;
}

// The frames of a rack view's slots that show, outermost only; those of the navigation bar
// when `bar`.
std::vector<Box> RackFrames(const Window& tree, bool bar)
{
    std::vector<Box> found;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    {
        const Node& n = tree.nodes[i];
        if (!n.drawn || n.kind != "EditorFrame" || n.box.Meet(n.visible).Empty()) continue;
        int slot = -1;
        bool nested = false;
        for (int a = n.parent; a >= 0; a = tree.nodes[std::size_t(a)].parent)
        {
            nested = nested || tree.nodes[std::size_t(a)].kind == "EditorFrame";
            if (slot < 0 && tree.nodes[std::size_t(a)].kind == "Tessaline::RackView::Slot") slot = a;
        }
        if (slot < 0 || nested) continue;
        if ((StylePath(tree.nodes[std::size_t(slot)]).rfind("Content/TrackBar/", 0) == 0) == bar)
            found.push_back(n.box.Meet(n.visible));
    }
    return found;
}

void Tour::VisitRack(const std::string& name)
{
    std::vector<Window> trees = ReadTrees(*program, home.Native("tree.txt"));
    ASSERT_FALSE(trees.empty());
    const Node* button = FindStyled(trees[0], "RootView/Header/Structure");
    ASSERT_NE(button, nullptr) << "no structure button";
    const Box toggle = button->box;
    Click(int(toggle.CentreX()), int(toggle.CentreY()), "1");
    std::vector<Box> frames;
    EXPECT_TRUE(program->Until([&] {
        trees = Stop("rack-" + name);
        frames = trees.empty() ? std::vector<Box>() : RackFrames(trees[0], false);
        return !frames.empty();
    })) << "no frame in the rack view";
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(VisitModuleMenu(frames[i], "rack-menu-" + name + "-" + std::to_string(i + 1)))
            << "no menu of the rack's frame " << i + 1;
    // A right click focuses its module: the frames keep their size (none is caught small).
    trees = ReadTrees(*program, home.Native("tree.txt"));
    const std::vector<Box> after = trees.empty() ? std::vector<Box>() : RackFrames(trees[0], false);
    if (!frames.empty() && !after.empty())
    {
        EXPECT_NEAR(after[0].x1 - after[0].x0, frames[0].x1 - frames[0].x0, 1.0f)
            << "the rack's first frame changed its width after the menus";
    }
    const std::vector<Box> items = trees.empty() ? std::vector<Box>() : RackFrames(trees[0], true);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE(VisitModuleMenu(items[i], "bar-menu-" + name + "-" + std::to_string(i + 1)))
            << "no menu of the navigation bar's item " << i + 1;
    Click(int(toggle.CentreX()), int(toggle.CentreY()), "1");
    Stop("structure-again-" + name);
}
TEST_P(Tour, TheAddMenusGroupKinds) { VisitAddMenu({}, {"BandSplit", "Crossfade", "KeySplit", "Mixer"}); }
TEST_P(Tour, TheAddMenusPlayers) { VisitAddMenu({}, {"Event Monitor", "Event Player", "Scope"}); }
// The effects in three parts, each a test that runs beside the others.
TEST_P(Tour, TheAddMenusDelaysAndChains) { VisitAddMenu({"FX", "Morvaine"}, {"Beat Delay", "Chorus", "Empty FX Chain"}); }
TEST_P(Tour, TheAddMenusFiltersAndGates) { VisitAddMenu({"FX", "Morvaine"}, {"Filter", "Gate", "Lofi"}); }
TEST_P(Tour, TheAddMenusWidthAndReverb) { VisitAddMenu({"FX", "Morvaine"}, {"Stereo Width", "SynVerb"}); }
// The group kinds, and two effects, in the rack view: each frame's menu and each item's of the
// navigation bar.
TEST_P(Tour, TheRackOfGroupKinds) { VisitAddMenu({}, {"BandSplit", "Crossfade", "KeySplit", "Mixer"}, true); }
TEST_P(Tour, TheRackOfEffects) { VisitAddMenu({"FX", "Morvaine"}, {"Filter", "SynVerb"}, true); }

void Tour::MakeDebianPlugin(const std::string& file, const std::string& word, bool effect, std::string& name, Box& made)
{
    const std::string plugin = "/usr/lib/vst/" + file;
    ASSERT_TRUE(std::filesystem::exists(plugin)) << plugin << " is missing: install its Debian package";
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    // A folder of its own keeps the scan short.
    const std::string folder = home.Native("vst");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(plugin, folder + "/" + file);
    // The program and its Scanlet are built with the sanitizers; the plug-in's own leaks are
    // its own, and a leak report would fail the plug-in's scan.
    ASSERT_NO_FATAL_FAILURE(Start({"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:strict_string_checks=1"}));
    Do({"key", "--window", window, "Escape"});
    std::vector<Window> trees = Stop("start");
    const TextRun* button = trees.empty() ? nullptr : FindText(trees[0], "Add VST Folder");
    ASSERT_NE(button, nullptr) << "no Add VST Folder in the plug-in pane";
    // The program waits for the dialog: the steps until it closes ask nothing of it.
    const std::string display = xserver.GetDisplay();
    const std::string dialog = TypeIntoDialog(button->box, "Add VST Folder", "ctrl+l", folder);
    ASSERT_FALSE(dialog.empty()) << "no folder dialog: " << program->GetErrors();
    EXPECT_TRUE(program->Until([&] {
        if (Testing::RunX(display, {"xwininfo", "-id", dialog}).status != 0) return true;
        Testing::RunX(display, {"xdotool", "key", "--window", dialog, "Return"});
        return false;
    })) << "the folder dialog stays";
    // The pane lists instruments; its effects button shows the effects.
    if (effect)
    {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        const Node* fx = trees.empty() ? nullptr : FindStyled(trees[0], "PluginBrowser/Header/fx");
        ASSERT_NE(fx, nullptr) << "no effects button in the plug-in pane";
        Click(int(fx->box.CentreX()), int(fx->box.CentreY()), "1");
    }
    // No refresh asked: the new folder list alone has the plug-in scanned and listed.
    EXPECT_TRUE(program->Until([&] {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        for (const Node& n : trees.empty() ? std::vector<Node>() : trees[0].nodes)
            for (const TextRun& r : n.runs)
                if (n.drawn && n.box.x1 <= 320 && r.text.find(word) != std::string::npos) name = r.text;
        return !name.empty();
    })) << "the new folder's scan does not list " << file << ": " << program->GetErrors();
    ASSERT_FALSE(name.empty());
    trees = Stop("pane-" + name);
    ASSERT_TRUE(ClickText(trees, name, 2));
    const std::vector<Box> thumbnails = NewThumbnails("structure-" + name, {}, trees);
    ASSERT_FALSE(thumbnails.empty()) << "no thumbnail of " << name;
    made = thumbnails[0];
}

void Tour::VisitPluginPanel(const Box& frame, const std::string& name, const std::vector<std::string>& tabs,
                            const std::string& plugin)
{
    std::vector<Window> trees;
    const TextRun* edit = nullptr;
    // The panel's tab buttons, right of the side bar (whose pane buttons share the styles).
    const auto tab = [](const std::vector<Window>& in, const std::string& caption) -> const Node* {
        if (in.empty()) return nullptr;
        for (const Node& n : in[0].nodes)
            if (n.drawn && n.box.x0 >= 320 && StylePath(n) == "Header/" + caption) return &n;
        return nullptr;
    };
    // The plug-in's own window may have opened over the frame (it sometimes shows once the
    // plug-in is added; not traced): the program's window comes to the top, as a user's click
    // on it would bring it, so the pointer and the clicks reach the frame.
    const std::string display = xserver.GetDisplay();
    const auto uncover = [&] {
        if (plugin.empty()) return;
        const Testing::ToolResult open = Testing::RunX(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + plugin + "$"});
        if (open.status == 0 && !open.output.empty()) Do({"windowraise", window});
    };
    // The overlay shows while the pointer is over the frame: the pointer comes in again until it does.
    const auto hover = [&] {
        uncover();
        Move(5, 700);
        Move(int(frame.CentreX()), int(frame.CentreY()));
        trees = ReadTrees(*program, home.Native("tree.txt"));
        return !trees.empty() && FindText(trees[0], "Edit");
    };
    // Two clicks on one spot close together are a double click, which opens the plug-in's own
    // window over the program: each click lands a little apart from the one before.
    int attempt = 0;
    EXPECT_TRUE(program->Until([&] {
        Click(int(frame.CentreX()) + 8 * (attempt++ % 3 - 1), int(frame.CentreY()), "1");
        return hover();
    })) << "the pointer over " << name << " shows no Edit";
    trees = Stop("edit-overlay-" + name);
    edit = trees.empty() ? nullptr : FindText(trees[0], "Edit");
    ASSERT_NE(edit, nullptr) << "no Edit over " << name;
    Click(int(edit->box.CentreX()), int(edit->box.CentreY()), "1");
    // A click that came while the overlay was gone again (the screen dump above takes its time)
    // opened nothing: Edit is shown and clicked again until the panel is there.
    EXPECT_TRUE(program->Until([&] {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        if (tab(trees, "Files") != nullptr) return true;
        if (const TextRun* again = hover() ? FindText(trees[0], "Edit") : nullptr)
            Click(int(again->box.CentreX()) + 8 * (attempt++ % 3 - 1), int(again->box.CentreY()), "1");
        return false;
    })) << "Edit opens no panel of " << name;
    trees = Stop("edit-panel-" + name);
    ASSERT_FALSE(trees.empty());
    for (const char* part : {"Vst/Info/Vendor", "Vst/Info/Product"})
    {
        const Node* label = FindStyled(trees[0], part);
        EXPECT_TRUE(label && !label->runs.empty() && !Blank(label->runs[0].text)) << name << "'s panel draws no " << part;
    }
    for (const char* caption : {"Params", "Cloud", "Files"})
        EXPECT_EQ(tab(trees, caption) != nullptr, std::find(tabs.begin(), tabs.end(), caption) != tabs.end())
            << name << "'s tab " << caption;
    for (const std::string& caption : tabs)
    {
        const Node* button = tab(trees, caption);
        if (!button) continue;
        Click(int(button->box.CentreX()), int(button->box.CentreY()), "1");
        trees = Stop("edit-panel-" + name + "-" + caption);
        ASSERT_FALSE(trees.empty());
    }
    // The Files tab is the last: its save button saves a preset, which it then lists.
    const Node* save = FindStyled(trees[0], "presetmenu/save");
    ASSERT_NE(save, nullptr) << "no save button in " << name << "'s Files tab";
    const std::string dialog = TypeIntoDialog(save->box, "Save Preset", "ctrl+a", "Tour Preset");
    ASSERT_FALSE(dialog.empty()) << "no save dialog: " << program->GetErrors();
    EXPECT_TRUE(program->Until([&] {
        if (Testing::RunX(display, {"xwininfo", "-id", dialog}).status != 0) return true;
        Testing::RunX(display, {"xdotool", "key", "--window", dialog, "Return"});
        return false;
    })) << "the save dialog stays";
    EXPECT_TRUE(program->Until([&] { return ShowsText(ReadTrees(*program, home.Native("tree.txt")), "1 items"); }))
        << name << "'s Files tab does not list the saved preset";
    trees = Stop("edit-panel-" + name + "-Files-saved");
    ASSERT_FALSE(trees.empty());
    EXPECT_TRUE(FindText(trees[0], "Tour Preset")) << name << "'s Files row does not name the saved preset";
    if (!plugin.empty())
    {
        const Node* picture = FindStyled(trees[0], "Vst/Info/Frame");
        ASSERT_NE(picture, nullptr) << "no picture frame in " << name << "'s panel";
        Click(int(picture->box.CentreX()), int(picture->box.CentreY()), "1");
        EXPECT_EQ(Testing::FindWindows(display, {"--onlyvisible", "--name", "^" + plugin + "$"}, {}, ProgramTest::kPatience)
                      .status,
                  0)
            << "the picture opens no window of " << name;
        Stop("plugin-window-" + name);
    }
    Move(5, 700);
    Do({"key", "--window", window, "Escape"});
    EXPECT_TRUE(program->Until([&] {
        trees = ReadTrees(*program, home.Native("tree.txt"));
        return !trees.empty() && !tab(trees, "Files");
    })) << "Escape leaves " << name << "'s panel open";
    Stop("after-panel-" + name);
}

// A Debian VST instrument: its frame's menu and the rack view.
TEST_P(Tour, TheDebianPlugin)
{
    std::string name;
    Box made;
    ASSERT_NO_FATAL_FAILURE(MakeDebianPlugin("amsynth_vst.so", "msynth", false, name, made));
    EXPECT_TRUE(VisitModuleMenu(made, "menu-" + name)) << "no menu of " << name;
    VisitRack(name);
}

// Its edit panel: an instrument's tabs are the parameters, the patch library and the presets.
TEST_P(Tour, TheDebianPluginsEditPanel)
{
    std::string name;
    Box made;
    ASSERT_NO_FATAL_FAILURE(MakeDebianPlugin("amsynth_vst.so", "msynth", false, name, made));
    VisitPluginPanel(made, name, {"Params", "Cloud", "Files"}, "amsynth");
}

// A Debian VST effect's edit panel: no patch library.
TEST_P(Tour, TheDebianEffectsEditPanel)
{
    std::string name;
    Box made;
    ASSERT_NO_FATAL_FAILURE(MakeDebianPlugin("3BandEQ-vst.so", "Band", true, name, made));
    VisitPluginPanel(made, name, {"Params", "Files"}, "");
}

// The audio deck is offered only under the server's "AudioPlayer" switch.
TEST_P(Tour, TheAudioDeck)
{
    GTEST_SKIP() << "no test server offers the \"AudioPlayer\" feature: the module database lists no audio deck";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Tour, ::testing::Values("1152x720", "1600x1000"), SizeName);
} // namespace
