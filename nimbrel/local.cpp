/*
 * Fills a record database from the files in a list of folders and keeps it up to date.
 * OnSynchronise loads the schema and the folder list and, when a scan is due, starts a worker that
 * walks the folders into a temporary table. OnComplete then swaps that table in on the main thread
 * and passes each folder's checksum to its monitor. Monitors run while a client is registered; a
 * new checksum from one is saved with a higher list revision and asks for another scan.
 * RegisterClass has to install the callbacks first, because scans and item updates call them
 * unchecked.
 */
#include "nimbrel/local.h"

#include "nimbrel/synchroniser.h"
#include "quib/folder_monitor.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/checksum.h"
#include "strova/data/codec.h"
#include "strova/data/hex.h"
#include "strova/file/key_map.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <cstring>

namespace Nimbrel::Local
{
const ObjectClass Database::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Database>::value,
                                        "Nimbrel::Local::Database", Key("Nimbrel::Local::Database")};

namespace
{
using Table = Quib::Database::Table;

struct Callbacks
{
    GetFileTypes getFileTypes;
    ReadMetaData readMetaData;
    UpdateMetaData updateMetaData;
};
// One set serves all databases of this back end, and another RegisterClass replaces it for all of
// them.
Callbacks& GetCallbacks()
{
    static Callbacks callbacks;
    return callbacks;
}

File::FileSystem& GetFileSystem()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? library->GetFileSystem() : *Reference<File::FileSystem>();
}

struct Entry
{
    // Has to end in a separator, because the scan appends file names to it directly.
    Array<wchar_t> path;
    // Stays 0 for a folder that is new to the list or was read from a version 1 file.
    u64 checksum = 0;
    Reference<Quib::FolderMonitor> monitor;
};

class DatabaseImpl;

class LocalSynchroniser final : public Synchroniser
{
public:
    LocalSynchroniser(DatabaseImpl& database, Table& table, const Array<Entry>& entries, u32 firstID,
                      u32 revision);

    void OnProcessBG(Nimbrel::Database& database, Table& table, std::atomic<float>& progress,
                     const std::atomic<u32>& abort) override;
    void OnComplete(Nimbrel::Database& database, Table& table) override;

    // Filled in by OnSynchronise before Start, since the worker searches it without a lock.
    FileTypes fileTypes;

private:
    template <bool kScan>
    void ProcessFolder(Nimbrel::Database& database, Table& table, const Array<wchar_t>& folder,
                       Quib::FolderMonitor::ChecksumCalculator& checksum, std::atomic<float>& progress,
                       const std::atomic<u32>& abort);

    File::FileSystem& m_files;
    // A copy taken when the scan is made, so the worker never touches the shared callbacks.
    ReadMetaData m_read;
    // Copied from the database, which may replace its own list while the worker walks this one.
    // The copies refer to the same monitors.
    Array<Entry> m_entries;
    // Per entry, written by the worker and read on the main thread once it returned.
    Array<Quib::FolderMonitor::ChecksumCalculator> m_checksums;
    // The last id given: starting from 41, the first record of the scan gets 42.
    u32 m_uidCounter;
    // The folder list's revision when the scan began: a change reported while it runs is not in it.
    u32 m_revision;
    u32 m_count = 0;
    float m_step = 1.0f;
};

class DatabaseImpl final : public Local::Database
{
public:
    DatabaseImpl(Session& session, Key domain, Key classKey);
    ~DatabaseImpl() override;

    bool CheckAccess(AccessLevel) const override { return true; }
    bool IsItemOwner(u32) const override { return true; }
    void RegisterClient() override;
    void UnregisterClient() override;
    void OnSetSchema(const Data::Dynamic& schema) override;
    void OnClear() override {}
    void OnAddItem(const Chunks&) override {}
    void OnUpdateItem(u32 id, const Chunks& chunks) override;
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32 schemaHash, u32 syncRevision) override;
    void OnClearCache() override {}
    Reference<Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback& done,
                                   const Callback&) const override
    {
        // Nothing is fetched here, so the callback runs before the caller receives the empty
        // reference.
        done();
        return Reference<Request>();
    }
    void SetPaths(const Array<Array<wchar_t>>& paths) override;
    ArrayViewOfType<const Array<wchar_t>> GetPaths() const override;
    void OnCopyItems(ArrayViewOfType<const u32>, Key, bool) override {}

    void UpdatePathChecksum(const Array<wchar_t>& path, u64 checksum);
    // Only ever raises the mark, so a scan that gave out no ids cannot lower it.
    void Completed(u32 highestID) { m_highestID = highestID > m_highestID ? highestID : m_highestID; }
    // What a written scan found in a folder, so that a monitor's next report compares with it.
    void Scanned(const Array<wchar_t>& path, u64 checksum)
    {
        for (Entry& entry : m_entries)
            if (entry.path.GetView() == path.GetView()) entry.checksum = checksum;
    }

private:
    // False, with the list, its bytes and its revision as they were, when the file was not written.
    bool WritePaths();
    void ReadPaths(ArrayViewOfType<const u8> bytes);
    void StartMonitor(Entry& entry);
    u32 HighestStoredID() const;
    static void OnUpdate(void* database);

    Array<wchar_t> m_pathsFile;
    u32 m_syncCalls = 0;
    u32 m_pathsRevision = 1;
    Array<Entry> m_entries;
    mutable Array<Array<wchar_t>> m_pathsCopy;
    Array<u8> m_pathsBytes;
    u32 m_clientCount = 0;
    Quib::Clock* m_updateClock = nullptr;
    // Ids are never given twice, so that an id from before a rescan names no other file.
    u32 m_highestID = 0;
};

Address ClockAddress() { return Nimbrel::Database::Private::AddressOf<Quib::Clock>(); }

// ---- Synchroniser

LocalSynchroniser::LocalSynchroniser(DatabaseImpl& database, Table& table, const Array<Entry>& entries, u32 firstID,
                                     u32 revision)
    : Synchroniser(database, table), m_files(GetFileSystem()), m_read(GetCallbacks().readMetaData),
      m_entries(entries), m_checksums(entries.GetSize()), m_uidCounter(firstID), m_revision(revision)
{
}

// Walks a folder and its subfolders. With kScan false it just counts files of registered types,
// which sizes the table and the progress step; with kScan true it builds the checksum and adds the
// records.
template <bool kScan>
void LocalSynchroniser::ProcessFolder(Nimbrel::Database& database, Table& table, const Array<wchar_t>& folder,
                                      Quib::FolderMonitor::ChecksumCalculator& checksum,
                                      std::atomic<float>& progress, const std::atomic<u32>& abort)
{
    Reference<System::Directory> listing = System::Directory::Create(folder.GetView(), false);
    bool isFolder = false;
    Array<wchar_t> name;
    Array<u8> bytes;
    while (abort.load(std::memory_order_relaxed) == 0 && listing->GetNext(isFolder, name))
    {
        Array<wchar_t> path(folder);
        path.Push(name.GetView());
        // Added before the type test, so names of folders and unregistered files count as well. As
        // a plain sum it does not depend on the order in which the directory lists its entries.
        if (kScan) checksum.sum += Quib::FolderMonitor::NameChecksum(name.GetView()) * 32u;
        if (isFolder)
        {
            path.Push(L'/');
            ProcessFolder<kScan>(database, table, path, checksum, progress, abort);
            continue;
        }
        const bool registered = fileTypes.Search(File::GetExtension(name.GetView())) >= 0;
        if (!kScan)
        {
            if (registered) ++m_count;
            continue;
        }
        u64 time = 0;
        // One unreadable time spoils the sum of the whole listed folder. OnComplete then leaves
        // the old checksum in place for it.
        if (!System::GetFileTime(path.GetView(), time)) checksum.valid = false;
        checksum.sum += time * 32u;
        if (!registered) continue;
        // The buffer is shared by all files of this folder, so the previous file's metadata has to
        // go before the callback fills it.
        bytes.SetSize(0);
        // A file the callback turns down gets no record and uses up no id, but still counts
        // towards the progress.
        if (m_read(database, m_files, path, bytes))
        {
            Record record = table.AddRecord();
            MetaDataToRecord(bytes.GetView(), record);
            ++m_uidCounter;
            const Quib::Database::Column& first = *table.GetColumns()[0];
            // Comes after MetaDataToRecord, so the new id replaces any the metadata brought along.
            // A first column that is not four bytes wide gets none.
            if (first.GetWidth() == 4) std::memcpy(record.GetData() + first.GetOffset(), &m_uidCounter, 4);
            table.MarkChanged();
        }
        ++m_count;
        progress.store(static_cast<float>(m_count) * m_step, std::memory_order_relaxed);
    }
}

void LocalSynchroniser::OnProcessBG(Nimbrel::Database& database, Table& table, std::atomic<float>& progress,
                                    const std::atomic<u32>& abort)
{
    // ProcessFolder reads column 0 without a test.
    if (table.GetColumns().Empty()) return;
    // Starting at 1 keeps the division below from a zero count. Three files give a count of 4 and
    // a step of 0.25; the second walk starts at 1 again and reports 0.5, 0.75 and 1.0.
    m_count = 1;
    Quib::FolderMonitor::ChecksumCalculator ignored;
    for (const Entry& entry : m_entries)
        ProcessFolder<false>(database, table, entry.path, ignored, progress, abort);
    m_step = 1.0f / static_cast<float>(m_count);
    table.Allocate(m_count);
    m_count = 1;
    for (u32 i = 0; i < m_entries.GetSize(); ++i)
        ProcessFolder<true>(database, table, m_entries[i].path, m_checksums[i], progress, abort);
}

void LocalSynchroniser::OnComplete(Nimbrel::Database& database, Table& table)
{
    DatabaseImpl& local = static_cast<DatabaseImpl&>(database);
    // Comes before the swap, which can fail: the ids of this scan are used up either way.
    local.Completed(m_uidCounter);
    // A busy database refuses the synchronisation a monitor asks for meanwhile; the list's newer
    // revision then makes the next start scan again.
    GetTableData(table).syncRevision = m_revision;
    // A scan that did not reach the file leaves the monitors on the old checksums, so that
    // the folders count as changed and are scanned again.
    if (!database.SwapContent(table)) return;
    // Handed over here, on the main thread, where the monitors compare.
    for (u32 i = 0; i < m_entries.GetSize(); ++i)
        if (m_checksums[i].valid)
        {
            // Monitor and entry get the same value. A later report on the unchanged folder then
            // equals entry.checksum, and UpdatePathChecksum ignores it instead of scanning again.
            m_entries[i].monitor->SetChecksum(m_checksums[i].sum - 5381);
            local.Scanned(m_entries[i].path, m_checksums[i].sum - 5381);
        }
}

// ---- Database

DatabaseImpl::DatabaseImpl(Session& session, Key domain, Key classKey)
    : Local::Database(session, domain, classKey, true), m_pathsFile(GetPathsFile(classKey))
{
    // Objects report the public type, not the implementation class.
    m_class = &Local::Database::kObjectType;
    // A lone zero byte differs from an empty list file, so the first OnSynchronise calls ReadPaths
    // even for that one and the schema's default folder is taken up.
    m_pathsBytes.Push(u8(0));
    m_highestID = HighestStoredID();
}

DatabaseImpl::~DatabaseImpl()
{
    // The worker and the monitors call back into this object.
    Synchroniser::Abort(*this);
    m_entries.Clear();
    // The clock holds a plain pointer to this object too, so it must not tick after this.
    OnRemoveObject(ClockAddress());
}

// Reads the ids from the first column; a field that is not four bytes wide counts as 0. An empty
// table gives 0, and the first id handed out is then 1.
u32 DatabaseImpl::HighestStoredID() const
{
    const Table& table = GetTable();
    if (table.GetColumns().Empty()) return 0;
    const Quib::Database::Column& first = *table.GetColumns()[0];
    u32 highest = 0;
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        ArrayViewOfType<const u8> field = table.GetField(row, first);
        u32 id = 0;
        if (field.size == 4) std::memcpy(&id, field.data, 4);
        highest = id > highest ? id : highest;
    }
    return highest;
}

// Path and checksum have to be set beforehand. The callback captures this object and finds the
// entry by its path, so the entry may be moved afterwards, but the monitor must be gone before the
// database is.
void DatabaseImpl::StartMonitor(Entry& entry)
{
    entry.monitor = Quib::FolderMonitor::Create(
        entry.path, true, [this](const Array<wchar_t>& path, u64 checksum) { UpdatePathChecksum(path, checksum); },
        entry.checksum, false);
}

void DatabaseImpl::RegisterClient()
{
    // Only the first client starts the monitors; later ones share them.
    if (m_clientCount++ != 0) return;
    for (Entry& entry : m_entries)
        StartMonitor(entry);
}

void DatabaseImpl::UnregisterClient()
{
    // The test for 0 comes first, so a surplus call cannot wrap the unsigned count. With two
    // clients the first call leaves 1 and the monitors go on; the second releases them.
    if (m_clientCount == 0 || --m_clientCount != 0) return;
    for (Entry& entry : m_entries)
        entry.monitor = Reference<Quib::FolderMonitor>();
}

void DatabaseImpl::OnSetSchema(const Data::Dynamic& schema)
{
    Array<u8> bytes;
    File::kXML->OnPack(schema, bytes);
    Array<wchar_t> path = GetSchemaPath(GetClassKey());
    // Saving needs the folder, which need not exist when a class gets its first schema.
    File::CreatePath(File::SplitFilename(path.GetView()).Get<0>());
    if (File::Save(path.GetView(), bytes.GetView())) return;
    Debug::Print(log, "could not write the schema", File::LogText(path.GetView()));
    // The schema folder may be one the user cannot write: said, so that nobody takes it for kept.
    Array<wchar_t> text(kSchemaNotWritten);
    text.Push(path.GetView());
    Database::Private::PostMessage(*this, text.GetView());
}

void DatabaseImpl::OnUpdateItem(u32 id, const Chunks& chunks)
{
    const Array<u8>* metadata = chunks.SearchValue(kMetaData);
    // Chunks without metadata change nothing in a local record, so this ends without a message.
    if (!metadata) return;
    Table& table = GetTable();
    const Quib::Database::Column* first = table.GetColumns().Empty() ? nullptr : table.GetColumns()[0].Get();
    for (u32 row = 0; first && row < table.GetRecordCount(); ++row)
    {
        ArrayViewOfType<const u8> field = table.GetField(row, *first);
        u32 stored = 0;
        if (field.size == 4) std::memcpy(&stored, field.data, 4);
        if (stored != id) continue;
        Record record = table.GetRecord(row);
        ConstRecord view(table, record.GetData(), true);
        // The file is written first and the record after it, so a refused write leaves the table
        // as it was. The callback still sees the old record through the view. The break leads to
        // the message below, as does an id that no row holds.
        if (!GetCallbacks().updateMetaData(*this, GetFileSystem(), view, metadata->GetView())) break;
        MetaDataToRecord(metadata->GetView(), record);
        // Updates that follow before the clock has run share it, so a series of them ends in one
        // OnUpdate.
        if (!m_updateClock)
        {
            Quib::Clock* clock = new (*Strova::Detail::kStandardAllocator) Quib::Clock();
            Reference<Object> hold(clock);
            // The database's object store owns the clock from here on; m_updateClock is a plain
            // pointer beside it.
            OnStoreObject(ClockAddress(), std::move(hold));
            m_updateClock = clock;
            clock->Start_(this, &DatabaseImpl::OnUpdate);
        }
        return;
    }
    Database::Private::PostMessage(*this, kCouldNotWrite);
}

void DatabaseImpl::OnUpdate(void* context)
{
    DatabaseImpl& self = *static_cast<DatabaseImpl*>(context);
    // Cleared before the clock is removed, so it never points to a released one, and the next
    // update starts a new clock.
    self.m_updateClock = nullptr;
    self.OnRemoveObject(ClockAddress());
    self.StartActivity(kUpdated, false);
    self.EndActivity(WView());
}

// Replaces the list with what the bytes hold. Empty bytes stand for a list never saved: the
// schema's default path, taken below the documents folder, becomes the single entry, or the list
// stays empty if the schema names none.
void DatabaseImpl::ReadPaths(ArrayViewOfType<const u8> bytes)
{
    m_pathsBytes = bytes;
    m_pathsRevision = 1;
    m_entries.Clear();
    if (bytes.Empty())
    {
        CView relative = GetAttribute(GetSchemaProperties(), kDefaultPath);
        if (relative.Empty()) return;
        Array<wchar_t> path(System::GetPath(System::kPathDocuments));
        // The schema's text is UTF-8.
        Array<wchar_t> folder;
        DecodeUTF8(relative, folder);
        path.Push(File::CorrectDirectory(folder.GetView()).GetView());
        Entry entry;
        entry.path = std::move(path);
        m_entries.Push(std::move(entry));
        return;
    }
    // Keeps the value 1 when DecodePaths finds fewer than eight bytes and does not set it.
    u32 revision = m_pathsRevision;
    for (PathEntry& read : DecodePaths(bytes, revision))
    {
        Entry entry;
        entry.path = std::move(read.path);
        entry.checksum = read.checksum;
        if (m_clientCount) StartMonitor(entry);
        m_entries.Push(std::move(entry));
    }
    m_pathsRevision = revision;
}

void DatabaseImpl::OnSynchronise(u32 schemaHash, u32 syncRevision)
{
    Array<u8> schemaBytes = File::Open(GetSchemaPath(GetClassKey()).GetView());
    const u32 checksum = Data::CalculateChecksum32(schemaBytes.GetView());
    // A different checksum means the schema file changed since the table was built, so the table
    // is rebuilt before any scan.
    if (checksum != schemaHash)
    {
        Data::Dynamic schema;
        File::kXML->OnUnpack(schemaBytes.GetView(), schema, File::ErrorHandler());
        // Until the file holds the new schema there is no table to scan into.
        if (!Initalise(schema, checksum)) return;
        // The rebuilt table is empty, so the list it was filled from no longer counts.
        syncRevision = 0;
    }

    Array<u8> paths = File::Open(m_pathsFile.GetView());
    // Reads the list again only if the file differs from the bytes last read or saved. Otherwise
    // the entries keep their checksums and running monitors.
    if (!(paths.GetView() == m_pathsBytes.GetView())) ReadPaths(paths.GetView());

    const u32 calls = m_syncCalls++;
    // The first call may skip the scan when the table already reflects this list: a table filled
    // at revision 4 is kept while the list is at 4, and scanned anew once it is at 5. Later calls
    // always scan.
    if (m_pathsRevision <= syncRevision && calls == 0)
    {
        // No worker starts on this path, so nothing else would end the activity.
        OnRemoveObject(Database::Private::AddressOf<Activity>());
        Database::Private::PostMessage(*this, WView());
        return;
    }

    // An earlier worker has to stop before another is started for the same database.
    Synchroniser::Abort(*this);
    // The worker fills a separate table without records, and the current one stays in use until
    // OnComplete swaps them.
    Reference<Table> temporary = GetTable().CreateTemporary(false);
    // The larger of the two counts: if ids up to 20 were given but the table now holds none above
    // 12, the next is still 21.
    const u32 firstID = HighestStoredID() > m_highestID ? HighestStoredID() : m_highestID;
    Reference<LocalSynchroniser> synchroniser(new (*Strova::Detail::kStandardAllocator)
                                                  LocalSynchroniser(*this, *temporary, m_entries, firstID, m_pathsRevision));
    GetCallbacks().getFileTypes(*this, synchroniser->fileTypes);
    synchroniser->Start();
    // Read before StartActivity puts a new activity in place, so a visible one stays visible.
    Activity* previous = GetActivity();
    StartActivity(kSynchronising, previous ? previous->show : false);
}

void DatabaseImpl::SetPaths(const Array<Array<wchar_t>>& paths)
{
    // Folders that stay in the list keep their checksum and new ones start at 0. For a path listed
    // twice the first entry counts.
    Sequence<Array<wchar_t>, u64> remembered;
    for (const Entry& entry : m_entries)
        if (!remembered.SearchValue(entry.path.GetView())) remembered.Insert(entry.path.GetView(), entry.checksum);
    // Set aside so that a failed write can put the list back, monitors included.
    Array<Entry> previous = std::move(m_entries);
    m_entries.Clear();
    for (const Array<wchar_t>& path : paths)
    {
        Entry entry;
        entry.path = path;
        const u64* checksum = remembered.SearchValue(path.GetView());
        entry.checksum = checksum ? *checksum : 0;
        m_entries.Push(std::move(entry));
    }
    if (!WritePaths())
    {
        // The file keeps the old list, and so does the database: the next start finds what it shows.
        m_entries = std::move(previous);
        Database::Private::PostMessage(*this, kPathsNotWritten);
        return;
    }
    // A browser that is open watches the new list: folders it watched keep their monitors.
    if (m_clientCount)
        for (Entry& entry : m_entries)
        {
            for (Entry& before : previous)
                if (!before.monitor.IsNull() && before.path.GetView() == entry.path.GetView())
                {
                    // Moved rather than shared, so a second entry with the same path finds none
                    // left and starts its own.
                    entry.monitor = std::move(before.monitor);
                    break;
                }
            if (entry.monitor.IsNull()) StartMonitor(entry);
        }
    // A scan that runs walks the old list, and a busy database would refuse another.
    Synchroniser::Abort(*this);
    // Lets the revision decide about the next scan again; WritePaths has just raised it.
    m_syncCalls = 0;
    Synchronise();
    Database::Private::PostMessage(*this, WView());
}

// The view points into a member that the next call refills, so callers copy what they want to
// keep.
ArrayViewOfType<const Array<wchar_t>> DatabaseImpl::GetPaths() const
{
    m_pathsCopy.Clear();
    for (const Entry& entry : m_entries)
        m_pathsCopy.Push(entry.path);
    return m_pathsCopy.GetView();
}

bool DatabaseImpl::WritePaths()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(u32(2));
    // The file gets the raised revision, but the member follows only after the save, so a failure
    // leaves it unchanged.
    encoder.Append(m_pathsRevision + 1);
    for (const Entry& entry : m_entries)
    {
        // Characters above U+FFFF take a surrogate pair, as everywhere in stored text; the
        // length counts units, and a pair is never cut.
        u32 units = 0;
        // At most 65535 units are taken, the most the 16-bit length can state; a longer path is
        // shortened.
        const u32 count = Data::Detail::CharactersIn16(entry.path.GetData(), entry.path.GetSize(), 0xFFFFu, units);
        encoder.Append(static_cast<u16>(units));
        Data::Detail::WriteUnits16(encoder, entry.path.GetData(), count, units);
        encoder.Append(entry.checksum);
    }
    if (!File::Save(m_pathsFile.GetView(), bytes.GetView()))
    {
        Debug::Print(log, "could not write the folder list");
        return false;
    }
    ++m_pathsRevision;
    // These are exactly the saved bytes, so the next OnSynchronise does not take its own write for
    // a foreign change.
    m_pathsBytes = std::move(bytes);
    return true;
}

void DatabaseImpl::UpdatePathChecksum(const Array<wchar_t>& path, u64 checksum)
{
    for (u32 i = 0; i < m_entries.GetSize(); ++i)
    {
        Entry& entry = m_entries[i];
        // An unchanged checksum stops here, which keeps a report from causing a scan that finds
        // nothing new.
        if (!(entry.path.GetView() == path.GetView()) || entry.checksum == checksum) continue;
        const u64 previous = entry.checksum;
        entry.checksum = checksum;
        if (!WritePaths())
        {
            // Put back so that the same report counts as a change next time.
            entry.checksum = previous;
            Database::Private::PostMessage(*this, kPathsNotWritten);
            continue;
        }
        Synchronise();
    }
}
} // namespace

// ---- Free functions

Array<wchar_t> GetSchemaPath(Key classKey)
{
    Array<wchar_t> path = Nimbrel::Detail::GetPath(false, false, kNamespace, kSchemaDir, classKey);
    path.Push(kSchema);
    return path;
}

Array<wchar_t> GetPathsFile(Key classKey)
{
    Array<wchar_t> folder = Nimbrel::Detail::GetPath(true, true, kNamespace, kPathsDir, classKey);
    // Unlike GetSchemaPath this makes the folder, so a later save has somewhere to go.
    File::CreatePath(folder.GetView());
    folder.Push(kPathsFile);
    return folder;
}

// Reads a version, a revision and then one record per folder. Damaged input yields the entries
// before the damage. The revision is set even for an unknown version, but not for fewer than eight
// bytes.
Array<PathEntry> DecodePaths(ArrayViewOfType<const u8> bytes, u32& revision)
{
    Array<PathEntry> entries;
    if (bytes.size < 8) return entries;
    Data::Decoder decoder(bytes);
    const u32 version = decoder.Read<u32>();
    revision = decoder.Read<u32>();
    if (version != 1 && version != 2) return entries;
    while (!decoder.IsAtEnd())
    {
        const u16 length = decoder.Read<u16>();
        // Tested before the path is sized, so a length beyond the remaining bytes ends the list.
        if (!decoder.CanHold(length, 2)) break;
        PathEntry entry;
        entry.path.SetSize(length);
        // The length counts 16-bit units, and a surrogate pair can become one character. Where
        // wchar_t has 32 bits, a letter and a pair take three units but leave two characters, so
        // the size is set again.
        entry.path.SetSize(Data::Detail::ReadText16(decoder.Take(length * 2u), entry.path.GetData(), length));
        if (version == 2)
            entry.checksum = decoder.Read<u64>();
        else
            decoder.Skip(4);
        // An entry whose checksum is cut off is dropped, though its path was complete.
        if (decoder.HasFailed()) break;
        entries.Push(std::move(entry));
    }
    return entries;
}

void RegisterClass(Session& session, const GetFileTypes& getFileTypes, const ReadMetaData& readMetaData,
                   const UpdateMetaData& updateMetaData)
{
    GetCallbacks() = Callbacks{getFileTypes, readMetaData, updateMetaData};
    Array<char> name = ToCString(kNamespace);
    session.RegisterNamespace(name.GetView(), &GetRepositories, &Create<DatabaseImpl>);
}

Reference<Request> GetRepositories(CView, AccessLevel, const Session::OnList& done, const Session::OnFail&)
{
    Array<wchar_t> folder = Nimbrel::Detail::GetPath(false, false, kNamespace, kSchemaDir);
    Reference<System::Directory> listing = System::Directory::Create(folder.GetView(), false);
    Array<Session::Repository> repositories;
    bool isFolder = false;
    Array<wchar_t> name;
    const u32 textType = File::PropertySheet::TextObject::GetTypeIndex();
    while (listing->GetNext(isFolder, name))
    {
        Array<wchar_t> path(folder);
        path.Push(name.GetView());
        path.Push(L'/');
        path.Push(kSchema);
        Data::Dynamic schema;
        File::kXML->OnUnpack(File::Open(path.GetView()).GetView(), schema, File::ErrorHandler());
        const Data::Dynamic& properties = File::XML::GetChildByTag(schema, kProperties);
        // A text entry with the key "type" does not count. Properties that hold nothing else, or a
        // schema without any, make the folder no repository.
        u32 held = 0;
        for (const auto& entry : properties.GetEntries())
            if (!(entry.key.GetTypeIndex() == textType && entry.key.GetKey() == Key("type"))) ++held;
        Array<u8> key = Data::HexToBytes(ToCString(name.GetView()).GetView());
        // A folder name of fewer than eight digits names no repository.
        if (held == 0 || key.GetSize() < 4) continue;
        u32 repository;
        // Just the first four bytes form the key, so digits after the eighth make no difference.
        std::memcpy(&repository, key.GetData(), 4);
        repositories.Push(Session::Repository(Key(repository),
                                              Reference<Data::Dynamic>(const_cast<Data::Dynamic*>(&properties))));
    }
    // Runs before this function returns, and the view it gets ends with the local array.
    done(repositories.GetView());
    return Reference<Request>();
}

void AddPath(Database& database, const Array<wchar_t>& path)
{
    Array<Array<wchar_t>> paths(database.GetPaths());
    // Goes backwards, so a removal shifts only entries already looked at. Adding "/music/" to
    // "/Music/" and "/samples/" leaves "/samples/" and "/music/": the new spelling wins and goes
    // last.
    for (u32 i = paths.GetSize(); i-- > 0;)
        if (CaseInsensitive::Equal(paths[i], path)) paths.Remove(i);
    paths.Push(path);
    database.SetPaths(paths);
    // Listeners of the settings hear of the new folder.
    if (Quib::Library* library = Quib::Library::Get())
    {
        // Stored and removed at once, so the listeners are called but no setting stays behind.
        Quib::Detail::StoreSetting(library->GetSettings(), Key(0xFFFFFFFFu), ArrayViewOfType<const u8>());
        Quib::Detail::RemoveSetting(library->GetSettings(), Key(0xFFFFFFFFu));
    }
}
} // namespace Nimbrel::Local
