#pragma once
#include "nimbrel/session.h"
#include "quib/clock.h"
#include "quib/web_client.h"
#include "strova/file/stream.h"

// The client of the maker's record-database service: one queue per namespace that packs every
// request made within one UI-clock period into one web request and routes the reply's chunks
// back to the requests that asked. Main thread only.
namespace Nimbrel::Cloud
{
// The request path on the web client's server.
inline constexpr CView kURL("[nimbrel]/api.php");

// Batch framing.
inline constexpr Key kBatchHeader(0x6795D056u);
// The ASCII bytes "02.2".
inline constexpr u32 kProtocolVersion = 0x322E3230u;
inline constexpr Key kRequestNumber(0x2944A186u);
inline constexpr Key kLog("Log");
inline constexpr Key kError("Error");
inline constexpr Key kAccessDenied("Access Denied");

// Requests.
inline constexpr Key kGetRepositories("GetRepositories");
inline constexpr Key kSetSchema("SetSchema");
inline constexpr Key kSynchronise("Synchronise");
inline constexpr Key kWrite("Write");
inline constexpr Key kGetChunks("GetChunks");
inline constexpr Key kCompact("Compact");
inline constexpr Key kCompileCaches("CompileCaches");
inline constexpr Key kDrive("Drive");
inline constexpr Key kAdministrative(0xD4FF8EF3u);
// "Drive" operations (upload is kWrite).
inline constexpr Key kRead("Read");
inline constexpr Key kGetURL("GetURL");
inline constexpr Key kGetHash("GetHash");
inline constexpr Key kRename("Rename");
inline constexpr Key kDelete("Delete");
// Tags inside answers.
inline constexpr Key kRequestTag("Request");
inline constexpr Key kUpload("Upload");
inline constexpr Key kEvents("Events");
inline constexpr Key kCache("Cache");
inline constexpr Key kSchemaTag("Schema");
inline constexpr Key kPrefetch("prefetch");

// The size of the blocks files are read and hashed in.
inline constexpr u32 kBlockSize = 0x400000u;

class API : public Object
{
public:
    static const ObjectClass kObjectType;
    using Chunk = Tuple<Key, Array<u8>>;

    struct Queued
    {
        u32 number = 0;
        Key key;
        Array<u8> bytes;
    };
    // A batch: the web request once sent, and the requests it carries by number.
    struct HttpRequest
    {
        u32 id = 0;
        Reference<velmo::Detail::HttpRequest> request;
        Sequence<u32, Reference<Request>> requests;
    };

    // The session's API object of the namespace, made and stored on first use.
    static Reference<API> Get(CView name);
    // Every API object alive, for looking up a request's batch.
    static ArrayViewOfType<API* const> GetAll();

    explicit API(CView name);
    ~API() override;

    // Queues the request; the chunk's bytes are moved out.
    void AddRequestImpl(Chunk& chunk, Request& request);

    static void OnClock(void* api);
    void OnResponse(Key key, Data::Decoder& decoder, u32 batch);
    void OnComplete(u32 batch);
    void OnFail(u32 batch);

    const HttpRequest* FindBatch(u32 id) const;
    const Array<char>& GetName() const { return m_name; }
    // The number the last request added was given.
    u32 GetRequestCounter() const { return m_requestCounter; }

private:
    HttpRequest* Find(u32 id);
    void FailRequests(HttpRequest& batch);

    Array<char> m_name;
    Array<Queued> m_queued;
    Quib::Clock m_clock;
    Sequence<u32, HttpRequest> m_batches;
    u32 m_openBatch = 0;
    u32 m_nextBatch = 0;
    u32 m_requestCounter = 0;
    u32 m_answerNumber = 0;
};

// Narrow text as the protocol writes it: u16 byte count, then the bytes (cut at 65,535).
void AppendText(Data::Encoder& encoder, CView text);
// Reads such a text; an empty view, with the decoder failed, when it runs past the end.
CView ReadText(Data::Decoder& decoder);

// Lists the repositories of the namespace that the user may open at the level.
Reference<Request> GetRepositories(CView name, AccessLevel level, const Session::OnList& onResult,
                                   const Session::OnFail& onFail);
// Registers the namespace with its lister and the cloud database's factory.
void RegisterNamespace(Session& session, CView name);
// 20 zero bytes, then per block of at most 4 MiB: SHA-1 of the digest followed by the block.
Array<u8> CalculateFileHash(File::InStream& stream);
Reference<Request> CreateAdminRequest(CView name, CView command, Key key, const Data::Dynamic& arguments,
                                      const FnOfType<void(Key, Data::Decoder&)>& onResponse,
                                      const FnOfType<void()>& onFail);
} // namespace Nimbrel::Cloud
