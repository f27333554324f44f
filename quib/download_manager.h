#pragma once
#include "quib/clock.h"
#include "quib/web_client.h"
#include "strova/core/function.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/file/lock.h"
#include "strova/file/stream.h"
#include "strova/system/tasks/task.h"

#include <atomic>

namespace Quib
{
using namespace Strova;

// Large files fetched in the background over HTTPS into the product's "downloads" folder,
// resumed after a restart, shared between running instances through the data file's lock and
// handed to the installer of their action. One per process, made by Wake; it ends itself when
// nothing is left to do. Main thread, apart from the transfers and installs on workers.
class DownloadManager : public Object
{
public:
    static const ObjectClass kObjectType;

    enum Status : u32
    {
        kStatusNone = 0,
        kStatusElsewhere = 1,
        kStatusDownloading = 2,
        kStatusPaused = 3,
        kStatusPendingInstall = 4,
        kStatusInstalling = 5,
        kStatusDone = 6,
        kStatusCancelled = 7,
        kStatusNoHeaders = 8,
        kStatusFailed = 9,
    };
    static constexpr u32 kMaxTransfers = 5;

    class Item : public Object
    {
    public:
        static const ObjectClass kObjectType;
        Item() { m_class = &kObjectType; }
        // 1 pauses, 2 cancels.
        void Abort(u8 code);

        Array<char> url;
        Key action;
        Array<u8> clientData;
        std::atomic<u32> status{kStatusNone};
        Reference<File::Detail::Lock> lock;
        // This process took the lock (the lock itself goes before the files are deleted).
        bool owned = false;
        File::OutStream stream;
        // Total (0xFFFFFFFF while unknown) and received.
        velmo::Detail::Progress progress{0x7FFFFFFFu, 0u};
        float installProgress = 0;
        std::atomic<u8> abort{0};
        System::Task::RunFlagStruct runFlag;
        Reference<System::Task> task;
    };

    using InstallFunction = FnOfType<bool(const Item& item, ArrayViewOfType<const wchar_t> path, float& progress)>;
    using CompletionFunction = FnOfType<void(const Item& item)>;
    struct Installer
    {
        InstallFunction install;
        CompletionFunction completion;
    };

    struct Private;

    DownloadManager();
    ~DownloadManager() override;

    static Reference<DownloadManager> Wake();
    // The manager while one exists, or null.
    static DownloadManager* Find();

    void RegisterInstaller(Key action, const InstallFunction& install, const CompletionFunction& completion);
    // With no "WebServer" set nothing starts and nothing is recorded. A download this process
    // cannot write (the downloads folder, its lock or its record refused) is put in `history`
    // as failed at once.
    u32 Start(ArrayViewOfType<const char> url, Key action, ArrayViewOfType<const u8> clientData);
    void Cancel(u32 key);
    void ClearHistory() { history.Clear(); }

    // The key of a URL and the name of its data file.
    static u32 GetKey(ArrayViewOfType<const char> url);
    Array<wchar_t> GetTempFilename(u32 key) const;
    // Reads a record file (outside bytes, read bounded) into the item.
    static void RestoreRecord(Item& item, ArrayViewOfType<const u8> bytes);

    Signal<> signal;
    Array<wchar_t> folder;
    Sequence<Key, Installer> installers;
    Sequence<Key, Reference<Item>> items;
    Sequence<Key, Reference<Item>> history;
    Clock clock;
    std::atomic<u32> transfers{0};
    std::atomic<u32> installs{0};
};
} // namespace Quib
