/*
 * Turns the kernel's mount table into a list of volumes and an identifier for the boot volume.
 * Both read the table from the Environment they are given, parse it into entries in table order,
 * and ask that same Environment about the devices. Where mounts share a point the later one
 * counts: the listing looks ahead for it, the boot lookup searches from the end. The one piece of
 * shared state is the pointer to an installed environment.
 */
#include "platform/volumes/volumes.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace Platform::Volumes
{
namespace
{
// mountinfo writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view text)
{
    auto octal = [&](std::size_t k) { return text[k] >= '0' && text[k] <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // For "\040" the sum is 0 * 64 + 4 * 8 + 0 = 32, a space. Decoded text is not scanned
        // again, so "\134040" becomes "\040" and stays so.
        if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) && octal(i + 3))
        {
            out.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The fields are views into the line, so they must not outlive the text it came from.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseNumber(std::string_view text, unsigned& value)
{
    // Nine digits, at most 999999999, fit a 32-bit unsigned; a tenth could wrap around. On failure
    // value may already be changed, so callers must drop it.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

bool ParseLine(std::string_view line, MountEntry& entry)
{
    std::vector<std::string_view> fields = SplitFields(line);
    // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source
    auto separator = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
    // The optional fields vary in number, so type and source are counted from the "-". The search
    // for it starts at the seventh field, so a "-" among the first six is not mistaken for it.
    if (fields.size() < 6 || separator == fields.end() || fields.end() - separator < 3) return false;
    std::string_view device = fields[2];
    std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), entry.major) ||
        !ParseNumber(device.substr(colon + 1), entry.minor))
        return false;
    entry.root = Unescape(fields[3]);
    entry.mountPoint = Unescape(fields[4]);
    entry.fsType = Unescape(separator[1]);
    entry.source = Unescape(separator[2]);
    // Tested after unescaping, so later code can rely on an absolute mount point.
    return !entry.mountPoint.empty() && entry.mountPoint.front() == '/';
}

bool StartsWithFolder(const std::string& path, std::string_view folder)
{
    // The character after the prefix must be a "/" or the end: "/run" covers "/run/lock" but not
    // "/runtime".
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// Mounts a file manager keeps out of sight: the kernel's own trees and snap images.
bool IsSystemFolder(const std::string& mountPoint)
{
    // Must come before the loop, where "/run" would hide removable media as well.
    if (StartsWithFolder(mountPoint, "/run/media")) return false;
    for (std::string_view folder : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/snapd"})
        if (StartsWithFolder(mountPoint, folder)) return true;
    return false;
}

std::string LastComponent(const std::string& path)
{
    // For "/mnt/share/" end is 9 and slash is 4, which gives "share"; for "/" nothing is left and
    // the result is empty.
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return std::string();
    std::size_t slash = path.find_last_of('/', end);
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string NameOf(Environment& environment, const MountEntry& entry)
{
    std::string name = environment.GetLabel(entry.major, entry.minor);
    if (name.empty()) name = LastComponent(entry.mountPoint);
    // In practice this serves the root, whose mount point has no last component. A source that is
    // not a device path leaves the name to the mount point itself, so it is never empty.
    if (name.empty() && entry.source.rfind("/dev/", 0) == 0) name = LastComponent(entry.source);
    if (name.empty()) name = entry.mountPoint;
    return name;
}

std::atomic<Environment*> g_environment{nullptr};
} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        MountEntry entry;
        if (ParseLine(text.substr(start, end - start), entry)) entries.push_back(std::move(entry));
        // After a last line without a newline, start ends up past the size, which stops the loop.
        start = end + 1;
    }
    return entries;
}

bool IsPseudoFileSystem(std::string_view fsType)
{
    // Keep the count equal to the number of names: a larger one would add empty entries that match
    // an empty type.
    static constexpr std::array<std::string_view, 30> kPseudo = {
        "proc",        "sysfs",      "devtmpfs",      "devpts",      "tmpfs",
        "ramfs",       "cgroup",     "cgroup2",       "securityfs",  "debugfs",
        "tracefs",     "configfs",   "fusectl",       "mqueue",      "hugetlbfs",
        "pstore",      "bpf",        "autofs",        "binfmt_misc", "efivarfs",
        "nsfs",        "rpc_pipefs", "selinuxfs",     "squashfs",    "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "nfsd",        "devfs"};
    return std::find(kPseudo.begin(), kPseudo.end(), fsType) != kPseudo.end();
}

std::vector<Volume> List(Environment& environment)
{
    std::vector<MountEntry> entries = ParseMountInfo(environment.ReadMountInfo());
    std::vector<Volume> volumes;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const MountEntry& entry = entries[i];
        bool root = entry.mountPoint == "/";
        // The root is kept whatever its type, as it may well be an in-memory file system.
        if (!root && (IsPseudoFileSystem(entry.fsType) || IsSystemFolder(entry.mountPoint))) continue;
        // Looks at later entries of any type, so a tmpfs mounted over a disk hides it although the
        // tmpfs itself is not listed.
        bool covered =
            std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                        [&](const MountEntry& later) { return later.mountPoint == entry.mountPoint; });
        if (covered || !environment.IsFolder(entry.mountPoint)) continue;
        volumes.push_back({entry.mountPoint, NameOf(environment, entry)});
    }
    return volumes;
}

std::string GetBootVolumeId(Environment& environment)
{
    std::vector<MountEntry> entries = ParseMountInfo(environment.ReadMountInfo());
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (it->mountPoint != "/") continue;
        std::string uuid = environment.GetUuid(it->major, it->minor);
        if (!uuid.empty()) return uuid;
        // Stops at the topmost root; the device of one buried beneath it is not asked.
        break;
    }
    return environment.GetMachineId();
}

Environment& GetEnvironment()
{
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // changes it.
    Environment* environment = g_environment.load();
    return environment ? *environment : GetLinuxEnvironment();
}

// The pointer is not owned: the object must outlive its time as the installed one.
void SetEnvironment(Environment* environment) { g_environment = environment; }

std::string Fake::GetLabel(unsigned major, unsigned minor)
{
    auto it = labels.find({major, minor});
    return it == labels.end() ? std::string() : it->second;
}

std::string Fake::GetUuid(unsigned major, unsigned minor)
{
    auto it = uuids.find({major, minor});
    return it == uuids.end() ? std::string() : it->second;
}
} // namespace Platform::Volumes
