// The program in the test's process on the desktop backends under a private X server, its
// audio and MIDI on fakes: an instrument opened from the Files pane plays in tune from the
// fake keys, and the header's keys reach the transport. Then the real program, quit from its
// main menu, and started again on the session that wrote.
#include "app/program.h"
#include "instrument.h"
#include "program_window.h"
#include "quib/kit/notifications.h"
#include "quib/settings.h"
#include "sound_rig.h"
#include "strova/file/log.h"
#include "strova/glx/desktop.h"
#include "strova/glx/log.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "testing/captured_channel.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace SoundTest
{
namespace
{
class DesktopRig : public Rig
{
protected:
    // The window mapped and drawn, and the setup dialog a first run opens closed again (which
    // leaves the focus with the view); false when no window came.
    bool ShowWindow()
    {
        window = FindDesktopWindow();
        if (window.empty()) return false;
        EXPECT_TRUE(Drawn());
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Escape"}));
        return true;
    }
    // A click in the Files list's empty part gives it the focus; Down selects the first entry
    // and Return opens it.
    void OpenFirstFile()
    {
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, "150", "250", "click", "1"}));
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Down"}));
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Return"}));
    }
    void ChooseTestOut()
    {
        OnLoop([this] { ChooseDevices(*Tessaline::Program::GetInstance(), "Test Out", 48000); });
    }
    // The external input's transport state; on the main loop.
    static u32 Playing()
    {
        auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(Tessaline::Program::GetInstance()->GetNetwork()));
        return in ? in->playing : 0xFFFFFFFFu;
    }

    // Asks `holds` on the main loop until it is true, at most `seconds`; answers its last
    // answer.
    bool WaitOnLoop(const std::function<bool()>& holds, double seconds = ProgramTest::kPatience)
    {
        const double until = ProgramTest::Now() + seconds;
        for (;;)
        {
            bool done = false;
            OnLoop([&] { done = holds(); });
            if (done || ProgramTest::Now() > until) return done;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The texts of the labels below the object, one a line.
    static void LabelTexts(Strova::RAZ::Core::Object& object, std::string& texts)
    {
        auto& shown = static_cast<Strova::RAZ::Object&>(object);
        if (shown.IsKindOf(Strova::RAZ::Label::kObjectType))
        {
            for (const wchar_t c : Strova::RAZ::GetText(shown))
                texts.push_back(char(c));
            texts.push_back('\n');
        }
        for (Strova::RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
            LabelTexts(*child, texts);
    }
    static bool FindMissingSamples(Strova::RAZ::Core::Object& object, std::string& texts)
    {
        if (object.GetClass().key == Strova::Key("Tessaline::MissingSamplesDialog"))
        {
            LabelTexts(object, texts);
            return true;
        }
        for (Strova::RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
            if (FindMissingSamples(*child, texts)) return true;
        return false;
    }
    // What the missing-samples dialog's labels read, one a line, while it is shown in the
    // window's foreground (above the content, where dialogs float); empty while it is closed.
    static std::string ListedMissing()
    {
        std::string texts;
        for (u32 i = 0; i < Strova::RAZ::Core::desktop->GetNumWindow(); ++i)
            if (FindMissingSamples(
                    static_cast<Strova::RAZ::Window&>(Strova::RAZ::Core::desktop->GetWindow(i)).GetForeground(), texts))
                break;
        return texts;
    }
    // A double click on the Files list's row (20 points each below the pane's 53-point head).
    void OpenRow(int row)
    {
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, "30", std::to_string(63 + 20 * row), "click", "--repeat",
                             "2", "--delay", "60", "1"}));
    }
    // The undo steps the instance's history holds.
    static int Steps() { return Tessaline::Program::GetInstance()->GetNetwork().GetNumItem(); }

    // An instrument double clicked in the plug-in pane, the pane a first start shows (its entries
    // Ferrisk, Orisca and Zirv, 60 points apart from y 111): the new engine opens its class's first
    // preset, which every build carries, and no notice says otherwise.
    void OpensItsFirstPresetWithoutANotice(const char* y, const std::string& preset)
    {
        ASSERT_FALSE(UseDesktop().empty());
        Testing::CapturedChannel log(Strova::RAZ::log);
        RunDesktop([&] {
            ASSERT_TRUE(ShowWindow()) << "no window";
            EXPECT_TRUE(Xdotool({"mousemove", "--window", window, "60", y, "click", "--repeat", "2", "--delay", "60", "1"}));
            std::string opened;
            EXPECT_TRUE(WaitOnLoop([&] {
                for (Zove::Core::Module& child : Tessaline::Program::GetInstance()->GetRoot().GetChildren())
                    if (auto* module = dynamic_cast<Zove::Module*>(&child))
                    {
                        const Strova::Array<char> name = Strova::ToCString(module->GetFileName());
                        opened.assign(name.GetData(), name.GetSize());
                    }
                return !opened.empty();
            })) << "no engine opened from a preset";
            EXPECT_EQ(opened, preset);
            // Frames after it, which would show a notice posted late.
            for (int frame = 0; frame < 3; ++frame)
                EXPECT_TRUE(Drawn());
            int told = 0;
            OnLoop([&] { told = log.Count("Could not open"); });
            EXPECT_EQ(told, 0);
        });
    }

    std::string window;
};

// The issue's own instrument: a sox sine at 440 Hz under key centre 69, opened from the Files
// pane the library was left on; the fake keys' notes come out at their equal-tempered pitch.
TEST_F(DesktopRig, TheFilesPanesSfzPlaysInTuneFromTheTestKeys)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    SeedLastPane(2, folder);
    RunDesktop([this] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        OpenFirstFile();
        std::string keys;
        u32 modules = 0;
        WaitOnLoop([&] {
            Tessaline::Instance& instance = *Tessaline::Program::GetInstance();
            keys = DescribeKeys(instance);
            modules = CountModules(instance);
            return modules != 0;
        });
        EXPECT_EQ(modules, 1u);
        ASSERT_EQ(keys, "0+128 root 69\n");
        ChooseTestOut();
        // 440 x 2^(3/12) = 523.25 Hz, 440 x 2^(-9/12) = 261.63 Hz, within 2 cents; silent before.
        for (int note : {72, 60})
        {
            SCOPED_TRACE(note);
            Play(48000, note, 440, 2);
        }
    });
}

// With a4 open, the Files pane's SFZ whose one sample is not there opens over it, and the
// missing-samples dialog opens by itself listing that sample, which the log names; files that
// give no sample (random bytes, an empty file, an SFZ over a sample cut before its data) are
// refused before that, each leaving a4 and the history as they were.
TEST_F(DesktopRig, AnSfzWhoseSampleIsMissingOpensTheMissingSamplesDialogNamingIt)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    std::string noise(3000, '\0');
    std::uint32_t state = 11;
    for (char& c : noise)
        c = char((state = state * 1664525u + 1013904223u) >> 24);
    std::filesystem::copy_file(folder + "/a4.wav", folder + "/cut.wav");
    std::filesystem::resize_file(folder + "/cut.wav", 3000);
    std::ofstream(folder + "/cutwav.sfz") << "<region> sample=cut.wav pitch_keycenter=69\n";
    std::ofstream(folder + "/empty.wav");
    std::ofstream(folder + "/missingwav.sfz") << "<region> sample=nothere.wav pitch_keycenter=69\n";
    std::ofstream(folder + "/random.wav", std::ios::binary) << noise;
    SeedLastPane(2, folder);
    Testing::CapturedChannel log(Strova::File::log);
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        // The rows: a4.sfz, a4.wav, cut.wav, cutwav.sfz, empty.wav, missingwav.sfz, random.wav.
        OpenRow(0);
        std::string keys;
        int steps = 0;
        ASSERT_TRUE(WaitOnLoop([&] {
            keys = DescribeKeys(*Tessaline::Program::GetInstance());
            steps = Steps();
            return keys == "0+128 root 69\n";
        })) << keys;
        for (const int row : {3, 4, 6})
        {
            SCOPED_TRACE(row);
            OpenRow(row);
            int now = 0;
            OnLoop([&] {
                keys = DescribeKeys(*Tessaline::Program::GetInstance());
                now = Steps();
            });
            EXPECT_EQ(keys, "0+128 root 69\n");
            EXPECT_EQ(now, steps) << "a refused open made an undo step";
        }
        OnLoop([&] { EXPECT_EQ(ListedMissing(), ""); });
        OpenRow(5);
        std::string listed;
        int named = 0;
        EXPECT_TRUE(WaitOnLoop([&] {
            listed = ListedMissing();
            named = log.Count("Sample nothere.wav not found");
            return !listed.empty() && named;
        }));
        EXPECT_EQ(listed, "nothere.wav\n") << "the dialog lists the one missing sample";
        EXPECT_EQ(named, 1) << "the log names the missing file";
        OnLoop([&] { EXPECT_EQ(log.Count(".sfz not loaded"), 0) << "an instrument was tried as a sample"; });
    });
}

TEST_F(DesktopRig, ANewZirvOpensItsFirstPresetWithoutANotice)
{
    OpensItsFirstPresetWithoutANotice("231", "Zirv-125-01.zi");
}

TEST_F(DesktopRig, ANewFerriskOpensItsFirstPresetWithoutANotice)
{
    OpensItsFirstPresetWithoutANotice("111", "soft rain cloud.fvk");
}

// Polyphone's export of Debian's GM sound font: the piano's middle C sounds at 261.63 Hz. Its
// sample's second partial is as loud as its first, and louder once held (measured: 522.7 Hz at
// 0 dB, 261.4 Hz 1 dB under it), so the fundamental is looked for among the partials.
// The region tunes its sample by 41 cents, which the note must take, and releases over its own
// ampeg_release of 1.04 s.
TEST_F(DesktopRig, TheDebianPianosMiddleCSoundsAt261Hz)
{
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
    ASSERT_TRUE(std::filesystem::exists(sfz));
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        bool added = false;
        OnLoop([&] { added = AddInstrument(*Tessaline::Program::GetInstance(), sfz); });
        ASSERT_TRUE(added);
        ChooseTestOut();
        Play(48000, 60, 440, 5, false, 1.04f);
    });
}

// Space, with the transport view in the header, goes through the toolkit's key routing to
// the transport: playing, then stopped again.
TEST_F(DesktopRig, SpaceTogglesTheTransport)
{
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        u32 before = 0;
        OnLoop([&before] { before = Playing(); });
        ASSERT_NE(before, 0xFFFFFFFFu) << "no external input";
        EXPECT_TRUE(Xdotool({"key", "--window", window, "space"}));
        EXPECT_TRUE(WaitOnLoop([before] { return (Playing() != 0) == (before == 0); }))
            << "Space did not start or stop it";
        EXPECT_TRUE(Xdotool({"key", "--window", window, "space"}));
        EXPECT_TRUE(WaitOnLoop([before] { return Playing() == before; })) << "a second Space did not bring it back";
    });
}

// A headless start and quit, then a start with the window in the same process, as a host that
// makes the program again does: the second start opens its window.
TEST_F(DesktopRig, AHeadlessStartLeavesTheNextStartItsWindow)
{
    Launch();
    Quit();
    ASSERT_FALSE(UseDesktop().empty());
    RunDesktop([this] { EXPECT_TRUE(ShowWindow()) << "no window"; });
}

// What the notification panels of the window's content read, one text a line.
std::string ShownNotices()
{
    std::string texts;
    const std::function<void(Strova::RAZ::Core::Object&, bool)> walk = [&](Strova::RAZ::Core::Object& object, bool in)
    {
        in = in || object.GetClass().key == Strova::Key("Notifications");
        if (in)
            for (const wchar_t c : Strova::RAZ::GetText(static_cast<Strova::RAZ::Object&>(object)))
                texts.push_back(char(c));
        if (in && !texts.empty() && texts.back() != '\n') texts.push_back('\n');
        for (Strova::RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
            walk(*child, in);
    };
    for (u32 i = 0; i < Strova::RAZ::Core::desktop->GetNumWindow(); ++i)
        walk(*static_cast<Strova::RAZ::Window&>(Strova::RAZ::Core::desktop->GetWindow(i)).container, false);
    return texts;
}

std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The window's main view; null before it shows.
Strova::RAZ::Object* FindMainView(Strova::RAZ::Core::Object& object)
{
    if (object.GetClass().key == Strova::Key("MainView")) return &static_cast<Strova::RAZ::Object&>(object);
    for (Strova::RAZ::Core::Object* child = object.GetFirstChild(); child; child = child->GetNextSibling())
        if (Strova::RAZ::Object* found = FindMainView(*child)) return found;
    return nullptr;
}

// Whoever takes a notice off the network's queue, the program's clock or the main view's
// update, and also for a view's "Notification" message, the window shows it and standard error
// has its line, once each: the notice of the damaged session the start found, one a worker
// posts (which no listener hears at once), one posted on the main loop, one a view sends up.
TEST_F(DesktopRig, EveryNoticeShowsOnceAndIsALineOfStandardErrorOnce)
{
    Launch();
    Quit();
    std::ofstream(PrefsPath(), std::ios::binary | std::ios::app) << std::string("\x01\x02\x03", 3);
    ASSERT_FALSE(UseDesktop().empty());
    const std::string damaged = "The stored session is damaged; a copy of it was kept as ";
    using Tell = std::function<void(Zove::Network&, const Strova::Array<wchar_t>&)>;
    const std::vector<std::pair<std::string, Tell>> ways = {
        {"Posted by a worker",
         [](Zove::Network& network, const Strova::Array<wchar_t>& text)
         { std::thread([&] { network.PostMessage(text.GetView()); }).join(); }},
        {"Posted on the loop", [](Zove::Network& network, const Strova::Array<wchar_t>& text) { network.PostMessage(text.GetView()); }},
        {"Sent up by a view",
         [](Zove::Network&, const Strova::Array<wchar_t>& text)
         {
             Strova::RAZ::Object* view = FindMainView(*static_cast<Strova::RAZ::Window&>(Strova::RAZ::Core::desktop->GetWindow(0)).container);
             ASSERT_NE(view, nullptr);
             EXPECT_TRUE(Quib::EmitNotification(*view, text, Strova::Key()));
         }},
    };
    Testing::CapturedChannel log(Strova::RAZ::log);
    testing::internal::CaptureStderr();
    std::string shown;
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        // The start's notice may have faded by now; the log keeps what was shown.
        EXPECT_TRUE(WaitOnLoop([&] { return log.Count("Notice: " + damaged) != 0; }));
        for (const auto& [text, tell] : ways)
        {
            SCOPED_TRACE(text);
            OnLoop([&] { tell(Tessaline::Program::GetInstance()->GetNetwork(), Strova::ToWString(Strova::ArrayViewOfType<const char>(text.c_str()))); });
            EXPECT_TRUE(WaitOnLoop([&] { return (shown = ShownNotices()).find(text + "\n") != std::string::npos; }))
                << "not on screen; shown: " << shown;
        }
        // Frames after them, which would show a notice twice.
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_TRUE(Drawn());
        OnLoop([&] {
            shown = ShownNotices();
            EXPECT_EQ(log.Count("Notice: " + damaged), 1);
            for (const auto& [text, tell] : ways)
            {
                EXPECT_EQ(Occurrences(shown, text + "\n"), 1u) << text << " in:\n" << shown;
                EXPECT_EQ(log.Count("Notice: " + text), 1) << text;
            }
        });
    });
    const std::string errors = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines = {"tessaline: " + damaged + PrefsPath() + ".damaged\n"};
    for (const auto& [text, tell] : ways)
        lines.push_back("tessaline: " + text + "\n");
    for (const std::string& line : lines)
        EXPECT_EQ(Occurrences(errors, line), 1u) << line << "in:\n" << errors;
}

// The real program quits from its main menu: the button at the side bar head row's far end
// (the sheet's 320-pixel side bar less half its 26-pixel button) opens it below, and "Quit" is
// its last entry.
class MainMenuQuit : public Rig
{
protected:
    static constexpr int kMenuButtonX = 307, kMenuButtonY = 13;

    // The middle of the menu's last entry: the menu is the box of one colour the opening drew
    // below the button (found from a point in its left margin), its last entry the lowest run
    // of rows with text (bright pixels) inside it.
    static std::optional<std::pair<int, int>> LastEntry(const Testing::XwdImage& closed, const Testing::XwdImage& open)
    {
        if (closed.width != open.width || closed.height != open.height || open.width <= kMenuButtonX)
            return std::nullopt;
        const auto pixel = [&open](int x, int y) { return &open.rgb[(std::size_t(y) * open.width + x) * 3]; };
        const int left = kMenuButtonX - 8, top = 32;
        const std::uint8_t* background = pixel(left, top);
        if (std::equal(background, background + 3, &closed.rgb[(std::size_t(top) * open.width + left) * 3]))
            return std::nullopt;
        const auto isBackground = [&](int x, int y) {
            const std::uint8_t* p = pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(background[c])) > 2) return false;
            return true;
        };
        int bottom = top, right = left;
        while (bottom + 1 < open.height && isBackground(left, bottom + 1))
            ++bottom;
        while (right + 1 < open.width && isBackground(right + 1, top))
            ++right;
        int last = -1, first = -1, sumX = 0, count = 0;
        for (int y = top; y <= bottom; ++y)
        {
            int rowX = 0, rowCount = 0;
            for (int x = left; x <= right; ++x)
            {
                const std::uint8_t* p = pixel(x, y);
                if (p[0] > 150 && p[1] > 150 && p[2] > 150)
                {
                    rowX += x;
                    ++rowCount;
                }
            }
            if (!rowCount) continue;
            // A gap of blank rows starts the next entry.
            if (y > last + 4) first = y, sumX = 0, count = 0;
            last = y;
            sumX += rowX;
            count += rowCount;
        }
        if (last < 0) return std::nullopt;
        return std::make_pair(sumX / count, (first + last) / 2);
    }

    // Starts the real program, lets `act` work in its window, then quits it from the main
    // menu; it must end with status 0 and no sanitizer or runtime error.
    template <class Act> void RunAndQuitFromTheMenu(Act&& act)
    {
        Testing::Xvfb server;
        ASSERT_TRUE(server.IsRunning()) << server.GetError();
        std::vector<std::string> environment = ProgramFolders();
        environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"});
        ProgramTest::Program program({"--stdin-keys"}, server.GetDisplay(), -1, environment);
        const std::string display = server.GetDisplay();
        const std::string window = ProgramTest::WaitForWindow(program, display);
        ASSERT_FALSE(window.empty()) << ProgramTest::WindowMissing(program);
        const auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(Testing::RunX(display, args).status, 0) << args[1];
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        };
        EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        // The setup dialog a first run opens.
        xdotool({"key", "--window", window, "Escape"});
        act(xdotool, window);
        // What the act set going (an import, its view) settles before the menu opens.
        const Testing::XwdImage closed = ProgramTest::SteadyDump(program, display, window);
        xdotool({"mousemove", "--window", window, std::to_string(kMenuButtonX), std::to_string(kMenuButtonY), "click",
                 "1"});
        std::optional<std::pair<int, int>> quit;
        program.Until([&] { return (quit = LastEntry(closed, ProgramTest::SteadyDump(program, display, window))).has_value(); });
        ASSERT_TRUE(quit) << "the main menu did not open";
        ASSERT_EQ(Testing::RunX(display, {"xdotool", "mousemove", "--window", window, std::to_string(quit->first),
                                          std::to_string(quit->second), "click", "1"})
                      .status,
                  0);
        ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << "Quit did not end the program: " << program.GetErrors();
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(program.GetErrors().find(report), std::string::npos) << program.GetErrors();
    }

    // The editor's view state as the last run stored it in the instance's state.
    std::vector<u8> StoredViewState()
    {
        constexpr Strova::Key kMainViewState{u32(884438700u)};
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::File::PropertySet state;
        Quib::Instance::DeviceSetup setup;
        const Strova::ArrayViewOfType<const u8> entry =
            Quib::Detail::GetSetting(library->GetSettings(), Quib::Instance::kStateEntry);
        EXPECT_TRUE(Quib::Instance::ReadStateEntry(state, entry, setup));
        const Strova::ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(state, kMainViewState);
        return std::vector<u8>(stored.begin(), stored.end());
    }
};

// "Quit" writes the session ("prefs"); the next start, left alone, holds the same instrument
// and view and writes them back unchanged when it quits the same way.
TEST_F(MainMenuQuit, QuitWritesTheSessionAndTheNextStartShowsTheSameInstrument)
{
    const std::string folder = home.Native("instrument");
    WriteA4(folder);
    SeedLastPane(2, folder);
    RunAndQuitFromTheMenu([](auto& xdotool, const std::string& window) {
        // The Files pane's first entry, a4.sfz, opened.
        xdotool({"mousemove", "--window", window, "150", "250", "click", "1"});
        xdotool({"key", "--window", window, "Down"});
        xdotool({"key", "--window", window, "Return"});
    });
    ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
    const std::vector<u8> first = StoredViewState();
    EXPECT_FALSE(first.empty()) << "the editor stored no view state";
    {
        Tessaline::Instance& instance = Launch();
        EXPECT_EQ(CountModules(instance), 1u);
        EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
        Quit();
    }
    const auto written = std::filesystem::last_write_time(PrefsPath());

    RunAndQuitFromTheMenu([](auto&, const std::string&) {});
    EXPECT_NE(std::filesystem::last_write_time(PrefsPath()), written) << "Quit wrote no \"prefs\"";
    EXPECT_EQ(StoredViewState(), first);
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(CountModules(instance), 1u);
    EXPECT_EQ(DescribeKeys(instance), "0+128 root 69\n");
}
} // namespace
} // namespace SoundTest
