#pragma once
#include "sampler_v3/global.h"
#include "sampler_v3/kernels.h"
#include "sampler_v3/zone.h"
#include "dsp/table.h"
#include "strova/core/reference_mt.h"
#include "strova/data/type_v4.h"
#include "zove/property_set.h"

#include <atomic>
#include <memory>

namespace SamplerV3
{
class Component;
class ComponentImpl;
class EngineX;
class TableProcessor;

// A group of zones with the four components that keep its settings, parameters, voice
// effects and modulation matrix (keys id x 65536 + 0 to 3).
class Group : public Strova::Item<Group, Strova::ListPolicy<true, true>>
{
public:
    using Zones = Strova::List<Zone, Strova::ListPolicy<true, true>>;
    // How many groups of a component, kept or discarded, hold each identifier. Shared with the
    // groups, since a group held elsewhere may outlive its component.
    struct IdUses
    {
        bool Held(u16 id) const { return count[id] != 0; }
        // A count that saturates stays: its identifier is only skipped for good.
        void Take(u16 id) { count[id] = u8(count[id] + (count[id] != 0xFF)); }
        void Give(u16 id) { count[id] = u8(count[id] - (count[id] != 0xFF)); }
        // The group objects alive, kept, removed or held elsewhere (below saturated counts).
        u32 Live() const
        {
            u32 n = 0;
            for (u8 c : count)
                n += c;
            return n;
        }
        u8 count[65536] = {};
    };
    struct PageView
    {
        const DSP::Integral32* values;
        u32 count;
    };

    struct TableRecord
    {
        Strova::Reference<DSP::Table, false> table;
        float step = 1.0f;
        bool retrigger = false;
    };

    Group(Component& owner, u16 identifier);
    ~Group() override;

    // Edits (main thread), each inside the caller's transaction.
    virtual bool IsPendingDeletion() const = 0;
    virtual void Discard(bool choke) = 0;
    virtual void SetIndex(u32 index) = 0;
    virtual void SetEngine(u32 key) = 0;
    virtual u32 GetEngine() const = 0;
    virtual Strova::ArrayViewOfType<const EngineProperty> GetEngineProperties() const = 0;
    virtual void SetOutput(u8 pair) = 0;
    virtual u8 GetOutput() const = 0;
    virtual void EnableAuxes(bool on) = 0;
    virtual bool AuxesEnabled() const = 0;
    virtual void SetAux(u8 index, bool on, u8 pair) = 0;
    // On in the low byte, the output pair in the high byte.
    virtual u16 GetAux(u8 index) const = 0;
    virtual void EnableAmpEnv(bool on) = 0;
    virtual bool AmpEnvEnabled() const = 0;
    virtual void EnableSustain(bool on) = 0;
    virtual bool SustainEnabled() const = 0;
    virtual void EnableModEnvSustain(u32 i, bool on) = 0;
    virtual bool ModEnvSustainEnabled(u32 i) const = 0;
    virtual void SetLfoSyncMode(u32 i, u32 mode) = 0;
    virtual u32 GetLfoSyncMode(u32 i) const = 0;
    virtual void SetTable(u32 i, const DSP::Table& table, float step, bool retrigger) = 0;
    virtual TableRecord GetTable(u32 i) const = 0;
    virtual void Reset() = 0;
    virtual Strova::Array<u8> Copy() const = 0;
    virtual void Paste(Strova::ArrayViewOfType<const u8> bytes) = 0;
    virtual PageView GetMainPage() const = 0;
    virtual PageView GetEnginePage() const = 0;
    virtual PageView GetFxPage() const = 0;
    virtual PageView GetAmpEnvPage() const = 0;
    virtual PageView GetXyPadPage() const = 0;
    virtual PageView GetModEnvPage(u32 i) const = 0;
    virtual PageView GetLfoPage(u32 i) const = 0;
    // Audio thread.
    virtual Zove::VoiceManagerBase::BlockList& GetActiveVoiceBlocksRt() = 0;
    virtual void ReleaseVoicesRt() = 0;
    virtual void ReleaseVoicesRt(u16 note) = 0;
    virtual void ChokeVoicesRt(Zove::Core::Access& access) = 0;
    virtual void SetGlideTimeRt(float ms) = 0;

    // A new group at the tail of the component's groups, with the next identifier no group
    // of the component uses.
    static Group& Create(Component& component);

    Zones zones;
    u16 id;
    Component& component;
    Strova::Reference<Zove::PropertySet, false> settings;
    Strova::Reference<Zove::Param::Component, false> parameters;
    Strova::Reference<Zove::VoiceFX::Component, false> voiceFx;
    Strova::Reference<Zove::Matrix::Component, false> matrix;
    Strova::Reference<Strova::Object> groupData;
    std::shared_ptr<IdUses> idUses;
};

void SetLabel(Group& group, Strova::ArrayViewOfType<const wchar_t> text);
void ClearLabel(Group& group);
// Removes every group with its voices choked, in one transaction.
void ClearGroups(Component& component);
// Moves every group's four components, group by group, to the end of the module's list, so
// the module's chunk lists them in group order after the sampler's own.
void OrderGroupComponents(ComponentImpl& component);

// The group's label: its own, or the class's word, a space and id + 1 of at least two digits.
WText GetLabel(const Group& group);
// The display name of an output pair, by pair number modulo 8.
WView GetOutputLabel(u32 pair);

class GroupImpl : public Group
{
public:
    using F4 = Strova::Vec::F4;
    enum class Source
    {
        PB = 0,
        CC1 = 1,
        AT = 2,
        Random = 5,
        XYZ = 6,
        ModEnv = 7,
        Lfo = 8,
        Table = 9,
    };
    enum class Dest
    {
        Start = 0,
        Loop = 1,
        Pitch = 2,
        FX = 3,
        Amp = 4,
        Pan = 5,
        AmpAtk = 6,
        AmpDcy = 7,
        ModAtk = 8,
        ModDcy = 9,
        LfoAmp = 10,
    };
    // One LFO as the parameter update leaves it for the kernels: the page (shape, phase, speed,
    // multiplier), the waveform coefficients, the per-step timing (copied into each started
    // block; lfoPhase stays zero) and the sync mode (0 off, 1 sync, 2 lock, with the lock
    // period in ticks and its reciprocal).
    struct LfoState
    {
        Strova::s32 lfoSyncMode = 0;
        u32 lfoLockPeriod = 96;
        float lfoLockScale = 1.0f / 96.0f;
        const DSP::Integral32* lfoPageValues = nullptr;
        F4 lfoShapeWidth{1.0f}, lfoTriangleLevel{1.0f}, lfoShapedLevel{0.0f};
        F4 lfoTimeScale{1.0f}, lfoRate{0.0f}, lfoIncrement{0.0f}, lfoPhase{0.0f};
    };
    struct ModEnvState
    {
        u8 sustain = 0;
        F4 level;
        float range[2] = {0.0f, 1.0f};
    };

    // 15 ms on the envelope-time scale: the release of classes without a release parameter.
    static const float kDefaultReleaseTime;
    static constexpr Strova::Key kTableIDs[3] = {"Table 1", "Table 2", "Table 3"};

    // Builds the group and appends it to the component's group list.
    GroupImpl(ComponentImpl& owner, u16 identifier);
    ~GroupImpl() override;

    // The matrix initialisers: each connection raises the kernel paths its source and
    // destination need.
    template <Source kSource> static void OnInitMatrixSource(GroupImpl& g, u32 i)
    {
        if constexpr (kSource == Source::PB || kSource == Source::CC1 || kSource == Source::AT || kSource == Source::XYZ)
            g.derived.processFlags |= 0x10;
        else if constexpr (kSource == Source::Random)
            g.derived.triggerFlags |= 0x04;
        else if constexpr (kSource == Source::ModEnv)
        {
            g.derived.activeModEnvs = u8(i + 1 > g.derived.activeModEnvs ? i + 1 : g.derived.activeModEnvs);
            g.derived.triggerFlags |= 0x08;
            g.derived.releaseFlags |= 0x04;
            g.derived.processFlags |= 0x20;
        }
        else if constexpr (kSource == Source::Lfo)
        {
            g.derived.activeLfos = u8(i + 1 > g.derived.activeLfos ? i + 1 : g.derived.activeLfos);
            g.derived.triggerFlags |= 0x10;
            g.derived.processFlags |= 0x40;
        }
        else if constexpr (kSource == Source::Table)
        {
            g.derived.activeTables = u8(i + 1 > g.derived.activeTables ? i + 1 : g.derived.activeTables);
            g.derived.triggerFlags |= 0x04;
            g.derived.processFlags |= 0x80;
        }
    }
    template <Dest kDest> static void OnInitMatrixDest(GroupImpl& g, u32)
    {
        if constexpr (kDest == Dest::Start)
            g.derived.triggerFlags |= 0x20;
        else if constexpr (kDest == Dest::Loop)
        {
            g.derived.triggerFlags |= 0x20;
            g.derived.processFlags |= 0x08;
        }
        else if constexpr (kDest == Dest::Pitch)
            g.derived.processFlags |= 0x01;
        else if constexpr (kDest == Dest::FX)
            g.derived.processFlags |= 0x02;
        else if constexpr (kDest == Dest::Amp || kDest == Dest::Pan)
            g.derived.processFlags |= 0x04;
        else if constexpr (kDest == Dest::AmpAtk || kDest == Dest::AmpDcy)
            g.derived.triggerFlags |= 0x40;
        else if constexpr (kDest == Dest::ModAtk || kDest == Dest::ModDcy)
            g.derived.triggerFlags |= 0x80;
    }

    // ---- edits (main thread) ----
    bool IsPendingDeletion() const override;
    void Discard(bool choke) override;
    void SetIndex(u32 index) override;
    void SetEngine(u32 key) override;
    u32 GetEngine() const override { return GetEngineKey(); }
    Strova::ArrayViewOfType<const EngineProperty> GetEngineProperties() const override;
    void SetOutput(u8 pair) override;
    u8 GetOutput() const override;
    void EnableAuxes(bool on) override;
    bool AuxesEnabled() const override;
    void SetAux(u8 index, bool on, u8 pair) override;
    u16 GetAux(u8 index) const override;
    void EnableAmpEnv(bool on) override;
    bool AmpEnvEnabled() const override { return (GetEnvelopeFlags() & 1) != 0; }
    void EnableSustain(bool on) override;
    bool SustainEnabled() const override { return (GetEnvelopeFlags() & 2) != 0; }
    void EnableModEnvSustain(u32 i, bool on) override;
    bool ModEnvSustainEnabled(u32 i) const override { return i < 3 && (GetEnvelopeFlags() >> (2 + i) & 1) != 0; }
    void SetLfoSyncMode(u32 i, u32 mode) override;
    u32 GetLfoSyncMode(u32 i) const override;
    void SetTable(u32 i, const DSP::Table& table, float step, bool retrigger) override;
    TableRecord GetTable(u32 i) const override;
    void Reset() override;
    Strova::Array<u8> Copy() const override;
    void Paste(Strova::ArrayViewOfType<const u8> bytes) override;

    // Removal without a record: components detached, the group parked among the removed ones.
    void Park();
    // The list move alone, without a record or a component reorder.
    void MoveTo(u32 index);

    // ---- audio thread ----
    Zove::VoiceManagerBase::BlockList& GetActiveVoiceBlocksRt() override { return activeBlocks; }
    void ReleaseVoicesRt() override;
    void ReleaseVoicesRt(u16 note) override;
    void ChokeVoicesRt(Zove::Core::Access& access) override;
    void SetGlideTimeRt(float ms) override;

    // What the refresh derives, kept on the main thread; each snapshot carries a copy that its
    // preparation applies to the fields the audio thread reads, so a refresh never rewrites a
    // flag byte under a running block.
    struct Derived
    {
        u8 output = 0, aux1On = 0, aux1Output = 0, aux2On = 0, aux2Output = 0;
        EngineX* engine = nullptr;
        u8 ampEnvEnabled = 0, ampSustain = 0;
        u8 modEnvSustain[3] = {0, 0, 0};
        Strova::s32 lfoSyncMode[3] = {0, 0, 0};
        u8 activeModEnvs = 0, activeLfos = 0, activeTables = 0;
        u8 processFlags = 0, triggerSetupFlags = 0, triggerFlags = 0, releaseFlags = 0, blockFlags = 0;
    };
    // The audio-side fields take the derived state (the preparation; the main thread only
    // while no block can run).
    void Apply(const Derived& d);

    // The rate-dependent state for the component's control rate.
    void SetControlRate(float controlRate);
    // What the kernels read of the group's components, rebuilt on the main thread where their
    // change counters moved (all of it when forced): engine bits, outputs and auxes, envelope
    // switches; the voice-effect processor and its flags; the matrix flags and processor.
    void Refresh(bool force);
    void DeriveSettings();
    void DeriveVoiceFx(float sampleRate, u32 blockCount);
    void DeriveMatrix();
    u32 GetEngineKey() const;

    PageView GetMainPage() const override { return mainPage; }
    PageView GetEnginePage() const override { return enginePage; }
    PageView GetFxPage() const override { return fxPage; }
    PageView GetAmpEnvPage() const override { return ampEnvPage; }
    PageView GetXyPadPage() const override { return xyPage; }
    PageView GetModEnvPage(u32 i) const override { return i < 3 ? modEnvPages[i] : PageView{nullptr, 0}; }
    PageView GetLfoPage(u32 i) const override { return i < 3 ? lfoPages[i] : PageView{nullptr, 0}; }

    VoiceRef* lastVoice;
    Zove::Core::Access* access;
    u8 output = 0;
    u8 aux1On = 0, aux1Output = 0, aux2On = 0, aux2Output = 0;
    Zove::Core::Token<GroupImpl> token{*this};
    // True from the audio thread's first voice start in the group until it takes the group from
    // the active groups, after its last touch of it: a removed group is freed only while false.
    std::atomic<bool> sounding{false};
    Zove::VoiceManagerBase::BlockList activeBlocks;
    EngineX* engine;
    F4 controlRateV4;
    F4 rcpTenThousand{0.0001f};
    F4 glideTimeV4{50.0f};
    F4 glideCoefV4;
    // Page values the parameter update writes for the kernels: pitch (pitch, three engine
    // parameters), amplitude (gain, pan, send 1, send 2), the eight voice-effect values, the
    // reverse switch, the envelope pages (normalised attack, hold, decay, release; sustain;
    // velocity amount) and the engine's integer parameters.
    F4 pitchValues, ampValues{1.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) float fxValues[8] = {};
    u8 reverse = 0;
    F4 ampEnvDurations;
    float ampEnvSustain = 1.0f, ampEnvVelocity = 0.0f;
    F4 modEnvDurations[3];
    float modEnvSustain[3] = {1.0f, 1.0f, 1.0f}, modEnvVelocity[3] = {0.0f, 0.0f, 0.0f};
    const DSP::Integral32* engineIntParams = nullptr;
    const DSP::Integral32* values = nullptr;
    PageView mainPage{}, enginePage{}, fxPage{}, xyPage{}, ampEnvPage{};
    PageView modEnvPages[3] = {};
    PageView lfoPages[3] = {};
    u8 ampEnvEnabled = 0, ampSustain = 0;
    ModEnvState modEnvs[3];
    LfoState lfos[3];
    u8 activeModEnvs = 0, activeLfos = 0, activeTables = 0;
    u32 settingsStamp = 0, voiceFxStamp = 0, matrixStamp = 0;
    u32 lastReverse = 0;
    Strova::Reference<Zove::Param::Component::View, false> parameterView;
    DSP::ReferenceMT<Zove::VoiceFX::Processor>* voiceFxProcessor = nullptr;
    DSP::ReferenceMT<Zove::Matrix::Processor>* matrixProcessor = nullptr;
    DSP::ReferenceMT<TableProcessor>* tableProcessor = nullptr;
    u8 processFlags = 0, triggerSetupFlags = 0, triggerFlags = 0, releaseFlags = 0, blockFlags = 0;
    Kernels::TriggerFn triggerKernel = nullptr;
    Strova::Reference<Strova::Object, false> currentTables, currentVoiceFx, currentMatrix;
    float* outputBuffers[6] = {};
    u8 pitchFlags = 0, releaseEnvFlags = 0;
    // Set by the editor's removal, taken by the audio thread's next block.
    std::atomic<u8> chokeRequested{0};
    Kernels::ProcessFn processKernel = nullptr;
    Derived derived;
    // Three zeros: the pad page of a class without the pad.
    DSP::Integral32 noPad[3] = {};
    // The engine's own values (the group form of the engine's Prepare writes them; voice
    // starts and updates read them).
    DSP::Integral32 engineValues[3] = {};

    // Audio thread: the kernels for the flag bytes, and each active block's render kernel and
    // voice-effect entry; BindBlock does it for one block.
    void BindKernels();
    void BindBlock(VoiceBlockImpl& block) const;

    // "EnvelopeFlags", or the class default when absent or short.
    u32 GetEnvelopeFlags() const;
    // The five "Aux" bytes, or the defaults when absent or short.
    void GetAuxRecord(u8 (&aux)[5]) const;
    // Stores bytes under a settings key inside a record on the settings.
    void StoreSetting(Strova::Key key, Strova::ArrayViewOfType<const u8> bytes, Strova::ArrayViewOfType<const wchar_t> label);
    void DeriveEngine();
    // Binds a description to a parameter of the set (the display and assignment read it).
    void InstallProperties(u32 index, const Properties& properties);
    void DeriveLfos();
    void DeriveTables();

    // The bytes stored under a settings key, or null.
    const Strova::File::ByteArray* GetSetting(Strova::Key key) const;
};

// A group's three step tables as the audio thread reads them.
class TableProcessor : public Strova::Object
{
public:
    struct State
    {
        Strova::Vec::F4 length{4.0f};
        Strova::Sequence<float, float> points;
        Strova::Vec::F4 step{1.0f};
        Strova::s32 retriggerMask = 0;
        State() { points.Insert(-2147483648.0f, 0.0f); }
    };
    State tables[3];
};
} // namespace SamplerV3
