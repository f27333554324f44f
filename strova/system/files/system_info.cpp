/*
 * Works out the program's standard folders, its start argument, its usable processor count and a
 * 64-bit id hashed from the boot volume's identifier. The first call that needs a folder builds
 * the whole table: environment variables, the user's user-dirs.dirs and the password entry give
 * byte strings, which FindStandardPath turns into wide text. GetPath then hands out references
 * into that table, which stays until EndKept deletes it. SetPath and SetSystemID put a caller's
 * value in place of the found one. The arguments are copied before main and read from /proc only
 * when no copy exists.
 */
#include "strova/system/files/system_info.h"

#include "platform/volumes/volumes.h"
#include "strova/core/key.h"
#include "strova/system/files/app_paths.h"
#include "strova/system/files/native_path.h"
#include "strova/system/null_object.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Strova::System
{
namespace
{
// Path values index the folder table, so they must run from 0 to 5 without a gap. A further kind
// needs this count raised and a case in NativeStandardPath; until then GetPath answers it with the
// empty text.
constexpr u32 kPathCount = 6;

// The program's arguments as the C library hands them to initialisers, copied before the
// program can reorder them.
std::vector<std::string>* g_arguments = nullptr;

void CaptureArguments(int argc, char** argv, char**)
{
    // Held through a constant-initialised pointer, so no initialiser that runs later can reset
    // what is stored here.
    auto* arguments = new std::vector<std::string>();
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        arguments->emplace_back(argv[i]);
    g_arguments = arguments;
}
// The loader calls each pointer in this section before main, and glibc passes it main's three
// arguments. Nothing names the variable, so without "used" it could be dropped.
__attribute__((section(".init_array"), used)) void (*const g_captureArguments)(int, char**,
                                                                               char**) = &CaptureArguments;

std::vector<std::string> ArgumentsFromProc()
{
    std::vector<std::string> arguments;
    std::string text = Detail::ReadSmallFile("/proc/self/cmdline");
    std::size_t start = 0;
    while (start < text.size())
    {
        // Each argument ends with a NUL. "a\0\0b\0" gives "a", an empty argument and "b"; a last
        // one without its NUL runs to the end of the text.
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string Home()
{
    std::string home = Environment("HOME");
    if (IsAbsolute(home)) return home;
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    // The call also returns 0 when the user has no entry, leaving found null. pw_dir points into
    // buffer, so it is copied into the result before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::string Join(std::string folder, std::string_view name)
{
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    folder.append(name);
    return folder;
}

// An XDG base folder: the variable when it holds an absolute path, else the default.
std::string BaseFolder(const char* variable, std::string_view fallback)
{
    std::string value = Environment(variable);
    return IsAbsolute(value) ? value : Join(Home(), fallback);
}

// XDG_DESKTOP_DIR="$HOME/Desktop" and the like, from the user's user-dirs.dirs.
std::string UserFolder(std::string_view key, std::string_view fallback)
{
    std::string folder = Detail::UserFolderFromDirs(
        Detail::ReadSmallFile(Join(BaseFolder("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs")), key, Home());
    return folder.empty() ? Join(Home(), fallback) : folder;
}

std::string ProgramFolder()
{
    char buffer[4096];
    // readlink writes no terminating NUL, so the path is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    // "/opt/app/run" gives "/opt/app". For "/run" the slash is at 0 and the cut would leave
    // nothing, hence the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NativeStandardPath(Path kind)
{
    switch (kind)
    {
    case kPathCaches:
        return BaseFolder("XDG_CACHE_HOME", ".cache");
    case kPathDesktop:
        return UserFolder("XDG_DESKTOP_DIR", "Desktop");
    case kPathApplication:
        return ProgramFolder();
    case kPathSharedSupport:
        break;
    case kPathUserSupport:
        return BaseFolder("XDG_DATA_HOME", ".local/share");
    case kPathDocuments:
        return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    }
    return std::string();
}

// The user's own data folders exist on a desktop that has been used; make them when not,
// as the base-folder convention asks, so that callers can create their folders inside.
void MakeFolders(const std::string& path)
{
    // Makes each prefix that ends before a slash: "/home/u/.cache/" tries "/home", "/home/u" and
    // "/home/u/.cache". A last component with no slash after it is not made, so this relies on the
    // slash FindStandardPath appends. Failures are ignored, as most prefixes normally exist.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

struct StandardPaths
{
    StandardPaths()
    {
        for (u32 kind = 0; kind < kPathCount; ++kind)
        {
            folders[kind] = Detail::FindStandardPath(static_cast<Path>(kind));
            // Only these two are created; the desktop and documents folders are merely named,
            // whether they exist or not.
            if (kind == kPathCaches || kind == kPathUserSupport)
            {
                Array<char> native;
                if (Detail::ToNativePath(folders[kind].GetView(), native)) MakeFolders(native.CStr());
            }
        }
    }
    Array<wchar_t> folders[kPathCount];
    Array<wchar_t> none;
};

// The same object as the static in Paths, but null until a folder is first needed, so EndKept can
// delete it without building it first.
std::atomic<StandardPaths*> g_paths{nullptr};

StandardPaths& Paths()
{
    // Kept to the end of the library, for callers that hold on to the texts.
    static StandardPaths* const paths = g_paths = new StandardPaths();
    return *paths;
}

std::atomic<bool> g_systemIDFixed{false};
std::atomic<u64> g_systemID{0};

void EndKept()
{
    delete g_paths.exchange(nullptr);
    // With the pointer null again, GetCommandLine would read /proc instead.
    delete g_arguments;
    g_arguments = nullptr;
}
STROVA_SYSTEM_NULL_PRIORITY Detail::AtLibraryEnd<&EndKept> g_endKept;
} // namespace

const Array<wchar_t>& GetPath(Path kind)
{
    StandardPaths& paths = Paths();
    // The cast turns a negative kind into a large number, so one comparison rejects both ends of
    // the range.
    return static_cast<u32>(kind) < kPathCount ? paths.folders[kind] : paths.none;
}

u64 GetSystemID()
{
    // An id set beforehand is returned without looking up the boot volume.
    if (!g_systemIDFixed.load(std::memory_order_acquire))
    {
        static std::once_flag once;
        std::call_once(
            once,
            []
            {
                std::string identifier =
                    Platform::Volumes::GetBootVolumeId(Platform::Volumes::GetEnvironment());
                identifier = Detail::FormatSystemIdentifier(identifier);
                u64 id = Detail::HashSystemID({identifier.data(), static_cast<u32>(identifier.size())});
                bool fixed = false;
                if (g_systemIDFixed.compare_exchange_strong(fixed, true, std::memory_order_acq_rel))
                    g_systemID.store(id, std::memory_order_release);
            });
    }
    return g_systemID.load(std::memory_order_acquire);
}

u32 GetNumProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may run on, so a restricted process gets the smaller
    // number. The call fails when the kernel's mask is larger than cpu_set_t; the online count
    // then serves, and never less than 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<u32>(CPU_COUNT(&set));
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<u32>(online) : 1u;
}

Array<wchar_t> GetCommandLine()
{
    // Declared out here because the pointers collected below point into its strings until
    // PickCommandLine has returned.
    std::vector<std::string> fromProc;
    const std::vector<std::string>* arguments = g_arguments;
    if (!arguments)
    {
        fromProc = ArgumentsFromProc();
        arguments = &fromProc;
    }
    std::vector<const char*> pointers;
    for (const std::string& argument : *arguments)
        pointers.push_back(argument.c_str());
    return Detail::PickCommandLine({pointers.data(), static_cast<u32>(pointers.size())});
}

namespace Detail
{
void SetPath(Path kind, ArrayViewOfType<const wchar_t> folder)
{
    // Assigns in place: a reference obtained from GetPath earlier shows the new folder. A kind out
    // of range is ignored.
    if (static_cast<u32>(kind) < kPathCount) Paths().folders[kind] = folder;
}

void SetSystemID(u64 id)
{
    g_systemID.store(id, std::memory_order_release);
    g_systemIDFixed.store(true, std::memory_order_release);
}

Array<wchar_t> FindStandardPath(Path kind)
{
    // Shared data must be writable by this user: the first writable data folder, else one
    // inside the user's own.
    if (kind == kPathSharedSupport) return FindSharedDataPath();
    std::string path = NativeStandardPath(kind);
    // The program's folder stays without a closing slash, and an empty path stays empty instead of
    // becoming the root.
    if (kind != kPathApplication && !path.empty() && path.back() != '/') path.push_back('/');
    return FromNativePath(path);
}

u64 HashSystemID(ArrayViewOfType<const char> identifier)
{
    if (identifier.size == 0) return 0;
    char buffer[40] = {};
    // Always 39 bytes are hashed: a 36-character identifier is followed by three zeros, and a
    // longer one is cut. Changing this length would change the ids.
    std::memcpy(buffer, identifier.data, identifier.size < 39 ? identifier.size : 39);
    return Djb2Of64(std::string_view(buffer, 39));
}

Array<wchar_t> PickCommandLine(ArrayViewOfType<const char* const> arguments)
{
    // Arguments the system adds when it starts a program.
    static constexpr std::string_view kAdded[] = {"-NSDocumentRevisionsDebugMode", "YES", "-psn"};
    // Goes from the last argument down to index 1, never reaching the program's name: "app",
    // "song", "YES" gives "song". With no arguments the test fails at once.
    for (u32 i = arguments.size; i-- > 1;)
    {
        std::string_view argument(arguments[i] ? arguments[i] : "");
        bool added = false;
        for (std::string_view skip : kAdded)
            added = added || argument == skip;
        if (!added) return FromNativePath(argument);
    }
    return Array<wchar_t>();
}

std::string UserFolderFromDirs(std::string_view text, std::string_view key, const std::string& home)
{
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // Moved on before the checks, as the continue below would otherwise meet the same line for
        // ever.
        start = end + 1;
        if (line.substr(0, key.size()) != key || line.substr(key.size(), 2) != "=\"" || line.back() != '"')
            continue;
        // For a line that ends right after the opening quote, the length wraps to a huge number,
        // but substr clips it and the value is empty. A value that is empty or relative does not
        // end the search; a later line with the key may still answer.
        std::string_view value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        // The character after $HOME must be a slash or the end, so "$HOMEWORK/x" is not taken for
        // a folder in the home.
        if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/'))
            return home + std::string(value.substr(5));
        if (!value.empty() && value.front() == '/') return std::string(value);
    }
    return std::string();
}
} // namespace Detail
} // namespace Strova::System
