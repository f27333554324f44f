#pragma once
// The registry's implementation and its scanner; private to the plug-in host.
#include "engine/plugins/registry.h"
#include "strova/core/reference_mt.h"
#include "strova/core/tuple.h"
#include "strova/file/dozadere.h"
#include "strova/file/property_set.h"
#include "strova/system/common_signal.h"
#include "strova/system/files/file.h"
#include "strova/system/tasks/task.h"

#include <set>
#include <utility>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Paths = Strova::Sequence<Strova::Array<wchar_t>>;

class PluginRegistryImplBase : public PluginRegistry
{
public:
    struct CacheEntry
    {
        Strova::System::DynamicLibrary* library = nullptr;
        DeinitLibrary deinit = nullptr;
    };
    using Cache = Strova::Sequence<u64, CacheEntry>;

    PluginRegistryImplBase();
    ~PluginRegistryImplBase() override;

    void Refresh(bool, bool, bool) override {}
    bool Status() const override { return false; }
    Jobs GetCurrentScanJobs() const override { return Jobs(); }
    void AbortScanJob(WView) override {}
    void AbortScan() override {}
    const Records& GetPlugins() const override { return m_records; }
    bool IsScanning() const override { return false; }
    const float& GetProgress() const override { return m_progress; }
    LibraryRef RetrieveDynamicLibrary(WView path, CreateLibrary create, DeinitLibrary deinit) override;

    static u64 LibraryKey(WView path);

    Records m_records;
    Cache m_cache;
    float m_progress = 0.0f;
};

class PluginRegistryImpl : public PluginRegistryImplBase
{
public:
    class Scanner;
    class ScanJob;

    static constexpr u64 kClientKey = u64(Strova::Key("Plugins").value) << 32;
    static constexpr u64 kIndex = (u64(Strova::Key("Index").value) << 32) | 1u;
    static constexpr u64 kFailed = Strova::Key("Failed").value;

    explicit PluginRegistryImpl(bool writable);
    ~PluginRegistryImpl() override;

    void Refresh(bool a, bool b, bool full) override;
    bool Status() const override { return m_file->ClientHeaderMatches(); }
    Jobs GetCurrentScanJobs() const override;
    void AbortScanJob(WView path) override;
    void AbortScan() override;
    bool IsScanning() const override { return !m_scanner.IsNull(); }

    void StartScan(bool a, bool forgetFailed, bool full, bool unused = false);
    static Strova::Array<u8> Open(const Strova::File::Dozadere& file, u64 key);
    // Whether another holder keeps the existing file's lock.
    static bool HeldElsewhere(WView path);
    // The lists of the file as another holder last committed them, read from a copy.
    void ReadCopy(WView path);
    // "64bit" + "Plugins.dat" in the user-support product folder; empty without one.
    static Strova::Array<wchar_t> FilePath();
    // A read-only registry takes the file when its holder has gone, else reads the holder's
    // list again and says it is read-only; answers whether this registry now holds the file.
    bool TakeOverFile();
    // Tells the user that the list is another program's; at the first clock tick, when the
    // instances that show it exist, and at each refused scan.
    static void PostReadOnly();
    static void OnReadOnlyClock(void* registry);
    void OnPrefsNotification(u32 notification);

    // Stored forms of the two partitions; reading stops at the partition's end.
    static Strova::Array<u8> EncodeIndex(const Records& records);
    static void DecodeIndex(Strova::ArrayViewOfType<const u8> bytes, Records& records);
    static Strova::Array<u8> EncodeFailed(const Paths& failed);
    static void DecodeFailed(Strova::ArrayViewOfType<const u8> bytes, Paths& failed);
    void WriteFile();

    Strova::File::PropertySet::Listener m_settingsListener;
    Strova::Reference<Strova::File::Dozadere> m_file;
    Strova::Array<Strova::Array<wchar_t>> m_folders;
    Paths m_failed;
    Strova::Reference<Scanner, false> m_scanner;
    bool m_readOnly = false;
    Strova::Reference<Strova::System::Common::Callback> m_readOnlyClock;
};

class PluginRegistryImpl::ScanJob : public Strova::Object
{
public:
    ScanJob(Scanner& scanner, Strova::Array<wchar_t> path, Strova::Array<wchar_t> output);
    // Ends the job: a running process is terminated and reported as aborted. The job leaves
    // the scanner's list, which may release it.
    void Abort();

    Scanner* m_scanner;
    Strova::Array<wchar_t> m_path;
    Strova::Array<wchar_t> m_output;
    Strova::Reference<Strova::System::Task> m_process;
};

class PluginRegistryImpl::Scanner : public Strova::Object
{
public:
    enum MsgType : u32
    {
        kStarted = 0,
        kRecord = 1,
        kFailedScan = 2,
        kAborted = 3,
        kRemoved = 4,
        // The validator program is missing: its path, then u32 the files left unscanned.
        kNoScanlet = 5,
    };
    using Message = Strova::ObjectOf<Strova::Tuple<u32, Strova::Array<u8>>>;
    using AbortSet = Strova::ObjectOf<Paths>;
    static constexpr u32 kQueueSize = 16;
    static constexpr u32 kPollMilliseconds = 50;
    static constexpr u32 kJobSeconds = 60;
    // How long an aborted Scanlet may take to end when asked before it is killed.
    static constexpr u32 kGraceMilliseconds = 500;

    Scanner(PluginRegistryImpl& registry, u32 parallel);
    ~Scanner() override;

    // Thread: main thread.
    static void OnStart(void* scanner);
    static void OnRefresh(void* scanner);
    void Abort(WView path);
    // Handles every queued message; answers whether any was there.
    bool Drain();
    // Clears the run flag and waits for the worker, handling what it queues meanwhile.
    void StopAndWait();
    bool IsWorkerBusy() const;

    // Thread: the worker.
    void Run(Strova::Array<Strova::Array<wchar_t>> folders);
    void WaitForCurrentJobs();
    void QueueMsg(MsgType type, Strova::Array<u8>&& bytes);
    // Ends the jobs' processes and drops the jobs; each that was running is reported aborted.
    void AbortJobs(const Strova::Array<Strova::Reference<ScanJob>>& jobs);
    bool Running() const;

    struct NewFile
    {
        Strova::Array<wchar_t> folder;
        Strova::Array<wchar_t> relative;
    };
    struct CollectFiles
    {
        // A plug-in file as the walk reached it, with the file it is on disk.
        struct Reached
        {
            Strova::Array<wchar_t> folder;
            Strova::Array<wchar_t> relative;
            Strova::Array<char> real;
        };
        Scanner& scanner;
        Strova::Sequence<Strova::Array<wchar_t>, bool>& known;
        // Each real folder (device, inode) is walked once, however many links lead to it.
        std::set<std::pair<u64, u64>> entered;
        // The paths by which the walk reached a folder it had already walked.
        Strova::Array<Strova::Array<wchar_t>> revisits;
        Strova::Array<Reached> reached;
        // A stop request ended the walk early: what it did not reach may still be there.
        bool cut = false;
        void Recurse(WView folder, WView relative);
        void Add(WView folder, WView relative);
        // After the walk: a file reached by several paths (two search folders, links) counts
        // once, under the path the registry knows, else the first one found. Known paths of
        // the other routes stay unseen, so they are removed.
        void Choose();
    };

    // The output file's name for the job: the counter's two bytes in hex, low byte first.
    static Strova::Array<wchar_t> JobName(Strova::u16 counter);
    static bool HoldsRecord(Strova::ArrayViewOfType<const u8> result);
    // How many Scanlet processes may run at once: the setting, at most the processors less
    // two, at least one.
    static u32 ParallelLimit(u32 processors, u32 setting);
    // The Scanlet program for this build, or an empty path when there is none.
    static Strova::Array<wchar_t> FindScanlet();
    static Strova::Array<u8> EncodePath(WView path);
    static bool DecodePath(Strova::ArrayViewOfType<const u8> bytes, Strova::Array<wchar_t>& path);

    PluginRegistryImpl* m_registry;
    u8 m_changed = 0;
    u8 m_run = 1;
    u32 m_parallel;
    DSP::ReferenceMT<AbortSet> m_abortSet;
    Strova::Reference<Strova::System::Common::Callback> m_clock;
    Strova::Array<Strova::ArrayViewOfType<const wchar_t>> m_extensions;
    Strova::Array<NewFile> m_newFiles;
    Strova::Array<wchar_t> m_tempFolder;
    Strova::Array<Strova::Reference<ScanJob>> m_jobs;
    Strova::Reference<Message> m_queue[kQueueSize];
    u32 m_writeIndex = 0;
    u32 m_readIndex = 0;
    u32 m_found = 0;
    Strova::Sequence<Strova::Array<wchar_t>, Strova::Tuple<u64, u32>> m_currentJobs;
    Strova::Reference<Strova::System::File> m_logFile;
    u64 m_logPosition = 0;
    Strova::Reference<Strova::System::Task> m_worker;
    u32 m_started = 0;
    // The validator program; found when new files need it, unless set before the scan starts.
    Strova::Array<wchar_t> m_scanlet;
};
} // namespace Tessaline::Engine
