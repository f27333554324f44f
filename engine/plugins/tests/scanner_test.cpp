#include "plugin_support.h"

#include "testing/captured_channel.h"
#include "testing/fake_clock.h"
#include "testing/processes.h"

#include "engine/plugins/scanner.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace PluginTest;
using namespace Tessaline::Engine;
using Scanner = PluginRegistryImpl::Scanner;
namespace fs = std::filesystem;

namespace
{
class PluginScannerTest : public RegistryFixture
{
protected:
    std::string Folder(const std::string& name)
    {
        const std::string folder = host.root.Native(name) + "/";
        fs::create_directories(folder);
        return folder;
    }
    // A plug-in file telling the stand-in Scanlet what to do.
    static void Plugin(const std::string& path, const std::string& command, const std::string& rest = "")
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << command << "\n" << rest;
    }
    static std::string Records(const std::string& path, unsigned count = 1)
    {
        std::vector<RecordSpec> specs;
        for (unsigned i = 0; i < count; ++i)
            specs.push_back({path, kFormatVST2.value, {u8(i), 0, 0, 0}});
        return Encoded(specs);
    }
    static bool Exists(const std::string& path) { return fs::exists(path); }
    std::wstring WS(const std::string& text) { return std::wstring(text.begin(), text.end()); }
};
} // namespace

TEST(PluginScanner, JobNamesAndParallelLimits)
{
    const std::pair<Strova::u16, std::wstring> names[] = {{0, L"0000"}, {1, L"0100"}, {255, L"ff00"}, {256, L"0001"}};
    for (const auto& [counter, name] : names)
        EXPECT_EQ(W(Scanner::JobName(counter)), name);
    // (processors, setting) -> limit
    const u32 limits[][3] = {{2, 2, 1}, {8, 2, 2}, {8, 1, 1}, {1, 1, 1}, {3, 2, 1}, {64, 2, 2}};
    for (const auto& c : limits)
        EXPECT_EQ(Scanner::ParallelLimit(c[0], c[1]), c[2]) << c[0] << " processors, setting " << c[1];
}

TEST(PluginScanner, ScanletValuesKeepTheArgumentsSyntaxOutAndReadBackWhole)
{
    // (value, as written): plain paths pass unchanged.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"/usr/lib/vst/Plate.so", L"/usr/lib/vst/Plate.so"},
        {L"/v/a;output=/tmp/x;hd=true", L"/v/a%3Boutput%3D/tmp/x%3Bhd%3Dtrue"},
        {L"/v/100%41\"q\".so", L"/v/100%2541%22q%22.so"},
        {L"/v/\u00e9\u4e2d\U0001f600%", L"/v/\u00e9\u4e2d\U0001f600%25"},
        {L"", L""},
    };
    const auto view = [](const std::wstring& text) { return Strova::ArrayViewOfType<const wchar_t>(text.data(), u32(text.size())); };
    for (const auto& [value, written] : cases)
    {
        const Strova::Array<wchar_t> escaped = EscapeScanletValue(view(value));
        EXPECT_EQ(W(escaped), written);
        EXPECT_EQ(W(UnescapeScanletValue(escaped.GetView())), value);
    }
    // What a hand-typed path may hold: a "%" without two digits after it is itself.
    for (const wchar_t* typed : {L"/v/50%", L"/v/50%4", L"/v/%zz.so", L"/v/%4g"})
        EXPECT_EQ(W(UnescapeScanletValue(view(typed))), typed);
    EXPECT_EQ(W(UnescapeScanletValue(view(L"%3b%3B%7e"))), L";;~");
}

TEST_F(PluginScannerTest, ScanletResultsBecomeRecordsAndFailuresWhileTheHostRunsOn)
{
    const std::string vst = Folder("vst"), other = Folder("other");
    Plugin(vst + "A.so", "write", Records(vst + "A.so"));
    Plugin(vst + "Shell.so", "write", Records(vst + "Shell.so", 2));
    Plugin(vst + "Crash.so", "crash", Records(vst + "Crash.so"));
    Plugin(vst + "Garbage.so", "write", "this is no record at all");
    Plugin(vst + "None.so", "none");
    Plugin(vst + "Fail.so", "fail", Records(vst + "Fail.so"));
    // Characters of the argument's own syntax: the file is still scanned under its own path.
    const std::string odd = vst + "Semi;output=x%41=\"y\".so";
    Plugin(odd, "write", Records(odd));
    Plugin(vst + "Bundle.vst3/scan", "write", Records(vst + "Bundle.vst3"));
    Plugin(vst + "Bundle.vst3/Contents/Inside.so", "write", Records(vst + "Bundle.vst3/Contents/Inside.so"));
    Plugin(vst + "Upper.VST3/Inner.so", "write", Records(vst + "Upper.VST3/Inner.so"));
    Plugin(vst + "Notes.txt", "write", Records(vst + "Notes.txt"));
    Plugin(other + "Linked.so", "write", Records(vst + "linked/Linked.so"));
    fs::create_directory_symlink(other, vst + "linked");
    fs::create_directory_symlink(vst, vst + "Upper.VST3/loop");
    host.SetVstFolders({vst, vst}, false);

    Registry();
    ASSERT_TRUE(FinishScan());

    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "A.so"), WS(vst + "Bundle.vst3"), WS(odd),
                                                         WS(vst + "Shell.so"), WS(vst + "Shell.so"),
                                                         WS(vst + "Upper.VST3/Inner.so"), WS(vst + "linked/Linked.so")}));
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "Crash.so"), WS(vst + "Fail.so"), WS(vst + "Garbage.so"),
                                                    WS(vst + "None.so")}));
    EXPECT_TRUE(Posted(L"Found A.so (2 in / 2 out | FX | VST2)"));
    EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), L"Found Shell.so (2 in / 2 out | FX | VST2)"), 2);
    EXPECT_TRUE(Posted(L"Found 7 VST plugins"));
    const std::string escaped = host.root.Read("vst/Semi;output=x%41=\"y\".so.arg");
    EXPECT_EQ(escaped.substr(0, escaped.find(";output=")), "path=" + vst + "Semi%3Boutput%3Dx%2541%3D%22y%22.so");
    EXPECT_FALSE(Exists(vst + "Bundle.vst3/Contents/Inside.so.arg")) << "a bundle is not entered";
    EXPECT_FALSE(Exists(vst + "Notes.txt.arg"));

    const std::string argument = host.root.Read("vst/A.so.arg");
    const std::string front = "path=" + vst + "A.so;output=";
    ASSERT_EQ(argument.compare(0, front.size(), front), 0) << argument;
    const std::size_t debug = argument.find(";debug=");
    ASSERT_NE(debug, std::string::npos);
    const std::string output = argument.substr(front.size(), debug - front.size());
    const std::string job = output.substr(output.size() - 4);
    const std::string logs = host.ProductFolder(Strova::System::kPathCaches, "Scanlet");
    EXPECT_EQ(argument.compare(debug + 7, logs.size(), logs), 0) << argument;
    EXPECT_EQ(argument.substr(argument.size() - 5), "/" + job) << "output and debug files share the job name";
    EXPECT_FALSE(Exists(output)) << "the temporary folder goes with the scan";

    // The file keeps the result; the next start-up scan finds nothing new and runs nothing.
    Release();
    fs::remove(vst + "A.so.arg");
    host.posted.clear();
    Registry();
    EXPECT_EQ(RecordPaths().size(), 7u);
    EXPECT_EQ(Failed().size(), 4u);
    ASSERT_TRUE(FinishScan());
    EXPECT_FALSE(Exists(vst + "A.so.arg"));
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(PluginScannerTest, FileReachedThroughTwoFoldersIsListedOnce)
{
    // As Debian links some plug-ins into both /usr/lib/vst and /usr/lib/lxvst.
    const std::string vst = Folder("vst"), lxvst = Folder("lxvst"), store = Folder("store");
    Plugin(vst + "A.so", "write", Records(vst + "A.so"));
    fs::create_symlink(vst + "A.so", lxvst + "A.so");
    // The stand-in's result names the path it is given as Scanlet's does: the first folder's.
    Plugin(store + "B.so", "write", Records(vst + "B.so"));
    fs::create_symlink(store + "B.so", vst + "B.so");
    fs::create_symlink(store + "B.so", lxvst + "B.so");
    Plugin(vst + "pack/C.so", "write", Records(vst + "pack/C.so"));
    fs::create_directory_symlink(vst + "pack", lxvst + "pack");
    // The same name in both folders, two files: two plug-ins.
    Plugin(vst + "Same.so", "write", Records(vst + "Same.so"));
    Plugin(lxvst + "Same.so", "write", Records(lxvst + "Same.so"));
    host.SetVstFolders({vst, lxvst}, false);

    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(lxvst + "Same.so"), WS(vst + "A.so"), WS(vst + "B.so"),
                                                         WS(vst + "Same.so"), WS(vst + "pack/C.so")}));
    EXPECT_TRUE(Failed().empty());
    EXPECT_TRUE(Posted(L"Found 5 VST plugins"));
    // Each file was examined once, through the first folder that reached it.
    EXPECT_FALSE(Exists(lxvst + "A.so.arg"));
    EXPECT_FALSE(Exists(lxvst + "B.so.arg"));
    const std::string packed = host.root.Read("vst/pack/C.so.arg");
    EXPECT_EQ(packed.rfind("path=" + vst + "pack/C.so;", 0), 0u) << packed;

    // With the folders the other way round, the paths the registry knows stay; nothing new
    // is examined and nothing is removed.
    for (const char* name : {"vst/A.so.arg", "store/B.so.arg", "vst/pack/C.so.arg"})
        fs::remove(host.root.Native(name));
    host.posted.clear();
    host.SetVstFolders({lxvst, vst}, true);
    ASSERT_TRUE(registry.IsScanning());
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths().size(), 5u);
    EXPECT_TRUE(host.posted.empty());
    for (const char* name : {"vst/A.so.arg", "store/B.so.arg", "vst/pack/C.so.arg"})
        EXPECT_FALSE(Exists(host.root.Native(name))) << name;

    // A registry that listed one file under both paths keeps the one the walk reaches first.
    registry.m_records.Push(Strova::Data::Dynamic());
    Fill(registry.m_records.GetLast(), {lxvst + "A.so"});
    registry.StartScan(true, false, false);
    ASSERT_TRUE(FinishScan());
    const std::vector<std::wstring> paths = RecordPaths();
    EXPECT_EQ(paths.size(), 5u);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), WS(lxvst + "A.so")), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), WS(vst + "A.so")), 0);
    EXPECT_EQ(host.posted, std::vector<std::wstring>({L"Removed A.so"}));
}

// Folders that each link twice to the next: 2^25 paths lead to the last one, and the walk
// enters each real folder once.
TEST_F(PluginScannerTest, ALinkDiamondIsWalkedOnceAFolderAndEachFileListedOnce)
{
    const std::string vst = Folder("vst");
    const int kLevels = 25;
    std::string level = vst, route = vst;
    for (int n = 1; n <= kLevels; ++n)
    {
        const std::string next = Folder("levels/" + std::to_string(n));
        fs::create_directory_symlink(next, level + "a");
        fs::create_directory_symlink(next, level + "b");
        level = next;
        route += "a/";
        if (n == 12) Plugin(level + "Middle.so", "write", Records(route + "Middle.so"));
    }
    Plugin(level + "Last.so", "write", Records(route + "Last.so"));
    host.SetVstFolders({vst}, false);
    Registry();
    ASSERT_TRUE(FinishScan());
    std::string middle = vst;
    for (int n = 0; n < 12; ++n)
        middle += "a/";
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(middle + "Middle.so"), WS(route + "Last.so")}));
    EXPECT_TRUE(Failed().empty());
}

// A quit stops the walk where it is; files it did not get to are not taken for removed.
TEST_F(PluginScannerTest, AStopRequestEndsTheWalkAndRemovesNothing)
{
    const std::string vst = Folder("vst");
    Plugin(vst + "deep/er/A.so", "write", Records(vst + "deep/er/A.so"));
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(FinishScan());
    ASSERT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "deep/er/A.so")}));

    registry.StartScan(true, false, false);
    ASSERT_TRUE(registry.IsScanning());
    Strova::Reference<Scanner> scanner(static_cast<Scanner*>(registry.m_scanner.GetObject()));
    Strova::System::AtomicStore(scanner->m_run, u8(0));
    Strova::Sequence<Strova::Array<wchar_t>, bool> known;
    Scanner::CollectFiles walk{*scanner, known, {}, {}, {}, false};
    walk.Recurse(Wide(vst).GetView(), Strova::ArrayViewOfType<const wchar_t>());
    EXPECT_TRUE(walk.cut);
    EXPECT_TRUE(walk.reached.Empty());

    Scanner::OnStart(scanner.Get());
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "deep/er/A.so")}));
    EXPECT_FALSE(Posted(L"Removed A.so"));
}

TEST_F(PluginScannerTest, MissingScanletFailsEachFileWithOneMessage)
{
    const std::string vst = Folder("vst");
    Plugin(vst + "A.so", "write", Records(vst + "A.so"));
    Plugin(vst + "B.vst3/scan", "write", Records(vst + "B.vst3"));
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(registry.IsScanning());
    // A folder name beyond ASCII: the log holds it as UTF-8.
    const std::wstring missing = WS(host.root.Native("nowhere")) + L"/Sc\u00e4nlet";
    static_cast<Scanner*>(registry.m_scanner.GetObject())->m_scanlet = Strova::Array<wchar_t>(missing.c_str());
    Testing::CapturedChannel log(Zove::Core::GetLog());
    ASSERT_TRUE(FinishScan());
    EXPECT_TRUE(RecordPaths().empty());
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "A.so"), WS(vst + "B.vst3")}));
    EXPECT_EQ(host.posted, std::vector<std::wstring>({L"Scanlet is missing (" + missing +
                                                       L"): 2 plug-in files not scanned"}));
    EXPECT_EQ(log.Count("Scanlet is missing (" + host.root.Native("nowhere") + "/Sc\xc3\xa4nlet): 2"), 1);
    EXPECT_FALSE(Exists(vst + "A.so.arg"));
    EXPECT_EQ(registry.GetProgress(), 0.0f) << "the scan has ended";
}

TEST_F(PluginScannerTest, VanishedFileIsRemovedOnceFromRecordsAndFailedSet)
{
    const std::string vst = Folder("vst");
    Plugin(vst + "Gone.so", "write", Records(vst + "Gone.so"));
    Plugin(vst + "Kept.so", "write", Records(vst + "Kept.so"));
    host.SetVstFolders({vst}, false);
    Registry();
    ASSERT_TRUE(FinishScan());
    auto& registry = static_cast<PluginRegistryImpl&>(*m_registry);
    registry.m_failed.Retrieve(Wide(vst + "Gone.so"));
    fs::remove(vst + "Gone.so");
    host.posted.clear();
    const u32 changes = registry.GetChangeCounter();
    registry.StartScan(true, false, false);
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "Kept.so")}));
    EXPECT_TRUE(Failed().empty());
    EXPECT_EQ(host.posted, std::vector<std::wstring>({L"Removed Gone.so"}));
    EXPECT_EQ(registry.GetChangeCounter(), changes + 2) << "the removal, then the file write";
}

// A link to a file that is away (a folder not mounted, a file being replaced) is no plug-in:
// what it named is removed and a new one is not examined. Examined, it went to the failed set
// and, as the known route to that file, kept the file from being found once it was back.
TEST_F(PluginScannerTest, ALinkToAFileThatIsAwayCountsAsGoneUntilTheFileIsBack)
{
    const std::string vst = Folder("vst"), store = Folder("store");
    Plugin(store + "Real.so", "write", Records(vst + "Link.so"));
    fs::create_symlink(store + "Real.so", vst + "Link.so");
    fs::create_symlink(store + "Later.so", vst + "Later.so");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "Link.so")}));
    EXPECT_TRUE(Failed().empty()) << "the link to nothing was not examined";

    fs::rename(store + "Real.so", store + "Away.so");
    host.posted.clear();
    registry.StartScan(true, false, false);
    ASSERT_TRUE(FinishScan());
    EXPECT_TRUE(RecordPaths().empty());
    EXPECT_TRUE(Failed().empty());
    EXPECT_EQ(host.posted, std::vector<std::wstring>({L"Removed Link.so"}));

    fs::rename(store + "Away.so", store + "Real.so");
    Plugin(store + "Later.so", "write", Records(vst + "Later.so"));
    registry.StartScan(true, false, false);
    ASSERT_TRUE(FinishScan());
    std::vector<std::wstring> paths = RecordPaths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, std::vector<std::wstring>({WS(vst + "Later.so"), WS(vst + "Link.so")}));
}

TEST_F(PluginScannerTest, JobRunningMoreThanSixtySecondsIsAborted)
{
    Testing::FakeClock clock(1000000);
    const std::string vst = Folder("vst");
    Plugin(vst + "Hang.so", "sleep");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(TickUntil([&] { return registry.GetCurrentScanJobs().GetSize() == 1; }));
    clock.SetTime(1000060);
    Tick();
    ASSERT_EQ(registry.GetCurrentScanJobs().GetSize(), 1u);
    EXPECT_EQ(registry.GetCurrentScanJobs().GetValue(0), 60u);
    // The tick that measured 60 s asked no abort of the worker: nothing a later tick could post.
    {
        Scanner& scanner = *static_cast<Scanner*>(registry.m_scanner.GetObject());
        DSP::ReferenceMT<Scanner::AbortSet>::Read asked(scanner.m_abortSet);
        EXPECT_EQ(asked->GetValue().GetSize(), 0u) << "60 s is within the limit";
    }
    EXPECT_FALSE(Posted(L"Aborted Hang.so"));
    clock.SetTime(1000061);
    ASSERT_TRUE(FinishScan());
    EXPECT_TRUE(Posted(L"Aborted Hang.so"));
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "Hang.so")}));
}

// The validator that hangs here ignores the polite request to end, and has started a child
// that sleeps: both are killed.
TEST_F(PluginScannerTest, AbortScanEndsTheRunningJobWithWhatItStartedAndStartsNoOther)
{
    const std::string vst = Folder("vst");
    Plugin(vst + "A.so", "deaf");
    Plugin(vst + "B.so", "sleep");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(TickUntil([&] { return Exists(vst + "A.so.pids"); }));
    const std::vector<pid_t> pids = Testing::ReadPids(vst + "A.so.pids");
    ASSERT_EQ(pids.size(), 2u);
    registry.AbortScan();
    EXPECT_TRUE(registry.IsScanning()) << "the scanner goes at the next tick";
    ASSERT_TRUE(FinishScan());
    EXPECT_FALSE(Exists(vst + "B.so.arg"));
    EXPECT_TRUE(Posted(L"Aborted A.so"));
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "A.so")}));
    EXPECT_TRUE(Testing::HasEnded(pids[1])) << "the validator is collected before the scan ends";
    EXPECT_TRUE(TickUntil([&] { return Testing::HasEnded(pids[0]); })) << "the child it started is killed";
}

TEST_F(PluginScannerTest, AbortJobEndsOnlyThatJob)
{
    const std::string vst = Folder("vst");
    Plugin(vst + "A.so", "sleep");
    Plugin(vst + "B.so", "write", Records(vst + "B.so"));
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(TickUntil([&] { return registry.GetCurrentScanJobs().GetSize() == 1; }));
    registry.AbortScanJob(Wide(vst + "A.so").GetView());
    ASSERT_TRUE(FinishScan());
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "B.so")}));
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "A.so")}));
}

TEST_F(PluginScannerTest, ConcurrentFullQueueLosesNothingWhenTheScanIsAborted)
{
    const std::string vst = Folder("vst");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    for (int i = 0; i < 40; ++i)
    {
        registry.m_records.Push(Strova::Data::Dynamic());
        Fill(registry.m_records.GetLast(), {vst + "gone" + std::to_string(i) + ".so"});
    }
    registry.StartScan(true, false, false);
    ASSERT_TRUE(registry.IsScanning());
    // Held here, so a scan that ended early fails the check instead of reading freed memory.
    Strova::Reference<Scanner> scanner(static_cast<Scanner*>(registry.m_scanner.GetObject()));
    // The worker is started here, not by a tick: the clock pass that starts it goes on to the
    // refresh listener it adds, whose drain takes what the worker has queued by then; on a
    // loaded machine that can be most of the 40, and the queue never fills again. From here
    // nothing drains until the abort, so the worker stops at a full queue.
    Scanner::OnStart(scanner.Get());
    auto written = [&] { return Strova::System::AtomicLoad(scanner->m_writeIndex); };
    // Only a bound for a worker that never gets there; a loaded machine just takes longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    while (written() < Scanner::kQueueSize && std::chrono::steady_clock::now() < deadline)
        WaitBriefly();
    ASSERT_EQ(Strova::System::AtomicLoad(scanner->m_readIndex), 0u) << "nothing is drained before the abort";
    ASSERT_EQ(written(), Scanner::kQueueSize) << "the worker waits on a full queue";
    registry.AbortScan();
    EXPECT_TRUE(registry.GetPlugins().Empty());
    EXPECT_EQ(std::count_if(host.posted.begin(), host.posted.end(),
                            [](const std::wstring& line) { return line.rfind(L"Removed ", 0) == 0; }),
              40);
    ASSERT_TRUE(FinishScan());
}

TEST_F(PluginScannerTest, DebianFoldersScanOutOfProcessAndBadPluginsFailWhileTheHostRunsOn)
{
    Testing::FakeClock clock(1000000);
    // The stand-in hands real plug-in files to the probing validator; the plug-ins' own leaks
    // are not for this run to report.
    setenv("TESSALINE_SCANLET_PROBE", TESSALINE_PROBE_SCANLET, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("DISPLAY", ":65535", 1);
    const std::string vst = Folder("vst");
    // Some of each Debian folder (all of them take minutes under the sanitizers), reached
    // through links as the walk finds them: files, a folder and a bundle.
    fs::create_directories(vst + "debian/iem.at");
    for (const char* name : {"ZaMaximX2-vst.so", "ZamComp-vst.so", "amsynth_vst.so", "iem.at/libFdnReverb.so"})
        fs::create_symlink(std::string("/usr/lib/vst/") + name, vst + "debian/" + name);
    fs::create_directory_symlink("/usr/lib/lxvst", vst + "lxvst");
    fs::create_directories(vst + "debian3");
    fs::create_directory_symlink("/usr/lib/vst3/ZaMaximX2.vst3", vst + "debian3/ZaMaximX2.vst3");
    for (const char* name : {"Crash", "Hang", "Nonsense"})
        fs::create_symlink(std::string(TESSALINE_BAD_VST2) + "/" + name + ".so", vst + name + ".so");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();

    // When the file that never returns is the only one running, it runs out of time; files
    // started after that start on the new clock. Probing real plug-ins under the sanitizers is
    // work that grows with the load (under a minute alone, past two under load), not a wait.
    const bool onlyTheHang = TickUntil(
        [&]
        {
            const auto jobs = registry.GetCurrentScanJobs();
            return jobs.GetSize() == 1 && W(jobs.GetKey(0)) == WS(vst + "Hang.so");
        },
        3 * Testing::kPatience);
    ASSERT_TRUE(onlyTheHang);
    clock.SetTime(1000061);
    ASSERT_TRUE(FinishScan());
    unsetenv("TESSALINE_SCANLET_PROBE");
    unsetenv("ASAN_OPTIONS");

    const std::vector<std::wstring> failed = Failed();
    for (const char* name : {"Crash", "Hang", "Nonsense"})
        EXPECT_NE(std::find(failed.begin(), failed.end(), WS(vst + name + ".so")), failed.end()) << name;
    const std::vector<std::wstring> paths = RecordPaths();
    for (const char* name : {"debian/ZaMaximX2-vst.so", "debian/amsynth_vst.so", "debian/iem.at/libFdnReverb.so",
                             "lxvst/DragonflyHallReverb-vst.so", "debian3/ZaMaximX2.vst3"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), WS(vst + name)), paths.end()) << name;
    // Debian links the IEM folder into both /usr/lib/vst and /usr/lib/lxvst.
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::wstring& path) { return path.ends_with(L"/libFdnReverb.so"); }),
              1);
    EXPECT_TRUE(Posted(L"Found ZaMaximX2-vst.so (2 in / 2 out | FX | VST2)"));
    EXPECT_TRUE(Posted(L"Found amsynth_vst.so (2 out | VSTi | VST2)"));
    // The mono compressor opens nowhere, so it is no record.
    EXPECT_EQ(std::find(paths.begin(), paths.end(), WS(vst + "debian/ZamComp-vst.so")), paths.end());
}
