// The host's scanner over the real validator: one Scanlet process per plug-in file.
#include "engine/plugins/tests/plugin_support.h"

#include "testing/fake_clock.h"
#include "testing/patience.h"
#include "testing/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace
{
using namespace PluginTest;
using namespace Tessaline::Engine;
namespace fs = std::filesystem;

class ScanletScanTest : public RegistryFixture
{
protected:
    static std::wstring WS(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    // Each Scanlet keeps its settings in the home it is given, and the misbehaving plug-ins
    // say where they stay.
    void SetUp() override
    {
        RegistryFixture::SetUp();
        fs::create_directories(home);
        fs::create_directories(pids);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "TESSALINE_SCAN_FIXTURE", "TESSALINE_BAD_PIDS"})
            if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        setenv("TESSALINE_SCAN_FIXTURE", "64667232:2:2:0", 1);
        setenv("TESSALINE_BAD_PIDS", pids.c_str(), 1);
    }
    void TearDown() override
    {
        RegistryFixture::TearDown();
        for (const char* name : {"HOME", "XDG_DATA_HOME", "TESSALINE_SCAN_FIXTURE", "TESSALINE_BAD_PIDS"})
            unsetenv(name);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
    std::string Bad(const std::string& name) const
    {
        return std::string(TESSALINE_BAD_VST2) + "/" + name + ".so";
    }
    // Ticks until the check holds, for the patience at most: Scanlet runs in real time.
    template <class P> bool Until(P check)
    {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        while (!check())
        {
            if (std::chrono::steady_clock::now() > until) return false;
            Tick();
            WaitBriefly();
        }
        return true;
    }

    const std::string vst = host.root.Native("vst") + "/";
    const std::string home = host.root.Native("home");
    const std::string pids = host.root.Native("pids");
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(ScanletScanTest, TheScannerFindsScanletBesideTheProgram)
{
    EXPECT_EQ(W(PluginRegistryImpl::Scanner::FindScanlet()), WS(fs::canonical(TESSALINE_SCANLET).string()));
}

TEST_F(ScanletScanTest, EachFileIsScannedInAProcessOfItsOwnAndACrashFailsOnlyItsFile)
{
    fs::create_directories(vst);
    fs::copy_file(TESSALINE_SCAN_FIXTURE, vst + "Plate.so");
    fs::copy_file(Bad("Crash"), vst + "Crash.so");
    std::ofstream(vst + "Empty.so") << "no library";
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(Until([&] { return !registry.IsScanning(); }));
    EXPECT_TRUE(fs::exists(home + "/.local/share/Morvaine/Scanlet/prefs"));

    ASSERT_EQ(registry.GetPlugins().GetSize(), 1u);
    const Strova::Data::Dynamic& record = registry.GetPlugins()[0];
    EXPECT_EQ(W(PluginRecord::GetPath(record)), WS(vst + "Plate.so"));
    EXPECT_EQ(PluginRecord::GetU32(record, PluginRecord::kPluginID), 0x64667232u);
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "Crash.so"), WS(vst + "Empty.so")}));
    EXPECT_TRUE(Posted(L"Found Plate.so (2 in / 2 out | FX | VST2)"));
}

// A file name holding the argument's own syntax is opened under its own path.
TEST_F(ScanletScanTest, AFileNamedWithTheArgumentsSyntaxIsScannedUnderItsOwnPath)
{
    const std::string odd = vst + "Pl;hd=true;output=x%41.so";
    fs::create_directories(vst);
    fs::copy_file(TESSALINE_SCAN_FIXTURE, odd);
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    ASSERT_TRUE(Until([&] { return !registry.IsScanning(); }));
    ASSERT_EQ(registry.GetPlugins().GetSize(), 1u);
    EXPECT_EQ(W(PluginRecord::GetPath(registry.GetPlugins()[0])), WS(odd));
    EXPECT_TRUE(Failed().empty());
}

// Plug-ins that hang while they are loaded, in their entry, or in effOpen deaf to SIGTERM are
// each aborted once their time is up; the one that crashes fails; the one that leaves a child
// behind is recorded and its child ended with its Scanlet.
TEST_F(ScanletScanTest, HangingPluginsAreKilledAndFailedAndNothingTheyStartedIsLeft)
{
    Testing::FakeClock clock(1000000);
    fs::create_directories(vst);
    fs::copy_file(TESSALINE_SCAN_FIXTURE, vst + "Plate.so");
    const std::vector<std::string> hangers = {"Hang", "HangCtor", "HangOpen"};
    for (const std::string& name : hangers)
        fs::copy_file(Bad(name), vst + name + ".so");
    fs::copy_file(Bad("Crash"), vst + "Crash.so");
    fs::copy_file(Bad("Fork"), vst + "Fork.so");
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();

    // A hanging Scanlet runs out of time once it is where it stays; each later one starts on
    // the clock as it stands then.
    Strova::u64 now = 1000000;
    std::vector<pid_t> left;
    std::vector<std::string> timed;
    const bool finished = Until(
        [&]
        {
            if (!registry.IsScanning()) return true;
            for (const std::string& name : hangers)
            {
                const std::vector<pid_t> hung = Testing::ReadPids(pids + "/" + name);
                if (hung.empty() || std::find(timed.begin(), timed.end(), name) != timed.end()) continue;
                timed.push_back(name);
                left.insert(left.end(), hung.begin(), hung.end());
                now += 61;
                clock.SetTime(now);
            }
            return false;
        });
    ASSERT_TRUE(finished);
    EXPECT_EQ(timed.size(), hangers.size());

    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "Crash.so"), WS(vst + "Hang.so"),
                                                   WS(vst + "HangCtor.so"), WS(vst + "HangOpen.so")}));
    EXPECT_EQ(RecordPaths(), std::vector<std::wstring>({WS(vst + "Fork.so"), WS(vst + "Plate.so")}));
    for (const std::string& name : hangers)
        EXPECT_TRUE(Posted(L"Aborted " + WS(name) + L".so")) << name;
    EXPECT_FALSE(Posted(L"Aborted Crash.so"));
    const std::vector<pid_t> forked = Testing::ReadPids(pids + "/Fork");
    ASSERT_EQ(forked.size(), 2u) << "the child and its Scanlet";
    left.insert(left.end(), forked.begin(), forked.end());
    for (pid_t pid : left)
        EXPECT_TRUE(Until([&] { return Testing::HasEnded(pid); })) << "process " << pid << " is left";
}

// Letting the registry go (as a quit does) while a plug-in hangs deaf to SIGTERM kills its
// Scanlet and keeps the file as failed: the next start does not run it again.
TEST_F(ScanletScanTest, AQuitDuringAScanKillsTheHangingScanletAndTheNextStartSkipsTheFile)
{
    fs::create_directories(vst);
    fs::copy_file(Bad("HangOpen"), vst + "HangOpen.so");
    host.SetVstFolders({vst}, false);
    Registry();
    const std::string written = pids + "/HangOpen";
    ASSERT_TRUE(Until([&] { return !Testing::ReadPids(written).empty(); }));
    const pid_t scanlet = Testing::ReadPids(written)[0];

    // Should the quit wait for the plug-in, the watchdog ends the wait, and the test fails.
    std::mutex guard;
    std::condition_variable done;
    bool released = false;
    std::atomic<bool> rescued{false};
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> lock(guard);
            if (done.wait_for(lock, std::chrono::duration<double>(Testing::kPatience),
                              [&] { return released; }))
                return;
            rescued = true;
            kill(scanlet, SIGKILL);
        });
    Release();
    {
        std::lock_guard<std::mutex> lock(guard);
        released = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(rescued) << "the quit waited for the plug-in";
    EXPECT_TRUE(Testing::HasEnded(scanlet));
    EXPECT_TRUE(Posted(L"Aborted HangOpen.so"));

    fs::remove(written);
    host.posted.clear();
    PluginRegistryImpl& registry = Registry();
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "HangOpen.so")}));
    ASSERT_TRUE(Until([&] { return !registry.IsScanning(); }));
    EXPECT_TRUE(host.posted.empty());
    EXPECT_FALSE(fs::exists(written)) << "the failed file was not run again";
}
} // namespace
