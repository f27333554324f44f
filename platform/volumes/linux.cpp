/*
 * Answers the volume code's questions from the running Linux system: the mount table from /proc,
 * labels and UUIDs by matching device numbers against udev's links, and a machine identifier from
 * system files or, failing those, from a file made for the user. What cannot be read comes out as
 * empty text, which callers take as the cue to try the next source. The environment object holds
 * no data, so answers are read afresh at each call.
 */
#include "platform/volumes/volumes.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform::Volumes
{
namespace
{
// Reads to the end instead of asking for the size first, since files under /proc report a size of
// zero. The 16 MiB cap is tested before a read, so the text can pass it by less than one buffer.
std::string ReadSmallFile(const char* path)
{
    std::string text;
    int handle = open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < (16u << 20) && (n = read(handle, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(handle);
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// udev writes unsafe bytes of labels as \xHH.
std::string Detail::DecodeLinkName(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        // For "\x20" at i = 0 the last index read is 3, and 2 * 16 + 0 gives a space. A cut-off or
        // malformed escape is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexValue(name[i + 2]) >= 0 &&
            HexValue(name[i + 3]) >= 0)
        {
            out.push_back(static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3])));
            i += 3;
        }
        else
            out.push_back(name[i]);
    }
    return out;
}

namespace
{
// The name of the link in the folder that leads to the block device, or empty text.
std::string FindDeviceLink(const char* folder, unsigned major, unsigned minor)
{
    DIR* listing = opendir(folder);
    if (!listing) return std::string();
    std::string found;
    while (dirent* entry = readdir(listing))
    {
        struct stat info;
        // Flags of 0 make fstatat follow the link, so st_rdev below is the number of the device it
        // leads to.
        if (entry->d_name[0] == '.' || fstatat(dirfd(listing), entry->d_name, &info, 0) != 0) continue;
        if (S_ISBLK(info.st_mode) && info.st_rdev == makedev(major, minor))
        {
            found = Detail::DecodeLinkName(entry->d_name);
            break;
        }
    }
    closedir(listing);
    return found;
}

// A blank first line gives empty text even when more follows, so such a file counts as having no
// identifier.
std::string FirstLine(std::string text)
{
    std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

bool IsHex(const std::string& text)
{
    if (text.size() != 32) return false;
    for (char c : text)
        if (HexValue(c) < 0) return false;
    return true;
}

// $XDG_CONFIG_HOME when it is absolute, else ~/.config; our folder inside it.
std::string UserConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/')
        base = config;
    else
    {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
        {
            passwd entry{};
            passwd* found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_dir)
                return std::string();
            home = found->pw_dir;
        }
        base = std::string(home) + "/.config";
    }
    return base + "/tessaline";
}

class Linux final : public Environment
{
public:
    std::string ReadMountInfo() override { return ReadSmallFile("/proc/self/mountinfo"); }
    std::string GetLabel(unsigned major, unsigned minor) override
    {
        return FindDeviceLink("/dev/disk/by-label", major, minor);
    }
    std::string GetUuid(unsigned major, unsigned minor) override
    {
        return FindDeviceLink("/dev/disk/by-uuid", major, minor);
    }
    std::string GetMachineId() override
    {
        // The order matters: the user's own identifier is the last resort, because asking for it
        // may write to disk.
        std::string id = FirstLine(ReadSmallFile("/etc/machine-id"));
        if (id.empty()) id = FirstLine(ReadSmallFile("/var/lib/dbus/machine-id"));
        if (id.empty()) id = ReadOrMakeMachineId(UserConfigFolder());
        return id;
    }
    bool IsFolder(const std::string& mountPoint) override
    {
        struct stat info;
        return stat(mountPoint.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};
} // namespace

std::string ReadOrMakeMachineId(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/') return std::string();
    const std::string path = folder + "/machine-id";
    std::string id = FirstLine(ReadSmallFile(path.c_str()));
    if (IsHex(id)) return id;
    if (!id.empty()) return std::string(); // someone else's file: left alone

    // Each missing folder on the way, for the user alone.
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1))
    {
        // For "/a/b" the parts are "/a" and then, with slash at npos, the whole path. Starting the
        // search at 1 avoids an empty first part.
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
        if (slash == std::string::npos) break;
    }
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return std::string();
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char b : bytes)
    {
        id.push_back(kDigits[b >> 4]);
        id.push_back(kDigits[b & 15]);
    }
    // Written beside, then linked into place: a second program making one at the same time
    // finds the first one's and uses that.
    std::string temporary = path + ".XXXXXX";
    // The temporary file sits in the same folder because link cannot cross file systems.
    int handle = mkstemp(temporary.data());
    if (handle < 0) return std::string();
    const std::string line = id + "\n";
    // The data is synced before the link below gives it its final name, so that name does not
    // appear on a half-written file.
    const bool written = fchmod(handle, 0600) == 0 &&
                         write(handle, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                         fsync(handle) == 0;
    close(handle);
    // Unlike rename, link fails when the name exists, so the first identifier made is not
    // replaced.
    const bool linked = written && link(temporary.c_str(), path.c_str()) == 0;
    unlink(temporary.c_str());
    if (linked) return id;
    // Reached when writing failed or the name was taken; a file another program linked here is
    // already complete.
    id = FirstLine(ReadSmallFile(path.c_str()));
    return IsHex(id) ? id : std::string();
}

Environment& GetLinuxEnvironment()
{
    static Linux machine;
    return machine;
}
} // namespace Platform::Volumes
