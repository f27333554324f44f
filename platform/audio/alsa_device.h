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
    // What the device offers; asked when a property is first read, and again while the device
    // could not be opened at all.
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

namespace Detail
{
// The PCM calls whose answers a device cannot be made to give on demand: the sizes it
// grants and the over- and underruns. Tests stand in for them.
struct PcmCalls
{
    // Sets the hardware parameters and reads back the period and buffer the device granted.
    int (*negotiate)(snd_pcm_t* pcm, std::uint32_t channels, double rate, std::uint32_t frames,
                     unsigned long& period, unsigned long& buffer);
    long (*readi)(snd_pcm_t* pcm, void* samples, unsigned long frames);
    long (*writei)(snd_pcm_t* pcm, const void* samples, unsigned long frames);
    int (*recover)(snd_pcm_t* pcm, int error, int silent);
};
extern const PcmCalls kAlsaPcmCalls;
// Null restores ALSA's own. Set while no device runs.
void SetPcmCalls(const PcmCalls* calls);
} // namespace Detail
} // namespace Platform::Audio
