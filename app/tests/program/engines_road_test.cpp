// The real program under its own X server as a user drives it: the Morvaine engines made from
// the plug-in pane (a double click, a drag in one-pixel steps), read back from the session it
// stored at quit; the main menu's "Window Size" > "1280 x 720" sizing the window; an instrument
// that files it cannot open leave sounding at its pitch; the log naming unreadable samples; the
// full-size Ferrisk editor at 1600 x 1000 scrolled to its last row by its scroll bar; and the
// full-size Orisca editor's "Mapping" page at the size of its "Edit" page, its keyboard's key 60
// sounding through ALSA.
#include "app/utilities.h"
#include "engine/module.h"
#include "captured_sound.h"
#include "program_window.h"
#include "quib/settings.h"
#include "sound_rig.h"
#include "testing/temp_folder.h"
#include "strova/data/encoder.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace SoundTest
{
namespace
{
// The sheet's resizable side bar is 320 pixels wide; its head row's far end holds the main
// menu's button (26 pixels, its middle 13 from the bar's end).
constexpr int kSideBar = 320, kMenuButtonX = 307, kMenuButtonY = 13;

class EnginesRoad : public Rig
{
protected:
    // The real program with its window mapped and drawn, the setup dialog a first run opens
    // closed again.
    class Running
    {
    public:
        explicit Running(const std::vector<std::string>& environment, std::vector<std::string> args = {"--stdin-keys"})
            : server("1600x1000x24"), program(std::move(args), server.GetDisplay(), -1, environment)
        {
            window = ProgramTest::WaitForWindow(program, server.GetDisplay());
            if (window.empty()) return;
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
            Xdotool({"key", "--window", window, "Escape"});
        }
        bool IsRunning() const { return !window.empty(); }
        // xdotool on the display; the program then draws what it did.
        void Xdotool(std::vector<std::string> args)
        {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(Testing::RunX(server.GetDisplay(), args).status, 0) << args[1] << " " << args.back();
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        }
        void Move(int x, int y) { Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}); }
        Testing::XwdImage Steady() { return ProgramTest::SteadyDump(program, server.GetDisplay(), window); }
        // "WxH" as xdotool reads the window's geometry, empty when unread.
        std::string Size()
        {
            const Testing::ToolResult geometry = Testing::RunX(server.GetDisplay(), {"xdotool", "getwindowgeometry", window});
            int w = 0, h = 0;
            const std::size_t at = geometry.output.find("Geometry: ");
            if (geometry.status != 0 || at == std::string::npos ||
                std::sscanf(geometry.output.c_str() + at, "Geometry: %dx%d", &w, &h) != 2)
                return {};
            return std::to_string(w) + "x" + std::to_string(h);
        }
        // Control+O, then the path typed into the desktop's "Open Project" dialog (Control+L
        // takes its text field) and Return, again until the dialog has gone: it takes Return
        // only once it has looked the typed path up. False when no dialog came.
        bool Open(const std::string& path)
        {
            const std::string display = server.GetDisplay();
            Testing::RunX(display, {"xdotool", "key", "--window", window, "ctrl+o"});
            // Searched again while a search dies on one of the windows the dialog makes and drops
            // as it opens: one death says nothing of the dialog.
            const Testing::ToolResult found =
                Testing::FindWindows(display, {"--onlyvisible", "--name", "^Open Project$"}, {}, ProgramTest::kPatience);
            if (found.status != 0 || found.output.empty()) return false;
            const std::string dialog = found.output.substr(0, found.output.find('\n'));
            for (const std::vector<std::string>& keys : {std::vector<std::string>{"windowfocus", "--sync", dialog},
                                                          {"key", "ctrl+l"}, {"type", "--delay", "20", path}})
            {
                std::vector<std::string> args{"xdotool"};
                args.insert(args.end(), keys.begin(), keys.end());
                EXPECT_EQ(Testing::RunX(display, args).status, 0) << keys[0];
            }
            EXPECT_TRUE(program.Until([&] {
                if (Testing::RunX(display, {"xwininfo", "-id", dialog}).status != 0) return true;
                Testing::RunX(display, {"xdotool", "key", "--window", dialog, "Return"});
                return program.Wait(0.25) != -1;
            })) << "the dialog stays";
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
            return true;
        }
        // Control+Q, then the program must have ended cleanly.
        void Quit()
        {
            program.Type(17);
            ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
            for (const char* report : {"Sanitizer", "runtime error"})
                EXPECT_EQ(program.GetErrors().find(report), std::string::npos) << program.GetErrors();
        }

        Testing::Xvfb server;
        ProgramTest::Program program;
        std::string window;
    };

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment = ProgramFolders();
        environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"});
        return environment;
    }

    // The middles of the plug-in pane's entries, top down.
    static std::vector<int> EntryRows(const Testing::XwdImage& shown)
    {
        std::vector<int> rows;
        for (const ProgramTest::PaneEntry& entry : ProgramTest::PluginPaneEntries(shown))
            rows.push_back(entry.Middle());
        return rows;
    }

    // A double click on the middle of the focused instrument's thumbnail (its waveform: red near
    // full, green from the gradient's 129 up) opens its editor at full size; the mouse then
    // leaves it.
    static void OpenFullSize(Running& run)
    {
        int sumX = 0, sumY = 0, count = 0;
        run.program.Until([&] {
            const Testing::XwdImage shown = run.Steady();
            sumX = sumY = count = 0;
            for (std::size_t i = 0; i + 2 < shown.rgb.size(); i += 3)
            {
                const int x = int(i / 3 % std::size_t(shown.width)), y = int(i / 3 / std::size_t(shown.width));
                if (x > kSideBar && y >= 40 && shown.rgb[i] >= 240 && shown.rgb[i + 1] >= 120) sumX += x, sumY += y, ++count;
            }
            return count >= 200;
        });
        ASSERT_GE(count, 200) << "no thumbnail";
        ASSERT_TRUE(DoubleClickAndRest(run, sumX / count, sumY / count, 5, 715,
                                       [&] { return FullSize(run.Steady()); }))
            << "the full-size editor did not open";
    }
    // A double click at a point, the pointer then at its rest, until `opened` holds.
    static bool DoubleClickAndRest(Running& run, int x, int y, int restX, int restY,
                                   const std::function<bool()>& opened)
    {
        return ProgramTest::DoubleClickUntil(
            run.program,
            [&]
            {
                run.Move(x, y);
                run.Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
                run.Move(restX, restY);
            },
            opened);
    }
    // A view at full size in the content: clear of the content's ground for 500 pixels across
    // its middle row and 400 down a column near its left.
    static bool FullSize(const Testing::XwdImage& image)
    {
        const auto ground = [&](int x, int y) { return ProgramTest::IsContentGround(At(image, x, y)); };
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int x = kSideBar + 8; x < image.width - 8; ++x)
            if (!ground(x, image.height / 2)) (left < 0 ? left : right) = x, right = x;
        if (left < 0) return false;
        for (int y = 60; y < image.height - 8; ++y)
            if (!ground(left + 20, y)) (top < 0 ? top : bottom) = y, bottom = y;
        return right - left > 500 && bottom - top > 400;
    }
    // The Ferrisk editor's body grey.
    static constexpr int kFerrisk[3] = {48, 52, 56};
    static const std::uint8_t* At(const Testing::XwdImage& image, int x, int y)
    {
        return &image.rgb[3 * (std::size_t(y) * image.width + x)];
    }
    static bool IsFerrisk(const Testing::XwdImage& image, int x, int y)
    {
        const std::uint8_t* p = At(image, x, y);
        return p[0] == kFerrisk[0] && p[1] == kFerrisk[1] && p[2] == kFerrisk[2];
    }
    // Ferrisk double clicked in the plug-in pane, then its frame in the structure double
    // clicked at the middle of its grey; the pointer then rests in the side bar at the row.
    static void AddFerriskAndEditIt(Running& run, int restY)
    {
        std::vector<int> rows;
        run.program.Until([&] { return (rows = EntryRows(run.Steady())).size() >= 3; });
        ASSERT_EQ(rows.size(), 3u) << "Ferrisk, Orisca and Zirv in the pane";
        int sumX = 0, sumY = 0, count = 0;
        const auto ferrisk = [&]
        {
            const Testing::XwdImage shown = run.Steady();
            sumX = sumY = count = 0;
            for (int y = 40; y < shown.height; ++y)
                for (int x = kSideBar + 8; x < shown.width - 40; ++x)
                    if (IsFerrisk(shown, x, y)) sumX += x, sumY += y, ++count;
            return count;
        };
        DoubleClickAndRest(run, kSideBar - 70, rows[0], kSideBar - 70, rows[0],
                           [&] { return ferrisk() >= 2000; });
        ASSERT_GE(count, 2000) << "no Ferrisk frame";
        // The editor at full size covers far more of the content than the frame.
        const int frame = count;
        ASSERT_TRUE(DoubleClickAndRest(run, sumX / count, sumY / count, kSideBar + 4, restY,
                                       [&] { return ferrisk() > 2 * frame; }))
            << "no Ferrisk editor";
    }
    // The worst channel difference where the text, drawn by freetype in the sheet's face
    // (Roboto Medium) at 12 pixels in grey 230 over the pop-up's grey 30, fits best in the box.
    static int TextMismatch(Running& run, const std::string& text, int x0, int y0, int x1, int y1)
    {
        std::string xwd;
        ProgramTest::SteadyDump(run.program, run.server.GetDisplay(), run.window, &xwd);
        const std::vector<unsigned char> script =
            Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/screen_text.py");
        const Testing::PythonRun found = Testing::RunPython(
            std::string(script.begin(), script.end()), xwd,
            {"/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf", "12", text, "230", "30",
             std::to_string(x0), std::to_string(y0), std::to_string(x1), std::to_string(y1)});
        EXPECT_EQ(found.status, 0) << "the oracle failed (python3-freetype, python3-numpy): " << found.err;
        int worst = 255;
        std::sscanf(found.out.c_str(), "%d", &worst);
        return worst;
    }

    // The class names of every module the root holds, inside its groups too, with their counts.
    static std::map<std::string, int> Classes(Tessaline::Instance& instance)
    {
        std::map<std::string, int> found;
        std::vector<Zove::Core::Module*> open{&instance.GetRoot()};
        while (!open.empty())
        {
            Zove::Core::Module* module = open.back();
            open.pop_back();
            for (Zove::Core::Module& child : module->GetChildren())
            {
                open.push_back(&child);
                if (auto* made = dynamic_cast<Tessaline::Engine::Module*>(&child))
                {
                    std::string name;
                    for (const wchar_t c : made->GetClass().name)
                        name.push_back(char(c));
                    ++found[name];
                }
            }
        }
        return found;
    }
};

// Zirv double clicked in the plug-in pane and Ferrisk dragged from it (one-pixel steps past
// the two-point threshold, released over the structure) each add one module of their class.
TEST_F(EnginesRoad, ZirvDoubleClickedAndFerriskDraggedFromThePluginPaneAreInTheStoredSession)
{
    {
        Running run(Environment());
        ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
        std::vector<int> rows;
        run.program.Until([&] { return (rows = EntryRows(run.Steady())).size() >= 3; });
        ASSERT_EQ(rows.size(), 3u) << "Ferrisk, Orisca and Zirv in the pane";
        const int x = kSideBar - 70;
        // Zirv's thumbnail changes the content right of the side bar.
        const auto content = [&](const Testing::XwdImage& image)
        {
            std::vector<std::uint8_t> pixels;
            for (int y = 40; y < image.height; ++y)
                pixels.insert(pixels.end(), At(image, kSideBar + 8, y), At(image, image.width - 1, y));
            return pixels;
        };
        const std::vector<std::uint8_t> bare = content(run.Steady());
        ASSERT_TRUE(
            DoubleClickAndRest(run, x, rows[2], x, rows[0], [&] { return content(run.Steady()) != bare; }))
            << "no Zirv made";
        run.Xdotool({"mousedown", "1"});
        for (int step = 1; step <= 6; ++step)
            run.Move(x + step, rows[0]);
        for (const int to : {kSideBar - 20, kSideBar + 80, kSideBar + 130})
            run.Move(to, rows[0] + 200);
        run.Xdotool({"mouseup", "1"});
        run.Quit();
    }
    Tessaline::Instance& instance = Launch();
    const std::map<std::string, int> classes = Classes(instance);
    const auto count = [&classes](const char* name) {
        const auto at = classes.find(name);
        return at == classes.end() ? 0 : at->second;
    };
    std::string seen;
    for (const auto& [name, n] : classes)
        seen += " " + name + " " + std::to_string(n);
    EXPECT_EQ(count("Zirv"), 1) << seen;
    EXPECT_EQ(count("Ferrisk"), 1) << seen;
    Quit();
}

// With the screen-capture feature on, the main menu's "Window Size" lists the sizes; "1280 x
// 720", reached by its keys (type-ahead "w", Right into the sub-menu, "1" twice past "1920 x
// 1080" and "1366 x 768", Return), gives the window that size.
TEST_F(EnginesRoad, TheMainMenusWindowSizeGivesTheWindow1280By720)
{
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::Array<u8> record;
        Strova::Data::Encoder encoder(record);
        const u32 count = 1, key = Strova::Key("ScreenCapture").value;
        const u8 on = 1;
        encoder.Append(count);
        encoder.Append(key);
        encoder.Append(on);
        Quib::Detail::StoreSetting(library->GetSettings(), Strova::Key(Tessaline::kFeaturesKey), record.GetView());
        ASSERT_TRUE(library->SaveSettings());
    }
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
    ASSERT_EQ(run.Size(), "1152x720");
    const Testing::XwdImage closed = run.Steady();
    run.Move(kMenuButtonX, kMenuButtonY);
    run.Xdotool({"click", "1"});
    // The menu opens below the button.
    ASSERT_TRUE(run.program.Until([&] {
        const Testing::XwdImage open = run.Steady();
        return open.rgb.size() == closed.rgb.size() &&
               !std::equal(&open.rgb[3 * (40 * std::size_t(open.width) + kMenuButtonX - 8)],
                           &open.rgb[3 * (40 * std::size_t(open.width) + kMenuButtonX - 8)] + 3,
                           &closed.rgb[3 * (40 * std::size_t(open.width) + kMenuButtonX - 8)]);
    })) << "the main menu did not open";
    for (const char* key : {"w", "Right", "1", "1", "Return"})
        run.Xdotool({"key", "--window", run.window, key});
    std::string size;
    EXPECT_TRUE(run.program.Until([&] { return (size = run.Size()) == "1280x720"; })) << size;
    run.Quit();
}
// In a window of 1600 x 460 the full-size Ferrisk editor (a header, the sample display, the
// tabs and one row of strips) is taller than the edit panel: the panel shows a scroll bar at its
// right edge (its thumb in grey 160, shorter than the track by what is hidden), the editor
// reaches down past the window's bottom, and the thumb dragged to the track's end moves the
// editor up by what the bar's lengths say was hidden (the bar's model: with track t and thumb l
// the content is t x t / l, so t x t / l - t is hidden); a wheel step further down moves
// nothing: the last row shows.
TEST_F(EnginesRoad, In1600By460TheFullSizeFerriskEditorsLastRowIsReachedByItsScrollBar)
{
    constexpr int kThumb = 160, kHeight = 460;
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
    // On the screen's top left, so the whole window is on it.
    run.Xdotool({"windowmove", run.window, "0", "0"});
    run.Xdotool({"windowsize", run.window, "1600", std::to_string(kHeight)});
    ASSERT_TRUE(run.program.Until([&] { return run.Size() == "1600x" + std::to_string(kHeight); })) << run.Size();
    ASSERT_NO_FATAL_FAILURE(AddFerriskAndEditIt(run, kHeight - 10));

    // The thumb: the rows of its grey down a column inside the bar's last 12 pixels.
    const int barX = 1600 - 6;
    struct Thumb
    {
        int top = -1, bottom = -1;
    };
    const auto thumbOf = [&](const Testing::XwdImage& image) {
        Thumb t;
        for (int y = 0; y < image.height; ++y)
        {
            const std::uint8_t* p = At(image, barX, y);
            if (p[0] == kThumb && p[1] == kThumb && p[2] == kThumb) (t.top < 0 ? t.top : t.bottom) = y, t.bottom = y;
        }
        return t;
    };
    // The editor's first row of its grey down the column through its middle.
    int column = -1;
    const auto editorTop = [&](const Testing::XwdImage& image) {
        for (int y = 40; y < image.height; ++y)
            if (IsFerrisk(image, column, y)) return y;
        return -1;
    };
    Testing::XwdImage before;
    Thumb thumb;
    run.program.Until([&] {
        before = run.Steady();
        thumb = thumbOf(before);
        return thumb.top >= 0;
    });
    ASSERT_GE(thumb.top, 0) << "no scroll bar at the panel's right edge";
    // The thumb is drawn 2 pixels in from its box.
    const int length = thumb.bottom - thumb.top + 1 + 4;
    EXPECT_LT(thumb.bottom, before.height - 40) << "the thumb shows a part of the track";
    // The editor's column: the middle of its widest run of grey across a row of its pages, near
    // the window's bottom.
    int best = 0;
    for (int x = kSideBar + 8, run0 = 0; x < 1600 - 20; ++x)
    {
        run0 = IsFerrisk(before, x, kHeight - 20) ? run0 + 1 : 0;
        if (run0 > best) best = run0, column = x - run0 / 2;
    }
    ASSERT_GT(best, 40) << "no editor across the middle";
    // Clear of the inner shadow along the content's bottom edge.
    EXPECT_TRUE(IsFerrisk(before, column, before.height - 10)) << "the editor is cut by the window's bottom";
    const int topBefore = editorTop(before);
    ASSERT_GT(topBefore, 0);

    run.Move(barX, (thumb.top + thumb.bottom) / 2);
    run.Xdotool({"mousedown", "1"});
    for (int y = (thumb.top + thumb.bottom) / 2 + 20; y < kHeight; y += 40)
        run.Move(barX, y);
    run.Move(barX, kHeight - 1);
    run.Xdotool({"mouseup", "1"});
    run.Move(kSideBar + 4, kHeight - 10);
    const Testing::XwdImage after = run.Steady();
    const Thumb moved = thumbOf(after);
    EXPECT_NEAR(moved.bottom - moved.top, thumb.bottom - thumb.top, 2) << "the thumb snaps to whole pixels";
    EXPECT_GE(moved.bottom + 2, after.height - 5) << "the thumb at the track's end, the window's bottom";
    // The track from the thumb's two ends.
    const int track = (moved.bottom + 2) - (thumb.top - 2) + 1;
    const double hidden = double(track) * track / length - track;
    // The thumb's ends snap to whole pixels: its length is good to a pixel either way, and the
    // hidden part follows from it to within what one pixel more or less gives.
    const double most = double(track) * track / (length - 1) - track, least = double(track) * track / (length + 1) - track;
    const int rose = topBefore - editorTop(after);
    EXPECT_GE(rose, std::floor(least) - 1) << "the editor moved up by what was hidden: " << hidden << ", track " << track << ", thumb " << length;
    EXPECT_LE(rose, std::ceil(most) + 1) << "the editor moved up by what was hidden: " << hidden << ", track " << track << ", thumb " << length;
    // Nothing further to see below.
    run.Move(column, kHeight - 30);
    run.Xdotool({"click", "5"});
    run.Move(kSideBar + 4, kHeight - 10);
    const Testing::XwdImage further = run.Steady();
    EXPECT_EQ(editorTop(further), editorTop(after)) << "the wheel moved past the last row";
    run.Quit();
}

// A new Ferrisk's frame double clicked in the structure opens the edit panel with the editor
// at its full size on its own ground: across the sample display (no sample yet, drawn as
// nothing), between the editor's edges and above its pages, the panel's frame shows, never the
// structure's thumbnail through the overlay.
TEST_F(EnginesRoad, ANewFerrisksFrameDoubleClickedOpensItsEditorAtFullSizeOverNoThumbnail)
{
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
    ASSERT_NO_FATAL_FAILURE(AddFerriskAndEditIt(run, 700));
    // The editor's pages: the first and last pixel of their grey across their lowest row, up
    // from the window's bottom (their strips part by lines of other greys), and their top.
    int x0 = 0, x1 = 0, top = -1;
    Testing::XwdImage shown;
    run.program.Until([&] {
        shown = run.Steady();
        int row = shown.height - 40;
        for (; row > 40; --row)
        {
            x0 = x1 = 0;
            for (int x = kSideBar + 8; x < shown.width - 20; ++x)
                if (IsFerrisk(shown, x, row)) (x0 == 0 ? x0 : x1) = x, x1 = x;
            if (x1 - x0 >= 200) break;
        }
        if (x1 - x0 < 200) return false;
        // Up from the row while its grey fills a quarter of each row: the tab bar stops it.
        for (top = row; top > 40; --top)
        {
            int grey = 0;
            for (int x = x0; x <= x1; ++x)
                grey += IsFerrisk(shown, x, top - 1);
            if (grey * 4 < x1 - x0) break;
        }
        return true;
    });
    ASSERT_GE(x1 - x0, 200) << "no full-size editor";
    // Above the pages lie the tab bar (28), the ruler (24) and the display (220).
    const int displayTop = top - 28 - 24 - 220, displayBottom = top - 28 - 24;
    ASSERT_GE(displayTop, 40) << "the editor starts above the panel: " << top;
    // Clear of the audition button at the display's left and of the edges.
    int dark = 0, overlay = 0, total = 0;
    for (int y = displayTop + 4; y < displayBottom - 4; ++y)
        for (int x = x0 + 64; x < x1 - 8; ++x, ++total)
        {
            const std::uint8_t* p = At(shown, x, y);
            dark += p[0] <= 12 && p[1] <= 12 && p[2] <= 12;
            overlay += p[0] == 88 && p[1] == 88 && p[2] == 88;
        }
    EXPECT_EQ(overlay, 0) << "the overlay over the structure shows through the editor";
    EXPECT_GE(dark, total * 95 / 100) << "the display's area is not the panel frame's ground";
    run.Quit();
}

// With a4 open (a 440 Hz sine over every key, its centre 69), files no importer reads (samples
// that give no sample among them), opened over it, each say why in the notice (written to
// standard error with --verbose) and leave a4 as it was: its full-size editor's preset pop-up reads "a4", and the stored session plays key 69
// at 440 Hz and key 60 at 261.63 Hz within 2 cents, silent before the note and below -90 dBFS
// after it.
TEST_F(EnginesRoad, AfterFilesThatCannotBeOpenedA4StillSoundsAtItsPitch)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    SeedLastPane(2, folder);
    std::string noise(4096, '\0');
    std::uint32_t state = 7;
    for (char& c : noise)
        c = char((state = state * 1664525u + 1013904223u) >> 24);
    std::ofstream(folder + "/garbage.sfz", std::ios::binary) << noise;
    std::ofstream(folder + "/noregion.sfz") << "<group> volume=0\n";
    std::ofstream(folder + "/zero.sfz");
    // Sample files that give no sample: opened over a4 they would make an empty instrument.
    std::ofstream(folder + "/random.wav", std::ios::binary) << noise.substr(0, 3000);
    std::ofstream(folder + "/empty.wav");
    {
        Running run(Environment(), {"--stdin-keys", "--verbose"});
        ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
        // The Files pane's first entry, a4.sfz: a click in the list's empty part, Down, Return.
        run.Move(150, 250);
        run.Xdotool({"click", "1"});
        run.Xdotool({"key", "--window", run.window, "Down"});
        run.Xdotool({"key", "--window", run.window, "Return"});
        for (const char* name : {"garbage.sfz", "noregion.sfz", "zero.sfz", "random.wav", "empty.wav"})
        {
            SCOPED_TRACE(name);
            ASSERT_TRUE(run.Open(folder + "/" + name)) << "no \"Open Project\" dialog: " << run.program.GetErrors();
            EXPECT_TRUE(run.program.WaitForError(std::string("Could not open ") + name + " [")) << run.program.GetErrors();
        }
        // The full-size editor's preset pop-up, in the product area's upper half, still names a4.
        OpenFullSize(run);
        ASSERT_FALSE(HasFatalFailure());
        int worst = 255;
        run.program.Until([&] { return (worst = TextMismatch(run, "a4", kSideBar, 0, 1152, 360)) <= 1; });
        EXPECT_LE(worst, 1) << "no \"a4\" in the preset pop-up";
        EXPECT_GT(TextMismatch(run, "New", kSideBar, 0, 1152, 360), 1) << "the oracle finds any name";
        // The notices are the program's own: the check of a clean end takes no "Could not open".
        run.program.Type(17);
        ASSERT_EQ(run.program.Wait(ProgramTest::kPatience), 0) << run.program.GetErrors();
        EXPECT_EQ(run.program.GetErrors().find("runtime error"), std::string::npos) << run.program.GetErrors();
    }
    {
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), 1u);
        EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }
    Launch();
    for (const int note : {69, 60})
    {
        SCOPED_TRACE(note);
        Play(48000, note, 440, 2);
    }
}
// With --verbose the log on standard error names a sample an SFZ refers to that cannot be read,
// and why: an empty file has no format, one cut short of its data chunk no data.
TEST_F(EnginesRoad, WithVerboseTheLogNamesTheEmptyAndTheCutSampleAndWhy)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    const std::string folder = home.Native("broken");
    WriteA4(folder);
    std::filesystem::copy_file(folder + "/a4.wav", folder + "/cut.wav");
    std::filesystem::resize_file(folder + "/cut.wav", 3000);
    std::ofstream(folder + "/zero.wav");
    std::ofstream(folder + "/zerowav.sfz") << "<region> sample=zero.wav pitch_keycenter=69\n";
    std::ofstream(folder + "/cutwav.sfz") << "<region> sample=cut.wav pitch_keycenter=69\n";
    Running run(Environment(), {"--stdin-keys", "--verbose"});
    ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
    const struct
    {
        const char* sfz;
        std::string line;
    } cases[] = {{"zerowav.sfz", "Sample " + folder + "/zero.wav not loaded: unknown format"},
                 {"cutwav.sfz", "Sample " + folder + "/cut.wav not loaded: no data chunk"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sfz);
        ASSERT_TRUE(run.Open(folder + "/" + c.sfz)) << "no \"Open Project\" dialog: " << run.program.GetErrors();
        EXPECT_TRUE(run.program.WaitForError(c.line)) << run.program.GetErrors();
    }
    run.Quit();
}
// The full-size Orisca editor of a4 on the content's grey 88: "Mapping" keeps the rectangle
// "Edit" has, and ends in a keyboard band of 45 pixels or more (40 points at the product's scale),
// whose every white key is white down its own column (one 128th of the width a key); key 60
// held down there sounds 261.63 Hz through ALSA. The engine's sheet draws at 1.0 by default, so
// its keyboard is 45 points.
TEST_F(EnginesRoad, TheFullSizeOriscaEditorsMappingPageKeepsItsRectangleAndShowsItsKeyboard)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    // The host keeps no device of its own: the session stored here names one the program does
    // not have, so it plays on the first ALSA offers, "default", which HOME's .asoundrc makes a
    // file of raw float frames (two channels at 48 kHz).
    {
        Tessaline::Instance& instance = Launch();
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }
    // The null device takes frames as fast as they come; the file is a named pipe that one
    // reader drains at the rate's pace, so a block waits as on a sound card. The device is
    // opened again after each pause: the reader then opens the pipe again, and so the openings
    // write one after another.
    const std::string played = home.Native("played.raw"), pacer = home.Native("pace.py"), fifo = home.Native("pcm.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(pacer) << "import os, sys, time\n"
                            "out, rate, n, start = open(sys.argv[2], 'ab', buffering=0), 48000 * 8, 0, time.monotonic()\n"
                            "while not os.path.exists(sys.argv[3]):\n"
                            "    with open(sys.argv[1], 'rb', buffering=0) as f:\n"
                            "        while True:\n"
                            "            b = f.read(3840)\n"
                            "            if not b: break\n"
                            "            out.write(b); n += len(b)\n"
                            "            time.sleep(max(0.0, n / rate - (time.monotonic() - start)))\n";
    const std::string stop = home.Native("stop");
    // The reader is this test's child, its output nowhere: a reader left behind would hold the
    // test runner's pipe open.
    const pid_t pacerPid = ::fork();
    if (pacerPid == 0)
    {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(Testing::kPython, Testing::kPython, pacer.c_str(), fifo.c_str(), played.c_str(), stop.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pacerPid, 0);
    // The reader drains what the device left in the pipe and ends at the stop file; one that
    // has not yet opened the pipe again waits there for a writer, so it is woken until it has
    // gone (also when the test ends early).
    struct StopReader
    {
        std::string stop, fifo;
        pid_t pid;
        void End()
        {
            if (pid <= 0) return;
            std::ofstream(stop).put('\n');
            for (int tries = 0; tries < 1000; ++tries)
            {
                if (::waitpid(pid, nullptr, WNOHANG) == pid)
                {
                    pid = -1;
                    return;
                }
                const int wake = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (wake >= 0) ::close(wake);
                ::usleep(10000);
            }
            ::kill(pid, SIGKILL);
            ::waitpid(std::exchange(pid, -1), nullptr, 0);
        }
        ~StopReader() { End(); }
    } reader{stop, fifo, pacerPid};
    // Only the playback side is the file: the file device also writes what it captures, so a
    // capture side on it would put a block of the null device's silence between every two.
    std::ofstream(home.Native(".asoundrc"))
        << "pcm.!default { type asym capture.pcm null playback.pcm { type file slave.pcm null file \"" << fifo
        << "\" format \"raw\" } }\n";
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    SeedLastPane(2, folder);
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << ProgramTest::WindowMissing(run.program);
    run.Move(150, 250);
    run.Xdotool({"click", "1"});
    run.Xdotool({"key", "--window", run.window, "Down"});
    run.Xdotool({"key", "--window", run.window, "Return"});
    const auto at = [](const Testing::XwdImage& image, int x, int y) {
        return &image.rgb[3 * (std::size_t(y) * image.width + x)];
    };
    OpenFullSize(run);
    if (HasFatalFailure()) return;
    // The editor's box on the content: across its middle row, then down a column near its left.
    struct Box
    {
        int left = -1, right = -1, top = -1, bottom = -1;
        bool operator==(const Box&) const = default;
    };
    const auto grey = [&](const Testing::XwdImage& image, int x, int y) { return ProgramTest::IsContentGround(at(image, x, y)); };
    const auto boxOf = [&](const Testing::XwdImage& image) {
        Box b;
        // Clear of the content's own edges and of the header row.
        const int row = image.height / 2;
        for (int x = kSideBar + 8; x < image.width - 8; ++x)
            if (!grey(image, x, row)) (b.left < 0 ? b.left : b.right) = x, b.right = x;
        if (b.left < 0) return b;
        const int column = b.left + 20;
        for (int y = 60; y < image.height - 8; ++y)
            if (!grey(image, column, y)) (b.top < 0 ? b.top : b.bottom) = y, b.bottom = y;
        return b;
    };
    Testing::XwdImage edit;
    Box editBox;
    run.program.Until([&] {
        edit = run.Steady();
        editBox = boxOf(edit);
        return editBox.right - editBox.left > 500 && editBox.bottom - editBox.top > 400;
    });
    ASSERT_GT(editBox.right - editBox.left, 500) << "the full-size editor did not open";
    // "Edit", the selected tab, in the sections' orange: its topmost row within its 84 pixels,
    // right of the sample's trim bar down the display's left edge, the accent too.
    int captionY = -1;
    for (int y = editBox.top; y <= editBox.bottom && captionY < 0; ++y)
        for (int x = editBox.left + 8; x < editBox.left + 84 && captionY < 0; ++x)
        {
            const std::uint8_t* p = at(edit, x, y);
            if (std::abs(p[0] - 245) <= 1 && std::abs(p[1] - 127) <= 1 && std::abs(p[2] - 32) <= 1) captionY = y;
        }
    ASSERT_GE(captionY, 0) << "no orange \"Edit\"";
    run.Move(editBox.left + 84 + 42, captionY + 3);
    run.Xdotool({"click", "1"});
    run.Move(5, 715);
    Testing::XwdImage mapping;
    Box mappingBox;
    int band = 0;
    std::string dark;
    run.program.Until([&] {
        mapping = run.Steady();
        mappingBox = boxOf(mapping);
        // Rows up from the bottom where the first white key's column is white.
        const double key = double(mappingBox.right - mappingBox.left + 1) / 128.0;
        band = 0;
        const int c = mappingBox.left + int(48.5 * key);
        while (mappingBox.bottom - band > mappingBox.top && at(mapping, c, mappingBox.bottom - band)[0] >= 200)
            ++band;
        dark.clear();
        for (int k = 0; k < 128; ++k)
        {
            if ((0xAB5 >> (k % 12) & 1) == 0 || k == 69) continue;
            const int x = mappingBox.left + int((k + 0.5) * key);
            const std::uint8_t* p = at(mapping, x, mappingBox.bottom - 3);
            if (p[0] < 200 || p[1] < 200 || p[2] < 200) dark += " " + std::to_string(k);
        }
        return mappingBox == editBox && band >= 45 && dark.empty();
    });
    EXPECT_LE(std::abs(mappingBox.left - editBox.left), 1);
    EXPECT_LE(std::abs(mappingBox.right - editBox.right), 1);
    EXPECT_LE(std::abs(mappingBox.top - editBox.top), 1);
    EXPECT_LE(std::abs(mappingBox.bottom - editBox.bottom), 1);
    EXPECT_GE(band, 45) << "the keyboard band";
    EXPECT_EQ(dark, "") << "white keys not white";

    // Key 60 held down until the device has written a second and a half more after the note
    // began, then released until it has written another two and a half; the sizes, not the
    // time, pace it.
    const auto grown = [&](std::uintmax_t bytes) {
        const std::uintmax_t from = CapturedBytes(played);
        return run.program.Until([&] { return CapturedBytes(played) >= from + bytes; });
    };
    constexpr std::uintmax_t kSecond = 48000 * 2 * 4;
    ASSERT_TRUE(grown(kSecond / 2)) << "the program plays into no ALSA device: " << run.program.GetErrors();
    const double key = double(mappingBox.right - mappingBox.left + 1) / 128.0;
    run.Move(mappingBox.left + int(60.5 * key), mappingBox.bottom - 3);
    run.Xdotool({"mousedown", "1"});
    // The hold counts from the first block that sounds: the last 4096 frames written hold a
    // sample above -60 dBFS.
    const auto sounding = [&] { return TailPeak(played, 4096) > 1e-3f; };
    EXPECT_TRUE(run.program.Until(sounding)) << "the click on key 60 sounds nothing";
    EXPECT_TRUE(grown(kSecond * 3 / 2));
    run.Xdotool({"mouseup", "1"});
    EXPECT_TRUE(grown(kSecond * 5 / 2));
    run.Quit();
    reader.End();
    // The note's onset, silence before it below -90 dBFS, the held part's peak (Hann window,
    // interpolated) within 2 cents of 261.63 Hz, and silence again at the end.
    const Testing::PythonRun found = Testing::RunPython(R"(
import sys, numpy as np
x = np.memmap(sys.argv[1], dtype=np.float32, mode='r')
x = x[:len(x) // 2 * 2].reshape(-1, 2)
loud = np.nonzero(np.abs(x[:, 0]) > 1e-3)[0]
if len(loud) == 0: print('no note: %d frames, peak %g' % (len(x), float(np.max(np.abs(x))) if len(x) else 0.0)); sys.exit(1)
on = int(loud[0]); fail = []
before = float(np.max(np.abs(x[:max(0, on - 64)]))) if on > 64 else 0.0
if before >= 10 ** (-90 / 20): fail.append('%.1f dBFS before the note' % (20 * np.log10(before)))
held = np.asarray(x[on + 2400:on + 2400 + 32768, 0], dtype=np.float64)
if len(held) < 32768 or np.max(np.abs(held[-4096:])) < 1e-2: print('the note ends too soon: on %d, last loud %d of %d frames' % (on, int(loud[-1]), len(x))); sys.exit(1)
w = held * np.hanning(len(held)); s = np.abs(np.fft.rfft(w)); k = int(np.argmax(s[1:])) + 1
a, b, c = np.log(s[k - 1:k + 2] + 1e-30); f = (k + 0.5 * (a - c) / (a - 2 * b + c)) * 48000 / len(held)
cents = 1200 * np.log2(f / 261.6256)
if abs(cents) > 2: fail.append('%.3f Hz, %+.2f cents' % (f, cents))
tail = float(np.max(np.abs(x[-24000:])))
if tail >= 10 ** (-90 / 20): fail.append('%.1f dBFS at the end' % (20 * np.log10(tail + 1e-30)))
print('; '.join(fail)); sys.exit(1 if fail else 0)
)",
                                                        {}, {played});
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    std::filesystem::remove(played);
}
} // namespace
} // namespace SoundTest
