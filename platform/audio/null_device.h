#pragma once
#include "platform/audio/device.h"

#include <atomic>

namespace Platform::Audio
{
// Two silent inputs and two outputs that play nowhere, paced by the monotonic clock: one
// block every frame-size / rate seconds, on absolute deadlines so the rate does not drift.
class NullDevice final : public Device
{
public:
    ~NullDevice() override;

    std::string GetName() override { return kNullDeviceName; }
    std::vector<std::uint32_t> GetStreamConfiguration(Scope) override { return {2}; }
    std::vector<ValueRange> GetAvailableNominalSampleRates() override;
    ValueRange GetBufferFrameSizeRange() override { return {32, 4096}; }

protected:
    Status StartIO() override;
    void StopIO() override;

private:
    static void* Run(void* self);
    void Loop();

    pthread_t m_thread{};
    std::atomic<bool> m_stop{false};
    std::vector<float> m_input;
    std::vector<float> m_output;
};
} // namespace Platform::Audio
