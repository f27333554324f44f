#pragma once
#include "strova/core/reference.h"
#include "zove/voice_fx.h"

#include <memory>

namespace Testing
{
// What a sampler core does with a voice-effect chain, until the cores exist: a map of 2
// parameters and 4 slots filled by a registrar, a chain component with its parameter page,
// and the processor built from it, whose callbacks it calls as a core would: InitVoice when
// a voice starts in a lane, then per block Update of every entry followed by its mono or
// stereo routine. Main thread for the set-up; the process calls run wherever the test runs.
class FakeVoiceCore
{
public:
    using Map = Zove::VoiceFX::Map;
    using V4 = Zove::VoiceFX::V4;
    using StereoV4 = Zove::VoiceFX::StereoV4;
    using Entry = Zove::VoiceFX::Processor::Entry;

    explicit FakeVoiceCore(void (*registrar)(Map&));
    ~FakeVoiceCore();
    FakeVoiceCore(const FakeVoiceCore&) = delete;
    FakeVoiceCore& operator=(const FakeVoiceCore&) = delete;

    // The chain's slot, and the normalised values of its page.
    void SetSlot(Strova::u32 index, Strova::Key type, Strova::u16 options = 0);
    void SetParam(Strova::u32 slot, Strova::u32 param, float value);
    float GetParam(Strova::u32 slot, Strova::u32 param) const;
    const Zove::Param::Properties& GetProperties(Strova::u32 slot, Strova::u32 param) const;

    // A new processor of voice blocks for the chain as it stands; the old one is released.
    Zove::VoiceFX::Processor& Build(Strova::u32 blocks, float sampleRate);
    Zove::VoiceFX::Processor& GetProcessor() const { return *m_processor; }
    // The chain's n-th enabled entry in a block, and its state as T.
    Entry& GetEntry(Strova::u32 block, Strova::u32 n) const;
    template <class T> T& State(Strova::u32 block, Strova::u32 n) const
    {
        return *static_cast<T*>(GetEntry(block, n).GetState());
    }

    void StartVoice(Strova::u32 block, Strova::u32 lane);
    // One processing block of a voice block, in place.
    void ProcessMono(Strova::u32 block, V4* frames, Strova::u32 count);
    void ProcessStereo(Strova::u32 block, StereoV4* frames, Strova::u32 count);

    Map map{2, 4};
    // Per lane, the key-tracking offset in semitones, and per slot the modulation of A and B.
    V4 key{};
    V4 modulation[4][2]{};

private:
    void UpdateAll(Strova::u32 block);

    struct Rig;
    std::unique_ptr<Rig> m_rig;
    Strova::Reference<Zove::VoiceFX::Processor, false> m_processor;
};
} // namespace Testing
