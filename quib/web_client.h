#pragma once
#include "quib/product.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/sequence.h"
#include "strova/core/the.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/file/resources.h"
#include "strova/file/stream.h"
#include "strova/system/common_signal.h"
#include "strova/system/http/http.h"
#include "strova/system/tasks/task.h"

#include <atomic>

// The maker's web client: a synchronous HTTP wrapper for workers, and the web API, whose
// requests are built on the main thread, sent by a worker of their own and delivered to
// callbacks on the main thread from the UI clock. The login token travels with every
// request; it and the request bodies are never logged.
namespace velmo
{
using namespace Strova;

namespace Detail
{
class HttpRequest;
} // namespace Detail

// Handed to the web-client library when the maker library starts: the build's server name,
// scrambled under its key. The "WebServer" setting, when present, names the server instead.
struct Configuration
{
    u32 serverKey = 0;
    ArrayViewOfType<const u8> server;
    FnOfType<void()> function;
};

// The process's web client: the current product (whose store holds the settings and the
// login), the cached user and every request not yet delivered; its own store keeps objects
// that must live as long as it does (the debug log while the IDE is on). Main thread only.
class Library : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;

    explicit Library(const Configuration& configuration);
    // Stops the transfers still running and lets go of their requests.
    ~Library() override;

    // Made on first use; later calls return the same object until its last release.
    static Reference<Library> Acquire(const Configuration& configuration);
    // The live library, or null.
    static Library* Get();

    void SetProduct(Product& product) { m_product = &product; }
    Product& GetProduct() const { return *m_product; }
    Data::Dynamic& GetSettings() const { return m_product->GetSettings(); }
    const Configuration& GetConfiguration() const { return m_configuration; }
    Array<Reference<Detail::HttpRequest>>& GetRequests() { return m_requests; }

    u32 cachedUserID = 0;

private:
    Configuration m_configuration;
    Reference<Product> m_product;
    Array<Reference<Detail::HttpRequest>> m_requests;
};

namespace Detail
{
inline constexpr Key kWebApi("WebAPI");
inline constexpr u32 kWebApiVersion = 0;
inline constexpr Key kRequest("Request");
inline constexpr Key kError("Error");
inline constexpr Key kCustom("Custom");
inline constexpr Key kLogin("Login");
inline constexpr u32 kLoginExpired = 0xC92E7F25u;
// The settings that name the server and the account path.
inline constexpr Key kServerSetting("WebServer");
inline constexpr Key kAccountPathSetting("AccountPath");
// The build's account path; our builds name no server, so nothing is sent by default.
inline constexpr ArrayViewOfType<const char> kDefaultAccountPath("api/account");
// The longest a whole exchange may take.
inline constexpr u32 kTimeoutSeconds = 120;
// Tests lower the exchange limit through this; 0 restores kTimeoutSeconds.
void SetExchangeLimitForTesting(u32 seconds);
u32 GetExchangeLimit();

// Total (0xFFFFFFFF while unknown) and the absolute position reached.
using Progress = Tuple<u32, u32>;
using RunFlag = System::Task::RunFlagStruct;
using Chunk = Tuple<Key, Array<u8>>;
using Chunks = Array<Chunk>;
using ResponseFunction = FnOfType<void(Key key, Data::Decoder& chunk)>;
using MessageList = Array<Array<char>>;

// One host and path; the calling thread's, one thread at a time.
class Http : public Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr u32 kWhole = 0xFFFFFFFFu;
    // Limits of a whole exchange: the web client's own (kTimeoutSeconds unless a test lowered
    // it), or none, for a transfer that may take as long as its peer keeps sending; the
    // platform's stall limit cuts off a silent peer either way.
    static constexpr u32 kClientLimit = 0xFFFFFFFFu;
    static constexpr u32 kNoLimit = 0;

    Http(bool secure, ArrayViewOfType<const char> host, ArrayViewOfType<const char> path);

    // The HTTP status, 0 without a reply, 0xFFFFFFFF when the run flag, the time-out or a
    // write the stream refused stopped the transfer (the bytes so far stay in the stream).
    u32 Open(File::OutStream& out, ArrayViewOfType<const u8> body, u32 offset, u32 length, Progress& progress,
             const RunFlag& run, u32 limitSeconds = kClientLimit);
    u32 Get(File::OutStream& out, u32 offset, u32 length, Progress& progress, const RunFlag& run,
            u32 limitSeconds = kClientLimit);
    u32 Get(File::OutStream& out, Progress& progress, const RunFlag& run);
    u32 Post(File::OutStream& out, ArrayViewOfType<const u8> body, Progress& progress, const RunFlag& run);
    // Every reply header under the key of its name as received; a run flag that clears ends
    // the wait for them (the answer is then empty).
    Sequence<Key, Array<char>> GetHeaders(const RunFlag* run = nullptr);

private:
    Array<char> m_host;
    Array<char> m_path;
    Reference<System::HTTP> m_client;
};

// A web-API request in flight. Status: 0 running, 2 succeeded, 3 cancelled, 4 failed.
class HttpRequest : public Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr u32 kRunning = 0, kSucceeded = 2, kCancelled = 3, kFailed = 4;

    HttpRequest() { m_class = &kObjectType; }

    virtual u32 GetStatus() const = 0;
    virtual const Progress& GetProgress() const = 0;

    // A new request (the caller takes its own reference). With no server it fails at the
    // next tick and nothing is sent.
    static Reference<HttpRequest> Create(ArrayViewOfType<const char> server, ArrayViewOfType<const char> path,
                                         const Chunks& chunks, const ResponseFunction& onResponse,
                                         const FnOfType<void()>& onComplete, const FnOfType<void()>& onFail);
};

Reference<HttpRequest> CreateRequest(ArrayViewOfType<const char> path, const Chunks& chunks,
                                     const ResponseFunction& onResponse, const FnOfType<void()>& onComplete,
                                     const FnOfType<void()>& onFail);
Reference<HttpRequest> CreateRequest(ArrayViewOfType<const char> path, Chunk&& chunk,
                                     const ResponseFunction& onResponse, const FnOfType<void()>& onFail);
Array<u8>& AddChunk(Chunks& chunks, Key key, Array<u8>&& bytes);
// A chunk of the expected key read as u16-counted texts to its end; false for other keys.
// Texts that run past the chunk end the list.
bool ParseMsg(Key key, Data::Decoder& chunk, Key expected, const FnOfType<void(const MessageList&)>& fn);

Array<char> GetServer();
// Where a web-API request goes. The server setting may begin with "https://" or "http://";
// without a scheme it is HTTPS. A request carries the login token (or a password), so plain
// HTTP is taken only to this machine's loopback (127.0.0.0/8, [::1], localhost).
struct Endpoint
{
    bool secure = true;
    // With its port, if any.
    Array<char> host;
};
// False, with the reason, for a server a request must not be sent to.
bool ResolveServer(ArrayViewOfType<const char> server, Endpoint& endpoint, const char*& refusal);
// Why a request to the server setting would not be sent, or null.
const char* GetServerRefusal();
// An embedded text stored scrambled under the item's key, as narrow text of its length.
Array<char> GetString(const Resources::Item& item);
Array<char> GetAccountPath();
Array<u8> GetLoginToken();
// Hands a reply to the callbacks: every chunk to onResponse and then onComplete for result 0,
// onFail for anything else (logging out first when the login has expired).
void DeliverReply(ArrayViewOfType<const u8> reply, const ResponseFunction& onResponse,
                  const FnOfType<void()>& onComplete, const FnOfType<void()>& onFail);
// The request body: header words, the token and the chunks.
Array<u8> EncodeBody(ArrayViewOfType<const u8> token, const Chunks& chunks);
// The body a request holds (for tests): zeroed once it was sent, or when the request goes.
ArrayViewOfType<const u8> GetBodyForTesting(const HttpRequest& request);
} // namespace Detail

// A keyed request carrying a property object; a "Custom" reply chunk comes back as one.
Reference<Detail::HttpRequest> Custom(Key key, const Data::Dynamic& payload,
                                      const FnOfType<void(Data::Dynamic&)>& onResponse,
                                      const FnOfType<void()>& onFail);
// Forgets the login.
void Logout();
} // namespace velmo
