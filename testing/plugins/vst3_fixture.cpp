// A VST3 module of our own for the adapter tests. Its component copies input to output and
// records what each process call carried; its controllers keep plain normalized values.
#include "testing/plugins/vst3_fixture.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace Testing::Vst3Fixture;

namespace
{
// Serves a static factory that creates components and controllers, which take their answers from
// one shared control block and leave their records there. The host gets the factory from
// GetPluginFactory, creates objects through createInstance and reaches their other interfaces
// through queryInterface. Component::process does most of the recording: events, parameter changes
// and context first, then the audio copy, then the queued output events. Because the block is
// shared, counters such as connects add up over components and controllers alike. Settings are
// read when the call that needs them arrives, except singleObject, which a component also reads
// once while it is constructed.
Control g_control;

template <class T> bool Is(const TUID iid) { return Equal(iid, T::iid); }

// The count starts at 1, so a new object already carries its creator's reference, and the creator
// must release it.
class Counted
{
protected:
    std::atomic<uint32> m_count{1};
};

class Controller final : public IEditController, public IConnectionPoint, public IMidiMapping, Counted
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // Each base has its own address within the object, so the cast must match the interface
        // asked for. FUnknown goes through one fixed base, which gives the same pointer every
        // time. With midiMapping off, IMidiMapping is refused like an unknown interface.
        if (Is<IEditController>(iid) || Is<IPluginBase>(iid) || Is<FUnknown>(iid))
            *obj = static_cast<IEditController*>(this);
        else if (Is<IConnectionPoint>(iid))
            *obj = static_cast<IConnectionPoint*>(this);
        else if (Is<IMidiMapping>(iid) && g_control.midiMapping)
            *obj = static_cast<IMidiMapping*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++m_count; }
    uint32 release() override
    {
        // The result is kept in a local because m_count no longer exists after the delete.
        const uint32 n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override
    {
        ++g_control.controllerTerminates;
        return kResultOk;
    }
    tresult setComponentState(IBStream* state) override
    {
        // Stays 0 if the stream delivers nothing, so a componentStateSize of 0 means an empty
        // state and -1 means the call never came. At most 16 bytes are kept.
        int32 read = 0;
        state->read(g_control.componentState, sizeof(g_control.componentState), &read);
        g_control.componentStateSize = read;
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return g_control.parameters; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        info = ParameterInfo{};
        info.id = ParamID(100 + index);
        char text[32];
        std::snprintf(text, sizeof(text), "Param %d", index);
        // Widens the text one character at a time. No terminator is written here, since info was
        // reset just before; getParamStringByValue writes into the host's buffer and so adds its
        // own.
        for (int i = 0; text[i]; ++i)
            info.title[i] = TChar(text[i]);
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue value, String128 string) override
    {
        char text[32];
        std::snprintf(text, sizeof(text), "v=%.2f", value);
        int i = 0;
        for (; text[i]; ++i)
            string[i] = TChar(text[i]);
        string[i] = 0;
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue normalizedParamToPlain(ParamID, ParamValue v) override { return v; }
    ParamValue plainParamToNormalized(ParamID, ParamValue v) override { return v; }
    // Undoes the 100 that getParameterInfo adds: id 102 is slot 2. The mask keeps other ids inside
    // the 512 slots, so 612 shares slot 0 with 100, and 99 falls on slot 511.
    ParamValue getParamNormalized(ParamID id) override { return g_control.normalized[(id - 100) & 511]; }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        g_control.normalized[(id - 100) & 511] = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        // Stored without a reference, so the pointer is good only while the host keeps its handler
        // alive.
        g_control.handler = handler;
        return kResultOk;
    }
    IPlugView* createView(FIDString) override { return nullptr; }
    tresult connect(IConnectionPoint*) override
    {
        ++g_control.connects;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override
    {
        ++g_control.disconnects;
        return kResultOk;
    }
    tresult notify(IMessage*) override { return kResultOk; }
    tresult getMidiControllerAssignment(int32, int16, int16 number, ParamID& id) override
    {
        // Ids 101 and 102 are the parameters at index 1 and 2. Bus and channel do not matter, and
        // for other controllers id is left untouched.
        if (number == kPitchBend) id = 101;
        else if (number == kCtrlModWheel) id = 102;
        else return kResultFalse;
        return kResultOk;
    }
};

class Component final : public IComponent, public IAudioProcessor, public IConnectionPoint, Counted
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // In single-object mode a query for IEditController is passed on to m_single, which adds
        // the reference to itself. That branch returns at once so that the component's own count
        // does not rise as well.
        if (Is<IComponent>(iid) || Is<IPluginBase>(iid) || Is<FUnknown>(iid))
            *obj = static_cast<IComponent*>(this);
        else if (Is<IAudioProcessor>(iid))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (Is<IConnectionPoint>(iid))
            *obj = static_cast<IConnectionPoint*>(this);
        else if (Is<IEditController>(iid) && m_single)
            return m_single->queryInterface(iid, obj);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++m_count; }
    uint32 release() override
    {
        const uint32 n = --m_count;
        if (n == 0) delete this;
        return n;
    }
    tresult initialize(FUnknown* host) override
    {
        g_control.host = host;
        return kResultOk;
    }
    tresult terminate() override
    {
        ++g_control.componentTerminates;
        return kResultOk;
    }
    tresult getControllerClassId(TUID classId) override
    {
        // The named controller is the second one in the factory's list. A host that ignores this
        // answer and takes the first controller class shows up as controllerCreated 0 instead of
        // 1.
        if (!g_control.nameController) return kResultFalse;
        std::memcpy(classId, kControllerNamed.bytes, 16);
        return kResultOk;
    }
    tresult setIoMode(int32) override { return kResultOk; }
    int32 getBusCount(int32 type, int32 dir) override
    {
        const Control& c = g_control;
        if (type == kEvent) return dir == kInput ? c.eventInputs : c.eventOutputs;
        const int32* channels = dir == kInput ? c.audioInputs : c.audioOutputs;
        // Counts the non-zero entries: {2, 1} is two buses and {2, 0} is one. Buses must fill the
        // array from the front, because getBusInfo looks them up by index.
        return (channels[0] != 0) + (channels[1] != 0);
    }
    tresult getBusInfo(int32 type, int32 dir, int32 index, BusInfo& bus) override
    {
        bus = BusInfo{};
        // Event buses succeed at any index with a default BusInfo; audio buses accept only 0 and
        // 1.
        if (type == kEvent || index < 0 || index > 1) return type == kEvent ? kResultOk : kInvalidArgument;
        bus.channelCount = (dir == kInput ? g_control.audioInputs : g_control.audioOutputs)[index];
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(int32, int32, int32, TBool) override { return kResultOk; }
    tresult setActive(TBool state) override
    {
        // A balance, not a count of calls: it is back at 0 once each activation has been matched
        // by a deactivation. processingOn works the same way.
        g_control.activations += state ? 1 : -1;
        return kResultOk;
    }
    tresult setState(IBStream* state) override
    {
        int32 read = 0;
        state->read(g_control.restored, sizeof(g_control.restored), &read);
        g_control.restoredSize = read;
        return kResultOk;
    }
    tresult getState(IBStream* state) override
    {
        int32 written = 0;
        // With stateSize 0 nothing is written, yet the call succeeds, so the host sees an empty
        // state and no error. stateSize may be at most 8, the size of state.
        if (g_control.stateSize) state->write(g_control.state, g_control.stateSize, &written);
        return kResultOk;
    }
    // The processor.
    tresult setBusArrangements(uint64*, int32, uint64*, int32) override { return kResultFalse; }
    tresult getBusArrangement(int32, int32, uint64& arr) override
    {
        arr = 3;
        return kResultOk;
    }
    // Only 32-bit samples are accepted, which is why process uses channelBuffers32 without
    // checking the sample size.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return g_control.latency; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool state) override
    {
        g_control.processingOn += state ? 1 : -1;
        return kResultOk;
    }
    tresult process(ProcessData& data) override
    {
        Control& c = g_control;
        ++c.processCalls;
        c.numInputs = data.numInputs;
        c.numOutputs = data.numOutputs;
        // Copied because the context belongs to the host. A call without one leaves the previous
        // context in place.
        if (data.processContext) c.context = *data.processContext;
        // Holds the host's full count even when it exceeds the 300 events stored: with 400 events
        // it is 400, and received has the first 300.
        c.receivedCount = data.inputEvents ? data.inputEvents->getEventCount() : 0;
        for (int32 i = 0; i < c.receivedCount && i < 300; ++i)
            data.inputEvents->getEvent(i, c.received[i]);
        if (data.inputEvents)
        {
            // Asks on purpose for the event one past the end, as valid indexes stop at the count
            // minus 1. The host's answer goes into outOfRange for the test to check; spare only
            // gives the call somewhere to write.
            Event spare{};
            c.outOfRange = data.inputEvents->getEvent(c.receivedCount, spare);
        }
        c.changeCount = data.inputParameterChanges ? data.inputParameterChanges->getParameterCount() : 0;
        for (int32 i = 0; i < c.changeCount && i < 300; ++i)
        {
            IParamValueQueue* queue = data.inputParameterChanges->getParameterData(i);
            int32 offset = 0;
            c.changes[i].id = queue->getParameterId();
            // Records the last point alone: for a queue of 0.2 followed by 0.9 the stored value is
            // 0.9. The index is the count minus 1, so a queue must hold at least one point.
            queue->getPoint(queue->getPointCount() - 1, offset, c.changes[i].value);
        }
        // Buses are paired by number. With two inputs and one output, the second input is not
        // read; an output bus without an input of the same number is filled with silence. A paired
        // input needs at least as many channels as its output.
        for (int32 b = 0; b < data.numOutputs; ++b)
            for (int32 ch = 0; ch < data.outputs[b].numChannels; ++ch)
                for (int32 i = 0; i < data.numSamples; ++i)
                    data.outputs[b].channelBuffers32[ch][i] =
                        b < data.numInputs ? data.inputs[b].channelBuffers32[ch][i] : 0.0f;
        // Skipped when the call has no samples or no outputs, so firstOutput then keeps the value
        // of an earlier call.
        if (data.numOutputs && data.numSamples) c.firstOutput = data.outputs[0].channelBuffers32[0][0];
        // Counts the refusals of this call only. If the host's list takes 256 of 300 queued events
        // and answers kResultFalse to the rest, addedFalse ends at 44.
        c.addedFalse = 0;
        for (int32 i = 0; i < c.sendCount && data.outputEvents; ++i)
        {
            c.lastAdd = data.outputEvents->addEvent(c.send[i]);
            c.addedFalse += c.lastAdd == kResultFalse;
        }
        // Cleared even when the host gave no output list, so queued events are dropped then and
        // not held for a later call.
        c.sendCount = 0;
        return kResultOk;
    }
    uint32 getTailSamples() override { return 0; }
    tresult connect(IConnectionPoint*) override
    {
        ++g_control.connects;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override
    {
        ++g_control.disconnects;
        return kResultOk;
    }
    tresult notify(IMessage*) override { return kResultOk; }

private:
    // The controller a single-object plug-in answers from the component itself.
    Controller* m_single = g_control.singleObject ? new Controller() : nullptr;

public:
    // Gives up only the component's own reference. A controller the host still holds lives on
    // after the component.
    ~Component()
    {
        if (m_single) m_single->release();
    }
};

struct ClassEntry
{
    const Iid* cid;
    const char* category;
    const char* name;
};
// The position here is the index the host passes to getClassInfo2, and countClasses repeats the
// length as a plain 4, so a new entry means changing both. Each audio class is followed by a
// controller class.
const ClassEntry kClasses[4] = {{&kAudioA, "Audio Module Class", "Fixture A"},
                                {&kControllerFirst, "Component Controller Class", "First"},
                                {&kAudioB, "Audio Module Class", "Fixture B"},
                                {&kControllerNamed, "Component Controller Class", "Named"}};

class Factory final : public IPluginFactory2
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        // No reference is added because the factory is a static object: addRef and release both
        // answer 1 and never delete it.
        if (!Is<IPluginFactory2>(iid) && !Is<IPluginFactory>(iid) && !Is<FUnknown>(iid)) return kNoInterface;
        *obj = this;
        return kResultOk;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        std::strcpy(info->vendor, "Fixture Works");
        return kResultOk;
    }
    int32 countClasses() override { return 4; }
    tresult getClassInfo(int32, PClassInfo*) override { return kNotImplemented; }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index < 0 || index >= 4) return kInvalidArgument;
        *info = PClassInfo2{};
        std::memcpy(info->cid, kClasses[index].cid->bytes, 16);
        std::strcpy(info->category, kClasses[index].category);
        std::strcpy(info->name, kClasses[index].name);
        // All four classes get the same text, controllers included.
        std::memcpy(info->subCategories, g_control.subCategories, sizeof(info->subCategories));
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (Equal(cid, kAudioA) || Equal(cid, kAudioB))
        {
            // The count goes from 1 to 2 in queryInterface and back to 1 with the release, which
            // leaves the host the sole owner. If the interface is refused, the release takes it to
            // 0 and deletes the component.
            auto* component = new Component();
            const tresult result = component->queryInterface(iid, obj);
            component->release();
            return result;
        }
        // Both modes refuse separate controllers; with singleObject the host has to query the
        // component instead. controllerCreated then keeps its earlier value.
        if (g_control.noController || g_control.singleObject) return kResultFalse;
        // Any id other than the named one is recorded as 0 and still gets a controller.
        g_control.controllerCreated = Equal(cid, kControllerNamed) ? 1 : 0;
        auto* controller = new Controller();
        const tresult result = controller->queryInterface(iid, obj);
        controller->release();
        return result;
    }
};
Factory g_factory;
} // namespace

extern "C"
{
__attribute__((visibility("default"))) Control* FixtureControl() { return &g_control; }
__attribute__((visibility("default"))) void FixtureReset()
{
    // The block is rebuilt at the same address, so existing objects go on using it and their later
    // calls are counted from the fresh values.
    g_control.~Control();
    new (&g_control) Control();
}
__attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() { return &g_factory; }
__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    // Counted before the answer, so a load that moduleEntry makes fail still shows in
    // moduleEntries.
    ++g_control.moduleEntries;
    return g_control.moduleEntry;
}
__attribute__((visibility("default"))) bool ModuleExit()
{
    ++g_control.moduleExits;
    return true;
}
}
