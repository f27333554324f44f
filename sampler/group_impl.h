#pragma once
#include "sampler/group.h"
#include "sampler/sample_ref.h"
#include "sampler_v3/group.h"
#include "strova/core/reference_mt.h"
#include "strova/data/type_v4.h"

#include <algorithm>
#include <atomic>

namespace Sampler
{
class EngineX;
class VoiceBlock;
class GroupImpl;

inline constexpr Strova::Key kAddGroup{"AddGroup"}, kRemoveGroup{"RemoveGroup"}, kSetGroupIndex{"SetGroupIndex"},
    kSetGroupOutput{"SetGroupOutput"}, kRestoreGroup{"RestoreGroup"};

// What a refresh derives from a group's settings, effects and routings. Built aside on the
// main thread; the prepare step installs it before any kernel of the new map runs.
struct GroupFlags
{
    u8 triggerA = 0, triggerB = 0, processA = 0, releaseA = 0, block = 0;
    u8 modEnvsUsed = 0, lfosUsed = 0, tablesUsed = 0;
    u8 aux1On = 0, aux1Bus = 0, aux2On = 0, aux2Bus = 0;
    u8 ampEnvOn = 0, sustainOn = 0;
    u8 modEnvSustain[3] = {0, 0, 0};
    u8 lfoSyncMode[3] = {0, 0, 0};
    u8 output = 0;
    EngineX* engine = nullptr;
};

// What a note map hands a voice start: a head of 8 bytes the lane keeps, the voice's
// transposition (semitones), gain, pan offset, velocity, and the note and unison sources.
struct Trigger
{
    u64 head = 0;
    float pitch = 0.0f;
    float gain = 1.0f;
    float pan = 0.0f;
    float velocity = 1.0f;
    float note = 0.0f;
    float unison = 0.0f;
};

using TriggerKernel = void (*)(GroupImpl& group, Zove::VoiceManagerBase::VoiceRef& voice, const SampleRef& ref,
                               const Trigger& trigger);

class GroupImpl : public Group
{
public:
    using F4 = Strova::Vec::F4;
    // The matrix initialisers' kinds, numbered as the current sampler numbers them.
    using Source = SamplerV3::GroupImpl::Source;
    using Dest = SamplerV3::GroupImpl::Dest;

    static const float kDefaultReleaseTime;

    // Builds the group and appends it to the component's list; no record, the counter untouched.
    GroupImpl(ComponentImpl& owner, u16 groupId);
    ~GroupImpl() override;

    // The matrix initialisers: each routing raises the kernel paths its source or destination needs.
    template <Source kSource> static void OnInitMatrixSource(GroupImpl& g, u32 i);
    template <Dest kDest> static void OnInitMatrixDest(GroupImpl& g, u32 i);

    bool IsPendingDeletion() const override;
    void Discard(bool choke) override;
    void SetIndex(u32 position) override;
    void SetOutput(u8 bus) override;
    u8 GetOutput() const override { return output; }
    void EnableAuxes(bool on) override;
    bool AuxesEnabled() const override;
    void SetAux(u8 aux, bool on, u8 bus) override;
    u16 GetAux(u8 aux) const override;
    void EnableAmpEnv(bool on) override;
    bool AmpEnvEnabled() const override;
    void EnableSustain(bool on) override;
    bool SustainEnabled() const override;
    void EnableModEnvSustain(u32 envelope, bool on) override;
    bool ModEnvSustainEnabled(u32 envelope) const override;
    void SetLfoSyncMode(u32 lfo, u32 mode) override;
    u32 GetLfoSyncMode(u32 lfo) const override;
    void Reset() override;
    Strova::Array<u8> Copy() const override;
    void Paste(ByteView bytes) override;
    PageView GetMainPage() const override { return mainPage; }
    PageView GetEnginePage() const override { return enginePage; }
    PageView GetFxPage() const override { return fxPage; }
    PageView GetAmpEnvPage() const override { return ampEnvPage; }
    PageView GetXyPadPage() const override { return xyPage; }
    PageView GetModEnvPage(u32 i) const override { return i < 3 ? modEnvPages[i] : PageView{nullptr, 0}; }
    PageView GetLfoPage(u32 i) const override { return i < 3 ? lfoPages[i] : PageView{nullptr, 0}; }

    // Removal without a record: components detached, the group parked for undo.
    void Park();
    // The list move alone.
    void MoveTo(u32 position);
    // The snapshot's form: output byte, then the four component chunks.
    void Stream(Strova::Data::Encoder& encoder) const;
    // Reads a snapshot (output byte unclamped, the four components); the decoder ends after it.
    void Unstream(Strova::Data::Decoder& decoder);

    // Main thread: the refresh of the group's derived state, the sections whose counters moved
    // (every section when forced).
    void Refresh(bool force);
    void RefreshProperties();
    void RefreshVoiceFx();
    void RefreshMatrix();
    void SetControlRate(float controlRate);
    // Stored bytes under a property key, or an empty view.
    ByteView GetProperty(Strova::Key key) const;
    void StoreProperty(Strova::Key key, ByteView bytes, WView label);

    // Audio thread: the parameter pass when sections are pending (with `parameters`), the
    // trigger kernel, and each block's render kernel and effect chain.
    void Rebind(bool parameters);
    void BindBlock(VoiceBlock& block) const;
    // Audio thread: voices of the group (see the voice code).
    Zove::VoiceManagerBase::VoiceRef* CreateVoice(Zove::Core::Access& access, u16 key, const SampleRef& ref,
                                                  const Trigger& trigger);
    void ReleaseVoices(Zove::Core::Access& access);
    void ReleaseVoices(Zove::Core::Access& access, u16 key);
    void ChokeVoices(Zove::Core::Access& access);
    void SetGlideTime(Zove::Core::Access& access, float ms);
    Zove::VoiceManagerBase::BlockList& GetVoiceBlocks(Zove::Core::Access&) { return blocks; }

    Zove::Core::Access* access;
    // Main thread; the refresh copies it into `derived` for the audio side.
    EngineX* engine = nullptr;
    u8 output = 0;
    // Audio-side copies, installed by the prepare step.
    u8 aux1On = 0, aux1Bus = 0, aux2On = 0, aux2Bus = 0;
    Zove::Core::Token<GroupImpl> token{*this};
    Zove::VoiceManagerBase::BlockList blocks;
    F4 controlRate{1.0f};
    F4 glideTime{50.0f};
    F4 glideCoefficient;
    PageView mainPage{}, enginePage{}, fxPage{}, ampEnvPage{}, xyPage{};
    PageView modEnvPages[3] = {};
    PageView lfoPages[3] = {};
    const DSP::Integral32* values = nullptr;
    DSP::Integral32 noPad[3] = {};
    u32 reverseSeen = 0, propertySeen = 0, voiceFxSeen = 0, matrixSeen = 0;
    Strova::Reference<Zove::Param::Component::View, false> parameterView;
    DSP::ReferenceMT<Zove::VoiceFX::Processor>* voiceFxProcessor = nullptr;
    DSP::ReferenceMT<Zove::Matrix::Processor>* matrixProcessor = nullptr;
    // The audio thread's own references, taken by the prepare step.
    Strova::Reference<Strova::Object, false> voiceFxRt, matrixRt;

    // Main thread: built by the refresh, which hands a copy to what it publishes. Audio thread:
    // `flags`, installed from that copy by the prepare step.
    GroupFlags derived;
    GroupFlags flags;
    u8 processB = 0, releaseB = 0;
    TriggerKernel triggerKernel = nullptr;
    float* outputBuffers[6] = {};
    std::atomic<u8> chokePending{0};

    // Working values of the parameter kernels.
    F4 pitch, amplitude{1.0f, 0.0f, 1.0f, 1.0f};
    u8 reverse = 0;
    float effectValues[8] = {};
    // Attack, hold, decay, release as envelope times 0..1; sustain level; velocity amount.
    struct EnvelopeValues
    {
        F4 times;
        float sustain = 0.0f;
        float velocity = 0.0f;
    };
    EnvelopeValues ampEnvelope;
    struct Lfo
    {
        F4 rcpControlRate{1.0f};
        F4 rate;
        F4 phaseStep{1.0f};
        F4 shapeMix;
        F4 clipWidth{0.5f};
        F4 shapeGain{2.0f};
        u32 lockPeriod = 96;
        float lockStep = 1.0f / 96.0f;
    };
    Lfo lfos[3];
    struct ModEnv
    {
        u8 sustain = 0;
        F4 level;
        float range[2] = {0.0f, 1.0f};
        EnvelopeValues values;
    };
    ModEnv modEnvs[3];
};

template <GroupImpl::Source kSource> void GroupImpl::OnInitMatrixSource(GroupImpl& g, u32 i)
{
    GroupFlags& f = g.derived;
    [[maybe_unused]] const u8 used = static_cast<u8>(i + 1);
    if constexpr (kSource == Source::PB || kSource == Source::CC1 || kSource == Source::AT || kSource == Source::XYZ)
        f.processA |= 0x10;
    else if constexpr (kSource == Source::Random)
        f.triggerB |= 0x04;
    else if constexpr (kSource == Source::ModEnv)
    {
        f.modEnvsUsed = std::max(f.modEnvsUsed, used);
        f.triggerB |= 0x08;
        f.releaseA |= 0x04;
        f.processA |= 0x20;
    }
    else if constexpr (kSource == Source::Lfo)
    {
        f.lfosUsed = std::max(f.lfosUsed, used);
        f.triggerB |= 0x10;
        f.processA |= 0x40;
    }
    else if constexpr (kSource == Source::Table)
    {
        f.tablesUsed = std::max(f.tablesUsed, used);
        f.triggerB |= 0x04;
        f.processA |= 0x80;
    }
}

template <GroupImpl::Dest kDest> void GroupImpl::OnInitMatrixDest(GroupImpl& g, u32)
{
    GroupFlags& f = g.derived;
    if constexpr (kDest == Dest::Start)
        f.triggerB |= 0x20;
    else if constexpr (kDest == Dest::Loop)
    {
        f.triggerB |= 0x20;
        f.processA |= 0x08;
    }
    else if constexpr (kDest == Dest::Pitch)
        f.processA |= 0x01;
    else if constexpr (kDest == Dest::FX)
        f.processA |= 0x02;
    else if constexpr (kDest == Dest::Amp || kDest == Dest::Pan)
        f.processA |= 0x04;
    else if constexpr (kDest == Dest::AmpAtk || kDest == Dest::AmpDcy)
        f.triggerB |= 0x40;
    else if constexpr (kDest == Dest::ModAtk || kDest == Dest::ModDcy)
        f.triggerB |= 0x80;
}
} // namespace Sampler
