#pragma once
// The real program in a window of a private X server, driven as a user drives it (xdotool)
// and read back from the screen (xwd).
#include "app/tests/stored_settings.h"
#include "program_runner.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ProgramTest
{
// The content's ground as it shows: its grey 88 with the structure's grid of grey 128 dots on
// it, bare or under the edit panel's veil (grey 88 at alpha 192).
inline bool IsContentGround(const std::uint8_t* p)
{
    if (p[0] != p[1] || p[1] != p[2]) return false;
    constexpr int kVeiledDot = (88 * 192 + 128 * 63 + 127) / 255;
    return p[0] == 88 || p[0] == 128 || p[0] == kVeiledDot || p[0] == kVeiledDot - 1;
}

// The window's bytes as xwd dumps them.
inline std::string DumpBytes(const std::string& display, const std::string& window)
{
    return Testing::RunX(display, {"xwd", "-silent", "-id", window}).output;
}

// A dump of the window as xwd reads it.
inline Testing::XwdImage Dump(const std::string& display, const std::string& window, std::string* bytes = nullptr)
{
    std::string dump = DumpBytes(display, window);
    Testing::XwdImage image = Testing::ReadXwd(dump);
    EXPECT_TRUE(image.error.empty()) << image.error;
    if (bytes) *bytes = std::move(dump);
    return image;
}

// The window's dump once it holds still: the same again after a frame (what a step set going,
// an animation or a page opening, has ended). The program runs with --stdin-keys. Only the
// dump answered is read into pixels: the bytes alone tell whether it held still.
inline Testing::XwdImage SteadyDump(Program& program, const std::string& display, const std::string& window,
                                    std::string* bytes = nullptr)
{
    std::string before, after = DumpBytes(display, window);
    const bool still = program.Until([&] {
        before = std::move(after);
        if (!program.Drawn()) return false;
        after = DumpBytes(display, window);
        return after == before;
    });
    EXPECT_TRUE(still) << "the window never held still: " << program.GetErrors();
    Testing::XwdImage image = Testing::ReadXwd(after);
    EXPECT_TRUE(image.error.empty()) << image.error;
    if (bytes) *bytes = std::move(after);
    return image;
}

// A double click given by `give`, again until `opened` sees what it opens on a steady dump. The
// dump comes after a frame drawn once both clicks are handled, so a screen without it means the
// two came too far apart to be one double click (a loaded machine) and were two single clicks.
// At rest the first one does it.
inline bool DoubleClickUntil(Program& program, const std::function<void()>& give,
                             const std::function<bool()>& opened)
{
    return program.Until(
        [&]
        {
            give();
            return opened();
        });
}

// The plug-in pane's entries, top down: the runs of 20 or more rows of the entries' grey 48
// down a column of the side bar (its first 320 columns), from below the header to `last`.
struct PaneEntry
{
    int top = 0, bottom = 0;
    int Middle() const { return (top + bottom) / 2; }
};
inline std::vector<PaneEntry> PluginPaneEntries(const Testing::XwdImage& shown, int last = -1)
{
    constexpr int kEntryGrey = 48, kColumn = 320 - 70;
    if (last < 0 || last > shown.height) last = shown.height;
    std::vector<PaneEntry> entries;
    int run = 0;
    for (int y = 26; y <= last && kColumn < shown.width; ++y)
    {
        const std::uint8_t* p = y < shown.height ? &shown.rgb[3 * (std::size_t(y) * shown.width + kColumn)] : nullptr;
        if (y < last && p && p[0] == kEntryGrey && p[1] == kEntryGrey && p[2] == kEntryGrey)
        {
            ++run;
            continue;
        }
        if (run >= 20) entries.push_back({y - run, y - 1});
        run = 0;
    }
    return entries;
}

// The command line of the program's child that runs `tool` (from /proc), or empty.
inline std::vector<std::string> ChildCommand(pid_t parent, const std::string& tool)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The parent's id is the second field after the parenthesised name.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> words;
        for (std::string word; std::getline(cmdline, word, '\0');)
            words.push_back(word);
        if (!words.empty() && std::filesystem::path(words[0]).filename() == tool) return words;
    }
    return {};
}

// A home under `dataHome` (its XDG_DATA_HOME) whose user has been through the quick-start guide,
// unless the program has settings there already.
inline void SeeTheGuide(const std::string& dataHome)
{
    if (std::filesystem::exists(std::filesystem::path(dataHome) / "Morvaine" / "Tessaline" / "prefs")) return;
    Strova::File::PropertySet settings;
    SeeTheGuide(settings);
    WriteProductSettings(dataHome, settings);
}

class ProgramWindow
{
protected:
    explicit ProgramWindow(const std::string& screen) : xserver(screen) {}

    // Starts the program with --stdin-keys on Mesa's software renderer, `environment` added,
    // and waits for its window and a frame drawn in it. Its home has seen the guide unless
    // `offerGuide` is set.
    void StartProgram(std::vector<std::string> environment)
    {
        for (const std::string& entry : environment)
            if (!offerGuide && entry.rfind("XDG_DATA_HOME=", 0) == 0) SeeTheGuide(entry.substr(14));
        environment.insert(environment.end(), {"LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe"});
        program = std::make_unique<Program>(std::vector<std::string>{"--stdin-keys"}, xserver.GetDisplay(), -1,
                                            environment);
        window = WaitForWindow(*program, xserver.GetDisplay());
        ASSERT_FALSE(window.empty()) << WindowMissing(*program);
        ASSERT_TRUE(program->Drawn()) << "no frame drawn in the window: " << program->GetErrors();
    }

    // xdotool on the display; the program goes on running and draws what it did.
    void Do(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(Testing::RunX(xserver.GetDisplay(), args).status, 0) << args[1] << " " << args.back();
        if (program)
        {
            EXPECT_TRUE(program->Drawn()) << program->GetErrors();
        }
    }
    void Click(int x, int y, const std::string& button, int count = 1)
    {
        Do({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        Do({"click", "--repeat", std::to_string(count), "--delay", "60", button});
    }
    void Move(int x, int y) { Do({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}); }
    // A first run's setup dialog closed, then the first entry of the Files pane the program
    // starts on opened: a click in the list's empty part focuses it, Down selects, Return opens.
    void OpenFirstFileOfTheFilesPane()
    {
        Do({"key", "--window", window, "Escape"});
        Move(150, 250);
        Do({"click", "1"});
        Do({"key", "--window", window, "Down"});
        Do({"key", "--window", window, "Return"});
    }
    Testing::XwdImage Shot() { return Dump(xserver.GetDisplay(), window); }
    // The window's dump once it holds still.
    Testing::XwdImage Steady(std::string* bytes = nullptr)
    {
        return SteadyDump(*program, xserver.GetDisplay(), window, bytes);
    }

    Testing::Xvfb xserver;
    std::unique_ptr<Program> program;
    std::string window;
    bool offerGuide = false;
};
} // namespace ProgramTest
