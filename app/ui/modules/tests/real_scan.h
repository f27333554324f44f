#pragma once
// The registry's start-up scan over Debian's plug-ins (scripts/packages.d/plugins.txt), found
// through the probing validator linked as the product's Scanlet. Its users define
// TESSALINE_PROBE_SCANLET (app_modules_tests does).
#include "app/folders.h"
#include "engine/plugins/registry.h"
#include "strova/file/property_set.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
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

// The scan of the stored folder vst, to its end (the registry is null if it stalled). Its files
// are scanned one after another, so a loaded machine stretches the whole scan without bound;
// the registry abandons a job after a minute by itself, so the wait gives up only when no job
// ended or started for the patience, and names the jobs that held it.
inline Strova::Reference<Tessaline::Engine::PluginRegistry> RunRealScan(Strova::File::PropertySet& settings,
                                                                       const std::string& vst,
                                                                       const std::function<void()>& tick)
{
    Tessaline::FolderList folders;
    folders.Push(Tessaline::WText(std::wstring(vst.begin(), vst.end()).c_str()));
    Tessaline::SetUserFolders(settings, true, folders);
    // The validators are built with the sanitizers; the plug-ins' own leaks are theirs. The
    // caller's own setting comes back after the scan.
    const char* const callers = std::getenv("ASAN_OPTIONS");
    const std::optional<std::string> saved = callers ? std::optional<std::string>(callers) : std::nullopt;
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    Strova::Reference<Tessaline::Engine::PluginRegistry> registry(&Tessaline::Engine::PluginRegistry::Aquire(true));
    using Clock = std::chrono::steady_clock;
    const auto patience = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Testing::kPatience));
    std::string state;
    auto moved = Clock::now();
    while (registry->IsScanning() && Clock::now() - moved < patience)
    {
        tick();
        std::string now = std::to_string(registry->GetPlugins().GetSize()) + " " + std::to_string(registry->GetProgress());
        for (const auto& job : registry->GetCurrentScanJobs())
            now += " " + std::string(job.key.begin(), job.key.end());
        if (now != state)
        {
            state = std::move(now);
            moved = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (saved)
        setenv("ASAN_OPTIONS", saved->c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    if (!registry->IsScanning()) return registry;
    std::string held;
    for (const auto& job : registry->GetCurrentScanJobs())
        held += "\n  " + std::string(job.key.begin(), job.key.end()) + " (" + std::to_string(job.value) + " s)";
    ADD_FAILURE() << "the scan stalled: no job ended for " << Testing::kPatience << " s; running:"
                  << (held.empty() ? std::string(" none") : held);
    return {};
}
} // namespace ModulesTest
