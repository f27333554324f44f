#pragma once
#include "platform/audio/device.h"

#include <atomic>

typedef struct _snd_pcm snd_pcm_t;

namespace Platform::Audio
{
// An ALSA PCM device by name: one interleaved FLOAT_LE buffer per direction, the frame
// size set as the period, and a real-time thread that reads a block, calls the I/O
// procedure and writes the block, recovering from over- and underruns.
class AlsaDevice final : public Device
{
public:
    explicit AlsaDevice(std::string name) : m_name(std::move(name)) {}
    ~AlsaDevice() override;

    std::string GetName() override { return m_name; }
    std::vector<std::uint32_t> GetStreamConfiguration(Scope scope) override;
    std::vector<ValueRange> GetAvailableNominalSampleRates() override;
    ValueRange GetBufferFrameSizeRange() override;
    // False once the device failed in a way recovery could not mend (it was unplugged).
    bool IsRunning() override { return IsStarted() && !m_failed.load(std::memory_order_acquire); }

    // Blocks lost to over- and underruns since the device started.
    std::uint32_t GetXrunCount() const { return m_xruns.load(std::memory_order_relaxed); }

protected:
    Status StartIO() override;
    void StopIO() override;

private:
    // What the device offers; asked once, when a property is first read.
    struct Capabilities
    {
        std::uint32_t inputs = 0;
        std::uint32_t outputs = 0;
        std::vector<double> rates;
        ValueRange frames{64, 4096};
    };
    const Capabilities& Probe();
    void CloseAll();
    static void* Run(void* self);
    void Loop();
    // False when the stream cannot go on.
    bool Transfer(snd_pcm_t* pcm, float* samples, std::uint32_t channels, bool capture);
    bool Recover(snd_pcm_t* pcm, long error);

    std::string m_name;
    bool m_probed = false;
    Capabilities m_capabilities;

    snd_pcm_t* m_playback = nullptr;
    snd_pcm_t* m_capture = nullptr;
    pthread_t m_thread{};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint32_t> m_xruns{0};
    std::vector<float> m_input;
    std::vector<float> m_output;
};

// "default" first, then every PCM that ALSA's configuration names, except its "null",
// which accepts samples as fast as they come and would spin the I/O thread.
void AddAlsaDevices(DeviceList& list);
} // namespace Platform::Audio
