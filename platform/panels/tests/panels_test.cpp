/*
 * Covers the argument vectors built for zenity, the answers drawn from its output and exit status,
 * a quit during a box, and the fake and headless backends. The fixture's tests put shell scripts
 * named zenity or xdg-open first on the PATH, so Desktop runs its real spawn, read and wait code
 * while the script decides the outcome. One further test drives the real zenity on an X server of
 * its own. PATH, DISPLAY, the signal mask and the installed backend outlast a test, so each test
 * that changes one puts it back.
 */
#include "platform/panels/panels.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform::Panels;
namespace fs = std::filesystem;

namespace
{
// Stand-ins for zenity and xdg-open on the PATH: each writes its arguments, one per line,
// to a file and answers as told.
class PanelsDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/panels-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The folder comes first so that its scripts win over installed tools. The old PATH stays
        // behind it because some scripts need cat, touch or sleep.
        setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        fs::remove_all(m_folder);
    }

    // The answer lands between single quotes in the script, so it must not contain one itself. It
    // is printed with one line end added, as zenity does; an empty answer prints nothing at all.
    void WriteTool(const std::string& name, const std::string& answer, int status)
    {
        fs::path tool = m_folder / name;
        std::ofstream out(tool);
        out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
            << (m_folder / "arguments").string() << "'\n";
        if (!answer.empty()) out << "printf '%s\\n' '" << answer << "'\n";
        out << "exit " << status << "\n";
        // Closed before the script is run: the text must be written out, and Linux refuses to
        // execute a file that is still open for writing.
        out.close();
        chmod(tool.c_str(), 0755);
    }

    // Gives the arguments of the latest run, since each run overwrites the file. The program's own
    // name is not among them, and an argument with a line break would come back as several
    // entries.
    std::vector<std::string> Arguments()
    {
        std::ifstream in(m_folder / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_folder;
    std::string m_savedPath;
};
} // namespace

TEST(Panels, DialogArguments)
{
    // The folder has no trailing slash, so one is put between it and the name. The lower-case type
    // yields a second pattern in capitals.
    Request save{Kind::kSave, "Export", "/home/ada/Music", "take 1.wav", {"wav"}, false};
    EXPECT_EQ(Desktop::MakeDialogArguments(save),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Export", "--save",
                                        "--confirm-overwrite", "--filename=/home/ada/Music/take 1.wav",
                                        "--file-filter=wav | *.wav *.WAV"}));
    // With neither folder nor name there is no --filename argument. The last type holds a blank, a
    // bar and a star, so it is left out of both the label and the patterns, while the other two
    // remain.
    Request open{Kind::kOpen, "-rf", "", "", {"wav", "aif", "bad type|*"}, false};
    EXPECT_EQ(Desktop::MakeDialogArguments(open),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=-rf",
                                        "--file-filter=wav aif | *.wav *.WAV *.aif *.AIF"}));
    // A folder that already ends with a slash does not get a second one.
    Request folder{Kind::kFolder, "Pick", "/data/", "", {}, true};
    EXPECT_EQ(Desktop::MakeDialogArguments(folder),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Pick", "--directory",
                                        "--filename=/data/"}));
}

TEST_F(PanelsDesktop, ArgumentsArriveWithoutAShell)
{
    WriteTool("zenity", "/chosen/dir/", 0);
    // Had a shell read the title, the touch inside it would create the file whose absence is
    // checked at the end.
    std::string hostile = "$(touch " + (m_folder / "pwned").string() + "); \"q\" 'x' `id` a b";
    Answer answer = Desktop().Run({Kind::kFolder, hostile, "/tmp", "", {}, false});
    EXPECT_TRUE(answer.confirmed);
    // The script printed a trailing slash, which Run takes off.
    EXPECT_EQ(answer.path, "/chosen/dir");
    std::vector<std::string> arguments = Arguments();
    // The vector built for this request has five entries; the script does not list its own name,
    // so four remain and the title is at index 1.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[1], "--title=" + hostile);
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
}

TEST_F(PanelsDesktop, ChosenPathsComeBackByteForByte)
{
    // zenity prints the chosen path and one line end; a name holds any byte but "/" and NUL.
    const std::string hostile = "/d/it's \"q\" $(touch " + (m_folder / "pwned").string() + ") `id`.wav";
    // The first name ends with a line end of its own, so the output ends with two and Run may
    // remove only one. The single byte \xe9 is not valid UTF-8 and must pass through unchanged.
    const std::vector<std::string> names = {"/d/end\n",     "/d/mid\nname.wav", "/d/cr\r",
                                            "/d/caf\xe9.wav", "/d/-rf",           hostile,
                                            "/" + std::string(4090, 'x')};
    // The name is read from a file, because a name with a single quote would break the quoting
    // that WriteTool uses.
    const fs::path answer = m_folder / "answer";
    {
        // The inner block closes the stream before the script is made executable and run.
        std::ofstream out(m_folder / "zenity");
        out << "#!/bin/sh\ncat '" << answer.string() << "'\nprintf '\\n'\n";
    }
    chmod((m_folder / "zenity").c_str(), 0755);
    for (const std::string& name : names)
    {
        std::ofstream(answer, std::ios::binary) << name;
        const Answer got = Desktop().Run({Kind::kSave, "t", "", "", {}, false});
        EXPECT_TRUE(got.confirmed);
        EXPECT_EQ(got.path, name);
    }
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
}

// Each answers cancel; only a box that never came up says why.
TEST_F(PanelsDesktop, CancelAndMissingToolAnswerCancel)
{
    const Request request{Kind::kOpen, "t", "", "", {}, false};
    // Status 5 comes with a usable path, yet the answer is a cancel, because a path counts only
    // with status 0. Statuses other than 0, 1 and 5 also fill in the reason, even when a path was
    // printed.
    const struct
    {
        const char* printed;
        int status;
        const char* unavailable;
    } cases[] = {{"", 1, ""},
                 {"/a/b", 5, ""},
                 // What zenity prints, with success, for a file whose path is no UTF-8: nothing to open.
                 {"(null)", 0, ""},
                 {"", 255, "zenity ended with status 255"},
                 {"/a/b", 2, "zenity ended with status 2"}};
    for (const auto& c : cases)
    {
        WriteTool("zenity", c.printed, c.status);
        const Answer answer = Desktop().Run(request);
        EXPECT_FALSE(answer.confirmed) << c.status;
        EXPECT_EQ(answer.unavailable, c.unavailable) << c.status;
    }
    WriteTool("zenity", "/a/b", 0);
    EXPECT_TRUE(Desktop().Run(request).unavailable.empty());
    fs::remove(m_folder / "zenity");
    // The folder alone, so that a zenity installed on the machine cannot be found in place of the
    // removed script.
    setenv("PATH", m_folder.c_str(), 1);
    const Answer missing = Desktop().Run(request);
    EXPECT_FALSE(missing.confirmed);
    EXPECT_EQ(missing.unavailable, "zenity was not found on the PATH");
    // Found but not runnable.
    WriteTool("zenity", "", 0);
    // Without the execute bit the start fails with an error other than ENOENT, which selects the
    // other message. Only its beginning is compared, as the rest is the system's own error text.
    chmod((m_folder / "zenity").c_str(), 0644);
    EXPECT_EQ(Desktop().Run(request).unavailable.rfind("zenity could not be started (", 0), 0u);
}

TEST_F(PanelsDesktop, OpenPassesOneArgumentAndReportsTheOutcome)
{
    WriteTool("xdg-open", "", 0);
    // Open waits for a quick program to end, so the arguments file is complete when it is read.
    // The blank, the semicolon and the $(id) must arrive within one argument.
    EXPECT_TRUE(Desktop().Open("https://example.org/a b?x=1;y=$(id)", true));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"https://example.org/a b?x=1;y=$(id)"}));
    // A document name that begins with a dash gets "./" in front; a web address is passed on as it
    // is.
    EXPECT_TRUE(Desktop().Open("-n.wav", false));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"./-n.wav"}));
    WriteTool("xdg-open", "", 4);
    EXPECT_FALSE(Desktop().Open("/no/such/file", false));
}

TEST(Panels, MessageArguments)
{
    // One button: the kind's own box; two: a question box with the kind's icon.
    Message error{Icon::kError, "Could not start", "--help\n<b>bold</b> & more", {"OK"}};
    // The text begins like an option and contains a line break and markup, but stays one argument
    // behind "--text=".
    EXPECT_EQ(Desktop::MakeMessageArguments(error),
              (std::vector<std::string>{"zenity", "--error", "--title=Could not start",
                                        "--text=--help\n<b>bold</b> & more", "--no-markup", "--ok-label=OK"}));
    Message warning{Icon::kWarning, "W", "t", {"OK"}};
    EXPECT_EQ(Desktop::MakeMessageArguments(warning)[1], "--warning");
    Message question{Icon::kInformation, "Save?", "t", {"Yes", "No"}};
    EXPECT_EQ(Desktop::MakeMessageArguments(question),
              (std::vector<std::string>{"zenity", "--question", "--icon-name=dialog-information", "--title=Save?",
                                        "--text=t", "--no-markup", "--ok-label=Yes", "--cancel-label=No"}));
    // With two buttons the kind shows only in the icon, at index 2 after "--question"; with one
    // button it is the option at index 1.
    Message replace{Icon::kWarning, "R", "t", {"OK", "Cancel"}};
    EXPECT_EQ(Desktop::MakeMessageArguments(replace)[2], "--icon-name=dialog-warning");
}

TEST_F(PanelsDesktop, MessageAnswerFollowsHowTheBoxEnded)
{
    // zenity's exit status -> the button answered, for two buttons and for one.
    const int cases[][3] = {{0, 0, 0}, {1, 1, 0}, {5, 1, 0}, {255, -1, -1}, {3, -1, -1}};
    const std::string hostile = "$(touch " + (m_folder / "pwned").string() + "); 'q' `id`";
    for (const auto& c : cases)
    {
        WriteTool("zenity", "", c[0]);
        EXPECT_EQ(Desktop().Show({Icon::kWarning, hostile, "x", {"OK", "Cancel"}}), c[1]) << "status " << c[0];
        EXPECT_EQ(Desktop().Show({Icon::kError, "t", "x", {"OK"}}), c[2]) << "status " << c[0];
    }
    EXPECT_FALSE(fs::exists(m_folder / "pwned"));
    // Returns before anything is started, so the script still in the folder plays no part.
    EXPECT_EQ(Desktop().Show({Icon::kError, "t", "x", {}}), -1) << "a box needs a button";
    fs::remove(m_folder / "zenity");
    setenv("PATH", m_folder.c_str(), 1);
    EXPECT_EQ(Desktop().Show({Icon::kError, "t", "x", {"OK"}}), -1) << "no zenity: nothing shown";
}

// A quit signal while a box waits for the user: the box goes, the answer is a cancel, and the
// signal stays pending for the run loop that quits the program. The stand-in zenity sends the
// signal to us and would answer yes and a path later, which a box left open gives.
TEST_F(PanelsDesktop, QuitSignalEndsTheBoxAndStaysPending)
{
    sigset_t quit, previous;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    // Must come before the script runs: QuitWatch watches only signals it finds blocked, and an
    // unblocked SIGTERM would by default end the test process.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &quit, &previous), 0);
    // Tells whether SIGTERM was pending and then removes it, so that the next step starts with
    // none. The state is read before the loop clears it, and the zero time-out makes sigtimedwait
    // return at once when nothing is left.
    auto taken = [&] {
        sigset_t pending;
        sigpending(&pending);
        const bool was = sigismember(&pending, SIGTERM) == 1;
        timespec none{0, 0};
        while (sigtimedwait(&quit, nullptr, &none) == SIGTERM)
        {
        }
        return was;
    };
    const fs::path started = m_folder / "started";
    {
        std::ofstream out(m_folder / "zenity");
        // Spawn starts the script as a direct child, so $PPID is this process. The signal goes out
        // well before the path would be printed, which leaves ten seconds in which Run has to give
        // up.
        out << "#!/bin/sh\ntouch '" << started.string() << "'\nkill -TERM $PPID\nsleep 10\n"
            << "echo /chosen/file\nexit 0\n";
    }
    chmod((m_folder / "zenity").c_str(), 0755);
    const Request open{Kind::kOpen, "Open", "/tmp", "", {}, false};
    const Message question{Icon::kWarning, "Replace?", "x", {"Yes", "No"}};

    // The signal wakes the wait on the script's output, and Run then kills the script instead of
    // sitting out its sleep.
    Answer answer = Desktop().Run(open);
    EXPECT_FALSE(answer.confirmed);
    EXPECT_EQ(answer.path, "");
    EXPECT_TRUE(taken()) << "the dialog took the signal away from the loop";
    EXPECT_EQ(Desktop().Show(question), 1) << "a quit answers as a closed box";
    EXPECT_TRUE(taken()) << "the message box took the signal away from the loop";

    // One already pending shows no box at all.
    fs::remove(started);
    // One signal serves both calls below, since QuitWatch polls its descriptor without reading the
    // signal from it.
    kill(getpid(), SIGTERM);
    EXPECT_FALSE(Desktop().Run(open).confirmed);
    EXPECT_EQ(Desktop().Show(question), 1);
    EXPECT_FALSE(fs::exists(started));
    EXPECT_TRUE(taken());
    // Comes after the last taken(), because a SIGTERM still pending would be delivered as soon as
    // it is unblocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The real zenity on a private X server, answered with xdotool: the key that presses the
// default button, and the one that closes the box.
TEST(PanelsZenity, MessageBoxOnAnXServerAnswersTheButtonPressed)
{
    // Declared before the server, so that a failed step ends the server first, which ends
    // zenity, and waiting for its answer cannot hang.
    std::vector<std::future<int>> answers;
    Testing::Xvfb server("1024x768x24");
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    // zenity finds the server as any program does.
    struct Display
    {
        // Spawn passes our environment on to zenity, so DISPLAY has to be set before the first
        // Show.
        explicit Display(const std::string& display)
        {
            if (const char* saved = std::getenv("DISPLAY")) m_saved = saved;
            setenv("DISPLAY", display.c_str(), 1);
        }
        ~Display() { m_saved ? (void)setenv("DISPLAY", m_saved->c_str(), 1) : (void)unsetenv("DISPLAY"); }
        // Holds no value when DISPLAY was unset, so that the destructor removes the variable
        // instead of leaving it set to an empty text.
        std::optional<std::string> m_saved;
    } display(server.GetDisplay());

    // Every title is different, so the search for one box cannot match the window of another.
    struct Case
    {
        Message message;
        const char* key;
        int answer;
    } cases[] = {
        {{Icon::kWarning, "Tessaline question 1", "Replace the file?\nIt exists.", {"Replace", "Keep"}}, "Return", 0},
        {{Icon::kWarning, "Tessaline question 2", "Replace the file?", {"Replace", "Keep"}}, "Escape", 1},
        {{Icon::kError, "Tessaline error 3", "Could not start OpenGL 2.1", {"OK"}}, "Return", 0},
    };
    for (const Case& c : cases)
    {
        // Show blocks until the box is answered, so it runs on its own thread while this one finds
        // the window and presses the key.
        answers.push_back(std::async(std::launch::async, [&c] { return Desktop().Show(c.message); }));
        const Testing::ToolResult found = Testing::RunX(
            server.GetDisplay(), {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + c.message.title + "$"});
        ASSERT_EQ(found.status, 0) << c.message.title << " never came up (zenity: install the Debian package "
                                   << "zenity, scripts/setup): " << found.output;
        // The search prints one window id per line; the first is used.
        const std::string window = found.output.substr(0, found.output.find('\n'));
        // The key goes to whichever window has the focus, so the box is focused first, within the
        // same xdotool run.
        const Testing::ToolResult pressed =
            Testing::RunX(server.GetDisplay(), {"xdotool", "windowfocus", "--sync", window, "key", c.key});
        ASSERT_EQ(pressed.status, 0) << pressed.output;
        // A limited wait, so that a key press that never reached the box fails the test here
        // instead of blocking in get().
        ASSERT_EQ(answers.back().wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.message.title;
        EXPECT_EQ(answers.back().get(), c.answer) << c.message.title;
    }
}

TEST(Panels, FakeQueuesAnswersAndRecords)
{
    Fake fake;
    fake.answers.push_back({true, "/a.wav"});
    EXPECT_EQ(fake.Run({Kind::kOpen, "One", "", "", {"wav"}, false}).path, "/a.wav");
    // The only queued answer is used up, so this is a cancel, but the request is recorded all the
    // same.
    EXPECT_FALSE(fake.Run({Kind::kSave, "Two", "", "", {}, false}).confirmed);
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[1].title, "Two");
    fake.openResult = false;
    EXPECT_FALSE(fake.Open("x", false));
    EXPECT_EQ(fake.opened, (std::vector<std::pair<std::string, bool>>{{"x", false}}));

    SetBackend(&fake);
    EXPECT_EQ(&GetBackend(), &fake);
    // Uninstalled before the fake goes out of scope, because SetBackend keeps only the pointer.
    SetBackend(nullptr);
    EXPECT_NE(&GetBackend(), &fake);
    EXPECT_FALSE(Headless().Run({}).confirmed);
    EXPECT_FALSE(Headless().Open("https://example.org", true));
    EXPECT_EQ(Headless().Show({Icon::kError, "t", "x", {"OK"}}), -1);

    // One choice for two boxes: the first takes the 0, the second falls back to its last button.
    fake.choices = {0};
    EXPECT_EQ(fake.Show({Icon::kError, "One", "x", {"Yes", "No"}}), 0);
    EXPECT_EQ(fake.Show({Icon::kError, "Two", "x", {"Yes", "No"}}), 1) << "out of choices: the last button";
    ASSERT_EQ(fake.messages.size(), 2u);
    EXPECT_EQ(fake.messages[1].title, "Two");
}
