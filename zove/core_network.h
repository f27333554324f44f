#pragma once
#include "strova/system/base/atomic.h"
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/reference_mt.h"
#include "strova/core/sequence.h"
#include "zove/core_module.h"

namespace Strova::Debug
{
class Namespace;
}

namespace Zove::Core
{
// The module network's diagnostics channel, "ZovE".
Strova::Debug::Namespace& GetLog();

// The modules of a patch, the stream classes and variables they share, and the compiled
// processor the audio thread runs. Edits only mark; the marks are applied by the lock,
// Refresh and the auto-refresh clock. Main thread only, apart from Process.
class Network : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // An immutable compiled form of the network: entries of (N, N stream pointers, the
    // module's process information[, profiler]) in 64-bit words, deepest module first.
    class Processor : public Strova::Object
    {
    public:
        using Routine = void (*)(const Processor& processor, Strova::u32 frames);

        Routine routine = nullptr;
        Network* network = nullptr;
        bool profiling = false;
        Strova::u32 entryCount = 0;
        Strova::Array<Strova::u64> entries;

        // The process information of each entry, in processing order.
        Strova::Array<Module::TProcessInfo<false>*> GetEntries() const;
    };

    // Keeps the audio thread out of the network. Nestable on the main thread: the first
    // holder applies pending changes and waits for the block in progress; the last applies
    // them again and lets the audio thread back in.
    class Lock
    {
    public:
        explicit Lock(Network& network);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Network& m_network;
    };

    using Modules = Strova::List<Token<Module>, Strova::ListPolicy<false, true>>;

    Network();
    ~Network() override;

    void RegisterStream(const Strova::ObjectClass* record, Stream* (*create)());
    template <class T> void RegisterStream()
    {
        RegisterStream(&T::kObjectType, []() -> Stream* { return new (*Strova::Detail::kStandardAllocator) T(); });
    }
    StreamClass* FindStreamClass(const Strova::ObjectClass& record);

    void SetVariable(Strova::Key key, DSP::Integral32 value);
    DSP::Integral32 GetVariable(Strova::Key key, DSP::Integral32 fallback) const;

    // Applies what the marks ask for, frees the processors the audio thread let go of, then makes
    // the refresh calls.
    void Refresh();
    // A call every Refresh makes after its compile and sweep, for work a module does at a refresh
    // whether or not the compile reaches it. Added and removed on the main thread; the context
    // must be removed before it goes.
    using RefreshCall = void (*)(void* context);
    void AddRefreshCall(RefreshCall call, void* context);
    void RemoveRefreshCall(RefreshCall call, void* context);
    void EnableAutoRefresh(bool enable);
    void EnableProfiling(bool enable);
    bool ProfilingEnabled() const { return (options & 2) != 0; }
    void SetMainThread();

    // Audio thread: runs the current processor once for a block of frames.
    void Process(Strova::u32 frames);

    const Processor& GetCurrentProcessor() const { return *processors.GetCurrent(); }
    Strova::u32 GetProcessorCount() const { return processors.GetPublishedCount(); }
    Strova::u32 GetEnableMask() const { return Strova::System::AtomicLoad(enableMask, Strova::System::kAcquire); }
    Strova::u32 GetBusy() const { return Strova::System::AtomicLoad(busy, Strova::System::kAcquire); }
    Strova::u32 GetLockCount() const { return lockCount; }
    const Strova::Sequence<int, Module*>& GetOrder() const { return order; }
    const Strova::Array<Module*>& GetForceActive() const { return forceActive; }

    struct RefreshListener
    {
        RefreshCall call;
        void* context;
    };
    // First, so it outlasts the members whose release may free a module that removes its call.
    Strova::Array<RefreshListener> refreshCalls;
    Strova::u32 changeCounter = 0;
    Strova::Reference<Strova::Object, false> autoRefresh;
    Strova::u8 updateFlags = 0;
    Strova::u8 options = 1;
    Strova::Sequence<Strova::u64, StreamClass> registry;
    Strova::Sequence<Strova::u32, DSP::Integral32, Strova::StandardCompare, true> variables;
    Modules incoming;
    Modules members;
    Strova::Array<Module*> forceActive;
    Strova::Sequence<int, Module*> order;
    DSP::ReferenceMT<Processor> processors;
    Strova::u32 lockCount = 0;
    Strova::u32 enableMask = 0xFFFFFFFFu;
    Strova::u32 busy = 0;
};
} // namespace Zove::Core
