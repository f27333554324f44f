// The real program under its own X server, a4 open at full size in the edit panel: ordinary
// edits keep the panel open, and Escape ends on the structure view with each frame at its
// scale and the wires drawn; the panel's menu button reaches the module's own file commands.
#include "program_window.h"
#include "screen_words.h"
#include "sound_rig.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace SoundTest
{
namespace
{
// The sheet's resizable side bar is 320 wide; the product area starts below the header row
// and the crumbs (40). The plug-in pane's tab is the side bar's second icon.
constexpr int kSideBar = 320, kTop = 40, kPluginTabX = 53, kPluginTabY = 14;
// The content's grey; a wire is white at alpha 56 over it.
constexpr int kContent = 88;
const int kWire = int(std::lround(kContent + (255 - kContent) * 56 / 255.0));
// The mixer's sheet: strips 96 wide under a 24-point header with a 20-point badge (fill inset
// 2), its rules grey 72 over the backdrop's 40, a muted badge grey 76; the 26-point pan knob
// 188 under the header's top, 35 from the strip's left.
constexpr int kStrip = 96, kHeader = 24, kRule = 72, kBackdrop = 40, kMutedBadge = 76, kPanX = 35, kPanY = 188,
              kPan = 26;
// A thumbnail in the structure view shows its editor at a quarter of its size.
constexpr double kStructureScale = 0.25;

class EditModeRoad : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    // The window at its sheet size, 1152 x 720, fits this screen.
    EditModeRoad() : ProgramWindow("1600x1000x24") {}
    void SetUp() override
    {
        Rig::SetUp();
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        const std::string folder = home.Native("instrument");
        WriteA4(folder);
        SeedLastPane(2, folder);
        StartProgram(ProgramFolders());
    }
    void TearDown() override
    {
        if (program && program->Wait(0) == -1) program->Signal(SIGTERM);
        Rig::TearDown();
    }

    static const std::uint8_t* At(const Testing::XwdImage& image, int x, int y)
    {
        return &image.rgb[3 * (std::size_t(y) * image.width + x)];
    }
    static bool Is(const Testing::XwdImage& image, int x, int y, int grey)
    {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
        const std::uint8_t* p = At(image, x, y);
        return std::abs(p[0] - grey) <= 1 && std::abs(p[1] - grey) <= 1 && std::abs(p[2] - grey) <= 1;
    }

    // Columns of the product area holding a vertical run of `least` or more pixels of the
    // sine's gradient (red near full, green from 120, blue under green: no white, no grey).
    struct Waveform
    {
        int columns = 0, first = -1, last = -1, top = -1, bottom = -1;
    };
    static Waveform FindWaveform(const Testing::XwdImage& shown, int least)
    {
        Waveform found;
        for (int x = kSideBar; x < shown.width; ++x)
        {
            int length = 0, longest = 0, top = -1, bottom = -1;
            for (int y = kTop; y < shown.height; ++y)
            {
                const std::uint8_t* p = At(shown, x, y);
                const bool wave = p[0] >= 240 && p[1] >= 120 && p[2] + 15 <= p[1];
                length = wave ? length + 1 : 0;
                longest = std::max(longest, length);
                if (wave) bottom = y, top = top < 0 ? y : top;
            }
            if (longest < least) continue;
            ++found.columns;
            found.last = x;
            found.first = found.first < 0 ? x : found.first;
            found.top = found.top < 0 ? top : std::min(found.top, top);
            found.bottom = std::max(found.bottom, bottom);
        }
        return found;
    }

    // a4.sfz opened from the Files pane, then a double click on its thumbnail's waveform:
    // answers the full-size editor's waveform.
    Waveform OpenA4FullSize()
    {
        OpenFirstFileOfTheFilesPane();
        Waveform small, full;
        program->Until([&] { return (small = FindWaveform(Steady(), 4)).columns >= 20; });
        EXPECT_GE(small.columns, 20) << "no thumbnail";
        if (small.columns < 20) return full;
        ProgramTest::DoubleClickUntil(
            *program,
            [&]
            {
                Click((small.first + small.last) / 2, (small.top + small.bottom) / 2, "1", 2);
                Move(5, 715);
            },
            [&] { return (full = FindWaveform(Steady(), 100)).columns >= 300; });
        EXPECT_GE(full.columns, 300) << "the editor did not open";
        return full;
    }

    // The mixer's editor by its master strip's header underline (grey 72 across the strip,
    // the backdrop above and below it, the content right of it): its top left, one input strip
    // left of the master. False when none shows at full size.
    static bool FindMixer(const Testing::XwdImage& shown, int& left, int& top)
    {
        for (int y = kTop; y < shown.height; ++y)
        {
            int run = 0;
            for (int x = kSideBar; x < shown.width; ++x)
            {
                run = Is(shown, x, y, kRule) ? run + 1 : 0;
                const int x0 = x - kStrip + 1;
                if (run >= kStrip && Is(shown, x0 + 1, y - 1, kBackdrop) && Is(shown, x0 + 1, y + 1, kBackdrop) &&
                    !Is(shown, x + 1, y, kRule))
                {
                    left = x0 - kStrip;
                    top = y - kHeader + 1;
                    return true;
                }
            }
        }
        return false;
    }

    // The longest run of black along a row of the product area: the sample display's width,
    // its black bands above and below the waveform running across it.
    static int WidestBlack(const Testing::XwdImage& shown)
    {
        int widest = 0;
        for (int y = kTop; y < shown.height; ++y)
        {
            int run = 0;
            for (int x = kSideBar; x < shown.width; ++x)
            {
                const std::uint8_t* p = At(shown, x, y);
                run = p[0] <= 2 && p[1] <= 2 && p[2] <= 2 ? run + 1 : 0;
                widest = std::max(widest, run);
            }
        }
        return widest;
    }

    // Pixels of the product area in the wire's colour over the content.
    static int WirePixels(const Testing::XwdImage& shown)
    {
        int count = 0;
        for (int y = kTop; y < shown.height; ++y)
            for (int x = kSideBar; x < shown.width; ++x)
                count += Is(shown, x, y, kWire) ? 1 : 0;
        return count;
    }

    // The middles of the plug-in pane's entries, top down.
    static std::vector<int> EntryRows(const Testing::XwdImage& shown)
    {
        std::vector<int> rows;
        for (const ProgramTest::PaneEntry& entry : ProgramTest::PluginPaneEntries(shown))
            rows.push_back(entry.Middle());
        return rows;
    }
};

// With a4 at full size in the edit panel: a file opened from the Files pane, a plug-in dragged
// from the plug-in pane onto the panel, a module added from the add menu, a click on the new
// mixer's badge and a drag of its pan knob each leave the panel open on the focused module;
// Escape then shows the structure view, a4's frame a quarter of its editor's size, with wires.
TEST_F(EditModeRoad, OrdinaryEditsKeepTheEditPanelAndEscapeEndsOnTheStructureView)
{
    ASSERT_GE(OpenA4FullSize().columns, 300);

    // a4.sfz, the Files pane's first entry, opened again: a4 stays at full size.
    Click(40, 63, "1");
    Do({"key", "--window", window, "Return"});
    Move(5, 715);
    Waveform full;
    program->Until([&] { return (full = FindWaveform(Steady(), 100)).columns >= 300; });
    ASSERT_GE(full.columns, 300) << "after opening a file: a4 is no longer at full size";

    // Ferrisk dragged from the plug-in pane onto the panel (one-pixel steps past the drag
    // threshold): the panel shows it over the structure, whose frames it dims.
    Click(kPluginTabX, kPluginTabY, "1");
    std::vector<int> rows;
    program->Until([&] { return (rows = EntryRows(Steady())).size() >= 3; });
    ASSERT_EQ(rows.size(), 3u) << "Ferrisk, Orisca and Zirv in the pane";
    Move(kSideBar - 70, rows[0]);
    Do({"mousedown", "1"});
    for (int step = 1; step <= 6; ++step)
        Move(kSideBar - 70 + step, rows[0]);
    for (const int to : {kSideBar + 10, kSideBar + 180, kSideBar + 380})
        Move(to, 400);
    Do({"mouseup", "1"});
    Move(5, 715);
    const Testing::XwdImage dropped = Steady();
    EXPECT_EQ(FindWaveform(dropped, 4).columns, 0) << "after adding a plug-in: a4's frame shows undimmed";

    // The add menu's "Mixer" (where the module database lists it): the panel shows the new
    // mixer at full size.
    Click(340, 52, "1");
    Click(347, 262, "1");
    Move(5, 715);
    int left = -1, top = -1;
    ASSERT_TRUE(program->Until([&] { return FindMixer(Steady(), left, top); })) << "no mixer at full size";

    // A click on the badge of the strip left of the master mutes it (drawn at half opacity
    // over the backdrop); the mixer stays where it was.
    Click(left + 10, top + 11, "1");
    Move(5, 715);
    const int muted = int(std::lround(0.5 * kMutedBadge + 0.5 * kBackdrop));
    int atLeft = -1, atTop = -1;
    EXPECT_TRUE(program->Until([&] {
        const Testing::XwdImage shown = Steady();
        return FindMixer(shown, atLeft, atTop) && atLeft == left && atTop == top && Is(shown, left + 3, top + 10, muted);
    })) << "after the badge: the mixer's editor at " << atLeft << "," << atTop << " (was " << left << "," << top << ")";

    // A drag of that strip's pan knob.
    const int panX = left + kPanX + kPan / 2, panY = top + kPanY + kPan / 2;
    Move(panX, panY);
    Do({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step)
        Move(panX, panY - 3 * step);
    Do({"mouseup", "1"});
    Move(5, 715);
    EXPECT_TRUE(program->Until([&] { return FindMixer(Steady(), atLeft, atTop) && atLeft == left && atTop == top; }))
        << "after the pan drag: the mixer's editor at " << atLeft << "," << atTop;

    // Escape ends edit mode: a4's frame at the structure view's scale, the wires drawn.
    Do({"key", "--window", window, "Escape"});
    Move(5, 715);
    // Its sample display, across the editor as the full-size waveform showed it, is the
    // widest black there.
    int display = 0;
    const int expected = int(std::lround(full.columns * kStructureScale));
    program->Until([&] { return std::abs((display = WidestBlack(Steady())) - expected) <= 2; });
    EXPECT_NEAR(display, expected, 2) << "a4's frame is not at a quarter of its editor's size";
    EXPECT_GE(WirePixels(Steady()), 100) << "no wires";
}

// At full size the module's own menu is still at hand: the edit panel's menu button, left of the
// editor's header row (the sheet's menu icon, grey 190 over the panel's veil), opens the slot
// menu, whose File sub-menu holds the editor's file commands; Orisca's "Export SFZ" there
// writes a4 as SFZ through its save dialog.
TEST_F(EditModeRoad, TheEditPanelsMenuButtonReachesOriscasExportSfz)
{
    ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    const Waveform full = OpenA4FullSize();
    ASSERT_GE(full.columns, 300);

    // The button's icon: the light grey left of the editor's sample display and above it.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    const Testing::XwdImage shown = Steady();
    for (int y = std::max(kTop, full.top - 120); y < full.top; ++y)
        for (int x = std::max(kSideBar, full.first - 80); x < full.first - 2; ++x)
        {
            const std::uint8_t* p = At(shown, x, y);
            if (p[0] < 160 || std::abs(p[0] - p[1]) > 2 || std::abs(p[1] - p[2]) > 2) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    ASSERT_GE(x1, 0) << "no menu button left of the editor's header row";
    EXPECT_LE(x1 - x0, 30) << "the button's icon spans " << x0 << ".." << x1;

    // Its menu, read where it opens (below the button), then File's sub-menu beside it.
    const auto find = [](const std::vector<ProgramTest::Word>& words, const std::string& text) {
        return std::find_if(words.begin(), words.end(), [&](const ProgramTest::Word& w) { return w.text == text; });
    };
    std::vector<ProgramTest::Word> words;
    Click((x0 + x1) / 2, (y0 + y1) / 2, "1");
    program->Until([&] {
        words = ProgramTest::ReadBoxWords(Steady(), x0 - 10, y1, x0 + 260, y1 + 420, home.Native("menu.ppm"));
        return find(words, "File") != words.end();
    });
    auto file = find(words, "File");
    ASSERT_NE(file, words.end()) << "no File in the button's menu";
    Move(file->CentreX(), file->CentreY());
    std::vector<ProgramTest::Word> sub;
    program->Until([&] {
        sub = ProgramTest::ReadBoxWords(Steady(), file->left + 60, file->top - 20, file->left + 480, file->top + 200,
                                        home.Native("file.ppm"));
        return find(sub, "Export") != sub.end();
    });
    // tesseract reads the item's second word as "SF2" now and then: its first is enough.
    const auto item = find(sub, "Export");
    ASSERT_NE(item, sub.end()) << "no Export SFZ in the File sub-menu";
    // Along File's row into the sub-menu, then down to the item, so the sub-menu stays open.
    Move(item->CentreX(), file->CentreY());
    Move(item->CentreX(), item->CentreY());
    // xdotool alone: the program waits on the dialog the click opens and draws nothing meanwhile.
    const std::string display = xserver.GetDisplay();
    EXPECT_EQ(Testing::RunX(display, {"xdotool", "click", "1"}).status, 0);

    // Its save dialog, answered with a path of the test's own.
    const Testing::ToolResult found = Testing::FindWindows(
        display, {"--onlyvisible", "--name", "^Export SFZ$"}, {}, ProgramTest::kPatience);
    ASSERT_EQ(found.status, 0) << "no \"Export SFZ\" dialog: " << program->GetErrors();
    const std::string dialog = found.output.substr(0, found.output.find('\n'));
    const std::string path = home.Native("exported.sfz");
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"windowfocus", "--sync", dialog}, {"key", "ctrl+a"}, {"type", "--delay", "20", path}})
    {
        std::vector<std::string> args{"xdotool"};
        args.insert(args.end(), keys.begin(), keys.end());
        EXPECT_EQ(Testing::RunX(display, args).status, 0) << keys[0];
    }
    EXPECT_TRUE(program->Until([&] {
        if (Testing::RunX(display, {"xwininfo", "-id", dialog}).status != 0) return true;
        Testing::RunX(display, {"xdotool", "key", "--window", dialog, "Return"});
        return program->Wait(0.25) != -1;
    })) << "the dialog stays";
    std::string text;
    program->Until([&] {
        std::ifstream in(path);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
        return text.find("<region>") != std::string::npos;
    });
    EXPECT_NE(text.find("<region>"), std::string::npos) << "exported: " << text;
    EXPECT_NE(text.find("pitch_keycenter=69"), std::string::npos) << "exported: " << text;
}
} // namespace
} // namespace SoundTest
