/*
 * Declares how the host runs one plug-in class. Processor holds the references to the plug-in's
 * component, audio processor and controller, and gives the plug-in the host interfaces in return.
 * A block's events and parameter changes travel through lists that are members of Processor, while
 * a value left by the main thread crosses to the audio thread in an atomic Pending record.
 * Component counts references but does not free at zero, so an object built on it lives as long as
 * its owner keeps it, unless it overrides release. Saved state passes through the two stream
 * classes, and an editor's timers and descriptors through RunLoop.
 */
#pragma once
#include "engine/plugins/editor.h"
#include "engine/plugins/plugin_event_handler.h"
#include "engine/plugins/plugin_processor.h"
#include "platform/vst/vst3.h"

#include <atomic>
#include <memory>

// One class of a VST3 module as a hosted processor, and the host-side objects it hands to the
// plug-in: itself as the host application, component handler and frame; messages with their
// attribute lists; state streams; the block's event lists and parameter queues.
namespace VST3
{
namespace V = Platform::Vst3;
using Strova::u16;
using Strova::u32;
using Strova::u8;

// Holds one interface reference and releases it when dropped.
template <class T> class ComponentRef
{
public:
    ComponentRef() = default;
    // Takes over a reference that p already carries and does not call addRef. It fits the result
    // of Query, whose queryInterface has counted one for the caller.
    explicit ComponentRef(T* p) : m_p(p) {}
    // Not copyable, because two holders of one counted reference would release it twice.
    ComponentRef(const ComponentRef&) = delete;
    ComponentRef& operator=(const ComponentRef&) = delete;
    ~ComponentRef() { Reset(); }
    // The old reference is given up before the new one is stored, so p must bring a reference of
    // its own. With no argument this empties the holder, and a second call then does nothing.
    void Reset(T* p = nullptr)
    {
        if (m_p) m_p->release();
        m_p = p;
    }
    // A borrowed pointer: no reference is added, so it must not outlive the holder or its next
    // Reset.
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Asks an object for another of its interfaces; the answer is held.
template <class T> T* Query(V::FUnknown* object)
{
    // A null object and a refused interface both give null, so callers need one test only. The
    // cast from void* is right because queryInterface was asked for T's own id and answers with a
    // pointer to exactly that interface.
    void* found = nullptr;
    if (!object || object->queryInterface(T::iid.bytes, &found) != V::kResultOk) return nullptr;
    return static_cast<T*>(found);
}

// The factory's class id in the byte order plug-in records keep (a GUID's field order), and back.
void ToRecordOrder(const char* cid, u8* out);

// A host-side object's answers: its own interfaces only, counted without freeing.
template <class Self, class... Interfaces> class Component : public Interfaces...
{
public:
    V::tresult queryInterface(const V::TUID iid, void** obj) override
    {
        // The fold tries the interfaces in order and stops assigning after the first match. The
        // cast to that interface matters: with several bases each has its own address inside the
        // object, so a match on the third of three must return the third base's address and not
        // the start of the object. Without a match obj is left as it was.
        V::tresult result = V::kResultFalse;
        ((result == V::kResultFalse && V::Equal(iid, Interfaces::iid) ? (*obj = static_cast<Interfaces*>(this),
                                                                          result = V::kResultOk)
                                                                        : 0),
         ...);
        return result;
    }
    V::uint32 addRef() override { return ++m_count; }
    V::uint32 release() override { return --m_count; }

protected:
    // Starts at 1 for the owner. Reaching 0 has no effect here, which lets these objects be plain
    // members or locals.
    V::uint32 m_count = 1;
};

// The list that travels inside a Message. It holds its attributes by pointer, so an attribute
// keeps its address when the array grows.
class AttributeList final : public Component<AttributeList, V::IAttributeList>
{
public:
    ~AttributeList();
    V::tresult setInt(AttrID id, V::int64 value) override;
    V::tresult getInt(AttrID id, V::int64& value) override;
    V::tresult setFloat(AttrID id, double value) override;
    V::tresult getFloat(AttrID id, double& value) override;
    // Text is refused both ways and nothing is stored; integers, floats and bytes are the kinds
    // this list has room for.
    V::tresult setString(AttrID, const V::TChar*) override { return V::kNotImplemented; }
    V::tresult getString(AttrID, V::TChar*, V::uint32) override { return V::kNotImplemented; }
    V::tresult setBinary(AttrID id, const void* data, V::uint32 size) override;
    V::tresult getBinary(AttrID id, const void*& data, V::uint32& size) override;

private:
    // One record has a field for each kind, and kind tells which of integer, real and bytes
    // counts. Neither key nor kind has a default, so whoever makes an attribute must set both.
    struct Attribute
    {
        u32 key;
        u8 kind; // 0 integer, 1 float, 2 bytes
        V::int64 integer = 0;
        double real = 0.0;
        Strova::Array<u8> bytes;
    };
    Attribute* Find(AttrID id, u8 kind, bool create);
    Strova::Array<Attribute*> m_attributes;
};

class Message final : public Component<Message, V::IMessage>
{
public:
    // Replaces the counter's release, which frees nothing: a message has a lifetime of its own
    // instead of being part of another object.
    V::uint32 release() override;
    // Points into m_id, so the text is good only until the id is set again or the message goes.
    V::FIDString getMessageID() override { return m_id.GetData(); }
    void setMessageID(V::FIDString id) override;
    // The list is a member of the message and gains no reference here, so it must not be used once
    // the message is gone.
    V::IAttributeList* getAttributes() override { return &m_attributes; }

private:
    AttributeList m_attributes;
    Strova::Array<char> m_id{""};
};

// The state streams: one appends to an encoder's bytes, the other reads a block of bytes.
template <bool kWrite> class IBStreamImpl;

// Write-only and strictly forward: read and seek are refused, so a plug-in cannot go back to patch
// a header it has already written.
template <> class IBStreamImpl<true> final : public Component<IBStreamImpl<true>, V::IBStream>
{
public:
    // The encoder is borrowed and must outlive the stream.
    explicit IBStreamImpl(Strova::Data::Encoder& encoder) : m_encoder(encoder) {}
    V::tresult read(void*, V::int32, V::int32*) override { return V::kResultFalse; }
    V::tresult write(void* buffer, V::int32 n, V::int32* written) override;
    V::tresult seek(V::int64, V::int32, V::int64*) override { return V::kResultFalse; }
    V::tresult tell(V::int64* pos) override;

private:
    Strova::Data::Encoder& m_encoder;
    u32 m_written = 0;
};

// Read-only view of saved state. The bytes are not copied, so the block must stay in place while
// the plug-in can still read from the stream.
template <> class IBStreamImpl<false> final : public Component<IBStreamImpl<false>, V::IBStream>
{
public:
    IBStreamImpl(const u8* data, u32 size) : m_data(data), m_size(size) {}
    V::tresult read(void* buffer, V::int32 n, V::int32* done) override;
    V::tresult write(void*, V::int32, V::int32*) override { return V::kResultFalse; }
    V::tresult seek(V::int64 offset, V::int32 mode, V::int64* result) override;
    V::tresult tell(V::int64* pos) override;

private:
    const u8* m_data;
    u32 m_size;
    u32 m_position = 0;
};

// The main run loop as editors see it: their descriptors become watches and their timers
// timers of the loop, called on the main thread until unregistered or the view goes.
class RunLoop final : public Component<RunLoop, V::IRunLoop>
{
public:
    // Whatever the plug-in did not unregister is cleared here, so that the loop does not go on
    // calling for an object that has gone.
    ~RunLoop() { Clear(); }
    V::tresult registerEventHandler(V::IEventHandler* handler, int fd) override;
    V::tresult unregisterEventHandler(V::IEventHandler* handler) override;
    V::tresult registerTimer(V::ITimerHandler* handler, V::uint64 milliseconds) override;
    V::tresult unregisterTimer(V::ITimerHandler* handler) override;
    void Clear();

private:
    // One record type serves both kinds: a watch on descriptor 7 is kept as {handler, 7, 0}, a
    // timer as {handler, -1, its id}. The handler is an FUnknown because that is the base the two
    // handler interfaces share.
    struct Registration
    {
        V::FUnknown* handler;
        int fd;                // -1 for a timer
        std::uint64_t timer;   // 0 for a watch
    };
    Strova::Array<Registration> m_registrations;
};

class Processor;

// The library functions the processor factory hands to the registry's cache.
Strova::Reference<Strova::System::DynamicLibrary> CreateDynamicLibrary(Strova::ArrayViewOfType<const wchar_t> path);
void DeinitDynamicLibrary(Strova::System::DynamicLibrary& library);

class Processor final : public Tessaline::Engine::iVST3,
                        public Tessaline::Engine::PluginEventHandler,
                        public Component<Processor, V::IHostApplication, V::IComponentHandler, V::IPlugFrame>
{
public:
    class Editor;
    // Bounds the input list, the output list and the waiting list alike. Input therefore has room
    // for 256 records in the current block and 256 more held back, 512 in all.
    static constexpr u32 kEventSlots = 256;
    static constexpr const char* kGetPluginFactory = "GetPluginFactory";

    // One list the plug-in reads and one it writes, both bounded by their records.
    class EventsIn final : public Component<EventsIn, V::IEventList>
    {
    public:
        V::int32 getEventCount() override { return V::int32(count); }
        V::tresult getEvent(V::int32 index, V::Event& e) override;
        // The input list is the host's to fill; a plug-in that tries to add to it is refused.
        V::tresult addEvent(V::Event&) override { return V::kResultFalse; }
        // Kept inside the object so that filling the list needs no allocation on the audio thread.
        // Only the first count records are meaningful; those after it may be left from earlier
        // blocks.
        V::Event records[kEventSlots]{};
        u32 count = 0;
    };
    class EventsOut final : public Component<EventsOut, V::IEventList>
    {
    public:
        V::int32 getEventCount() override { return V::int32(count); }
        V::tresult getEvent(V::int32 index, V::Event& e) override;
        V::tresult addEvent(V::Event& e) override;
        V::Event records[kEventSlots]{};
        u32 count = 0;
    };
    // One queue per changed parameter, holding one point at offset 0.
    class ParamChange final : public V::IParamValueQueue
    {
    public:
        // A queue is an element of the entries array and is owned by it, so it answers no queries,
        // and its constant count of 1 means that release frees nothing.
        V::tresult queryInterface(const V::TUID, void**) override { return V::kNotImplemented; }
        V::uint32 addRef() override { return 1; }
        V::uint32 release() override { return 1; }
        V::ParamID getParameterId() override { return id; }
        V::int32 getPointCount() override { return 1; }
        // The point index is ignored because there is just one point. Offset 0 makes the value
        // apply from the block's first sample, however late in the block it was set.
        V::tresult getPoint(V::int32, V::int32& offset, V::ParamValue& v) override
        {
            offset = 0;
            v = value;
            return V::kResultOk;
        }
        V::tresult addPoint(V::int32, V::ParamValue, V::int32&) override { return V::kNotImplemented; }
        V::ParamID id = 0;
        double value = 0.0;
    };
    class ParameterChanges final : public Component<ParameterChanges, V::IParameterChanges>
    {
    public:
        V::int32 getParameterCount() override { return V::int32(count); }
        V::IParamValueQueue* getParameterData(V::int32 index) override;
        // The plug-in cannot add to its input changes; what it reports itself goes to
        // DiscardedChanges.
        V::IParamValueQueue* addParameterData(const V::ParamID&, V::int32&) override { return nullptr; }
        // One entry per parameter index; a second change of the block replaces the value.
        void Resize(u32 parameters);
        void Queue(u32 index, V::ParamID id, double value);
        void Clear();
        // Only the first count entries belong to the current block. With one entry per parameter
        // index, a block that changes every parameter still fits.
        std::unique_ptr<ParamChange[]> entries;
        // If entries[0] holds the change of parameter 2, slotOf[2] is 1. The shift by one lets a
        // zeroed array mean that nothing is queued.
        std::unique_ptr<u32[]> slotOf; // entry + 1 per parameter index, 0 for none
        u32 size = 0;
        u32 count = 0;
    };

    static bool Enumurate(Strova::System::DynamicLibrary& library, Enumeration& list);
    static Strova::Reference<Tessaline::Engine::PluginProcessor> Create(Zove::Core::Access& access,
                                                                        Strova::System::DynamicLibrary& library,
                                                                        Bytes id);
    static void RegisterFormat();

    explicit Processor(Zove::Core::Access& access, Bytes id);
    ~Processor() override;

    // Host interfaces. Any thread the plug-in chooses.
    V::tresult queryInterface(const V::TUID iid, void** obj) override;
    // The plug-in's references are counted but do not keep the processor alive; its owner on the
    // host's side does.
    V::uint32 addRef() override { return Component::addRef(); }
    V::uint32 release() override { return Component::release(); }
    V::tresult getName(V::String128 name) override;
    V::tresult createInstance(V::TUID cid, V::TUID iid, void** obj) override;
    V::tresult beginEdit(V::ParamID id) override;
    V::tresult performEdit(V::ParamID id, V::ParamValue value) override;
    V::tresult endEdit(V::ParamID id) override;
    // Restart requests are turned down and change nothing here, so a plug-in that announces a new
    // latency, for example, gets kResultFalse.
    V::tresult restartComponent(V::int32) override { return V::kResultFalse; }
    V::tresult resizeView(V::IPlugView* view, V::ViewRect* rect) override;

    u8 GetStatus() const override { return m_status; }
    Bytes GetPluginID() const override { return Bytes(m_classId, 16); }
    Product GetProduct() const override;
    bool IsSynth() const override { return m_synth != 0; }
    u32 GetIO() const override;
    u32 GetProcessingDelay() const override;
    WText GetCurrentPresetName() const override { return WText(); }
    // Tells only that a controller exists. Whether it offers a view shows when one is asked for.
    bool HasEditor() const override { return bool(m_controller); }
    Tessaline::Engine::PluginProcessor::Editor* CreateEditor(Zove::Core::Access& access,
                                                             Strova::System::Window& window) override;
    void OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnDecode(Strova::Data::Decoder& decoder) override;
    void OnPrepareBuffers(float sampleRate, u32 blockSize) override;
    void OnBindRT(u8 flags, ProcessFunction& process) override;
    void SetParameter(u32 index, float value) override;
    void SetParameterRT(u32 index, float value) override;
    float GetParameter(u32 index) const override;
    void ParameterValueToString(u32 index, DSP::Integral32 value, WText& text) override;

    void OnClockEvent(const Zove::ClockEvent& event) override;
    void OnTrigger(const Zove::ControlEvent& event) override;
    void OnRelease(const Zove::ControlEvent& event) override;
    // Aftertouch and program changes end here and do not reach the plug-in.
    void OnAfterTouch(const Zove::ControlEvent&) override {}
    void OnController(const Zove::ControlEvent& event) override;
    void OnProgramChange(const Zove::ControlEvent&) override {}

    template <bool kIn, bool kOut> static void OnPrepare(ProcessInfo& info);
    template <bool kIn, bool kOut> static void OnProcess(ProcessInfo& info);
    // Two flags, input and output, make 2 x 2 = 4 combinations, with one entry for each.
    static const ProcessFunction OnPrepareBinder[4];

    const V::ProcessContext& GetContext() const { return m_context; }
    u32 GetSeparateController() const { return m_separate; }
    RunLoop& GetRunLoop() { return m_runLoop; }
    // Borrowed, and null when the plug-in has no controller.
    V::IEditController* GetController() const { return m_controller.Get(); }

private:
    void Open(Strova::System::DynamicLibrary& library);
    bool FindController(V::IPluginFactory2& factory);
    bool AddBuses(V::int32 direction, Strova::Array<V::AudioBusBuffers>& buses, u8& channels);
    V::int32 IndexOf(V::ParamID id) const;
    V::Event* NextInput();
    void ConvertOutput(u32 frames);
    void CollectMainThreadChanges();

    struct Mapping
    {
        bool present = false;
        u32 index = 0;
        float low = 0.0f, high = 1.0f;
    };
    // A change the main thread leaves for the audio thread, one per parameter.
    struct Pending
    {
        // The value and its flag are separate atomics, so the value must be in place before the
        // flag is raised; a reader that saw the flag first could take an older value.
        std::atomic<u32> set{0};
        std::atomic<double> value{0.0};
    };

    Product m_product;
    u8 m_status = 0;
    u8 m_separate = 0;
    // Members are destroyed in reverse order. Unless reset earlier, the two connections are
    // released first, then the controller, the processor and last the component; m_runLoop,
    // declared further down, is cleared before any of them.
    ComponentRef<V::IComponent> m_component;
    ComponentRef<V::IAudioProcessor> m_processor;
    ComponentRef<V::IEditController> m_controller;
    ComponentRef<V::IConnectionPoint> m_componentConnection;
    ComponentRef<V::IConnectionPoint> m_controllerConnection;
    u8 m_classId[16];
    u8 m_synth = 0;
    u8 m_io[4] = {0, 0, 0, 0};
    // The plug-in's id at each parameter index. Ids may be any 32-bit numbers with gaps between
    // them, so tables are sized and addressed by index, and IndexOf leads back from an id.
    Strova::Array<V::ParamID> m_ids;
    Mapping m_map[2];
    u8 m_active = 0;
    double m_secondsPerSample = 1.0;
    Strova::Array<V::AudioBusBuffers> m_inputBuses, m_outputBuses;
    V::ProcessContext m_context{};
    EventsIn m_eventsIn;
    EventsOut m_eventsOut;
    // Input records past the list's room wait for the next block.
    V::Event m_waiting[kEventSlots]{};
    u32 m_waitingCount = 0;
    ParameterChanges m_changes;
    // Takes the plug-in's own changes (meters and the like) and drops them: some plug-ins
    // insist on a list to write to.
    class DiscardedChanges final : public Component<DiscardedChanges, V::IParameterChanges>
    {
    public:
        V::int32 getParameterCount() override { return 0; }
        V::IParamValueQueue* getParameterData(V::int32) override { return nullptr; }
        // Every call returns the same queue, so its id is that of the latest request. The count
        // above stays 0, and a reader finds nothing.
        V::IParamValueQueue* addParameterData(const V::ParamID& id, V::int32& index) override
        {
            queue.id = id;
            index = 0;
            return &queue;
        }
        class Queue final : public V::IParamValueQueue
        {
        public:
            V::tresult queryInterface(const V::TUID, void**) override { return V::kNotImplemented; }
            V::uint32 addRef() override { return 1; }
            V::uint32 release() override { return 1; }
            V::ParamID getParameterId() override { return id; }
            V::int32 getPointCount() override { return 0; }
            V::tresult getPoint(V::int32, V::int32&, V::ParamValue&) override { return V::kResultFalse; }
            // Reports success so that the plug-in carries on, but keeps neither offset nor value.
            V::tresult addPoint(V::int32, V::ParamValue, V::int32& index) override
            {
                index = 0;
                return V::kResultOk;
            }
            V::ParamID id = 0;
        } queue;
    };
    DiscardedChanges m_noChanges;
    RunLoop m_runLoop;
    std::unique_ptr<Pending[]> m_pending;
    // One flag for the whole array, so a block without changes can be recognised without walking
    // every parameter.
    std::atomic<u32> m_anyPending{0};
    Strova::Reference<Zove::EventStream> m_noEvents;
};

class Processor::Editor final : public Tessaline::Engine::PluginProcessor::Editor
{
public:
    Editor(Processor& processor, V::IPlugView* view, Strova::System::Window& window);
    ~Editor() override;
    void OnSetRect(Strova::System::WindowDisplay mode, const Strova::System::Rect<int>& rect, int density) override;
    Strova::System::Size<int> GetClientSize() override;

private:
    // A plain pointer, not a ComponentRef: nothing releases the view by itself, so the destructor
    // has to.
    V::IPlugView* m_view;
};
} // namespace VST3
