#pragma once
#include "engine/effects/mixer/mixer.h"
#include "strova/core/sequence.h"
#include "strova/data/type_v4.h"

// The mixer's inside: the module with its channel lists, its component (chunk, undo, refresh)
// and the processor the audio thread runs. For the mixer's own files, its tests and benchmarks.
namespace Tessaline::Engine
{
class MixerImpl : public Mixer
{
public:
    class Component;
    class Record;
    class AbstractProcessor;
    template <Strova::u32 N> class Processor;
    using ChannelRef = Strova::Reference<Channel, false>;
    using CreateFunction = AbstractProcessor* (*)(MixerImpl& mixer, Strova::u32 outputIndex);
    // Entry N builds the processor for N inputs (entry 0 the one for one input).
    static const CreateFunction kCreateProcessor[kMaxInputs + 1];

    explicit MixerImpl(Zove::Core::Network& network);
    ~MixerImpl() override;

    Zove::Core::Pin* AddChannel() override;
    void RemoveChannel(Strova::u32 index) override;
    Strova::u32 GetNumChannels() const override { return inputs.GetSize(); }
    void ReorderChannels(const Strova::u32*, Strova::u32) override {}
    Channel* GetChannel(Strova::u32 index) override;
    Channel* GetOutputChannel(Strova::u32 index) override;
    Zove::Param::Component& GetParameters() override { return *parameters; }
    const Zove::Param::Component& GetParameters() const override { return *parameters; }
    void EnablePeaks(bool on) override;

    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnSetMainThread() override {}

    // Rebuilds the parameter set for the channel lists (every value at its default), renumbers
    // the channels, sets the pin counts and asks for a rebuild of the processor.
    void AllocateParameters();
    // The first ID from nextChannelId on that no channel has; advances the counter past it.
    Strova::u16 TakeChannelId();

    Strova::Reference<Zove::Param::Properties, false> enableProperties;
    Strova::Reference<Zove::Param::Properties, false> gainProperties;
    Strova::Reference<Zove::Param::Properties, false> panProperties;
    Zove::Core::Pin* output = nullptr;
    Strova::u16 nextChannelId = 1;
    Strova::Array<ChannelRef> inputs;
    Strova::Array<ChannelRef> outputs;
    Component* component = nullptr;
    Zove::Param::Component* parameters = nullptr;
    bool peaksEnabled = false;
    // From the last version-0 chunk: the older 64-bit parameter identifiers and the keys they
    // now have, handed to the parameter set when it asks for "Params".
    Zove::Param::Component::RemapTable legacyKeys;
};

class MixerImpl::Component : public EngineComponent
{
public:
    Component(Zove::Core::Access& access, Strova::Key key);

    void OnReset() override {}
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    MixerImpl& Owner() const { return static_cast<MixerImpl&>(GetModule()); }

    bool dirty = false;
};

// One undoable change of the channel lists: the parameter values are kept by key across it.
class MixerImpl::Record : public Zove::Component::Record
{
public:
    explicit Record(MixerImpl& mixer);
    ~Record() override;

    MixerImpl& mixer;
    Strova::Array<Strova::u8> savedParameters;
};

// What the audio thread runs for the mixer: built on the main thread for one channel count,
// published at a refresh, never changed by the main thread afterwards.
class MixerImpl::AbstractProcessor : public Strova::Object
{
public:
    // Main thread, before publication.
    virtual void EnablePeaks(bool on) = 0;
    virtual iComponent::ProcessFunction BindRT() = 0;
};

template <Strova::u32 N> class MixerImpl::Processor : public MixerImpl::AbstractProcessor
{
public:
    static_assert(N >= 1 && N <= kMaxInputs);
    using F4 = Strova::Vec::F4;
    // Gain vectors per set: two channels (left, right, left, right) per vector.
    static constexpr Strova::u32 kGroups = (N + 3) / 4;
    static constexpr Strova::u32 kGainVectors = 2 * kGroups;
    using SamplesKernel = void (*)(Processor& processor, iComponent::ProcessInfo& info);

    enum Flag : Strova::u8
    {
        kPeaks = 1,
        kOutputGlide = 2,
        kInputGlide = 4,
    };

    Processor(MixerImpl& mixer, Strova::u32 outputIndex);
    ~Processor() override;

    void EnablePeaks(bool on) override;
    iComponent::ProcessFunction BindRT() override;
    // Audio thread: no allocation, no lock.
    static void OnProcess(iComponent::ProcessInfo& info);

    template <bool... B> struct ProcessParametersBinder;
    template <bool... B> struct ProcessSamplesBinder;
    // Recomputes the output targets, the input targets or both, then rebinds the sample kernel.
    template <bool kOutput, bool kInputs> static void UpdateTargets(Processor& processor);
    template <bool kPeakBit, bool kOutGlide, bool kInGlide>
    static void ProcessSamples(Processor& processor, iComponent::ProcessInfo& info);
    void Rebind();
    // The sample kernel of the table entry `flags` AND 7.
    static SamplesKernel SamplesKernelOf(Strova::u8 flags);

    MixerImpl& mixer;
    Strova::u32 outputIndex;
    Zove::Param::Component::View parameters;
    F4 controlRate;
    F4 settleThreshold;
    F4 glideMs;
    F4 glideCoef;
    F4 outputTarget;
    F4 outputGain;
    F4 inputTarget[kGainVectors];
    F4 inputGain[kGainVectors];
    const float* inputCursor[N][2] = {};
    Strova::u8 flags = 0;
    SamplesKernel samplesKernel = nullptr;
    float peakFallSamples = 0;
    F4 inputPeak[N][2];
    F4 outputPeak[2];
    Strova::u32 lastFrameCount = 0;
    // Frames of the current glide step already mixed, kept across calls.
    Strova::u32 glidePhase = 0;
    F4 peakDecay;
    float sampleRate = 1.0f;
};
} // namespace Tessaline::Engine
