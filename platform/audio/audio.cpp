/*
 * Decides which Hardware callers get: an installed one wins, otherwise a device list built once
 * from the backend selected at that moment, so a later selection does not change a list already
 * built.
 */
#include "platform/audio/alsa_device.h"
#include "platform/audio/null_device.h"

#include <atomic>
#include <mutex>

namespace Platform::Audio
{
namespace
{
std::atomic<Backend> g_selected{Backend::kAlsa};
std::atomic<Hardware*> g_installed{nullptr};

// Built on first use and kept to the end: device threads may still be stopping at exit.
Hardware& GetBackendHardware()
{
    static std::once_flag once;
    static Hardware* hardware = nullptr;
    std::call_once(once, [] { hardware = CreateHardware(g_selected.load()).release(); });
    return *hardware;
}
} // namespace

std::unique_ptr<Hardware> CreateHardware(Backend backend)
{
    // The Null Device goes in last, so the list is never empty, and with the headless backend it
    // is device number 1.
    auto hardware = std::make_unique<DeviceList>();
    if (backend == Backend::kAlsa) AddAlsaDevices(*hardware);
    hardware->Add(std::make_unique<NullDevice>());
    return hardware;
}

void SelectBackend(Backend backend) { g_selected.store(backend); }

Backend GetSelectedBackend() { return g_selected.load(); }

Hardware& GetHardware()
{
    Hardware* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : GetBackendHardware();
}

void SetHardware(Hardware* hardware) { g_installed.store(hardware, std::memory_order_release); }
} // namespace Platform::Audio
