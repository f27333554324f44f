// Tessaline Standalone.
#include "app/program.h"
#include "platform/audio/audio.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "platform/startup/startup.h"
#include "strova/core/debug.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "strova/system/base/time.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{
using Platform::Runloop::Application;

const char kUsage[] =
    "usage: tessaline [--headless] [--stdin-keys] [--verbose]\n"
    "  --headless    run without a display, even when $DISPLAY is set\n"
    "  --stdin-keys  read key presses from standard input: control codes are Control\n"
    "                with a letter (byte 17 is Control+Q, Quit; byte 8 is Control+H, Hide);\n"
    "                byte 0 answers \"tessaline: drawn\" once the input so far is on screen,\n"
    "                byte 31 then the windows' frames (\"tessaline: frames W whole, A in part,\n"
    "                R rested\")\n"
    "  --verbose     report the display, the log (files not read and why) and, at the end,\n"
    "                the UI clock on standard error\n";

void SayDrawn(void*) { std::fputs("tessaline: drawn\n", stderr); }
void SayFrames(void*) { Tessaline::Program::ReportFrames(); }
#ifdef TESSALINE_TREE_REPORT
// Test builds: byte 30 writes the windows' object trees to $TESSALINE_TREE_REPORT once the input
// so far is on screen.
void WriteTrees(void*)
{
    if (const char* path = std::getenv("TESSALINE_TREE_REPORT")) Tessaline::Program::ReportTrees(path);
}
#endif

// Terminals send Control with a letter as the codes 1 to 26. A driving script sends 0 to learn
// when what it did shows.
void OnStandardInput(int fd, void*)
{
    unsigned char buffer[64];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0)
    {
        Platform::Runloop::GetMainLoop().RemoveWatch(fd);
        return;
    }
    for (ssize_t i = 0; i < count; ++i)
        if (buffer[i] == 0)
            Tessaline::Program::AfterNextFrame(SayDrawn, nullptr);
        else if (buffer[i] == 31)
            Tessaline::Program::AfterNextFrame(SayFrames, nullptr);
#ifdef TESSALINE_TREE_REPORT
        else if (buffer[i] == 30)
            Tessaline::Program::AfterNextFrame(WriteTrees, nullptr);
#endif
        else if (buffer[i] <= 26)
            Application::Shared().PerformKeyEquivalent(U'a' + (buffer[i] - 1),
                                                       Platform::Runloop::kModifierCommand);
}

// A terminal takes Control+Q and Control+S as flow control and holds lines back until Return:
// while keys are read from one, it hands every byte over at once. Control+C still interrupts,
// which the program takes as an orderly quit.
struct RawTerminal
{
    static inline termios saved{};
    static inline bool changed = false;

    static void Enter(int fd)
    {
        if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return;
        termios raw = saved;
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &raw) == 0) changed = true;
    }
    static void Leave()
    {
        if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        changed = false;
    }
};

// The log's file with --verbose: each line as it is written, so it interleaves with the
// program's own reports in order.
class StandardError final : public Strova::Object
{
public:
    bool Write(const void* data, Strova::u32 count) { return std::fwrite(data, 1, count, stderr) == count; }
    void Sync() { std::fflush(stderr); }
};

struct ClockCount
{
    unsigned ticks = 0;
    static void OnTick(void* self) { ++static_cast<ClockCount*>(self)->ticks; }
};

void ExitHook()
{
    RawTerminal::Leave();
    Strova::System::exit();
}

// The audio devices the host was offered, as "a, b, c".
std::string ListAudioDevices()
{
    Platform::Audio::Hardware& hardware = Platform::Audio::GetHardware();
    std::vector<Platform::Audio::DeviceID> devices;
    hardware.GetDevices(devices);
    std::string list;
    for (Platform::Audio::DeviceID device : devices)
    {
        char name[256] = {};
        hardware.GetDeviceName(device, name, sizeof name);
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

// A quit request that comes while the program is still starting waits for the main loop,
// which takes it as an orderly quit (the loop reads these from a signalfd). They are held
// before the libraries' static initialisers run, since some of those start threads, and a
// thread made before the mask would take the signal's default end.
void SettleSignals(int, char**, char**)
{
    sigset_t quits;
    sigemptyset(&quits);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&quits, signal);
    pthread_sigmask(SIG_BLOCK, &quits, nullptr);
    // Past the file-size limit a write then fails as on a full disk (EFBIG): the save says so
    // and keeps the old file, where the signal would end the program mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write to a pipe or socket whose reader has gone (a pager quit, a peer closed) fails
    // with EPIPE, where the signal would end the program and lose its unsaved work.
    std::signal(SIGPIPE, SIG_IGN);
}
// The program's own first call, ahead of every initialiser of the program and its libraries.
[[gnu::section(".preinit_array"), gnu::used]] void (*const kSettleSignals)(int, char**, char**) = &SettleSignals;
} // namespace

int main(int argc, char** argv)
{
    bool headless = false, stdinKeys = false, verbose = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--headless") == 0)
            headless = true;
        else if (std::strcmp(argv[i], "--stdin-keys") == 0)
            stdinKeys = true;
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--help") == 0)
            return std::fputs(kUsage, stdout) < 0 ? 1 : 0;
        else
        {
            std::fprintf(stderr, "tessaline: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }

    // Every stand-in's backend is fixed before anything of the framework starts.
    const Platform::Startup::Backends backends = Platform::Startup::ChooseBackends(headless);
    const bool useX = backends == Platform::Startup::Backends::kDesktop;
    std::string error;
    if (!Platform::Startup::SelectBackends(backends, error))
    {
        std::fprintf(stderr, "tessaline: %s (use --headless to run without a display)\n", error.c_str());
        return 1;
    }
    if (!useX)
        std::fputs("tessaline: headless: running without a display; Control+C quits "
                   "(Control+Q too, with --stdin-keys)\n",
                   stderr);
    else if (verbose)
        std::fprintf(stderr, "tessaline: display %s\n", std::getenv(Platform::Startup::kDisplayVariable));

    std::atexit(ExitHook);

    if (stdinKeys)
    {
        RawTerminal::Enter(STDIN_FILENO);
        Platform::Runloop::GetMainLoop().AddWatch(STDIN_FILENO, OnStandardInput, nullptr);
    }
    ClockCount count;
    Strova::Reference<Strova::System::Common::Callback> listener;
    double start = Strova::System::GetHighResTime();
    Strova::Reference<Strova::Object> log;
    if (verbose)
    {
        Strova::Object& library = Strova::System::AquireLibrary(nullptr);
        Strova::Reference<StandardError> standardError(new (*Strova::Detail::kStandardAllocator) StandardError());
        log = Strova::Reference<Strova::Object>(&Strova::Debug::Enable<StandardError>(library, *standardError));
        listener =
            Strova::System::CreateListener(Strova::System::kNotificationClock, &count, ClockCount::OnTick);
    }

    int result = Tessaline::Program::Launch(argc, argv, useX);
    RawTerminal::Leave();
    if (const Platform::Runloop::XConnection* x = Platform::Runloop::GetXConnection(); x && x->IsLost())
    {
        std::fputs("tessaline: the connection to the display was lost\n", stderr);
        result = 1;
    }

    if (verbose)
    {
        double seconds = (Strova::System::GetHighResTime() - start) / 1000.0;
        std::fprintf(stderr,
                     "tessaline: quit after %.2f s; UI clock %u ticks (%.1f per second), uptime %lld s\n",
                     seconds, count.ticks, seconds > 0 ? count.ticks / seconds : 0.0,
                     static_cast<long long>(Strova::System::GetUpTime()));
        std::fprintf(stderr, "tessaline: audio devices: %s\n", ListAudioDevices().c_str());
    }
    log = Strova::Reference<Strova::Object>();
    return Tessaline::Program::Finish(result);
}
