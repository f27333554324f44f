#pragma once
#include "dsp/integral32.h"
#include "engine/module.h"
#include "engine/plugins/registry.h"
#include "strova/core/array.h"
#include "strova/core/object_of.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/core/weak_reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/system/osx/window.h"
#include "zove/param.h"

namespace Tessaline::Engine
{
class Plugin;

// One loaded outside plug-in inside a hosted plug-in module: the format adapters derive from
// it. The base links the plug-in's parameters to the module's parameter set in both
// directions, turns the plug-in's own gestures into undo steps, and keeps the channel tables
// and the process function choice for the audio thread.
//
// The main thread and the audio thread meet without a lock: the main thread switches the
// real-time sync function to the no-op, issues a full barrier and sleeps in 1 ms steps while
// the audio thread's busy flag is set; the audio thread sets the flag before it reads the
// function pointer and never waits.
class PluginProcessor : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class Editor;
    class ParameterSetup;

    using u8 = Strova::u8;
    using u32 = Strova::u32;
    using WText = Strova::Array<wchar_t>;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using Bytes = Strova::ArrayViewOfType<const u8>;
    using Product = Strova::Tuple<Strova::Array<char>, Strova::Array<char>>;
    using ProcessInfo = iComponent::ProcessInfo;
    using ProcessFunction = iComponent::ProcessFunction;
    using SyncFunction = void (*)(PluginProcessor& processor, u8 changed);
    // The plug-ins one file holds: (format key, identity bytes).
    using Enumeration = Strova::ObjectOf<Strova::Array<Strova::Tuple<u32, Strova::Array<u8>>>>;

    // What one plug-in format brings: its file extensions, its library loader pair, its
    // adapter factory and its enumeration. Adapters register theirs at start-up.
    struct Format
    {
        Strova::Key key;
        Strova::Array<WView> extensions;
        PluginRegistry::CreateLibrary load = nullptr;
        PluginRegistry::DeinitLibrary deinit = nullptr;
        // A processor for the library and identity, or none.
        Strova::Reference<PluginProcessor> (*create)(Zove::Core::Access& access, Strova::System::DynamicLibrary& library,
                                                    Bytes id) = nullptr;
        void (*enumerate)(Strova::System::DynamicLibrary& library, Enumeration& list) = nullptr;
    };
    // Thread: main thread, at start-up. A format registered again under its key replaces
    // the earlier one.
    static void RegisterFormat(const Format& format);
    static void UnregisterFormat(Strova::Key key);

    // Bound to the module behind the access; the listener joins the head of the module's
    // parameter component's signal.
    explicit PluginProcessor(Zove::Core::Access& access);
    // Bound to nothing: for null instances only.
    PluginProcessor();
    ~PluginProcessor() override;

    virtual u8 GetStatus() const = 0;
    virtual Strova::Key GetFormat() const = 0;
    virtual Bytes GetPluginID() const = 0;
    virtual Product GetProduct() const = 0;
    virtual bool IsSynth() const = 0;
    virtual u32 GetIO() const = 0;
    virtual u32 GetProcessingDelay() const = 0;
    virtual WText GetCurrentPresetName() const = 0;
    // Pulls every value from the plug-in into the network. Thread: main thread.
    virtual void SyncToParameterSet();
    virtual bool HasEditor() const = 0;
    // A new editor client for the window.
    virtual Editor* CreateEditor(Zove::Core::Access& access, Strova::System::Window& window) = 0;
    virtual void OnEncode(Strova::Data::Encoder& encoder) const = 0;
    virtual void OnDecode(Strova::Data::Decoder& decoder) = 0;
    virtual void OnPrepareBuffers(float sampleRate, u32 blockSize) = 0;
    // Chooses the process function; flags bit 0 events in, bit 1 events out.
    virtual void OnBindRT(u8 flags, ProcessFunction& process) = 0;
    // Thread: main thread.
    virtual void SetParameter(u32 index, float value) = 0;
    // Thread: audio thread.
    virtual void SetParameterRT(u32 index, float value) = 0;
    virtual float GetParameter(u32 index) const = 0;
    virtual void ParameterValueToString(u32 index, DSP::Integral32 value, WText& text) = 0;
    // The text read as a percentage.
    virtual DSP::Integral32 ParameterStringToValue(u32 index, const WText& text);

    // The processor for the plug-in file, chosen by its extension; never none: a null
    // processor (status 0) keeps the path, and the library when one loaded.
    // Thread: main thread.
    static Strova::Reference<PluginProcessor> Create(PluginRegistry& registry, Zove::Core::Access& access,
                                                     WText&& path, Strova::Key format, Bytes id);
    // Lists the plug-ins of one file.
    static void Enumurate(PluginRegistry& registry, WView path, Enumeration& list);
    void FinaliseParameters();

    // The parameter listener. Thread: main thread.
    void OnEditParameter(Zove::Param::Notification kind, u32 index);
    // Thread: audio thread, through the sync function.
    template <bool kActive> static void SyncFromParameterSetRT(PluginProcessor& processor, u8 changed);
    // Takes the allocation's changed byte and, when any bit is set, runs the sync function
    // under the busy flag. Every adapter process function calls it first.
    // Thread: audio thread.
    void SyncRT();

    // The plug-in reports a gesture. Begin and End count on the main thread only.
    // Thread: any thread.
    void BeginParameterEdit(u32 index);
    void UpdateParameter(u32 index, float value);
    void EndParameterEdit();

    // Thread: main thread.
    void Prepare(Zove::Core::Access& access, float sampleRate, u32 blockSize, u32 ticksPerBeat);
    void Enable(Zove::Core::Access& access, bool on);
    // The process function each recompile installs: binds the real one on the first block.
    // Thread: audio thread.
    static void OnPrepareRT(ProcessInfo& info);
    static void OnBypassRT(ProcessInfo& info);
    // Lets go of the window when it shows this processor's editor. Thread: main thread.
    void DetachWindow();

    Zove::Module* GetModule() const { return m_module; }
    Zove::Param::Component& GetParameterSet() const;
    const WText& GetPath() const { return m_path; }
    Strova::System::DynamicLibrary& GetLibrary() const { return *m_library; }
    u8 IsEnabled() const { return m_enabled; }
    u32 GetParameterCount() const { return m_parameterCount; }
    const Strova::Array<float>& GetSentValues() const { return m_sent; }
    double GetTicksPerBeatReciprocal() const { return m_ticksRecip; }
    Strova::Array<float*>& GetInputChannels() { return m_inputs; }
    Strova::Array<float*>& GetOutputChannels() { return m_outputs; }
    float* GetZeroBuffer() { return m_zero.GetData(); }
    float* GetDiscardBuffer() { return m_discard.GetData(); }
    Strova::Detail::WeakReference<Strova::System::Window>& GetWindowLink() { return m_window; }
    Editor* GetEditor() const { return m_editor; }
    u8& ProcessingState() { return m_processing; }
    // The network's shared empty event stream, read where no event pin is connected.
    Zove::Core::Stream& GetEmptyEvents() const { return *m_emptyEvents; }
    // The same stream, which carries the transport's clock events; null in a network without one.
    Zove::Core::Stream* GetTransportEvents() const { return m_emptyEvents.Get(); }

    // The vendor and product names plug-ins are told.
    static constexpr const char* kMorvaine = "Morvaine";
    static constexpr const char* kTessaline = "Tessaline";
    static constexpr u32 kGroupSize = 32;
    static constexpr u32 kGroups = 8;

protected:
    friend class Editor;
    friend class ParameterSetup;
    friend class Plugin;
    friend class PluginImpl;

    void SetLibrary(Strova::System::DynamicLibrary& library) { m_library = &library; }
    void SetPath(WText&& path) { m_path = std::move(path); }
    // Switches the audio thread's sync to the no-op and waits for a pass in progress.
    void EnterMainThreadSync();
    void LeaveMainThreadSync();
    // Ends a gesture of the plug-in that is still open (its transaction in the module).
    void DropGesture();

private:
    void Bind(Zove::Module* module);

    Zove::Module* m_module = nullptr;
    Strova::Reference<Zove::Core::Stream, false> m_emptyEvents;
    Zove::Core::Access* m_access = nullptr;
    Zove::Param::Component::View* m_view;
    Strova::Reference<Strova::System::DynamicLibrary> m_library;
    WText m_path;
    Zove::Param::Component::View m_ownView;
    u32 m_parameterCount = 0;
    Strova::SignalListener<Zove::Param::Notification, unsigned int> m_listener;
    u32 m_busy = 0;
    SyncFunction m_sync;
    Strova::Array<float> m_sent;
    float m_preparedRate = 0.0f;
    u32 m_preparedBlock = 0;
    u32 m_preparedIO = 0;
    bool m_prepared = false;
    double m_ticksRecip = 1.0;
    Strova::Array<float> m_zero;
    Strova::Array<float> m_discard;
    Strova::Array<float*> m_inputs;
    Strova::Array<float*> m_outputs;
    u8 m_enabled = 1;
    Strova::Detail::WeakReference<Strova::System::Window> m_window;
    Editor* m_editor = nullptr;
    u8 m_processing = 0;
};

template <> void PluginProcessor::SyncFromParameterSetRT<false>(PluginProcessor& processor, Strova::u8 changed);
template <> void PluginProcessor::SyncFromParameterSetRT<true>(PluginProcessor& processor, Strova::u8 changed);

// Adds the parameters of a processor while an adapter's Create runs; when it ends the new set
// becomes the module's.
class PluginProcessor::ParameterSetup
{
public:
    ParameterSetup(PluginProcessor& processor, u32 count);
    ~ParameterSetup();
    ParameterSetup(const ParameterSetup&) = delete;
    ParameterSetup& operator=(const ParameterSetup&) = delete;
    void AddParameter(WText&& name);

private:
    PluginProcessor& m_processor;
    Strova::Reference<Zove::Param::Allocation, false> m_allocation;
};

// The processor when nothing could be loaded: status 0, no pins, no parameters.
class NullProcessor : public PluginProcessor
{
public:
    using PluginProcessor::PluginProcessor;
    u8 GetStatus() const override { return 0; }
    Strova::Key GetFormat() const override { return Strova::Key(""); }
    Bytes GetPluginID() const override { return Bytes(); }
    Product GetProduct() const override { return Product(); }
    bool IsSynth() const override { return false; }
    u32 GetIO() const override { return 0; }
    u32 GetProcessingDelay() const override { return 0; }
    WText GetCurrentPresetName() const override { return WText(); }
    void SyncToParameterSet() override {}
    bool HasEditor() const override { return false; }
    Editor* CreateEditor(Zove::Core::Access& access, Strova::System::Window& window) override;
    void OnEncode(Strova::Data::Encoder&) const override {}
    void OnDecode(Strova::Data::Decoder&) override {}
    void OnPrepareBuffers(float, u32) override {}
    void OnBindRT(u8, ProcessFunction&) override {}
    void SetParameter(u32, float) override {}
    void SetParameterRT(u32, float) override {}
    float GetParameter(u32) const override { return 0.0f; }
    void ParameterValueToString(u32, DSP::Integral32, WText&) override {}
};

// VST 2.4 plug-ins: shared libraries ("so"). The adapter answers its dispatcher here so that
// preset files can be applied without knowing it.
class iVST2 : public PluginProcessor
{
public:
    using PluginProcessor::PluginProcessor;
    static const WView kFileExtensions[1];
    Strova::Key GetFormat() const override { return Strova::Key("VST2"); }
    virtual intptr_t Dispatch(Strova::s32 opcode, Strova::s32 index, intptr_t value, void* pointer, float option) = 0;
    virtual u32 GetNumParams() const { return GetParameterCount(); }

    // Applies a program (fxp) or bank (fxb) file to the module's plug-in; on some failures
    // the error text becomes "Unknown plugin". Thread: main thread.
    static bool CreateFromPreset(Plugin& module, Zove::Core::Access& access, Bytes data, WText& error);
};

// VST3 modules: ".vst3" bundles.
class iVST3 : public PluginProcessor
{
public:
    using PluginProcessor::PluginProcessor;
    static const WView kFileExtensions[1];
    Strova::Key GetFormat() const override { return Strova::Key("VST3"); }
};
} // namespace Tessaline::Engine
