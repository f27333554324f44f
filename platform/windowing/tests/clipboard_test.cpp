/*
 * Checks the clipboard against a second real client, xclip, run as a child process on a private
 * Xvfb display that is started for each X11 test. The fixture selects the X11 backend on that
 * display and goes back to the headless one in TearDown, before its server member is destroyed.
 * Both ends of an exchange depend on this one thread: when xclip pastes from us, Finish must keep
 * dispatching our connection while it empties the pipe. In the other direction GetText is polled
 * until xclip has taken the selection. The last test needs no server and covers the in-process
 * clipboard and the replacement by a fake.
 */
#include "platform/runloop/application.h"
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "platform/runloop/x_connection.h"
#include "platform/windowing/clipboard.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines Bool and Status as macros.
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform::Windowing
{
namespace
{
// Asks `done` every few milliseconds until it holds; false when it never did.
template <class Done> bool Poll(Done&& done)
{
    // The steady clock keeps the limit right when the wall clock is changed during a run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    // The condition is tried before the limit is looked at, so one that already holds returns true
    // without a sleep, and it is tried at least once.
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= until) return false;
        usleep(5000);
    }
    return true;
}

// xclip (Debian package xclip) as the other program on the display.
class Xclip
{
public:
    // Starts xclip with pipes as its standard input and output. If a pipe cannot be made or the
    // spawn fails, m_pid stays -1 and Started is false.
    Xclip(const std::string& display, std::vector<std::string> args, const std::string& input = {})
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        args.insert(args.begin(), {"xclip", "-display", display});
        std::vector<char*> argv = Testing::SpawnVector(args);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The child must not keep the write end of its own input, or it would never see end of
        // file there.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawnp(&m_pid, "xclip", &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        // This write blocks until the pipe has taken the whole text, which for the 3 MB case means
        // that xclip is reading meanwhile.
        if (!input.empty())
        {
            EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
        }
        // Closing gives xclip its end of file; with -i it reads all its input before it takes the
        // selection.
        close(in[1]);
        m_out = out[0];
        // Non-blocking, so that Drain comes back when the pipe is empty and Finish can go on
        // dispatching.
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~Xclip()
    {
        // m_done means the process was already reaped; its number may then belong to another
        // process and must not be signalled.
        if (m_pid > 0 && !m_done)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    bool Started() const { return m_pid > 0; }

    // Serves our side of the exchange while xclip runs; its output once it has ended.
    std::string Finish(Runloop::XConnection& x)
    {
        // Dispatching and draining share one loop because xclip waits for our answer and can also
        // stall on a full pipe. If patience runs out, the result is what had arrived by then.
        Poll([&] {
            x.Dispatch();
            Drain();
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_done = true;
            return m_done;
        });
        // Picks up bytes written between the last Drain in the loop and the exit.
        Drain();
        return m_output;
    }

private:
    void Drain()
    {
        char buffer[65536];
        ssize_t n;
        // Ends at end of file (0) and also when nothing is waiting (-1).
        while ((n = read(m_out, buffer, sizeof buffer)) > 0)
            m_output.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_done = false;
    std::string m_output;
};

class X11ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsRunning()) << server.GetError();
        std::string error;
        ASSERT_TRUE(Runloop::SelectBackend(Runloop::Backend::kX11, server.GetDisplay(), error)) << error;
        x = Runloop::GetXConnection();
    }
    void TearDown() override
    {
        std::string error;
        Runloop::SelectBackend(Runloop::Backend::kHeadless, "", error);
    }

    // Whether a program owns the clipboard selection.
    bool OwnsClipboard() const
    {
        // Asks the server who the owner is without requesting the text, so it uses up none of
        // xclip's loops.
        return XGetSelectionOwner(x->GetDisplay(), XInternAtom(x->GetDisplay(), "CLIPBOARD", False)) != None;
    }

    Testing::Xvfb server;
    Runloop::XConnection* x = nullptr;
};

const std::string kText = "h\xC3\xA9llo \xE2\x88\x91 \xF0\x9F\x98\x80"; // héllo ∑ and an emoji

TEST_F(X11ClipboardTest, OtherProgramsPasteOurUtf8Text)
{
    GetClipboard().SetText(kText);
    EXPECT_EQ(GetClipboard().GetText(), kText) << "our own copy answers without a round trip";
    Xclip paste(server.GetDisplay(), {"-o", "-selection", "clipboard", "-target", "UTF8_STRING"});
    ASSERT_TRUE(paste.Started()) << "install the Debian package xclip (scripts/setup)";
    EXPECT_EQ(paste.Finish(*x), kText);
    // TARGETS asks the owner for the list of types it can deliver.
    Xclip targets(server.GetDisplay(), {"-o", "-selection", "clipboard", "-target", "TARGETS"});
    std::string offered = targets.Finish(*x);
    EXPECT_NE(offered.find("UTF8_STRING"), std::string::npos) << offered;
}

TEST_F(X11ClipboardTest, WeReadAnotherProgramsText)
{
    // The request counts rest on the order in which types are tried: UTF8_STRING, STRING, the MIME
    // name, then TEXT. Changing that order changes the numbers here.
    struct Case
    {
        std::string text;
        std::string target;
        const char* requests; // each of our requests ends one of xclip's loops
    } cases[] = {
        {kText, "UTF8_STRING", "1"},
        {"Gr\xFC\xDF"
         "e",
         "STRING", "2"}, // an owner with Latin-1 only: asked for UTF-8 first
        {std::string(3 << 20, 'x') + kText, "UTF8_STRING",
         "1"}, // large enough for xclip to send it in chunks
        {kText, "text/plain;charset=utf-8", "3"}, // an owner with the MIME name only
        {kText, "TEXT", "4"},                     // or TEXT only, answered in UTF-8
    };
    for (const Case& c : cases)
    {
        // With -quiet xclip stays in the foreground, so m_pid is the process that serves the
        // selection.
        Xclip copy(server.GetDisplay(),
                   {"-i", "-quiet", "-loops", c.requests, "-selection", "clipboard", "-target", c.target},
                   c.text);
        ASSERT_TRUE(copy.Started()) << "install the Debian package xclip (scripts/setup)";
        std::optional<std::string> got;
        // Until xclip owns the selection.
        Poll([&] { return (got = GetClipboard().GetText()).has_value(); });
        ASSERT_TRUE(got.has_value()) << c.target;
        // Latin-1 FC and DF become C3 BC and C3 9F, so five bytes are read as seven. The literal
        // is split because the hex escape would otherwise swallow the "e".
        std::string expected = c.target == "STRING" ? "Gr\xC3\xBC\xC3\x9F"
                                                      "e"
                                                    : c.text;
        EXPECT_EQ(got->size(), expected.size());
        EXPECT_TRUE(*got == expected) << c.target;
        // Waits for xclip to end, so the next case does not read this owner's text.
        copy.Finish(*x);
    }
}

TEST_F(X11ClipboardTest, APasteLargerThanWeWouldSendIsRefused)
{
    // The largest text one request carries (what we send at most), and a little more.
    long units = XExtendedMaxRequestSize(x->GetDisplay());
    // The extended size is 0 when the server lacks big requests. Units are four bytes: 65535 of
    // them give 262140 + 4096 = 266236 bytes of text.
    if (units == 0) units = XMaxRequestSize(x->GetDisplay());
    const std::string text(static_cast<std::size_t>(units) * 4 + 4096, 'y');
    Xclip copy(server.GetDisplay(), {"-i", "-quiet", "-loops", "1", "-selection", "clipboard"}, text);
    ASSERT_TRUE(copy.Started()) << "install the Debian package xclip (scripts/setup)";
    // GetText is also empty while nobody owns the selection, so ownership has to come first for
    // the refusal to mean anything.
    ASSERT_TRUE(Poll([&] { return OwnsClipboard(); })) << "xclip never took the selection";
    EXPECT_FALSE(GetClipboard().GetText().has_value());
}

TEST_F(X11ClipboardTest, AClipboardWithoutTextGivesNothing)
{
    EXPECT_FALSE(GetClipboard().GetText().has_value()) << "no owner";
    Xclip image(server.GetDisplay(), {"-i", "-quiet", "-selection", "clipboard", "-target", "image/png"},
                "\x89PNG");
    ASSERT_TRUE(image.Started());
    ASSERT_TRUE(Poll([&] { return OwnsClipboard(); })) << "xclip never took the selection";
    EXPECT_FALSE(GetClipboard().GetText().has_value());
}

TEST(Clipboard, HeadlessKeepsTextInTheProcessAndFakesRecord)
{
    std::string error;
    ASSERT_TRUE(Runloop::SelectBackend(Runloop::Backend::kHeadless, "", error));
    EXPECT_FALSE(GetClipboard().GetText().has_value());
    GetClipboard().SetText(kText);
    EXPECT_EQ(GetClipboard().GetText(), kText);

    FakeClipboard fake;
    SetClipboard(&fake);
    GetClipboard().SetText("a");
    EXPECT_EQ(GetClipboard().GetText(), "a");
    EXPECT_EQ(fake.sets, 1);
    EXPECT_EQ(fake.gets, 1);
    // The fake lives on this stack frame and has to be taken out before it goes. The "a" went to
    // the fake alone, so the earlier text is still there.
    SetClipboard(nullptr);
    EXPECT_EQ(GetClipboard().GetText(), kText);
}
} // namespace
} // namespace Platform::Windowing
