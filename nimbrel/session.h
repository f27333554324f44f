#pragma once
#include "nimbrel/database.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"

namespace Nimbrel
{
// The record database service of the process: the namespaces (kinds of database with a
// repository lister and a factory), the open databases by (domain, class), the extension
// factories, the logged-in user, and the null database and null request. Reference counted:
// the last release closes every database and forgets every registration. Main thread only.
class Session : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;
    using Repository = Tuple<Key, Reference<Data::Dynamic>>;
    using OnList = FnOfType<void(ArrayViewOfType<const Repository>)>;
    using OnFail = FnOfType<void()>;
    using Lister = FnOfType<Reference<Request>(CView name, AccessLevel level, const OnList& onList,
                                               const OnFail& onFail)>;
    // Makes a new database; it enters the session while it is constructed.
    using Factory = FnOfType<Database*(Session& session, Key domain, Key classKey)>;
    using Namespace = Tuple<Array<wchar_t>, Lister, Factory>;
    using ExtensionFactory = FnOfType<Reference<Extension>(Database& database, ArrayViewOfType<const u8> parameters)>;
    using ExtensionEntry = Tuple<ExtensionFactory, Array<u8>>;
    using Databases = Sequence<u64, Reference<Database>>;

    // How long the end of the session waits for databases that others still hold.
    static constexpr u32 kShutdownWaitMilliseconds = 5000;

    // The singleton, made on first use; the argument has no effect.
    static Reference<Session> Aquire(bool create = true);
    static bool IsAwake();

    void RegisterNamespace(CView name, const Lister& lister, const Factory& factory);
    const Sequence<Key, Namespace>& GetNamespaces() const;
    Reference<Request> GetRepositories(Key domain, AccessLevel level, const OnList& onList,
                                       const OnFail& onFail) const;
    // The open database of (domain, class), opened with its dependencies and synchronised
    // when needed; the null database for a domain without a namespace.
    Reference<Database> Retrieve(Key domain, Key classKey);
    Database* Search(Key domain, Key classKey) const;
    void RegisterExtension(Key key, const ExtensionFactory& factory, ArrayViewOfType<const u8> parameters);
    const ExtensionEntry* FindExtension(Key key) const;

    // Databases enter while they are constructed; the next UI tick purges the unused ones.
    void Enter(Database& database);
    const Databases& GetDatabases() const;
    Database& GetNullDatabase();
    Request& GetNullRequest();

    static void OnPurge(void* session);

    u32 userID = 0;

protected:
    Session();
};

// Where the singleton lives while it exists, or null.
extern Session* session;

// The database of nothing: it refuses every access and fetches nothing.
class NullDB : public Database
{
public:
    static const ObjectClass kObjectType;

    NullDB(Session& session, Key domain, Key classKey);
    bool CheckAccess(AccessLevel) const override { return false; }
    bool IsItemOwner(u32) const override { return false; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Data::Dynamic&) override {}
    void OnClear() override {}
    void OnAddItem(const Chunks&) override {}
    void OnUpdateItem(u32, const Chunks&) override {}
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32, u32) override {}
    void OnClearCache() override {}
    Reference<Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback&,
                                   const Callback& fail) const override;
    virtual void OnCopyItems(ArrayViewOfType<const u32>, Key, bool) {}
};

// The factory of a back end's database class.
template <class T> Database* Create(Session& session, Key domain, Key classKey)
{
    return new (*Strova::Detail::kStandardAllocator) T(session, domain, classKey);
}

// The lister of the namespace "null": fails at once.
Reference<Request> EnumNull(CView name, AccessLevel level, const Session::OnList& onList,
                            const Session::OnFail& onFail);
} // namespace Nimbrel
