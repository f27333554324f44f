#pragma once
#include "sampler_v3/engine_x.h"
#include "strova/core/binder.h"

namespace SamplerV3
{
// Plays a zone as two overlapping Hann-windowed grains per lane: a scan moves through the
// region at its own speed while the grains read at the voice's pitch. Every voice block of
// the group renders in stereo.
class Granular : public EngineX
{
public:
    static constexpr Strova::Key kKey{"Granular"};
    static constexpr Strova::Key kJitter{"Jitter"}, kWidth{"Width"}, kKeyTrack{"KeyTrack"};

    class VoiceBlockX;

    // The engine with one element per voice block of the component, held by the reference.
    static Granular* Create(ComponentImpl& component, Strova::Reference<Strova::Object>& hold);
    // "Size", 1 to 500 ms on a square law; typed times read back through its inverse.
    static Properties CreateSizeParam();
    // 1/16 at 0, 1 at 0.5, 16 at 1 (the speed parameters' own curve).
    static Strova::Vec::F4 SpeedFactor(Strova::Vec::F4 speed);

    explicit Granular(ComponentImpl& owner);
    ~Granular() override;

    void GetParameters(Properties* slots) const override;
    void Prepare(GroupImpl& group) override;

    // Seeds of the next element's lanes (powers of 5 of the time at the engine's creation).
    static inline u32 st_seed = 0;

    Properties speed, size, warp;
};

class Granular::VoiceBlockX : public SamplerV3::VoiceBlockX
{
public:
    static const Strova::ObjectClass kObjectType;
    using TriggerFn = void (*)(VoiceBlockX& block);

    explicit VoiceBlockX(VoiceBlock& block);

    void SetSampleRate(float rate) override;
    void Start(u32 lane, double start, double end, float pitch, bool reverse, const float* engineParams,
               const DSP::Integral32* engineValues) override;
    void End(u32 lane) override;
    F4 GetPosition() const override { return scanPosition; }

    static void Update(SamplerV3::VoiceBlockX& block, const F4& pitch, const float* engineParams);
    static B4 ProcessMono(SamplerV3::VoiceBlockX& block, u32 frames, F4* out);
    static B4 ProcessStereo(SamplerV3::VoiceBlockX& block, u32 frames, StereoF4* out);

    // Starts grain A on lane k for flag k and grain B on lane k for flag 4 + k, in flag order.
    template <bool... kFlags> static void Trigger(VoiceBlockX& block);
    template <bool... kFlags> struct TriggerBinder
    {
        static void Call(VoiceBlockX& block) { Trigger<kFlags...>(block); }
    };
    // Index: lanes starting grain B << 4 | lanes starting grain A.
    static const TriggerFn* GetTriggers();

    // One value per lane from the four frames around each position (cubic Hermite, the
    // position clamped to the reader's bounds); then the reader moves on.
    static F4 Read(DSP::SamplePlayerV4& reader);
    // A lane's reader idle on every grain (the silent frames).
    void SilenceGrains(u32 lane);

    float sampleRate = 44100.0f;
    F4 sourceRate{1.0f};
    F4 lastFrame{0.0f};
    // Left and right channel of each lane's sample (a mono sample's one channel twice).
    const float* channels[4][2];
    F4 fadeRate{1.0f};
    F4 scanIncrement{0.0f};
    F4 pitch{1.0f};
    F4 scanPosition{0.0f};
    F4 scanEnd{0.0f};
    alignas(16) Strova::s32 grainLength[4] = {0, 0, 0, 0};
    // Lane masks (all bits set: true).
    F4 keyTrack{0.0f};
    F4 jitterAmount{0.0f};
    F4 phaseIncrement{0.0f};
    F4 phase{0.0f};
    F4 firstHalf, secondHalf;
    // Grain A left and right, grain B left and right.
    DSP::SamplePlayerV4 readers[4];
    alignas(16) u32 seeds[4] = {0, 0, 0, 0};
    F4 widthComplement{0.0f};
    F4 width{0.0f};
    // What rounding took off the scan position's steps, given back in the next (far into a
    // long sample a step is below the spacing of single-precision positions).
    F4 scanCarry{0.0f};
};

} // namespace SamplerV3
