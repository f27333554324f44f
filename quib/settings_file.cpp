/*
 * Replaces a file as a whole: the bytes go to a temporary beside the target, are synced and
 * renamed over it, and then the folder is synced so that the rename itself lasts. A failure up to
 * the rename removes the temporary and leaves the target as it was.
 */
#include "quib/settings_file.h"

#include "strova/file/native.h"
#include "strova/system/files/native_path.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Quib
{
namespace
{
// Each process writes a file of its own beside the target: "<target>.<pid>.new".
constexpr const char* kTemporarySuffix = ".new";

bool WriteAll(int file, const u8* bytes, u32 count)
{
    while (count)
    {
        ssize_t n = write(file, bytes, count);
        // A signal that arrives before any byte is written only repeats the call.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<u32>(n);
    }
    return true;
}

void SyncFolder(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    fsync(handle);
    close(handle);
}
} // namespace

bool WritePrivateFile(ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const u8> bytes)
{
    Array<char> native;
    if (!System::Detail::ToNativePath(path, native)) return false;
    const std::string target(native.CStr(), native.GetSize());
    // Each process writes a file of its own: two hosts saving at once must not share one.
    const std::string temporary = target + "." + std::to_string(getpid()) + kTemporarySuffix;
    // A leftover of a killed process that had the same pid would make O_EXCL fail below.
    unlink(temporary.c_str());
    int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) return false;
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
    bool ok = fchmod(file, 0600) == 0 && WriteAll(file, bytes.GetData(), bytes.GetSize()) && fsync(file) == 0;
    // The close comes first in the expression so that it runs even after a failed write.
    ok = close(file) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
    {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(target);
    return true;
}

void RemoveStalePrivateFiles(ArrayViewOfType<const wchar_t> path)
{
    File::Detail::RemoveStaleProcessFiles(path, kTemporarySuffix);
}
} // namespace Quib
