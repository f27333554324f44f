/*
 * Judges a library path first as text, then by the metadata on disk. The path must lie below the
 * folder; then each folder on the way down is examined, and last the resolved file with the folder
 * holding it. The first check that fails fills in the reason and ends the work.
 */
#include "platform/rex/rex.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Rex
{
namespace
{
bool Trusted(const std::string& path, bool folder, std::string& reason)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    {
        reason = path + (folder ? " is not a folder" : " is not a file");
        return false;
    }
    if (st.st_uid != 0 && st.st_uid != geteuid())
    {
        reason = path + " belongs to another user";
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH))
    {
        reason = path + " is writable by other users";
        return false;
    }
    return true;
}
} // namespace

bool IsSafeToLoad(const std::string& folder, const std::string& file, std::string& reason)
{
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The character after the prefix must be a slash: with base "/a/lib", "/a/library/x" is
    // refused although its first six characters match.
    if (file.size() <= base.size() + 1 || file.compare(0, base.size(), base) != 0 || file[base.size()] != '/')
    {
        reason = file + " is not inside " + base;
        return false;
    }
    if (file.find("/../") != std::string::npos || file.find("/./") != std::string::npos)
    {
        reason = file + " names a relative folder";
        return false;
    }
    if (!Trusted(base, true, reason)) return false;
    // For base "/a/lib" and file "/a/lib/x/y" this examines "/a/lib/x"; the last component is left
    // to the check after resolving.
    for (std::size_t at = file.find('/', base.size() + 1); at != std::string::npos; at = file.find('/', at + 1))
        if (!Trusted(file.substr(0, at), true, reason)) return false;
    // A link is followed: what is loaded is the file it names, in its own folder.
    char* real = realpath(file.c_str(), nullptr);
    if (!real)
    {
        reason = file + ": " + std::strerror(errno);
        return false;
    }
    const std::string target(real);
    std::free(real);
    const std::size_t slash = target.rfind('/');
    // A target directly below the root has its slash at 0, so one character is kept and the folder
    // is "/", not an empty path.
    return Trusted(target.substr(0, slash ? slash : 1), true, reason) && Trusted(target, false, reason);
}
} // namespace Platform::Rex
