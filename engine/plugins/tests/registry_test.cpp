/*
 * Runs the plug-in registry against real files in a temporary home: loading, damage, locking,
 * scans, the library cache and failing writes. WriteFile leaves a registry file as an earlier run
 * would, Registry then builds the singleton from it, and Release ends it so that the file can be
 * read afresh. Scans move on with the UI clock, so a test ticks until FinishScan reports the end.
 * Release has to come before a file is written or reopened, because a living registry is handed
 * out again as it is.
 */
#include "plugin_support.h"

#include "strova/data/codec.h"
#include "strova/file/dozadere.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace PluginTest;
using namespace Tessaline::Engine;
using Strova::u64;

namespace
{
class PluginRegistryTest : public RegistryFixture
{
protected:
    // A registry file as an earlier run left it.
    void WriteFile(const std::string& index, const std::vector<std::string>& failed, u64 client = 0x165F38E700000000ull)
    {
        // The product folder may not exist yet in a fresh home, and the file is created inside it.
        std::filesystem::create_directories(host.ProductFolder(Strova::System::kPathUserSupport));
        Strova::File::Dozadere file(Wide(RegistryFile()).GetView(), client, true);
        Strova::Array<u8> failedBytes;
        Strova::Data::Encoder encoder(failedBytes);
        Paths set;
        for (const std::string& path : failed)
            set.Retrieve(Wide(path));
        Strova::Data::Encode(encoder, set);
        Put(file, 0x0D66057D00000001ull, index);
        Put(file, 0xB23ED64Aull, std::string(failedBytes.begin(), failedBytes.end()));
        // The file object closes when this function returns, so the registry can then open the
        // file as its only holder.
        ASSERT_TRUE(file.Commit());
    }
    static void Put(Strova::File::Dozadere& file, u64 key, const std::string& bytes)
    {
        // The partition is asked for at exactly the size of the bytes, as the single write below
        // fills it.
        const auto* partition = file.Retrieve(key, u32(bytes.size()));
        ASSERT_NE(partition, nullptr);
        ASSERT_TRUE(file.Write(partition).Write(bytes.data(), u32(bytes.size())));
    }
    static std::string Index(const std::vector<RecordSpec>& records, u32 count)
    {
        // The count is stored as four raw bytes before the records. It is passed separately, so a
        // test can make it disagree with the records that follow.
        std::string bytes(reinterpret_cast<const char*>(&count), 4);
        return bytes + Encoded(records);
    }
};

class FakeLibrary final : public Strova::System::DynamicLibrary
{
public:
    bool Status() const override { return true; }
    Strova::System::BundleRef GetBundleRef() override { return nullptr; }
    void* GetFunction(const char*) override { return nullptr; }
};

// The create and deinit hooks are plain functions that capture nothing, so their counts are kept
// here. A test that reads them sets them to 0 first.
int g_created = 0, g_deinits = 0;

PluginRegistry::LibraryRef CreateFake(PluginRegistry::WView path)
{
    // Counted before the check for "broken", so failed attempts count as well.
    ++g_created;
    if (W(path).find(L"broken") != std::wstring::npos) return PluginRegistry::LibraryRef();
    return PluginRegistry::LibraryRef(new (*Strova::Detail::kStandardAllocator) FakeLibrary());
}

void DeinitFake(Strova::System::DynamicLibrary&) { ++g_deinits; }
} // namespace

TEST_F(PluginRegistryTest, FileKeysAndPartitionsAreTheStoredOnes)
{
    // The numbers are written out because existing files carry them: a file with another client
    // key is emptied when writable, and a partition under another key would not be found.
    EXPECT_EQ(PluginRegistryImpl::kClientKey, 0x165F38E700000000ull);
    EXPECT_EQ(PluginRegistryImpl::kIndex, 0x0D66057D00000001ull);
    EXPECT_EQ(PluginRegistryImpl::kFailed, 0xB23ED64Aull);
}

TEST_F(PluginRegistryTest, SingletonIsBuiltOnceFromTheFileAndAgainAfterTheLastRelease)
{
    WriteFile(Index({{"/vst/A.so"}, {"/vst/B.vst3", kFormatVST3.value, std::vector<u8>(16, 1)}}, 2), {"/vst/Bad.so"});
    EXPECT_FALSE(PluginRegistry::IsAwake());
    PluginRegistryImpl& registry = Registry(true);
    EXPECT_TRUE(PluginRegistry::IsAwake());
    // Asking for read-only access while the registry is awake returns the same writable one.
    EXPECT_EQ(&PluginRegistry::Aquire(false), &registry);
    EXPECT_TRUE(registry.Status());
    ASSERT_EQ(registry.GetPlugins().GetSize(), 2u);
    EXPECT_EQ(W(PluginRecord::GetPath(registry.GetPlugins()[1])), L"/vst/B.vst3");
    ASSERT_EQ(registry.m_failed.GetSize(), 1u);
    EXPECT_EQ(W(registry.m_failed.GetKey(0)), L"/vst/Bad.so");
    EXPECT_FALSE(registry.IsScanning()) << "no VST folders, no start-up scan";

    Release();
    EXPECT_FALSE(PluginRegistry::IsAwake());
    // The second registry is a new one, so its two records were read from the file again.
    EXPECT_EQ(Registry(false).GetPlugins().GetSize(), 2u);
}

TEST_F(PluginRegistryTest, DamagedIndexKeepsTheRecordsThatAreThere)
{
    // The stored count says 7 although two records follow, so the reader must stop at the end of
    // the data and not trust the count.
    const std::string two = Index({{"/vst/A.so"}, {"/vst/B.so"}}, 7);
    const std::string cases[] = {two, two + "trailing garbage", two.substr(0, two.size() - 5),
                                 std::string("\xff\xff\xff\xff", 4) + "no records"};
    // Garbage after the second record still leaves 2. Cutting 5 bytes damages the second record
    // and leaves 1. A count of 0xFFFFFFFF with no record behind it leaves 0, and no space may be
    // reserved on its word.
    const u32 expected[] = {2, 2, 1, 0};
    for (u32 i = 0; i < 4; ++i)
    {
        WriteFile(cases[i], {});
        EXPECT_EQ(Registry().GetPlugins().GetSize(), expected[i]) << "case " << i;
        Release();
    }
}

TEST_F(PluginRegistryTest, FileWithAnotherKeyIsResetWhenWritableAndRefusedWhenReadOnly)
{
    WriteFile(Index({{"/vst/A.so"}}, 1), {}, 0x1234ull);
    // With a folder set, a start-up scan would begin if the file allowed it, so the absence of one
    // below means something.
    host.SetVstFolders({"/nowhere/"}, false);
    {
        PluginRegistryImpl& registry = Registry(false);
        EXPECT_FALSE(registry.Status());
        EXPECT_FALSE(registry.IsScanning());
        // Even a full rescan asked for by hand starts nothing on a refused file.
        registry.Refresh(true, true, true);
        EXPECT_FALSE(registry.IsScanning());
        Release();
    }
    PluginRegistryImpl& registry = Registry(true);
    // Opened for writing, the same file becomes a valid empty one, so the record stored under the
    // other key is gone.
    EXPECT_TRUE(registry.Status());
    EXPECT_TRUE(registry.GetPlugins().Empty());
}

// Another holder of the same home keeps the file's lock: a second program, or, as here, another
// plug-in library of the product in this process. The registry is told, lists what the file
// holds and neither scans nor writes.
TEST_F(PluginRegistryTest, AFileAnotherProgramKeepsIsListedReadOnlyAndSaidSo)
{
    WriteFile(Index({{"/vst/A.so"}, {"/vst/B.so"}}, 2), {"/vst/Bad.so"});
    host.SetVstFolders({host.root.Native("none") + "/"}, false);
    // Taken before anything opens the file, to show at the end that its size has not changed.
    const std::uintmax_t size = std::filesystem::file_size(RegistryFile());
    {
        Strova::File::Dozadere holder(Wide(RegistryFile()).GetView(), PluginRegistryImpl::kClientKey, true);
        ASSERT_TRUE(holder.IsWritable());
        // Asks for write access and does not get it, since the holder has the lock; the lists are
        // read all the same.
        PluginRegistryImpl& registry = Registry(true);
        ASSERT_EQ(registry.GetPlugins().GetSize(), 2u);
        EXPECT_EQ(W(PluginRecord::GetPath(registry.GetPlugins()[1])), L"/vst/B.so");
        ASSERT_EQ(registry.m_failed.GetSize(), 1u);
        EXPECT_FALSE(registry.IsScanning()) << "folders are set, but the file is not this program's";
        // Said once the clock runs (the registry comes before the instances that show texts),
        // and again for a rescan the user asks for.
        EXPECT_TRUE(host.posted.empty());
        // The text is put off until the clock runs, so nothing is posted before this tick.
        Tick(2);
        const std::wstring said = L"Another program or plug-in keeps the plug-in list: shown as last saved there, no scan here";
        EXPECT_EQ(host.posted, std::vector<std::wstring>({said}));
        registry.Refresh(true, true, true);
        EXPECT_FALSE(registry.IsScanning());
        EXPECT_EQ(registry.GetPlugins().GetSize(), 2u) << "a full rescan empties nothing here";
        EXPECT_EQ(host.posted, std::vector<std::wstring>({said, said}));
        Release();
        // The holder's view still has both partitions, the index and the failed paths, so the
        // refused full rescan removed neither.
        EXPECT_EQ(holder.GetPartitions().GetSize(), 2u);
    }
    EXPECT_EQ(std::filesystem::file_size(RegistryFile()), size) << "nothing was written";

    // Once the holder has gone the file is this program's again, without a word.
    host.posted.clear();
    PluginRegistryImpl& registry = Registry(true);
    EXPECT_EQ(registry.GetPlugins().GetSize(), 2u);
    // The folder was set all along; now that the file can be written, the start-up scan runs.
    EXPECT_TRUE(registry.IsScanning());
    EXPECT_TRUE(host.posted.empty());
    ASSERT_TRUE(FinishScan());
}

// The instrument and the effect in one host: the one that held the file closes while the other
// stays open. The next rescan or folder change there takes the file with the holder's last list.
TEST_F(PluginRegistryTest, AReadOnlyRegistryTakesTheFileOnceItsHolderHasGone)
{
    for (const bool rescan : {true, false})
    {
        SCOPED_TRACE(rescan ? "rescan" : "folder change");
        WriteFile(Index({{"/vst/A.so"}}, 1), {});
        host.SetVstFolders({host.root.Native("none") + "/"}, false);
        // Optional, so that the holder can be closed in the middle of the round while the registry
        // stays open.
        std::optional<Strova::File::Dozadere> holder;
        holder.emplace(Wide(RegistryFile()).GetView(), PluginRegistryImpl::kClientKey, true);
        ASSERT_TRUE(holder->IsWritable());
        PluginRegistryImpl& registry = Registry(true);
        ASSERT_EQ(registry.GetPlugins().GetSize(), 1u);
        Tick(2);
        // Drops the text posted at the start, so that the count below covers the rescan alone.
        host.posted.clear();
        // While it is held, a rescan shows the holder's newest list and scans nothing.
        Put(*holder, PluginRegistryImpl::kIndex, Index({{"/vst/A.so"}, {"/vst/B.so"}}, 2));
        ASSERT_TRUE(holder->Commit());
        registry.Refresh(true, true, true);
        EXPECT_EQ(registry.GetPlugins().GetSize(), 2u);
        EXPECT_FALSE(registry.IsScanning());
        EXPECT_EQ(host.posted.size(), 1u);
        host.posted.clear();
        // The holder's last scan, then it closes.
        Put(*holder, PluginRegistryImpl::kIndex, Index({{"/vst/A.so"}, {"/vst/B.so"}, {"/vst/C.so"}}, 3));
        ASSERT_TRUE(holder->Commit());
        holder.reset();

        std::vector<u32> heard;
        Strova::SignalListener<u32> listener(registry.GetSignal(), [&](u32 n) { heard.push_back(n); });
        if (rescan)
        {
            registry.Refresh(true, true, false);
        }
        else
        {
            // The folder has to differ from the one set above, because a notification with an
            // unchanged list starts no scan.
            host.SetVstFolders({host.root.Native("other") + "/"}, false);
            host.settings.GetSignal().Notify(u32(Strova::File::PropertySet::kRestored));
        }
        EXPECT_TRUE(host.posted.empty()) << "not read-only any more";
        ASSERT_EQ(registry.GetPlugins().GetSize(), 3u) << "the list as the holder left it";
        EXPECT_EQ(W(PluginRecord::GetPath(registry.GetPlugins()[2])), L"/vst/C.so");
        EXPECT_TRUE(registry.IsScanning());
        // Listeners hear of the holder's newer list before the scan starts, so they can show it
        // before the scan changes it.
        EXPECT_EQ(heard, std::vector<u32>({u32(PluginRegistry::kListChanged), u32(PluginRegistry::kScanStarted)}));
        EXPECT_TRUE(registry.m_file->IsWritable());
        ASSERT_TRUE(FinishScan());
        // The next round writes the file again, which needs this registry closed.
        Release();
    }
}

TEST_F(PluginRegistryTest, FolderSettingStartsScansOnlyWhenTheListChanged)
{
    PluginRegistryImpl& registry = Registry();
    std::vector<u32> heard;
    Strova::SignalListener<u32> listener(registry.GetSignal(), [&](u32 n) { heard.push_back(n); });
    host.settings.GetSignal().Notify(u32(Strova::File::PropertySet::kRestored));
    EXPECT_FALSE(registry.IsScanning()) << "the list is still empty";

    host.SetVstFolders({host.root.Native("none") + "/"}, false);
    host.settings.GetSignal().Notify(u32(Strova::File::PropertySet::kEncoding));
    EXPECT_FALSE(registry.IsScanning()) << "notification 3 is ignored";

    // The folders were already changed above when the ignored notification came, so this one has
    // to find the difference and act on it.
    host.settings.GetSignal().Notify(u32(Strova::File::PropertySet::kReset));
    EXPECT_TRUE(registry.IsScanning());
    EXPECT_EQ(heard, std::vector<u32>({0}));
    EXPECT_EQ(host.folderWrites, 1u) << "the list is written back when a scan starts";
    ASSERT_TRUE(FinishScan());
    // 0 came when the scan started and 1 has followed by its end.
    EXPECT_EQ(heard, std::vector<u32>({0, 1}));

    host.settings.GetSignal().Notify(u32(Strova::File::PropertySet::kRestored));
    EXPECT_FALSE(registry.IsScanning()) << "same list";
}

TEST_F(PluginRegistryTest, StartUpScanNeedsFoldersAndAWritableFile)
{
    host.SetVstFolders({host.root.Native("none") + "/"}, false);
    EXPECT_TRUE(Registry(true).IsScanning());
    ASSERT_TRUE(FinishScan());
    Release();
    // The folders are the same as before; only the read-only access keeps the scan from starting.
    EXPECT_FALSE(Registry(false).IsScanning());
}

TEST_F(PluginRegistryTest, RefreshForgetsFailuresAndFullRescanEmptiesEverything)
{
    WriteFile(Index({{"/vst/A.so"}}, 1), {"/vst/Bad.so"});
    const std::string log = host.ProductFolder(Strova::System::kPathDocuments) + "vstlog.xls";
    std::filesystem::create_directories(host.ProductFolder(Strova::System::kPathDocuments));
    // Gives the log some content, so that the size of 0 further down shows it was emptied.
    std::ofstream(log) << "old log";
    {
        PluginRegistryImpl& registry = Registry();
        // With all three flags off, the failed paths are forgotten so that they can be tried
        // again, but the records stay.
        registry.Refresh(false, false, false);
        EXPECT_TRUE(registry.m_failed.Empty());
        EXPECT_EQ(registry.GetPlugins().GetSize(), 1u);
        // The first scan has to end before the full rescan is asked for, so that the checks below
        // see only the second.
        ASSERT_TRUE(FinishScan());
        registry.Refresh(true, true, true);
        EXPECT_TRUE(registry.GetPlugins().Empty());
        // Both partitions are gone from the file as soon as Refresh returns, before the new scan
        // has finished.
        EXPECT_EQ(registry.m_file->Search(PluginRegistryImpl::kIndex), nullptr);
        EXPECT_EQ(registry.m_file->Search(PluginRegistryImpl::kFailed), nullptr);
        EXPECT_EQ(std::filesystem::file_size(log), 0u);
        ASSERT_TRUE(FinishScan());
        Release();
    }
    EXPECT_TRUE(Registry().GetPlugins().Empty()) << "the removal was committed";
}

TEST_F(PluginRegistryTest, LibrariesAreSharedAndUnloadedAtTheRetrievalAfterTheLastHolder)
{
    EXPECT_EQ(PluginRegistryImplBase::LibraryKey(Wide("/usr/lib/vst/ZaMaximX2-vst.so").GetView()),
              0x940F19E9BD3483AAull);
    PluginRegistryImpl& registry = Registry();
    // The counters are shared by the whole program, so they start again at 0 here.
    g_created = g_deinits = 0;
    {
        PluginRegistry::LibraryRef a = registry.RetrieveDynamicLibrary(Wide("/vst/A.so").GetView(), CreateFake, DeinitFake);
        PluginRegistry::LibraryRef again =
            registry.RetrieveDynamicLibrary(Wide("/vst/A.so").GetView(), CreateFake, DeinitFake);
        // The second retrieval finds the library by its path and does not call CreateFake, so the
        // count stays at 1.
        EXPECT_EQ(a.Get(), again.Get());
        EXPECT_EQ(g_created, 1);
    }
    EXPECT_EQ(g_deinits, 0) << "nothing is unloaded until the next retrieval";
    registry.RetrieveDynamicLibrary(Wide("/vst/broken.so").GetView(), CreateFake, DeinitFake);
    EXPECT_EQ(g_deinits, 0) << "a failed load returns before the sweep";
    PluginRegistry::LibraryRef b = registry.RetrieveDynamicLibrary(Wide("/vst/B.so").GetView(), CreateFake, DeinitFake);
    // A has had no holder since the block above ended. This retrieval succeeds and sweeps it out.
    EXPECT_EQ(g_deinits, 1);
    registry.RetrieveDynamicLibrary(Wide("/vst/broken.so").GetView(), CreateFake, DeinitFake);
    // The calls add up as A, broken, B, broken. Failures are not kept, so the second broken one
    // reaches CreateFake again, and B is all that is left in the cache.
    EXPECT_EQ(g_created, 4) << "a failed load is tried again";
    EXPECT_EQ(registry.m_cache.GetSize(), 1u);
    Release();
    // The test still holds b at this point, and B is deinitialised all the same.
    EXPECT_EQ(g_deinits, 2) << "the registry's end unloads what it still holds";
}

TEST_F(PluginRegistryTest, AFullDiskLeavesTheLastScansLists)
{
    WriteFile(Index({{"/vst/A.so"}}, 1), {"/vst/Bad.so"});
    const auto before = std::filesystem::file_size(RegistryFile());
    u64 after = 0;
    {
        PluginRegistryImpl& registry = Registry();
        for (int i = 0; i < 30; ++i)
        {
            // Records go straight into the list, as no real plug-in has to be scanned to make the
            // file grow.
            registry.m_records.Push(Strova::Data::Dynamic());
            Fill(registry.m_records.GetLast(), {"/vst/New" + std::to_string(i) + ".so"});
        }
        const std::string saved = host.root.Native("saved.dat");
        std::filesystem::copy_file(RegistryFile(), saved);
        registry.WriteFile();
        // The size of a complete write with all 31 records, which sets the upper end of the limits
        // tried below.
        after = std::filesystem::file_size(RegistryFile());
        Release();
        // Puts the one-record file back, after the release, so that the loop starts from the old
        // list.
        std::filesystem::copy_file(saved, RegistryFile(), std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_GT(after, before);
    // Each round lets the file grow a little further, from its old size to just under the complete
    // one, so the write breaks off at a different place. The step of 37 bytes keeps the number of
    // rounds down.
    for (u64 limit = before; limit < after; limit += 37)
    {
        {
            PluginRegistryImpl& registry = Registry();
            for (int i = 0; i < 30; ++i)
            {
                registry.m_records.Push(Strova::Data::Dynamic());
                Fill(registry.m_records.GetLast(), {"/vst/New" + std::to_string(i) + ".so"});
            }
            // The size limit cannot be raised again by an ordinary process once the hard limit is
            // lowered, so the write happens in a child and the test itself stays unlimited.
            const pid_t child = fork();
            if (child == 0)
            {
                // Writing past the limit raises SIGXFSZ, which by default ends the process.
                // Ignored, the write returns an error instead, as it would on a full disk, and
                // WriteFile has to deal with it.
                signal(SIGXFSZ, SIG_IGN);
                rlimit cap{rlim_t(limit), rlim_t(limit)};
                setrlimit(RLIMIT_FSIZE, &cap);
                registry.WriteFile();
                // Leaves without running destructors or exit handlers, so the child does not tear
                // down the fixture or flush output it copied from the parent.
                _exit(0);
            }
            int status = 0;
            // The child must have finished before the file is read.
            waitpid(child, &status, 0);
            // This process's registry has the 30 new records in memory. Without the release the
            // next line would count those and not what the file holds.
            Release();
        }
        const u32 count = Registry(false).GetPlugins().GetSize();
        // Either the old list of 1 or that list with the 30 new records, 31. Any number in between
        // would be a half-written list.
        EXPECT_TRUE(count == 1 || count == 31) << "at " << limit << ": " << count;
        Release();
    }
}
