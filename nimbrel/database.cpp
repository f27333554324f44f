/*
 * Implements the common front of a record database, leaving storage to the virtual back-end calls.
 * Edits pass a busy check and an access check before they reach the back end, and refusals of
 * access are mostly posted as messages. Operations that span dependencies carry a visited list and
 * run depth first, dependencies before the database itself. New table content is prepared in a
 * temporary table, swapped in and committed, with a copy kept to restore if the commit fails.
 * Refresh then reopens dependencies and extensions from the schema and tells listeners.
 */
#include "nimbrel/database.h"

#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/sort.h"
#include "nimbrel/synchroniser.h"
#include "quib/analytics.h"
#include "quib/library.h"
#include "quib/product_folders.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

namespace Nimbrel
{
const ObjectClass Extension::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Extension>::value,
                                         "Nimbrel::Extension", Key("Nimbrel::Extension")};
const ObjectClass Database::kObjectType{&Quib::Database::kObjectType, &RunTimeTypeIndex<Database>::value,
                                        "Nimbrel::Database", Key("Nimbrel::Database")};
const ObjectClass Database::Activity::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Database::Activity>::value,
                                                  "Nimbrel::Database::Activity",
                                                  Key("Nimbrel::Database::Activity")};

void Extension::OnFilter(Quib::Database::Table::Results&) {}
void Extension::OnCreateView(Object&, Key) {}

Array<wchar_t> UidToWString(u32 value)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    Array<wchar_t> text;
    // Bytes go out lowest first, each with its high digit first: 0x12345678 becomes "78563412".
    for (u32 i = 0; i < 4; ++i)
    {
        const u32 byte = (value >> (8 * i)) & 0xFF;
        text.Push(kDigits[byte >> 4]);
        text.Push(kDigits[byte & 15]);
    }
    return text;
}

namespace Detail
{
Array<wchar_t> GetPath(bool shared, bool user, WView domain, WView folder)
{
    Array<wchar_t> maker, product;
    // Without a library both names stay empty, and the path is built all the same.
    if (Quib::Library* library = Quib::Library::Get())
    {
        DecodeUTF8(library->GetMakerName().GetView(), maker);
        DecodeUTF8(library->GetProductName().GetView(), product);
    }
    // The two switches are independent: user picks the support folder, shared picks "Nimbrel" over
    // the product name. Domain "local" and folder "db" then add "local/db/".
    Array<wchar_t> path = velmo::Detail::GetPath(user ? System::kPathUserSupport : System::kPathSharedSupport,
                                                 maker.GetView(), shared ? kNimbrel : product.GetView());
    path.Push(domain);
    path.Push(L'/');
    path.Push(folder);
    path.Push(L'/');
    return path;
}

Array<wchar_t> GetPath(bool shared, bool user, WView domain, WView folder, Key classKey)
{
    Array<wchar_t> path = GetPath(shared, user, domain, folder);
    path.Push(UidToWString(classKey.value).GetView());
    path.Push(L'/');
    return path;
}
} // namespace Detail

// ---- Private

Array<wchar_t> Database::Private::InitalisePath(WView domain, Key classKey)
{
    Array<wchar_t> path = Detail::GetPath(false, true, domain, kDatabaseDir, classKey);
    // The folder is created before the file name is appended; later, the name itself would be part
    // of the path to create.
    File::CreatePath(path.GetView());
    path.Push(WView(L"64bit"));
    // The application type selects the file: 1 gives "64bitVst.dat", 2 gives "64bitAU.dat" and any
    // other value "64bit.dat".
    switch (Quib::Analytics::Detail::g_applicationType)
    {
    case 1:
        path.Push(WView(L"Vst.dat"));
        break;
    case 2:
        path.Push(WView(L"AU.dat"));
        break;
    default:
        path.Push(WView(L".dat"));
        break;
    }
    return path;
}

Array<wchar_t> Database::Private::GetDomain(const Session& session, Key domain)
{
    const Session::Namespace* found = session.GetNamespaces().SearchValue(domain);
    // An unregistered domain gives an empty name, not an error.
    return found ? Array<wchar_t>(found->Get<0>()) : Array<wchar_t>();
}

void Database::Private::PostMessage(const Database& database, WView text) { database.messages.Notify(text); }

// The context is the database passed to SetContentFilter. Extensions run in list order on the same
// results, so each one sees what earlier ones left.
void Database::Private::PreFilter(void* context, const Table&, Table::Results& results)
{
    const Database& database = *static_cast<const Database*>(context);
    for (const Reference<Extension>& extension : database.m_extensionObjects)
        extension->OnFilter(results);
}

// ---- Activity

Database::Activity::Activity(Database& owner, WView t, bool s) : database(&owner), text(t), show(s)
{
    m_class = &kObjectType;
    Private::PostMessage(owner, WView());
}

// ---- Database

Database::Database(Session& session, Key domain, Key classKey, bool writable)
    : Quib::Database(kDatabaseKey, Private::InitalisePath(Private::GetDomain(session, domain).GetView(), classKey).GetView(),
                     writable),
      m_domain(domain), m_classKey(classKey)
{
    m_class = &kObjectType;
    m_table = RetrieveTable(kDataTable);
    session.Enter(*this);
    // Content passes shared as true and so lies under "Nimbrel", while InitalisePath passes false
    // and puts the database file under the product name.
    m_contentFolder =
        Detail::GetPath(true, true, Private::GetDomain(session, domain).GetView(), kContentDir, classKey);
    File::CreatePath(m_contentFolder.GetView());
    m_table->SetContentFilter(this, &Private::PreFilter);
}

Database::~Database()
{
    // Teardown order matters: synchronising stops while the table still exists, and the filter is
    // removed before the extensions, because PreFilter walks that list through this object.
    Synchroniser::Abort(*this);
    m_table->ClearContentFilter();
    m_table = Reference<Table>();
    Data::Dynamic::Clear();
    m_extensionObjects.Clear();
    m_dependencyDatabases.Clear();
}

Array<wchar_t> Database::GetItemFolder(u32 id) const
{
    Array<wchar_t> folder(m_contentFolder);
    folder.Push(UidToWString(id).GetView());
    folder.Push(L'/');
    return folder;
}

// The last part is a file name without a slash. For id 5 the item folder ends in "05000000/",
// followed by the eight digits of the chunk key.
Array<wchar_t> Database::GetChunkPath(u32 id, Key chunk) const
{
    Array<wchar_t> path = GetItemFolder(id);
    path.Push(UidToWString(chunk.value).GetView());
    return path;
}

bool Database::IsBusy() const
{
    Object* found = nullptr;
    OnQueryObject(Private::AddressOf<Synchroniser>(), found);
    return found != nullptr;
}

Database::Activity* Database::GetActivity() const
{
    Object* found = nullptr;
    OnQueryObject(Private::AddressOf<Activity>(), found);
    return found && found->Is<Activity>() ? static_cast<Activity*>(found) : nullptr;
}

// The activity holds only a view of the text, so the caller's characters must outlive it. The
// returned reference is good until the activity is replaced or ended.
Database::Activity& Database::StartActivity(WView text, bool show)
{
    Activity* activity = new (*Strova::Detail::kStandardAllocator) Activity(*this, text, show);
    Reference<Object> hold(activity);
    OnStoreObject(Private::AddressOf<Activity>(), std::move(hold));
    return *activity;
}

void Database::EndActivity(WView text)
{
    // Removed before the message goes out, so listeners no longer find the activity.
    OnRemoveObject(Private::AddressOf<Activity>());
    Private::PostMessage(*this, text);
}

// A busy database ignores the call without a message. Required chunks are checked before access,
// so a caller lacking both is told about the missing chunk.
void Database::AddItem(const Chunks& chunks)
{
    if (IsBusy()) return;
    for (Key key : m_requiredChunks)
        if (!chunks.SearchValue(key))
        {
            Private::PostMessage(*this, Private::kMissingChunk);
            return;
        }
    if (CheckAccess(kWrite))
        OnAddItem(chunks);
    else
        Private::PostMessage(*this, Private::kAccessDenied);
}

void Database::UpdateItem(u32 id, const Chunks& chunks)
{
    if (IsBusy()) return;
    const bool write = CheckAccess(kWrite);
    const bool owner = IsItemOwner(id);
    const bool admin = CheckAccess(kAdmin);
    // Write access counts only for the item's owner, while an admin may change any item: a writer
    // who is not the owner is refused, an admin who is not the owner is accepted.
    if (!((write && owner) || admin))
    {
        Private::PostMessage(*this, Private::kAccessDenied);
        return;
    }
    // Local files of the replaced chunks go first, so that old bytes are not found under the same
    // path. Chunks that are not passed keep their files.
    for (const auto& chunk : chunks)
        System::Delete(GetChunkPath(id, chunk.key).GetView());
    OnUpdateItem(id, chunks);
}

void Database::RemoveItem(u32 id)
{
    if (IsBusy()) return;
    const bool write = CheckAccess(kWrite);
    const bool owner = IsItemOwner(id);
    const bool admin = CheckAccess(kAdmin);
    if ((write && owner) || admin)
        OnRemoveItem(id);
    else
        Private::PostMessage(*this, Private::kAccessDenied);
}

Reference<Request> Database::GetChunks(ArrayViewOfType<const Key> keys, ArrayViewOfType<const u32> ids,
                                       const Callback& done, const Callback& fail) const
{
    // The back end takes ids before keys, the reverse of this method. Without read access, fail
    // runs before the return and the reference is null.
    if (CheckAccess(kRead)) return OnGetChunks(ids, keys, done, fail);
    fail();
    return Reference<Request>();
}

void Database::SetSchema(const Data::Dynamic& schema)
{
    if (!CheckAccess(kAdmin)) return;
    OnSetSchema(schema);
    // Runs after the back end has received the schema, as the rebuild ends in a synchronisation
    // with it.
    Rebuild();
}

bool Database::Visit(Visited& visited, const Database& database)
{
    for (const Database* seen : visited)
        if (seen == &database) return false;
    visited.Push(&database);
    return true;
}

// Marks this database before descending, which ends cycles. If A and B depend on each other, A is
// marked, B's step runs and finds A visited, B does its own work, and then A does. A busy database
// is skipped without being marked.
bool Database::VisitDependencies(Visited& visited, void (Database::*step)(Visited&))
{
    if (IsBusy() || !Visit(visited, *this)) return false;
    // A dependency may be released by what another one does.
    Array<Reference<Database>> dependencies(m_dependencyDatabases);
    for (const Reference<Database>& dependency : dependencies)
        (dependency.Get()->*step)(visited);
    return true;
}

void Database::Synchronise()
{
    Visited visited;
    Synchronise(visited);
}

void Database::Synchronise(Visited& visited)
{
    if (!VisitDependencies(visited, &Database::Synchronise)) return;
    const TableData& data = GetTableData(*m_table);
    // The back end gets the schema hash and revision the table currently holds.
    OnSynchronise(data.schemaHash, data.syncRevision);
}

void Database::Rebuild()
{
    Visited visited;
    Rebuild(visited);
}

void Database::Rebuild(Visited& visited)
{
    if (!VisitDependencies(visited, &Database::Rebuild)) return;
    // This starts a visited list of its own and ends in Refresh, which reopens the extensions;
    // that is why they are cleared again before the table is rebuilt.
    ClearCache();
    m_extensionObjects.Clear();
    Private::st_schema = {nullptr, 0};
    m_table->Rebuild(GetAccess());
    Synchronise();
    Refresh();
}

// Affects this database alone; unlike Rebuild and ClearCache, it does not visit dependencies.
void Database::Clear()
{
    if (IsBusy()) return;
    if (!CheckAccess(kAdmin))
    {
        Private::PostMessage(*this, Private::kAccessDenied);
        return;
    }
    OnClear();
    m_table->Clear();
}

void Database::ClearCache()
{
    Visited visited;
    ClearCache(visited);
}

void Database::ClearCache(Visited& visited)
{
    if (!VisitDependencies(visited, &Database::ClearCache)) return;
    // Extensions drop their caches while they still exist, since the Refresh below replaces them.
    for (const Reference<Extension>& extension : m_extensionObjects)
        extension->OnClearCache();
    OnClearCache();
    File::DeleteDirectoryContent(m_contentFolder.GetView());
    Refresh();
}

void Database::Refresh()
{
    m_table->SetContentFilter(this, &Private::PreFilter);
    ++m_refreshCount;
    // Done before the message is posted, so listeners see the new dependencies and extensions.
    OpenDependencies();
    m_table->MarkChanged();
    Private::PostMessage(*this, WView());
}

void Database::DropDependencies()
{
    m_extensionObjects.Clear();
    m_dependencyDatabases.Clear();
}

void Database::OpenDependencies()
{
    const Data::Dynamic& properties = GetSchemaProperties();
    m_requiredChunks.Clear();
    Array<Key> required;
    Explode(GetAttribute(properties, kFlagRequired), ';', required);
    // Metadata is left out here and appended once below, so it is required whether or not the
    // schema lists it, and never twice.
    for (Key key : required)
        if (key != kMetaData) m_requiredChunks.Push(key);
    m_requiredChunks.Push(kMetaData);

    m_dependencyDatabases.Clear();
    Array<s32> dependencies;
    Explode(GetAttribute(properties, kDependencies), ';', dependencies);
    // Dependencies are signed numbers reinterpreted as keys, so -1 means key 0xFFFFFFFF, and they
    // are looked up in this database's own domain. Without a session there are none.
    if (session)
        for (s32 number : dependencies)
            m_dependencyDatabases.Push(session->Retrieve(m_domain, Key(static_cast<u32>(number))));

    m_extensionObjects.Clear();
    Array<Key> extensions;
    Explode(GetAttribute(properties, kExtensions), ';', extensions);
    for (Key key : extensions)
    {
        const Session::ExtensionEntry* entry = session ? session->FindExtension(key) : nullptr;
        if (entry)
        {
            // The entry supplies a factory and the argument passed to it.
            m_extensionObjects.Push(entry->Get<0>()(*this, entry->Get<1>().GetView()));
            continue;
        }
        // An unknown extension is reported by its key digits, and the loop goes on with the rest.
        Array<wchar_t> text(Private::kExtensionNotFound);
        text.Push(UidToWString(key.value).GetView());
        Private::PostMessage(*this, text.GetView());
    }
}

void Database::SetSortColumnID(Key key)
{
    // An unknown column, the current one or a busy database makes the call do nothing.
    if (!m_table->FindColumn(key) || key.value == GetTableData(*m_table).sortColumnID || IsBusy()) return;
    // The new id is set on a copy, so the live table keeps its order until SwapContent has sorted
    // and swapped.
    Reference<Table> copy = m_table->CreateTemporary(true);
    GetTableData(*copy).sortColumnID = key.value;
    SwapContent(*copy);
}

const Database::Column* Database::GetSortColumn() const { return Nimbrel::GetSortColumn(*m_table); }

bool Database::CommitOrRestore(Table& before)
{
    if (m_table->Commit()) return true;
    m_table->Swap(before);
    Debug::Detail::Print(log, Debug::kLogError, "database not written:", UidToWString(m_domain.value),
                         UidToWString(m_classKey.value));
    Private::PostMessage(*this, Private::kNotWritten);
    return false;
}

bool Database::SwapContent(Table& temporary)
{
    if (const Column* column = Nimbrel::GetSortColumn(temporary))
        if (temporary.GetRecordCount()) Sort(temporary, *column);
    // Copied before the swap, since afterwards the live table no longer holds the old content that
    // a failed commit must restore.
    Reference<Table> before = m_table->CreateTemporary(true);
    m_table->Swap(temporary);
    const bool written = CommitOrRestore(*before);
    if (session)
    {
        // Refreshing can open or release databases, so the session's list is first copied into
        // references that keep each one alive.
        Array<Reference<Database>> open;
        for (const auto& entry : session->GetDatabases())
            open.Push(entry.value);
        for (const Reference<Database>& other : open)
            for (const Reference<Database>& dependency : other->m_dependencyDatabases)
                if (dependency.Get() == this)
                {
                    other->Refresh();
                    // Refresh has just refilled the dependency list this loop iterates over, so
                    // the loop must end here; one refresh per dependent is enough anyway.
                    break;
                }
    }
    // Runs after a failed write too, so views show the restored content.
    Refresh();
    return written;
}
} // namespace Nimbrel
