// The real program under an X server opens an instrument as a user does: from the Files pane
// it was left on, with the keys.
#include "program_window.h"
#include "quib/settings.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace SoundTest
{
namespace
{
class OpenInstrument : public Rig
{
protected:
    // A folder holding only a4.sfz over the a4.wav beside it (a 440 Hz sine, key centre 69).
    std::string WriteA4(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        const std::string wav = folder + "/a4.wav";
        EXPECT_TRUE(Testing::ExpectTool("sox", "sox"));
        // 24 bits: sox's own depth from -n is 32-bit integer PCM, which the sample reader refuses.
        EXPECT_EQ(Testing::RunProgram({Testing::ToolPath("sox", "sox"), "-n", "-r", "44100", "-c", "1", "-b", "24", wav,
                                       "synth", "2", "sine", "440"})
                      .status,
                  0);
        std::ofstream(folder + "/a4.sfz") << "<region> sample=a4.wav pitch_keycenter=69 lokey=0 hikey=127\n";
        return folder + "/a4.sfz";
    }

    // The library's last pane and folder as the editor keeps them: the pane's byte, then the
    // folder as wide text.
    void SeedLastPane(Strova::u8 pane, const std::string& folder)
    {
        constexpr Strova::Key kLastPane{Strova::u32(884438700u)};
        Strova::Reference<Quib::Library> library = OpenLibrary();
        const Strova::Array<wchar_t> wide = Strova::ToWString(Strova::ArrayViewOfType<const char>(folder.c_str()));
        Strova::Array<Strova::u8> record;
        Strova::Data::Encoder encoder(record);
        encoder.Append(pane);
        Strova::Data::Encode(encoder, wide.GetView());
        Quib::Detail::StoreSetting(library->GetSettings(), kLastPane, record.GetView());
        ASSERT_TRUE(library->SaveSettings());
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment = ProgramFolders();
        environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"});
        return environment;
    }

    // The first window of that name that maps within the time.
    static std::string FindWindow(const std::string& display, const std::string& name,
                                  double seconds = ProgramTest::kPatience)
    {
        const Testing::ToolResult found =
            Testing::FindWindows(display, {"--onlyvisible", "--name", "^" + name + "$"}, {}, seconds);
        return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
    }

    // The real program under its own X server with its window mapped and drawn, and the setup
    // dialog a first run opens closed again (which leaves the focus with the view).
    class Running
    {
    public:
        explicit Running(const std::vector<std::string>& environment, bool closeSetup = true)
            : program({"--stdin-keys"}, server.GetDisplay(), -1, environment)
        {
            window = FindWindow(server.GetDisplay(), "Tessaline");
            if (window.empty()) return;
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
            if (closeSetup) Key("Escape");
        }
        bool IsRunning() const { return !window.empty(); }

        // xdotool on the display; the program goes on running and draws what it did.
        void Xdotool(std::vector<std::string> args)
        {
            Send(std::move(args));
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        }
        void Key(const std::string& key) { Xdotool({"key", "--window", window, key}); }
        // xdotool alone: for what opens a desktop dialog, which the program waits on, and for
        // the dialog's own input.
        void Send(std::vector<std::string> args)
        {
            args.insert(args.begin(), {"xdotool"});
            EXPECT_EQ(Testing::RunX(server.GetDisplay(), args).status, 0) << args[1] << " " << args.back();
        }

        // The keys open the desktop's file dialog of that title; the path typed into it after
        // `field` (the key that takes the text field) and Return answer it. False when no
        // dialog came.
        bool AnswerFileDialog(const std::string& keys, const std::string& title, const std::string& field,
                              const std::string& path)
        {
            Send({"key", "--window", window, keys});
            const std::string dialog = FindWindow(server.GetDisplay(), title);
            if (dialog.empty()) return false;
            Send({"windowfocus", "--sync", dialog});
            Send({"key", field});
            Send({"type", "--delay", "20", path});
            EndDialog(dialog, "Return");
            return true;
        }
        // The key, sent to the dialog alone, again until the dialog has gone (a file dialog
        // takes Return only once it has looked the typed path up, which it does not say); then
        // the program, which waited on it, draws again.
        void EndDialog(const std::string& dialog, const std::string& key)
        {
            Send({"windowfocus", "--sync", dialog});
            const bool gone = program.Until([&] {
                if (Testing::RunX(server.GetDisplay(), {"xwininfo", "-id", dialog}).status != 0) return true;
                Testing::RunX(server.GetDisplay(), {"xdotool", "key", "--window", dialog, key});
                return program.Wait(0.25) != -1;
            });
            EXPECT_TRUE(gone) << "the dialog stays";
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        }

        // Control+Q, then the program must have ended cleanly, having said no failed open but
        // the notices `told`, once each.
        void Quit(const std::vector<std::string>& told = {})
        {
            program.Type(17);
            ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
            const std::string& errors = program.GetErrors();
            for (const char* report : {"Sanitizer", "runtime error"})
                EXPECT_EQ(errors.find(report), std::string::npos) << errors;
            EXPECT_EQ(program.CountOf("Could not open"), told.size()) << errors;
            for (const std::string& notice : told)
                EXPECT_EQ(program.CountOf("tessaline: " + notice + "\n"), 1u) << notice << " in:\n" << errors;
        }

        Testing::Xvfb server;
        ProgramTest::Program program;
        std::string window;
    };

    // a4.sfz in the folder the Files pane was left on (the side bar's third pane: the plug-in
    // browser, Lirrow, Files).
    void LeaveFilesOnA4()
    {
        const std::string folder = home.Native("instrument");
        WriteA4(folder);
        SeedLastPane(2, folder);
    }
    // A click in the list's empty part gives the focus to the list; Down selects the first
    // entry and Return opens it.
    static void OpenFirstFile(Running& run)
    {
        run.Xdotool({"mousemove", "--window", run.window, "150", "250", "click", "1"});
        run.Key("Down");
        run.Key("Return");
    }

    static Testing::XwdImage Screenshot(Running& run, std::string* bytes = nullptr)
    {
        return ProgramTest::Dump(run.server.GetDisplay(), run.window, bytes);
    }
    static Testing::XwdImage Steady(Running& run, std::string* bytes = nullptr)
    {
        return ProgramTest::SteadyDump(run.program, run.server.GetDisplay(), run.window, bytes);
    }

    // The first file opened, then a double click on the instrument's frame in the product area,
    // right of the side bar (the sheet's resizable side bar: 320 wide) and below the header row
    // (26): the middle of the black of its thumbnail's sample display, the only black there;
    // then the mouse leaves the editor, so that nothing it shows is in its hover state.
    static void OpenFullSize(Running& run)
    {
        OpenFirstFile(run);
        Testing::XwdImage before;
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        run.program.Until([&] {
            before = Steady(run);
            x0 = before.width, y0 = before.height, x1 = -1, y1 = -1;
            for (int y = 26; y < before.height; ++y)
                for (int x = 320; x < before.width; ++x)
                {
                    const std::uint8_t* p = &before.rgb[3 * (size_t(y) * before.width + x)];
                    if (p[0] > 2 || p[1] > 2 || p[2] > 2) continue;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            return x1 - x0 >= 20 && y1 - y0 >= 10;
        });
        ASSERT_GE(x1 - x0, 20) << "no thumbnail in the structure";
        const int x = (x0 + x1) / 2, y = (y0 + y1) / 2;
        run.Xdotool({"mousemove", "--window", run.window, std::to_string(x), std::to_string(y), "click", "--repeat",
                     "2", "1"});
        run.Xdotool({"mousemove", "--window", run.window, "5", std::to_string(before.height - 5)});
    }

    // The worst channel difference where the text, drawn by freetype in the face and pixel
    // size over the background, fits best inside the box of the dump; and that place.
    struct TextMatch
    {
        int worst = 255;
        int x = -1;
        int y = -1;
    };
    static TextMatch FindText(const std::string& xwd, const std::string& font, int size, const std::string& text,
                              int fg, int bg, int x0, int y0, int x1, int y1)
    {
        const std::vector<unsigned char> script =
            Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/screen_text.py");
        const Testing::PythonRun run = Testing::RunPython(
            std::string(script.begin(), script.end()), xwd,
            {font, std::to_string(size), text, std::to_string(fg), std::to_string(bg), std::to_string(x0),
             std::to_string(y0), std::to_string(x1), std::to_string(y1)});
        EXPECT_EQ(run.status, 0) << "the oracle failed (python3-freetype, python3-numpy): " << run.err;
        TextMatch match;
        std::istringstream(run.out) >> match.worst >> match.x >> match.y;
        return match;
    }

    // Columns of the product area holding a vertical run of 100 or more waveform pixels (red
    // near full, green from the gradient's 129 up), and their span.
    struct Waveform
    {
        int columns = 0;
        int first = -1;
        int last = -1;
    };
    static Waveform FindWaveform(const Testing::XwdImage& shown)
    {
        Waveform found;
        for (int x = 320; x < shown.width; ++x)
        {
            int length = 0, longest = 0;
            for (int y = 26; y < shown.height; ++y)
            {
                const std::uint8_t* p = &shown.rgb[3 * (size_t(y) * shown.width + x)];
                length = p[0] >= 240 && p[1] >= 120 ? length + 1 : 0;
                longest = std::max(longest, length);
            }
            if (longest < 100) continue;
            ++found.columns;
            found.last = x;
            found.first = found.first < 0 ? x : found.first;
        }
        return found;
    }
    // Reads the window until the full-size editor shows the zone's sine across 300 columns.
    static Waveform WaitForWaveform(Running& run)
    {
        Waveform found;
        run.program.Until([&] { return (found = FindWaveform(Screenshot(run))).columns >= 300; });
        return found;
    }

    static u32 CountZones(Tessaline::Instance& instance)
    {
        const std::string keys = DescribeKeys(instance);
        return static_cast<u32>(std::count(keys.begin(), keys.end(), '\n'));
    }
};

TEST_F(OpenInstrument, DownAndReturnInTheFilesPaneImportTheSfz)
{
    LeaveFilesOnA4();
    {
        Running run(Environment());
        ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
        OpenFirstFile(run);
        run.Quit();
    }

    // The session it wrote back, through the engine's own decoder; the instrument plays at the
    // pitch of its key centre, 440 Hz at key 69 (523.25 Hz at 72, 261.63 Hz at 60).
    {
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), 1u);
        EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }
    EXPECT_EQ(DescribeZones(Launch()), "group: trim 0+88200 loop 0+88200\n");
    for (int note : {72, 60})
    {
        SCOPED_TRACE(note);
        Play(48000, note, 440, 2);
    }
}

// The opened instrument is the focused module, its editor a thumbnail in the structure view;
// a double click on it opens the editor at full size, whose preset pop-up shows the file's
// name in the sheet's face (RobotoMedium, 12 pixels, grey 230 over the pop-up's grey 30).
TEST_F(OpenInstrument, ADoubleClickOnTheOpenedSfzShowsTheOriscaEditorUnderTheFilesName)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
    const std::string roboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";
    ASSERT_TRUE(std::filesystem::exists(roboto)) << "install fonts-roboto-unhinted";
    LeaveFilesOnA4();
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    OpenFullSize(run);
    ASSERT_FALSE(HasFatalFailure());
    std::string xwd;
    Testing::XwdImage after;
    TextMatch name;
    run.program.Until([&] {
        after = Screenshot(run, &xwd);
        name = FindText(xwd, roboto, 12, "a4", 230, 30, 320, 0, after.width, after.height / 2);
        return name.worst <= 1;
    });
    EXPECT_LE(name.worst, 1) << "no \"a4\" in the product area's upper half; best at " << name.x << "," << name.y;
    // The same oracle finds no other name there: the word is what the pop-up shows.
    EXPECT_GT(FindText(xwd, roboto, 12, "New", 230, 30, 320, 0, after.width, after.height / 2).worst, 1);
    run.Quit();
}

// The full-size Orisca editor of the opened SFZ draws no ground white in the product area
// (right of the side bar, below the header row): a bare "Fill()" in its sheet painted the
// editor and its pages white.
TEST_F(OpenInstrument, TheFullSizeOriscaEditorDrawsNoGroundWhite)
{
    LeaveFilesOnA4();
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    OpenFullSize(run);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(WaitForWaveform(run).columns, 300) << "the full-size editor did not open";
    const Testing::XwdImage shown = Steady(run);
    std::string white;
    for (int by = 26; by + 8 <= shown.height; by += 8)
        for (int bx = 320; bx + 8 <= shown.width; bx += 8)
        {
            bool all = true;
            for (int j = 0; j < 8 && all; ++j)
                for (int i = 0; i < 8 && all; ++i)
                {
                    const std::uint8_t* p = &shown.rgb[3 * (size_t(by + j) * shown.width + bx + i)];
                    all = p[0] >= 250 && p[1] >= 250 && p[2] >= 250;
                }
            if (all && white.size() < 200) white += " " + std::to_string(bx) + "," + std::to_string(by);
        }
    EXPECT_TRUE(white.empty()) << "8 x 8 blocks of white at" << white;
    run.Quit();
}

// The full-size editor shows the focused zone's sample: a4.wav's full-scale sine fills the
// display's height in the sheet's orange-to-white gradient, column after column (a display
// whose sheet draws no waveform shows its black ground only).
TEST_F(OpenInstrument, TheFullSizeOriscaEditorShowsTheZonesSine)
{
    LeaveFilesOnA4();
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    OpenFullSize(run);
    ASSERT_FALSE(HasFatalFailure());
    const auto [columns, first, last] = WaitForWaveform(run);
    EXPECT_GE(columns, 300) << "columns of waveform between " << first << " and " << last;
    EXPECT_GE(columns, (last - first + 1) * 9 / 10) << "gaps in the waveform between " << first << " and " << last;
    run.Quit();
}

// The setup dialog opens over the view at the first start; once the user has closed it, it
// stays closed at the next start. Escape closes it, so a dump that Escape leaves unchanged
// had no dialog to close.
TEST_F(OpenInstrument, TheSetupDialogOpensAtTheFirstStartOnlyUntilTheUserClosesIt)
{
    for (const bool first : {true, false})
    {
        SCOPED_TRACE(first ? "first start" : "second start");
        Running run(Environment(), false);
        ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
        std::string shown, closed;
        Steady(run, &shown);
        run.Key("Escape");
        Steady(run, &closed);
        EXPECT_EQ(shown != closed, first);
        run.Quit();
    }
}

// The side bar's head row, the Files pane and the hint pane where the layout puts them, in the
// sheet's colours. Sizes from the sheets: the resizable side bar 320 wide; the close-browser
// button and the pane tabs 26 wide ("Header"), the plug-in browser's tab 28 ("VeskIcon"), so
// the row is 28 high; the separator 1 wide with margins 6,4; the Files pane's header 26 high;
// the hint pane 240 wide, at the window's top right.
TEST_F(OpenInstrument, TheTabsTheFilesPaneAndTheHintPaneStandWhereTheLayoutPutsThem)
{
    LeaveFilesOnA4();
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    constexpr int kRow = 28, kTab = 26, kStrip = 26 + 6 + 1 + 6, kPlugins = 28, kSideBar = 320, kPaneHeader = 26;
    // The tabs are icons on the side bar's grey 30.
    constexpr int kSeparatorGrey = 56;
    constexpr int kTab0 = kStrip + kPlugins;
    const struct Region
    {
        const char* name;
        int x0, x1, y0, y1;
        std::array<int, 3> colour;
    } regions[] = {
        {"separator", 32, 33, 4, kRow - 4, {kSeparatorGrey, kSeparatorGrey, kSeparatorGrey}},
        {"before the tabs", 33, kStrip, 0, kRow, {30, 30, 30}},
        {"after the tabs", kTab0 + 4 * kTab, kSideBar - kTab - 4, 0, kRow, {30, 30, 30}},
        // The Files pane: its header row's grey 38 right of the folder's name, its list's 30.
        {"Files header", 150, 280, kRow, kRow + kPaneHeader - 1, {38, 38, 38}},
        {"Files header's bottom line", 150, 280, kRow + kPaneHeader - 1, kRow + kPaneHeader, {20, 20, 20}},
        {"Files list", 150, kSideBar, kRow + kPaneHeader + 4, -40, {30, 30, 30}},
    };
    // Each region's worst channel difference from its colour, and where; the last row counts
    // from the bottom when negative.
    const auto worstOf = [&regions](const Testing::XwdImage& image) {
        std::vector<std::pair<int, int>> worst;
        const int w = image.width, h = image.height;
        for (const Region& r : regions)
        {
            int most = 0, at = -1;
            for (int y = r.y0; y < (r.y1 < 0 ? h + r.y1 : r.y1); ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    for (int c = 0; c < 3; ++c)
                    {
                        const int d = std::abs(image.rgb[(std::size_t(y) * w + x) * 3 + c] - r.colour[c]);
                        if (d > most) most = d, at = y * w + x;
                    }
            worst.push_back({most, at});
        }
        return worst;
    };
    const auto laidOut = [&worstOf](const Testing::XwdImage& image) {
        if (image.width <= 560 || image.height <= 200) return false;
        for (const auto& [most, at] : worstOf(image))
            if (most > 2) return false;
        return true;
    };
    // Read until the layout stands, then once the window holds still.
    run.program.Until([&] { return laidOut(Screenshot(run)); });
    const Testing::XwdImage shown = Steady(run);
    ASSERT_GT(shown.width, 560);
    ASSERT_GT(shown.height, 200);
    const int w = shown.width, h = shown.height;
    const std::vector<std::pair<int, int>> worst = worstOf(shown);
    for (std::size_t i = 0; i < worst.size(); ++i)
        EXPECT_LE(worst[i].first, 2) << regions[i].name << " at " << worst[i].second % w << "," << worst[i].second / w;
    // The product area starts right of the side bar.
    EXPECT_NE(shown.rgb[(std::size_t(kRow + 10) * w + kSideBar) * 3], 30);
    // Each tab's icon inks its box: the selected one in the accent, the others in grey 150.
    for (int tab = 0; tab < 4; ++tab)
    {
        const std::array<int, 3> ink = tab == 1 ? std::array<int, 3>{255, 160, 40} : std::array<int, 3>{150, 150, 150};
        bool inked = false;
        for (int y = 0; y < kRow && !inked; ++y)
            for (int x = kTab0 + tab * kTab; x < kTab0 + (tab + 1) * kTab && !inked; ++x)
            {
                const std::size_t i = (std::size_t(y) * w + x) * 3;
                inked = std::abs(shown.rgb[i] - ink[0]) <= 2 && std::abs(shown.rgb[i + 1] - ink[1]) <= 2 &&
                        std::abs(shown.rgb[i + 2] - ink[2]) <= 2;
            }
        EXPECT_TRUE(inked) << "tab " << tab << "'s icon";
    }

    // Over the Files tab the hint pane shows its hint at the window's right, below the header: read
    // until a pane stands there, then once it holds still.
    run.Xdotool({"mousemove", "--window", run.window, std::to_string(kStrip + kPlugins + kTab + 13), "14"});
    Testing::XwdImage hinted;
    int left = w, top = h, bottom = 0;
    std::vector<std::pair<int, int>> bands; // first row, brightest channel
    const auto readHint = [&] {
        left = w, top = h, bottom = 0;
        bands.clear();
        if (hinted.rgb.size() != shown.rgb.size()) return;
        for (int y = 0; y < h; ++y)
            for (int x = kSideBar; x < w; ++x)
            {
                const std::size_t i = (std::size_t(y) * w + x) * 3;
                if (std::equal(&shown.rgb[i], &shown.rgb[i] + 3, &hinted.rgb[i])) continue;
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        // Its title (white) and its line (grey 200), both at the pane's 0.8 over its grey, stand
        // in bands of inked rows with blank rows between them.
        int last = -2;
        for (int y = top; y < bottom; ++y)
        {
            int brightest = 0;
            for (int x = w - 230; x < w - 10; ++x)
                brightest = std::max<int>(brightest, hinted.rgb[(std::size_t(y) * w + x) * 3]);
            if (brightest <= 140) continue;
            if (y != last + 1) bands.push_back({y, 0});
            bands.back().second = std::max(bands.back().second, brightest);
            last = y;
        }
    };
    run.program.Until([&] {
        hinted = Screenshot(run);
        readHint();
        return left == w - 240 && bottom > 20;
    });
    hinted = Steady(run);
    readHint();
    ASSERT_EQ(hinted.rgb.size(), shown.rgb.size());
    EXPECT_EQ(left, w - 240) << "the hint pane's left edge";
    EXPECT_GE(top, kRow) << "the hint pane starts below the header";
    EXPECT_GT(bottom, 20) << "the hint pane's height";
    EXPECT_LT(bottom, h / 2);
    ASSERT_EQ(bands.size(), 2u) << "the title and the line run together";
    EXPECT_GT(bands[0].second, 195) << "the title first";
    EXPECT_LT(bands[1].second, bands[0].second) << "the dimmer line below it";
    run.Quit();
}

// Control+O asks for a project through the desktop's file dialog; an SFZ given there (one of
// polyphone's exports of Debian's GM sound font) becomes an instrument with every region.
TEST_F(OpenInstrument, ControlOOpensAnSfzThroughTheOpenProjectDialog)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    ASSERT_TRUE(Testing::ExpectTool("polyphone", "polyphone"));
    const char* const font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    ASSERT_TRUE(std::filesystem::exists(font)) << "install timgm6mb-soundfont";
    const std::string exported = home.Native("export");
    std::filesystem::create_directories(exported);
    ASSERT_EQ(Testing::RunProgram({"env", "QT_QPA_PLATFORM=offscreen", "polyphone", "-3", "-i", font, "-d", exported,
                                   "-o", "tim"})
                  .status,
              0);
    const std::string sfz = exported + "/tim/Piano 1.sfz";
    std::ifstream in(sfz);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    u32 regions = 0;
    for (auto at = text.find("<region>"); at != std::string::npos; at = text.find("<region>", at + 1))
        ++regions;
    ASSERT_GT(regions, 1u) << sfz;

    {
        Running run(Environment());
        ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
        ASSERT_TRUE(run.AnswerFileDialog("ctrl+o", "Open Project", "ctrl+l", sfz))
            << "no \"Open Project\" dialog: " << run.program.GetErrors();
        run.Quit();
    }

    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(CountModules(instance), 1u);
    EXPECT_EQ(CountZones(instance), regions);
}
// Files no importer can read, opened over the instrument from the Open Project dialog: random
// bytes, an SFZ without a region, an empty one. Each keeps the instrument and adds no step to
// undo, so one Control+Z takes away the import that came before them.
TEST_F(OpenInstrument, FilesThatCannotBeOpenedKeepTheInstrumentAndAddNoUndoStep)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    LeaveFilesOnA4();
    const std::string folder = home.Native("instrument");
    std::string noise(4096, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) c = char((state = state * 1103515245u + 12345u) >> 24);
    std::ofstream(folder + "/garbage.sfz", std::ios::binary) << noise;
    std::ofstream(folder + "/noregion.sfz") << "<group> volume=0\n";
    std::ofstream(folder + "/zero.sfz");
    // The first round leaves the root empty for the next.
    for (const bool undo : {true, false})
    {
        SCOPED_TRACE(undo ? "then Control+Z" : "kept");
        {
            Running run(Environment());
            ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
            OpenFirstFile(run);
            for (const char* name : {"garbage.sfz", "noregion.sfz", "zero.sfz"})
                ASSERT_TRUE(run.AnswerFileDialog("ctrl+o", "Open Project", "ctrl+l", folder + "/" + name))
                    << "no \"Open Project\" dialog: " << run.program.GetErrors();
            if (undo) run.Key("ctrl+z");
            // Each refusal is said on screen and in the program's report.
            run.Quit({"Could not open garbage.sfz [Unknown fileformat]", "Could not open noregion.sfz [Unknown fileformat]",
                      "Could not open zero.sfz [File not found]"});
        }
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), undo ? 0u : 1u);
        if (!undo)
        {
            EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
        }
        Quit();
    }
}

// The header's undo and redo keys reach the instance's history through the toolkit's key
// routing: the import goes and comes back, as the stored session shows.
TEST_F(OpenInstrument, ControlZUndoesTheImportAndControlShiftZRedoesIt)
{
    LeaveFilesOnA4();
    const struct
    {
        std::vector<std::string> keys;
        u32 modules;
    } cases[] = {{{"ctrl+z"}, 0}, {{"ctrl+z", "ctrl+shift+z"}, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.keys.back());
        {
            Running run(Environment());
            ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
            OpenFirstFile(run);
            for (const std::string& key : c.keys)
                run.Key(key);
            run.Quit();
        }
        // The first case leaves the root empty for the next.
        EXPECT_EQ(CountModules(Launch()), c.modules);
        Quit();
    }
}

// F8 hides the side bar and shows it again: the side bar's place shows the product view and
// then the pane as before.
TEST_F(OpenInstrument, F8HidesAndShowsTheSideBar)
{
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    // Each read once the window holds still: the side bar slides.
    const auto colour = [&run] {
        const Testing::XwdImage image = Steady(run);
        if (image.width < 200 || image.height < 300) return std::string("(no image)");
        const std::size_t at = (std::size_t(250) * image.width + 150) * 3;
        return std::to_string(image.rgb[at]) + "," + std::to_string(image.rgb[at + 1]) + "," + std::to_string(image.rgb[at + 2]);
    };
    const std::string shown = colour();
    run.Key("F8");
    EXPECT_NE(colour(), shown) << "F8 left the side bar";
    run.Key("F8");
    EXPECT_EQ(colour(), shown) << "a second F8 did not bring the side bar back";
    run.Quit();
}
using ProgramTest::ChildCommand;

// Control+S on a project never saved asks where to save it, proposing the user projects folder
// and the project's label.
TEST_F(OpenInstrument, ControlSOnANewProjectOpensSaveProjectInTheProjectsFolder)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    Running run(Environment());
    ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
    run.Send({"key", "--window", run.window, "ctrl+s"});
    const std::string dialog = FindWindow(run.server.GetDisplay(), "Save Project");
    ASSERT_FALSE(dialog.empty()) << "no \"Save Project\" dialog: " << run.program.GetErrors();
    const std::vector<std::string> zenity = ChildCommand(run.program.GetPid(), "zenity");
    std::string proposal;
    for (const std::string& word : zenity)
        if (word.rfind("--filename=", 0) == 0) proposal = word.substr(11);
    const std::string folder = home.Native("Documents/Morvaine/User Projects/");
    EXPECT_EQ(proposal.substr(0, folder.size()), folder) << proposal;
    EXPECT_GT(proposal.size(), folder.size()) << "no name proposed";
    run.EndDialog(dialog, "Escape");
    run.Quit();
}
// A quit signal (a logout, Ctrl+C in the terminal) while the program waits on a desktop dialog
// ends the dialog and then the program, in order: the session is written, not lost to the kill
// that follows a logout's grace period.
TEST_F(OpenInstrument, AQuitSignalDuringADialogEndsItAndWritesTheSession)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    LeaveFilesOnA4();
    {
        Running run(Environment());
        ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
        OpenFirstFile(run);
        run.Send({"key", "--window", run.window, "ctrl+s"});
        const std::string dialog = FindWindow(run.server.GetDisplay(), "Save Project");
        ASSERT_FALSE(dialog.empty()) << "no \"Save Project\" dialog: " << run.program.GetErrors();
        run.program.Signal(SIGTERM);
        ASSERT_EQ(run.program.Wait(ProgramTest::kPatience), 0) << "still waiting on the dialog";
        EXPECT_TRUE(run.program.Until([&] {
            return Testing::RunX(run.server.GetDisplay(), {"xwininfo", "-id", dialog}).status != 0;
        })) << "the dialog outlived the program";
        for (const char* report : {"Sanitizer", "runtime error", "could not save"})
            EXPECT_EQ(run.program.GetErrors().find(report), std::string::npos) << run.program.GetErrors();
    }
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(CountModules(instance), 1u) << "the session was not written";
}
// A project saved through "Save Project" (given a name that the Files pane lists first, in
// the instrument's folder, where the pane stays) and opened again from the Files pane brings
// back the instrument, over an empty root and over one that holds a module; the reopened
// project saves the same module chunk again.
TEST_F(OpenInstrument, ASavedProjectOpensAgainFromTheFilesPaneAsItWasSaved)
{
    ASSERT_TRUE(Testing::ExpectTool("zenity", "zenity"));
    LeaveFilesOnA4();
    const std::string saved = home.Native("instrument/0 Song.tsprj");
    {
        Running run(Environment());
        ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
        OpenFirstFile(run);
        // The name field takes the whole path, replacing the proposed one.
        ASSERT_TRUE(run.AnswerFileDialog("ctrl+s", "Save Project", "ctrl+a", saved))
            << "no \"Save Project\" dialog: " << run.program.GetErrors();
        ASSERT_TRUE(run.program.Until([&] { return std::filesystem::exists(saved); })) << "nothing saved at " << saved;
        // The import undone, the program ends on an empty root.
        run.Key("ctrl+z");
        run.Quit();
    }
    // The module chunk of the project file, as the engine's reader finds it.
    const auto chunk = [&saved](Tessaline::Instance& instance) {
        Zove::Detail::PresetFile file;
        const Strova::Array<wchar_t> path = Strova::ToWString(Strova::ArrayViewOfType<const char>(saved.c_str()));
        EXPECT_TRUE(file.Open(instance.GetNetwork().GetFileSystem(), path.GetView(), true)) << saved;
        return std::vector<Strova::u8>(file.chunk.GetData(), file.chunk.GetData() + file.chunk.GetSize());
    };
    std::vector<Strova::u8> first;
    {
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), 0u);
        first = chunk(instance);
        EXPECT_FALSE(first.empty());
        Quit();
    }

    // Down and Return on the project, then Control+S saves it again in place without asking.
    for (const char* round : {"over the empty root", "over the reopened project"})
    {
        SCOPED_TRACE(round);
        {
            Running run(Environment());
            ASSERT_TRUE(run.IsRunning()) << "no window: " << run.program.GetErrors();
            OpenFirstFile(run);
            // A dialog would hold the program until answered: it draws again at once, with no
            // zenity beside it.
            run.Key("ctrl+s");
            EXPECT_TRUE(ChildCommand(run.program.GetPid(), "zenity").empty()) << "asked again";
            run.Quit();
        }
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), 1u);
        EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
        EXPECT_EQ(chunk(instance), first);
        Quit();
    }
}
} // namespace
} // namespace SoundTest
