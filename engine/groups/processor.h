#pragma once
#include "engine/groups/pins.h"
#include "engine/interfaces.h"
#include "engine/module.h"
#include "zove/param.h"
#include "zove/transaction.h"

namespace Tessaline::Engine
{
// A component that answers the query for its engine interface (the address of the
// iComponent pointer type with the key of "iComponent") with itself.
template <class T> class DynamicComponentOf : public T, public iComponent
{
public:
    using T::T;
    void OnGetProperty2(Strova::Address address, void* value) override
    {
        if (value && address == Strova::Address(Strova::RunTimeTypeIndex<iComponent*>::value, iComponent::kKey))
        {
            *static_cast<iComponent**>(value) = this;
            return;
        }
        Strova::Object::OnGetProperty2(address, value);
    }
};

// A module whose whole processing is one real-time routine, with a bypass routine, an enable
// flag, an optional parameter set and optional state of its own (OnStore / OnRestore).
// Deriving modules call AquireParameters, add their parameters, then SetProcessCallback in
// their constructors. Main thread, apart from the routines (audio thread).
class AbstractProcessor : public Module, public iBypass
{
public:
    static constexpr Strova::ArrayViewOfType<const wchar_t> kFileExtension{L"tsfx"};
    using ProcessFunction = iComponent::ProcessFunction;
    class Component;

    // Both routines start as the bypass routine, so until a process routine is set the module
    // passes its input through.
    AbstractProcessor(Zove::Core::Network& network, const Class& record, ProcessFunction bypass);
    ~AbstractProcessor() override;

    // The parameter component (key 5381), made and registered on the first call.
    Zove::Param::Component& AquireParameters();
    bool HasParameters() const { return m_parameters != nullptr; }
    // The routine gets a parameter view (or the given object) as its process data; the
    // module recompiles.
    void SetProcessCallback(ProcessFunction process);
    void SetProcessCallback(ProcessFunction process, Strova::Object& data);
    // One undoable edit of the processor's whole chunk (enable flag and OnStore bytes); it
    // ends when the caller releases it.
    Strova::Reference<Zove::Component::Record, false> CreateTransaction(Strova::ArrayViewOfType<const wchar_t> label);
    Component& GetProcessorComponent() const { return *m_component; }

    // One record, "Enable" or "Bypass"; the audio thread switches at the next refresh.
    void Enable(bool enable) override;
    bool Enabled() const override;

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    // 4 is the current layout; 1, 2 and 3 the older ones; others are refused.
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;

    virtual void OnReset() {}
    virtual void OnRestore(Strova::ArrayViewOfType<const Strova::u8> state) { (void)state; }
    virtual Strova::Array<Strova::u8> OnStore() const { return {}; }
    virtual void OnSetMaxBufferSize(Strova::u32 frames) { (void)frames; }
    virtual void OnSetSampleRate(float rate) { (void)rate; }

private:
    Component* m_component;
    Zove::Param::Component* m_parameters = nullptr;
};

// The processor's component: its chunk is the enable byte and the module's OnStore bytes;
// its undo records hold the whole chunk before and after.
class AbstractProcessor::Component : public EngineComponent
{
public:
    Component(Zove::Core::Access& access, Strova::Key key, ProcessFunction bypass);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    // Hands out the process (enabled) or bypass routine when the flag changed since the last
    // refresh; otherwise the module keeps what it had.
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    ProcessFunction bypass;
    ProcessFunction process;
    Strova::Reference<Strova::Object> data;
    Strova::u8 enabled = 1;
    // The enabled flag at the last refresh; 0xFF forces the next one.
    Strova::u8 refreshed = 0xFF;

private:
    AbstractProcessor& Owner() const { return static_cast<AbstractProcessor&>(GetModule()); }
};

// One stereo input and one stereo output; the bypass copies the audio through.
class FxBase : public AbstractProcessor
{
public:
    FxBase(Zove::Core::Network& network, const Class& record);
    // Audio thread: no allocation, no lock.
    static void OnBypass(iComponent::ProcessInfo& info);

    Zove::PinOf<Zove::StereoStream>& input;
    Zove::PinOf<Zove::StereoStream>& output;
};

// One event input and one event output; the bypass copies the events through.
class AbstractEventProcessor : public AbstractProcessor
{
public:
    AbstractEventProcessor(Zove::Core::Network& network, const Class& record);
    // Audio thread: no allocation, no lock. Events that would outgrow the output's buffers
    // (more than it holds without growing) are dropped rather than allocated for.
    static void OnBypass(iComponent::ProcessInfo& info);

    Zove::Core::Pin& input;
    Zove::Core::Pin& output;
};

// The base of modules that merge several audio channels (the mixer, the crossfade).
class AudioMerger : public Module
{
public:
    AudioMerger(Zove::Core::Network& network, const Class& record) : Module(network, record) {}
    // The new channel's input pin, or null when the merger is full.
    virtual Zove::Core::Pin* AddChannel() = 0;
    virtual void RemoveChannel(Strova::u32 index) = 0;
    virtual Strova::u32 GetNumChannels() const = 0;
    virtual void ReorderChannels(const Strova::u32* positions, Strova::u32 count) = 0;
};
} // namespace Tessaline::Engine
