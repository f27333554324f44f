/*
 * Checks parsing, listing and identifiers in three settings: a fixture mount table with made-up
 * device answers, the machine the tests run on, and a throwaway folder under /tmp. The first goes
 * through a Fake handed straight to the functions, so the globally installed environment is left
 * untouched.
 */
#include "platform/volumes/volumes.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sstream>

using namespace Platform::Volumes;

namespace
{
std::string Fixture(const char* name)
{
    std::ifstream in(std::string(Testing::SourceDir()) + "/platform/volumes/tests/fixtures/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Fake Desktop()
{
    Fake fake;
    fake.mountInfo = Fixture("desktop.mountinfo");
    // Keys are the major and minor numbers that the mount table gives for the device.
    fake.labels[{8, 17}] = "My Stick";
    fake.labels[{8, 33}] = "Backup";
    fake.uuids[{259, 2}] = "6f1c3a52-9a0e-4d7b-8f3e-2c1d0b9a8e7f";
    fake.machineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    // Makes IsFolder answer false for this path, so a mount on it is not listed.
    fake.files.insert("/etc/hostname");
    return fake;
}
} // namespace

TEST(MountInfo, FieldsAndEscapes)
{
    std::vector<MountEntry> entries = ParseMountInfo(Fixture("desktop.mountinfo"));
    ASSERT_EQ(entries.size(), 16u); // the two broken lines are skipped
    EXPECT_EQ(entries[4].mountPoint, "/");
    EXPECT_EQ(entries[4].major, 259u);
    EXPECT_EQ(entries[4].minor, 2u);
    EXPECT_EQ(entries[4].fsType, "ext4");
    EXPECT_EQ(entries[4].source, "/dev/nvme0n1p2");
    EXPECT_EQ(entries[6].root, "/@home");
    // The space proves that an escape was undone, as a bare one would have ended the field.
    EXPECT_EQ(entries[10].mountPoint, "/run/media/ada/My Stick");
    EXPECT_EQ(entries[13].source, "server:/export");
}

TEST(Volumes, ListsWhatAUserWouldCallVolumes)
{
    Fake fake = Desktop();
    std::vector<Volume> volumes = List(fake);
    std::vector<std::pair<std::string, std::string>> got;
    for (const Volume& v : volumes)
        got.emplace_back(v.mountPoint, v.name);
    // The root has neither label nor folder name and falls back to its device; the capital in
    // "Backup" shows that a label wins over the folder name.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"/", "nvme0n1p2"},      {"/boot/efi", "efi"},
        {"/home", "home"},       {"/run/media/ada/My Stick", "My Stick"},
        {"/mnt/share", "share"}, {"/media/backup", "Backup"},
    };
    EXPECT_EQ(got, expected);
}

TEST(Volumes, BootVolumeIdComesFromTheRootDevice)
{
    Fake fake = Desktop();
    EXPECT_EQ(GetBootVolumeId(fake), "6f1c3a52-9a0e-4d7b-8f3e-2c1d0b9a8e7f");
    // Taking the answers away one by one walks through the fallbacks in order.
    fake.uuids.clear();
    EXPECT_EQ(GetBootVolumeId(fake), "3d1219c7c4c5404aaa1f6d2a48adfda4");
    fake.machineId.clear();
    EXPECT_EQ(GetBootVolumeId(fake), "");
}

TEST(Volumes, ThisMachineListsItsRoot)
{
    std::vector<Volume> volumes = List(GetLinuxEnvironment());
    ASSERT_FALSE(volumes.empty());
    bool root = false;
    for (const Volume& v : volumes)
    {
        root = root || v.mountPoint == "/";
        EXPECT_FALSE(v.name.empty());
    }
    EXPECT_TRUE(root);
    EXPECT_FALSE(GetBootVolumeId(GetLinuxEnvironment()).empty());
}

TEST(Volumes, AMachineWithoutAnIdentifierGetsOneMadeOnce)
{
    char pattern[] = "/tmp/tessaline-machine-XXXXXX";
    // mkdtemp writes the final name into pattern, so root is copied from it afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // Two levels are missing here, so making nested folders is covered too.
    const std::string folder = root + "/config/tessaline";

    const std::string id = ReadOrMakeMachineId(folder);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    struct stat info;
    ASSERT_EQ(stat((folder + "/machine-id").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // From then on the same one; another folder, another one.
    EXPECT_EQ(ReadOrMakeMachineId(folder), id);
    // This call also makes the "other" folder that the next step writes into.
    EXPECT_NE(ReadOrMakeMachineId(root + "/other"), id);

    // A file that is not ours is neither used nor replaced; nor is a folder that cannot be made.
    std::ofstream(root + "/other/machine-id") << "not an identifier\n";
    EXPECT_EQ(ReadOrMakeMachineId(root + "/other"), "");
    std::ifstream kept(root + "/other/machine-id");
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "not an identifier");
    // The path runs through a regular file, so making the folder fails even for a privileged user.
    EXPECT_EQ(ReadOrMakeMachineId(root + "/other/machine-id/below"), "");
    EXPECT_EQ(ReadOrMakeMachineId("relative"), "");
    std::filesystem::remove_all(root);
}
