// Tessaline Standalone.
#include "platform/runloop/application.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "strova/system/base/time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
using Platform::Runloop::Application;

const char kUsage[] =
    "usage: tessaline [--headless] [--stdin-keys] [--verbose]\n"
    "  --headless    run without a display, even when $DISPLAY is set\n"
    "  --stdin-keys  read key presses from standard input: control codes are Control\n"
    "                with a letter (byte 17 is Control+Q, Quit; byte 8 is Control+H, Hide)\n"
    "  --verbose     report the display and, at the end, the UI clock on standard error\n";

// Terminals send Control with a letter as the codes 1 to 26.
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
        if (buffer[i] >= 1 && buffer[i] <= 26)
            Application::Shared().PerformKeyEquivalent(U'a' + (buffer[i] - 1),
                                                       Platform::Runloop::kModifierCommand);
}

struct ClockCount
{
    unsigned ticks = 0;
    static void OnTick(void* self) { ++static_cast<ClockCount*>(self)->ticks; }
};

void ExitHook() { Strova::System::exit(); }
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

    // The backend is fixed before anything of the framework starts.
    const char* display = std::getenv("DISPLAY");
    bool useX = !headless && display && *display;
    std::string error;
    if (!Platform::Runloop::SelectBackend(
            useX ? Platform::Runloop::Backend::kX11 : Platform::Runloop::Backend::kHeadless, "", error))
    {
        std::fprintf(stderr, "tessaline: %s (use --headless to run without a display)\n", error.c_str());
        return 1;
    }
    if (verbose)
        std::fprintf(stderr, "tessaline: %s\n",
                     useX ? ("display " + std::string(display)).c_str() : "headless");

    Application& application = Application::Shared();
    static Strova::System::NS_AppDelegate delegate;
    application.SetDelegate(&delegate);
    std::atexit(ExitHook);

    if (stdinKeys) Platform::Runloop::GetMainLoop().AddWatch(STDIN_FILENO, OnStandardInput, nullptr);
    ClockCount count;
    Strova::Reference<Strova::System::Common::Callback> listener;
    double start = Strova::System::GetHighResTime();
    if (verbose)
    {
        Strova::System::AquireLibrary(nullptr);
        listener =
            Strova::System::CreateListener(Strova::System::kNotificationClock, &count, ClockCount::OnTick);
    }

    int result = application.Main(argc, argv);

    if (verbose)
    {
        double seconds = (Strova::System::GetHighResTime() - start) / 1000.0;
        std::fprintf(stderr,
                     "tessaline: quit after %.2f s; UI clock %u ticks (%.1f per second), uptime %lld s\n",
                     seconds, count.ticks, seconds > 0 ? count.ticks / seconds : 0.0,
                     static_cast<long long>(Strova::System::GetUpTime()));
    }
    return result;
}
