#pragma once
#include "nimbrel/column_data.h"
#include "nimbrel/constants.h"
#include "nimbrel/request.h"
#include "quib/database.h"
#include "strova/core/function.h"
#include "strova/core/signal.h"

namespace Nimbrel
{
class Database;
class Session;

// An object the product registers by name that a database makes for itself when its schema
// lists the name: it filters the table's content and may add panels to views.
class Extension : public Object
{
public:
    static const ObjectClass kObjectType;

    Extension() { m_class = &kObjectType; }
    virtual void OnClearCache() {}
    virtual void OnFilter(Quib::Database::Table::Results& results);
    virtual void OnCreateView(Object& view, Key key);
};

// A record database: items with a unique id, chunks (named byte strings, the packed metadata
// among them) and one record each in the one table. A back end says where the items live.
// Main thread only.
class Database : public Quib::Database
{
public:
    static const ObjectClass kObjectType;
    class Activity;
    struct Private;
    using TableData = Nimbrel::TableData;
    using Chunks = Sequence<Key, Array<u8>>;
    using Callback = FnOfType<void()>;

    Database(Session& session, Key domain, Key classKey, bool writable);
    ~Database() override;

    // The back end.
    virtual bool CheckAccess(AccessLevel level) const = 0;
    virtual bool IsItemOwner(u32 id) const = 0;
    virtual void RegisterClient() = 0;
    virtual void UnregisterClient() = 0;
    virtual void OnSetSchema(const Data::Dynamic& schema) = 0;
    virtual void OnClear() = 0;
    virtual void OnAddItem(const Chunks& chunks) = 0;
    virtual void OnUpdateItem(u32 id, const Chunks& chunks) = 0;
    virtual void OnRemoveItem(u32 id) = 0;
    virtual void OnSynchronise(u32 schemaHash, u32 syncRevision) = 0;
    virtual void OnClearCache() = 0;
    virtual Reference<Request> OnGetChunks(ArrayViewOfType<const u32> ids, ArrayViewOfType<const Key> keys,
                                           const Callback& done, const Callback& fail) const = 0;

    Reference<Object> OnCreateTableClientData(Table& table, TableEncode& encode, TableDecode& decode) override;
    Reference<Object> OnCreateColumnClientData(Column& column, ColumnEncode& encode, ColumnDecode& decode) override;
    Array<u8> OnInitalise(Key key) override;

    Array<wchar_t> GetItemFolder(u32 id) const;
    Array<wchar_t> GetChunkPath(u32 id, Key chunk) const;

    void AddItem(const Chunks& chunks);
    void UpdateItem(u32 id, const Chunks& chunks);
    void RemoveItem(u32 id);
    Reference<Request> GetChunks(ArrayViewOfType<const Key> keys, ArrayViewOfType<const u32> ids,
                                 const Callback& done, const Callback& fail) const;

    void SetSchema(const Data::Dynamic& schema);
    // Dependencies that form a cycle are visited once per call.
    void Rebuild();
    void Clear();
    void ClearCache();
    void Synchronise();
    void Refresh();
    void OpenDependencies();
    void SetSortColumnID(Key key);
    const Column* GetSortColumn() const;
    // Takes the temporary's content (sorted) and writes it. False when the file was not
    // written: the table keeps the content it had, as the file does, and the user is told;
    // the temporary is left empty either way.
    bool SwapContent(Table& temporary);

    // Rebuilds the table, empty, from the schema, and writes it; the back end then fills it.
    // False, with the table and the file as they were, when the file was not written.
    bool Initalise(const Data::Dynamic& schema, u32 checksum);
    const Data::Dynamic& GetSchema() const;
    const Data::Dynamic& GetSchemaProperties() const;
    u32 GetSchemaHash() const;

    // While a synchroniser is registered nothing changes the table.
    bool IsBusy() const;
    Activity* GetActivity() const;
    // Replaces the current activity; making it tells the views.
    Activity& StartActivity(WView text, bool show);
    void EndActivity(WView text);

    Table& GetTable() const { return *m_table; }
    Key GetDomain() const { return m_domain; }
    Key GetClassKey() const { return m_classKey; }
    const Array<Key>& GetRequiredChunks() const { return m_requiredChunks; }
    const Array<Reference<Database>>& GetDependencies() const { return m_dependencyDatabases; }
    const Array<Reference<Extension>>& GetExtensions() const { return m_extensionObjects; }
    // Cuts the references to other databases, so that a cycle can be released.
    void DropDependencies();
    const Array<wchar_t>& GetContentFolder() const { return m_contentFolder; }
    u32 GetRefreshCount() const { return m_refreshCount; }

    // The empty text: the database changed; any other text is a message for the user.
    Signal<WView> messages;

private:
    using Visited = Array<const Database*>;
    static bool Visit(Visited& visited, const Database& database);
    // False when the database is busy or was visited already; otherwise runs the step on
    // each dependency first.
    bool VisitDependencies(Visited& visited, void (Database::*step)(Visited&));
    void Synchronise(Visited& visited);
    void Rebuild(Visited& visited);
    void ClearCache(Visited& visited);
    // Writes the table; when that fails, puts the content of before back, so that the table
    // in memory is the one on file, logs and tells the user.
    bool CommitOrRestore(Table& before);

    Key m_domain;
    Reference<Table> m_table;
    Key m_classKey;
    Array<Reference<Database>> m_dependencyDatabases;
    Array<Reference<Extension>> m_extensionObjects;
    Array<Key> m_requiredChunks;
    Array<wchar_t> m_contentFolder;
    u32 m_refreshCount = 1;
};

// A long operation that views show, stored in the database while it lasts.
class Database::Activity : public Object
{
public:
    static const ObjectClass kObjectType;

    Activity(Database& database, WView text, bool show);
    void SetProgress(float value) { progress = value; }

    Database* database;
    WView text;
    float progress = 0;
    bool show;
};

struct Database::Private
{
    static constexpr WView kAccessDenied{L"Access Denied"};
    static constexpr WView kMissingChunk{L"Missing chunk"};
    static constexpr WView kExtensionNotFound{L"Extension not found "};
    static constexpr WView kNotWritten{L"Could not write the database"};

    static Array<wchar_t> InitalisePath(WView domain, Key classKey);
    static Array<wchar_t> GetDomain(const Session& session, Key domain);
    static void PostMessage(const Database& database, WView text);
    static void PreFilter(void* context, const Table& table, Table::Results& results);
    // The sub-object address of a class: its run-time type index and the key 5381.
    template <class T> static Address AddressOf() { return Address(Data::Detail::TypeIndexOf<T>(), Key()); }

    // The schema OnInitalise builds from while Initalise rebuilds the table.
    struct PendingSchema
    {
        const Data::Dynamic* schema;
        u32 checksum;
    };
    static inline PendingSchema st_schema{nullptr, 0};
};

// Eight lower-case hexadecimal digits of the value's bytes, least significant first.
Array<wchar_t> UidToWString(u32 value);

namespace Detail
{
// The application-support folder (the user's, or the machine's), the maker, "Nimbrel" or the
// product, the domain and the folder, each followed by "/".
Array<wchar_t> GetPath(bool shared, bool user, WView domain, WView folder);
Array<wchar_t> GetPath(bool shared, bool user, WView domain, WView folder, Key classKey);
// The structure bytes of a table of the schema (none: the unique-id column alone).
Array<u8> CompileSchema(const Data::Dynamic* schema);
} // namespace Detail
} // namespace Nimbrel
