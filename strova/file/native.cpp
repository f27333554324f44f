#include "strova/file/native.h"

#include "strova/system/files/native_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace Strova::File::Detail
{
namespace
{
bool Native(ArrayViewOfType<const wchar_t> path, Array<char>& native)
{
    return System::Detail::ToNativePath(path, native);
}

// An open file under a system lock; nothing is read or written through it.
class LockedFile final : public System::File
{
public:
    explicit LockedFile(int handle) : m_handle(handle) {}
    ~LockedFile() override
    {
        flock(m_handle, LOCK_UN);
        close(m_handle);
    }

    bool Status() const override { return true; }
    bool IsWritable() const override { return false; }
    u64 GetSize() override { return 0; }
    void SetPosition(u64) override {}
    u64 GetPosition() override { return 0; }
    u32 Read(void* destination, u32 count) override
    {
        std::memset(destination, 0, count);
        return 0;
    }
    bool Write(const void*, u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}

private:
    int m_handle;
};
} // namespace

namespace
{
// A new name is only durable once its folder is.
void SyncFolderOf(const char* target)
{
    std::string folder(target);
    std::size_t stroke = folder.rfind('/');
    folder = stroke == std::string::npos ? "." : (stroke == 0 ? "/" : folder.substr(0, stroke));
    int handle;
    do
        handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle >= 0)
    {
        fsync(handle);
        close(handle);
    }
}
} // namespace

bool ReplaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to)
{
    Array<char> source, target;
    if (!Native(from, source) || !Native(to, target)) return false;
    if (std::rename(source.CStr(), target.CStr()) != 0) return false;
    SyncFolderOf(target.CStr());
    return true;
}

bool PlaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to)
{
    Array<char> source, target;
    if (!Native(from, source) || !Native(to, target)) return false;
    int result = renameat2(AT_FDCWD, source.CStr(), AT_FDCWD, target.CStr(), RENAME_NOREPLACE);
    // File systems that cannot rename so: a hard link fails just as surely on a name taken.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
    {
        result = link(source.CStr(), target.CStr());
        if (result == 0) unlink(source.CStr());
    }
    if (result != 0) return false;
    SyncFolderOf(target.CStr());
    return true;
}

bool IsRealFolder(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    struct stat info;
    return Native(path, native) && lstat(native.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CopyMode(ArrayViewOfType<const wchar_t> source, ArrayViewOfType<const wchar_t> target)
{
    Array<char> from, to;
    struct stat info;
    if (Native(source, from) && Native(target, to) && stat(from.CStr(), &info) == 0)
        chmod(to.CStr(), info.st_mode & 07777);
}

u32 GetProcessID() { return static_cast<u32>(getpid()); }

Array<wchar_t> ResolveLink(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Native(path, native)) return Array<wchar_t>(path);
    std::string current(native.CStr());
    // As many links as the system itself follows; a chain still going after them is a loop.
    for (int hop = 0;; ++hop)
    {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (hop == 40) return Array<wchar_t>();
        char target[PATH_MAX];
        ssize_t n = readlink(current.c_str(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return Array<wchar_t>();
        std::string next(target, static_cast<std::size_t>(n));
        // A relative target is relative to the link's folder.
        std::size_t stroke = current.rfind('/');
        if (next[0] != '/' && stroke != std::string::npos) next = current.substr(0, stroke + 1) + next;
        current = next;
    }
    return System::Detail::FromNativePath(current);
}

namespace
{
// Removes the regular files in folder named prefix + PID + a tail that tailFits accepts,
// whose process no longer runs.
void RemoveFilesOfEndedProcesses(const std::string& folder, const std::string& prefix,
                                  const std::function<bool(const char*)>& tailFits)
{
    DIR* listing = opendir(folder.c_str());
    if (!listing) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(listing))
    {
        const std::string name(entry->d_name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // The process number and the tail and nothing else: other names that merely start
        // alike are someone's files.
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits || !std::isdigit(static_cast<unsigned char>(*digits)) || errno || pid <= 0 ||
            pid > INT_MAX || !tailFits(end))
            continue;
        // This process's own writers and live processes (or ones we may not signal) keep theirs.
        if (static_cast<pid_t>(pid) == self || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string stale = folder + name;
        struct stat info;
        if (lstat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(stale.c_str());
    }
    closedir(listing);
}

// The folder of a native path, with its stroke, and the name in it.
void SplitNative(const std::string& full, std::string& folder, std::string& name)
{
    const std::size_t stroke = full.rfind('/');
    folder = stroke == std::string::npos ? "./" : full.substr(0, stroke + 1);
    name = full.substr(stroke == std::string::npos ? 0 : stroke + 1);
}

// The first bytes of a name to keep so that room bytes follow within the system's limit; a
// character is never split.
std::size_t CutFor(const std::string& name, std::size_t room)
{
    std::size_t cut = NAME_MAX - room;
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// ".NAME.~" for a temporary beside the file NAME. A name near the system's limit is cut, at a
// character, so that the temporary's whole name, with the writer's "PID-N", fits it too.
std::string TemporaryPrefixOf(const std::string& name)
{
    // Ten digits for each number, the dash, and the ".~".
    constexpr std::size_t kRoom = 23;
    std::string prefix = "." + name;
    if (prefix.size() > NAME_MAX - kRoom) prefix.resize(CutFor(prefix, kRoom));
    return prefix + ".~";
}
} // namespace

Array<wchar_t> LockFolderOf(ArrayViewOfType<const wchar_t> path)
{
    Array<wchar_t> text(path);
    text.Push(L'~');
    Array<char> native;
    if (!Native(path, native)) return text;
    std::string folder, name;
    SplitNative(native.CStr(), folder, name);
    if (name.size() < NAME_MAX) return text;
    // FNV-1a: stable between processes and builds, which must all find the same folder.
    u32 hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x~", hash);
    return System::Detail::FromNativePath(folder + name.substr(0, CutFor(name, 10)) + tail);
}

Array<wchar_t> TemporaryPrefix(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Native(path, native))
    {
        // No system name: nothing is created under it either.
        Array<wchar_t> text(path);
        text.Push(L'~');
        return text;
    }
    std::string folder, name;
    SplitNative(native.CStr(), folder, name);
    return System::Detail::FromNativePath(folder + TemporaryPrefixOf(name));
}

void RemoveStaleTemporaries(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Native(path, native)) return;
    std::string folder, name;
    SplitNative(native.CStr(), folder, name);
    // "-N": the writer's counter.
    RemoveFilesOfEndedProcesses(folder, TemporaryPrefixOf(name),
                                [](const char* tail)
                                {
                                    if (*tail != '-' || !std::isdigit(static_cast<unsigned char>(tail[1]))) return false;
                                    char* end = nullptr;
                                    std::strtoul(tail + 1, &end, 10);
                                    return *end == 0;
                                });
}

void RemoveStaleProcessFiles(ArrayViewOfType<const wchar_t> path, const char* suffix)
{
    Array<char> native;
    if (!Native(path, native)) return;
    std::string folder, name;
    SplitNative(native.CStr(), folder, name);
    RemoveFilesOfEndedProcesses(folder, name + ".", [suffix](const char* tail) { return std::strcmp(tail, suffix) == 0; });
}

LockOutcome OpenLocked(ArrayViewOfType<const wchar_t> path, bool exclusive, bool create,
                       Reference<System::File>& stream)
{
    Array<char> native;
    if (!Native(path, native)) return LockOutcome::kRefused;
    int handle;
    do
        // Nothing is read through the handle; without blocking, a FIFO in the file's place
        // cannot hold the open.
        handle = open(native.CStr(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    handle = System::Detail::SpareDescriptors(handle);
    // The folder to make the file in went meanwhile: a reader cleared a lock folder it took
    // for a dead holder's.
    if (handle < 0) return create && errno == ENOENT ? LockOutcome::kStale : LockOutcome::kRefused;
    struct stat held, named;
    int result;
    do
        result = flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0 || fstat(handle, &held) != 0 || !S_ISREG(held.st_mode))
    {
        close(handle);
        return LockOutcome::kRefused;
    }
    // A holder leaving may have unlinked the file between the open and the lock: the lock
    // then guards nothing anybody else will find.
    if (stat(native.CStr(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
    {
        close(handle);
        return LockOutcome::kStale;
    }
    stream = new (*Strova::Detail::kStandardAllocator) LockedFile(handle);
    return LockOutcome::kHeld;
}

Reference<System::File> LockFolder(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Native(path, native)) return Reference<System::File>();
    int handle;
    do
        handle = open(native.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    handle = System::Detail::SpareDescriptors(handle);
    if (handle < 0) return Reference<System::File>();
    int result;
    do
        result = flock(handle, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0)
    {
        close(handle);
        return Reference<System::File>();
    }
    return Reference<System::File>(new (*Strova::Detail::kStandardAllocator) LockedFile(handle));
}
} // namespace Strova::File::Detail

namespace Strova::File::Detail
{
bool RemoveUnlocked(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    if (!Native(path, native)) return false;
    int handle;
    do
        handle = open(native.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) return false;
    struct stat locked, named;
    bool removed = flock(handle, LOCK_EX | LOCK_NB) == 0 && fstat(handle, &locked) == 0 &&
                   stat(native.CStr(), &named) == 0 && named.st_dev == locked.st_dev &&
                   named.st_ino == locked.st_ino && unlink(native.CStr()) == 0;
    close(handle);
    return removed;
}
} // namespace Strova::File::Detail
