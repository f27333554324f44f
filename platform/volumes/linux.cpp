#include "platform/volumes/volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Platform::Volumes
{
namespace
{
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

std::string FirstLine(std::string text)
{
    std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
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
        std::string id = FirstLine(ReadSmallFile("/etc/machine-id"));
        return id.empty() ? FirstLine(ReadSmallFile("/var/lib/dbus/machine-id")) : id;
    }
    bool IsFolder(const std::string& mountPoint) override
    {
        struct stat info;
        return stat(mountPoint.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
};
} // namespace

Environment& GetLinuxEnvironment()
{
    static Linux machine;
    return machine;
}
} // namespace Platform::Volumes
