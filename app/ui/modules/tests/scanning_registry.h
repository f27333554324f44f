// A plug-in registry held in the middle of a scan, for the plug-in pane's tests.
#pragma once

#include "engine/plugins/registry.h"

namespace Testing
{
class ScanningRegistry : public Tessaline::Engine::PluginRegistry
{
public:
    void Refresh(bool, bool, bool) override {}
    bool Status() const override { return true; }
    Jobs GetCurrentScanJobs() const override { return Jobs(); }
    void AbortScanJob(WView) override {}
    void AbortScan() override { scanning = false; }
    const Records& GetPlugins() const override { return records; }
    bool IsScanning() const override { return scanning; }
    const float& GetProgress() const override { return progress; }
    LibraryRef RetrieveDynamicLibrary(WView, CreateLibrary, DeinitLibrary) override { return LibraryRef(); }

    Records records;
    bool scanning = true;
    float progress = 0.25f;
};
} // namespace Testing
