/*
 * Carries out operations on paths: creating, testing, timing, moving and deleting entries. Each
 * public function first converts its wide path and gives up when that fails. Moving is the
 * involved one: it tries a rename that cannot replace anything, falls back to a hard link where
 * that is unsupported, and copies the whole tree between file systems. The tree helpers work
 * relative to open folder descriptors and do not follow links inside the tree.
 */
#include "strova/system/files/file_system.h"

#include "strova/system/files/native_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace Strova::System
{
namespace
{
struct Native
{
    explicit Native(ArrayViewOfType<const wchar_t> path) : valid(Detail::ToNativePath(path, text)) {}
    const char* CStr() const { return text.CStr(); }
    // Must stay declared before valid: members are initialised in declaration order, and the
    // initialiser of valid fills this text.
    Array<char> text;
    bool valid;
};

// Collects the names before the caller acts on them, so that deleting entries cannot disturb a
// listing in progress. An unreadable folder gives an empty list.
std::vector<std::string> ListNames(int folder)
{
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller keeps its
    // own.
    int handle = dup(folder);
    if (handle < 0) return names;
    DIR* listing = fdopendir(handle);
    if (!listing)
    {
        close(handle);
        return names;
    }
    // A duplicate shares its read position with the original, which may have been listed before.
    rewinddir(listing);
    while (dirent* entry = readdir(listing))
    {
        std::string name(entry->d_name);
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    closedir(listing);
    return names;
}

// Removes an entry and, for a folder, everything inside it; links are removed, never followed.
bool RemoveTree(int parent, const char* name)
{
    struct stat info;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name, 0) == 0;
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    bool ok = true;
    // The call stands before "&& ok" so that the remaining entries are still tried after one
    // fails.
    for (const std::string& entry : ListNames(folder))
        ok = RemoveTree(folder, entry.c_str()) && ok;
    close(folder);
    return ok && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Called last for each entry, since writing content or adding children would change the times
// again. The outcome is ignored: a copy counts as good without its times.
void CopyTimes(int folder, const char* name, const struct stat& info)
{
    const timespec times[2] = {info.st_atim, info.st_mtim};
    utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW);
}

// Succeeds only once fsync has, because the source is deleted on the strength of this answer. A
// short write is continued: if 40000 of 65536 bytes go out, the next call sends the other 25536.
bool CopyBytes(int from, int to)
{
    char buffer[65536];
    for (;;)
    {
        ssize_t n = read(from, buffer, sizeof(buffer));
        if (n == 0) return fsync(to) == 0;
        if (n < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;)
        {
            ssize_t m = write(to, buffer + done, static_cast<size_t>(n - done));
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return false;
            done += m;
        }
    }
}

// Copies an entry to a name that must not exist yet; `created` tells whether the target
// entry was made, so that a failed copy removes only what it made.
bool CopyTree(int fromParent, const char* fromName, int toParent, const char* toName, bool& created)
{
    struct stat info;
    if (fstatat(fromParent, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(info.st_mode))
    {
        // One byte more than the link's reported length, because readlinkat cuts off silently. For
        // a length of 10 the buffer holds 11, and a result of 11 means the link has grown, so the
        // copy is refused.
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        ssize_t n = readlinkat(fromParent, fromName, target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(n));
        created = symlinkat(target.c_str(), toParent, toName) == 0;
        return created;
    }
    if (S_ISREG(info.st_mode))
    {
        int from = openat(fromParent, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (from < 0) return false;
        // O_EXCL makes an existing target fail instead of being overwritten, and created stays
        // false so that the caller will not remove it.
        int to = openat(toParent, toName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
        if (to < 0)
        {
            close(from);
            return false;
        }
        created = true;
        bool ok = CopyBytes(from, to);
        // The umask may have removed bits when the file was created, so the mode is set again. As
        // with close below, the call comes first in the expression so that it runs even after a
        // failure.
        ok = fchmod(to, info.st_mode & 07777) == 0 && ok;
        close(from);
        ok = close(to) == 0 && ok;
        if (ok) CopyTimes(toParent, toName, info);
        return ok;
    }
    if (!S_ISDIR(info.st_mode)) return false; // devices, pipes and sockets are not moved between file systems
    // Private and writable while it is being filled; the source's own mode, which might forbid
    // adding entries, is applied after the children.
    if (mkdirat(toParent, toName, 0700) != 0) return false;
    created = true;
    int from = openat(fromParent, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int to = openat(toParent, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = from >= 0 && to >= 0;
    if (ok)
        for (const std::string& entry : ListNames(from))
        {
            // Not needed by this level: if a child fails, the caller removes the tree from its
            // topmost folder.
            bool inner = false;
            if (!(ok = CopyTree(from, entry.c_str(), to, entry.c_str(), inner))) break;
        }
    if (from >= 0) close(from);
    if (to >= 0)
    {
        ok = fchmod(to, info.st_mode & 07777) == 0 && ok;
        close(to);
    }
    if (ok) CopyTimes(toParent, toName, info);
    return ok;
}

// Across file systems: a full copy first, then the source goes. A failed copy leaves the
// source as it was and removes the partial target.
bool MoveByCopy(const char* from, const char* to)
{
    // Stays false when the target already existed, which protects that entry from the cleanup. If
    // removing the source fails after a good copy, the answer is false although the target is
    // complete.
    bool created = false;
    if (!CopyTree(AT_FDCWD, from, AT_FDCWD, to, created))
    {
        if (created) RemoveTree(AT_FDCWD, to);
        return false;
    }
    return RemoveTree(AT_FDCWD, from);
}

bool RenameWithoutReplace(const char* from, const char* to)
{
    // The kernel checks and renames in one step. Of the errors, only a different file system and
    // an unsupported flag lead on to other ways; an existing target is final.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EXDEV) return MoveByCopy(from, to);
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: a hard link cannot replace anything.
    struct stat info;
    if (lstat(from, &info) != 0) return false;
    // linkat fails when the target exists, so nothing is replaced; unlinking the old name then
    // completes the move. Folders cannot be hard linked and go on to the check below.
    if (!S_ISDIR(info.st_mode) && linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0) return unlink(from) == 0;
    // lstat also counts a dangling link at the target as taken.
    if (errno == EEXIST || lstat(to, &info) == 0) return false;
    return rename(from, to) == 0;
}
} // namespace

// Makes one level only, and answers false when the path already exists.
bool CreateDirectory(ArrayViewOfType<const wchar_t> path)
{
    Native native(path);
    return native.valid && mkdir(native.CStr(), 0777) == 0;
}

// Follows links, so a link whose target is missing does not exist here.
bool Exists(ArrayViewOfType<const wchar_t> path)
{
    Native native(path);
    struct stat info;
    return native.valid && stat(native.CStr(), &info) == 0;
}

bool IsFolder(ArrayViewOfType<const wchar_t> path)
{
    Native native(path);
    struct stat info;
    return native.valid && stat(native.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sets the access and modification times alike, on the file a link points to.
bool SetFileTime(ArrayViewOfType<const wchar_t> path, u64 seconds)
{
    Native native(path);
    if (!native.valid) return false;
    timespec when{static_cast<time_t>(seconds), 0};
    const timespec times[2] = {when, when};
    return utimensat(AT_FDCWD, native.CStr(), times, 0) == 0;
}

// Whole seconds only; the output is left alone on failure.
bool GetFileTime(ArrayViewOfType<const wchar_t> path, u64& seconds)
{
    Native native(path);
    struct stat info;
    if (!native.valid || stat(native.CStr(), &info) != 0) return false;
    seconds = static_cast<u64>(info.st_mtim.tv_sec);
    return true;
}

bool Rename(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to)
{
    Native source(from);
    Native target(to);
    return source.valid && target.valid && RenameWithoutReplace(source.CStr(), target.CStr());
}

// A folder goes only when it is empty, as rmdir refuses any other.
bool Delete(ArrayViewOfType<const wchar_t> path)
{
    Native native(path);
    struct stat info;
    if (!native.valid || lstat(native.CStr(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return rmdir(native.CStr()) == 0;
    // A lock lives on the file a link names, not on the link itself.
    if (S_ISLNK(info.st_mode)) return unlink(native.CStr()) == 0;
    int handle = open(native.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return false;
    // A file that some stream holds under a lock survives.
    if (flock(handle, LOCK_EX | LOCK_NB) != 0)
    {
        close(handle);
        return false;
    }
    // Unlinked while the lock is still held; closing the handle then releases it.
    bool removed = unlink(native.CStr()) == 0;
    close(handle);
    return removed;
}

// When the path cannot be converted or entered, the current folder stays as it was.
void SetCurrentDirectory(ArrayViewOfType<const wchar_t> path)
{
    Native native(path);
    if (native.valid && chdir(native.CStr()) != 0)
    {
        // The outcome is not reported.
    }
}
} // namespace Strova::System
