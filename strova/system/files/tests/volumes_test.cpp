/*
 * Runs the volume listing on a made-up mount table, then on the machine's own. The fake
 * environment is installed only around Create, which must read all it needs before the fake is
 * cleared and removed. GetNext is then called until it returns false.
 */
#include "platform/volumes/volumes.h"
#include "strova/system/files/volumes.h"

#include <gtest/gtest.h>

using namespace Strova;

TEST(VolumesListing, PathsEndInSlashAndTheRootIsTwoSlashes)
{
    Platform::Volumes::Fake fake;
    // The /proc line gives no volume. Device 8:17 has a label and shows it, 8:1 has none and shows
    // its device name, sda1.
    fake.mountInfo = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "29 28 0:5 / /proc rw - proc proc rw\n"
                     "30 28 8:17 / /media/Data rw - exfat /dev/sdb1 rw\n";
    fake.labels[{8, 17}] = "Daten \xc3\xbc";
    Platform::Volumes::SetEnvironment(&fake);
    Reference<System::Volumes> volumes = System::Volumes::Create();
    fake.mountInfo.clear(); // a snapshot: later changes are not seen
    Platform::Volumes::SetEnvironment(nullptr);

    bool flag = true;
    Array<wchar_t> path, name;
    ASSERT_TRUE(volumes->GetNext(flag, path, name));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(path == L"//");
    EXPECT_TRUE(name == L"sda1");
    ASSERT_TRUE(volumes->GetNext(flag, path, name));
    EXPECT_TRUE(path == L"/media/Data/");
    EXPECT_TRUE(name == L"Daten \u00fc");
    EXPECT_FALSE(volumes->GetNext(flag, path, name));
    EXPECT_TRUE(path == L"/media/Data/");
}

TEST(VolumesListing, ThisMachineHasItsRoot)
{
    Reference<System::Volumes> volumes = System::Volumes::Create();
    bool flag = true, root = false;
    Array<wchar_t> path, name;
    while (volumes->GetNext(flag, path, name))
        root = root || path == L"//";
    EXPECT_TRUE(root);
}
