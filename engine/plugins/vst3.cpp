#include "engine/plugins/vst3.h"

#include "engine/plugins/plugin.h"
#include "platform/runloop/application.h"
#include "platform/runloop/loop.h"
#include "strova/core/library.h"
#include "strova/system/base/thread.h"
#include "strova/system/libraries/dynamic_library.h"
#include "zove/script_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VST3
{
using Tessaline::Engine::PluginProcessor;

namespace
{
constexpr Strova::Key kFormat("VST3");
constexpr char kAudioModuleClass[] = "Audio Module Class";
constexpr char kControllerClass[] = "Component Controller Class";

bool MainThread() { return Strova::System::GetThreadID() == Strova::kMainThreadID; }

// A text field of the plug-in, read only within the field.
Strova::ArrayViewOfType<const char> Field(const char* text, u32 size)
{
    u32 n = 0;
    while (n < size && text[n])
        ++n;
    return Strova::ArrayViewOfType<const char>(text, n);
}

template <u32 N> bool FieldIs(const char (&field)[N], const char* text)
{
    const auto view = Field(field, N);
    return view.size == std::strlen(text) && std::memcmp(view.data, text, view.size) == 0;
}

PluginProcessor::WText Widen16(const V::TChar* text, u32 size)
{
    PluginProcessor::WText out;
    for (u32 i = 0; i < size && text[i]; ++i)
        out.Push(wchar_t(text[i]));
    return out;
}

u32 Djb2Signed(const char* text)
{
    u32 h = 5381;
    for (; text && *text; ++text)
        h = h * 33u + u32(Strova::s32(static_cast<signed char>(*text)));
    return h;
}
} // namespace

void ToRecordOrder(const char* cid, u8* out)
{
    const u8* b = reinterpret_cast<const u8*>(cid);
    const u8 order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (u32 i = 0; i < 16; ++i)
        out[i] = b[order[i]];
}

// Attribute lists and messages.
AttributeList::~AttributeList()
{
    for (Attribute* a : m_attributes)
        delete a;
}

AttributeList::Attribute* AttributeList::Find(AttrID id, u8 kind, bool create)
{
    const u32 key = Djb2Signed(id);
    for (Attribute* a : m_attributes)
        if (a->key == key && a->kind == kind) return a;
    if (!create) return nullptr;
    auto* a = new Attribute;
    a->key = key;
    a->kind = kind;
    m_attributes.Push(a);
    return a;
}

V::tresult AttributeList::setInt(AttrID id, V::int64 value)
{
    Find(id, 0, true)->integer = value;
    return V::kResultOk;
}

V::tresult AttributeList::getInt(AttrID id, V::int64& value)
{
    const Attribute* a = Find(id, 0, false);
    value = a ? a->integer : 0;
    return V::kResultOk;
}

V::tresult AttributeList::setFloat(AttrID id, double value)
{
    Find(id, 1, true)->real = value;
    return V::kResultOk;
}

V::tresult AttributeList::getFloat(AttrID id, double& value)
{
    const Attribute* a = Find(id, 1, false);
    value = a ? a->real : 0.0;
    return V::kResultOk;
}

V::tresult AttributeList::setBinary(AttrID id, const void* data, V::uint32 size)
{
    Attribute& a = *Find(id, 2, true);
    a.bytes.SetSize(size);
    if (size) std::memcpy(a.bytes.GetData(), data, size);
    return V::kResultOk;
}

V::tresult AttributeList::getBinary(AttrID id, const void*& data, V::uint32& size)
{
    const Attribute* a = Find(id, 2, false);
    data = a && a->bytes.GetSize() ? a->bytes.GetData() : nullptr;
    size = a ? a->bytes.GetSize() : 0;
    return V::kResultOk;
}

V::uint32 Message::release()
{
    const V::uint32 count = --m_count;
    if (count == 0) delete this;
    return count;
}

void Message::setMessageID(V::FIDString id)
{
    m_id = Strova::Array<char>(id ? id : "");
}

// State streams.
V::tresult IBStreamImpl<true>::write(void* buffer, V::int32 n, V::int32* written)
{
    // A negative count would copy a huge block.
    if (n < 0 || (n > 0 && !buffer)) return V::kInvalidArgument;
    m_encoder.Append(buffer, u32(n));
    m_written += u32(n);
    if (written) *written = n;
    return V::kResultOk;
}

V::tresult IBStreamImpl<true>::tell(V::int64* pos)
{
    if (pos) *pos = m_written;
    return V::kResultOk;
}

V::tresult IBStreamImpl<false>::read(void* buffer, V::int32 n, V::int32* done)
{
    if (n < 0 || (n > 0 && !buffer)) return V::kInvalidArgument;
    const u32 m = m_position >= m_size ? 0u : std::min(u32(n), m_size - m_position);
    if (m) std::memcpy(buffer, m_data + m_position, m);
    m_position += m;
    if (done) *done = V::int32(m);
    return V::kResultOk;
}

V::tresult IBStreamImpl<false>::seek(V::int64 offset, V::int32 mode, V::int64* result)
{
    const u32 o = u32(offset);
    switch (mode)
    {
    case V::kIBSeekSet:
        m_position = o;
        break;
    case V::kIBSeekCur:
        m_position += o;
        break;
    case V::kIBSeekEnd:
        m_position = m_size + o;
        break;
    default:
        return V::kResultFalse;
    }
    if (result) *result = m_position;
    return V::kResultOk;
}

V::tresult IBStreamImpl<false>::tell(V::int64* pos)
{
    if (pos) *pos = m_position;
    return V::kResultOk;
}

// Library.
Strova::Reference<Strova::System::DynamicLibrary> CreateDynamicLibrary(Strova::ArrayViewOfType<const wchar_t> path)
{
    Strova::Reference<Strova::System::DynamicLibrary> library = Strova::System::DynamicLibrary::CreateFromBundle(path, true);
    if (!library->Status()) return library;
    if (auto entry = reinterpret_cast<V::ModuleEntryProc>(library->GetFunction("ModuleEntry")))
    {
        Strova::System::BundleRef bundle = library->GetBundleRef();
        // A module that refuses to start is not used.
        if (!entry(bundle ? bundle->handle : nullptr)) return Strova::Reference<Strova::System::DynamicLibrary>();
    }
    return library;
}

void DeinitDynamicLibrary(Strova::System::DynamicLibrary& library)
{
    if (auto exit = reinterpret_cast<V::ModuleExitProc>(library.GetFunction("ModuleExit"))) exit();
}

void Processor::RegisterFormat()
{
    PluginProcessor::Format format;
    format.key = kFormat;
    format.extensions.Push(iVST3::kFileExtensions[0]);
    format.load = &CreateDynamicLibrary;
    format.deinit = &DeinitDynamicLibrary;
    format.create = &Processor::Create;
    format.enumerate = [](Strova::System::DynamicLibrary& library, Enumeration& list) { Enumurate(library, list); };
    PluginProcessor::RegisterFormat(format);
}

bool Processor::Enumurate(Strova::System::DynamicLibrary& library, Enumeration& list)
{
    auto get = reinterpret_cast<V::GetFactoryProc>(library.GetFunction(kGetPluginFactory));
    if (!get) return false;
    // The entry hands out a reference of its own, released with the one asked for.
    ComponentRef<V::IPluginFactory> entry(get());
    ComponentRef<V::IPluginFactory2> factory(Query<V::IPluginFactory2>(entry.Get()));
    if (!factory) return false;
    auto& entries = list.GetValue();
    const u32 before = entries.GetSize();
    const V::int32 count = factory->countClasses();
    for (V::int32 i = 0; i < count; ++i)
    {
        V::PClassInfo2 info{};
        if (factory->getClassInfo2(i, &info) != V::kResultOk) break;
        if (!FieldIs(info.category, kAudioModuleClass)) continue;
        Strova::Array<u8> id;
        id.SetSize(16);
        ToRecordOrder(info.cid, id.GetData());
        entries.Push(Strova::Tuple<u32, Strova::Array<u8>>(kFormat.value, std::move(id)));
    }
    return entries.GetSize() > before;
}

Processor::Processor(Zove::Core::Access& access, Bytes id) : iVST3(access)
{
    std::memcpy(m_classId, id.data, 16);
    m_context.state = V::kTempoValid;
    m_context.sampleRate = 44100.0;
    m_context.tempo = 120.0;
    m_context.timeSigNumerator = 4;
    m_context.timeSigDenominator = 4;
    m_noEvents = new (*Strova::Detail::kStandardAllocator) Zove::EventStream();
}

Strova::Reference<PluginProcessor> Processor::Create(Zove::Core::Access& access, Strova::System::DynamicLibrary& library,
                                                     Bytes id)
{
    if (id.size != 16 || !library.GetFunction(kGetPluginFactory)) return {};
    Strova::Reference<Processor> processor(new (*Strova::Detail::kStandardAllocator) Processor(access, id));
    processor->Open(library);
    return Strova::Reference<PluginProcessor>(processor.Get());
}

bool Processor::AddBuses(V::int32 direction, Strova::Array<V::AudioBusBuffers>& buses, u8& channels)
{
    const V::int32 count = m_component->getBusCount(V::kAudio, direction);
    for (V::int32 i = 0; i < count; ++i)
    {
        V::BusInfo info{};
        if (m_component->getBusInfo(V::kAudio, direction, i, info) != V::kResultOk || info.channelCount != 2)
        {
            // A first bus that is not stereo would leave the plug-in silent: refused.
            return i != 0;
        }
        if (m_component->activateBus(V::kAudio, direction, i, 1) != V::kResultOk) return false;
        channels = u8(channels + 2);
        buses.Push(V::AudioBusBuffers{2, 0, nullptr});
    }
    return true;
}

bool Processor::FindController(V::IPluginFactory2& factory)
{
    auto create = [this, &factory](const char* cid)
    {
        void* object = nullptr;
        if (factory.createInstance(cid, V::IEditController::iid.bytes, &object) != V::kResultOk || !object) return false;
        m_controller.Reset(static_cast<V::IEditController*>(object));
        return true;
    };
    // The component names its controller; only without an answer is the first one taken.
    V::TUID named{};
    bool found = m_component->getControllerClassId(named) == V::kResultOk && create(named);
    const V::int32 count = factory.countClasses();
    for (V::int32 i = 0; !found && i < count; ++i)
    {
        V::PClassInfo2 info{};
        if (factory.getClassInfo2(i, &info) != V::kResultOk) continue;
        if (FieldIs(info.category, kControllerClass)) found = create(info.cid);
    }
    if (!found) return false;
    m_separate = 1;
    m_controller->initialize(static_cast<V::IHostApplication*>(this));
    m_componentConnection.Reset(Query<V::IConnectionPoint>(m_component.Get()));
    m_controllerConnection.Reset(Query<V::IConnectionPoint>(m_controller.Get()));
    if (m_componentConnection && m_controllerConnection)
    {
        m_componentConnection->connect(m_controllerConnection.Get());
        m_controllerConnection->connect(m_componentConnection.Get());
    }
    else
    {
        m_componentConnection.Reset();
        m_controllerConnection.Reset();
    }
    return true;
}

void Processor::Open(Strova::System::DynamicLibrary& library)
{
    auto get = reinterpret_cast<V::GetFactoryProc>(library.GetFunction(kGetPluginFactory));
    ComponentRef<V::IPluginFactory> entry(get());
    ComponentRef<V::IPluginFactory2> factory(Query<V::IPluginFactory2>(entry.Get()));
    if (!factory) return;
    V::PFactoryInfo factoryInfo{};
    factory->getFactoryInfo(&factoryInfo);
    Strova::Get<0>(m_product) = Strova::Array<char>(Field(factoryInfo.vendor, sizeof(factoryInfo.vendor)));

    V::PClassInfo2 info{};
    bool matched = false;
    for (V::int32 i = 0; i < factory->countClasses() && !matched; ++i)
    {
        if (factory->getClassInfo2(i, &info) != V::kResultOk) return;
        u8 id[16];
        ToRecordOrder(info.cid, id);
        matched = std::memcmp(id, m_classId, 16) == 0;
    }
    if (!matched || !FieldIs(info.category, kAudioModuleClass)) return;
    const auto subCategories = Field(info.subCategories, sizeof(info.subCategories));
    for (u32 start = 0; start <= subCategories.size;)
    {
        u32 end = start;
        while (end < subCategories.size && subCategories[end] != '|')
            ++end;
        if (end - start == 10 && std::memcmp(subCategories.data + start, "Instrument", 10) == 0) m_synth = 1;
        start = end + 1;
    }
    Strova::Get<1>(m_product) = Strova::Array<char>(Field(info.name, sizeof(info.name)));

    void* object = nullptr;
    if (factory->createInstance(info.cid, V::IComponent::iid.bytes, &object) != V::kResultOk || !object) return;
    m_component.Reset(static_cast<V::IComponent*>(object));
    if (m_component->initialize(static_cast<V::IHostApplication*>(this)) != V::kResultOk)
    {
        // Not initialised: nothing to terminate.
        m_component.Reset();
        return;
    }
    m_io[0] = u8(std::clamp(m_component->getBusCount(V::kEvent, V::kInput), 0, 255));
    m_io[1] = u8(std::clamp(m_component->getBusCount(V::kEvent, V::kOutput), 0, 255));
    for (V::int32 direction : {V::kInput, V::kOutput})
        for (V::int32 i = 0; i < m_io[direction]; ++i)
        {
            V::BusInfo bus{};
            m_component->getBusInfo(V::kEvent, direction, i, bus);
            m_component->activateBus(V::kEvent, direction, i, 1);
        }
    if (!AddBuses(V::kInput, m_inputBuses, m_io[2]) || !AddBuses(V::kOutput, m_outputBuses, m_io[3])) return;
    m_processor.Reset(Query<V::IAudioProcessor>(m_component.Get()));
    if (!m_processor || m_processor->canProcessSampleSize(V::kSample32) != V::kResultOk) return;

    if (!FindController(*factory.Get()))
    {
        m_controller.Reset(Query<V::IEditController>(m_component.Get()));
        if (!m_controller)
        {
            m_status = 1;
            return;
        }
    }
    if (m_controller->setComponentHandler(static_cast<V::IComponentHandler*>(this)) != V::kResultOk) return;
    const u32 n = u32(std::max(m_controller->getParameterCount(), 0));
    ParameterSetup setup(*this, n);
    m_ids.SetSize(n);
    V::ParamID mapped[2] = {0, 0};
    bool present[2] = {false, false};
    if (ComponentRef<V::IMidiMapping> mapping{Query<V::IMidiMapping>(m_controller.Get())})
    {
        present[0] = mapping->getMidiControllerAssignment(0, 0, V::kPitchBend, mapped[0]) == V::kResultOk;
        present[1] = mapping->getMidiControllerAssignment(0, 0, V::kCtrlModWheel, mapped[1]) == V::kResultOk;
    }
    for (u32 i = 0; i < n; ++i)
    {
        V::ParameterInfo parameter{};
        m_controller->getParameterInfo(V::int32(i), parameter);
        m_ids[i] = parameter.id;
        setup.AddParameter(Widen16(parameter.title, 128));
    }
    for (u32 k = 0; k < 2; ++k)
        if (present[k])
            if (const V::int32 index = IndexOf(mapped[k]); index >= 0)
                m_map[k] = Mapping{true, u32(index), k == 0 ? -1.0f : 0.0f, 1.0f};
    m_changes.Resize(n);
    m_pending.reset(new Pending[n ? n : 1]);
    m_status = 1;
}

Processor::~Processor()
{
    DetachWindow();
    DropGesture();
    if (m_component)
    {
        if (m_active)
        {
            m_active = 0;
            if (m_processor) m_processor->setProcessing(0);
            m_component->setActive(0);
        }
        if (m_controllerConnection) m_controllerConnection->disconnect(m_componentConnection.Get());
        if (m_componentConnection) m_componentConnection->disconnect(m_controllerConnection.Get());
        // Plug-ins expect the points let go before the controller goes.
        m_controllerConnection.Reset();
        m_componentConnection.Reset();
        if (m_controller)
        {
            m_controller->setComponentHandler(nullptr);
            if (m_separate) m_controller->terminate();
            m_controller.Reset();
        }
        m_component->terminate();
    }
    m_controllerConnection.Reset();
    m_componentConnection.Reset();
    m_controller.Reset();
    m_processor.Reset();
    m_component.Reset();
}

V::tresult Processor::queryInterface(const V::TUID iid, void** obj)
{
    // Editors ask their frame for the run loop.
    if (V::Equal(iid, V::IRunLoop::iid)) return m_runLoop.queryInterface(iid, obj);
    return Component::queryInterface(iid, obj);
}

V::tresult RunLoop::registerEventHandler(V::IEventHandler* handler, int fd)
{
    if (!handler || fd < 0) return V::kInvalidArgument;
    Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
    loop.AddWatch(fd, [](int descriptor, void* context) { static_cast<V::IEventHandler*>(context)->onFDIsSet(descriptor); },
                  handler);
    m_registrations.Push(Registration{handler, fd, 0});
    return V::kResultOk;
}

V::tresult RunLoop::unregisterEventHandler(V::IEventHandler* handler)
{
    bool found = false;
    for (u32 i = m_registrations.GetSize(); i-- > 0;)
        if (m_registrations[i].handler == handler && m_registrations[i].fd >= 0)
        {
            Platform::Runloop::GetMainLoop().RemoveWatch(m_registrations[i].fd);
            m_registrations.Remove(i);
            found = true;
        }
    return found ? V::kResultOk : V::kInvalidArgument;
}

V::tresult RunLoop::registerTimer(V::ITimerHandler* handler, V::uint64 milliseconds)
{
    if (!handler) return V::kInvalidArgument;
    Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
    const double interval = double(milliseconds ? milliseconds : 1);
    const Platform::Runloop::TimerId timer = loop.AddTimer(
        loop.Now() + interval, interval,
        [](Platform::Runloop::TimerId, void* context) { static_cast<V::ITimerHandler*>(context)->onTimer(); }, handler);
    m_registrations.Push(Registration{handler, -1, timer});
    return V::kResultOk;
}

V::tresult RunLoop::unregisterTimer(V::ITimerHandler* handler)
{
    bool found = false;
    for (u32 i = m_registrations.GetSize(); i-- > 0;)
        if (m_registrations[i].handler == handler && m_registrations[i].timer != 0)
        {
            Platform::Runloop::GetMainLoop().RemoveTimer(m_registrations[i].timer);
            m_registrations.Remove(i);
            found = true;
        }
    return found ? V::kResultOk : V::kInvalidArgument;
}

void RunLoop::Clear()
{
    Platform::Runloop::Loop& loop = Platform::Runloop::GetMainLoop();
    for (const Registration& r : m_registrations)
    {
        if (r.timer)
            loop.RemoveTimer(r.timer);
        else
            loop.RemoveWatch(r.fd);
    }
    m_registrations.SetSize(0);
}

V::tresult Processor::getName(V::String128 name)
{
    const char* text = kTessaline;
    u32 i = 0;
    for (; text[i] && i < 127; ++i)
        name[i] = V::TChar(text[i]);
    name[i] = 0;
    return V::kResultOk;
}

V::tresult Processor::createInstance(V::TUID, V::TUID iid, void** obj)
{
    if (!obj || !V::Equal(iid, V::IMessage::iid)) return V::kNotImplemented;
    *obj = static_cast<V::IMessage*>(new Message());
    return V::kResultOk;
}

V::int32 Processor::IndexOf(V::ParamID id) const
{
    for (u32 i = 0; i < m_ids.GetSize(); ++i)
        if (m_ids[i] == id) return V::int32(i);
    return -1;
}

V::tresult Processor::beginEdit(V::ParamID id)
{
    if (const V::int32 i = IndexOf(id); i >= 0) BeginParameterEdit(u32(i));
    return V::kResultOk;
}

V::tresult Processor::performEdit(V::ParamID id, V::ParamValue value)
{
    // A value outside 0..1 (or not a number) would reach the plug-in again as a normalised one.
    if (!(value >= 0.0 && value <= 1.0)) return V::kInvalidArgument;
    if (const V::int32 i = IndexOf(id); i >= 0) UpdateParameter(u32(i), float(value));
    return V::kResultOk;
}

V::tresult Processor::endEdit(V::ParamID id)
{
    if (IndexOf(id) >= 0 && MainThread()) EndParameterEdit();
    return V::kResultOk;
}

V::tresult Processor::resizeView(V::IPlugView*, V::ViewRect* rect)
{
    Zove::Module* module = GetModule();
    if (rect && module && module->Is<Tessaline::Engine::Plugin>())
        PluginProcessor::Editor::SetSize(static_cast<Tessaline::Engine::Plugin&>(*module), rect->right - rect->left,
                                         rect->bottom - rect->top);
    return V::kResultOk;
}

PluginProcessor::Product Processor::GetProduct() const
{
    return Product(Strova::Array<char>(Strova::Get<0>(m_product)), Strova::Array<char>(Strova::Get<1>(m_product)));
}

u32 Processor::GetIO() const
{
    return u32(m_io[0] != 0) | u32(m_io[1] != 0) << 8 | u32(m_io[2]) << 16 | u32(m_io[3]) << 24;
}

u32 Processor::GetProcessingDelay() const { return m_processor ? m_processor->getLatencySamples() : 0u; }

void Processor::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(u16(0xFFFF));
    const u32 at = encoder.GetSize();
    encoder.Append(u32(0));
    if (m_component)
    {
        IBStreamImpl<true> stream(encoder);
        m_component->getState(&stream);
    }
    const u32 n = encoder.GetSize() - at - 4;
    std::memcpy(encoder.GetOutput().GetData() + at, &n, 4);
}

void Processor::OnDecode(Strova::Data::Decoder& decoder)
{
    if (decoder.Read<u16>() != 0xFFFF) return;
    const u32 n = decoder.Read<u32>();
    // A length past the chunk is refused whole.
    const u8* bytes = decoder.Take(n);
    if (!bytes || !m_component) return;
    IBStreamImpl<false> stream(bytes, n);
    m_component->setState(&stream);
    // The controller shows what the component now holds.
    if (m_controller && m_separate)
    {
        IBStreamImpl<false> again(bytes, n);
        m_controller->setComponentState(&again);
    }
}

void Processor::OnPrepareBuffers(float sampleRate, u32 blockSize)
{
    m_secondsPerSample = 1.0 / double(sampleRate);
    if (!m_processor) return;
    if (m_active)
    {
        m_active = 0;
        m_processor->setProcessing(0);
        m_component->setActive(0);
    }
    m_context.sampleRate = sampleRate;
    V::ProcessSetup setup{V::kRealtime, V::kSample32, V::int32(blockSize), double(sampleRate)};
    m_processor->setupProcessing(setup);
    m_active = 1;
    m_component->setActive(1);
    m_processor->setProcessing(1);
}

// Parameter changes: the main thread leaves them in per-parameter slots, the audio thread
// queues them with its own, one entry per parameter.
void Processor::SetParameter(u32 index, float value)
{
    if (index >= m_ids.GetSize()) return;
    m_controller->setParamNormalized(m_ids[index], double(value));
    m_pending[index].value.store(double(value), std::memory_order_relaxed);
    m_pending[index].set.store(1, std::memory_order_release);
    m_anyPending.store(1, std::memory_order_release);
}

void Processor::SetParameterRT(u32 index, float value)
{
    if (index < m_ids.GetSize()) m_changes.Queue(index, m_ids[index], double(value));
}

void Processor::CollectMainThreadChanges()
{
    if (m_anyPending.exchange(0, std::memory_order_acq_rel) == 0) return;
    const u32 n = m_ids.GetSize();
    for (u32 i = 0; i < n; ++i)
        if (m_pending[i].set.exchange(0, std::memory_order_acquire))
            m_changes.Queue(i, m_ids[i], m_pending[i].value.load(std::memory_order_relaxed));
}

float Processor::GetParameter(u32 index) const
{
    return index < m_ids.GetSize() ? float(m_controller->getParamNormalized(m_ids[index])) : 0.0f;
}

void Processor::ParameterValueToString(u32 index, DSP::Integral32 value, WText& text)
{
    if (index >= m_ids.GetSize()) return;
    V::String128 buffer{};
    m_controller->getParamStringByValue(m_ids[index], double(value.AsFloat()), buffer);
    text = Widen16(buffer, 128);
}

void Processor::ParameterChanges::Resize(u32 parameters)
{
    size = parameters;
    entries.reset(new ParamChange[parameters ? parameters : 1]);
    slotOf.reset(new u32[parameters ? parameters : 1]());
    count = 0;
}

void Processor::ParameterChanges::Queue(u32 index, V::ParamID id, double value)
{
    if (index >= size) return;
    u32& slot = slotOf[index];
    if (slot == 0)
    {
        slot = ++count;
        entries[slot - 1].id = id;
    }
    entries[slot - 1].value = value;
}

void Processor::ParameterChanges::Clear()
{
    for (u32 i = 0; i < count; ++i)
    {
        // The entry's parameter is the one whose slot points back at it.
        for (u32 k = 0; k < size; ++k)
            if (slotOf[k] == i + 1)
            {
                slotOf[k] = 0;
                break;
            }
    }
    count = 0;
}

V::IParamValueQueue* Processor::ParameterChanges::getParameterData(V::int32 index)
{
    return index >= 0 && u32(index) < count ? &entries[index] : nullptr;
}

V::tresult Processor::EventsIn::getEvent(V::int32 index, V::Event& e)
{
    if (index < 0 || u32(index) >= count) return V::kInvalidArgument;
    e = records[index];
    return V::kResultOk;
}

V::tresult Processor::EventsOut::getEvent(V::int32 index, V::Event& e)
{
    if (index < 0 || u32(index) >= count) return V::kInvalidArgument;
    e = records[index];
    return V::kResultOk;
}

V::tresult Processor::EventsOut::addEvent(V::Event& e)
{
    if (count >= kEventSlots) return V::kResultFalse;
    records[count++] = e;
    return V::kResultOk;
}

V::Event* Processor::NextInput()
{
    if (m_waitingCount == 0 && m_eventsIn.count < kEventSlots)
    {
        V::Event& e = m_eventsIn.records[m_eventsIn.count++];
        e = V::Event{};
        return &e;
    }
    if (m_waitingCount < kEventSlots)
    {
        V::Event& e = m_waiting[m_waitingCount++];
        e = V::Event{};
        return &e;
    }
    return nullptr;
}

void Processor::OnTrigger(const Zove::ControlEvent& event)
{
    if (V::Event* r = NextInput())
    {
        r->sampleOffset = event.time;
        r->type = V::kNoteOnEvent;
        r->noteOn.channel = 0;
        r->noteOn.pitch = V::int16(event.number);
        r->noteOn.velocity = event.value;
        r->noteOn.noteId = event.noteId;
    }
}

void Processor::OnRelease(const Zove::ControlEvent& event)
{
    if (V::Event* r = NextInput())
    {
        r->sampleOffset = event.time;
        r->type = V::kNoteOffEvent;
        r->noteOff.channel = 0;
        r->noteOff.pitch = V::int16(event.number);
        r->noteOff.noteId = event.noteId;
        r->noteOff.velocity = 0.0f;
    }
}

void Processor::OnController(const Zove::ControlEvent& event)
{
    const u32 number = event.number & 0xFF;
    if (number >= 2 || !m_map[number].present) return;
    const Mapping& m = m_map[number];
    m_changes.Queue(m.index, m_ids[m.index], double((event.value - m.low) / (m.high - m.low)));
}

void Processor::OnClockEvent(const Zove::ClockEvent& e)
{
    m_context.state = V::kPlaying | V::kProjectTimeMusicValid | V::kTempoValid;
    const double elapsed = double(float(float(e.time) * e.tempo)) * m_secondsPerSample;
    m_context.projectTimeMusic = std::max(0.0, double(e.tick) * GetTicksPerBeatReciprocal() - elapsed);
    m_context.tempo = 60.0 * double(e.tempo);
}

void Processor::ConvertOutput(u32 frames)
{
    for (u32 i = 0; i < m_eventsOut.count; ++i)
    {
        const V::Event& r = m_eventsOut.records[i];
        const V::int32 last = V::int32(frames) - 1;
        const u16 time = u16(std::max(0, std::min(r.sampleOffset, last)));
        switch (r.type)
        {
        case V::kNoteOnEvent:
        {
            const u32 n = u32(r.noteOn.pitch) & 0x7F;
            if (outputNotes.IsHeld(n))
            {
                output->Insert(Zove::ControlEvent(Zove::kEventNoteOff, time, outputNotes.values[n], u16(n), 0.0f));
                outputNotes.Release(n);
            }
            const u16 id = Zove::Detail::NewPacketID();
            output->Insert(Zove::ControlEvent(Zove::kEventNoteOn, time, id, u16(n), r.noteOn.velocity));
            outputNotes.Hold(n, id);
            break;
        }
        case V::kNoteOffEvent:
        {
            const u32 n = u32(r.noteOff.pitch) & 0x7F;
            if (!outputNotes.IsHeld(n)) break;
            output->Insert(Zove::ControlEvent(Zove::kEventNoteOff, time, outputNotes.values[n], u16(n), 0.0f));
            outputNotes.Release(n);
            break;
        }
        case V::kLegacyMIDICCOutEvent:
        {
            const u32 c = r.midiCCOut.controlNumber;
            if (c == 0) break;
            if (c == u32(V::kPitchBend))
            {
                // Fourteen bits in two 7-bit halves, centre 00 40.
                const u32 bend = (u32(u8(r.midiCCOut.value)) & 0x7F) | (u32(u8(r.midiCCOut.value2)) & 0x7F) << 7;
                output->Insert(Zove::ControlEvent(Zove::kEventController, time, 0, 0,
                                                  float(Strova::s32(bend) - 8192) * (1.0f / 8192.0f)));
            }
            else
                output->Insert(Zove::ControlEvent(Zove::kEventController, time, 0, u16(c),
                                                  float(r.midiCCOut.value) * (1.0f / 127.0f)));
            break;
        }
        default:
            break;
        }
    }
}

template <bool kIn, bool kOut> void Processor::OnPrepare(ProcessInfo& info)
{
    Processor& p = static_cast<Processor&>(*static_cast<PluginProcessor*>(info.processor));
    if constexpr (kIn)
        p.input = static_cast<Zove::EventStream*>(info.inputs[0]);
    else
    {
        Zove::Core::Stream* transport = p.GetTransportEvents();
        p.input = transport ? static_cast<Zove::EventStream*>(transport) : p.m_noEvents.Get();
    }
    if constexpr (kOut) p.output = static_cast<Zove::EventStream*>(info.outputs[0]);
    info.process = &OnProcess<kIn, kOut>;
    OnProcess<kIn, kOut>(info);
}

template <bool kIn, bool kOut> void Processor::OnProcess(ProcessInfo& info)
{
    Processor& p = static_cast<Processor&>(*static_cast<PluginProcessor*>(info.processor));
    u8& state = p.ProcessingState();
    state = 2;
    p.SyncRT();
    p.CollectMainThreadChanges();
    float** inputs = p.GetInputChannels().GetData();
    float** outputs = p.GetOutputChannels().GetData();
    for (u32 k = 0; k < p.m_inputBuses.GetSize(); ++k)
        p.m_inputBuses[k].channelBuffers32 = inputs + 2 * k;
    for (u32 k = 0; k < p.m_outputBuses.GetSize(); ++k)
        p.m_outputBuses[k].channelBuffers32 = outputs + 2 * k;
    V::ProcessData data{V::kRealtime,
                        V::kSample32,
                        V::int32(info.frames),
                        V::int32(p.m_inputBuses.GetSize()),
                        V::int32(p.m_outputBuses.GetSize()),
                        p.m_inputBuses.GetData(),
                        p.m_outputBuses.GetData(),
                        &p.m_changes,
                        &p.m_noChanges,
                        &p.m_eventsIn,
                        &p.m_eventsOut,
                        &p.m_context};
    // What waited from the last block goes first, at its start.
    const u32 carried = p.m_waitingCount;
    for (u32 i = 0; i < carried; ++i)
    {
        p.m_eventsIn.records[i] = p.m_waiting[i];
        p.m_eventsIn.records[i].sampleOffset = 0;
    }
    p.m_waitingCount = 0;
    p.m_eventsIn.count = carried;
    p.m_eventsOut.count = 0;
    p.m_context.state = V::kTempoValid;
    if constexpr (kIn)
        p.Process<kOut>();
    else
        p.ProcessTransport<kOut>();
    p.m_processor->process(data);
    if constexpr (kOut) p.ConvertOutput(info.frames);
    state = 1;
    p.m_changes.Clear();
    p.m_context.projectTimeSamples += info.frames;
}

const PluginProcessor::ProcessFunction Processor::OnPrepareBinder[4] = {
    &OnPrepare<false, false>, &OnPrepare<true, false>, &OnPrepare<false, true>, &OnPrepare<true, true>};

void Processor::OnBindRT(u8 flags, ProcessFunction& process) { process = OnPrepareBinder[flags & 3]; }

// Editor.
PluginProcessor::Editor* Processor::CreateEditor(Zove::Core::Access&, Strova::System::Window& window)
{
    V::IPlugView* view = m_controller ? m_controller->createView("editor") : nullptr;
    if (!view && m_controller) view = Query<V::IPlugView>(m_controller.Get());
    // Nothing to show: the module makes no window rather than an empty one.
    if (!view) return nullptr;
    return new (*Strova::Detail::kStandardAllocator) Editor(*this, view, window);
}

Processor::Editor::Editor(Processor& processor, V::IPlugView* view, Strova::System::Window& window)
    : PluginProcessor::Editor(processor, window), m_view(view)
{
    view->setFrame(static_cast<V::IPlugFrame*>(&processor));
    view->attached(GetNativeParent(window), "X11EmbedWindowID");
}

Processor::Editor::~Editor()
{
    m_view->removed();
    m_view->release();
    // What the view registered goes with it.
    if (PluginProcessor* processor = GetProcessor()) static_cast<Processor&>(*processor).GetRunLoop().Clear();
}

void Processor::Editor::OnSetRect(Strova::System::WindowDisplay mode, const Strova::System::Rect<int>& rect, int density)
{
    PluginProcessor::Editor::OnSetRect(mode, rect, density);
    if (rect.width * rect.height == 0) return;
    V::ViewRect size{0, 0, rect.width, rect.height};
    m_view->onSize(&size);
}

Strova::System::Size<int> Processor::Editor::GetClientSize()
{
    V::ViewRect rect{};
    if (m_view->getSize(&rect) != V::kResultOk) return {512, 256};
    return {rect.right - rect.left, rect.bottom - rect.top};
}
} // namespace VST3
