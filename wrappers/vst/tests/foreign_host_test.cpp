// The built plug-ins in a host of another maker's (tests/foreign_host): its own process, its own
// X window under a private server, none of our libraries; the test drives it line by line and
// reads the server's pixels itself, as a user would see them.
#include "app/tests/stored_settings.h"
#include "app/ui/shell/main_view.h"
#include "quib/instance.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/tool_runner.h"
#include "testing/temp_folder.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "wrappers/au/tests/host/a4_sound.h"
#ifdef TESSALINE_PROGRAM
#include "app/tests/program/program_runner.h"
#endif

// The plug-in builds are left out with -DTESSALINE_VST=OFF, and what loads them with them.
#ifdef TESSALINE_VST_PRODUCT
namespace
{
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The host program, its standard input and output as lines.
class ForeignHost
{
public:
    ForeignHost(const std::string& plugin, const std::vector<std::string>& environment,
                const std::vector<std::string>& options = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool given = false;
            for (const std::string& mine : environment)
                given = given || mine.compare(0, name.size(), name) == 0;
            if (!given) env.push_back(entry);
        }
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<std::string> args = {TESSALINE_FOREIGN_HOST, plugin};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ForeignHost()
    {
        if (m_pid > 0 && ExitStatus(0) < 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
    }

    void Send(const std::string& command)
    {
        const std::string line = command + "\n";
        ASSERT_EQ(write(m_in, line.data(), line.size()), ssize_t(line.size()));
    }
    // The next line it answers, empty when none comes in the time.
    std::string Line(double seconds = Testing::kPatience)
    {
        const double until = Now() + seconds;
        for (;;)
        {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_said += line + "\n";
                return line;
            }
            const double left = until - Now();
            if (left <= 0) return {};
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return {};
            m_buffer.append(chunk, std::size_t(n));
        }
    }
    // Sends the command and answers the first line after it that begins with `word`.
    std::string Ask(const std::string& command, const std::string& word, double seconds = Testing::kPatience)
    {
        Send(command);
        for (std::string line = Line(seconds); !line.empty() || false; line = Line(seconds))
            if (line.rfind(word, 0) == 0) return line;
        return {};
    }
    // Exit status once ended within the time, else -1.
    int ExitStatus(double seconds)
    {
        const double until = Now() + seconds;
        for (;;)
        {
            if (m_exited) return m_status;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            if (Now() >= until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    bool Started() const { return m_pid > 0; }
    // The end of its input, as when a script of commands has been read through.
    void EndInput()
    {
        if (m_in >= 0) close(m_in);
        m_in = -1;
    }
    const std::string& Said() const { return m_said; }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer, m_said;
    bool m_exited = false;
    int m_status = -1;
};
// The host's window as the server shows it (its children's pixels included), 0xRRGGBB a pixel.
struct Shot
{
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // The share of the box's pixels that are exactly this colour.
    double Share(unsigned long colour, int x0, int y0, int x1, int y1) const
    {
        long same = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all)
                same += At(x, y) == colour;
        return all ? double(same) / double(all) : 0;
    }
};
Shot Take(::Display* x, ::Window window)
{
    Shot shot;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, window, &a)) return shot;
    XImage* image = XGetImage(x, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int px = 0; px < a.width; ++px)
            shot.pixels.push_back(XGetPixel(image, px, y) & 0xFFFFFF);
    XDestroyImage(image);
    return shot;
}
std::vector<::Window> Children(::Display* x, ::Window window)
{
    ::Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, window, &root, &parent, &list, &count)) return {};
    std::vector<::Window> out(list, list + count);
    if (list) XFree(list);
    return out;
}
bool Until(const std::function<bool()>& done, double seconds = Testing::kPatience)
{
    const double until = Now() + seconds;
    while (!done())
    {
        if (Now() > until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
unsigned long Grey(int level) { return (unsigned long)(level) * 0x010101ul; }

// The sheets' places and colours (plain numbers in the sheets are pixels): the side bar 320 wide,
// its head row of tabs 28 high in grey 30; the Files pane's list (Browser: fill grey 30) under
// its header row of 26 (fill grey 38), rows of 20; the main header 32 high (28 points at the
// product's scale of 1.125) in grey 40, its separators white at 30/255 over it.
constexpr int kSideBar = 320, kHeadRow = 28, kHeader = 32, kBrowserHeader = 26, kRow = 20;
const unsigned long kHeaderGrey = Grey(40), kTabsGrey = Grey(30), kListGrey = Grey(30);
const unsigned long kSeparator = Grey(int(40 + (255 - 40) * 30 / 255.0 + 0.5));

// The library settings a user's earlier session left: the side bar on the Files pane (2), in
// that folder, and the quick-start guide seen.
void SeedFilesPane(const std::string& home, const std::string& folder)
{
    using namespace Strova;
    Array<u8> record;
    Data::Encoder encoder(record);
    encoder.Append(u8(2));
    const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(folder.c_str()));
    Data::Encode(encoder, wide.GetView());
    File::PropertySet settings;
    Quib::Detail::StoreSetting(settings, Tessaline::MainView::kStateKey, record.GetView());
    ProgramTest::SeeTheGuide(settings);
    ProgramTest::WriteProductSettings(home + "/.local/share", settings);
}

class ForeignHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.IsRunning()) << server.GetError();
        x = XOpenDisplay(server.GetDisplay().c_str());
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override
    {
        if (x) XCloseDisplay(x);
    }
    // The host's environment: the user's home, the test's server, Mesa's software renderer.
    std::vector<std::string> Environment() const
    {
        return {"HOME=" + home.Path(), "XDG_DATA_HOME=" + home.Path() + "/.local/share",
                "XDG_CACHE_HOME=" + home.Path() + "/.cache", "XDG_CONFIG_HOME=" + home.Path() + "/.config",
                "DISPLAY=" + server.GetDisplay(), "LIBGL_ALWAYS_SOFTWARE=1", "GALLIUM_DRIVER=llvmpipe",
                // The host ends with _exit, as hosts that keep their libraries do: no leak check.
                "ASAN_OPTIONS=detect_leaks=0"};
    }
    // A click as the user makes it: the pointer moved there, the button pressed and released.
    bool Click(int atX, int atY, int clicks = 1)
    {
        return Testing::RunX(server.GetDisplay(), {"xdotool", "mousemove", std::to_string(atX), std::to_string(atY),
                                                   "click", "--repeat", std::to_string(clicks), "1"})
                   .status == 0;
    }

    // The editor opened in the host's window: that window, the size the plug-in reports, and
    // the one child it holds at that size once the server shows it.
    struct Opened
    {
        unsigned long window = 0;
        int width = 0, height = 0;
    };
    Opened Open(ForeignHost& host)
    {
        Opened o;
        int answer = 0;
        const std::string line = host.Ask("open", "open ");
        EXPECT_EQ(std::sscanf(line.c_str(), "open %d %lu %d %d", &answer, &o.window, &o.width, &o.height), 4)
            << host.Said();
        EXPECT_EQ(answer, 1);
        EXPECT_GT(o.width, kSideBar);
        EXPECT_GT(o.height, kHeader);
        EXPECT_TRUE(Until(
            [&]
            {
                const std::vector<::Window> children = Children(x, o.window);
                XWindowAttributes a{};
                if (children.size() != 1 || !XGetWindowAttributes(x, children[0], &a)) return false;
                return a.map_state == IsViewable && a.width == o.width && a.height == o.height && a.x == 0 && a.y == 0;
            }))
            << "the editor is one child of the host's window, " << o.width << " x " << o.height;
        return o;
    }
    // Drawn: the header and the side bar's tabs in the sheets' colours, and, with the Files pane
    // shown, its list's fill. The header ends at its 32nd row and holds a separator column.
    Shot Drawn(const Opened& o, bool files)
    {
        Shot shot;
        auto header = [&] { return shot.Share(kHeaderGrey, kSideBar + 8, 2, o.width - 40, kHeader - 2); };
        auto tabs = [&] { return shot.Share(kTabsGrey, 0, 2, kSideBar, kHeadRow - 2); };
        EXPECT_TRUE(Until(
            [&]
            {
                shot = Take(x, o.window);
                return shot.width >= o.width && shot.height >= o.height && header() > 0.7 && tabs() > 0.6 &&
                       (!files ||
                        shot.Share(kListGrey, 0, kHeadRow + kBrowserHeader + 3 * kRow, kSideBar, o.height - 40) > 0.9);
            }))
            << "header " << header() << ", tabs " << tabs();
        if (shot.width < o.width) return shot;
        EXPECT_EQ(shot.At(o.width / 2, kHeader - 1), kHeaderGrey);
        EXPECT_NE(shot.At(o.width / 2, kHeader), kHeaderGrey);
        int separators = 0;
        for (int px = kSideBar; px < o.width; ++px)
            separators += shot.At(px, kHeader / 2) == kSeparator && shot.At(px - 1, kHeader / 2) == kHeaderGrey;
        EXPECT_GT(separators, 0) << "no separator of grey " << (kSeparator & 0xFF) << " in the header";
        return shot;
    }
    // Closed: the host's window holds no child and shows its own colour again; then the host ends.
    void CloseAndQuit(ForeignHost& host, const Opened& o)
    {
        EXPECT_EQ(host.Ask("close", "closed"), "closed");
        EXPECT_TRUE(Until([&] { return Children(x, o.window).empty(); })) << "the editor left the host's window";
        Shot shot;
        EXPECT_TRUE(Until(
            [&]
            {
                shot = Take(x, o.window);
                return shot.width > 0 && shot.Share(kHostColour, 0, 0, shot.width, shot.height) == 1.0;
            }))
            << "the host's window is as it was";
        EXPECT_EQ(host.Ask("quit", "bye"), "bye");
        EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
    }

    // The current instance's state saved in the home under the name (one word); its path.
    std::string Save(ForeignHost& host, const std::string& name)
    {
        const std::string path = home.Path() + "/" + name;
        EXPECT_EQ(host.Ask("save " + path, "saved ").rfind("saved ", 0), 0u) << host.Said();
        return path;
    }

    // The host's own window colour (tests/foreign_host).
    static constexpr unsigned long kHostColour = 0x203040;
    Testing::Xvfb server{"1600x1000x24"};
    Testing::TempFolder home{"foreign-host-home"};
    ::Display* x = nullptr;
};

// The whole road of a user in another maker's host: the editor inside the host's window at the
// size the plug-in reports, drawn, an instrument opened from the Files pane with a click, its
// note in tune, and the host's window as it was once the editor is closed.
TEST_F(ForeignHostTest, TheInstrumentsEditorShowsInTheHostsWindowOpensA4AndLeavesTheWindowOnClose)
{
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    SeedFilesPane(home.Path(), folder);
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();

    const Opened o = Open(host);
    ASSERT_FALSE(HasFailure());
    const int width = o.width, height = o.height;
    const unsigned long window = o.window;
    Shot shot = Drawn(o, true);
    ASSERT_GE(shot.width, width);

    // Keys reach the editor under the pointer: F1 switches the header's info button.
    auto header = [&](const Shot& s)
    {
        std::vector<unsigned long> box;
        for (int py = 0; py < kHeader; ++py)
            for (int px = kSideBar; px < width; ++px)
                box.push_back(s.At(px, py));
        return box;
    };
    // The pointer over the content first, and the header steady under it.
    ASSERT_EQ(Testing::RunX(server.GetDisplay(), {"xdotool", "mousemove", std::to_string(width / 2),
                                                  std::to_string(height / 2)})
                  .status,
              0);
    std::vector<unsigned long> unpressed = header(shot);
    EXPECT_TRUE(Until(
        [&]
        {
            std::vector<unsigned long> now = header(Take(x, window));
            const bool steady = now == unpressed;
            unpressed = std::move(now);
            return steady;
        }));
    ASSERT_EQ(Testing::RunX(server.GetDisplay(), {"xdotool", "key", "F1"}).status, 0);
    EXPECT_TRUE(Until(
        [&]
        {
            shot = Take(x, window);
            return shot.width >= width && header(shot) != unpressed;
        }))
        << "F1 changed nothing in the header";

    // The Files pane lists the folder, a4.sfz on its first row (a4.wav sorts after it): ink on
    // that row, and a double click there opens it, which changes the content beside the side bar.
    const int row = kHeadRow + kBrowserHeader + kRow / 2;
    EXPECT_LT(shot.Share(kListGrey, 4, row - 6, 80, row + 6), 0.95) << "no entry on the Files pane's first row";
    auto content = [&](const Shot& s)
    {
        std::vector<unsigned long> box;
        for (int py = kHeader + 8; py < height - 8; py += 2)
            for (int px = kSideBar + 8; px < width - 8; px += 2)
                box.push_back(s.At(px, py));
        return box;
    };
    const std::vector<unsigned long> before = content(shot);
    ASSERT_TRUE(Click(kSideBar / 4, row, 2));
    EXPECT_TRUE(Until(
        [&]
        {
            shot = Take(x, window);
            return shot.width >= width && content(shot) != before;
        }))
        << "nothing opened";

    const std::string played = home.Path() + "/played.raw";
    ASSERT_EQ(host.Ask("play 200 " + played, "played"), "played") << host.Said();
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(played);
    // The left output comes first, the whole take.
    ASSERT_GE(bytes.size(), 200u * 512u * sizeof(float));
    std::vector<float> left(200u * 512u);
    std::memcpy(left.data(), bytes.data(), left.size() * sizeof(float));
    float loudest = 0;
    for (float sample : left)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.01f) << "note 69 sounds";
    EXPECT_LT(std::abs(A4Sound::CentsFromA4(left, 44100.0)), 2.0);

    CloseAndQuit(host, o);
    std::filesystem::remove_all(folder);
}

#ifdef TESSALINE_A4_CHUNK_MAKER
// The state of an instrument that opened a4, written into the home as "a4.state"; the folder of
// its sample goes with it.
struct A4State
{
    explicit A4State(const std::string& home)
        : folder(A4Sound::WriteA4()),
          chunk(folder.empty() ? std::vector<std::uint8_t>()
                               : A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER)),
          path(home + "/a4.state")
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
    }
    ~A4State()
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    const std::string folder;
    const std::vector<std::uint8_t> chunk;
    const std::string path;
};

// Two instruments in one host, each with its editor: one plays a4 while the other's editor
// closes and opens again and that instance ends with its editor open; the note plays on
// unbroken, the player's state is its own before and after, and the host ends with its
// editor open.
TEST_F(ForeignHostTest, OneOfTwoInstrumentsEndsWhileTheOtherPlaysOn)
{
    const A4State a4(home.Path());
    ASSERT_FALSE(a4.folder.empty()) << "sox made the sample (package sox)";
    ASSERT_FALSE(a4.chunk.empty()) << "see " << a4.folder << "/maker.log";
    auto state = [&](ForeignHost& host, const std::string& name)
    {
        const std::string path = home.Path() + "/" + name;
        EXPECT_EQ(host.Ask("save " + path, "saved ").rfind("saved ", 0), 0u) << host.Said();
        return Testing::ReadWholeFile(path);
    };

    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    EXPECT_EQ(host.Ask("restore " + a4.path, "restored "), "restored " + std::to_string(a4.chunk.size()));
    const Opened player = Open(host);
    ASSERT_EQ(host.Ask("new", "new "), "new 1 305") << host.Said();
    const Opened other = Open(host);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(other.window, player.window);
    EXPECT_EQ(host.Ask("use 0", "using "), "using 0");
    const std::vector<unsigned char> before = state(host, "player-before");
    ASSERT_FALSE(before.empty());

    const std::string played = home.Path() + "/played.raw";
    constexpr int kBlocks = 200;
    EXPECT_EQ(host.Ask("start " + std::to_string(kBlocks) + " " + played + " paced=1", "started"), "started");
    EXPECT_EQ(host.Ask("use 1", "using "), "using 1");
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    EXPECT_TRUE(Until([&] { return Children(x, other.window).empty(); }));
    EXPECT_EQ(host.Ask("open", "open ").rfind("open 1 ", 0), 0u);
    EXPECT_EQ(host.Ask("drop", "dropped "), "dropped 1");
    EXPECT_EQ(host.Ask("use 0", "using "), "using 0");
    EXPECT_EQ(host.Ask("wait", "played"), "played") << host.Said();

    // The left output's whole take comes first.
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(played);
    ASSERT_GE(bytes.size(), std::size_t(kBlocks) * 512u * sizeof(float));
    std::vector<float> left(std::size_t(kBlocks) * 512u);
    std::memcpy(left.data(), bytes.data(), left.size() * sizeof(float));
    EXPECT_LT(std::abs(A4Sound::CentsFromA4(left, 44100.0)), 2.0);
    float quietest = 1;
    for (std::size_t from = 4410; from + 1024 < 84000; from += 1024)
        quietest = std::min(quietest, A4Sound::Loudest(left, from, from + 1024));
    EXPECT_GT(quietest, 0.3f) << "the note sounds unbroken through its sample's two seconds";
    EXPECT_EQ(state(host, "player-after"), before) << "the player's state is its own";

    EXPECT_TRUE(Until([&] { return Children(x, player.window).size() == 1; }));
    EXPECT_EQ(host.Ask("quit", "bye"), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

// A host starts a track with its note and its controller state in one block, more events
// than a block usually brings: the note sounds on through the take.
TEST_F(ForeignHostTest, ANoteThatComesWithManyControllersInTheFirstBlockSoundsOn)
{
    const A4State a4(home.Path());
    ASSERT_FALSE(a4.folder.empty()) << "sox made the sample (package sox)";
    ASSERT_FALSE(a4.chunk.empty()) << "see " << a4.folder << "/maker.log";
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    EXPECT_EQ(host.Ask("restore " + a4.path, "restored "), "restored " + std::to_string(a4.chunk.size()));
    const std::string played = home.Path() + "/played.raw";
    constexpr int kBlocks = 100;
    ASSERT_EQ(host.Ask("play " + std::to_string(kBlocks) + " " + played + " controllers=60", "played"), "played")
        << host.Said();
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(played);
    ASSERT_GE(bytes.size(), std::size_t(kBlocks) * 512u * sizeof(float));
    std::vector<float> left(std::size_t(kBlocks) * 512u);
    std::memcpy(left.data(), bytes.data(), left.size() * sizeof(float));
    float quietest = 1;
    for (std::size_t from = 1024; from + 1024 < left.size() - 512; from += 1024)
        quietest = std::min(quietest, A4Sound::Loudest(left, from, from + 1024));
    EXPECT_GT(quietest, 0.3f) << "the note sounds from its first block to its last";
    EXPECT_LT(std::abs(A4Sound::CentsFromA4(left, 44100.0)), 2.0);
    EXPECT_EQ(host.Ask("quit", "bye"), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

// A plug-in inserted anew starts from the default patch: the state that the last instance to
// close left in the settings belongs to that instance's project, not to the new one.
TEST_F(ForeignHostTest, ANewInstanceStartsFromTheDefaultPatchNotFromTheLastOneClosed)
{
    const A4State a4(home.Path());
    ASSERT_FALSE(a4.folder.empty()) << "sox made the sample (package sox)";
    ASSERT_FALSE(a4.chunk.empty()) << "see " << a4.folder << "/maker.log";
    auto run = [&](const std::string& name, bool restore)
    {
        ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
        EXPECT_TRUE(host.Started());
        EXPECT_EQ(host.Line(), "ready 305") << host.Said();
        const std::vector<unsigned char> fresh = Testing::ReadWholeFile(Save(host, name));
        if (restore)
        {
            EXPECT_EQ(host.Ask("restore " + a4.path, "restored "), "restored " + std::to_string(a4.chunk.size()));
        }
        EXPECT_EQ(host.Ask("quit", "bye"), "bye");
        EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
        return fresh;
    };
    const std::vector<unsigned char> first = run("first", true);
    ASSERT_FALSE(first.empty());
    const std::vector<unsigned char> second = run("second", false);
    EXPECT_EQ(second, first) << "the second instance opened on the first one's a4 patch";
}
#endif

// A host restores a state while the editor is open (a preset of its own, its undo): the editor
// shows the state's panels as it would on opening, and the state is saved again as restored.
TEST_F(ForeignHostTest, AStateRestoredWhileTheEditorIsOpenShowsItsPanelsAndIsSavedAsRestored)
{
    SeedFilesPane(home.Path(), home.Path());
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    // The macro panel under the header, in the header's grey, where the content's grid is otherwise.
    auto panel = [&](const Opened& o)
    {
        const Shot shot = Take(x, o.window);
        return shot.width >= o.width && shot.Share(kHeaderGrey, kSideBar + 45, kHeader + 12, kSideBar + 125, kHeader + 88) > 0.95;
    };

    // The header's first button shows the macro panel; the state keeps it.
    const Opened first = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(first, true);
    EXPECT_FALSE(panel(first));
    const std::vector<unsigned char> plain = Testing::ReadWholeFile(Save(host, "plain"));
    ASSERT_TRUE(Click(kSideBar + 17, kHeader / 2));
    EXPECT_TRUE(Until([&] { return panel(first); })) << "the macro panel opened";
    const std::string shown = Save(host, "shown");
    const std::vector<unsigned char> kept = Testing::ReadWholeFile(shown);
    ASSERT_NE(kept, plain) << "the state holds the shown panel";
    EXPECT_EQ(host.Ask("close", "closed"), "closed");

    // Another instance, its editor open without the panel, takes that state.
    ASSERT_EQ(host.Ask("new", "new "), "new 1 305") << host.Said();
    const Opened second = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(second, true);
    EXPECT_FALSE(panel(second));
    EXPECT_EQ(host.Ask("restore " + shown, "restored "), "restored " + std::to_string(kept.size()));
    EXPECT_TRUE(Until([&] { return panel(second); })) << "the restored state's macro panel";
    EXPECT_EQ(Testing::ReadWholeFile(Save(host, "again")), kept);
    // Closed and opened again, the editor shows it still.
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    EXPECT_TRUE(Until([&] { return Children(x, second.window).empty(); }));
    const Opened reopened = Open(host);
    EXPECT_TRUE(Until([&] { return panel(reopened); }));
    CloseAndQuit(host, reopened);
}

// The editor's undo after the host restored another instance's state: the steps made before
// belong to the patch the state replaced, so there is nothing to undo and the state stays whole.
TEST_F(ForeignHostTest, UndoAfterTheHostRestoresAStateLeavesTheRestoredPatchAlone)
{
    SeedFilesPane(home.Path(), home.Path());
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    auto state = [&](const std::string& name) { return Testing::ReadWholeFile(Save(host, name)); };
    // A double click on an engine of the plug-in pane (its tab first in the side bar's head row)
    // makes it the patch, one step of the history.
    constexpr int kPluginsTab = 53, kFirstEngine = 114, kSecondEngine = 178;
    auto open = [&](int row)
    {
        Drawn(Open(host), false);
        const std::vector<unsigned char> before = state("before");
        EXPECT_TRUE(Click(kPluginsTab, kHeadRow / 2));
        EXPECT_TRUE(Click(60, row, 2));
        EXPECT_TRUE(Until([&] { return state("edited") != before; })) << "the engine opened";
    };

    open(kFirstEngine);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    ASSERT_EQ(host.Ask("new", "new "), "new 1 305") << host.Said();
    open(kSecondEngine);
    ASSERT_FALSE(HasFailure());
    const std::vector<unsigned char> other = state("other");
    const std::string path = home.Path() + "/other";
    // Its window goes with it, and the first instance's is seen again.
    EXPECT_EQ(host.Ask("drop", "dropped "), "dropped 1");

    ASSERT_EQ(host.Ask("use 0", "using "), "using 0");
    const Opened again = Open(host);
    ASSERT_FALSE(HasFailure());
    // The header's undo button, left of the redo button: lit while there is a step to undo.
    constexpr int kUndoX = 920;
    auto undoLit = [&]
    {
        const Shot shot = Take(x, again.window);
        unsigned long brightest = 0;
        for (int py = kHeader / 2 - 7; py < kHeader / 2 + 7 && shot.width > kUndoX + 8; ++py)
            for (int px = kUndoX - 8; px < kUndoX + 8; ++px)
                brightest = std::max(brightest, shot.At(px, py) & 0xFF);
        return brightest > 200;
    };
    EXPECT_TRUE(Until(undoLit)) << "the engine's step to undo";
    EXPECT_EQ(host.Ask("restore " + path, "restored "), "restored " + std::to_string(other.size()));
    const std::vector<unsigned char> restored = state("restored");
    EXPECT_TRUE(Until([&] { return !undoLit(); })) << "nothing to undo in the restored patch";
    ASSERT_TRUE(Click(kUndoX, kHeader / 2));
    // The editor's passes run in the host's idle, one at least between two answers.
    for (int pass = 0; pass < 10; ++pass)
        host.Ask("rect", "rect ");
    EXPECT_EQ(state("undone"), restored) << "the restored patch is as it was";
    CloseAndQuit(host, again);
}

// The effect's editor is the same main view in the host's window, and leaves it as well.
TEST_F(ForeignHostTest, TheEffectsEditorShowsInTheHostsWindowAndLeavesItOnClose)
{
    ForeignHost host(TESSALINE_VST_PRODUCT_FX, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 49") << host.Said();
    const Opened o = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(o, false);
    CloseAndQuit(host, o);
}

// On a screen of twice the density (Xft.dpi 192) the host's window counts pixels, as the
// editor's own window does: the editor reports its size in them, twice the 1152 x 720 points of
// the product's sheet, so that a host sizing its window to the report shows the editor whole.
TEST_F(ForeignHostTest, AtTwiceTheDensityTheEditorReportsItsSizeInTheHostsPixels)
{
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(x, False);
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    const Opened o = Open(host);
    EXPECT_EQ(o.width, 2304);
    EXPECT_EQ(o.height, 1440);
    EXPECT_EQ(host.Ask("rect", "rect "), "rect 2304 1440");
    // Larger than the test's screen, the window is not read back.
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    EXPECT_EQ(host.Ask("quit", "bye"), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

// Two instruments' editors in turn: the first instance's editor, opened again after the second's
// was opened and closed, is drawn in its own window, as on first opening; so is the second's.
TEST_F(ForeignHostTest, AnEditorOpenedAgainAfterAnotherInstancesEditorIsDrawn)
{
    SeedFilesPane(home.Path(), home.Path());
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    const Opened first = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(first, true);
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    ASSERT_EQ(host.Ask("new", "new "), "new 1 305") << host.Said();
    const Opened second = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(second, true);
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    EXPECT_TRUE(Until([&] { return Children(x, second.window).empty(); }));

    EXPECT_EQ(host.Ask("use 0", "using "), "using 0");
    const Opened again = Open(host);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(again.window, first.window);
    Drawn(again, true);
    EXPECT_EQ(host.Ask("use 1", "using "), "using 1");
    const Opened secondAgain = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(secondAgain, true);
    EXPECT_EQ(host.Ask("quit", "bye"), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

// Ardour opens, idles and closes its editors on a thread of their own, and saves and restores on
// its main thread meanwhile: the editor is drawn there, and stays drawn through a restore.
TEST_F(ForeignHostTest, AnEditorTheHostIdlesOnAThreadOfItsOwnIsDrawn)
{
    // The quick-start guide seen, so that nothing stands over the header.
    SeedFilesPane(home.Path(), home.Path());
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment(), {"--editor-thread"});
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    const Opened o = Open(host);
    ASSERT_FALSE(HasFailure());
    Drawn(o, false);
    const std::string state = Save(host, "open.state");
    EXPECT_EQ(host.Ask("restore " + state, "restored "),
              "restored " + std::to_string(Testing::ReadWholeFile(state).size()));
    Drawn(o, false);
    CloseAndQuit(host, o);
}

// That host ends an instance whose editor is open on its main thread, then closes and opens the
// other instance's editor on its editor thread: that editor is drawn, and ending the host with it
// open (its close on the main thread again) ends cleanly.
TEST_F(ForeignHostTest, AnEditorThreadsEditorOpenedAgainAfterAnInstanceEndedOnTheMainThreadEndsCleanly)
{
    SeedFilesPane(home.Path(), home.Path());
    ForeignHost host(TESSALINE_VST_PRODUCT, Environment(), {"--editor-thread"});
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 305") << host.Said();
    Drawn(Open(host), false);
    ASSERT_EQ(host.Ask("new", "new "), "new 1 305") << host.Said();
    Drawn(Open(host), false);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(host.Ask("drop", "dropped "), "dropped 1");
    EXPECT_EQ(host.Ask("use 0", "using "), "using 0");
    EXPECT_EQ(host.Ask("close", "closed"), "closed");
    Drawn(Open(host), false);
    EXPECT_EQ(host.Ask("quit", "bye"), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

// Commands given all at once, the input ended after them: each is answered in turn, those behind
// a take as well, before the host ends.
TEST_F(ForeignHostTest, CommandsQueuedBehindATakeAreAnsweredBeforeTheInputsEnd)
{
    ForeignHost host(TESSALINE_VST_PRODUCT_FX, Environment());
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Line(), "ready 49") << host.Said();
    host.Send("play 40 " + home.Path() + "/played.raw");
    host.Send("set 0 0.25");
    host.Send("rect");
    host.EndInput();
    EXPECT_EQ(host.Line(), "played");
    EXPECT_EQ(host.Line(), "set 0.25");
    EXPECT_EQ(host.Line().rfind("rect ", 0), 0u) << host.Said();
    EXPECT_EQ(host.Line(), "bye");
    EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
}

#ifdef TESSALINE_PROGRAM
// The program and the plug-in in one user's folder, one after the other, each reading the
// settings the other saved: the program keeps playing and sync in its settings and the plug-in
// with the patch, so a patch the program saved has no place for them. Neither reads the
// other's as damaged, nor sets it aside, and the program's last session stays the program's.
TEST_F(ForeignHostTest, TheProgramAndThePlugInReadEachOthersSessionsWhole)
{
    const std::filesystem::path folder = home.Path() + "/.local/share/Morvaine/Tessaline";
    auto damaged = [&]
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().filename().string().rfind("prefs.damaged", 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    };
    auto session = [&]
    {
        const std::vector<unsigned char> file = Testing::ReadWholeFile((folder / "prefs").string());
        Strova::File::PropertySet settings;
        Strova::Data::Decoder decoder(Strova::ArrayViewOfType<const Strova::u8>(file.data(), Strova::u32(file.size())));
        settings.Decode(decoder);
        const Strova::ArrayViewOfType<const Strova::u8> entry =
            Quib::Detail::GetSetting(settings, Quib::Instance::kStateEntry);
        return std::vector<unsigned char>(entry.begin(), entry.end());
    };
    auto program = [&]
    {
        ProgramTest::Program run({"--headless"}, "", -1, Environment());
        EXPECT_TRUE(run.WaitForError("running without a display")) << run.GetErrors();
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(Testing::kPatience), 0) << run.GetErrors();
        EXPECT_EQ(run.GetErrors().find("damaged"), std::string::npos) << run.GetErrors();
    };
    auto plugin = [&]
    {
        ForeignHost host(TESSALINE_VST_PRODUCT, Environment());
        ASSERT_TRUE(host.Started());
        ASSERT_EQ(host.Line(), "ready 305") << host.Said();
        EXPECT_EQ(host.Ask("play 8 " + home.Path() + "/take.raw", "played"), "played") << host.Said();
        EXPECT_EQ(host.Ask("quit", "bye"), "bye");
        EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
    };
    for (const char* order : {"program, plug-in", "program again, plug-in again"})
    {
        SCOPED_TRACE(order);
        program();
        ASSERT_TRUE(std::filesystem::exists(folder / "prefs"));
        const std::vector<unsigned char> programs = session();
        EXPECT_FALSE(programs.empty());
        plugin();
        EXPECT_EQ(damaged(), std::vector<std::string>{});
        EXPECT_TRUE(session() == programs) << "the plug-in wrote its session over the program's";
    }
    program();
    EXPECT_EQ(damaged(), std::vector<std::string>{});
}
#endif
} // namespace
#endif

// Loading and opening either build leaves the host's thread computing as it did: denormals are
// flushed only inside the plug-in's own blocks.
TEST_F(ForeignHostTest, LoadingThePluginLeavesTheHostsFloatModeAlone)
{
    for (const char* plugin : {TESSALINE_VST_PRODUCT, TESSALINE_VST_PRODUCT_FX})
    {
        SCOPED_TRACE(plugin);
        ForeignHost host(plugin, Environment());
        ASSERT_TRUE(host.Started());
        ASSERT_EQ(host.Line().rfind("ready ", 0), 0u) << host.Said();
        unsigned before = 0, now = 0;
        const std::string line = host.Ask("float", "float ");
        ASSERT_EQ(std::sscanf(line.c_str(), "float %x %x", &before, &now), 2) << host.Said();
        EXPECT_EQ(before & 0x8040u, 0u) << "the host starts without flushing";
        // The control bits; the low six are the sticky exception flags.
        EXPECT_EQ(now & ~0x3Fu, before & ~0x3Fu);
        EXPECT_EQ(host.Ask("quit", "bye"), "bye");
        EXPECT_EQ(host.ExitStatus(Testing::kPatience), 0) << host.Said();
    }
}
