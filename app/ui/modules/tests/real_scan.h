#pragma once
// The registry's start-up scan over Debian's plug-ins (scripts/packages.d/plugins.txt), found
// through the probing validator linked as the product's Scanlet. Its users define
// TESSALINE_PROBE_SCANLET (app_modules_tests does).
#include "app/folders.h"
#include "engine/plugins/registry.h"
#include "strova/file/property_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace ModulesTest
{
// Both forms of the maximiser and a synth.
inline void LinkRealPlugins(const std::string& shared, const std::string& vst)
{
    namespace fs = std::filesystem;
    fs::create_directories(shared + "Morvaine/Tessaline/64bit");
    fs::create_symlink(TESSALINE_PROBE_SCANLET, shared + "Morvaine/Tessaline/64bit/Scanlet");
    fs::create_directories(vst);
    for (const char* file : {"/usr/lib/vst/ZaMaximX2-vst.so", "/usr/lib/vst3/ZaMaximX2.vst3", "/usr/lib/vst/amsynth_vst.so"})
    {
        ASSERT_TRUE(fs::exists(file)) << file << " is missing: scripts/setup installs Debian's plug-ins";
        fs::create_symlink(file, vst + fs::path(file).filename().string());
    }
}

// The scan of the stored folder vst, to its end (the registry is null if it never ended).
inline Strova::Reference<Tessaline::Engine::PluginRegistry> RunRealScan(Strova::File::PropertySet& settings,
                                                                       const std::string& vst,
                                                                       const std::function<void()>& tick)
{
    Tessaline::FolderList folders;
    folders.Push(Tessaline::WText(std::wstring(vst.begin(), vst.end()).c_str()));
    Tessaline::SetUserFolders(settings, true, folders);
    // The validators are built with the sanitizers; the plug-ins' own leaks are theirs.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry(&Tessaline::Engine::PluginRegistry::Aquire(true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (registry->IsScanning() && std::chrono::steady_clock::now() < deadline)
    {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    unsetenv("ASAN_OPTIONS");
    if (registry->IsScanning()) return {};
    return registry;
}
} // namespace ModulesTest
