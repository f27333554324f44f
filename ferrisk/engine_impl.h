#pragma once
#include "strova/system/base/atomic.h"
#include "dsp/sample.h"
#include "dsp/synthverb.h"
#include "ferrisk/engine.h"
#include "strova/core/reference_mt.h"
#include "strova/data/type_v4.h"
#include "zove/event_stream.h"
#include "zove/stream.h"
#include "zove/voice_manager.h"

#include <array>
#include <cmath>

namespace Ferrisk
{
using Strova::Vec::F4;

// NaN reads as the low end, so stored garbage never reaches a frame index.
inline float Clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

// {rate, epsilon, timeMs, coefficient, target, current}: a step covers `coefficient` of the way,
// so 99 % of a jump is covered in timeMs.
struct SmoothedValue
{
    float rate = 1.0f;
    float epsilon = 0.0001f;
    float timeMs = 0.0f;
    float coefficient = 0.0f;
    float target = 0.0f;
    float current = 0.0f;

    void Step() { current += (target - current) * coefficient; }
    bool Moving() const { return std::fabs(target - current) > epsilon; }
    void SetRate(float r);
};
struct SmoothedValue4
{
    F4 rate = F4(1.0f);
    F4 epsilon = F4(0.0001f);
    F4 timeMs;
    F4 coefficient;
    F4 target;
    F4 current;

    void Step() { current += (target - current) * coefficient; }
    bool Moving() const { return (Strova::Vec::Abs(target - current) > epsilon).Mask() != 0; }
    void SetRate(float r);
};
// A peak follower: instant attack, release to 1 % in releaseMs.
struct ReleaseFollower
{
    float rate = 1.0f;
    float releaseMs = 50.0f;
    float factor = 0.01f;
    float envelope = 0.5f;
};

// The engine's output meter; other threads read it without a lock.
struct Meter
{
    F4 holdLength;
    F4 peak;
    F4 clipHold;
    F4 peakDecay;
    F4 peakState;
};

// The keys as the player holds them.
struct KeyState
{
    Strova::u32 changes = 0;
    Strova::u64 held[2] = {0, 0};
    float velocity[128] = {};
    Strova::u8 pedal = 0;
    Strova::u64 sustained[2] = {0, 0};
    Strova::u16 tag[128] = {};

    static bool In(const Strova::u64 (&set)[2], Strova::u32 key) { return (set[key >> 6] >> (key & 63)) & 1u; }
    static void Put(Strova::u64 (&set)[2], Strova::u32 key) { set[key >> 6] |= Strova::u64(1) << (key & 63); }
    static void Take(Strova::u64 (&set)[2], Strova::u32 key) { set[key >> 6] &= ~(Strova::u64(1) << (key & 63)); }
};

// Which notes the grains play, in turn. The editor reads generation, notes and count in this
// layout and redraws when the generation moves.
struct ChordMemory
{
    struct Note
    {
        Strova::u32 key;
        float velocity;
    };
    static constexpr Strova::u32 kMaxNotes = 16;

    Strova::u32 generation = 1;
    Strova::u8 keyDown[128] = {};
    Strova::s32 releaseHold = 0;
    Strova::u32 heldCount = 0;
    Strova::u32 wrapDivisor[4] = {1, 2, 3, 4};
    Strova::u32 wrapIndex = 0;
    Strova::u32 cycleLength = 1;
    Note notes[kMaxNotes];
    Strova::u32 noteCount = 1;
    // Keys released since the last clean-up: a set, so the audio thread never grows a list.
    Strova::u64 released[2] = {0, 0};
    Strova::s32 releaseCountdown = 0;
    Strova::s32 step = -1;

    ChordMemory()
    {
        for (Note& n : notes)
            n = {60, 0.5f};
    }
    // cycleLength: the note count rounded up to a multiple of the wrap divisor.
    void UpdateCycleLength();
    // A stored velocity as keys give it, 0..1; a non-finite one reads as the default 0.5, since a
    // grain's gain is taken from it.
    static float StoredVelocity(float v) { return !std::isfinite(v) ? 0.5f : (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)); }
};

class EngineImpl;

// Sixteen zero floats: resting lanes read four floats into it.
extern const float kSilence[16];

// The sample the grains read; published to the audio thread, freed on the main thread.
class SampleRef : public Strova::Object
{
public:
    explicit SampleRef(const DSP::Sample& s) : sample(&const_cast<DSP::Sample&>(s)) {}
    Strova::Reference<DSP::Sample> sample;
};
using SampleHolder = DSP::ReferenceMT<SampleRef>;

// Four grain lanes, structure of arrays.
struct alignas(16) VoiceBlock : Zove::VoiceManagerBase::AbstractVoiceBlock
{
    VoiceBlock();
    ~VoiceBlock() override;

    // Lane states live in the base's activeMask (-1 busy, 0 free).
    Strova::u32 blockIndex = 0;
    EngineImpl* engine = nullptr;
    SampleRef* laneSampleRef[4] = {nullptr, nullptr, nullptr, nullptr};
    float rateRecip = 1.0f;
    const float* laneData[4];
    F4 readLow;
    F4 readHigh = F4(1.0f);
    alignas(16) double increment[4] = {0, 0, 0, 0};
    alignas(16) double position[4] = {0, 0, 0, 0};
    float hostRate = 1.0f;
    F4 windowStep;
    F4 windowPhase = F4(1.0f);
    F4 windowPeak = F4(0.5f);
    F4 windowRise = F4(2.0f);
    F4 windowFall = F4(2.0f);
    // Shape stage: a band split at 550 Hz and two saturated bands.
    F4 drive;
    F4 crossoverNorm = F4(1.0f);
    F4 crossoverFeedback = F4(-1.0f);
    F4 crossoverState;
    F4 lowDrive = F4(1.0f);
    F4 lowWeight = F4(1.0f);
    F4 dryWeight = F4(1.0f);
    F4 wetWeight;
    // Lofi stage.
    F4 lofiHostRate = F4(1.0f);
    F4 lofiHostRateRecip = F4(1.0f);
    F4 lofiStep;
    F4 lofiGain;
    F4 lofiPhase = F4(1.0f);
    F4 lofiHeld;
    F4 lofiDry;
    F4 lofiWet;
    // Peaking biquad ("BP").
    F4 peakFreq = F4(440.0f);
    F4 peakRes;
    F4 peakGainDb;
    F4 peakOmegaScale = F4(6.28319f);
    F4 peakFreqLow = F4(4.069011e-5f);
    F4 peakFreqHigh = F4(0.4705882f);
    F4 peakB0, peakB1, peakB2, peakA1, peakA2;
    F4 peakX1, peakX2, peakY1, peakY2;
    // State-variable filter ("LP", "HP").
    F4 svfRateRecip = F4(1.0f);
    F4 svfCutoff = F4(1.0f);
    F4 svfRes;
    F4 svfLimit = F4(250.0f);
    F4 svfG, svfBandCoef, svfHighCoef, svfNorm, svfOutGain;
    F4 svfHighPrev, svfBand, svfLow;
    F4 filterMix;
    F4 gainLeft;
    F4 gainRight;
    // Grain-level readouts for the editor.
    float grainLengths[4] = {};

    // The voice manager's questions.
    bool OnLanePlays(Strova::u32 lane) const;
    void OnEndLane(Strova::u32 lane);
    // Back to rest: silent data, closed window, sample released (not freed: the holder's list
    // keeps it until the main thread sweeps).
    void ResetLane(Strova::u32 lane);
    void UpdateFilterCoefficients();
    void SetRate(float rate);
};

// The granular engine's implementation: made only by API::Create. Fields are public for the
// kernels, the tests and the benchmark.
class EngineImpl : public Engine
{
public:
    class Component;
    struct Private;
    using Manager = Zove::VoiceManager<VoiceBlock>;
    using Handler = void (*)(EngineImpl& engine, const Zove::ControlEvent& event);
    using SampleRoutine = void (*)(EngineImpl& engine, Strova::u32 first, Strova::u32 frames);
    using VoiceBlockRoutine = void (*)(EngineImpl& engine, Strova::u32 frames, float* left, float* right);

    static constexpr Strova::u8 kEventTick = 9;
    static constexpr Strova::u8 kEventGrain = 10;
    static constexpr float kTicksPerSecond = 384.0f;
    static constexpr Strova::Key kGateModeKey{"GateMode"};
    static constexpr Strova::u8 kTriggerModes[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    static const F4 st_filterlow;
    static const F4 st_filterhigh;

    explicit EngineImpl(Zove::Core::Network& network);
    ~EngineImpl() override;
    void Build();
    void InitParams();

    // Module.
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetMainThread() override {}
    void OnCollectResources(Resources& resources) const override;
    // A sample file, or an older granular preset, in one undo step.
    bool OnImport(WView path, Strova::Array<wchar_t>& name) override;
    bool ImportChunk_v100(Strova::Data::Decoder& decoder) override;
    bool ImportChunk_v120(Strova::Data::Decoder& decoder) override;
    bool ImportChunk_v130(Strova::Data::Decoder& decoder) override;
    bool ImportChunk_v140(Strova::Data::Decoder& decoder, bool gate) override;
    bool ImportChunk_v150(Strova::Data::Decoder& decoder, bool gate) override;
    void ImportParams(Strova::Data::Decoder& decoder, bool pad);
    static Strova::Array<wchar_t> ReadOlderPath(Strova::Data::Decoder& decoder);
    void ReadNotes(Strova::Data::Decoder& decoder);
    void ImportLoop(Strova::s32 start, Strova::s32 length);
    void OnRelocateResources(const Relocation& map) override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;

    // iSampler / API.
    void GetRegions(Regions& regions) const override;
    void SetRegions(const Regions& regions) override;
    const DSP::Sample& GetSample() const override;
    void SetSample(const DSP::Sample& sample) override;
    Zove::Param::Component& GetParameters() override { return *parameters; }
    void SetGateMode(bool on) override;
    bool GetGateMode() const override { return Gate(); }
    // From the parameters as they stand, so editors follow them while no block runs.
    Loop GetLoop() const override { return LoopOfParameters(); }

    // Engine.
    ModulatorSet& GetModulatorSet() override { return *modulatorSet; }
    CycleSet& GetCycleSet() override { return *cycleSet; }
    void Retrigger() override;
    void ToggleFX(Parameter p) override;
    bool FXEnabled(Parameter p) const override;
    Strova::u32 GetClockPosition() const override { return Strova::System::AtomicLoad(tickCount, Strova::System::kRelaxed); }
    Strova::s32 GetPlayPosition() const override { return Strova::System::AtomicLoad(playPosition, Strova::System::kRelaxed); }
    const ChordMemory& GetChordMemory() const override { return chord; }
    void GetGrainLevels(float (&out)[16]) const override;
    const Meter& GetPeakInfo() const override { return meter; }

    // State without an undo record (undo, chunk, refresh).
    void ApplyGateMode(bool on);
    void ApplySample(const DSP::Sample& sample);
    void SetLoopFromParameters();
    // The loop in frames as the kernel's update computes it from "Start" and "Length".
    Loop LoopOfParameters() const;
    // Flags parameters 0 to 4 changed, so the kernel takes the gate mode.
    void FlagGlobal();
    // Main thread: room for the events of a block, handed to the audio thread without a wait.
    void ReserveEvents(Strova::u32 entries, Strova::u32 bytes);
    // The most tick and grain events one block inserts.
    Strova::u32 GeneratedEventBound() const;

    // Voice-block kernels (a template over the eight bits of voiceBlockMask).
    template <bool b0, bool b1, bool b2, bool b3, bool b4, bool b5, bool b6, bool b7>
    void ProcessVoiceBlocks(Strova::u32 frames, float* left, float* right);
    template <bool... F> struct ProcessVoiceBlocksInfo
    {
        static void Call(EngineImpl& e, Strova::u32 frames, float* left, float* right)
        {
            e.ProcessVoiceBlocks<F...>(frames, left, right);
        }
    };
    static const std::array<VoiceBlockRoutine, 256> kVoiceBlockRoutines;
    static const std::array<SampleRoutine, 64> kSampleRoutines;

    // Audio thread helpers.
    // Values are written by any thread: one relaxed 32-bit load each.
    static DSP::Integral32 Load(const DSP::Integral32* at) { return DSP::Integral32(Strova::System::AtomicLoad(at->bits, Strova::System::kRelaxed)); }
    float Value(Strova::u32 index) const { return Load(values + index).AsFloat(); }
    Strova::s32 Integer(Strova::u32 index) const { return Load(values + index).AsInt(); }
    float Row(Strova::u32 row) const { return modulatorSet->GetOutput(row); }
    float CycleOut(Strova::u32 slot) const { return cycleSet->GetOutput(slot); }
    void SelectSampleRoutine() { sampleRoutine = kSampleRoutines[sampleRoutineMask & 63]; }
    void SelectVoiceBlockRoutine() { voiceBlockRoutine = kVoiceBlockRoutines[voiceBlockMask]; }
    void RunActivity();
    void RestartClock();
    // The gate mode is written on the main thread and read by the audio thread.
    bool Gate() const { return Strova::System::AtomicLoad(gateMode, Strova::System::kRelaxed) != 0; }
    void StoreGate(bool on) { Strova::System::AtomicStore(gateMode, Strova::u8(on ? 1 : 0), Strova::System::kRelaxed); }

    // 2. Components.
    Component* component = nullptr;
    Zove::Param::Component* parameters = nullptr;
    ModulatorSet* modulatorSet = nullptr;
    CycleSet* cycleSet = nullptr;
    // 3. The view the audio thread reads values through.
    Strova::Reference<Zove::Param::Component::View, false> view;
    // 6. Pins.
    Zove::Core::Pin* eventPin = nullptr;
    Zove::Core::Pin* stereoPin = nullptr;
    // 7. Values: all, the "Sample" section, the "Reverb" section.
    const DSP::Integral32* values = nullptr;
    const DSP::Integral32* sampleValues = nullptr;
    const DSP::Integral32* reverbValues = nullptr;
    // 8. The sample.
    SampleHolder* sample = nullptr;
    // An older preset's loop in frames while its sample's file is missing or unreadable: the
    // fractions need the file's length, so the find that brings the file back applies it.
    struct PendingLoop
    {
        Strova::Array<wchar_t> path;
        Strova::s32 start = 0, length = 0;
        bool held = false;
    } pendingLoop;
    // 9. Keys, chord, clock.
    KeyState keys;
    ChordMemory chord;
    float sampleRate = 0.0f;
    float tickInterval = 0.0f;
    float ticksToNext = 0.0f;
    Strova::u32 tickCount = 0;
    float grainInterval = 512.0f;
    float grainPhase = 0.0f;
    Strova::u32 grainCount = 0;
    float pitchBend = 0.0f;
    Strova::u8 gateMode = 1;
    Strova::u8 triggerActive = 0;
    double loopStart = 0.0;
    double loopLength = 1.0;
    float grainSpacing = 0.025f;
    float speed = 0.0f;
    float grainLength = 0.0f;
    float grainAttack = 0.0f;
    Strova::u8 reverse = 0;
    double playOffset = 0.0;
    float elapsedFrames = 0.0f;
    Strova::s32 playPosition = 0;
    Strova::u8 resetOnTrigger = 0;
    Strova::u8 triggerEveryKey = 0;
    Strova::u8 releasedFlag = 1;
    float level = 0.0f;
    Strova::u32 inputStreamId = ~0u;
    Strova::u32 bufferSize = 0;
    // 10. Voices: four blocks of four lanes, in-use list oldest first.
    Manager voices;
    Zove::VoiceManagerBase::BlockList active;
    // 11. Engine-level effects.
    float controlRate = 1.0f;
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
    float attackStep = 1.0f;
    float releaseFactor = 0.05f;
    SmoothedValue shapeDrive;
    ReleaseFollower shapeFollower;
    SmoothedValue shapeGain;
    F4 shapeInputGain = F4(1.0f);
    F4 shapeOutputGain = F4(1.0f);
    DSP::SynthVerb reverb;
    SmoothedValue4 colourShelf;
    float colourCornerHz = 1046.5f;
    F4 toneState;
    F4 toneNorm = F4(1.0f);
    F4 toneFeedback = F4(-1.0f);
    F4 toneAmount;
    F4 toneScale = F4(1.0f);
    SmoothedValue outputGain;
    F4 stepGain;
    // Frames of the current four-frame step already rendered: the step grid runs on across
    // calls, since blocks and event stretches end anywhere.
    Strova::u32 stepPhase = 0;
    F4 lastShapeTone;
    F4 lastReverb;
    Meter meter;
    // 12. Events.
    // The block's own events (audio thread). A refresh that needs more room hands over a larger
    // stream through `pendingEvents`; the block swaps it in and leaves the old one in
    // `retiredEvents` for the main thread to free.
    Strova::Reference<Zove::EventStream, false> events;
    Zove::EventStream* pendingEvents = nullptr;
    Zove::EventStream* retiredEvents = nullptr;
    Strova::u32 reservedEntries = 0;
    Strova::u32 reservedBytes = 0;
    Handler handlers[11];
    // 13. Routines.
    Strova::u8 sampleRoutineMask = 0;
    Strova::u8 voiceBlockMask = 0;
    SampleRoutine sampleRoutine = nullptr;
    VoiceBlockRoutine voiceBlockRoutine = nullptr;
    // Retrigger requests from the main thread, taken by the next block.
    Strova::u32 retriggerRequests = 0;
    Strova::u32 retriggersTaken = 0;
    // The running block's output, for the sample routine.
    float* outLeft = nullptr;
    float* outRight = nullptr;
};

// The state component: chord notes, the sample's path and the gate mode. Its records carry a
// kind byte; undo applies the stored state without a record of its own.
class EngineImpl::Component : public Tessaline::Engine::EngineComponent
{
public:
    enum Kind : Strova::u8
    {
        kSampleChange = 0,
        kGateChange = 1,
    };

    explicit Component(EngineImpl& owner);

    Strova::Array<wchar_t> GetClassName() const override;
    Strova::s32 GetPriority() const override { return 1; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;
    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

private:
    EngineImpl& m_owner;
};

// The engine's own routines, on the audio thread unless marked.
struct EngineImpl::Private
{
    static void OnPrepare(Tessaline::Engine::iComponent::ProcessInfo& info);
    static void OnProcess(Tessaline::Engine::iComponent::ProcessInfo& info);
    static void Block(EngineImpl& e, Strova::u32 frames, const Zove::EventStream& input, float* left, float* right);

    static void OnEventNull(EngineImpl&, const Zove::ControlEvent&) {}
    static void OnNoteOn(EngineImpl& e, const Zove::ControlEvent& event);
    static void OnNoteOff(EngineImpl& e, const Zove::ControlEvent& event);
    static void OnController(EngineImpl& e, const Zove::ControlEvent& event);
    static void OnControlClock(EngineImpl& e, const Zove::ControlEvent& event);
    template <bool kActive> static void ProcessGrainTrigger(EngineImpl& e, const Zove::ControlEvent& event);
    static constexpr Handler kProcessGrainTrigger[2] = {&ProcessGrainTrigger<false>, &ProcessGrainTrigger<true>};
    static void ProcessRelease(EngineImpl& e, Strova::u32 key);

    // The parameter kernel, by the changed byte; UpdateEffects also runs every control tick.
    template <bool kGlobal, bool kSample, bool kGrain, bool kShape, bool kLofi, bool kFilter, bool kReverb, bool kFx>
    static void UpdateParameters(EngineImpl& e);
    template <bool... F> struct UpdateParametersBinder
    {
        static void Call(EngineImpl& e) { UpdateParameters<F...>(e); }
    };
    static const std::array<void (*)(EngineImpl&), 256> kUpdateParameters;
    static void UpdateEffects(EngineImpl& e);
    static void UpdateRates(EngineImpl& e, float rate);
    // The Filter Tone shelf's coefficients from its current corner and amount.
    static void ToneCoefficients(EngineImpl& e, float rate);

    // The sample routine, by the low six bits of sampleRoutineMask.
    template <bool kShape, bool kSR, bool kFilter, bool kReverb, bool kGate, bool kGlide>
    static void ProcessSamples(EngineImpl& e, Strova::u32 first, Strova::u32 frames);
    template <bool... F> struct ProcessSamplesBinder
    {
        static void Call(EngineImpl& e, Strova::u32 first, Strova::u32 frames) { ProcessSamples<F...>(e, first, frames); }
    };
    static void FlushReleases(EngineImpl& e, Strova::u32 frames);
};
} // namespace Ferrisk
