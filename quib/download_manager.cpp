#include "strova/system/base/atomic.h"
#include "quib/download_manager.h"

#include "quib/library.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/file/log.h"
#include "strova/file/property_set.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"

#include <chrono>
#include <thread>

namespace Quib
{
const ObjectClass DownloadManager::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<DownloadManager>::value,
                                               "Quib::DownloadManager", Key("Quib::DownloadManager")};
const ObjectClass DownloadManager::Item::kObjectType{&Object::kObjectType,
                                                     &RunTimeTypeIndex<DownloadManager::Item>::value,
                                                     "Quib::DownloadManager::Item", Key("Quib::DownloadManager::Item")};

using Item = DownloadManager::Item;

namespace
{
template <class S> void EraseKey(S& sequence, Key key)
{
    const s32 at = sequence.Search(key);
    if (at >= 0) sequence.Remove(static_cast<u32>(at));
}
} // namespace

struct DownloadManager::Private
{
    static constexpr ArrayViewOfType<const wchar_t> kInf{L".inf"};
    static constexpr Key kURL{"URL"};
    static constexpr Key kAction{"Action"};
    static constexpr Key kClientData{"ClientData"};
    static constexpr Key kPaused{"Paused"};
    static constexpr u32 kPollMilliseconds = 500;

    static Address StoreAddress()
    {
        return Address(Data::Detail::TypeIndexOf<DownloadManager>(), Key());
    }

    static Array<wchar_t> RecordPath(const DownloadManager& manager, u32 key)
    {
        Array<wchar_t> path = manager.GetTempFilename(key);
        path.Push(kInf);
        return path;
    }

    static Array<u8> ReadFile(ArrayViewOfType<const wchar_t> path)
    {
        Array<u8> bytes;
        if (!System::Exists(path)) return bytes;
        Reference<System::File> file = System::File::CreateRead(path, false);
        const u64 size = file->GetSize();
        if (!file->Status() || size > 0x1000000u) return bytes;
        bytes.SetSize(static_cast<u32>(size));
        if (file->Read(bytes.GetData(), bytes.GetSize()) != bytes.GetSize()) bytes.Clear();
        return bytes;
    }

    static bool WriteFile(ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const u8> bytes)
    {
        Reference<System::File> file = System::File::CreateWrite(path, false);
        file->SetPosition(0);
        file->Truncate();
        file->Write(bytes.GetData(), bytes.GetSize());
        file->Sync();
        return file->Status();
    }

    static bool StoreItem(DownloadManager& manager, u32 key, ArrayViewOfType<const char> url, Key action,
                          ArrayViewOfType<const u8> clientData)
    {
        File::PropertySet record;
        Detail::StoreSetting(record, kURL, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(url.GetData()), url.GetSize()));
        Detail::StoreSetting(record, kAction, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&action.value), 4));
        Detail::StoreSetting(record, kClientData, clientData);
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        record.Encode(encoder);
        return WriteFile(RecordPath(manager, key).GetView(), bytes.GetView());
    }

    // A download this process cannot write for goes to the history as failed at once, so that
    // whoever confirmed it can tell the user instead of nothing happening.
    static void Refuse(DownloadManager& manager, u32 key, ArrayViewOfType<const char> url, Key action,
                       ArrayViewOfType<const u8> clientData)
    {
        Reference<Item> item(new (*Strova::Detail::kStandardAllocator) Item());
        item->url = Array<char>(url);
        item->action = action;
        item->clientData = Array<u8>(clientData);
        item->status = kStatusFailed;
        Get<0>(item->progress) = 0;
        Get<1>(item->progress) = 0xFFFFFFFFu;
        Debug::Print(File::log, "Quib::DownloadManager: cannot write the download of", FileName(item->url));
        EraseKey(manager.history, Key(key));
        manager.history.Insert(Key(key), item);
        manager.signal.Notify();
    }

    // Record files come from disk: read through the bounded decoder, and an action of fewer
    // than four bytes leaves the empty key.
    static void RestoreItem(Item& item, ArrayViewOfType<const u8> bytes)
    {
        File::PropertySet record;
        Data::Decoder decoder(bytes);
        record.Decode(decoder);
        if (File::ByteArray* url = Detail::FindSetting(record, kURL))
            item.url = Array<char>(ArrayViewOfType<const char>(reinterpret_cast<const char*>(url->GetData()), url->GetSize()));
        if (File::ByteArray* data = Detail::FindSetting(record, kClientData))
            item.clientData = Array<u8>(ArrayViewOfType<const u8>(data->GetData(), data->GetSize()));
        ArrayViewOfType<const u8> action = Detail::GetSetting(record, kAction);
        if (action.GetSize() >= 4)
        {
            u32 value;
            std::memcpy(&value, action.GetData(), 4);
            item.action = Key(value);
        }
        ArrayViewOfType<const u8> paused = Detail::GetSetting(record, kPaused);
        item.status = !paused.Empty() && (paused[0] & 1) ? kStatusPaused : kStatusDownloading;
    }

    static void StartItem(DownloadManager& manager, u32 key, Reference<File::Detail::Lock> lock)
    {
        EraseKey(manager.history, Key(key));
        Array<u8> record = ReadFile(RecordPath(manager, key).GetView());
        if (record.Empty()) return;
        Reference<Item>* found = manager.items.SearchValue(Key(key));
        if (!found) found = &manager.items.Insert(Key(key), Reference<Item>(new (*Strova::Detail::kStandardAllocator) Item()));
        Item& item = **found;
        item.status = kStatusNone;
        Get<0>(item.progress) = 0x7FFFFFFFu;
        Get<1>(item.progress) = 0;
        item.installProgress = 0;
        item.abort = 0;
        item.runFlag.run = 1;
        RestoreItem(item, record.GetView());
        DownloadManager* owner = &manager;
        Item* target = &item;
        if (lock->IsHeld())
        {
            item.lock = lock;
            item.owned = true;
            Reference<System::File> file =
                System::File::CreateWrite(manager.GetTempFilename(GetKey(item.url.GetView())).GetView(), false);
            const u64 size = file->GetSize();
            file->SetPosition(size);
            item.stream = File::OutStream(file, size);
            Get<0>(item.progress) = 0xFFFFFFFFu;
            Get<1>(item.progress) = static_cast<u32>(size);
            if (item.status == kStatusPaused)
            {
                manager.signal.Notify();
                return;
            }
            item.task = System::Task::Create([owner, target](const System::Task::RunFlagStruct&)
                                             { PerformDownload(*owner, *target); },
                                             System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
        }
        else
        {
            item.lock = Reference<File::Detail::Lock>();
            item.owned = false;
            Get<0>(item.progress) = 0xFFFFFFFFu;
            Get<1>(item.progress) = 0;
            Array<wchar_t> lockFolder = File::Detail::LockFolderOf(manager.GetTempFilename(key).GetView());
            item.task = System::Task::Create([target, lockFolder](const System::Task::RunFlagStruct&)
                                             { PerformObserve(*target, lockFolder); },
                                             System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
        }
        manager.signal.Notify();
    }

    // The host before the first "/" and the path after it; the web client puts the "/" back.
    static void SplitURL(const Array<char>& url, Array<char>& host, Array<char>& path)
    {
        u32 slash = 0;
        while (slash < url.GetSize() && url[slash] != '/')
            ++slash;
        if (slash == url.GetSize()) return;
        host = Array<char>(url.GetView().Sub(0, slash));
        path = Array<char>(url.GetView().Sub(slash + 1, url.GetSize() - slash - 1));
    }

    static u32 HeadLength(const Array<char>& host, const Array<char>& path, const Item& item, bool& answered)
    {
        Reference<velmo::Detail::Http> http(new (*Strova::Detail::kStandardAllocator)
                                                velmo::Detail::Http(true, host.GetView(), path.GetView()));
        Sequence<Key, Array<char>> headers = http->GetHeaders(&item.runFlag);
        answered = !headers.Empty();
        // Field names are case-insensitive, and the headers are keyed as received: servers that
        // write them in lower case (HAProxy, Envoy) would give every download a total of 0.
        const Array<char>* length = headers.SearchValue(Key("Content-Length"));
        if (!length) length = headers.SearchValue(Key("content-length"));
        return length ? static_cast<u32>(ToInt(length->GetView())) : 0;
    }

    // Waits for the slot to be free, claiming it in one step so that no two workers pass at once.
    // False when the item was paused or cancelled meanwhile.
    static bool Claim(std::atomic<u32>& counter, u32 limit, Item& item)
    {
        for (;;)
        {
            u32 n = counter.load();
            while (n < limit)
                if (counter.compare_exchange_weak(n, n + 1)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
            if (item.abort != 0) return false;
        }
    }

    static void PerformDownload(DownloadManager& manager, Item& item)
    {
        Array<char> host, path;
        SplitURL(item.url, host, path);
        bool answered = false;
        const u32 total = HeadLength(host, path, item, answered);
        // Paused or quit while the server was silent: the record stays for the next run.
        if (item.abort == 1) return;
        if (!answered)
        {
            CleanUp(manager, item, item.abort == 2 ? kStatusCancelled : kStatusNoHeaders);
            return;
        }
        Get<0>(item.progress) = total;
        item.status = kStatusDownloading;
        const u32 existing = static_cast<u32>(item.stream.written);
        // A file complete before a restart goes straight to its installer.
        if (existing != 0 && existing == total)
        {
            item.stream = File::OutStream();
            item.status = kStatusPendingInstall;
            return;
        }
        if (!Claim(manager.transfers, kMaxTransfers, item))
        {
            if (item.abort == 2) CleanUp(manager, item, kStatusCancelled);
            return;
        }
        bool failed = false;
        {
            velmo::Detail::Http http(true, host.GetView(), path.GetView());
            // A transfer is limited on silence (the platform's stall limit), not on its length.
            if (existing != 0)
                failed = http.Get(item.stream, existing, total - existing, item.progress, item.runFlag,
                                  velmo::Detail::Http::kNoLimit) != 206;
            else
                failed = http.Get(item.stream, 0, velmo::Detail::Http::kWhole, item.progress, item.runFlag,
                                  velmo::Detail::Http::kNoLimit) != 200;
        }
        const u64 received = item.stream.written;
        // The reply must have ended where the file does, at the total: a range the server
        // answered from elsewhere, or a reply of unknown length, would give other bytes.
        if (Get<0>(item.progress) != total || Get<1>(item.progress) != received) failed = true;
        item.stream = File::OutStream();
        manager.transfers.fetch_sub(1);
        Get<0>(item.progress) = total;
        Get<1>(item.progress) = failed ? 0xFFFFFFFFu : static_cast<u32>(received);
        if (!failed && received == total)
        {
            item.status = kStatusPendingInstall;
            return;
        }
        if (item.abort == 1) return;
        CleanUp(manager, item, item.abort == 2 ? kStatusCancelled : kStatusFailed);
    }

    static void PerformObserve(Item& item, const Array<wchar_t>& lockFolder)
    {
        Array<char> host, path;
        SplitURL(item.url, host, path);
        bool answered = false;
        const u32 total = HeadLength(host, path, item, answered);
        if (!answered)
        {
            item.status = kStatusNoHeaders;
            return;
        }
        Get<0>(item.progress) = total;
        item.status = kStatusElsewhere;
        while (item.abort == 0 && System::Exists(lockFolder.GetView()))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    static void PerformInstall(DownloadManager& manager, Item& item, Array<wchar_t> path,
                               DownloadManager::InstallFunction install)
    {
        item.installProgress = 0;
        if (!Claim(manager.installs, 1, item))
        {
            if (item.abort == 2) CleanUp(manager, item, kStatusCancelled);
            return;
        }
        item.status = kStatusInstalling;
        const bool done = install(item, path.GetView(), item.installProgress);
        if (item.abort != 1) CleanUp(manager, item, item.abort == 2 ? kStatusCancelled : done ? kStatusDone : kStatusFailed);
        manager.installs.fetch_sub(1);
    }

    static void CleanUp(DownloadManager& manager, Item& item, u32 status)
    {
        item.status = status;
        item.stream = File::OutStream();
        const u32 key = GetKey(item.url.GetView());
        if (!System::Delete(RecordPath(manager, key).GetView())) return;
        // The lock keeps the data file from being deleted; the item is finished with it.
        item.lock = Reference<File::Detail::Lock>();
        System::Delete(manager.GetTempFilename(key).GetView());
    }

    static ArrayViewOfType<const char> FileName(const Array<char>& url)
    {
        u32 slash = url.GetSize();
        while (slash > 0 && url[slash - 1] != '/')
            --slash;
        return url.GetView().Sub(slash, url.GetSize() - slash);
    }

    static void OnClock(void* context)
    {
        DownloadManager& manager = *static_cast<DownloadManager*>(context);
        Reference<DownloadManager> hold(&manager);
        for (u32 i = manager.items.GetSize(); i-- > 0;)
        {
            Reference<Item> item = manager.items.GetValue(i);
            const Key key = manager.items.GetKey(i);
            if (item->task.IsNull() || item->task->IsBusy()) continue;
            item->task = Reference<System::Task>();
            if (!item->owned)
            {
                manager.items.Remove(i);
                continue;
            }
            const ArrayViewOfType<const char> name = FileName(item->url);
            const u32 status = item->status;
            if (status == kStatusPaused)
            {
                Debug::Print(File::log, "kStatusPaused ", name);
                const Array<wchar_t> recordPath = RecordPath(manager, key.value);
                Array<u8> bytes = ReadFile(recordPath.GetView());
                if (!bytes.Empty())
                {
                    File::PropertySet record;
                    Data::Decoder decoder(bytes.GetView());
                    record.Decode(decoder);
                    const u8 one = 1;
                    Detail::StoreSetting(record, kPaused, ArrayViewOfType<const u8>(&one, 1));
                    Array<u8> packed;
                    Data::Encoder encoder(packed);
                    record.Encode(encoder);
                    WriteFile(recordPath.GetView(), packed.GetView());
                }
            }
            else if (status == kStatusPendingInstall)
            {
                Debug::Print(File::log, "kStatusPendingInstall ", name);
                if (const Installer* installer = manager.installers.SearchValue(item->action))
                {
                    DownloadManager* owner = &manager;
                    Item* target = item.Get();
                    Array<wchar_t> path = manager.GetTempFilename(key.value);
                    InstallFunction install = installer->install;
                    item->task = System::Task::Create(
                        [owner, target, path, install](const System::Task::RunFlagStruct&)
                        { PerformInstall(*owner, *target, path, install); },
                        System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
                }
            }
            else
            {
                Debug::Print(File::log, "*Completed or cancelled* ", name);
                item->installProgress = 1;
                EraseKey(manager.history, key);
                manager.history.Insert(key, item);
                manager.items.Remove(i);
                if (status == kStatusDone)
                    if (const Installer* installer = manager.installers.SearchValue(item->action))
                        installer->completion(*item);
            }
        }
        manager.signal.Notify();
        if (manager.items.Empty())
        {
            manager.clock.Stop();
            if (Library* library = Library::Get()) library->OnRemoveObject(StoreAddress());
        }
    }
};

void Item::Abort(u8 code)
{
    abort = code;
    Strova::System::AtomicStore(runFlag.run, u8(0), Strova::System::kRelaxed);
}

DownloadManager::DownloadManager()
{
    m_class = &kObjectType;
    if (Library* library = Library::Get())
        folder = velmo::Detail::InitalisePath(System::kPathUserSupport, library->GetProduct());
    folder.Push(ArrayViewOfType<const wchar_t>(L"downloads/"));
    System::CreateDirectory(folder.GetView());
    Debug::Print(File::log, "Quib::DownloadManager");
    // With no server nothing is resumed: the files stay for a run that has one.
    if (!velmo::Detail::GetServer().Empty())
    {
        Reference<System::Directory> listing = System::Directory::Create(folder.GetView(), false);
        bool isFolder = false;
        Array<wchar_t> name;
        Array<u32> keys;
        while (listing->GetNext(isFolder, name))
        {
            if (isFolder || name.GetSize() != 8) continue;
            u32 key = 0;
            bool hex = true;
            for (u32 i = 0; i < 8 && hex; ++i)
            {
                const wchar_t c = name[i];
                const u32 digit = c >= L'0' && c <= L'9' ? u32(c - L'0') : c >= L'a' && c <= L'f' ? u32(c - L'a' + 10) : 16;
                hex = digit < 16;
                key |= digit << (i / 2 * 8 + (i % 2 ? 0 : 4));
            }
            if (hex) keys.Push(key);
        }
        for (u32 key : keys)
        {
            if (items.SearchValue(Key(key))) continue;
            Reference<File::Detail::Lock> lock(new (*Strova::Detail::kStandardAllocator)
                                                   File::Detail::Lock(GetTempFilename(key).GetView(), true));
            Private::StartItem(*this, key, lock);
        }
    }
    clock.Start_(this, &Private::OnClock);
}

DownloadManager::~DownloadManager()
{
    for (auto& entry : items)
        entry.value->Abort(1);
    items.Clear();
    Debug::Print(File::log, "Quib::~DownloadManager");
}

DownloadManager* DownloadManager::Find()
{
    Library* library = Library::Get();
    if (!library) return nullptr;
    Object* found = nullptr;
    library->OnQueryObject(Private::StoreAddress(), found);
    return static_cast<DownloadManager*>(found);
}

Reference<DownloadManager> DownloadManager::Wake()
{
    if (DownloadManager* found = Find()) return Reference<DownloadManager>(found);
    Reference<DownloadManager> manager(new (*Strova::Detail::kStandardAllocator) DownloadManager());
    if (Library* library = Library::Get())
    {
        Reference<Object> stored(manager.Get());
        library->OnStoreObject(Private::StoreAddress(), std::move(stored));
    }
    return manager;
}

void DownloadManager::RegisterInstaller(Key action, const InstallFunction& install, const CompletionFunction& completion)
{
    EraseKey(installers, action);
    installers.Insert(action, Installer{install, completion});
}

void DownloadManager::RestoreRecord(Item& item, ArrayViewOfType<const u8> bytes) { Private::RestoreItem(item, bytes); }

u32 DownloadManager::GetKey(ArrayViewOfType<const char> url)
{
    return Djb2(std::string_view(url.GetData(), url.GetSize()));
}

Array<wchar_t> DownloadManager::GetTempFilename(u32 key) const
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    Array<wchar_t> path(folder.GetView());
    for (u32 i = 0; i < 4; ++i)
    {
        const u32 byte = (key >> (8 * i)) & 0xFF;
        path.Push(kDigits[byte >> 4]);
        path.Push(kDigits[byte & 15]);
    }
    return path;
}

u32 DownloadManager::Start(ArrayViewOfType<const char> url, Key action, ArrayViewOfType<const u8> clientData)
{
    const u32 key = GetKey(url);
    if (items.SearchValue(Key(key))) return key;
    // Nothing leaves the machine while no server is set.
    if (velmo::Detail::GetServer().Empty()) return key;
    EraseKey(history, Key(key));
    Reference<File::Detail::Lock> lock(new (*Strova::Detail::kStandardAllocator)
                                           File::Detail::Lock(GetTempFilename(key).GetView(), true));
    if (!lock->IsHeld())
    {
        // While its lock folder stands another process owns the download; without one the
        // downloads folder refused it.
        if (!System::Exists(lock->folderPath.GetView())) Private::Refuse(*this, key, url, action, clientData);
        return key;
    }
    if (!Private::StoreItem(*this, key, url, action, clientData))
    {
        // A record cut short would be taken up at the next start.
        System::Delete(Private::RecordPath(*this, key).GetView());
        Private::Refuse(*this, key, url, action, clientData);
        return key;
    }
    Private::StartItem(*this, key, lock);
    return key;
}

void DownloadManager::Cancel(u32 key)
{
    Reference<Item>* found = items.SearchValue(Key(key));
    if (found && (*found)->owned) (*found)->Abort(2);
}
} // namespace Quib
