// The buttons' icons in the real program: each place shows its frame, drawn apart from the
// program by vector_icons.py from the same vector-set files, at the style's size and colour
// where the sheets' sizes put it (an ink mask matching the frame's by IoU 0.9 or more), and no
// longer the filled triangle or square of its box that stood in for it (IoU below 0.5).
//
// Plain numbers in the sheets are pixels (only "@" values take the product's scale), so the
// places below are the sheets' sizes as they are: the side bar 320 wide with its head row of 28
// (buttons 26 high from y 1), the plug-in pane's and the file browser's rows of 26 with padding
// 4,2 under it and the footer's at the window's bottom; the main header 32 high with its buttons
// laid from the window's right end. The key split and crossfade views paint no area white
// where their sheet draws a fill.
#include "program_window.h"
#include "screen_words.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Colour
{
    double r, g, b;
};
constexpr Colour kOrange{255, 160, 40};
Colour Grey(double level) { return {level, level, level}; }

struct Place
{
    const char* name;
    const char* set; // "icons", "vesk-icons" or "orisca-icons"
    const char* frame;
    double w, h;             // the frame's design size: the size the layer draws it at
    double x, y, bw, bh;     // the button's box; the frame is centred in it unless `left` is given
    Colour colour;
    double left = -1;        // "indent: L,0; align: left": the frame's left edge at x + L
    double opacity = 1;      // the button's, over the background its box shows
};

struct Found
{
    double iou = 0, dx = 0, dy = 0, colourError = 255, standIn = 1;
};

// Side bar head row: Browser 26, separator 13 (1 and margins of 6), plugins 28, then the tabs
// of 26; the menu's button ends the bar.
constexpr double kRowTop = 1, kTabs = 67;
// The main header's right end: Info 26, a separator of 13, FullScreen 28 (the icon base).
constexpr double kRight = 1152;
// The plug-in pane's and the file browser's head row: y 28, padding 4,2, buttons 22 high.
constexpr double kPaneRow = 30, kPaneEnd = 320 - 4;
// The footer: 26 high at the window's bottom (720), padding 4,2.
constexpr double kFooter = 720 - 26 + 2;

const std::uint8_t* At(const Testing::XwdImage& image, int x, int y)
{
    return &image.rgb[(std::size_t(y) * image.width + x) * 3];
}

// The middle of the dark pixels (every channel 40 or below) in the content, clear of its edges
// and the path bar, when there are `least` of them; (-1, -1) otherwise.
std::pair<int, int> DarkMiddleOf(const Testing::XwdImage& shown, int least)
{
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 80; y < shown.height - 10; ++y)
        for (int x = 330; x < shown.width - 10; ++x)
            if (At(shown, x, y)[0] <= 40 && At(shown, x, y)[1] <= 40 && At(shown, x, y)[2] <= 40)
                sumX += x, sumY += y, ++count;
    return count >= least ? std::pair<int, int>(int(sumX / count), int(sumY / count))
                          : std::pair<int, int>(-1, -1);
}

class ImagePlaces : public ::testing::Test, protected ProgramTest::ProgramWindow
{
protected:
    ImagePlaces() : ProgramWindow("1600x1000x24") {}

    void SetUp() override
    {
        ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
        ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        ASSERT_NO_FATAL_FAILURE(StartProgram({"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native("support"),
                                              "XDG_CONFIG_HOME=" + home.Native("config"),
                                              "XDG_CACHE_HOME=" + home.Native("cache")}));
        // The setup dialog a first run opens, closed; the pointer left over the content's grey.
        Do({"key", "--window", window, "Escape"});
        Rest();
    }

    void Rest() { Do({"mousemove", "--window", window, "700", "650"}); }

    static std::string SetPath(const std::string& set)
    {
        const std::string source = Testing::SourceDir();
        if (set == "icons") return source + "/app/ui/shell/resources/icons.dat";
        if (set == "orisca-icons") return source + "/app/orisca/resources/orisca-icons.dat";
        // Written by the build beside the program.
        const std::string program = TESSALINE_PROGRAM;
        return program.substr(0, program.rfind('/')) + "/views/vesk_resources/" + set + ".dat";
    }

    // The window's dump once it holds still.
    std::string Steady()
    {
        std::string xwd;
        ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window, &xwd);
        return xwd;
    }

    // The places checked on the dump, by name.
    std::map<std::string, Found> Check(const std::string& xwd, const std::vector<Place>& places)
    {
        std::ostringstream table;
        for (const Place& p : places)
        {
            const double cx = p.left >= 0 ? p.x + p.left + p.w / 2 : p.x + p.bw / 2, cy = p.y + p.bh / 2;
            // The icon lies in its box: a place whose frame sits a pixel or two off the box's
            // middle (a row's rounding) is still found, one further off is not.
            table << p.name << " " << SetPath(p.set) << " " << p.frame << " " << cx << " " << cy << " " << p.w << " "
                  << p.h << " 2 " << p.colour.r << " " << p.colour.g << " " << p.colour.b << " " << p.opacity << " " << p.x << " " << p.y
                  << " " << (p.left >= 0 ? p.left + p.w + 4 : p.bw) << " " << p.bh << "\n";
        }
        const std::string tablePath = home.Native("places.txt");
        std::ofstream(tablePath) << table.str();
        const std::vector<unsigned char> script =
            Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/vector_icons.py");
        const Testing::PythonRun run =
            Testing::RunPython(std::string(script.begin(), script.end()), xwd, {tablePath});
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, Found> found;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream fields(line);
            std::string name;
            Found f;
            if (fields >> name >> f.iou >> f.dx >> f.dy >> f.colourError >> f.standIn) found[name] = f;
        }
        return found;
    }

    void ExpectShown(const std::vector<Place>& places) { ExpectShown(Steady(), places); }
    void ExpectShown(const std::string& xwd, const std::vector<Place>& places)
    {
        std::map<std::string, Found> found = Check(xwd, places);
        for (const Place& p : places)
        {
            SCOPED_TRACE(p.name);
            ASSERT_TRUE(found.count(p.name)) << "no result for " << p.name << " (frame " << p.frame << " in " << p.set
                                             << ")";
            const Found& f = found[p.name];
            EXPECT_GE(f.iou, 0.9) << p.frame << " best at offset " << f.dx << "," << f.dy;
            EXPECT_LE(f.colourError, 3) << "the ink's colour";
            EXPECT_LT(f.standIn, 0.5) << "a filled triangle or square of the box";
        }
    }

    // The oracle tells frames apart: another frame at a place does not match it.
    void ExpectNotShown(const std::string& xwd, const std::vector<Place>& places)
    {
        std::map<std::string, Found> found = Check(xwd, places);
        for (const Place& p : places)
        {
            ASSERT_TRUE(found.count(p.name)) << p.name;
            EXPECT_LT(found[p.name].iou, 0.9) << p.name;
        }
    }

    // A double click on the plug-in pane's second entry (the pane's rows of dark grey 48): an
    // Orisca, made where the content shows.
    void AddOrisca()
    {
        std::vector<ProgramTest::PaneEntry> rows;
        program->Until([&] {
            rows = ProgramTest::PluginPaneEntries(ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window));
            return rows.size() >= 2;
        });
        ASSERT_GE(rows.size(), 2u) << "no engines in the plug-in pane";
        ASSERT_TRUE(ProgramTest::DoubleClickUntil(
            *program,
            [&]
            {
                Click(150, rows[1].Middle(), "1", 2);
                Rest();
            },
            [&] {
                return DarkMiddleOf(ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window), 2000)
                           .first >= 0;
            }))
            << "no Orisca made: " << program->GetErrors();
    }

    Testing::TempFolder home;
};

// The main header's separators: columns of grey 65 (white at 30/255 over the header's 40)
// from y 4 to 27 (1 wide, margins of 6 and 4), left to right.
std::vector<int> Separators(const Testing::XwdImage& image)
{
    std::vector<int> found;
    const auto grey = [&](int x, int y) { return image.rgb[(std::size_t(y) * image.width + x) * 3]; };
    for (int x = 321; x + 1 < image.width; ++x)
    {
        bool line = grey(x - 1, 16) != 65 && grey(x + 1, 16) != 65;
        for (int y = 4; y < 28 && line; ++y)
            line = grey(x, y) == 65;
        if (line) found.push_back(x);
    }
    return found;
}

TEST_F(ImagePlaces, TheHeaderAndThePluginPaneShowTheirFrames)
{
    const Colour tab = Grey(150);
    // Undo and Redo follow the title between two separators, 13 + 2 x 26 apart; where they
    // lie depends on the texts of the value display and the CPU label right of them.
    const std::string xwd = Steady();
    const std::vector<int> separators = Separators(Testing::ReadXwd(xwd));
    int undo = -1;
    for (std::size_t i = 0; i + 1 < separators.size(); ++i)
        if (separators[i + 1] - separators[i] == 13 + 52) undo = separators[i] + 1 + 6;
    ASSERT_GE(undo, 0) << "no separators round Undo and Redo (" << separators.size() << " separators)";
    ExpectShown(xwd, {
        // The side bar's head row: the plug-in pane open, so Browser selected.
        {"Browser", "icons", "browse", 16, 14, 0, kRowTop, 26, 26, kOrange},
        {"Cloud", "icons", "cloud", 16, 12, kTabs, kRowTop, 26, 26, tab},
        {"Files", "icons", "folder", 16, 14, kTabs + 26, kRowTop, 26, 26, tab},
        {"Params", "icons", "control", 14, 14, kTabs + 52, kRowTop, 26, 26, tab},
        {"History", "icons", "history", 14, 14, kTabs + 78, kRowTop, 26, 26, tab},
        {"Popup", "icons", "menu", 14, 12, 320 - 26, kRowTop, 26, 26, Grey(190)},
        // The main header, from its right end; Info's pane is open.
        {"Info", "icons", "info", 14, 14, kRight - 26, 3, 26, 26, kOrange},
        {"FullScreen", "icons", "fullscreen", 14, 14, kRight - 26 - 13 - 28, 2, 28, 28, Grey(255), -1, 0.45},
        {"Undo", "icons", "undo", 14, 14, double(undo), 3, 26, 26, Grey(120)},
        {"Redo", "icons", "redo", 14, 14, double(undo) + 26, 3, 26, 26, Grey(120)},
        // The plug-in pane's tool row from its end: favourites, a separator of 9, fx, the
        // instruments filter (on at first), and the search field from its start.
        {"favourites", "icons", "star", 14, 14, kPaneEnd - 26, kPaneRow, 26, 22, tab},
        {"fx", "vesk-icons", "sliders", 20, 20, kPaneEnd - 26 - 9 - 26, kPaneRow, 26, 22, tab},
        {"instruments", "icons", "keys", 16, 14, kPaneEnd - 26 - 9 - 52, kPaneRow, 26, 22, kOrange},
        {"search", "icons", "search", 14, 14, 4, kPaneRow + 1, 200, 20, Grey(120), 5},
        // The empty pane's Add VST Folder button, 160 x 28 across the middle of the pane, 24
        // above the window's bottom (720), its icon 10 in from its left over the button's grey.
        {"Folder", "icons", "folder", 16, 14, 80, 720 - 24 - 28, 160, 28, Grey(200), 10},
    });
    ExpectNotShown(xwd, {
        {"Undo/redo", "icons", "redo", 14, 14, double(undo), 3, 26, 26, Grey(120)},
        {"Cloud/folder", "icons", "folder", 16, 14, kTabs, kRowTop, 26, 26, tab},
        {"Params/history", "icons", "history", 14, 14, kTabs + 52, kRowTop, 26, 26, tab},
    });
}

TEST_F(ImagePlaces, TheFileBrowsersHeaderAndFooterShowTheirFrames)
{
    // A letter in the search field shows its clear button over the field's right end (the
    // field's right margin of 4 before the instruments filter).
    Click(40, 41, "1");
    Do({"type", "--window", window, "q"});
    Rest();
    ExpectShown({{"clear", "icons", "clear", 12, 12, kPaneEnd - 26 - 9 - 52 - 4 - 20, kPaneRow + 1, 20, 20, Grey(150)}});

    Click(106, 14, "1");
    Rest();
    ExpectShown({
        // At the file system's root there is nothing up: the button is disabled, drawn whole
        // at opacity 0.3 over the head row's grey 38 (its box darker, its icon 200 over 38).
        {"up", "icons", "arrow-nw", 16, 16, 4, kPaneRow, 22, 22, Grey(38 + (200 - 38) * 0.3)},
        {"cycle", "icons", "cycle", 14, 14, 4, kFooter, 24, 22, Grey(200)},
        {"audition", "icons", "audition", 14, 14, 28, kFooter + 1, 24, 20, Grey(200)},
        {"Prev", "icons", "prev", 12, 12, kPaneEnd - 22 - 44, kFooter, 22, 22, Grey(200)},
        {"Next", "icons", "next", 12, 12, kPaneEnd - 22 - 22, kFooter, 22, 22, Grey(200)},
    });
}
} // namespace

namespace
{
// The top left of the first `side` x `side` block of pure white in the rectangle, or (-1, -1):
// text may reach 255 in its strokes, a fill left white covers such blocks.
std::pair<int, int> WhiteBlock(const Testing::XwdImage& image, int x0, int y0, int x1, int y1, int side = 4)
{
    const auto white = [&](int x, int y) {
        const std::uint8_t* p = At(image, x, y);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    for (int y = y0; y + side <= y1; ++y)
        for (int x = x0; x + side <= x1; ++x)
        {
            bool all = true;
            for (int dy = 0; dy < side && all; ++dy)
                for (int dx = 0; dx < side && all; ++dx)
                    all = white(x + dx, y + dy);
            if (all) return {x, y};
        }
    return {-1, -1};
}

// The middle of the dark pixels (every channel 40 or below) in the content, clear of its
// edges and the path bar, once there are `least` of them: a module's thumbnail over the
// content's grey 88; (-1, -1) when there is none.
std::pair<int, int> DarkMiddle(ProgramTest::Program& program, const std::function<Testing::XwdImage()>& shot,
                               int least)
{
    std::pair<int, int> middle(-1, -1);
    program.Until([&] { return (middle = DarkMiddleOf(shot(), least)).first >= 0; });
    return middle;
}

// A view opened full size in the content: its box where the content's ground ends, across
// the window's middle row and down a column 20 in from its left.
struct ViewBox
{
    int left = -1, right = -1, top = -1, bottom = -1;
};
ViewBox FindView(const Testing::XwdImage& shown)
{
    const auto grey = [&](int x, int y) { return ProgramTest::IsContentGround(At(shown, x, y)); };
    ViewBox b;
    for (int x = 328; x < shown.width - 8; ++x)
        if (!grey(x, shown.height / 2)) (b.left < 0 ? b.left : b.right) = x, b.right = x;
    for (int y = 80; y < shown.height - 8 && b.left >= 0; ++y)
        if (!grey(b.left + 20, y)) (b.top < 0 ? b.top : b.bottom) = y, b.bottom = y;
    return b;
}

// An Orisca made from the plug-in pane (a double click on its entry, the second of the pane's
// rows of dark grey 48), its editor opened full size from its thumbnail (a double click on its
// middle) and the groups list opened with the editor's list button: the header's
// list and panic buttons and the groups list's pads and track buttons. The editor is found on
// the content's grey 88; the buttons lie where the Orisca sheet's sizes put them in it.
TEST_F(ImagePlaces, TheOriscaEditorsButtonsShowTheirFrames)
{
    ASSERT_NO_FATAL_FAILURE(AddOrisca());

    const auto [thumbX, thumbY] = DarkMiddle(*program, [&] { return ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window); }, 2000);
    ASSERT_GE(thumbX, 0) << "no thumbnail: " << program->GetErrors();
    ViewBox editor;
    ProgramTest::DoubleClickUntil(
        *program,
        [&]
        {
            Click(thumbX, thumbY, "1", 2);
            Do({"mousemove", "--window", window, "5", "715"});
        },
        [&]
        {
            editor = FindView(ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window));
            return editor.right - editor.left > 400;
        });
    ASSERT_GT(editor.right - editor.left, 400) << "no full-size editor: " << program->GetErrors();
    const int left = editor.left, right = editor.right, top = editor.top;
    // The header row is 32 high; the list button, 28 x 32, starts it.
    Click(left + 14, top + 16, "1");
    Do({"mousemove", "--window", window, "5", "715"});
    const double x = left, y = top, end = right + 1;
    ExpectShown({
        {"ListBtn", "orisca-icons", "list", 16, 16, x, y, 28, 32, Grey(255), -1, 0.9},
        // The voice display ends the header with a margin of 4 and a padding of 2.
        {"Panic", "orisca-icons", "panic", 16, 16, end - 4 - 2 - 16, y + 4 + 2, 16, 32 - 12, Grey(200)},
        // The groups list's footer, 32 high at the bottom of the editor's upper half, from the
        // layout: pads at its left, track over its list column's end.
        {"PadsBtn", "orisca-icons", "pads-new", 20, 20, x, y + 186, 32, 32, Grey(255), -1, 0.95},
        {"TrackBtn", "orisca-icons", "track", 16, 16, x + 152, y + 186, 28, 32, Grey(255), -1, 0.9},
    });
}

// A crossfade added from the root's Add menu, opened full size from its thumbnail: its XY
// pad, grid and curve panels in their greys, nothing white but the pad's line.
TEST_F(ImagePlaces, ACrossfadeViewPaintsNoFillWhite)
{
    ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
    // The Add button at the content's top left, under the header.
    Click(340, 52, "1");
    std::optional<ProgramTest::Word> item;
    program->Until([&] {
        for (const ProgramTest::Word& word :
             ProgramTest::ReadWords(ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window), home.Native("menu.ppm")))
            if (word.text == "Crossfade") item = word;
        return item.has_value();
    });
    ASSERT_TRUE(item) << "no Crossfade in the Add menu";
    Click(item->CentreX(), item->CentreY(), "1");
    Rest();
    const auto [x, y] = DarkMiddle(*program, [&] { return ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window); }, 2000);
    ASSERT_GE(x, 0) << "no thumbnail: " << program->GetErrors();
    Testing::XwdImage image;
    ViewBox view;
    ProgramTest::DoubleClickUntil(
        *program,
        [&]
        {
            Click(x, y, "1", 2);
            Do({"mousemove", "--window", window, "5", "715"});
        },
        [&]
        {
            image = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
            view = FindView(image);
            // The view: the pad, 512 x 256, between the grid and curve panels.
            return view.right - view.left > 600 && view.bottom - view.top > 200;
        });
    ASSERT_TRUE(view.right - view.left > 600 && view.bottom - view.top > 200)
        << "no crossfade view: " << program->GetErrors();
    const auto [wx, wy] = WhiteBlock(image, view.left, view.top, view.right + 1, view.bottom + 1);
    EXPECT_EQ(wx, -1) << "white at " << wx << "," << wy;
}

// The "Layer" start gives a key split; an Orisca made in it gives it a row, and the view
// opened full size from its thumbnail (the topmost in the structure) shows the range panel,
// the row and the options under them. The keyboard right of the 224 wide column is white by
// design, and so is the row's lit power dot (8 across): only blocks of 10 x 10 white count.
TEST_F(ImagePlaces, TheKeySplitOfALayerProjectPaintsNoFillWhite)
{
    // The start page, 300 high, centred in the content (x 320 to 1152, y 32 to 720): its
    // "Layer" item the second of 68 under a top padding of 76.
    Click(736, 376 - 150 + 76 + 68 + 34, "1");
    Rest();
    ASSERT_NO_FATAL_FAILURE(AddOrisca());
    // The key split's thumbnail: the first rows under the path bar that are not the content's ground.
    int thumbX = -1, thumbY = -1;
    program->Until([&] {
        const Testing::XwdImage shown = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
        for (int y = 80; y < shown.height - 10 && thumbY < 0; ++y)
        {
            long sum = 0, count = 0;
            for (int x = 330; x < shown.width - 10; ++x)
                if (!ProgramTest::IsContentGround(At(shown, x, y))) sum += x, ++count;
            if (count >= 40) thumbX = int(sum / count), thumbY = y + 4;
        }
        return thumbY >= 0;
    });
    ASSERT_GE(thumbY, 0) << "no thumbnail: " << program->GetErrors();
    // The key split view, 736 wide in the middle of the content.
    const int left = 320 + (832 - 736) / 2;
    Testing::XwdImage image;
    ASSERT_TRUE(ProgramTest::DoubleClickUntil(
        *program,
        [&]
        {
            Click(thumbX, thumbY, "1", 2);
            Do({"mousemove", "--window", window, "5", "715"});
        },
        [&]
        {
            image = ProgramTest::SteadyDump(*program, xserver.GetDisplay(), window);
            // The keyboard's white keys right of the column, tinted where the selected layer
            // lies (the view full size, not its thumbnail).
            for (int y = 80; y < image.height; ++y)
            {
                int keys = 0;
                for (int x = left + 224; x < left + 736 && x < image.width; ++x)
                    keys += At(image, x, y)[0] >= 200 && At(image, x, y)[1] >= 200 && At(image, x, y)[2] >= 200;
                if (keys > 256) return true;
            }
            return false;
        }))
        << "no key split view: " << program->GetErrors();
    const auto [x, y] = WhiteBlock(image, left, 80, left + 224, image.height, 10);
    EXPECT_EQ(x, -1) << "white at " << x << "," << y;
}
} // namespace
