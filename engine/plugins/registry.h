#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/data/dynamic.h"
#include "strova/system/libraries/dynamic_library.h"

namespace Tessaline::Engine
{
// The one list per process of the plug-ins in the user's VST folders: their records, the files
// whose scan failed, and the loaded plug-in libraries. Reached as Plugin::Registry.
//
// Thread: main thread, for every operation; GetProgress may be read from any thread.
class PluginRegistry : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    enum Notification : Strova::u32
    {
        kScanStarted = 0,
        kScanFinished = 1,
        kListChanged = 2,
    };
    using Records = Strova::Array<Strova::Data::Dynamic>;
    using Jobs = Strova::Sequence<Strova::Array<wchar_t>, Strova::u32>;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using LibraryRef = Strova::Reference<Strova::System::DynamicLibrary>;
    using CreateLibrary = LibraryRef (*)(WView path);
    using DeinitLibrary = void (*)(Strova::System::DynamicLibrary& library);

    // The singleton, built by the first call, whose flag alone counts: true opens the registry
    // file for writing and allows the start-up scan. The caller gets no reference; holders
    // that keep it take their own, and the last release destroys it.
    static PluginRegistry& Aquire(bool writable);
    // Whether the singleton exists, without building it.
    static bool IsAwake();

    // A scan: (a, forget the failed set, full rescan). The failed set is forgotten every time.
    virtual void Refresh(bool a, bool b, bool full) = 0;
    // The registry file is open and carries the registry's key; no scan starts otherwise.
    virtual bool Status() const = 0;
    // The running Scanlet jobs by path, with the seconds since each started.
    virtual Jobs GetCurrentScanJobs() const = 0;
    virtual void AbortScanJob(WView path) = 0;
    // Stops the scan: the running jobs are aborted and no further job starts.
    virtual void AbortScan() = 0;
    virtual const Records& GetPlugins() const = 0;
    virtual bool IsScanning() const = 0;
    virtual const float& GetProgress() const = 0;
    // The shared library of a plug-in file: loaded by create once and kept while a holder
    // other than the cache has it; unloaded (deinit, then released) at the next retrieval
    // after the last holder let go. A failed load gives the null library and is not kept.
    virtual LibraryRef RetrieveDynamicLibrary(WView path, CreateLibrary create, DeinitLibrary deinit) = 0;

    Strova::Signal<Strova::u32>& GetSignal() { return m_signal; }
    Strova::u32 GetChangeCounter() const { return m_changeCounter; }

protected:
    PluginRegistry();
    ~PluginRegistry() override;

    Strova::u32 m_changeCounter = 0;
    Strova::Signal<Strova::u32> m_signal;
};
} // namespace Tessaline::Engine
