/*
 * Opens plug-in files through the format registered for their extension and links the resulting
 * processor to its module's parameters and audio streams. Create picks the format, loads the
 * library and runs the format's factory, and answers with a null processor when any of that fails.
 * m_sent records the value last exchanged for each parameter, so the main-thread listener and the
 * audio-thread sync do not send one value twice; EnterMainThreadSync and LeaveMainThreadSync keep
 * the two from using it at once. Prepare has to run before the first block, because it sizes the
 * channel tables that OnPrepareRT then points at the streams when it chooses the process function.
 */
#include "engine/plugins/plugin_processor.h"

#include "engine/plugins/editor.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/library.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/thread.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"
#include "zove/module.h"

#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
using namespace Strova;
using Zove::Param::Notification;

const ObjectClass PluginProcessor::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<PluginProcessor>::value,
                                               "Tessaline::Engine::PluginProcessor", Key("PluginProcessor"));

const PluginProcessor::WView iVST2::kFileExtensions[1] = {WView(L"so")};
const PluginProcessor::WView iVST3::kFileExtensions[1] = {WView(L"vst3")};

namespace
{
// A function-local static is built on first use, so a format registered from another translation
// unit's static initialiser still finds a constructed array.
Array<PluginProcessor::Format>& Formats()
{
    static Array<PluginProcessor::Format> formats;
    return formats;
}

// The factory's null processor, bound to the module it stands in for.
class FactoryNull final : public NullProcessor
{
public:
    using NullProcessor::NullProcessor;
    // SetLibrary takes a reference, so a missing library has to be skipped here; the processor's
    // library reference then stays empty.
    void Adopt(PluginProcessor::WText&& path, System::DynamicLibrary* library)
    {
        SetPath(std::move(path));
        if (library) SetLibrary(*library);
        FinaliseParameters();
    }
};

// The process-wide null instance: a module's processor while nothing is open.
class ProcessNull final : public NullProcessor
{
public:
    ProcessNull() { Strova::Detail::NullInstance<PluginProcessor>::instance = this; }
    ~ProcessNull() override { Strova::Detail::NullInstance<PluginProcessor>::instance = nullptr; }
    // The instance has static storage, so dropping the last reference to it must not free it.
    void OnDelete() const override {}
};
ProcessNull g_nullProcessor;

bool MainThread() { return System::GetThreadID() == Strova::kMainThreadID; }

Address TransactionAddress()
{
    return Address(Data::Detail::TypeIndexOf<Zove::Param::Component::Transaction>(), Key(""));
}

// The first parameter component of the module, or the shared null instance when there is no module
// or no such component. Callers tell the two apart by comparing the address with the null
// instance, not with nullptr.
Zove::Param::Component* FindParameterSet(Zove::Module* module)
{
    if (module)
    {
        for (Zove::Component& component : module->GetComponents())
            if (component.Is<Zove::Param::Component>()) return static_cast<Zove::Param::Component*>(&component);
    }
    return Strova::Detail::NullInstance<Zove::Param::Component>::instance;
}

Reference<PluginProcessor> MakeNull(Zove::Core::Access& access, PluginProcessor::WText&& path,
                                    System::DynamicLibrary* library)
{
    Reference<PluginProcessor> null(new (*Strova::Detail::kStandardAllocator) FactoryNull(access));
    static_cast<FactoryNull&>(*null).Adopt(std::move(path), library);
    return null;
}
} // namespace

// Removing the old entry first keeps keys unique. A replaced format moves to the end of the list,
// which matters when two formats claim one extension, since Create and Enumurate take the first
// match.
void PluginProcessor::RegisterFormat(const Format& format)
{
    UnregisterFormat(format.key);
    Formats().Push(format);
}

void PluginProcessor::UnregisterFormat(Key key)
{
    Array<Format>& formats = Formats();
    // Walks backwards so that a removal does not shift entries that are still to be checked.
    for (u32 i = formats.GetSize(); i-- > 0;)
        if (formats[i].key == key) formats.Remove(i);
}

// The sync starts as the no-op, so changes the audio thread takes are put back until the first
// LeaveMainThreadSync, normally the one at the end of SyncToParameterSet in Prepare. The access is
// kept as a pointer and used again by ParameterSetup, so it must still be valid then.
PluginProcessor::PluginProcessor(Zove::Core::Access& access)
    : m_access(&access), m_view(&m_ownView), m_sync(&SyncFromParameterSetRT<false>)
{
    m_class = &kObjectType;
    m_path.Reserve(16);
    Bind(static_cast<Zove::Module*>(access.module));
}

PluginProcessor::PluginProcessor() : m_view(&m_ownView), m_sync(&SyncFromParameterSetRT<false>)
{
    m_class = &kObjectType;
}

PluginProcessor::~PluginProcessor()
{
    // An editor must not outlive the processor it shows.
    DetachWindow();
    // The editor is not deleted here, so its back pointer is cleared to keep it from reaching a
    // destroyed processor.
    if (m_editor) m_editor->m_processor = nullptr;
    // The listener's function captures this, so it must be off the signal before the members go.
    m_listener.Leave();
}

void PluginProcessor::Bind(Zove::Module* module)
{
    m_module = module;
    if (!module) return;
    Zove::Core::Network& network = module->GetNetwork();
    // A default stream that is the global null object counts as no stream. It is stored as nullptr
    // so that GetTransportEvents can be tested with a plain null check.
    if (Zove::Core::StreamClass* events = network.FindStreamClass(Zove::EventStream::kObjectType))
        m_emptyEvents = events->defaultStream.GetObject() == &Strova::Detail::gNullObject
                            ? nullptr
                            : static_cast<Zove::Core::Stream*>(events->defaultStream.GetObject());
    // Assigns only the callable part of the listener; its place in a signal is set separately
    // below.
    static_cast<Strova::FnOfType<void(Notification, unsigned int)>&>(m_listener) =
        [this](Notification kind, unsigned int index) { OnEditParameter(kind, index); };
    if (Zove::Param::Component* set = FindParameterSet(module); set && set != Strova::Detail::NullInstance<Zove::Param::Component>::instance)
    {
        set->signal.Append(m_listener);
        m_listener.SetIndex(0);
    }
}

Zove::Param::Component& PluginProcessor::GetParameterSet() const { return *FindParameterSet(m_module); }

void PluginProcessor::FinaliseParameters()
{
    if (Zove::Param::Component* set = FindParameterSet(m_module)) m_ownView.Bind(*set);
}

// The index is ignored and the result is not clamped: "50" gives 0.5 and "150" gives 1.5.
DSP::Integral32 PluginProcessor::ParameterStringToValue(u32, const WText& text)
{
    return DSP::Integral32(float(ToFloat(text.GetView()) * 0.01));
}

// The pointer must be switched before the flag is read; the other way round, a pass could start
// unseen with the active function. Once the flag reads 0, later passes may set it again, but they
// load the no-op and leave m_sent alone. The pair does not nest, since LeaveMainThreadSync
// installs the active function whatever was there before.
void PluginProcessor::EnterMainThreadSync()
{
    System::AtomicStore(m_sync, &SyncFromParameterSetRT<false>);
    System::SynchroniseThread();
    while (System::AtomicLoad(m_busy) != 0)
        System::SuspendThread(1);
}

void PluginProcessor::LeaveMainThreadSync() { System::AtomicStore(m_sync, &SyncFromParameterSetRT<true>); }

void PluginProcessor::OnEditParameter(Notification, u32 index)
{
    EnterMainThreadSync();
    if (index < m_sent.GetSize() && index < m_view->GetCount())
    {
        const float value = m_view->Get(index).AsFloat();
        SetParameter(index, value);
        // With the value recorded as sent, the next audio block finds it equal and does not send
        // it a second time.
        m_sent[index] = value;
    }
    LeaveMainThreadSync();
}

// The plug-in's values win: they overwrite both m_sent and the stored parameters. Without storage
// nothing is copied, but the sync is still switched back on at the end.
void PluginProcessor::SyncToParameterSet()
{
    EnterMainThreadSync();
    Zove::Param::Allocation* storage = m_view->storage;
    const u32 count = storage ? std::min(m_sent.GetSize(), storage->GetCount()) : 0;
    for (u32 i = 0; i < count; ++i)
    {
        const float value = GetParameter(i);
        m_sent[i] = value;
        storage->SetValueMT(i, DSP::Integral32(value));
    }
    // Discards the pending change bits, since the values just stored came from the plug-in and
    // need not travel back to it.
    if (storage) storage->TakeChanged();
    LeaveMainThreadSync();
}

// The main thread is sending values itself: what the block took waits for the next one, or a
// value written just before would never reach the plug-in.
template <> void PluginProcessor::SyncFromParameterSetRT<false>(PluginProcessor& processor, u8 changed)
{
    if (Zove::Param::Allocation* storage = processor.m_view->storage) storage->PutBackChanged(changed);
}

// Each bit of changed stands for 32 parameters. With 300 parameters and changed 0x82, bit 1 checks
// 32 to 63 and bit 7 checks 224 to 299. A bit whose group starts past the count gives an empty
// range.
template <> void PluginProcessor::SyncFromParameterSetRT<true>(PluginProcessor& processor, u8 changed)
{
    const u32 count = std::min(processor.m_sent.GetSize(), processor.m_view->GetCount());
    float* sent = processor.m_sent.GetData();
    for (u32 group = 0; group < kGroups; ++group)
    {
        if (((changed >> group) & 1) == 0) continue;
        const u32 from = group * kGroupSize;
        // The last bit covers every parameter from its group on.
        const u32 to = group + 1 == kGroups ? count : std::min(from + kGroupSize, count);
        for (u32 i = from; i < to; ++i)
        {
            const float value = processor.m_view->Get(i).AsFloat();
            // Equal values are ones the plug-in already has. NaN compares unequal even to itself,
            // so without its own test it would be sent on every pass over its group.
            if (value == sent[i] || std::isnan(value)) continue;
            sent[i] = value;
            processor.SetParameterRT(i, value);
        }
    }
}

void PluginProcessor::SyncRT()
{
    Zove::Param::Allocation* storage = m_view->storage;
    // Taking the byte also clears it, so from here the sync function is responsible for the bits:
    // the active one sends them, the no-op puts them back.
    const u8 changed = storage ? storage->TakeChanged() : u8(0);
    if (changed == 0) return;
    // Busy first, then the barrier, then the pointer: a main thread that switched the
    // pointer either is seen here or sees the flag and waits.
    System::AtomicStore(m_busy, 1u);
    System::SynchroniseThread();
    SyncFunction sync = System::AtomicLoad(m_sync);
    sync(*this, changed);
    System::AtomicStore(m_busy, 0u);
}

void PluginProcessor::BeginParameterEdit(u32 index)
{
    if (!MainThread() || !m_module) return;
    // While the gesture is open the listener is off the signal, so the changes UpdateParameter
    // announces do not come back to the plug-in through OnEditParameter. EndParameterEdit joins it
    // again.
    m_listener.Leave();
    Zove::Param::Component& set = GetParameterSet();
    if (index >= m_sent.GetSize()) return;
    Reference<Object> transaction(new (*Strova::Detail::kStandardAllocator)
                                      Zove::Param::Component::Transaction(set, index, true));
    m_module->OnStoreObject(TransactionAddress(), std::move(transaction));
}

void PluginProcessor::UpdateParameter(u32 index, float value)
{
    Debug::Print(Zove::Core::GetLog(), "PluginProcessor::UpdateParameter", index);
    if (index >= m_sent.GetSize() || !m_view->storage) return;
    Zove::Param::Allocation& storage = *m_view->storage;
    if (index >= storage.GetCount()) return;
    const bool changed = storage.SetValueMT(index, DSP::Integral32(value));
    // Off the main thread the value is only stored and nobody is notified. An unchanged value is
    // not announced either.
    if (changed && MainThread()) GetParameterSet().signal.Notify(Zove::Param::kChange, static_cast<unsigned int>(index));
}

// Removes only the transaction; unlike EndParameterEdit it does not join the listener to the
// signal again.
void PluginProcessor::DropGesture()
{
    if (m_module) m_module->OnRemoveObject(TransactionAddress());
}

void PluginProcessor::EndParameterEdit()
{
    if (!MainThread() || !m_module) return;
    // The transaction sits under one fixed address, so this finds what BeginParameterEdit stored
    // without needing the parameter index.
    m_module->OnRemoveObject(TransactionAddress());
    Zove::Param::Component& set = GetParameterSet();
    if (&set == Strova::Detail::NullInstance<Zove::Param::Component>::instance) return;
    set.signal.Append(m_listener);
    m_listener.SetIndex(0);
}

void PluginProcessor::Prepare(Zove::Core::Access&, float sampleRate, u32 blockSize, u32 ticksPerBeat)
{
    // Set before the early return below, because the tick resolution can change while rate, block
    // size and pins stay the same. Zero ticks count as 1, which avoids a division by zero.
    m_ticksRecip = 1.0 / double(ticksPerBeat ? ticksPerBeat : 1u);
    const u32 io = GetIO();
    if (m_prepared && sampleRate == m_preparedRate && blockSize == m_preparedBlock && io == m_preparedIO)
    {
        SyncToParameterSet();
        return;
    }
    m_prepared = true;
    m_preparedRate = sampleRate;
    m_preparedBlock = blockSize;
    m_preparedIO = io;
    // The buffers are sized before the tables are filled, since resizing may move them and leave
    // the channel pointers dangling.
    m_zero.SetSize(blockSize);
    m_discard.SetSize(blockSize);
    for (u32 i = 0; i < blockSize; ++i)
        m_zero[i] = m_discard[i] = 0.0f;
    // GetIO packs four counts into one byte each, from the lowest: event inputs, event outputs,
    // audio input channels, audio output channels. For example, 0x02020001 means one event input,
    // no event output and two channels each way.
    m_inputs.SetSize((io >> 16) & 0xFF);
    for (float*& channel : m_inputs)
        channel = m_zero.GetData();
    m_outputs.SetSize(io >> 24);
    for (float*& channel : m_outputs)
        channel = m_discard.GetData();
    OnPrepareBuffers(sampleRate, blockSize);
    SyncToParameterSet();
}

// m_enabled is read only when OnPrepareRT chooses the process function, so a change takes effect
// through a recompile that installs OnPrepareRT again.
void PluginProcessor::Enable(Zove::Core::Access&, bool on)
{
    if (u8(on) == m_enabled) return;
    m_enabled = u8(on);
    if (m_module) m_module->MarkRecompile();
}

void PluginProcessor::OnPrepareRT(ProcessInfo& info)
{
    PluginProcessor& processor = *static_cast<PluginProcessor*>(info.processor);
    const u32 pio = processor.GetIO();
    Zove::Module& module = static_cast<Zove::Module&>(*info.module);
    // The module's own pin layout decides where streams are found, and the processor's layout
    // decides how many channels its tables hold; the two can differ.
    const u32 mio = module.Is<Plugin>() ? static_cast<Plugin&>(module).GetIO() : pio;
    auto bind = [](Strova::Array<float*>& table, Zove::Core::Stream** streams, u32 count, u32 first, u32 channels)
    {
        // One stereo pin per two channels, as the module made them.
        u32 pairs = std::min(channels >> 1, table.GetSize() / 2);
        // Event pins come first, so audio starts at index first. With 0x02020001 the input stream
        // 0 is events and stream 1 fills channels 0 and 1. Channels without a pin keep the pointer
        // they had, which after a full Prepare is the zero or discard buffer.
        for (u32 k = 0; k < pairs && first + k < count; ++k)
        {
            auto& stream = *static_cast<Zove::StereoStream*>(streams[first + k]);
            table[2 * k] = stream.left;
            table[2 * k + 1] = stream.right;
        }
    };
    bind(processor.m_inputs, info.inputs, info.numInputs, mio & 0xFF, (mio >> 16) & 0xFF);
    bind(processor.m_outputs, info.outputs, info.numOutputs, (mio >> 8) & 0xFF, mio >> 24);
    // Bypass stays in place when the processor has status 0, is disabled, or leaves process
    // untouched in OnBindRT.
    ProcessFunction process = &OnBypassRT;
    if (processor.GetStatus() != 0 && processor.m_enabled)
    {
        u8 flags = 0;
        if ((mio & 0xFF) & (pio & 0xFF)) flags |= 1;
        if (((mio >> 8) & 0xFF) & ((pio >> 8) & 0xFF)) flags |= 2;
        processor.OnBindRT(flags, process);
    }
    // Later blocks go straight to the chosen function; this first block is run by hand so that it
    // is not lost.
    info.process = process;
    process(info);
}

void PluginProcessor::OnBypassRT(ProcessInfo& info)
{
    PluginProcessor& processor = *static_cast<PluginProcessor*>(info.processor);
    // The zero and discard buffers hold only the prepared block size, so longer blocks are cut to
    // it.
    const u32 frames = std::min(info.frames, processor.m_preparedBlock);
    const u32 inputs = processor.m_inputs.GetSize(), outputs = processor.m_outputs.GetSize();
    const u32 n = std::min(inputs, outputs);
    // Copies channel by channel, skipping buffers that are already shared and using memmove
    // because others may overlap. With two inputs and four outputs, outputs 2 and 3 are silenced
    // by the loop after this one.
    for (u32 i = 0; i < n; ++i)
        if (processor.m_outputs[i] != processor.m_inputs[i])
            std::memmove(processor.m_outputs[i], processor.m_inputs[i], frames * sizeof(float));
    for (u32 i = n; i < outputs; ++i)
        std::memset(processor.m_outputs[i], 0, frames * sizeof(float));
}

void PluginProcessor::DetachWindow()
{
    System::Window& window = *m_window;
    // The window may have been given another client since, and that client must be left in place.
    if (m_editor && &window.GetClient() == m_editor)
    {
        window.Detach();
        window.SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
    }
}

Reference<PluginProcessor> PluginProcessor::Create(PluginRegistry& registry, Zove::Core::Access& access,
                                                   WText&& path, Key format, Bytes id)
{
    // Points into the format list, so no format may be registered or removed while Create runs.
    const Format* chosen = nullptr;
    for (const Format& candidate : Formats())
    {
        for (WView extension : candidate.extensions)
            if (File::CheckExtension(path.GetView(), extension)) chosen = &candidate;
        if (chosen) break;
    }
    if (!chosen) return MakeNull(access, std::move(path), nullptr);

    PluginRegistry::LibraryRef library = registry.RetrieveDynamicLibrary(path.GetView(), chosen->load, chosen->deinit);
    if (!library->Status())
    {
        // A plug-in that moved is found again by its identity.
        for (const Data::Dynamic& record : registry.GetPlugins())
        {
            if (!PluginRecord::HasIdentity(record, format.value, id)) continue;
            // The new path is kept even if this second load fails, so the null processor then
            // remembers the found location rather than the one asked for. Only the first record
            // with the identity is tried.
            path = PluginRecord::GetPath(record);
            library = registry.RetrieveDynamicLibrary(path.GetView(), chosen->load, chosen->deinit);
            break;
        }
    }
    Reference<PluginProcessor> processor;
    if (library->Status() && chosen->create) processor = chosen->create(access, *library, id);
    // A file that now holds another plug-in (replaced, or a shell without the one asked for) is
    // not opened for it: that plug-in would get the state saved from the other.
    if (!processor.IsNull() && id.size != 0 && processor->GetStatus() != 0)
    {
        const Bytes own = processor->GetPluginID();
        if (own.size != id.size || std::memcmp(own.data, id.data, id.size) != 0) processor = Reference<PluginProcessor>();
    }
    // A rejected or failed plug-in still passes on its library when that loaded, so the null
    // processor holds on to it.
    if (processor.IsNull() || processor->GetStatus() == 0)
        return MakeNull(access, std::move(path), library->Status() ? library.Get() : nullptr);
    processor->SetLibrary(*library);
    processor->SetPath(std::move(path));
    // Comes after the factory, when its ParameterSetup has already handed the new parameters to
    // the module's set.
    processor->FinaliseParameters();
    return processor;
}

// Only the first format that matches the extension is asked, even when its library fails to load.
// An unmatched file leaves the list as it was.
void PluginProcessor::Enumurate(PluginRegistry& registry, WView path, Enumeration& list)
{
    for (const Format& format : Formats())
    {
        bool matches = false;
        for (WView extension : format.extensions)
            matches = matches || File::CheckExtension(path, extension);
        if (!matches) continue;
        PluginRegistry::LibraryRef library = registry.RetrieveDynamicLibrary(path, format.load, format.deinit);
        if (library->Status() && format.enumerate) format.enumerate(*library, list);
        return;
    }
}

PluginProcessor::ParameterSetup::ParameterSetup(PluginProcessor& processor, u32 count)
    : m_processor(processor), m_allocation(new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(count))
{
    // Values already recorded survive a resize and only added entries start at 0. The size also
    // serves as the index limit in the edit and sync methods.
    const u32 old = processor.m_sent.GetSize();
    processor.m_sent.SetSize(count);
    for (u32 i = old; i < count; ++i)
        processor.m_sent[i] = 0.0f;
}

// Installing the set on destruction means the module sees it only once every parameter has been
// added. Without a parameter component the allocation is simply dropped.
PluginProcessor::ParameterSetup::~ParameterSetup()
{
    Zove::Param::Component& set = m_processor.GetParameterSet();
    if (&set != Strova::Detail::NullInstance<Zove::Param::Component>::instance)
        set.Populate(*m_processor.m_access, *m_allocation);
}

void PluginProcessor::ParameterSetup::AddParameter(WText&& name)
{
    PluginProcessor& processor = m_processor;
    // The index comes from the processor's running count, so parameters must be added in the
    // plug-in's own order. Both converters capture it together with a reference to the processor,
    // and so must not be called after the processor is gone.
    const u32 index = processor.m_parameterCount++;
    Reference<Zove::Param::Converter, false> converter(new (*Strova::Detail::kStandardAllocator) Zove::Param::Converter(
        Zove::Param::ToText([&processor, index](DSP::Integral32 value, WText& text)
                            { processor.ParameterValueToString(index, value, text); }),
        Zove::Param::FromText([&processor, index](const WText& text)
                              { return processor.ParameterStringToValue(index, text); })));
    Reference<Zove::Param::Properties, false> properties(new (*Strova::Detail::kStandardAllocator)
                                                             Zove::Param::Properties(std::move(name), 0.0f, 1.0f, 0.0f,
                                                                                     0.0f, *converter, 3));
    // Parameters past the eighth group share its change bit.
    const u8 mask = u8(1u << std::min(index / kGroupSize, kGroups - 1));
    Zove::Core::Access& access = *processor.m_access;
    m_allocation->AddParam(access, mask, Key(index), properties);
}

// Gives a plain editor client although HasEditor is false, so a window can be served even when no
// plug-in is loaded.
PluginProcessor::Editor* NullProcessor::CreateEditor(Zove::Core::Access&, System::Window& window)
{
    return new (*Strova::Detail::kStandardAllocator) Editor(*this, window);
}
} // namespace Tessaline::Engine
