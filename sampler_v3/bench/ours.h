#pragma once
// Our side of the voice benchmark: the sampler core with its voice kernels, one group of one
// zone (32 zones for the packing load) on the noise the build writes, run buffer by buffer
// through the component's per-buffer entry (retirement, events, the client's spans).
#include "sampler_v3/bench/fluid_peer.h"
#include "sampler_v3/component.h"
#include "sampler_v3/global.h"
#include "sampler_v3/group.h"
#include "sampler_v3/tests/support.h"
#include "engine/registrations.h"
#include "zove/event_stream.h"
#include "zove/matrix.h"
#include "zove/voice_fx.h"
#include "zove/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace VoiceBench
{
namespace Detail
{
using Strova::u32;

template <u32 kVoices> void Configure(SamplerV3::Config& config)
{
    Testing::FakeSamplerEngine::Configure(config);
    config.maxPolyphony = kVoices;
    config.defaultPolyphony = kVoices;
}
inline const SamplerV3::Class& ClassFor(int polyphony)
{
    static const SamplerV3::Class wide(1, Strova::MakeView(L"Bench Sampler"), Strova::Key("Bench Sampler"), 1,
                                       Strova::MakeView(L"oz"), &Configure<4096>, Strova::Key("Version2"));
    static const SamplerV3::Class narrow(1, Strova::MakeView(L"Bench Sampler 128"), Strova::Key("Bench Sampler 128"),
                                         1, Strova::MakeView(L"oz"), &Configure<128>, Strova::Key("Version2"));
    return polyphony <= 128 ? narrow : wide;
}

// The 16-bit frames of the build's noise, as floats.
inline std::vector<float> ReadNoise()
{
    std::ifstream in(TESSALINE_BENCH_WAV, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 12; at + 8 <= raw.size();)
    {
        u32 size = 0;
        std::memcpy(&size, raw.data() + at + 4, 4);
        if (std::memcmp(raw.data() + at, "data", 4) == 0 && at + 8 + size <= raw.size())
        {
            std::vector<float> frames(size / 2);
            for (std::size_t i = 0; i < frames.size(); ++i)
            {
                Strova::s16 v = 0;
                std::memcpy(&v, raw.data() + at + 8 + 2 * i, 2);
                frames[i] = static_cast<float>(v) * (1.0f / 32768.0f);
            }
            return frames;
        }
        at += 8 + size + (size & 1);
    }
    std::fprintf(stderr, "cannot read %s\n", TESSALINE_BENCH_WAV);
    std::exit(1);
}

// Every channel holds the noise; with distinct, channel c holds it rotated by c thirds of its length,
// so that a channel read in place of another changes the output.
inline DSP::Sample* MakeNoiseSample(const std::vector<float>& noise, u32 channels, bool distinct = false)
{
    DSP::Sample* sample = SamplerTest::MakeSample(static_cast<u32>(noise.size()), channels);
    for (u32 ch = 0; ch < channels; ++ch)
    {
        const std::size_t shift = distinct ? ch * noise.size() / 3 : 0;
        std::rotate_copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(shift), noise.end(),
                         sample->GetChannelPointers()[ch]);
    }
    return sample;
}
} // namespace Detail

class OursEngine
{
public:
    static constexpr int kPackingWords = 32;

    // distinctChannels gives the stereo load's sample two different channels (the timed loads keep
    // the peer's identical pair).
    explicit OursEngine(Load load, int polyphony = 4096, bool distinctChannels = false) : m_load(load)
    {
        using namespace SamplerV3;
        SamplerTest::Rig& rig = m_rig;
        rig.engine->Detach(rig.network->GetRoot().GetOwnAccess());
        rig.engine = new (SamplerTest::Heap()) Testing::FakeSamplerEngine(*rig.network, Detail::ClassFor(polyphony));
        rig.engine->Attach(rig.network->GetRoot().GetOwnAccess());
        rig.engine->ForceActive(true);
        rig.network->SetVariable(Zove::kSampleRate, static_cast<float>(kRate));
        rig.network->SetVariable(Zove::kBufferSize, static_cast<u32>(kFrames));
        ComponentImpl& c = rig.Component();
        c.SetPolyphony(static_cast<Strova::u16>(polyphony));
        c.SetNumOutput(load == kSends ? 3 : 1);
        auto& g = static_cast<GroupImpl&>(*c.groups.GetFirst());

        const std::vector<float> noise = Detail::ReadNoise();
        const Strova::s32 frames = static_cast<Strova::s32>(noise.size());
        m_mono = Detail::MakeNoiseSample(noise, 1);
        m_stereo = Detail::MakeNoiseSample(noise, 2, distinctChannels);
        // Looped over the last half; played to the end of the trim.
        const SamplerV3::Detail::SampleProperties looped{0, frames, 0.0f, 1, frames / 2, frames / 2, 0.0f};
        if (load == kPacking)
        {
            // 32 zones alike but for their play-mode words (bits no kernel table reads), so
            // no two of them share a block.
            for (int w = 0; w < kPackingWords; ++w)
            {
                auto& zone = static_cast<ZoneImpl&>(Zone::Create(g, *m_mono));
                zone.SetProperties(looped);
                zone.playMode |= static_cast<u32>(w) << 16;
                m_zones.push_back(&zone);
            }
        }
        else
        {
            auto& zone = static_cast<ZoneImpl&>(Zone::Create(g, load == kStereo ? *m_stereo : *m_mono));
            zone.SetProperties(looped);
            m_zones.push_back(&zone);
        }

        // The amplitude envelope: no attack, decay over 100 ms to -6 dB, held (times are the
        // fourth root of a ten-second fraction).
        const DSP::Integral32* amp = g.ampEnvPage.values;
        Set(g, amp + 0, 0.0f);
        Set(g, amp + 1, 0.0f);
        Set(g, amp + 2, std::sqrt(std::sqrt(0.01f)));
        Set(g, amp + 3, std::pow(10.0f, -6.0f / 20.0f));
        // The group level near the peer's (its master gain of 0.2, velocity and pan law).
        Set(g, g.mainPage.values + 2, 0.15f);
        if (load == kMatched)
        {
            // "LP" at 8 kHz (cutoff note 24 + 112 v, 440 Hz at 69), the LFO to pitch by half a
            // semitone and the first modulation envelope to the cutoff by two octaves.
            Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{Tessaline::Engine::kFxLP12, 1, 0});
            const float cutoff = 12.0f * std::log2(8000.0f / 440.0f) + 69.0f;
            Set(g, g.fxPage.values + 0, (cutoff - 24.0f) / 112.0f);
            g.matrix->AddConnection(Zove::Matrix::Connection{1, kSrcLfo[0], kDstPitch, 0.5f});
            g.matrix->AddConnection(Zove::Matrix::Connection{1, kSrcModEnv[0], kDstFX[0], 24.0f / 112.0f});
        }
        if (load == kSends)
        {
            g.SetAux(0, true, 1);
            g.SetAux(1, true, 2);
            Set(g, g.mainPage.values + 4, 0.75f);
            Set(g, g.mainPage.values + 5, 0.75f);
        }
        c.UpdateMap(*c.access);

        for (int i = 0; i < 3; ++i)
        {
            m_out[i].OnSetVariable(Zove::kBufferSize, static_cast<u32>(kFrames));
            m_outs[i] = &m_out[i];
        }
        m_events = new (SamplerTest::Heap()) Zove::EventStream();
        m_ins[0] = m_events.Get();
        Refresh();
        if (load == kDense)
        {
            // A first dense buffer, so the next refresh sizes the merged stream for it.
            Render();
            Refresh();
        }
    }
    ~OursEngine()
    {
        if (m_snapshot) DSP::ReferenceMT<SamplerV3::ProcessorImpl>::Release(m_snapshot);
    }
    OursEngine(const OursEngine&) = delete;
    OursEngine& operator=(const OursEngine&) = delete;

    void NoteOn(int i, int velocity = 100) { Start(i, velocity); }
    // A voice started at once, as the key map starts one.
    void NoteOnNow(int i) { Start(i, 100); }
    void NoteOff(int i)
    {
        for (SamplerV3::Group& g : Component().groups)
            g.ReleaseVoicesRt(static_cast<Strova::u16>(i));
    }
    void Render()
    {
        if (m_load == kDense)
        {
            // Controllers spread over the buffer: the client renders the spans between them.
            m_events->OnClear();
            for (int e = 0; e < kDenseEvents; ++e)
                m_events->Insert(Zove::ControlEvent(Zove::kEventController, static_cast<Strova::u16>(e * kFrames / kDenseEvents),
                                                    0, 1, static_cast<float>((m_tick + e) & 127) / 127.0f));
        }
        ++m_tick;
        Tessaline::Engine::iComponent::ProcessInfo info{m_rig.engine.Get(), m_ins, 1, m_outs,
                                                        m_load == kSends ? 3u : 1u, kFrames, &Component(), m_process,
                                                        m_snapshot};
        m_process(info);
        m_process = info.process;
    }
    int GetVoices() const { return static_cast<int>(Component().voiceManager.activeCount); }
    int VoicesPerNote() const { return 1; }
    const float* GetLeft() const { return m_out[0].left; }
    // The output pair's channel (0 left, 1 right) of stream i.
    const float* GetChannel(int i, int ch) const { return ch ? m_out[i].right : m_out[i].left; }
    int Outputs() const { return m_load == kSends ? 3 : 1; }

private:
    using u32 = Strova::u32;

    SamplerV3::ComponentImpl& Component() const { return m_rig.Component(); }
    static void Set(SamplerV3::GroupImpl& g, const DSP::Integral32* value, float v)
    {
        g.parameters->GetStorage().SetValueMT(static_cast<u32>(value - g.values), DSP::Integral32(v));
    }
    // The network's refresh builds the snapshot; the buffers then run it here.
    void Refresh()
    {
        m_rig.Run(0);
        if (m_snapshot) DSP::ReferenceMT<SamplerV3::ProcessorImpl>::Release(m_snapshot);
        m_snapshot = Component().processor->Retain();
        m_process = &SamplerV3::ComponentImpl::OnPrepareRt;
    }
    void Start(int i, int velocity)
    {
        SamplerV3::Trigger trigger;
        trigger.id = static_cast<u32>(i);
        trigger.pitch = static_cast<float>(KeyOf(i) - 60);
        trigger.velocity = static_cast<float>(velocity) / 127.0f;
        m_zones[static_cast<std::size_t>(i) % m_zones.size()]->CreateVoiceRt(*Component().access, trigger);
    }

    Load m_load;
    SamplerTest::Rig m_rig;
    Strova::Reference<DSP::Sample, false> m_mono, m_stereo;
    std::vector<SamplerV3::ZoneImpl*> m_zones;
    Zove::StereoStream m_out[3];
    Zove::Core::Stream* m_outs[3] = {};
    Strova::Reference<Zove::EventStream, false> m_events;
    Zove::Core::Stream* m_ins[1] = {};
    SamplerV3::ProcessorImpl* m_snapshot = nullptr;
    Tessaline::Engine::iComponent::ProcessFunction m_process = nullptr;
    int m_tick = 0;
};
} // namespace VoiceBench
