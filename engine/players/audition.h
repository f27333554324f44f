#pragma once
#include "strova/system/base/atomic.h"
#include "dsp/sample.h"
#include "quib/clock.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "zove/module.h"
#include "zove/stream.h"

namespace Tessaline::Engine
{
// Previews a sample through the patch's stereo path. Idle, its input is linked straight to
// its output and it runs nothing; a preview plays through one of two player slots, so a new
// one starts while the previous one fades out. Main thread, apart from the block routines.
// Made as Detail::ModuleOfType<Audition>.
class Audition : public Zove::Module
{
public:
    static constexpr Strova::Key kClassKey{"Audition"};
    // "Audition", derived from the network's module record (in registrations.cpp).
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kVolumeSetting{"AuditionVolume"};
    static constexpr float kDefaultVolume = 0.70805f;
    using Region = Strova::Tuple<Strova::u32, Strova::u32>;

    // One preview: a region of a sample read at the rate ratio, with a gain envelope.
    class Player : public Strova::Object
    {
    public:
        // The silent placeholder: already at the end of its one frame.
        Player();
        Player(float outputRate, const DSP::Sample& sample, Strova::u32 start, Strova::u32 count);

        bool Active() const;
        // Rate ratio and fade for the output rate; a rate change mid-preview keeps its pitch.
        void SetOutputRate(float outputRate);

        Strova::Reference<DSP::Sample, false> sample;
        float outputRate = 1.0f;
        float fadeInStep = 1.0f;
        float fadeOutFactor = 0.05f;
        Strova::u8 stopping = 1;
        float level = 0.0f;
        const float* left;
        const float* right;
        Strova::u32 frameCount = 1;
        float inverseCount = 1.0f;
        // Double: a float position drifts at once, steps at a wrong rate past 2^20 frames (24 s of
        // a 48 kHz file at 44.1 kHz) and stops advancing at 2^24.
        double position = 1.0;
        double rate = 0.0;
        Strova::u8 playing = 1;
    };

    class Private;

    explicit Audition(Zove::Core::Network& network);
    ~Audition() override;

    void SetVolume(float volume) { Strova::System::AtomicStore(m_volume, volume, Strova::System::kRelaxed); }
    float GetVolume() const
    {
        float volume;
        volume = Strova::System::AtomicLoad(m_volume, Strova::System::kRelaxed);
        return volume;
    }
    // False, changing nothing, for a sample that did not load.
    bool Start(const DSP::Sample& sample, bool solo, const Region& region);
    void Stop();
    bool Playing() const;
    // 0 at the start of the current player's region, 1 at its end.
    float GetProgress() const;
    void StartRecorder(const Strova::Array<wchar_t>&) {}
    void StopRecorder() {}

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override;

    Zove::PinOf<Zove::StereoStream>& GetInput() const { return m_inputPin; }
    Zove::PinOf<Zove::StereoStream>& GetOutput() const { return m_outputPin; }
    bool IsIdle() const;

private:
    Zove::PinOf<Zove::StereoStream>& m_inputPin;
    Zove::PinOf<Zove::StereoStream>& m_outputPin;
    float m_outputRate = 1.0f;
    float m_volume = kDefaultVolume;
    Quib::Clock m_clock;
    Strova::Reference<Strova::Object, false> m_data;
};
} // namespace Tessaline::Engine
