/*
 * Runs X command-line tools as child processes against a given display and parses what they print.
 * RunX is the base: it spawns the tool, collects its output and keeps calling the pump, because
 * the tool may be waiting on a window of the very program that started it. FindWindows repeats
 * RunX inside PumpUntil, and XTools puts a sync before each run. ReadXwd and XwininfoField work on
 * output already collected and need no display.
 */
#include "testing/x_tools.h"
#include "testing/spawn_args.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Testing
{
namespace
{
// The caller checks that four bytes exist from `at`. Going through unsigned char keeps a byte of
// 0x80 or more from spreading its sign over the higher bits; the bytes 00 00 01 02 give 258.
std::uint32_t Big32(const std::string& bytes, std::size_t at)
{
    auto b = [&](std::size_t i)
    { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

const char* PackageOf(const std::string& tool)
{
    if (tool == "xdotool") return "xdotool";
    if (tool == "xwd") return "x11-apps";
    if (tool == "xwininfo" || tool == "xprop") return "x11-utils";
    return "the package that has it";
}
} // namespace

ToolResult RunX(const std::string& display, std::vector<std::string> args, const std::function<void()>& pump,
                double timeoutSeconds)
{
    ToolResult result;
    std::vector<std::string> env = EnvironmentWithDisplay(display);
    std::vector<char*> argv = SpawnVector(args), envp = SpawnVector(env);

    int out[2];
    if (pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0)
    {
        close(out[0]);
        result.output = "cannot start " + args[0] + " (install the Debian package " + PackageOf(args[0]) +
                        ": scripts/setup)";
        return result;
    }
    // With a blocking pipe the loop below would sit in read once the pipe is empty, and the pump
    // would stop while the tool waits for it.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    Patience patience(timeoutSeconds);
    bool ended = false;
    int status = 0;
    while (!patience.Spent())
    {
        if (pump) pump();
        char buffer[65536];
        ssize_t n;
        // Emptied on each round: a tool with more output than the pipe holds blocks in write and
        // would not end.
        while ((n = read(out[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        if (ended) break;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            continue; // read what is left
        }
        pollfd p{out[0], POLLIN, 0};
        poll(&p, 1, 5);
    }
    close(out[0]);
    if (!ended)
    {
        // SIGKILL cannot be caught, so the blocking waitpid that reaps the child comes back soon.
        // The result keeps status -1 and the output read so far.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return result;
    }
    // A tool ended by a signal reports as in a shell: SIGSEGV, 11, gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ToolResult FindWindows(const std::string& display, const std::vector<std::string>& terms,
                       const std::function<void()>& pump, double timeoutSeconds)
{
    // Each run waits by itself (--sync) until a window matches or it dies.
    std::vector<std::string> args{"xdotool", "search", "--sync"};
    args.insert(args.end(), terms.begin(), terms.end());
    Patience patience(timeoutSeconds);
    ToolResult found;
    // When the time runs out, the last round's result is returned as it is, so the caller must
    // look at status and output. The "cannot start" test depends on the wording of RunX's message.
    PumpUntil(
        [&] {
            patience.Spent();
            found = RunX(display, args, pump, patience.Left());
            // A tool that cannot start will not start on the next round either.
            return (found.status == 0 && !found.output.empty()) || found.output.rfind("cannot start", 0) == 0;
        },
        pump, timeoutSeconds);
    return found;
}

bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pump, double timeoutSeconds)
{
    // `done` is tested before the clock, so a condition that already holds answers true without a
    // pump.
    Patience patience(timeoutSeconds);
    while (!done())
    {
        if (patience.Spent()) return false;
        if (pump) pump();
        usleep(2000);
    }
    return true;
}

ToolResult XTools::Run(std::vector<std::string> args) const
{
    m_sync();
    return RunX(m_display, std::move(args), m_pump);
}

ToolResult XTools::Xdotool(std::vector<std::string> args) const
{
    args.insert(args.begin(), "xdotool");
    ToolResult result = Run(std::move(args));
    // The tool spoke to the server over its own connection; the sync comes first so that the pump
    // finds the events the tool caused.
    m_sync();
    m_pump();
    return result;
}

void XTools::Idle(double seconds) const
{
    PumpUntil([] { return false; }, m_pump, seconds);
}

XwdImage ReadXwd(const std::string& bytes)
{
    XwdImage image;
    if (bytes.size() < 100)
    {
        image.error = "too short for an xwd header";
        return image;
    }
    std::uint32_t headerSize = Big32(bytes, 0), version = Big32(bytes, 4), format = Big32(bytes, 8);
    std::uint32_t width = Big32(bytes, 16), height = Big32(bytes, 20), byteOrder = Big32(bytes, 28);
    std::uint32_t bitsPerPixel = Big32(bytes, 44), bytesPerLine = Big32(bytes, 48);
    std::uint32_t redMask = Big32(bytes, 56), greenMask = Big32(bytes, 60), blueMask = Big32(bytes, 64);
    std::uint32_t colours = Big32(bytes, 76);
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24))
    {
        image.error = "not a 24- or 32-bit ZPixmap dump";
        return image;
    }
    // The pixels follow the header and a table of 12-byte colour entries: a header of 108 bytes
    // and 256 colours put them at 3180. The std::size_t casts keep the products from wrapping at
    // 32 bits.
    std::size_t data = headerSize + std::size_t(colours) * 12;
    if (data + std::size_t(bytesPerLine) * height > bytes.size() || bytesPerLine < std::size_t(width) * (bitsPerPixel / 8))
    {
        image.error = "the dump is shorter than its header says";
        return image;
    }
    // Each channel's shift and top value once, not per pixel: a full window is over a million
    // pixels, read many times a test in an unoptimised build.
    struct Channel
    {
        std::uint32_t mask = 0, shift = 0, top = 1;
    } channels[3] = {{redMask}, {greenMask}, {blueMask}};
    // __builtin_ctz is undefined for 0, hence the test. Mask 0x00FF0000 gives shift 16 and top
    // 255.
    for (Channel& c : channels)
        if (c.mask) c.shift = std::uint32_t(__builtin_ctz(c.mask)), c.top = c.mask >> c.shift;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(std::size_t(width) * height * 3);
    const std::size_t step = bitsPerPixel / 8;
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.data()) + data;
    std::uint8_t* out = image.rgb.data();
    for (std::uint32_t y = 0; y < height; ++y)
    {
        // Rows may be padded, so they are stepped by bytesPerLine: five 24-bit pixels take 15
        // bytes of a 16-byte row.
        const unsigned char* p = source + std::size_t(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x, p += step)
        {
            // Byte order 0 is least significant byte first.
            std::uint32_t pixel = 0;
            if (byteOrder == 0)
                for (std::size_t i = step; i-- > 0;)
                    pixel = pixel << 8 | p[i];
            else
                for (std::size_t i = 0; i < step; ++i)
                    pixel = pixel << 8 | p[i];
            // Scales a channel of another width to 8 bits: 512 of a 10-bit channel gives 512 * 255
            // / 1023 = 127.
            for (const Channel& c : channels)
                *out++ = c.mask ? static_cast<std::uint8_t>(((pixel & c.mask) >> c.shift) * 255 / c.top) : 0;
        }
    }
    return image;
}

long XwininfoField(const std::string& report, const std::string& name)
{
    // Takes the first place where the name and its colon occur, even inside a longer label. strtol
    // skips the blanks and stops after the digits, so "Width: 640" gives 640.
    std::size_t at = report.find(name + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + name.size() + 1, nullptr, 10);
}
} // namespace Testing
