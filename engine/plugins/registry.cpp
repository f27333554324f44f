#include "engine/plugins/registry_impl.h"

#include "engine/plugins/host_services.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugin_registry_access.h"
#include "strova/core/debug.h"
#include "strova/core/the.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/osx_app.h"
#include "zove/core_network.h"

namespace Tessaline::Engine
{
using namespace Strova;

namespace
{
using TheRegistry = Strova::Detail::The<PluginRegistryImpl>;
using WView = PluginRegistry::WView;

bool SameFolders(const Array<Array<wchar_t>>& a, const Array<Array<wchar_t>>& b)
{
    if (a.GetSize() != b.GetSize()) return false;
    for (u32 i = a.GetSize(); i-- > 0;)
    {
        if (a[i].GetSize() != b[i].GetSize()) return false;
        for (u32 k = 0; k < a[i].GetSize(); ++k)
            if (a[i][k] != b[i][k]) return false;
    }
    return true;
}
} // namespace

const ObjectClass PluginRegistry::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<PluginRegistry>::value,
                                              "Tessaline::Engine::Plugin::Registry", Key("PluginRegistry"));

PluginRegistry::PluginRegistry() { m_class = &kObjectType; }

PluginRegistry::~PluginRegistry()
{
    while (SignalListener<u32>* listener = m_signal.GetLast())
        m_signal.Detach(*listener);
}

PluginRegistry& PluginRegistry::Aquire(bool writable)
{
    if (TheRegistry::IsAwake()) return TheRegistry::Acquire(writable);
    TheRegistry& registry = TheRegistry::Acquire(writable);
    // The start-up scan runs once the object is complete and marked built.
    if (!registry.m_folders.Empty() && writable) registry.StartScan(true, false, false);
    return registry;
}

bool PluginRegistry::IsAwake() { return TheRegistry::IsAwake(); }

namespace
{
// The root of every instance holds the registry and offers its rescan.
const bool g_rootAccess = []
{
    PluginRegistryAccess access;
    access.aquire = []() -> Strova::Object& { return PluginRegistry::Aquire(true); };
    access.typeIndex = []() { return Strova::RunTimeTypeIndex<PluginRegistry>::value; };
    access.rescan = [](Strova::Object& registry) { static_cast<PluginRegistry&>(registry).Refresh(true, true, true); };
    InstallPluginRegistry(access);
    return true;
}();
} // namespace

PluginRegistryImplBase::PluginRegistryImplBase() = default;

PluginRegistryImplBase::~PluginRegistryImplBase()
{
    for (auto& item : m_cache)
    {
        if (item.value.deinit) item.value.deinit(*item.value.library);
        Strova::Detail::Release<System::DynamicLibrary>(item.value.library);
    }
    m_cache.Clear();
}

u64 PluginRegistryImplBase::LibraryKey(WView path)
{
    u64 h = 5381;
    for (wchar_t c : path)
        h = h * 33u + static_cast<u64>(static_cast<s64>(static_cast<s32>(c)));
    return h;
}

PluginRegistry::LibraryRef PluginRegistryImplBase::RetrieveDynamicLibrary(WView path, CreateLibrary create,
                                                                          DeinitLibrary deinit)
{
    const u64 key = LibraryKey(path);
    LibraryRef library;
    if (CacheEntry* found = m_cache.SearchValue(key))
    {
        library = found->library;
    }
    else
    {
        library = create(path);
        if (library.Get() == Strova::Detail::NullInstance<System::DynamicLibrary>::instance || library.IsNull() ||
            !library->Status())
            return library;
        Strova::Detail::Retain<System::DynamicLibrary>(library.Get());
        m_cache.Insert(key, CacheEntry{library.Get(), deinit});
    }
    for (u32 i = m_cache.GetSize(); i-- > 0;)
    {
        CacheEntry entry = m_cache.GetValue(i);
        if (entry.library->GetRetainCount() != 1) continue;
        m_cache.Remove(i);
        if (entry.deinit) entry.deinit(*entry.library);
        Strova::Detail::Release<System::DynamicLibrary>(entry.library);
    }
    return library;
}

PluginRegistryImpl::PluginRegistryImpl(bool writable)
    : m_settingsListener(Signal<u32>::st_muted, [this](u32 notification) { OnPrefsNotification(notification); })
{
    m_settingsListener.Leave();
    const Array<wchar_t> path = FilePath();
    // Without the application's folders there is no registry file, rather than one in the
    // working folder.
    if (path.Empty())
        m_file = new (*Strova::Detail::kStandardAllocator) File::Dozadere();
    else
        m_file = new (*Strova::Detail::kStandardAllocator) File::Dozadere(path.GetView(), kClientKey, writable);
    if (writable && !m_file->IsWritable() && HeldElsewhere(path.GetView()))
    {
        // Another holder with the same home keeps the file: its list is shown as it
        // was, and this registry neither scans nor writes (its own file stays unusable).
        m_readOnly = true;
        ReadCopy(path.GetView());
        m_readOnlyClock = System::CreateListener(System::kNotificationClock, this, &OnReadOnlyClock);
    }
    else
    {
        DecodeIndex(Open(*m_file, kIndex).GetView(), m_records);
        DecodeFailed(Open(*m_file, kFailed).GetView(), m_failed);
    }
    m_folders = PluginHost::GetVstFolders();
    if (File::PropertySet* settings = PluginHost::GetSettings())
    {
        settings->GetSignal().Append(m_settingsListener);
        m_settingsListener.SetIndex(0);
    }
}

PluginRegistryImpl::~PluginRegistryImpl()
{
    if (!m_scanner.IsNull())
    {
        Scanner& scanner = *static_cast<Scanner*>(m_scanner.GetObject());
        scanner.StopAndWait();
        m_scanner = nullptr;
    }
    m_settingsListener.Leave();
}

Array<wchar_t> PluginRegistryImpl::FilePath()
{
    Array<wchar_t> path = PluginHost::GetProductPath(System::kPathUserSupport, WView(), true);
    if (path.Empty()) return path;
    path += WView(L"64bit");
    path += WView(L"Plugins.dat");
    return path;
}

bool PluginRegistryImpl::TakeOverFile()
{
    if (!m_readOnly) return true;
    const Array<wchar_t> path = FilePath();
    Reference<File::Dozadere> file(new (*Strova::Detail::kStandardAllocator)
                                       File::Dozadere(path.GetView(), kClientKey, true));
    if (!file->IsWritable())
    {
        // Still held: the list is shown again as the holder last saved it.
        ReadCopy(path.GetView());
        ++m_changeCounter;
        m_signal.Notify(u32(kListChanged));
        PostReadOnly();
        return false;
    }
    // The holder has gone (the other plug-in closed, the other program quit): the list is
    // taken as it left it, and this registry scans and writes from now on.
    m_file = file;
    m_readOnly = false;
    m_readOnlyClock = Reference<System::Common::Callback>();
    DecodeIndex(Open(*m_file, kIndex).GetView(), m_records);
    DecodeFailed(Open(*m_file, kFailed).GetView(), m_failed);
    ++m_changeCounter;
    m_signal.Notify(u32(kListChanged));
    return true;
}

void PluginRegistryImpl::PostReadOnly()
{
    // The holder may be in this process too: each plug-in library of the product is a whole copy
    // with a registry of its own, so the instrument and the effect in one host take turns.
    // Notices keep to one line: this one fits beside the browser at the smallest window.
    PluginHost::Post(WView(L"Another program or plug-in keeps the plug-in list: shown as last saved there, no scan here"));
}

void PluginRegistryImpl::OnReadOnlyClock(void* registry)
{
    PostReadOnly();
    static_cast<PluginRegistryImpl*>(registry)->m_readOnlyClock = nullptr;
}

bool PluginRegistryImpl::HeldElsewhere(WView path)
{
    if (path.Empty() || !System::Exists(path)) return false;
    // A file refused for what it holds leaves its lock free.
    Reference<File::Detail::Lock> probe(new (*Strova::Detail::kStandardAllocator) File::Detail::Lock(path, false));
    return !probe->IsHeld();
}

void PluginRegistryImpl::ReadCopy(WView path)
{
    // The holder writes new parts beside the ones in force and the header last, so a copy
    // taken without the lock reads as one of its commits; one torn by commits during the copy
    // reads no further than its bytes.
    Reference<System::File> source = System::File::CreateRead(path, false);
    if (!source->Status()) return;
    const Array<wchar_t> folder = File::CreateTempFolder(System::kPathCaches);
    if (folder.Empty()) return;
    Array<wchar_t> copyPath(folder);
    copyPath += WView(L"Plugins.dat");
    bool ok = true;
    {
        Reference<System::File> copy = System::File::CreateWrite(copyPath.GetView(), false);
        ok = copy->Status();
        u8 block[4096];
        for (u32 n; ok && (n = source->Read(block, sizeof block)) != 0;)
            ok = copy->Write(block, n);
    }
    if (ok)
    {
        Reference<File::Dozadere> file(new (*Strova::Detail::kStandardAllocator)
                                           File::Dozadere(copyPath.GetView(), kClientKey, false));
        if (file->ClientHeaderMatches())
        {
            DecodeIndex(Open(*file, kIndex).GetView(), m_records);
            DecodeFailed(Open(*file, kFailed).GetView(), m_failed);
        }
    }
    File::DeletePath(folder.GetView());
}

Array<u8> PluginRegistryImpl::Open(const File::Dozadere& file, u64 key)
{
    if (!file.Search(key)) return Array<u8>();
    return file.Read(key).ReadAll();
}

Array<u8> PluginRegistryImpl::EncodeIndex(const Records& records)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(records.GetSize());
    for (const Data::Dynamic& record : records)
    {
        // A record that cannot be written is stored empty, so the count stays true.
        if (!PluginRecord::Encode(encoder, record)) PluginRecord::Encode(encoder, Data::Dynamic());
    }
    return bytes;
}

void PluginRegistryImpl::DecodeIndex(ArrayViewOfType<const u8> bytes, Records& records)
{
    records.SetSize(0);
    if (bytes.Empty()) return;
    Data::Decoder decoder(bytes);
    const u32 count = decoder.Read<u32>();
    // A damaged count keeps the records that are really there.
    for (u32 i = 0; i < count && !decoder.IsAtEnd(); ++i)
    {
        Data::Dynamic record;
        if (!PluginRecord::Decode(decoder, record)) break;
        records.Push(std::move(record));
    }
}

Array<u8> PluginRegistryImpl::EncodeFailed(const Paths& failed)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, failed);
    return bytes;
}

void PluginRegistryImpl::DecodeFailed(ArrayViewOfType<const u8> bytes, Paths& failed)
{
    failed.Clear();
    if (bytes.Empty()) return;
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, failed);
    if (decoder.HasFailed()) failed.Clear();
}

void PluginRegistryImpl::WriteFile()
{
    const Array<u8> index = EncodeIndex(m_records);
    const Array<u8> failed = EncodeFailed(m_failed);
    const u64 keys[2] = {kIndex, kFailed};
    const Array<u8>* parts[2] = {&index, &failed};
    bool ok = true;
    for (u32 i = 0; i < 2 && ok; ++i)
    {
        const File::Dozadere::PartitionInfo* partition = m_file->Retrieve(keys[i], parts[i]->GetSize());
        ok = partition && m_file->Write(partition).Write(parts[i]->GetData(), parts[i]->GetSize());
    }
    // The archive's commit is the point where the new partitions replace the old ones; until
    // then the file keeps the previous scan's lists.
    if (!(ok && m_file->Commit())) Debug::Print(Zove::Core::GetLog(), "Plug-in registry file not written", 0u);
}

void PluginRegistryImpl::Refresh(bool a, bool, bool full)
{
    if (TakeOverFile()) StartScan(a, true, full);
}

PluginRegistry::Jobs PluginRegistryImpl::GetCurrentScanJobs() const
{
    Jobs jobs;
    if (m_scanner.IsNull()) return jobs;
    const Scanner& scanner = *static_cast<const Scanner*>(m_scanner.GetObject());
    for (const auto& item : scanner.m_currentJobs)
        jobs.Insert(item.key, u32(Get<1>(item.value)));
    return jobs;
}

void PluginRegistryImpl::AbortScanJob(WView path)
{
    if (!m_scanner.IsNull()) static_cast<Scanner*>(m_scanner.GetObject())->Abort(path);
}

void PluginRegistryImpl::AbortScan()
{
    if (m_scanner.IsNull()) return;
    Scanner& scanner = *static_cast<Scanner*>(m_scanner.GetObject());
    if (scanner.IsWorkerBusy()) scanner.StopAndWait();
}

void PluginRegistryImpl::StartScan(bool, bool forgetFailed, bool full, bool)
{
    if (!Status() || !m_scanner.IsNull()) return;
    if (full)
    {
        while (!m_records.Empty())
            m_records.SetSize(m_records.GetSize() - 1);
        m_failed.Clear();
        m_file->Remove(kIndex);
        m_file->Remove(kFailed);
        m_file->Commit();
    }
    else if (forgetFailed)
    {
        m_failed.Clear();
    }
    Reference<Scanner> scanner(new (*Strova::Detail::kStandardAllocator)
                                   Scanner(*this, PluginHost::Get().parallelScans));
    m_scanner = scanner.Get();
    m_progress = 0.0f;
    scanner->m_clock = System::CreateListener(System::kNotificationClock, scanner.Get(), &Scanner::OnStart);
    m_signal.Notify(u32(kScanStarted));
    PluginHost::SetVstFolders(PluginHost::GetVstFolders());
    if (full)
    {
        Array<wchar_t> log = PluginHost::GetProductPath(System::kPathDocuments, WView(), true);
        log += WView(L"vstlog.xls");
        Reference<System::File> file = System::File::CreateWrite(log.GetView(), false);
        file->SetPosition(0);
        file->Truncate();
        scanner->m_logFile = file;
    }
}

void PluginRegistryImpl::OnPrefsNotification(u32 notification)
{
    if (notification == File::PropertySet::kEncoding) return;
    Array<Array<wchar_t>> folders = PluginHost::GetVstFolders();
    if (SameFolders(folders, m_folders)) return;
    m_folders = std::move(folders);
    if (TakeOverFile()) StartScan(true, false, false);
}
} // namespace Tessaline::Engine
