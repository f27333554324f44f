/*
 * Keeps the process-wide registry of record databases and decides how long they live. Retrieve
 * looks in the map of open databases first and otherwise runs the factory registered for the
 * domain; a new database puts itself into the map through Enter. The map holds a reference of its
 * own, so a database counts as unused once that is the only one left. Purge releases such
 * databases, on a clock tick after Enter and again in Shutdown. An unknown domain leads to the
 * shared null database or null request, which the session itself owns.
 */
#include "nimbrel/session.h"

#include "quib/account.h"
#include "quib/clock.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/the.h"
#include "strova/data/checksum.h"
#include "strova/file/property_set.h"
#include "strova/system/base/thread.h"

namespace Nimbrel
{
const ObjectClass Session::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Session>::value,
                                       "Nimbrel::Session", Key("Nimbrel::Session")};
const ObjectClass NullDB::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<NullDB>::value,
                                      "Nimbrel::NullDB", Key("Nimbrel::NullDB")};

Session* session = nullptr;

namespace
{
// Nobody answers it: it stays pending for good.
class NullRequest final : public Request
{
};

class SessionImpl : public Session
{
public:
    SessionImpl();
    ~SessionImpl() override;

    static SessionImpl& Of(Session& s) { return static_cast<SessionImpl&>(s); }
    static const SessionImpl& Of(const Session& s) { return static_cast<const SessionImpl&>(s); }

    void OnUpdatePrefs(u32 code);
    void Purge();
    void Shutdown();

    static inline u32 kDataTypes[kDataTypeCount];
    static inline u32 kRawDataTypes[kDataTypeCount];
    static inline u32 kNullSchemaHash = 0;

    Strova::SignalListener<u32> prefsListener;
    Sequence<Key, Namespace> namespaces;
    Sequence<Key, ExtensionEntry> extensionFactories;
    Databases databases;
    Reference<Quib::Clock> purgeClock;
    Sequence<Key, DataType> dataTypes;
    NullRequest nullRequest;
    // Built in the constructor's body, once the namespace "null" is known.
    alignas(NullDB) unsigned char nullDatabaseBytes[sizeof(NullDB)];
    NullDB* nullDatabase = nullptr;
};

using TheSession = Strova::Detail::The<SessionImpl>;

SessionImpl::SessionImpl()
{
    session = this;
    userID = velmo::GetUserID();
    nullRequest.pending = 1;
    Strova::Detail::NullInstance<Request>::instance = &nullRequest;
    prefsListener = [this](u32 code) { OnUpdatePrefs(code); };
    // Without a library there is no signal to connect to, and the user id stays as read above.
    if (Quib::Library* library = Quib::Library::Get()) prefsListener.Connect(library->GetSettings().GetSignal());
    for (u32 i = 0; i < kDataTypeCount; ++i)
    {
        // The qualifier matters: inside the class the plain name means the member being filled,
        // and each entry would be assigned to itself.
        kRawDataTypes[i] = Nimbrel::kRawDataTypes[i];
        kDataTypes[i] = DataTypeKey(i).value;
        // The way back from kDataTypes: the key of type i leads to i again.
        dataTypes.Insert(Key(kDataTypes[i]), static_cast<DataType>(i));
    }
    kNullSchemaHash = Data::CalculateChecksum32(ArrayViewOfType<const u8>());
    RegisterNamespace("null", &EnumNull, &Create<NullDB>);
    // Built in place in the member's bytes, so no delete ever runs for it; Shutdown has to call
    // the destructor itself.
    nullDatabase = ::new (nullDatabaseBytes) NullDB(*this, kNullClass, Key());
    Strova::Detail::NullInstance<Database>::instance = nullDatabase;
}

SessionImpl::~SessionImpl() { Shutdown(); }

void SessionImpl::Shutdown()
{
    Purge();
    if (!databases.Empty())
    {
        // Open databases can keep each other alive through their dependencies. Dropping these
        // first leaves only outside holders to wait for.
        for (const auto& entry : databases)
            entry.value->DropDependencies();
        // Each round sleeps 100 ms and purges again, so 5000 ms allow at most 50 rounds; the loop
        // ends early once the map is empty.
        for (u32 waited = 0; !databases.Empty() && waited < kShutdownWaitMilliseconds; waited += 100)
        {
            Debug::Print(log, "session waiting for instances");
            System::SuspendThread(100);
            Purge();
        }
        // Whoever still holds one keeps it; the session does not wait any longer.
        for (const auto& entry : databases)
        {
            Array<char> domain = ToCString(Database::Private::GetDomain(*this, entry.value->GetDomain()).GetView());
            Array<char> classKey = ToCString(UidToWString(entry.value->GetClassKey().value).GetView());
            Debug::Detail::Print(log, Debug::kLogWarning, "session ended while a database was held:",
                                 domain.GetView(), classKey.GetView());
        }
        databases.Clear();
    }
    if (nullDatabase)
    {
        nullDatabase->~NullDB();
        nullDatabase = nullptr;
    }
    Strova::Detail::NullInstance<Database>::instance = nullptr;
    Strova::Detail::NullInstance<Request>::instance = nullptr;
    dataTypes.Clear();
    purgeClock = Reference<Quib::Clock>();
    extensionFactories.Clear();
    namespaces.Clear();
    Data::Dynamic::Clear();
    session = nullptr;
}

// Releases the databases that only the map still holds, and repeats while a released one had
// dependencies, since these may have lost their last other holder. Example: A at index 0 depends
// on B at index 1 and holds it. The first pass meets B with two references and keeps it, then
// releases A; the second pass finds B with one and releases it too.
void SessionImpl::Purge()
{
    // The clock is dropped first: one purge per request is enough, and the next Enter makes a new
    // clock.
    purgeClock = Reference<Quib::Clock>();
    bool again = true;
    while (again)
    {
        again = false;
        for (u32 i = databases.GetSize(); i-- > 0;)
        {
            // Releasing a database further up can have shortened the map by more than one entry,
            // so the index is checked again.
            if (i >= databases.GetSize()) continue;
            Database& database = *databases.GetValue(i);
            if (database.GetRetainCount() != 1) continue;
            const bool hadDependencies = !database.GetDependencies().Empty();
            // Releasing may end other databases and change the map: take the entry out first.
            Reference<Database> last(std::move(databases.GetValue(i)));
            databases.Remove(i);
            last = Reference<Database>();
            again = again || hadDependencies;
        }
    }
}

void SessionImpl::OnUpdatePrefs(u32 code)
{
    if (code == File::PropertySet::kEncoding) return;
    const u32 user = velmo::GetUserID();
    if (user == userID) return;
    userID = user;
    // Works on a list of its own, because Synchronise may change the map during the loop. The
    // extra references also keep a Purge in between from releasing a database that is still to
    // come.
    Array<Reference<Database>> open;
    for (const auto& entry : databases)
        open.Push(entry.value);
    for (const Reference<Database>& database : open)
        database->Synchronise();
}
} // namespace

// ---- Session

Session::Session() { m_class = &kObjectType; }

Reference<Session> Session::Aquire(bool)
{
    return Reference<Session>(&TheSession::Acquire());
}

bool Session::IsAwake() { return TheSession::IsAwake(); }

// Registering a name again replaces its lister and factory; databases that are already open stay
// as they are.
void Session::RegisterNamespace(CView name, const Lister& lister, const Factory& factory)
{
    const Key key = KeyOf(name);
    Namespace entry(ToWString(name), lister, factory);
    auto& namespaces = SessionImpl::Of(*this).namespaces;
    if (Namespace* found = namespaces.SearchValue(key))
        *found = std::move(entry);
    else
        namespaces.Insert(key, std::move(entry));
}

const Sequence<Key, Session::Namespace>& Session::GetNamespaces() const { return SessionImpl::Of(*this).namespaces; }

Reference<Request> Session::GetRepositories(Key domain, AccessLevel level, const OnList& onList,
                                            const OnFail& onFail) const
{
    const Namespace* found = GetNamespaces().SearchValue(domain);
    if (!found)
    {
        // The failure is reported inside this call, before the caller has the returned request, so
        // the callback must not count on having it.
        onFail();
        return Reference<Request>(&const_cast<Session*>(this)->GetNullRequest());
    }
    Array<char> name = ToCString(found->Get<0>().GetView());
    return found->Get<1>()(name.GetView(), level, onList, onFail);
}

Reference<Database> Session::Retrieve(Key domain, Key classKey)
{
    // An open database is handed out as it is; only a new one goes through the opening steps
    // below.
    if (Database* open = Search(domain, classKey)) return Reference<Database>(open);
    const Namespace* found = GetNamespaces().SearchValue(domain);
    if (!found) return Reference<Database>(&GetNullDatabase());
    // Copied: the factory may register namespaces.
    Factory factory = found->Get<2>();
    Reference<Database> database(factory(*this, domain, classKey));
    // Dependencies are opened before the database synchronises. As it entered the map during
    // construction, a search for the same pair from here on finds this instance.
    database->OpenDependencies();
    database->Synchronise();
    return database;
}

Database* Session::Search(Key domain, Key classKey) const
{
    // The domain fills the low 32 bits and the class the high 32: domain 2 with class 1 gives
    // 0x0000000100000002. Enter packs the key in the same way, and the two must stay alike or open
    // databases are no longer found.
    const u64 key = domain.value | static_cast<u64>(classKey.value) << 32;
    const Reference<Database>* found = SessionImpl::Of(*this).databases.SearchValue(key);
    return found ? found->Get() : nullptr;
}

void Session::RegisterExtension(Key key, const ExtensionFactory& factory, ArrayViewOfType<const u8> parameters)
{
    ExtensionEntry entry(factory, Array<u8>(parameters));
    auto& factories = SessionImpl::Of(*this).extensionFactories;
    if (ExtensionEntry* found = factories.SearchValue(key))
        *found = std::move(entry);
    else
        factories.Insert(key, std::move(entry));
}

// The result points into the map; registering the same key again overwrites the entry behind it.
const Session::ExtensionEntry* Session::FindExtension(Key key) const
{
    return SessionImpl::Of(*this).extensionFactories.SearchValue(key);
}

void Session::Enter(Database& database)
{
    SessionImpl& self = SessionImpl::Of(*this);
    const u64 key = database.GetDomain().value | static_cast<u64>(database.GetClassKey().value) << 32;
    // A second database for the same pair takes the place of the first, which then lives only as
    // long as others hold it.
    if (Reference<Database>* found = self.databases.SearchValue(key))
        *found = Reference<Database>(&database);
    else
        self.databases.Insert(key, Reference<Database>(&database));
    // The purge waits for a tick because the database is still being constructed: the map may be
    // its only holder now, and purging at once would destroy it.
    Reference<Quib::Clock> clock(new (*Strova::Detail::kStandardAllocator) Quib::Clock());
    clock->Start_(this, &Session::OnPurge);
    self.purgeClock = clock;
}

const Session::Databases& Session::GetDatabases() const { return SessionImpl::Of(*this).databases; }

Database& Session::GetNullDatabase() { return *SessionImpl::Of(*this).nullDatabase; }

Request& Session::GetNullRequest() { return SessionImpl::Of(*this).nullRequest; }

// The context is the Session pointer that Enter gave to the clock, so the cast from void* has to
// name Session first and only then go on to SessionImpl.
void Session::OnPurge(void* context) { SessionImpl::Of(*static_cast<Session*>(context)).Purge(); }

// ---- Null database

NullDB::NullDB(Session& s, Key, Key) : Database(s, kNullClass, Key(), false)
{
    m_class = &kObjectType;
    EndActivity(WView());
}

Reference<Request> NullDB::OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback&,
                                       const Callback& fail) const
{
    // Runs before the call returns; the success callback is not used and the reference returned is
    // empty.
    fail();
    return Reference<Request>();
}

Reference<Request> EnumNull(CView, AccessLevel, const Session::OnList&, const Session::OnFail& onFail)
{
    onFail();
    return Reference<Request>();
}
} // namespace Nimbrel
