// Every test program and benchmark starts under a HOME and XDG folders of its own, made fresh
// here and removed at exit: no test reads the prefs, plug-in lists or databases another left,
// and none writes the user's own. Tests that need a particular HOME still set it themselves.
#include "testing/test_home.h"

#include "testing/temp_folder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// A fuzz target runs under the HOME of its runner: a crash ends it with no chance to clean up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) __attribute__((weak));

namespace Testing
{
namespace
{
// Never destroyed with the static objects: the exit handler removes it after them.
TempFolder* g_home = nullptr;
pid_t g_owner = 0;

void RemoveHome()
{
    // A forked child that exits normally must not take its parent's folder away.
    if (getpid() != g_owner) return;
    delete g_home;
    g_home = nullptr;
}

// Before the program's own static set-up, which may already look for its folders.
__attribute__((constructor(101))) void MakeHome()
{
    if (LLVMFuzzerTestOneInput) return;
    // A test program started by a test (a death test run again, a child role) keeps the
    // environment its parent gave it.
    if (std::getenv(kTestHomeVariable)) return;
    g_home = new TempFolder("tessaline-home");
    g_owner = getpid();
    std::atexit(RemoveHome);
    const struct
    {
        const char* variable;
        const char* folder;
    } kFolders[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_DATA_HOME", ".local/share"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
    };
    std::error_code ignored;
    for (const auto& entry : kFolders)
    {
        std::filesystem::create_directories(g_home->Native(entry.folder), ignored);
        setenv(entry.variable, g_home->Native(entry.folder).c_str(), 1);
    }
    // The machine-wide data folder is the first writable entry of XDG_DATA_DIRS: as root that
    // would be /usr/local/share, shared by every run. One inside the HOME comes first; the
    // others stay for the programs the tests start.
    std::filesystem::create_directories(g_home->Native("shared"), ignored);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string rest = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    setenv("XDG_DATA_DIRS", (g_home->Native("shared") + ":" + rest).c_str(), 1);
    setenv("HOME", g_home->Path().c_str(), 1);
    setenv(kTestHomeVariable, g_home->Path().c_str(), 1);
}
} // namespace

std::string TestHome() { return g_home ? g_home->Path() : std::string(); }
} // namespace Testing

extern "C" void tessaline_test_home() {}
