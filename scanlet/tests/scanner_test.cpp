// The host's scanner over the real validator: one Scanlet process per plug-in file.
#include "engine/plugins/tests/plugin_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
using namespace PluginTest;
using namespace Tessaline::Engine;
namespace fs = std::filesystem;

class ScanletScanTest : public RegistryFixture
{
protected:
    std::vector<std::wstring> Failed()
    {
        std::vector<std::wstring> paths;
        for (const auto& item : static_cast<PluginRegistryImpl&>(*m_registry).m_failed)
            paths.push_back(W(item.key));
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    static std::wstring WS(const std::string& text) { return std::wstring(text.begin(), text.end()); }
};

TEST_F(ScanletScanTest, TheScannerFindsScanletBesideTheProgram)
{
    EXPECT_EQ(W(PluginRegistryImpl::Scanner::FindScanlet()), WS(fs::canonical(TESSALINE_SCANLET).string()));
}

TEST_F(ScanletScanTest, EachFileIsScannedInAProcessOfItsOwnAndACrashFailsOnlyItsFile)
{
    const std::string vst = host.root.Native("vst") + "/";
    fs::create_directories(vst);
    fs::copy_file(TESSALINE_SCAN_FIXTURE, vst + "Plate.so");
    fs::copy_file(std::string(TESSALINE_BAD_VST2) + "/Crash.so", vst + "Crash.so");
    std::ofstream(vst + "Empty.so") << "no library";
    // Each Scanlet keeps its settings in the home it is given.
    const std::string home = host.root.Native("home");
    fs::create_directories(home);
    const char* before = std::getenv("HOME");
    const std::string saved = before ? before : "";
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string savedData = dataHome ? dataHome : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("TESSALINE_SCAN_FIXTURE", "64667232:2:2:0", 1);
    host.SetVstFolders({vst}, false);
    PluginRegistryImpl& registry = Registry();
    const bool finished = FinishScan(4000);
    unsetenv("TESSALINE_SCAN_FIXTURE");
    if (before) setenv("HOME", saved.c_str(), 1);
    if (dataHome) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(fs::exists(home + "/.local/share/Morvaine/Scanlet/prefs"));

    ASSERT_EQ(registry.GetPlugins().GetSize(), 1u);
    const Strova::Data::Dynamic& record = registry.GetPlugins()[0];
    EXPECT_EQ(W(PluginRecord::GetPath(record)), WS(vst + "Plate.so"));
    EXPECT_EQ(PluginRecord::GetU32(record, PluginRecord::kPluginID), 0x64667232u);
    EXPECT_EQ(Failed(), std::vector<std::wstring>({WS(vst + "Crash.so"), WS(vst + "Empty.so")}));
    EXPECT_TRUE(Posted(L"Found Plate.so (2 in / 2 out | FX | VST2)"));
}
} // namespace
