#pragma once
#include "strova/core/array.h"

#include <string>
#include <string_view>

namespace Strova::System
{
// The standard folders, fixed the first time one is asked for.
enum Path : u32
{
    kPathCaches = 0,        // the user's cache folder, also the temporary folder
    kPathDesktop = 1,       // the user's desktop folder
    kPathApplication = 2,   // the folder of the running program, without a trailing "/"
    kPathSharedSupport = 3, // machine-wide application data
    kPathUserSupport = 4,   // the user's application data
    kPathDocuments = 5      // the user's documents folder
};

// Each folder but kPathApplication ends in "/". An unknown kind gives empty text.
const Array<wchar_t>& GetPath(Path kind);

// The same on every run on one machine: made from the boot volume's identifier.
u64 GetSystemID();

// The processors this process may run on.
u32 GetNumProcessor();

// The last program argument that the system did not add; empty text when there is none.
Array<wchar_t> GetCommandLine();

namespace Detail
{
// The application object fixes these at start-up, on the main thread; until it does they
// are found on first use.
void SetPath(Path kind, ArrayViewOfType<const wchar_t> folder);
void SetSystemID(u64 id);

// The folder as the environment names it now, without the first answer's caching.
Array<wchar_t> FindStandardPath(Path kind);
// 64-bit djb2 over the identifier's first 39 bytes, zero-padded; 0 for no identifier.
u64 HashSystemID(ArrayViewOfType<const char> identifier);
// The command-line rule over a given argument list, the program's own path first.
Array<wchar_t> PickCommandLine(ArrayViewOfType<const char* const> arguments);
// The folder a user-dirs.dirs text gives for the key (XDG_DESKTOP_DIR and the like), "$HOME"
// standing for home; empty when it gives none that is absolute.
std::string UserFolderFromDirs(std::string_view text, std::string_view key, const std::string& home);
} // namespace Detail
} // namespace Strova::System
