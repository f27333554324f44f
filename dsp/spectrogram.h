#pragma once
#include "dsp/fft.h"
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/signal.h"
#include "strova/system/tasks/task.h"

#include <atomic>

namespace DSP
{
class Sample;

// The short-time spectrum of one channel, analysed once in the background.
class Spectrogram : public Strova::ObjectOf<Strova::Signal<>>
{
public:
    static const Strova::ObjectClass kObjectType;

    Spectrogram() { m_class = &kObjectType; }

    virtual bool IsReady() const = 0;
    virtual float GetSampleRate() const = 0;
    virtual Strova::u32 GetSampleLength() const = 0;
    // One amplitude per band edge (Hz) into the first elements of output, at time (frames); zeros
    // when the time or the sample's rate is not a finite number, or the rate is not positive.
    virtual void GetAmplitudes(double time, const Strova::Array<float>& edges,
                               Strova::Array<float>& output) const = 0;

    // The channel's spectrogram, kept in the sample's store; its analysis starts at once.
    static const Spectrogram& Aquire(const Sample& sample, unsigned channel);
};

namespace Detail
{
// Analysis frames of 2048 points every hop frames (128, doubled for long samples so that at
// most kMaxFrames are kept), holding the magnitudes of bins 0 to 1024; the upper bins of a
// real signal mirror them. A hop wider than the window keeps the per-bin maximum of transforms
// a window apart, so every frame of audio is analysed.
class SpectrogramImplementation : public Spectrogram
{
public:
    static constexpr Strova::u32 kFrameSize = 2048;
    static constexpr Strova::u32 kBins = kFrameSize / 2 + 1;
    static constexpr Strova::u32 kMinHop = 128;
    static constexpr Strova::u32 kMaxFrames = 8192;

    SpectrogramImplementation(const Sample& sample, unsigned channel);
    ~SpectrogramImplementation() override;

    bool IsReady() const override;
    float GetSampleRate() const override { return m_rate; }
    Strova::u32 GetSampleLength() const override { return m_frames; }
    void GetAmplitudes(double time, const Strova::Array<float>& edges,
                       Strova::Array<float>& output) const override;
    // Stops the analysis and waits for it: the sample's data is going away.
    bool OnReleaseData(void* data) override;

    Strova::u32 GetHop() const { return m_hop; }
    // Frames between the transforms: the hop, or the window when the hop is wider.
    Strova::u32 GetStep() const { return m_step; }
    Strova::u32 GetAnalysisFrames() const { return m_analysisFrames; }
    Strova::u32 GetTableSize() const { return m_table.GetSize(); }
    Strova::u32 GetRepeats() const { return m_repeats; }
    Strova::u64 GetStorageBytes() const { return Strova::u64(m_storage.GetSize()) * sizeof(float); }
    Strova::u32 GetFramesDone() const { return m_done.load(std::memory_order_acquire); }

private:
    void Analyse(const Strova::System::Task::RunFlagStruct& run);
    void Stop();

    float m_rate;
    const float* m_data;
    Strova::u32 m_frames;
    Strova::u32 m_hop = kMinHop;
    Strova::u32 m_step = kMinHop;
    Strova::u32 m_analysisFrames = 0;
    FFT::Plan m_plan{kFrameSize};
    FFT::Window m_window{m_plan, true};
    Strova::Array<float> m_storage;
    // Entry k is the analysis frame of sample frames hop k onwards; past the last it repeats it.
    Strova::Array<const float*> m_table;
    Strova::u32 m_repeats = 0;
    std::atomic<bool> m_running{false};
    // Frames 0 .. done - 1 are complete; later ones read as silence.
    std::atomic<Strova::u32> m_done{0};
    Strova::Reference<Strova::System::Task> m_task;
};

class NullSpectrogram : public Spectrogram
{
public:
    bool IsReady() const override { return true; }
    float GetSampleRate() const override { return 44100.0f; }
    Strova::u32 GetSampleLength() const override { return 1; }
    void GetAmplitudes(double, const Strova::Array<float>&, Strova::Array<float>&) const override {}
};
extern NullSpectrogram g_null_spectrogram;
} // namespace Detail
} // namespace DSP
