// A window the UI restart closes and opens again draws as a fresh start of the same state
// draws, and the X server reports no error meanwhile: the console switched on and off again
// from the keyboard (Control+Shift+D) rebuilds the window twice, and the Setup dialog's
// "Animated Transitions" switch once.
#include "program_window.h"
#include "screen_words.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
class RebuiltWindow : public ::testing::Test, protected ProgramTest::ProgramWindow
{
protected:
    RebuiltWindow() : ProgramWindow("1600x1000x24") {}

    void Start()
    {
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
        ASSERT_NO_FATAL_FAILURE(StartProgram(
            {"HOME=" + home.Native(), "XDG_DATA_HOME=" + home.Native("support"),
             "XDG_CONFIG_HOME=" + home.Native("config"), "XDG_CACHE_HOME=" + home.Native("cache")}));
    }

    // The program's window named "Tessaline" once it is another than `old`; empty when none
    // came. Frames go on being drawn meanwhile.
    std::string NextWindow(const std::string& old)
    {
        std::string found;
        program->Until(
            [&]
            {
                const Testing::ToolResult search = Testing::RunX(
                    xserver.GetDisplay(), {"xdotool", "search", "--onlyvisible", "--name", "^Tessaline$"});
                found =
                    search.status == 0 ? search.output.substr(0, search.output.find('\n')) : std::string();
                if (!program->Drawn()) return false;
                return !found.empty() && found != old;
            });
        return found != old ? found : std::string();
    }

    // Where words are read: the whole window; only the side bar's engine pane, whose small grey
    // names are read on their own; or only the window's middle, where the Setup dialog stands,
    // so what the window shows around it does not change how its captions read.
    enum class Area
    {
        kWindow,
        kPane,
        kDialog
    };
    // Clicks the middle of the first word read as `text` in the area once the window holds
    // still, `count` times; false when none is read. With `ending`, a word that ends in `text`,
    // in any case, counts too: the reader may run two words of one caption together.
    bool ClickWord(const std::string& text, Area area = Area::kWindow, int count = 1, bool ending = false)
    {
        const auto lower = [](std::string t) {
            for (char& c : t)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        const auto matches = [&](const std::string& word) {
            if (word == text) return true;
            return ending && word.size() >= text.size() &&
                   lower(word).compare(word.size() - text.size(), text.size(), lower(text)) == 0;
        };
        std::vector<ProgramTest::Word> words;
        const bool found = program->Until(
            [&]
            {
                const Testing::XwdImage shot = Steady();
                if (area == Area::kPane)
                    words = ProgramTest::ReadBoxWords(shot, 0, 40, 320, 400, home.Native("pane.ppm"));
                else if (area == Area::kDialog)
                    words = ProgramTest::ReadBoxWords(shot, shot.width / 2 - 200, 60, shot.width / 2 + 200,
                                                      shot.height - 60, home.Native("dialog.ppm"));
                else
                    words = ProgramTest::ReadWords(shot, home.Native("shot.ppm"));
                for (const ProgramTest::Word& word : words)
                    if (matches(word.text))
                    {
                        Click(word.CentreX(), word.CentreY(), "1", count);
                        return true;
                    }
                return false;
            });
        std::string read;
        for (const ProgramTest::Word& word : words)
            read += word.text + " ";
        EXPECT_TRUE(found) << "no \"" << text << "\" in: " << read;
        return found;
    }

    // A session of one Orisca engine, added from the plug-in pane by a double click, stored by
    // quitting; the Setup dialog a first run opens is left open for the next start.
    void StoreAnOriscaSession()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_TRUE(ClickWord("Orisca", Area::kPane, 2));
        Steady();
        Quit();
    }

    // Quits as Control+Q does: status 0, and nothing the server or the sanitizers reported.
    void Quit()
    {
        program->Type(17);
        EXPECT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
        for (const char* line : {"X error", "runtime error", "ERROR: AddressSanitizer"})
            EXPECT_EQ(program->GetErrors().find(line), std::string::npos) << line << ":\n"
                                                                          << program->GetErrors();
    }

    // Control+Shift+D in the window; true once the window has been made again.
    bool SwitchConsole()
    {
        Do({"key", "--window", window, "ctrl+shift+d"});
        const std::string next = NextWindow(window);
        if (next.empty()) return false;
        window = next;
        return true;
    }

    Testing::TempFolder home;
};

// How many pixels of the two dumps differ by more than `levels` in a channel (all of them when
// the sizes differ).
long Differing(const Testing::XwdImage& a, const Testing::XwdImage& b, int levels)
{
    if (a.width != b.width || a.height != b.height) return long(a.width) * a.height + 1;
    long count = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        for (std::size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > levels)
            {
                ++count;
                break;
            }
    return count;
}

// A stored Orisca engine: its editor's styles are the ones a rebuilt window must not take
// over from the window before.
TEST_F(RebuiltWindow, TheConsoleSwitchedOnAndOffAgainLeavesTheWindowAsAFreshStartDrawsIt)
{
    ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
    ASSERT_NO_FATAL_FAILURE(StoreAnOriscaSession());
    ASSERT_NO_FATAL_FAILURE(Start());
    // The Setup dialog closed: what a fresh start of this home shows from now on.
    Do({"key", "--window", window, "Escape"});
    const Testing::XwdImage fresh = Steady();
    ASSERT_GT(fresh.width, 100);

    ASSERT_TRUE(SwitchConsole()) << "not rebuilt with the console: " << program->GetErrors();
    Steady();
    ASSERT_TRUE(SwitchConsole()) << "not rebuilt without the console: " << program->GetErrors();
    const Testing::XwdImage rebuilt = Steady();
    EXPECT_EQ(Differing(fresh, rebuilt, 2), 0)
        << rebuilt.width << "x" << rebuilt.height << " against " << fresh.width << "x" << fresh.height;
    Quit();
}

// The Setup dialog, its "User Interface" page, its animation switch: the window is made again
// without animations; closed and quit, the next start with those settings draws the same
// screen.
TEST_F(RebuiltWindow, TheAnimationSwitchLeavesTheWindowAsAFreshStartWithoutAnimationsDrawsIt)
{
    ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
    ASSERT_NO_FATAL_FAILURE(StoreAnOriscaSession());
    ASSERT_NO_FATAL_FAILURE(Start());
    // "User Interface" is one caption: its middle is on the page's tab either way.
    ASSERT_TRUE(ClickWord("Interface", Area::kWindow, 1, true));
    ASSERT_TRUE(ClickWord("Animated", Area::kDialog));
    const std::string next = NextWindow(window);
    ASSERT_FALSE(next.empty()) << "not rebuilt: " << program->GetErrors();
    window = next;
    // Whatever dialog is left goes, as at the next start below.
    Do({"key", "--window", window, "Escape"});
    const Testing::XwdImage rebuilt = Steady();
    Quit();

    ASSERT_NO_FATAL_FAILURE(Start());
    Do({"key", "--window", window, "Escape"});
    const Testing::XwdImage fresh = Steady();
    EXPECT_EQ(Differing(fresh, rebuilt, 2), 0)
        << rebuilt.width << "x" << rebuilt.height << " against " << fresh.width << "x" << fresh.height;
    Quit();
}
} // namespace
