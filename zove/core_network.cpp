/*
 * Turns the module graph into a flat list of calls and runs it once per block. Edits leave bits in
 * updateFlags; an update then orders the modules reachable from the forced ones, compiles them
 * into one array of 64-bit words and publishes the result as a processor. Process runs whichever
 * processor is current, while the entries' own references keep modules, streams and process data
 * alive. Lock holds processing off through enableMask and busy, so that streams and modules can be
 * changed in place.
 */
#include "zove/core_network.h"

#include "dsp/sample_loads.h"
#include "strova/core/debug.h"
#include "strova/core/type_name.h"
#include "strova/system/base/atomic.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"

namespace Zove::Core
{
using Strova::u32;
using Strova::u64;

Strova::Debug::Namespace& GetLog()
{
    static Strova::Debug::Namespace channel(Strova::ArrayViewOfType<const char>("ZovE"), 255);
    return channel;
}

const Strova::ObjectClass Network::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Network>::value,
                                               "Zove::Core::Network", Strova::Key("Zove::Core::Network"));

namespace
{
// TProcessInfo has seven fields of 8 bytes on a 64-bit platform. A field added there must be
// counted here, or the info would overlap the word after it.
constexpr u32 kInfoWords = 7;
// Stops depths from growing without end around a closed loop of modules.
constexpr Strova::s16 kDepthCap = 1023;

// The per-module timing record of a profiling processor.
class Profiler : public Strova::Debug::Profiler
{
public:
    Profiler(Strova::Debug::Namespace& channel, const Strova::ArrayViewOfType<const char>& name)
        : Strova::Debug::Profiler(channel, name, 4)
    {
    }
};

u32 ProfilerTypeIndex() { return Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Profiler>::value); }
Strova::Address ProfilerAddress() { return Strova::Address(ProfilerTypeIndex(), Strova::Key("")); }

// Must agree with the number of streams AddEntry pushes, since sizes and strides are computed from
// it.
u32 CountPins(const Module& module)
{
    u32 n = 0;
    for (const Pin& pin : module.GetInputs())
        (void)pin, ++n;
    for (const Pin& pin : module.GetOutputs())
        (void)pin, ++n;
    return n;
}

// Connections are never refused, so a stored patch can close a chain of sources on itself:
// such a chain has no head, and its pins resolve as pins without a source.
Stream& Resolve(const Pin& pin)
{
    // head takes two steps for each step of slow, so on a closed chain they meet. For two pins P
    // and Q feeding each other, the second round puts both on P and the starting pin's own stream
    // is returned. On an open chain head stops at the pin without a source, whose stream serves
    // the whole chain.
    const Pin* slow = &pin;
    const Pin* head = &pin;
    while (head->GetSource())
    {
        head = head->GetSource();
        if (!head->GetSource()) break;
        head = head->GetSource();
        slow = slow->GetSource();
        if (slow == head) return pin.GetStream();
    }
    return head->GetStream();
}

using Info = Module::TProcessInfo<false>;

template <bool kRun, bool kProfile> void OnProcess(const Network::Processor& processor, u32 frames)
{
    if constexpr (!kRun)
    {
        (void)processor, (void)frames;
        return;
    }
    else
    {
        Network& network = *processor.network;
        double t = kProfile ? Strova::System::GetHighResTime() : 0.0;
        // busy is raised before the mask is read, while Lock clears the mask before it reads busy.
        // So either this block sees the zero mask or Lock sees the block and waits.
        Strova::System::AtomicStore(network.busy, 1u, Strova::System::kSequential);
        Strova::System::SynchroniseThread();
        // The mask is all ones or zero, so this gives either every entry or none: 5 entries stay 5
        // or become 0.
        const u32 n = processor.entryCount & Strova::System::AtomicLoad(network.enableMask, Strova::System::kAcquire);
        const u64* entry = processor.entries.GetData();
        for (u32 i = 0; i < n; ++i)
        {
            // An entry is the pin count, one stream pointer per pin, the info and, when profiling,
            // a profiler pointer. One input and one output take 1 + 2 + 7 = 10 words, or 11 with
            // profiling.
            const u32 pins = static_cast<u32>(entry[0]);
            Info& info = *reinterpret_cast<Info*>(const_cast<u64*>(entry + 1 + pins));
            if (info.processFunction) info.processFunction(frames, info);
            if constexpr (kProfile)
            {
                const double now = Strova::System::GetHighResTime();
                // Each sample runs from the end of the previous entry to the end of this one; the
                // first also includes the start of this routine.
                reinterpret_cast<Profiler*>(entry[1 + pins + kInfoWords])->AddSample(now - t);
                t = now;
            }
            entry += 1 + pins + kInfoWords + (kProfile ? 1 : 0);
        }
        // The release store pairs with the acquire load in Lock, which therefore sees this block's
        // writes once it reads 0.
        Strova::System::AtomicStore(network.busy, 0u, Strova::System::kRelease);
    }
}

// Indexed by the two low option bits: bit 0 runs the modules and bit 1 selects the profiling
// layout, so options 3 picks the last routine.
constexpr Network::Processor::Routine kOnProcess[4] = {&OnProcess<false, false>, &OnProcess<true, false>,
                                                       &OnProcess<false, true>, &OnProcess<true, true>};

class ProcessorImpl final : public Network::Processor
{
public:
    explicit ProcessorImpl(Network& owner)
    {
        network = &owner;
        // Kept per processor, because options can change later while the entries keep the layout
        // they were built with. The destructor and GetEntries take their stride from this copy.
        profiling = (owner.options & 2) != 0;
        routine = kOnProcess[owner.options & 3];
    }

    // Gives back the references AddEntry took for each kept entry. The walk reads just this
    // processor's own words, so it survives a module being freed on the way.
    ~ProcessorImpl() override
    {
        const u64* entry = entries.GetData();
        for (u32 i = 0; i < entryCount; ++i)
        {
            const u32 pins = static_cast<u32>(entry[0]);
            const Info& info = *reinterpret_cast<const Info*>(entry + 1 + pins);
            if (profiling) Release(entry[1 + pins + kInfoWords]);
            info.processData->ReleaseAtomic();
            for (u32 p = 0; p < pins; ++p)
                Release(entry[1 + p]);
            info.module->ReleaseAtomic();
            entry += 1 + pins + kInfoWords + (profiling ? 1 : 0);
        }
    }

    template <bool kProfile> void Compile()
    {
        const Strova::Sequence<int, Module*>& order = network->order;
        u32 words = 0;
        // Counts every ordered module, including those AddEntry will drop, so the block may end up
        // larger than needed but never has to grow.
        for (const auto& item : order)
            words += 1 + CountPins(*item.value) + kInfoWords + (kProfile ? 1 : 0);
        // One exact block: entry pointers stay valid for the processor's life.
        entries.DoAllocate<false>(words);
        // Goes from the greatest depth down, so sources run before the modules that read them. For
        // A feeding B feeding a forced C the depths are 2, 1 and 0, and the entries come out A, B,
        // C.
        for (u32 k = order.GetSize(); k-- > 0;)
            AddEntry<kProfile>(*order.GetValue(k));
    }

private:
    static void Release(u64 word) { reinterpret_cast<Strova::Object*>(word)->ReleaseAtomic(); }

    template <bool kProfile> void AddEntry(Module& module)
    {
        const u32 start = entries.GetSize();
        const u32 pins = CountPins(module);
        entries.Push(u64(pins));
        u64 hash = 0;
        u32 numInputs = 0;
        auto add = [&](const Pin& pin)
        {
            Stream& stream = Resolve(pin);
            // Taken for every pin at once; given back below if the entry is dropped, otherwise by
            // the destructor.
            stream.RetainAtomic();
            entries.Push(reinterpret_cast<u64>(&stream));
            // Depends on order as well as identity: UIDs 1 then 2 give 35, while 2 then 1 give 67.
            hash = hash * 33u + stream.GetUID();
        };
        for (const Pin& pin : module.GetInputs())
            add(pin), ++numInputs;
        for (const Pin& pin : module.GetOutputs())
            add(pin);
        // Reserves room for the info, which is written in place below.
        for (u32 w = 0; w < kInfoWords; ++w)
            entries.Push(u64(0));
        u64* base = entries.GetData() + start;
        Module::TProcessInfo<true>& info = *reinterpret_cast<Module::TProcessInfo<true>*>(base + 1 + pins);
        info.module = &module;
        // Both arrays lie inside the entry itself, so moving the block would leave these pointers
        // dangling. With one input and one output, inputs is base + 1 and outputs is base + 2.
        info.inputs = reinterpret_cast<Stream**>(base + 1);
        info.numInputs = numInputs;
        info.outputs = info.inputs + numInputs;
        info.numOutputs = pins - numInputs;
        info.processData = &module.GetProcessData();
        info.processFunction = module.processFunction;

        // Bit 0 means changed streams or a reparse mark, bit 1 a recompile mark. A module marked 2
        // whose hash also differs gets 3; one with an equal hash and no marks gets 0 and skips
        // OnConnect.
        Strova::Flags<Strova::u8> flags(static_cast<Strova::u8>((hash != module.streamHash ? 1 : 0) | module.changeFlags));
        if (hash != module.streamHash) module.streamHash = hash;
        if (flags.value != 0)
        {
            module.OnConnect(flags, info);
            // OnConnect may have replaced the data and the function. Both are stored on the
            // module, because a later compile that skips OnConnect fills the info from there.
            module.SetProcessDataQuietly(*info.processData);
            module.processFunction = info.processFunction;
            // Also clears a mark the module set on itself during OnConnect.
            module.changeFlags = 0;
        }
        if (info.processFunction)
        {
            ++entryCount;
            // Taken after OnConnect, so the reference is on the data the entry will actually use.
            info.processData->RetainAtomic();
            module.RetainAtomic();
            if constexpr (kProfile)
            {
                Strova::Object* found = nullptr;
                // The profiler is stored on the module and found again by later compiles, so its
                // samples carry over from one processor to the next.
                module.OnQueryObject(ProfilerAddress(), found);
                if (!found)
                {
                    found = new (*Strova::Detail::kStandardAllocator) Profiler(GetLog(), Strova::Debug::GetTypeName(module));
                    module.OnStoreObject(ProfilerAddress(), Strova::Reference<Strova::Object>(found));
                }
                // The processor's own reference: switching profiling off removes the module's
                // while this processor may still be current.
                found->RetainAtomic();
                entries.Push(reinterpret_cast<u64>(found));
            }
        }
        else
        {
            // Without a process function the module gets no entry. Only the streams have been
            // retained at this point, so they alone are released before the words are cut off.
            for (u32 p = 0; p < pins; ++p)
                Release(base[1 + p]);
            entries.SetSize(start);
        }
    }
};

ProcessorImpl* Compiled(Network& network)
{
    ProcessorImpl* processor = new (*Strova::Detail::kStandardAllocator) ProcessorImpl(network);
    if (processor->profiling)
        processor->Compile<true>();
    else
        processor->Compile<false>();
    Strova::System::SynchroniseThread();
    return processor;
}

void SetAllVariables(const Network& network, Stream& stream)
{
    for (const auto& item : network.variables)
        stream.OnSetVariable(Strova::Key(item.key), item.value);
}
} // namespace

struct NetworkPrivate
{
    // Walks from a module to its sources and leaves each with the length of the longest path found
    // to it. If D reads A and B, and B reads A, then A is first given 1 and later 2 through B,
    // which puts it before B.
    static void Parse(Network& network, Module& module, Strova::s16 depth, Strova::Array<Module*>& reached)
    {
        if (depth > module.depth) module.depth = depth;
        if (module.visited)
        {
            // On a loop each turn raises the depth again until it passes the cap, which ends the
            // recursion.
            if (module.depth > kDepthCap) return;
            for (Pin& pin : module.GetInputs())
                if (Pin* source = pin.GetSource())
                    Parse(network, source->GetModule(), static_cast<Strova::s16>(module.depth + 1), reached);
            return;
        }
        module.visited = true;
        reached.Push(&module);
        for (Pin& pin : module.GetOutputs())
        {
            if (Pin* source = pin.GetSource())
            {
                Parse(network, source->GetModule(), static_cast<Strova::s16>(module.depth + 1), reached);
                // A pin with a source is resolved through it, so a stream of its own is dropped.
                // Being back on the default also means it gets a fresh stream once it loses that
                // source.
                pin.SetStream(*pin.GetStreamClass().defaultStream);
            }
            else if (pin.HasDefaultStream())
            {
                // An output at the head of a chain needs its own stream, or modules would write
                // into the shared default. It is kept by later parses, so the UID, and with it the
                // stream hash, stays the same.
                Stream* stream = pin.GetStreamClass().create();
                pin.SetStream(*stream);
                // The new stream missed the earlier SetVariable calls.
                SetAllVariables(network, *stream);
            }
        }
        for (Pin& pin : module.GetInputs())
        {
            if (Pin* source = pin.GetSource())
            {
                Parse(network, source->GetModule(), static_cast<Strova::s16>(module.depth + 1), reached);
                pin.SetStream(*pin.GetStreamClass().defaultStream);
            }
        }
    }

    static void Reparse(Network& network)
    {
        // Append moves the token out of incoming, which is what advances the loop. Modules created
        // during these calls join incoming and are handled too.
        while (Token<Module>* token = network.incoming.GetFirst())
        {
            for (const auto& item : network.variables)
                token->module->OnSetVariable(Strova::Key(item.key), item.value);
            network.members.Append(*token);
        }
        for (Token<Module>& token : network.members)
        {
            // Below any real depth, so the first visit sets it; modules that are not reached keep
            // -1.
            token.module->depth = -1;
            token.module->visited = false;
        }
        Strova::Array<Module*> reached;
        // Each module is pushed on its first visit alone, so the member count is enough room.
        reached.DoAllocate<false>(network.members.GetCount());
        // Forced modules start at depth 0, and one that also feeds another reached module is
        // pushed deeper by that path.
        for (u32 i = 0; i < network.forceActive.GetSize(); ++i)
            Parse(network, *network.forceActive[i], 0, reached);
        network.order.Clear();
        for (Module* module : reached)
            network.order.Insert(module->depth, module);
    }

    static void CompileAndPublish(Network& network)
    {
        network.processors.Publish(*Compiled(network));
        // Cleared after compiling, so marks raised by OnConnect in this pass do not start another
        // update.
        network.updateFlags = 0;
    }

    static void Update(Network& network)
    {
        switch (network.updateFlags & 3)
        {
        case 0:
            return;
        case 1:
        // A reparse ends in a compile, so both bits together need nothing beyond case 1.
        case 3:
            Reparse(network);
            CompileAndPublish(network);
            return;
        case 2:
            CompileAndPublish(network);
            return;
        }
    }

    static void OnClock(void* context)
    {
        // Samples read in the background reach their holders before the patch is rebuilt.
        DSP::BackgroundLoads::HandOver();
        static_cast<Network*>(context)->Refresh();
    }
};

Strova::Array<Module::TProcessInfo<false>*> Network::Processor::GetEntries() const
{
    Strova::Array<Module::TProcessInfo<false>*> result;
    const u64* entry = entries.GetData();
    for (u32 i = 0; i < entryCount; ++i)
    {
        const u32 pins = static_cast<u32>(entry[0]);
        // These point into the processor's block and are valid no longer than the processor.
        result.Push(reinterpret_cast<Module::TProcessInfo<false>*>(const_cast<u64*>(entry + 1 + pins)));
        entry += 1 + pins + kInfoWords + (profiling ? 1 : 0);
    }
    return result;
}

// Compiled reads options and order in the middle of construction, so both must be declared before
// processors. The order is still empty, which gives Process a processor without entries to run
// before the first update.
Network::Network() : processors(*Compiled(*this)) { m_class = &kObjectType; }

Network::~Network()
{
    // Done in the destructor's body, so the process data is let go while the network's members
    // still exist.
    for (Token<Module>& token : members)
        token.module->SetProcessDataQuietly(Strova::Detail::gNullObject);
}

void Network::RegisterStream(const Strova::ObjectClass* record, Stream* (*create)())
{
    StreamClass entry;
    entry.record = record;
    entry.create = create;
    entry.defaultStream = create();
    const u64 key = reinterpret_cast<u64>(record);
    // Registering a class again overwrites its entry, and pins that point at the entry use the new
    // create function from then on.
    if (StreamClass* old = registry.SearchValue(key))
        *old = std::move(entry);
    else
        registry.Insert(key, std::move(entry));
}

StreamClass* Network::FindStreamClass(const Strova::ObjectClass& record)
{
    return registry.SearchValue(reinterpret_cast<u64>(&record));
}

DSP::Integral32 Network::GetVariable(Strova::Key key, DSP::Integral32 fallback) const
{
    const DSP::Integral32* value = variables.SearchValue(key.value);
    return value ? *value : fallback;
}

void Network::SetVariable(Strova::Key key, DSP::Integral32 value)
{
    // Keeps blocks from running entries while streams and modules take the new value.
    Lock lock(*this);
    if (DSP::Integral32* stored = variables.SearchValue(key.value))
        *stored = value;
    else
        variables.Insert(key.value, value);
    // Default streams are shared by many pins, so they are told once here and skipped in the pin
    // loops below.
    for (auto& item : registry)
        item.value.defaultStream->OnSetVariable(key, value);
    auto visit = [&](Modules& list)
    {
        for (Token<Module>& token : list)
        {
            Module& module = *token.module;
            // A module nobody holds yet must not be freed by this visit.
            Strova::Reference<Module, false> hold(module.GetRetainCount() ? &module : nullptr);
            module.OnSetVariable(key, value);
            for (Pin& pin : module.GetInputs())
                if (!pin.HasDefaultStream()) pin.GetStream().OnSetVariable(key, value);
            for (Pin& pin : module.GetOutputs())
                if (!pin.HasDefaultStream()) pin.GetStream().OnSetVariable(key, value);
            // With the mark below, makes OnConnect run again on every module the next compile
            // reaches.
            module.streamHash = 0;
            module.MarkReparse();
        }
    };
    // Can hold modules under an outer Lock, since a nested one does not update. Reparse will give
    // them all variables again, so OnSetVariable must bear repeats.
    visit(incoming);
    visit(members);
    // Has the outermost Lock rebuild the processor on its way out, even when the network has no
    // modules.
    updateFlags |= 1;
    ++changeCounter;
}

void Network::Refresh()
{
    NetworkPrivate::Update(*this);
    processors.Sweep();
    // The size is read on each turn, so a call may add listeners. One that removes itself shifts
    // the next into its place, and that one is missed in this round.
    for (u32 i = 0; i < refreshCalls.GetSize(); ++i)
        refreshCalls[i].call(refreshCalls[i].context);
}

void Network::AddRefreshCall(RefreshCall call, void* context) { refreshCalls.Push(RefreshListener{call, context}); }

void Network::RemoveRefreshCall(RefreshCall call, void* context)
{
    // Removes one matching pair, the latest; a pair added twice must be removed twice.
    for (u32 i = refreshCalls.GetSize(); i-- > 0;)
        if (refreshCalls[i].call == call && refreshCalls[i].context == context)
        {
            refreshCalls.Remove(i);
            return;
        }
}

void Network::EnableAutoRefresh(bool enable)
{
    if (enable)
        autoRefresh = Strova::System::CreateListener(Strova::System::kNotificationClock, this, &NetworkPrivate::OnClock).Get();
    else
        autoRefresh = &Strova::Detail::gNullObject;
}

void Network::EnableProfiling(bool enable)
{
    Lock lock(*this);
    if (enable)
        options |= 2;
    else
    {
        for (Token<Module>& token : members)
            token.module->OnRemoveObject(ProfilerAddress());
        options = static_cast<Strova::u8>(options & ~2u);
    }
    // The new option bits take effect when the processor is rebuilt, which sets both the routine
    // and the entry layout.
    updateFlags |= 1;
    ++changeCounter;
}

void Network::SetMainThread()
{
    for (Token<Module>& token : incoming)
        token.module->OnSetMainThread();
    for (Token<Module>& token : members)
        token.module->OnSetMainThread();
    // A module can be in a list and in a published processor as well, so OnSetMainThread must bear
    // being called more than once.
    for (u32 i = 0; i < processors.GetPublishedCount(); ++i)
        for (Module::TProcessInfo<false>* info : processors.GetPublished(i)->GetEntries())
            info->module->OnSetMainThread();
}

void Network::Process(u32 frames)
{
    // Stays in scope until the routine returns, so the processor is held for the whole block.
    DSP::ReferenceMT<Processor>::Read current(processors);
    current->routine(*current, frames);
}

Network::Lock::Lock(Network& network) : m_network(network)
{
    // Nested locks just count; the outermost one stops processing and starts it again.
    if (network.lockCount++ != 0) return;
    Strova::Debug::Detail::Print(GetLog(), Strova::Debug::kLogWarning, "Network::Lock");
    NetworkPrivate::Update(network);
    // Blocks that start after this run no entries. One already past its read of the mask finishes
    // normally, and the loop below waits for it.
    Strova::System::AtomicStore(network.enableMask, 0u, Strova::System::kSequential);
    Strova::System::SynchroniseThread();
    while (Strova::System::AtomicLoad(network.busy, Strova::System::kAcquire) != 0)
    {
        Strova::Debug::Detail::Print(GetLog(), Strova::Debug::kLogWarning, "*** Blocking ***");
        Strova::System::SuspendThread(10);
    }
}

Network::Lock::~Lock()
{
    if (--m_network.lockCount != 0) return;
    // Rebuilds before processing resumes, so the first block after the lock already runs the
    // edited network.
    NetworkPrivate::Update(m_network);
    m_network.processors.Sweep();
    // Reopened last. The release store pairs with the acquire load of the mask in OnProcess, so a
    // block that sees all ones also sees the changes made under the lock.
    Strova::System::AtomicStore(m_network.enableMask, 0xFFFFFFFFu, Strova::System::kRelease);
}
} // namespace Zove::Core
