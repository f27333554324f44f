#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The mounted file systems a user would call volumes, read from the kernel's mount table.
namespace Platform::Volumes
{
// One line of /proc/self/mountinfo, with its escapes undone.
struct MountEntry
{
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// Lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Kernel and in-memory file systems that hold no user data.
bool IsPseudoFileSystem(std::string_view fsType);

struct Volume
{
    std::string mountPoint; // without a trailing "/"; the root is "/"
    std::string name;
};

// What the listing needs to know of the system.
class Environment
{
public:
    virtual ~Environment() = default;
    virtual std::string ReadMountInfo() = 0;
    // The label and UUID of the block device, empty when it has none.
    virtual std::string GetLabel(unsigned major, unsigned minor) = 0;
    virtual std::string GetUuid(unsigned major, unsigned minor) = 0;
    virtual std::string GetMachineId() = 0;
    // Files mounted over files (as containers do for /etc/hosts) are not volumes.
    virtual bool IsFolder(const std::string& mountPoint) = 0;
};

// In mount order; pseudo file systems, system folders and mounts hidden by a later mount
// on the same point are left out.
std::vector<Volume> List(Environment& environment);
// The root file system's UUID, else the machine identifier, else empty.
std::string GetBootVolumeId(Environment& environment);

// The identifier kept in `folder`/machine-id, made there once (random, readable only by
// the user) when the file does not exist yet; empty when it can be neither read nor made.
// This machine's environment uses it, in the user's configuration folder, when the system
// has no machine identifier of its own (a bare container root).
std::string ReadOrMakeMachineId(const std::string& folder);

// The environment chosen at start-up: this machine's, unless a test installs another.
Environment& GetEnvironment();
// Null restores this machine's.
void SetEnvironment(Environment* environment);
Environment& GetLinuxEnvironment();

// A machine described by a test: a mount table fixture and the answers for its devices.
class Fake final : public Environment
{
public:
    std::string ReadMountInfo() override { return mountInfo; }
    std::string GetLabel(unsigned major, unsigned minor) override;
    std::string GetUuid(unsigned major, unsigned minor) override;
    std::string GetMachineId() override { return machineId; }
    bool IsFolder(const std::string& mountPoint) override { return files.count(mountPoint) == 0; }

    std::string mountInfo;
    std::map<std::pair<unsigned, unsigned>, std::string> labels;
    std::map<std::pair<unsigned, unsigned>, std::string> uuids;
    std::string machineId;
    std::set<std::string> files;
};

namespace Detail
{
// A /dev/disk/by-label name as udev writes it, its \xHH escapes decoded.
std::string DecodeLinkName(const std::string& name);
} // namespace Detail
} // namespace Platform::Volumes
