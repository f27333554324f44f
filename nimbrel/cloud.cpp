/*
 * Keeps a local database in step with a server by exchanging keyed binary requests. Local edits
 * are encoded into queued buffers that leave oldest first; the answer to one buffer triggers the
 * next, and once the queue is empty a synchronisation is requested. Its answer is split into
 * schemas and one event stream, which a worker applies to a temporary table that then replaces the
 * live one, while chunk files are changed directly in the content folder. A buffer that fails goes
 * back to the front of the queue and waits for SendUnsent, mirrored to a file if this process owns
 * the archive. File operations on the drive are independent requests that report through the
 * caller's callbacks.
 */
#include "nimbrel/cloud.h"

#include "nimbrel/metadata.h"
#include "nimbrel/synchroniser.h"
#include "quib/settings_file.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/data/compression.h"
#include "strova/data/hex.h"
#include "strova/file/path.h"
#include "strova/file/xml.h"
#include "strova/system/files/file_system.h"

#include <cstring>

namespace Nimbrel::Cloud
{
const ObjectClass Database::kObjectType{&Nimbrel::Database::kObjectType, &RunTimeTypeIndex<Database>::value,
                                        "Nimbrel::Cloud::Database", Key("Nimbrel::Cloud::Database")};

namespace
{
using Table = Quib::Database::Table;
using Callback = Nimbrel::Database::Callback;
// These two values open the unsent file, and DecodeUnsent refuses a file where either one differs.
// A change of the file layout therefore needs a new version number.
constexpr Key kUnsentMagic("Unsent");
constexpr u32 kUnsentVersion = 1;

class CloudDB;

// The write buffers, oldest first.
class WriteQueue final : public Object
{
public:
    // A buffer starts with the class key, followed by whole actions. Index 0 is the next to be
    // sent; Write appends to the last one until it reaches its limit.
    Array<Array<u8>> buffers;
};

// The common part of every request of the cloud database: its callbacks.
template <class T> struct ResultOf
{
    using Function = FnOfType<void(T)>;
};
// A parameter type that depends on T may not turn out to be void, so requests without a result
// need this separate form.
template <> struct ResultOf<void>
{
    using Function = FnOfType<void()>;
};

// Derived requests parse the answer in OnResponse and end by calling either onResult or onFail, so
// that the caller hears one outcome.
template <class T, class = void> class RequestBase : public Request
{
public:
    using OnResult = typename ResultOf<T>::Function;

    RequestBase(CloudDB* owner, const OnResult& onResult, const Callback& onFail)
        : database(owner), onResult(onResult), onFail(onFail)
    {
    }
    // Swapping in empty callbacks cuts the link to the caller, whose functions and captured state
    // can no longer be reached through this request.
    void OnAbort() override
    {
        onResult = OnResult();
        onFail = Callback();
    }
    // This default only informs the caller. Requests after which the database must restore its own
    // state override it.
    void OnFail() override { onFail(); }

    // A plain pointer without ownership. It is null in ChunksRequest and DownloadRequest, so their
    // handlers must not use it.
    CloudDB* database;
    OnResult onResult;
    Callback onFail;
};

// Copying byte by byte avoids a misaligned read, since p may point anywhere into a row or stream.
// The value is taken in the byte order of the machine.
u32 ReadU32(const u8* p)
{
    u32 value;
    std::memcpy(&value, p, 4);
    return value;
}

// The first row whose unique id (the first column) is the uid, or -1.
s32 FindRow(const Table& table, u32 uid)
{
    // Without this test a table that has no schema yet would be indexed at column 0, which does
    // not exist.
    if (table.GetColumns().Empty()) return -1;
    const Quib::Database::Column& first = *table.GetColumns()[0];
    // The scan is linear, so a lookup costs time in proportion to the rows, and ApplyEvents pays
    // that again for each item it looks up.
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        ArrayViewOfType<const u8> field = table.GetField(row, first);
        if (field.size >= 4 && ReadU32(field.data) == uid) return static_cast<s32>(row);
    }
    return -1;
}

// No separator is put behind the content folder, so it must already end in one: "data/" with uid
// text A and key text B gives "data/A/B".
Array<wchar_t> ChunkPath(const Array<wchar_t>& content, u32 uid, Key key)
{
    Array<wchar_t> path(content);
    path.Push(UidToWString(uid).GetView());
    path.Push(L'/');
    path.Push(UidToWString(key.value).GetView());
    return path;
}

// Must build the same prefix as ChunkPath, because creating or deleting this folder is how an
// item's chunk files get their place or are removed together.
Array<wchar_t> ItemFolder(const Array<wchar_t>& content, u32 uid)
{
    Array<wchar_t> path(content);
    path.Push(UidToWString(uid).GetView());
    path.Push(L'/');
    return path;
}

// Owns everything the worker needs: the keys, the event bytes and the content path. The worker
// fills the temporary table in OnProcessBG, and OnComplete then makes the result visible.
class CloudSynchroniser final : public Synchroniser
{
public:
    CloudSynchroniser(Nimbrel::Database& database, Table& table, Array<u32>&& keys, Array<u8>&& data)
        : Synchroniser(database, table), keys(std::move(keys)), data(std::move(data)),
          content(database.GetContentFolder())
    {
        // Has to read the member, not the parameter, which has been moved from by now. The first
        // four bytes are the revision the stream leads to; ApplyEvents skips the same four.
        Data::Decoder decoder(this->data.GetView());
        revision = decoder.Read<u32>();
    }

    void OnProcessBG(Nimbrel::Database& database, Table& table, std::atomic<float>& progress,
                     const std::atomic<u32>& abort) override;
    void OnComplete(Nimbrel::Database& database, Table& table) override;

    // Gives the order of the values inside item events. The events carry sizes and bytes but not
    // these keys, so a different order would store values under the wrong key.
    Array<u32> keys;
    // Held back here until OnComplete, which copies it to the table only if the stream was whole.
    u32 revision = 0;
    Array<u8> data;
    // Set by the worker when the stream ended where an event ends.
    std::atomic<bool> whole{false};

private:
    Array<wchar_t> content;
};

// The write queue, its clock and the running requests are kept as stored objects addressed by
// type, while the flags below record how the queue and the synchronisation stand.
class CloudDB final : public Cloud::Database
{
public:
    CloudDB(Session& session, Key domain, Key classKey);
    ~CloudDB() override;

    bool CheckAccess(AccessLevel level) const override;
    bool IsItemOwner(u32 uid) const override;
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Data::Dynamic& schema) override;
    void OnClear() override;
    void OnAddItem(const Chunks& chunks) override;
    void OnUpdateItem(u32 uid, const Chunks& chunks) override;
    void OnRemoveItem(u32 uid) override;
    void OnSynchronise(u32 schemaHash, u32 syncRevision) override;
    void OnClearCache() override {}
    Reference<Request> OnGetChunks(ArrayViewOfType<const u32> uids, ArrayViewOfType<const Key> keys,
                                   const Callback& done, const Callback& fail) const override;

    void Compact() override;
    void CompileCaches() override;
    Reference<Request> UploadFile(const Text& folder, const Text& name, File::InStream input, const Callback& onDone,
                                  const Callback& onFail) override;
    Reference<Request> DownloadFile(const Text& folder, const Text& name, File::OutStream output,
                                    const Callback& onDone, const Callback& onFail) override;
    Reference<Request> GetURL(const Text& folder, const Text& name, const OnText& onURL,
                              const Callback& onFail) override;
    Reference<Request> GetHash(const Text& folder, const Text& name, const OnBytes& onHash,
                               const Callback& onFail) override;
    Reference<Request> RenameFile(const Text& folder, const Text& name, const Text& newName, const OnBool& onResult,
                                  const Callback& onFail) override;
    Reference<Request> DeleteFile(const Text& folder, const Text& name, const OnBool& onResult,
                                  const Callback& onFail) override;
    bool DownloadLargeFile(const Text&, const Text&, Key, ArrayViewOfType<const u8>) override { return false; }
    void OnCopyItems(u32, ArrayViewOfType<const u32>, Key, bool) override {}
    void SendUnsent() override;
    // Edits that merely wait for their clock do not count. This becomes true after a failed write,
    // or when the constructor finds buffers in the unsent file.
    bool HasUnsent() const override { return m_unsent; }

    Array<u8>& Write(u8 action);
    static void OnFlushWrite(void* database);

    // Answers.
    void OnSynchroniseAnswer(Key key, Data::Decoder& decoder);
    void OnSynchroniseFailed();
    void OnWriteAnswer(Key key);
    void OnWriteFailed(Array<u8>&& sent);
    void OnCompactAnswer(Key key, Data::Decoder& decoder);
    void OnCompileCachesAnswer(Key key, Data::Decoder& decoder);

    // Called at the end of CloudSynchroniser::OnComplete. Until then OnSynchronise returns without
    // sending a request.
    void ClearSynchronising() { m_synchronising = false; }

private:
    // A synchronisation running now began before the server took the change: it asks again
    // once that one has ended.
    void SynchroniseAfterChange();
    static void OnSynchroniseLater(void* context);
    Array<char> GetNamespace() const;
    // Queues the request with the namespace's API.
    void Send(Key key, Array<u8>&& bytes, Request& request) const;
    template <class R> void Store(Key key, R* request);
    WriteQueue* GetQueue() const;
    WriteQueue& MakeQueue();
    void AppendChunks(Array<u8>& buffer, const Chunks& chunks);
    // Mirrors the queue (behind the buffer in flight) into the ".unsent" file while it must be kept.
    void SaveUnsent();
    void ForgetUnsent();
    Array<u8> MakeDriveChunk(Key operation, const Text& folder, const Text& name,
                             ArrayViewOfType<const u8> payload) const;

    // Set when the request goes out. Cleared by a failure, by an answer that starts no
    // synchroniser, or by the synchroniser when it completes.
    bool m_synchronising = false;
    // The queue waits for SendUnsent.
    bool m_unsent = false;
    // The queue is mirrored into the ".unsent" file.
    bool m_mirror = false;
    // This process holds the archive's writing lock, and with it the ".unsent" file.
    bool m_ownsUnsent = false;
    // Copy of the buffer on its way to the server, filled only while the queue is mirrored.
    // SaveUnsent writes it ahead of the queue, so the file still has it if the program ends before
    // the answer.
    Array<u8> m_inFlight;
    Array<wchar_t> m_unsentPath;
    // Started when a synchronisation is wanted at a busy moment; OnSynchroniseLater stops it once
    // the database is idle.
    Quib::Clock m_later;
};

// Says whether the answer is the Drive echo of the operation, and reads past the echoes.
bool CheckDriveResponse(Key key, Data::Decoder& decoder, Key operation)
{
    // The key is tested before anything is read. On success the decoder stands directly at the
    // operation's own result, which the callers read next, so exactly the operation and two texts
    // must be consumed here.
    if (key != kDrive || decoder.Read<u32>() != operation.value) return false;
    ReadText(decoder);
    ReadText(decoder);
    return !decoder.HasFailed();
}

// Being a type of its own matters in Store: the address combines type and key, so this request
// does not share an address with a SynchroniseRequest stored under the same key.
class SchemaRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
};

class SynchroniseRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override { database->OnSynchroniseAnswer(key, decoder); }
    void OnFail() override { database->OnSynchroniseFailed(); }
};

class WriteRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder&) override { database->OnWriteAnswer(key); }
    // Gives the bytes back to the database, which puts them at the head of the queue.
    void OnFail() override { database->OnWriteFailed(std::move(sent)); }
    // A second copy of the buffer, needed because the bytes handed to Send are moved away and
    // would be gone when a failure is reported.
    Array<u8> sent;
};

// Expects a key count and the keys, then for each item its uid followed by one size and that many
// bytes per key, in the order of the keys.
class ChunksRequest final : public RequestBase<void>
{
public:
    // Passes no database: the answer is handled with the folder path copied here.
    ChunksRequest(const Array<wchar_t>& folder, const Callback& onDone, const Callback& onFail)
        : RequestBase(nullptr, onDone, onFail), content(folder)
    {
    }
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        if (key != kGetChunks)
        {
            onFail();
            return;
        }
        const u32 n = decoder.Read<u32>();
        // Refuses a count that the rest of the answer could not contain, before the loop runs on
        // it. With 12 bytes left, for example, a count of 4 keys of 4 bytes fails.
        if (!decoder.CanHold(n, 4))
        {
            onFail();
            return;
        }
        Array<u32> keys;
        for (u32 i = 0; i < n; ++i)
            keys.Push(decoder.Read<u32>());
        while (!decoder.IsAtEnd())
        {
            const u32 uid = decoder.Read<u32>();
            System::CreateDirectory(ItemFolder(content, uid).GetView());
            // With keys A and B, the sizes 5 and 0 mean that five bytes are saved for A and
            // nothing for B. No file is made for an empty chunk, so OnGetChunks will count it as
            // missing next time.
            for (u32 key : keys)
            {
                const u32 size = decoder.Read<u32>();
                const u8* bytes = decoder.Take(size);
                // Leaves only the inner loop; the test behind it ends the whole answer. Files
                // saved before that point stay on disk.
                if (decoder.HasFailed()) break;
                if (size) File::Save(ChunkPath(content, uid, Key(key)).GetView(), ArrayViewOfType<const u8>(bytes, size));
            }
            if (decoder.HasFailed())
            {
                onFail();
                return;
            }
        }
        // Reported after the last item, so the caller can look for the files from inside its
        // callback. An answer with keys but no items also ends here.
        onResult();
    }
    Array<wchar_t> content;
};

class CompactRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override { database->OnCompactAnswer(key, decoder); }
};

// Serves both round trips of cache building. The database tells them apart by the tag at the start
// of the answer.
class CompileCachesRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override { database->OnCompileCachesAnswer(key, decoder); }
};

class UploadRequest final : public RequestBase<void>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        if (CheckDriveResponse(key, decoder, kWrite))
            onResult();
        else
            onFail();
    }
};

class DownloadRequest final : public RequestBase<void>
{
public:
    // Takes over the file reference, so the file stays open until the answer has been written to
    // it.
    DownloadRequest(File::OutStream&& out, const Callback& onDone, const Callback& onFail)
        : RequestBase(nullptr, onDone, onFail), file(std::move(out.file))
    {
    }
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        // A status byte of zero means the read was refused. HasFailed comes last because it also
        // has to cover the read of that byte.
        if (!CheckDriveResponse(key, decoder, kRead) || decoder.Read<u8>() == 0 || decoder.HasFailed())
        {
            onFail();
            return;
        }
        // The content has no length field: all that follows the status byte belongs to the file.
        const u32 size = decoder.GetRemaining();
        // An empty file counts as written without calling Write.
        const bool written = size == 0 || file->Write(decoder.Take(size), size);
        // Gives up the reference before the callback runs, so that this request does not keep the
        // file open while the caller uses it.
        file = Reference<System::File>();
        if (written)
            onResult();
        else
            onFail();
    }
    Reference<System::File> file;
};

class URLRequest final : public RequestBase<ArrayViewOfType<const char> const&>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        if (CheckDriveResponse(key, decoder, kGetURL) && decoder.Read<u8>() != 0)
        {
            CView url = ReadText(decoder);
            if (!decoder.HasFailed())
            {
                // The callback gets a view, so a receiver that wants to keep the text has to copy
                // it. The return keeps onFail from being called as well.
                onResult(url);
                return;
            }
        }
        onFail();
    }
};

class HashRequest final : public RequestBase<ArrayViewOfType<const u8> const&>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        // A wrong echo and an answer with fewer than 20 bytes both end in a null pointer and are
        // treated as failure. The hash is passed on as a view, to be copied by a receiver that
        // keeps it.
        const u8* hash = CheckDriveResponse(key, decoder, kGetHash) ? decoder.Take(20) : nullptr;
        if (hash)
            onResult(ArrayViewOfType<const u8>(hash, 20));
        else
            onFail();
    }
};

// Renaming and deleting are answered alike, with one byte, so the tag only supplies the operation
// to compare. A zero byte is a valid answer and arrives as onResult(false); onFail is for an
// answer that cannot be read as one.
template <class Tag> class ResultRequest final : public RequestBase<bool>
{
public:
    using RequestBase::RequestBase;
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        if (CheckDriveResponse(key, decoder, Tag::kOperation))
        {
            const u8 result = decoder.Read<u8>();
            if (!decoder.HasFailed())
            {
                onResult(result != 0);
                return;
            }
        }
        onFail();
    }
};
struct RenameTag
{
    static constexpr Key kOperation = kRename;
};
struct DeleteTag
{
    static constexpr Key kOperation = kDelete;
};

// ---- Synchroniser

void CloudSynchroniser::OnProcessBG(Nimbrel::Database&, Table& table, std::atomic<float>& progress,
                                    const std::atomic<u32>& abort)
{
    // Rows go to the temporary table, but chunk files are written and deleted in the real content
    // folder at once and are not rolled back if the stream turns out to be cut.
    whole.store(Detail::ApplyEvents(table, content, keys.GetView(), data.GetView(), progress, abort));
}

void CloudSynchroniser::OnComplete(Nimbrel::Database& database, Table& table)
{
    // A stream cut inside an event lacks what followed the cut: the revision stays, so the
    // next synchronisation asks for those events again (they only set what they name).
    if (whole.load())
        GetTableData(table).syncRevision = revision;
    else
        Debug::Print(log, "events cut short: the synchronised revision stays");
    // Done for a cut stream too, so the events before the cut become visible. The flag is cleared
    // last, when the table is ready for another synchronisation.
    database.SwapContent(table);
    static_cast<CloudDB&>(database).ClearSynchronising();
}

// ---- Database

CloudDB::CloudDB(Session& session, Key domain, Key classKey) : Cloud::Database(session, domain, classKey, true)
{
    m_class = &Cloud::Database::kObjectType;
    // The path is built from domain and class key, which gives each such pair its own unsent file.
    m_unsentPath = Nimbrel::Database::Private::InitalisePath(
        Nimbrel::Database::Private::GetDomain(session, domain).GetView(), classKey);
    m_unsentPath.Push(kUnsentSuffix);
    // The file goes with the archive: a second process (the program beside a plug-in) that
    // could not lock it would resend the owner's edits and write over the owner's file.
    m_ownsUnsent = IsWritable();
    Array<Array<u8>> buffers;
    // Ownership is tested first, so a process without the lock does not even open the file.
    // Restored buffers are marked unsent and wait for SendUnsent, and mirroring starts at once to
    // keep the existing file in step with new edits.
    if (m_ownsUnsent && DecodeUnsent(File::Open(m_unsentPath.GetView()).GetView(), buffers) && !buffers.Empty())
    {
        MakeQueue().buffers = std::move(buffers);
        m_unsent = true;
        m_mirror = true;
    }
}

// A running synchroniser works with this object, so it is aborted before the members are
// destroyed.
CloudDB::~CloudDB() { Synchroniser::Abort(*this); }

Array<char> CloudDB::GetNamespace() const
{
    if (!session) return Array<char>();
    return ToCString(Nimbrel::Database::Private::GetDomain(*session, GetDomain()).GetView());
}

void CloudDB::Send(Key key, Array<u8>&& bytes, Request& request) const
{
    Array<char> name = GetNamespace();
    API::Chunk chunk(key, std::move(bytes));
    API::Get(name.GetView())->AddRequestImpl(chunk, request);
}

template <class R> void CloudDB::Store(Key key, R* request)
{
    // The reference takes ownership of the new request before Send sees it. The address is made of
    // the request's type and the key, so a later request of the same type and key is stored at the
    // same address.
    Reference<Object> hold(request);
    OnStoreObject(Address(Data::Detail::TypeIndexOf<R>(), key), std::move(hold));
}

bool CloudDB::CheckAccess(AccessLevel level) const
{
    // Without a session the check is made for user 0.
    return Nimbrel::CheckAccess(GetSchemaProperties(), session ? session->userID : 0, level);
}

bool CloudDB::IsItemOwner(u32 uid) const
{
    const Table& table = GetTable();
    // The owner is read from the local table. A missing column, an unknown uid or a field shorter
    // than four bytes all mean "not the owner".
    const Quib::Database::Column* owner = table.FindColumn(kOwner);
    if (!owner) return false;
    const s32 row = FindRow(table, uid);
    if (row < 0) return false;
    ArrayViewOfType<const u8> field = table.GetField(static_cast<u32>(row), *owner);
    return field.size >= 4 && ReadU32(field.data) == (session ? session->userID : 0);
}

void CloudDB::OnSetSchema(const Data::Dynamic& schema)
{
    Array<u8> bytes;
    Data::Encoder(bytes).Append(GetClassKey().value);
    Array<u8> xml;
    File::kXML->OnPack(schema, xml);
    // The XML has no length in front of it; it fills the rest of the request after the class key.
    Data::Encoder(bytes).Append(xml.GetData(), xml.GetSize());
    SchemaRequest* request = new (*Strova::Detail::kStandardAllocator) SchemaRequest(this, Callback(), Callback());
    Store(kSynchronise, request);
    Send(kSetSchema, std::move(bytes), *request);
}

void CloudDB::OnSynchronise(u32 schemaHash, u32 syncRevision)
{
    if (m_synchronising) return;
    const u32 classKey = GetClassKey().value;
    Array<char> hex = Data::BytesToHex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&classKey), 4), false);
    Debug::Print(log, "OnSynchronise", hex.GetView());
    Array<Key> keys;
    CView prefetch = GetAttribute(GetSchemaProperties(), kPrefetch);
    // The attribute lists further chunk keys to deliver with the events. "a;b" gives the keys a, b
    // and kMetaData, so a count of 3 is sent; without the attribute only the metadata is
    // requested.
    if (!prefetch.Empty()) Explode(prefetch, ';', keys);
    keys.Push(kMetaData);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(classKey);
    encoder.Append(schemaHash);
    encoder.Append(syncRevision);
    encoder.Append(keys.GetSize());
    for (Key key : keys)
        encoder.Append(key.value);
    SynchroniseRequest* request =
        new (*Strova::Detail::kStandardAllocator) SynchroniseRequest(this, Callback(), Callback());
    Store(kSynchronise, request);
    Send(kSynchronise, std::move(bytes), *request);
    if (!GetActivity()) StartActivity(kContactingServer, false);
    m_synchronising = true;
}

void CloudDB::OnSynchroniseAnswer(Key key, Data::Decoder& decoder)
{
    const u32 classKey = GetClassKey().value;
    // A synchroniser is still at work, so this answer is dropped. The flag stays set, because that
    // synchroniser clears it when it completes.
    if (Synchroniser::Find(*this))
    {
        Array<char> hex =
            Data::BytesToHex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&classKey), 4), false);
        Array<char> line("already in progress");
        line.Push(hex.GetView());
        Debug::Print(log, line.GetView());
        return;
    }
    if (key == kSynchronise)
    {
        decoder.Skip(4);
        // The server's list, not the one that was requested, decides how the item events are laid
        // out, so it travels with the stream into the synchroniser.
        const u32 n = decoder.Read<u32>();
        Array<u32> keys;
        if (decoder.CanHold(n, 4))
            for (u32 i = 0; i < n; ++i)
                keys.Push(decoder.Read<u32>());
        // Every section is read first: schemas are applied before any synchroniser starts,
        // and only the last stream runs (an earlier one would be aborted by it).
        struct Section
        {
            Key tag;
            u32 checksum;
            // A view into the answer, usable only during this call. The chosen stream is therefore
            // copied or decompressed into an array before the worker starts.
            ArrayViewOfType<const u8> bytes;
        };
        Array<Section> sections;
        while (!decoder.IsAtEnd() && !decoder.HasFailed())
        {
            const Key tag(decoder.Read<u32>());
            // An unknown tag has an unknown layout, so reading ends there; the sections collected
            // up to then are still used.
            if (tag != kEvents && tag != kCache && tag != kSchemaTag) break;
            // Only schemas carry a checksum. A section with 100 bytes of content takes 4 + 4 + 4 +
            // 100 = 112 bytes as a schema and 108 as events or cache.
            const u32 checksum = tag == kSchemaTag ? decoder.Read<u32>() : 0;
            const u32 size = decoder.Read<u32>();
            const u8* bytes = decoder.Take(size);
            if (decoder.HasFailed()) break;
            sections.Push(Section{tag, checksum, ArrayViewOfType<const u8>(bytes, size)});
        }
        const Section* stream = nullptr;
        bool schemaWritten = true;
        for (const Section& section : sections)
        {
            if (section.tag != kSchemaTag)
            {
                stream = &section;
                continue;
            }
            Data::Dynamic schema;
            File::kXML->OnUnpack(section.bytes, schema, File::ErrorHandler());
            // Initalise stands on the left of && so that it still runs after an earlier schema has
            // failed; the other way round, later schemas would be skipped.
            schemaWritten = Initalise(schema, section.checksum) && schemaWritten;
        }
        Array<u8> events;
        u32 reserve = 0;
        // Events of a schema the table does not have would fill the wrong columns.
        bool run = stream != nullptr && schemaWritten;
        if (stream && stream->tag == kEvents)
            events = stream->bytes;
        else if (stream)
        {
            Data::Decoder header(stream->bytes);
            // The announced size is checked before decompressing, so an oversized cache is turned
            // down without unpacking it. The header is read with a decoder of its own because
            // Decompress gets the bytes including that header.
            const u32 size = header.Read<u32>();
            if (header.HasFailed() || size > kCacheLimit)
            {
                Debug::Print(log, "cache refused:", size, "bytes");
                run = false;
            }
            else if (!Data::Decompress(*Data::kLZO, stream->bytes, events))
            {
                Debug::Print(log, "cache damaged");
                run = false;
            }
            else
            {
                Data::Decoder first(events.GetView());
                const u32 announced = first.Read<u32>();
                // Bounds the reservation by what the bytes could hold at most, whatever the first
                // word says. If kLeastEventBytes were 6, 64 bytes would allow (64 - 4) / 6 = 10
                // rows, and an announced 1000 would reserve 10. The subtraction is guarded because
                // the sizes are unsigned.
                const u32 most = events.GetSize() > 4 ? (events.GetSize() - 4) / kLeastEventBytes : 0;
                reserve = announced < most ? announced : most;
            }
        }
        if (run)
        {
            Synchroniser::Abort(*this);
            // The worker fills this table while the live one stays as it is until SwapContent.
            Reference<Table> temporary = GetTable().CreateTemporary(true);
            Reference<CloudSynchroniser> synchroniser(new (*Strova::Detail::kStandardAllocator) CloudSynchroniser(
                *this, *temporary, std::move(keys), std::move(events)));
            // Must come before Start, since from then on the worker is changing the table.
            if (reserve) temporary->Allocate(temporary->GetRecordCount() + reserve);
            synchroniser->Start();
            Activity* previous = GetActivity();
            // The new activity takes over the visibility of the one it follows, so a quiet
            // synchronisation stays quiet. The flag is read from the old activity before that one
            // is replaced.
            StartActivity(kSynchronising, previous ? previous->show : false);
        }
    }
    // Collects the cases in which no worker was started: another key, no stream, a refused schema
    // or an unusable cache. The activity and the flag must be cleared here, as no OnComplete will
    // follow to do it.
    if (!Synchroniser::Find(*this))
    {
        OnRemoveObject(Nimbrel::Database::Private::AddressOf<Activity>());
        Nimbrel::Database::Private::PostMessage(*this, WView());
        m_synchronising = false;
    }
}

void CloudDB::OnSynchroniseFailed()
{
    EndActivity(kNoConnection);
    m_synchronising = false;
}

// ---- Writes

WriteQueue* CloudDB::GetQueue() const
{
    // Stays null if no queue has been stored, which callers have to test; MakeQueue is for those
    // that need one.
    Object* found = nullptr;
    OnQueryObject(Nimbrel::Database::Private::AddressOf<WriteQueue>(), found);
    return static_cast<WriteQueue*>(found);
}

WriteQueue& CloudDB::MakeQueue()
{
    if (WriteQueue* queue = GetQueue()) return *queue;
    WriteQueue* queue = new (*Strova::Detail::kStandardAllocator) WriteQueue();
    Reference<Object> hold(queue);
    OnStoreObject(Nimbrel::Database::Private::AddressOf<WriteQueue>(), std::move(hold));
    return *queue;
}

// Chooses or opens a buffer, adds the action byte and leaves the operands to the caller. The
// returned reference points into the queue, so the operands must be appended before another write
// or a flush can move the buffers.
Array<u8>& CloudDB::Write(u8 action)
{
    // Determined before MakeQueue, which would create an empty queue.
    const bool existed = GetQueue() && !GetQueue()->buffers.Empty();
    WriteQueue& queue = MakeQueue();
    Array<u8>* buffer = nullptr;
    if (existed)
    {
        // The size is tested before the action is added, so a buffer may exceed the limit by its
        // last action. When it is full, the oldest buffer is sent, unless the queue waits for
        // SendUnsent, and a new one is opened. That new buffer needs no clock: OnWriteAnswer sends
        // it after the answer arrives.
        if (queue.buffers[queue.buffers.GetSize() - 1].GetSize() < kWriteBufferLimit)
            buffer = &queue.buffers[queue.buffers.GetSize() - 1];
        else if (!m_unsent)
            OnFlushWrite(this);
    }
    else if (!m_unsent)
    {
        // The first edit in an empty queue starts a clock instead of a request, so edits that
        // follow before it fires share the buffer.
        Quib::Clock* clock = new (*Strova::Detail::kStandardAllocator) Quib::Clock();
        Reference<Object> hold(clock);
        OnStoreObject(Nimbrel::Database::Private::AddressOf<Quib::Clock>(), std::move(hold));
        clock->Start_(this, &CloudDB::OnFlushWrite);
    }
    if (!buffer)
    {
        // Taken after the possible flush, because removing the first buffer shifts the others.
        buffer = &queue.buffers.Push(Array<u8>());
        // Each buffer becomes a request of its own, so each has to name the class.
        Data::Encoder(*buffer).Append(GetClassKey().value);
    }
    buffer->Push(action);
    return *buffer;
}

void CloudDB::AppendChunks(Array<u8>& buffer, const Chunks& chunks)
{
    Data::Encoder encoder(buffer);
    // The count is one byte: an item carries at most 255 chunks.
    const u32 count = chunks.GetSize() > 255 ? 255 : chunks.GetSize();
    encoder.Append(static_cast<u8>(count));
    u32 written = 0;
    for (const auto& chunk : chunks)
    {
        // Compares before counting up: with 300 chunks the count is 255, chunks 1 to 255 are
        // written and the loop stops at the 256th. The entries then match the count byte in front
        // of them.
        if (written++ == count) break;
        encoder.Append(chunk.key.value);
        encoder.Append(chunk.value.GetSize());
        encoder.Append(chunk.value.GetData(), chunk.value.GetSize());
    }
}

void CloudDB::OnAddItem(const Chunks& chunks)
{
    AppendChunks(Write(0), chunks);
    // Saved only after the operands are complete, so that the file does not receive half an
    // action. The other edits keep the same order.
    SaveUnsent();
}

void CloudDB::OnUpdateItem(u32 uid, const Chunks& chunks)
{
    // An update is the action byte 1, the uid and then the chunks in the same form as for an added
    // item.
    Array<u8>& buffer = Write(1);
    Data::Encoder(buffer).Append(uid);
    AppendChunks(buffer, chunks);
    SaveUnsent();
}

void CloudDB::OnRemoveItem(u32 uid)
{
    Data::Encoder(Write(2)).Append(uid);
    SaveUnsent();
}

void CloudDB::OnClear()
{
    // The queued edits would be wiped by the clear, so they are dropped first. ForgetUnsent has to
    // run before Write: with m_unsent still set, Write would start no clock and the clear would
    // wait for SendUnsent.
    OnRemoveObject(Nimbrel::Database::Private::AddressOf<WriteQueue>());
    ForgetUnsent();
    Write(4);
}

void CloudDB::OnFlushWrite(void* context)
{
    CloudDB& self = *static_cast<CloudDB*>(context);
    WriteQueue& queue = self.MakeQueue();
    // Makes the clock fire once per batch. It is also removed when the flush comes from Write or
    // OnWriteAnswer, as the oldest buffer leaves now anyway.
    self.OnRemoveObject(Nimbrel::Database::Private::AddressOf<Quib::Clock>());
    // A failed write dropped the queue while this clock waited: nothing to send.
    if (queue.buffers.Empty()) return;
    WriteRequest* request = new (*Strova::Detail::kStandardAllocator) WriteRequest(&self, Callback(), Callback());
    // The copies for a retry and for the file must be taken before the buffer is moved into the
    // request below.
    request->sent = queue.buffers[0];
    // Kept in the file until answered while the queue is mirrored there.
    if (self.m_mirror) self.m_inFlight = queue.buffers[0];
    Array<u8> bytes(std::move(queue.buffers[0]));
    queue.buffers.Remove(0);
    self.Store(kSynchronise, request);
    self.Send(kWrite, std::move(bytes), *request);
    self.StartActivity(kUploading, true);
}

void CloudDB::OnWriteAnswer(Key key)
{
    // An answer under another key confirms nothing, so the queue and the file are left alone.
    if (key != kWrite) return;
    // The buffer is confirmed and must disappear from the file. With A in flight and B queued, the
    // answer to A sends B and rewrites the file with B alone; the answer to B deletes the file and
    // asks for a synchronisation.
    m_inFlight = Array<u8>();
    WriteQueue* queue = GetQueue();
    if (queue && !queue->buffers.Empty())
    {
        OnFlushWrite(this);
        SaveUnsent();
        return;
    }
    ForgetUnsent();
    EndActivity(WView());
    SynchroniseAfterChange();
}

void CloudDB::OnWriteFailed(Array<u8>&& sent)
{
    // The edits stay, in order: the buffer that failed and every one behind it, until the
    // user sends them again. Adds carry no uid, so resending by ourselves could add twice.
    m_inFlight = Array<u8>();
    WriteQueue& queue = MakeQueue();
    // If A failed while B and C were waiting, the queue becomes A, B, C, which keeps the edits in
    // the order they were made.
    if (!sent.Empty()) queue.buffers.Insert(0, std::move(sent));
    // A clock still waiting would send the queue by itself. Together with m_unsent, which stops
    // Write from flushing or starting a clock, this holds it until SendUnsent.
    OnRemoveObject(Nimbrel::Database::Private::AddressOf<Quib::Clock>());
    m_unsent = true;
    // Without the archive they wait in memory only.
    m_mirror = m_ownsUnsent;
    // Comes after m_mirror is set, since SaveUnsent does nothing without it.
    SaveUnsent();
    Nimbrel::Database::Private::PostMessage(*this, kWriteFailed);
    SynchroniseAfterChange();
}

void CloudDB::SynchroniseAfterChange()
{
    if (!IsBusy() && !m_synchronising)
    {
        Synchronise();
        return;
    }
    // Several changes during one busy period share a single clock and lead to one synchronisation.
    if (!m_later.IsRunning()) m_later.Start_(this, &CloudDB::OnSynchroniseLater);
}

void CloudDB::OnSynchroniseLater(void* context)
{
    CloudDB& self = *static_cast<CloudDB*>(context);
    // Not idle yet: the clock is left running for a later try.
    if (self.IsBusy() || self.m_synchronising) return;
    // Stopped before synchronising so that the same wish is not carried out twice.
    self.m_later.Stop();
    self.Synchronise();
}

void CloudDB::SendUnsent()
{
    if (!m_unsent) return;
    // Cleared first, so new edits are sent normally again. Only the oldest buffer leaves here; the
    // others follow answer by answer. Mirroring stays on, which keeps the remaining edits in the
    // file until the last one is confirmed.
    m_unsent = false;
    OnFlushWrite(this);
    SaveUnsent();
}

void CloudDB::SaveUnsent()
{
    if (!m_mirror) return;
    Array<Array<u8>> buffers;
    // The buffer in flight is older than the queued ones, so it goes first to keep the order for a
    // restart. The file is rewritten as a whole on each call.
    if (!m_inFlight.Empty()) buffers.Push(m_inFlight);
    if (WriteQueue* queue = GetQueue())
        for (const Array<u8>& buffer : queue->buffers)
            buffers.Push(buffer);
    // A failure is only logged: the edits remain in memory and the next call tries again.
    if (!Quib::WritePrivateFile(m_unsentPath.GetView(), EncodeUnsent(buffers.GetView()).GetView()))
        Debug::Print(log, "could not keep the unsent writes");
}

void CloudDB::ForgetUnsent()
{
    // Mirroring is only ever on in the process that owns the archive, so another process does not
    // delete the owner's file.
    if (m_mirror) System::Delete(m_unsentPath.GetView());
    m_mirror = false;
    m_unsent = false;
}

// ---- Chunks and administration

Reference<Request> CloudDB::OnGetChunks(ArrayViewOfType<const u32> uids, ArrayViewOfType<const Key> keys,
                                        const Callback& done, const Callback& fail) const
{
    Array<u32> missing;
    // An item is listed once, as soon as one of its chunks has no file. If uid 7 has chunk A but
    // not B, 7 is requested once and the request names both keys.
    for (u32 uid : uids)
        for (Key key : keys)
            if (!System::Exists(GetChunkPath(uid, key).GetView()))
            {
                missing.Push(uid);
                break;
            }
    if (missing.Empty())
    {
        // Here the callback runs before the method returns, and the returned reference is empty;
        // callers must cope with both.
        done();
        return Reference<Request>();
    }
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(GetClassKey().value);
    encoder.Append(keys.GetSize());
    for (Key key : keys)
        encoder.Append(key.value);
    // The uids are preceded by their size in bytes, not their number: three uids give 12.
    encoder.Append(4u * missing.GetSize());
    for (u32 uid : missing)
        encoder.Append(uid);
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator)
                                   ChunksRequest(GetContentFolder(), done, fail));
    // The request is not put into the database's store; its reference goes to the caller.
    Send(kGetChunks, std::move(bytes), *request);
    return request;
}

void CloudDB::Compact()
{
    if (!CheckAccess(kAdmin)) return;
    // Loops over a copy, so a change of the dependency list during the calls does not disturb it.
    // Dependencies check access for themselves and are handled even if this database then returns
    // because an activity is running.
    for (const Reference<Nimbrel::Database>& dependency : Array<Reference<Nimbrel::Database>>(GetDependencies()))
        if (dependency->Is<Cloud::Database>()) static_cast<Cloud::Database&>(*dependency).Compact();
    if (GetActivity()) return;
    Array<u8> bytes;
    Data::Encoder(bytes).Append(GetClassKey().value);
    CompactRequest* request = new (*Strova::Detail::kStandardAllocator) CompactRequest(this, Callback(), Callback());
    Store(kCompact, request);
    Send(kCompact, std::move(bytes), *request);
}

void CloudDB::OnCompactAnswer(Key key, Data::Decoder& decoder)
{
    if (key != kCompact) return;
    if (decoder.Read<u8>() != 0)
    {
        // A successful compaction changes the data on the server, so the local copy asks for the
        // new state.
        SynchroniseAfterChange();
        Nimbrel::Database::Private::PostMessage(*this, kCompactOk);
    }
    else
        Nimbrel::Database::Private::PostMessage(*this, kCompactFail);
}

void CloudDB::CompileCaches()
{
    if (!CheckAccess(kAdmin)) return;
    for (const Reference<Nimbrel::Database>& dependency : Array<Reference<Nimbrel::Database>>(GetDependencies()))
        if (dependency->Is<Cloud::Database>()) static_cast<Cloud::Database&>(*dependency).CompileCaches();
    if (GetActivity()) return;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(GetClassKey().value);
    // Marks the first of two round trips. The server answers with the same tag and the raw
    // entries, which OnCompileCachesAnswer compresses and sends back under kUpload.
    encoder.Append(kRequestTag.value);
    CompileCachesRequest* request =
        new (*Strova::Detail::kStandardAllocator) CompileCachesRequest(this, Callback(), Callback());
    Store(kCompileCaches, request);
    Send(kCompileCaches, std::move(bytes), *request);
}

void CloudDB::OnCompileCachesAnswer(Key key, Data::Decoder& decoder)
{
    if (key != kCompileCaches) return;
    // An answer that does not start with the request tag belongs to the upload, which ends the
    // exchange.
    if (Key(decoder.Read<u32>()) != kRequestTag)
    {
        Nimbrel::Database::Private::PostMessage(*this, kCompiledCachesOk);
        return;
    }
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(GetClassKey().value);
    encoder.Append(kUpload.value);
    while (!decoder.IsAtEnd())
    {
        // Declared inside the loop so that both parts start out empty for each entry. The first
        // part is returned as it came, the second is compressed.
        ArrayViewOfType<const u8> parts[2];
        for (ArrayViewOfType<const u8>& part : parts)
        {
            const s32 size = decoder.Read<s32>();
            // The size is signed: zero or a negative value stands for an empty part and takes no
            // bytes from the answer.
            const u8* p = size > 0 ? decoder.Take(static_cast<u32>(size)) : nullptr;
            if (p) part = ArrayViewOfType<const u8>(p, static_cast<u32>(size));
        }
        // An entry cut short is not sent.
        if (decoder.HasFailed()) break;
        encoder.Append(parts[0].GetSize());
        encoder.Append(parts[0].GetData(), parts[0].GetSize());
        Array<u8> compressed = Data::Compress(*Data::kLZO, parts[1]);
        encoder.Append(compressed.GetSize());
        encoder.Append(compressed.GetData(), compressed.GetSize());
    }
    CompileCachesRequest* request =
        new (*Strova::Detail::kStandardAllocator) CompileCachesRequest(this, Callback(), Callback());
    // The second request has the same type and key as the first and so the same address. It is
    // sent even if no entry was read.
    Store(kCompileCaches, request);
    Send(kCompileCaches, std::move(bytes), *request);
}

// ---- Drive

Array<u8> CloudDB::MakeDriveChunk(Key operation, const Text& folder, const Text& name,
                                  ArrayViewOfType<const u8> payload) const
{
    // Every drive operation shares this head: class key, operation, folder and name. The payload
    // follows without a length, so its form is up to the operation.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(GetClassKey().value);
    encoder.Append(operation.value);
    AppendText(encoder, folder.GetView());
    AppendText(encoder, name.GetView());
    encoder.Append(payload.GetData(), payload.GetSize());
    return bytes;
}

Reference<Request> CloudDB::UploadFile(const Text& folder, const Text& name, File::InStream input,
                                       const Callback& onDone, const Callback& onFail)
{
    // The size field has 32 bits.
    if (input.remaining >= 0x100000000ull)
    {
        onFail();
        return Reference<Request>();
    }
    Array<u8> payload;
    Data::Encoder encoder(payload);
    encoder.Append(static_cast<u32>(input.remaining));
    // Twenty zero bytes stand between the size and the content. They are filled at once, because
    // the pointer may not survive the next growth of the payload.
    u8* zeros = encoder.Extend(20);
    std::memset(zeros, 0, 20);
    while (input.remaining > 0)
    {
        // The comparison is made in 64 bits, so the cast happens only when the value is below the
        // block size.
        const u32 block = input.remaining < kBlockSize ? static_cast<u32>(input.remaining) : kBlockSize;
        // The position is kept as an index because Extend may move the storage; the pointer is
        // fetched again afterwards.
        const u32 at = payload.GetSize();
        encoder.Extend(block);
        const u32 read = input.Read(payload.GetData() + at, block);
        // Cuts off what was reserved but not read: if 600 of 1000 bytes arrive, the payload ends
        // at 600 and the next block continues there.
        payload.SetSize(at + read);
        // If nothing can be read, remaining would not shrink and the loop would not end.
        if (read == 0) break;
    }
    // The content is in memory now, so the file is released before the request is queued.
    input.file = Reference<System::File>();
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator) UploadRequest(this, onDone, onFail));
    Send(kDrive, MakeDriveChunk(kWrite, folder, name, payload.GetView()), *request);
    return request;
}

Reference<Request> CloudDB::DownloadFile(const Text& folder, const Text& name, File::OutStream output,
                                         const Callback& onDone, const Callback& onFail)
{
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator)
                                   DownloadRequest(std::move(output), onDone, onFail));
    Send(kDrive, MakeDriveChunk(kRead, folder, name, {}), *request);
    return request;
}

Reference<Request> CloudDB::GetURL(const Text& folder, const Text& name, const OnText& onURL, const Callback& onFail)
{
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator) URLRequest(this, onURL, onFail));
    Send(kDrive, MakeDriveChunk(kGetURL, folder, name, {}), *request);
    return request;
}

Reference<Request> CloudDB::GetHash(const Text& folder, const Text& name, const OnBytes& onHash,
                                    const Callback& onFail)
{
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator) HashRequest(this, onHash, onFail));
    Send(kDrive, MakeDriveChunk(kGetHash, folder, name, {}), *request);
    return request;
}

Reference<Request> CloudDB::RenameFile(const Text& folder, const Text& name, const Text& newName,
                                       const OnBool& onResult, const Callback& onFail)
{
    Array<u8> payload;
    Data::Encoder encoder(payload);
    // The new name is the whole payload, encoded like folder and name in the head.
    AppendText(encoder, newName.GetView());
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator)
                                   ResultRequest<RenameTag>(this, onResult, onFail));
    Send(kDrive, MakeDriveChunk(kRename, folder, name, payload.GetView()), *request);
    return request;
}

Reference<Request> CloudDB::DeleteFile(const Text& folder, const Text& name, const OnBool& onResult,
                                       const Callback& onFail)
{
    Reference<Request> request(new (*Strova::Detail::kStandardAllocator)
                                   ResultRequest<DeleteTag>(this, onResult, onFail));
    Send(kDrive, MakeDriveChunk(kDelete, folder, name, {}), *request);
    return request;
}
} // namespace

namespace Detail
{
// Reads one item event: the uid, a count byte with that many keys of stale chunks, then one size
// and value for each of the stream's keys. A failed read leaves the reader marked as failed, and
// the caller ends the stream.
static void WriteItemBG(Table& table, const Array<wchar_t>& content, ArrayViewOfType<const u32> keys, Data::Decoder& reader,
                 bool update)
{
    const u32 uid = reader.Read<u32>();
    const u8 n = reader.Read<u8>();
    for (u32 i = 0; i < n && !reader.HasFailed(); ++i)
    {
        // Read for an added item too, to move past the list. The failure test before deleting
        // prevents a file from being chosen by a key that was never read.
        const u32 stale = reader.Read<u32>();
        if (update && !reader.HasFailed()) System::Delete(ChunkPath(content, uid, Key(stale)).GetView());
    }
    for (u32 key : keys)
    {
        const u32 size = reader.Read<u32>();
        const u8* bytes = reader.Take(size);
        if (reader.HasFailed()) return;
        // No value came for this key; an existing file or row is left as it is.
        if (size == 0) continue;
        ArrayViewOfType<const u8> value(bytes, size);
        if (Key(key) != kMetaData)
        {
            System::CreateDirectory(ItemFolder(content, uid).GetView());
            File::Save(ChunkPath(content, uid, Key(key)).GetView(), value);
            continue;
        }
        if (table.GetColumns().Empty()) continue;
        // The row is looked up for both kinds of event, so applying an event again updates the row
        // and does not add a second one.
        const s32 row = FindRow(table, uid);
        if (row >= 0)
        {
            Record record = table.GetRecord(static_cast<u32>(row));
            MetaDataToRecord(value, record);
            table.MarkChanged();
            continue;
        }
        Record record = table.AddRecord();
        MetaDataToRecord(value, record);
        const Quib::Database::Column& first = *table.GetColumns()[0];
        // Written after the metadata so that the first column surely holds the uid, by which
        // FindRow will look for this row. The width test keeps the copy from running past a
        // narrower column.
        if (first.GetWidth() == 4) std::memcpy(record.GetData() + first.GetOffset(), &uid, 4);
        table.MarkChanged();
    }
}


// Event 0 adds an item, 1 updates one, 2 removes an item with its folder, 3 deletes a single chunk
// file, and 4 and 5 clear the table. The result says whether all reads stayed within the stream;
// it does not tell that an abort ended the loop.
bool ApplyEvents(Table& table, const Array<wchar_t>& content, ArrayViewOfType<const u32> keys,
                 ArrayViewOfType<const u8> data, std::atomic<float>& progress, const std::atomic<u32>& abort)
{
    Data::Decoder reader(data);
    // The revision, already read by the synchroniser's constructor.
    reader.Skip(4);
    if (reader.HasFailed()) return false;
    const u32 total = reader.GetRemaining();
    // Nothing has changed since the last revision. Leaving here also avoids a division by zero in
    // the progress below.
    if (total == 0) return true;
    // The abort flag is looked at between events, so an event that has begun is finished.
    while (abort.load(std::memory_order_relaxed) == 0 && !reader.IsAtEnd())
    {
        // With 50 of 200 bytes remaining, this reports 0.75.
        progress.store(1.0f - static_cast<float>(reader.GetRemaining()) / static_cast<float>(total),
                       std::memory_order_relaxed);
        const u8 event = reader.Read<u8>();
        if (event > 5) break;
        switch (event)
        {
        case 0:
        case 1:
            WriteItemBG(table, content, keys, reader, event == 1);
            break;
        case 2:
        {
            const u32 uid = reader.Read<u32>();
            // Leaves only the switch; the test after it ends the loop. The same holds for the
            // failures in the other cases.
            if (reader.HasFailed()) break;
            const s32 row = FindRow(table, uid);
            if (row >= 0)
            {
                table.RemoveRecord(static_cast<u32>(row));
                table.MarkChanged();
            }
            // Deleted even if no row was found, because chunk files can exist for an item without
            // metadata.
            File::DeletePath(ItemFolder(content, uid).GetView());
            break;
        }
        case 3:
        {
            const u32 uid = reader.Read<u32>();
            const u32 key = reader.Read<u32>();
            if (!reader.HasFailed()) System::Delete(ChunkPath(content, uid, Key(key)).GetView());
            break;
        }
        default:
            // Only the rows go; the chunk files stay in the content folder.
            table.Clear();
            break;
        }
        // A damaged stream ends where it stops making sense.
        if (reader.HasFailed()) break;
    }
    return !reader.HasFailed();
}

} // namespace Detail

// The concrete class is local to its namespace here, so callers work with it through the base
// class.
Nimbrel::Database* CreateDatabase(Session& session, Key domain, Key classKey)
{
    return Create<CloudDB>(session, domain, classKey);
}

// The head takes 12 bytes and each buffer adds 4 for its size: a single buffer of 5 bytes gives a
// file of 12 + 4 + 5 = 21 bytes.
Array<u8> EncodeUnsent(ArrayViewOfType<const Array<u8>> buffers)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(kUnsentMagic.value);
    encoder.Append(kUnsentVersion);
    encoder.Append(buffers.GetSize());
    for (const Array<u8>& buffer : buffers)
    {
        encoder.Append(buffer.GetSize());
        encoder.Append(buffer.GetData(), buffer.GetSize());
    }
    return bytes;
}

// Accepts the file completely or not at all. The output is cleared first and filled only at the
// end, so a refused file leaves it empty and no part of the edits is taken over.
bool DecodeUnsent(ArrayViewOfType<const u8> bytes, Array<Array<u8>>& buffers)
{
    buffers.Clear();
    Data::Decoder decoder(bytes);
    if (decoder.Read<u32>() != kUnsentMagic.value || decoder.Read<u32>() != kUnsentVersion) return false;
    const u32 count = decoder.Read<u32>();
    // Even an empty buffer needs 4 bytes for its size, so a count that cannot fit is refused
    // before the loop.
    if (decoder.HasFailed() || !decoder.CanHold(count, 4)) return false;
    Array<Array<u8>> read;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 size = decoder.Read<u32>();
        const u8* p = decoder.Take(size);
        if (decoder.HasFailed()) return false;
        read.Push(Array<u8>(ArrayViewOfType<const u8>(p, size)));
    }
    // Bytes left over mean that the sizes do not describe this file, so it is refused as well.
    if (!decoder.IsAtEnd()) return false;
    buffers = std::move(read);
    return true;
}
} // namespace Nimbrel::Cloud
