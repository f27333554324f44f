/*
 * Finds a folder shared between users and puts an identifier's text into one fixed form. The
 * search walks a colon-separated list and stops at the first entry that passes the writability
 * test; folders are created only when no entry does. Both ways out add the closing slash before
 * the bytes become wide text. The formatting is independent of the search and touches no file.
 */
#include "strova/system/files/app_paths.h"

#include "strova/system/files/native_path.h"
#include "strova/system/files/system_info.h"

#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Strova::System::Detail
{
namespace
{
// Adding an entry to a folder takes both write and search permission, hence the two access bits. A
// link to a folder passes, since stat follows it.
bool IsWritableFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}
} // namespace

Array<wchar_t> FindSharedDataPath()
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // The bound includes size() because end + 1 steps past it to finish: "/a:/b" has 5 characters,
    // so start goes 0, 3, 6.
    while (start <= list.size())
    {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        // A relative entry would depend on the current folder.
        if (entry.empty() || entry.front() != '/') continue;
        if (IsWritableFolder(entry))
        {
            entry = WithSlash(entry);
            return FromNativePath({entry.data(), static_cast<u32>(entry.size())});
        }
    }

    Array<char> user;
    if (!ToNativePath(FindStandardPath(kPathUserSupport).GetView(), user)) return Array<wchar_t>();
    std::string shared = WithSlash(user.CStr()) + "Shared";
    // The user's data folder may not exist yet on a fresh account.
    for (std::size_t slash = shared.find('/', 1); slash != std::string::npos;
         slash = shared.find('/', slash + 1))
        mkdir(shared.substr(0, slash).c_str(), 0700);
    mkdir(shared.c_str(), 0700);
    shared = WithSlash(shared);
    return FromNativePath({shared.data(), static_cast<u32>(shared.size())});
}

std::string FormatSystemIdentifier(std::string_view identifier)
{
    std::string text;
    for (char c : identifier)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Text of another length, such as a UUID that already has its dashes, is only upper-cased.
    bool plainHex = text.size() == 32;
    for (char c : text)
        plainHex = plainHex && std::isxdigit(static_cast<unsigned char>(c));
    if (plainHex)
        text = text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" +
               text.substr(16, 4) + "-" + text.substr(20);
    return text;
}
} // namespace Strova::System::Detail
