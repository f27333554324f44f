#pragma once
#include "drenn/drenn.h"
#include "dsp/sample.h"
#include "sampler_v3/engine_x.h"

namespace SamplerV3
{
// Plays every voice through a time-stretch player fed from the background analysis of its
// zone's sample: "Speed" sets how fast a voice moves through the sample, the voice's pitch
// how high it sounds. One analysis per sample object, kept in the sample's store.
class DrennEngine : public EngineX
{
public:
    static constexpr Strova::Key kKey{"Drenn"};
    static constexpr Strova::Key kQuality{"Quality"}, kSampleRate{"SampleRate"}, kFrequency{"Frequency"},
        kSpeed{"Speed"};

    class VoiceBlockX;

    // Where players and analyses come from; tests put their own in (main thread, while no
    // engine of this kind lives). Null puts the library's back.
    struct Factory
    {
        Drenn::Player* (*createPlayer)(const Drenn::Properties& properties);
        Drenn::Analysis* (*createAnalysis)(const Drenn::Sample& sample, const Drenn::Properties& properties);
    };
    static void SetFactory(const Factory* factory);

    static DrennEngine* Create(ComponentImpl& component, Strova::Reference<Strova::Object>& hold);
    // The play-rate multiplier of a "Speed" value: 1/16 at 0, 1 at 0.5, 16 at 1.
    static float SpeedValue(float speed);
    // The sample's analysis, made on first use and kept in the sample's store.
    static Drenn::Analysis& GetAnalysis(const DSP::Sample& sample, const Drenn::Properties& properties);

    explicit DrennEngine(ComponentImpl& owner);
    ~DrennEngine() override;

    void GetParameters(Properties* slots) const override;
    void Prepare(GroupImpl& group) override;
    const Strova::Object* Prepare(const Zone& zone) override;

    Properties speed;
};

class DrennEngine::VoiceBlockX : public SamplerV3::VoiceBlockX
{
public:
    static const Strova::ObjectClass kObjectType;

    struct Lane
    {
        Drenn::Player::Bindings bindings;
        Strova::Reference<Drenn::Player, false> player;
        Strova::s32 quality = 0;
        // What "Frequency" and "Speed" last sent, compared bit for bit.
        float sentPitch = 0.0f;
        float sentSpeed = 0.0f;
    };

    VoiceBlockX(VoiceBlock& block);

    void SetSampleRate(float rate) override;
    void Start(u32 lane, double start, double end, float pitch, bool reverse, const float* engineParams,
               const DSP::Integral32* engineValues) override;
    void End(u32 lane) override;
    F4 GetPosition() const override;

    // Flag k: lane k is busy.
    template <bool... kBusy> struct UpdateBinder
    {
        static void Call(SamplerV3::VoiceBlockX& block, const F4& pitch, const float* engineParams);
    };
    template <bool... kBusy> struct ProcessMonoBinder
    {
        static B4 Call(SamplerV3::VoiceBlockX& block, u32 frames, F4* out);
    };
    template <bool... kBusy> struct ProcessStereoBinder
    {
        static B4 Call(SamplerV3::VoiceBlockX& block, u32 frames, StereoF4* out);
    };

    // The three entry points for the block's busy lanes.
    void Rebind();
    // Sends "Frequency" and "Speed" when the pair changed; true when it did.
    bool SendPitch(u32 lane, float pitch, float speed);

    Lane lanes[4];
    F4 startFrame;
};
} // namespace SamplerV3
