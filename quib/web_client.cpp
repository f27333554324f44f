#include "quib/web_client.h"

#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/data/scrambler.h"
#include "strova/file/format.h"
#include "strova/file/log.h"
#include "strova/file/property_set.h"
#include "strova/system/base/atomic.h"
#include "strova/system/null_object.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/files/system_info.h"

#include <chrono>
#include <cstring>

namespace velmo
{
const ObjectClass Library::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Library>::value, "velmo::Library",
                                       Key("velmo::Library")};

namespace Detail
{
const ObjectClass Http::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Http>::value, "velmo::Detail::Http",
                                    Key("velmo::Detail::Http")};
const ObjectClass HttpRequest::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<HttpRequest>::value,
                                           "velmo::Detail::HttpRequest", Key("velmo::Detail::HttpRequest")};
} // namespace Detail

namespace
{
using namespace Detail;
using Holder = Strova::Detail::The<Library>;

void Zero(Array<u8>& bytes)
{
    if (!bytes.Empty()) std::memset(bytes.GetData(), 0, bytes.GetSize());
}

bool SameName(ArrayViewOfType<const char> a, const char* b)
{
    const u32 n = static_cast<u32>(std::strlen(b));
    if (a.GetSize() != n) return false;
    for (u32 i = 0; i < n; ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

u32 Number(ArrayViewOfType<const char> text) { return static_cast<u32>(ToInt(text)); }

struct Exchange
{
    File::OutStream* out;
    Progress* progress;
    const RunFlag* run;
    std::chrono::steady_clock::time_point deadline;
    // A range's numbers stand whichever length header comes after them.
    bool ranged = false;
};

void OnHeader(void* user, ArrayViewOfType<const char> name, ArrayViewOfType<const char> value)
{
    Exchange& exchange = *static_cast<Exchange*>(user);
    Progress& progress = *exchange.progress;
    if (SameName(name, "Content-Length"))
    {
        if (exchange.ranged) return;
        Strova::System::AtomicStore(Get<0>(progress), Number(value), Strova::System::kRelaxed);
        Strova::System::AtomicStore(Get<1>(progress), 0u, Strova::System::kRelaxed);
        return;
    }
    if (!SameName(name, "Content-Range") || value.Empty()) return;
    u32 slash = 0;
    while (slash < value.GetSize() && value[slash] != '/')
        ++slash;
    if (slash == value.GetSize()) return;
    u32 dash = 0;
    while (dash < slash && value[dash] != '-')
        ++dash;
    Strova::System::AtomicStore(Get<0>(progress), Number(value.Sub(slash, value.GetSize() - slash)), Strova::System::kRelaxed);
    Strova::System::AtomicStore(Get<1>(progress), Number(value.Sub(0, dash)), Strova::System::kRelaxed);
    exchange.ranged = true;
}

bool OnData(void* user, ArrayViewOfType<const u8> bytes)
{
    Exchange& exchange = *static_cast<Exchange*>(user);
    // Bytes the file refused (a full disk) end the transfer: its count would say they arrived.
    if (!exchange.out->Write(bytes.GetData(), bytes.GetSize())) return false;
    Strova::System::AtomicFetchAdd(Get<1>(*exchange.progress), bytes.GetSize(), Strova::System::kRelaxed);
    return static_cast<bool>(*exchange.run) && std::chrono::steady_clock::now() < exchange.deadline;
}

// The run flag or the time-out also ends a wait on a silent peer.
bool IsStopped(void* user)
{
    const Exchange& exchange = *static_cast<const Exchange*>(user);
    return !*exchange.run || std::chrono::steady_clock::now() >= exchange.deadline;
}

class NullRequest final : public HttpRequest
{
public:
    u32 GetStatus() const override { return kFailed; }
    const Progress& GetProgress() const override { return m_progress; }
    void OnDelete() const override {}

private:
    Progress m_progress{0u, 0u};
};

STROVA_SYSTEM_NULL_PRIORITY System::Detail::NullHolder<NullRequest, HttpRequest> g_nullRequest;

class HttpRequestImpl final : public HttpRequest
{
public:
    HttpRequestImpl(ArrayViewOfType<const char> server, ArrayViewOfType<const char> path, Array<u8>&& body,
                    const ResponseFunction& onResponse, const FnOfType<void()>& onComplete,
                    const FnOfType<void()>& onFail)
        : m_server(server), m_path(path), m_body(std::move(body)), m_onResponse(onResponse),
          m_onComplete(onComplete), m_onFail(onFail)
    {
    }

    ~HttpRequestImpl() override
    {
        m_onFail = FnOfType<void()>();
        m_onResponse = ResponseFunction();
        m_onComplete = FnOfType<void()>();
        if (m_task->IsBusy())
        {
            m_alive.store(0);
            m_status.store(kCancelled);
            m_listener = Reference<System::Common::Callback>();
            // The transfer stops at its next block or within a poll of a silent peer.
            Stop();
            m_task->Wait();
        }
        m_task = Reference<System::Task>();
        m_listener = Reference<System::Common::Callback>();
        Zero(m_body);
    }

    u32 GetStatus() const override { return m_status.load(std::memory_order_acquire); }
    const Progress& GetProgress() const override { return m_progress; }
    ArrayViewOfType<const u8> GetBody() const { return m_body.GetView(); }

    void Stop() { Strova::System::AtomicStore(m_run.run, u8(0), Strova::System::kRelaxed); }

    void Start()
    {
        m_listener = System::CreateListener(System::kNotificationClock, this, &HttpRequestImpl::OnClock);
        if (m_server.Empty())
        {
            m_status.store(kFailed);
            return;
        }
        const char* refusal = nullptr;
        if (!ResolveServer(m_server.GetView(), m_endpoint, refusal))
        {
            // Nothing is sent: the body holds the token.
            Debug::Print(File::log, "velmo: request not sent:", refusal);
            Zero(m_body);
            m_status.store(kFailed);
            return;
        }
        m_task = System::Task::Create([this](const RunFlag&) { Transfer(); }, System::kPriorityNormal,
                                      *Strova::Detail::kStandardAllocator);
    }

private:
    void Transfer()
    {
        m_status.store(kRunning);
        File::OutStream out = File::WriteMemory(*m_reply);
        Http http(m_endpoint.secure, m_endpoint.host.GetView(), m_path.GetView());
        const u32 result = http.Post(out, m_body.GetView(), m_progress, m_run);
        // Sent: the body may carry a password, and nothing sends it again.
        Zero(m_body);
        if (m_alive.load()) m_status.store(result == 200 ? kSucceeded : kFailed, std::memory_order_release);
    }

    static void OnClock(void* context) { static_cast<HttpRequestImpl*>(context)->Step(); }

    void Step()
    {
        const u32 status = GetStatus();
        if (status != kSucceeded && status != kFailed) return;
        Reference<HttpRequest> hold(this);
        m_listener = Reference<System::Common::Callback>();
        // The library's list, this step and a caller.
        const bool wanted = GetRetainCount() >= 3;
        if (status == kFailed)
        {
            if (wanted) m_onFail();
        }
        else if (wanted)
        {
            DeliverReply(m_reply->GetValue().GetView(), m_onResponse, m_onComplete, m_onFail);
        }
        // Its storage too: a caller may hold the request for the whole run, and a server may
        // have sent anything up to the limit of the reply.
        m_reply->GetValue() = Array<u8>();
        m_onFail = FnOfType<void()>();
        if (Library* library = Library::Get())
        {
            Array<Reference<HttpRequest>>& requests = library->GetRequests();
            for (u32 i = requests.GetSize(); i-- > 0;)
            {
                if (requests[i].Get() == this)
                {
                    requests.Remove(i);
                    break;
                }
            }
        }
    }

    Array<char> m_server;
    Endpoint m_endpoint;
    Array<char> m_path;
    Array<u8> m_body;
    Progress m_progress{0u, 0u};
    ResponseFunction m_onResponse;
    FnOfType<void()> m_onComplete;
    FnOfType<void()> m_onFail;
    Reference<File::ByteArray> m_reply{new (*Strova::Detail::kStandardAllocator) File::ByteArray()};
    Reference<System::Common::Callback> m_listener;
    std::atomic<u8> m_alive{1};
    std::atomic<u32> m_status{kRunning};
    Reference<System::Task> m_task;
    RunFlag m_run;

    friend class velmo::Library;
};

Array<char> AsText(ArrayViewOfType<const u8> bytes)
{
    return Array<char>(ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
}
} // namespace

// ---- Library

Library::Library(const Configuration& configuration) : m_configuration(configuration) { m_class = &kObjectType; }

Library::~Library()
{
    Clear();
    for (Reference<HttpRequest>& request : m_requests)
        if (request.Get() != &g_nullRequest.Get()) static_cast<HttpRequestImpl*>(request.Get())->Stop();
    Array<Reference<HttpRequest>> requests;
    requests.Swap(m_requests);
    requests.Clear();
}

Reference<Library> Library::Acquire(const Configuration& configuration)
{
    return Reference<Library>(&Holder::Acquire(configuration));
}

Library* Library::Get() { return Holder::IsAwake() ? &Holder::Acquire(Configuration()) : nullptr; }

namespace Detail
{
// ---- Http

Http::Http(bool secure, ArrayViewOfType<const char> host, ArrayViewOfType<const char> path)
    : m_host(host), m_path(path), m_client(System::HTTP::Create(secure, host))
{
    m_class = &kObjectType;
    m_client->SetTimeout(kTimeoutSeconds);
}

namespace
{
std::atomic<u32> g_exchangeLimit{kTimeoutSeconds};
} // namespace

void SetExchangeLimitForTesting(u32 seconds) { g_exchangeLimit.store(seconds ? seconds : kTimeoutSeconds); }
u32 GetExchangeLimit() { return g_exchangeLimit.load(); }

u32 Http::Open(File::OutStream& out, ArrayViewOfType<const u8> body, u32 offset, u32 length, Progress& progress,
               const RunFlag& run, u32 limitSeconds)
{
    Array<System::HTTP::Header> headers;
    if (offset != 0 || length != kWhole)
    {
        Array<char> range("bytes=");
        range.Push(ToCString(offset).GetView());
        range.Push('-');
        range.Push(ToCString(static_cast<u32>(offset + length - 1)).GetView());
        headers.Push(System::HTTP::Header(Array<char>("Range"), std::move(range)));
    }
    // Each word may be read on another thread while the transfer runs.
    Strova::System::AtomicStore(Strova::Get<0>(progress), 0xFFFFFFFFu, Strova::System::kRelaxed);
    Strova::System::AtomicStore(Strova::Get<1>(progress), 0u, Strova::System::kRelaxed);
    const u32 limit = limitSeconds == kClientLimit ? GetExchangeLimit() : limitSeconds;
    Exchange exchange{&out, &progress, &run,
                      limit == kNoLimit ? std::chrono::steady_clock::time_point::max()
                                        : std::chrono::steady_clock::now() + std::chrono::seconds(limit)};
    return m_client->Request(m_path.GetView(), headers.GetView(), body, &exchange, &OnHeader, &OnData, &IsStopped);
}

u32 Http::Get(File::OutStream& out, u32 offset, u32 length, Progress& progress, const RunFlag& run,
              u32 limitSeconds)
{
    return Open(out, {}, offset, length, progress, run, limitSeconds);
}

u32 Http::Get(File::OutStream& out, Progress& progress, const RunFlag& run)
{
    return Open(out, {}, 0, kWhole, progress, run);
}

u32 Http::Post(File::OutStream& out, ArrayViewOfType<const u8> body, Progress& progress, const RunFlag& run)
{
    return Open(out, body, 0, kWhole, progress, run);
}

Sequence<Key, Array<char>> Http::GetHeaders(const RunFlag* run)
{
    struct Context
    {
        Sequence<Key, Array<char>> headers;
        const RunFlag* run;
    } context{Sequence<Key, Array<char>>(), run};
    auto onHeader = [](void* user, ArrayViewOfType<const char> name, ArrayViewOfType<const char> value)
    {
        auto& out = static_cast<Context*>(user)->headers;
        out.Insert(Key(std::string_view(name.GetData(), name.GetSize())), Array<char>(value));
    };
    auto stopped = [](void* user)
    {
        const RunFlag* flag = static_cast<Context*>(user)->run;
        return flag && !*flag;
    };
    m_client->Request(m_path.GetView(), {}, {}, &context, onHeader, nullptr, stopped);
    return std::move(context.headers);
}

// ---- Requests

void DeliverReply(ArrayViewOfType<const u8> reply, const ResponseFunction& onResponse,
                  const FnOfType<void()>& onComplete, const FnOfType<void()>& onFail)
{
    Data::Decoder decoder(reply);
    const u32 magic = decoder.Read<u32>();
    const u32 result = decoder.Read<u32>();
    if (decoder.HasFailed() || magic != kWebApi.value)
    {
        onFail();
        return;
    }
    if (result == kLoginExpired)
    {
        Logout();
        onFail();
        return;
    }
    if (result != 0)
    {
        onFail();
        return;
    }
    const u32 count = decoder.Read<u32>();
    if (count == 0)
    {
        Data::Decoder empty;
        onResponse(Key(0u), empty);
        onComplete();
        return;
    }
    // Each chunk is copied once into a buffer reused for the next.
    Array<u8> scratch;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 key = decoder.Read<u32>();
        const u32 length = decoder.Read<u32>();
        const u8* bytes = decoder.Take(length);
        // A chunk that runs past the reply is not delivered, nor is anything after it.
        if (!bytes || decoder.HasFailed())
        {
            onFail();
            return;
        }
        scratch = ArrayViewOfType<const u8>(bytes, length);
        Data::Decoder chunk(scratch.GetView());
        onResponse(Key(key), chunk);
    }
    onComplete();
}

Array<u8> EncodeBody(ArrayViewOfType<const u8> token, const Chunks& chunks)
{
    Array<u8> body;
    // Sized at once: a buffer that grew would leave copies of a password behind.
    u64 size = 22 + (token.GetSize() > 0xFFFFu ? 0xFFFFu : token.GetSize());
    for (const Chunk& chunk : chunks)
        size += 8 + Get<1>(chunk).GetSize();
    if (size <= 0x7FFFFFFFu) body.DoAllocate<false>(static_cast<u32>(size));
    Data::Encoder encoder(body);
    encoder.Append(kWebApi.value);
    encoder.Append(kWebApiVersion);
    encoder.Append(kRequest.value);
    encoder.Append(u32(0));
    const u16 length = static_cast<u16>(token.GetSize() > 0xFFFFu ? 0xFFFFu : token.GetSize());
    encoder.Append(length);
    encoder.Append(token.GetData(), length);
    encoder.Append(chunks.GetSize());
    for (const Chunk& chunk : chunks)
    {
        encoder.Append(Get<0>(chunk).value);
        encoder.Append(Get<1>(chunk).GetSize());
        encoder.Append(Get<1>(chunk).GetData(), Get<1>(chunk).GetSize());
    }
    return body;
}

Reference<HttpRequest> HttpRequest::Create(ArrayViewOfType<const char> server, ArrayViewOfType<const char> path,
                                           const Chunks& chunks, const ResponseFunction& onResponse,
                                           const FnOfType<void()>& onComplete, const FnOfType<void()>& onFail)
{
    Library* library = Library::Get();
    if (!library) return Reference<HttpRequest>();
    Array<u8> token = GetLoginToken();
    Reference<HttpRequestImpl> request(new (*Strova::Detail::kStandardAllocator) HttpRequestImpl(
        server, path, EncodeBody(token.GetView(), chunks), onResponse, onComplete, onFail));
    library->GetRequests().Push(Reference<HttpRequest>(request.Get()));
    request->Start();
    return Reference<HttpRequest>(request.Get());
}

ArrayViewOfType<const u8> GetBodyForTesting(const HttpRequest& request)
{
    if (&request == &g_nullRequest.Get()) return {};
    return static_cast<const HttpRequestImpl&>(request).GetBody();
}

Reference<HttpRequest> CreateRequest(ArrayViewOfType<const char> path, const Chunks& chunks,
                                     const ResponseFunction& onResponse, const FnOfType<void()>& onComplete,
                                     const FnOfType<void()>& onFail)
{
    Array<char> server = GetServer();
    return HttpRequest::Create(server.GetView(), path, chunks, onResponse, onComplete, onFail);
}

Reference<HttpRequest> CreateRequest(ArrayViewOfType<const char> path, Chunk&& chunk,
                                     const ResponseFunction& onResponse, const FnOfType<void()>& onFail)
{
    Chunks chunks;
    chunks.Push(std::move(chunk));
    return CreateRequest(path, chunks, onResponse, FnOfType<void()>(), onFail);
}

Array<u8>& AddChunk(Chunks& chunks, Key key, Array<u8>&& bytes)
{
    return Get<1>(chunks.Push(Chunk(key, std::move(bytes))));
}

bool ParseMsg(Key key, Data::Decoder& chunk, Key expected, const FnOfType<void(const MessageList&)>& fn)
{
    if (key != expected) return false;
    MessageList list;
    while (!chunk.IsAtEnd())
    {
        const u16 count = chunk.Read<u16>();
        const u8* bytes = chunk.Take(count);
        if (!bytes || chunk.HasFailed()) break;
        list.Push(Array<char>(ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes), count)));
    }
    fn(list);
    return true;
}

namespace
{
bool StartsWith(ArrayViewOfType<const char> text, const char* prefix)
{
    const u32 n = static_cast<u32>(std::strlen(prefix));
    return text.GetSize() >= n && SameName(text.Sub(0, n), prefix);
}

// A dotted quad whose first number is 127.
bool IsLoopbackQuad(ArrayViewOfType<const char> name)
{
    u32 parts = 0, digits = 0, value = 0, first = 0;
    for (u32 i = 0; i <= name.GetSize(); ++i)
    {
        if (i == name.GetSize() || name[i] == '.')
        {
            if (digits == 0 || value > 255) return false;
            if (parts++ == 0) first = value;
            digits = value = 0;
        }
        else if (name[i] >= '0' && name[i] <= '9' && digits < 3)
        {
            value = value * 10 + static_cast<u32>(name[i] - '0');
            ++digits;
        }
        else
            return false;
    }
    return parts == 4 && first == 127;
}

bool IsLoopback(ArrayViewOfType<const char> name)
{
    return SameName(name, "localhost") || SameName(name, "[::1]") || IsLoopbackQuad(name);
}
} // namespace

bool ResolveServer(ArrayViewOfType<const char> server, Endpoint& endpoint, const char*& refusal)
{
    endpoint = Endpoint();
    ArrayViewOfType<const char> rest = server;
    if (StartsWith(rest, "https://"))
        rest = rest.Sub(8, rest.GetSize() - 8);
    else if (StartsWith(rest, "http://"))
    {
        endpoint.secure = false;
        rest = rest.Sub(7, rest.GetSize() - 7);
    }
    // Only a name or an address with its port: anything else (a user part, a path, another
    // scheme) could send the request somewhere the setting does not seem to say.
    const char* const notAHost = "the web server is not a host name with an optional port";
    const bool bracketed = !rest.Empty() && rest[0] == '[';
    u32 end = 0;
    while (end < rest.GetSize() && (bracketed ? rest[end] != ']' : rest[end] != ':'))
        ++end;
    if (bracketed && end++ == rest.GetSize())
    {
        refusal = notAHost;
        return false;
    }
    const ArrayViewOfType<const char> name = rest.Sub(0, end);
    bool sound = bracketed ? name.GetSize() > 2 : !name.Empty();
    for (u32 i = bracketed ? 1 : 0; i < (bracketed ? end - 1 : end); ++i)
    {
        const char c = name[i];
        sound = sound && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || (bracketed && c == ':'));
    }
    if (end < rest.GetSize()) sound = sound && rest[end] == ':' && end + 1 < rest.GetSize();
    for (u32 i = end + 1; i < rest.GetSize(); ++i)
        sound = sound && rest[i] >= '0' && rest[i] <= '9';
    if (!sound)
    {
        refusal = notAHost;
        return false;
    }
    if (!endpoint.secure && !IsLoopback(name))
    {
        refusal = "the web server is named over plain HTTP; the login goes over HTTPS only";
        return false;
    }
    endpoint.host = Array<char>(rest);
    return true;
}

const char* GetServerRefusal()
{
    const Array<char> server = GetServer();
    Endpoint endpoint;
    const char* refusal = nullptr;
    if (server.Empty() || ResolveServer(server.GetView(), endpoint, refusal)) return nullptr;
    return refusal;
}

Array<char> GetServer()
{
    Library* library = Library::Get();
    if (!library) return Array<char>();
    const Configuration& configuration = library->GetConfiguration();
    Array<u8> built(configuration.server);
    Data::EncryptDecrypt32(configuration.serverKey, built.GetRegion());
    return Quib::Detail::GetTextSetting(library->GetSettings(), kServerSetting, AsText(built.GetView()).GetView());
}

Array<char> GetString(const Resources::Item& item)
{
    Array<u8> bytes(ArrayViewOfType<const u8>(item.data, item.size));
    Data::EncryptDecrypt32(item.scrambleKey, bytes.GetRegion());
    return AsText(bytes.GetView());
}

Array<char> GetAccountPath()
{
    Library* library = Library::Get();
    if (!library) return Array<char>(kDefaultAccountPath);
    return Quib::Detail::GetTextSetting(library->GetSettings(), kAccountPathSetting, kDefaultAccountPath);
}

Array<u8> GetLoginToken()
{
    Library* library = Library::Get();
    if (!library) return Array<u8>();
    Array<u8> token(Quib::Detail::GetSetting(library->GetSettings(), kLogin));
    if (!token.Empty()) Data::EncryptDecrypt64(System::GetSystemID(), token.GetRegion());
    return token;
}
} // namespace Detail

Reference<Detail::HttpRequest> Custom(Key key, const Data::Dynamic& payload,
                                      const FnOfType<void(Data::Dynamic&)>& onResponse,
                                      const FnOfType<void()>& onFail)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Array<u8> token = Detail::GetLoginToken();
    const u32 n = token.GetSize() > 4 ? token.GetSize() - 4 : 0;
    encoder.Append(n);
    if (n) encoder.Append(token.GetData() + 4, n);
    encoder.Append(key.value);
    Array<u8> packed;
    File::ibinary->OnPack(payload, packed);
    encoder.Append(packed.GetData(), packed.GetSize());
    Array<char> path = Detail::GetAccountPath();
    return Detail::CreateRequest(
        path.GetView(), Detail::Chunk(Detail::kCustom, std::move(bytes)),
        [onResponse, onFail](Key chunkKey, Data::Decoder& chunk)
        {
            if (chunkKey != Detail::kCustom)
            {
                onFail();
                return;
            }
            Reference<Data::Dynamic> reply(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            File::ibinary->OnReset(*reply);
            File::ibinary->OnUnpack(ArrayViewOfType<const u8>(chunk.GetCursor(), chunk.GetRemaining()), *reply,
                                    File::ErrorHandler());
            onResponse(*reply);
        },
        onFail);
}

void Logout()
{
    Library* library = Library::Get();
    if (!library) return;
    library->cachedUserID = 0;
    Quib::Detail::RemoveSetting(library->GetSettings(), Detail::kLogin);
}
} // namespace velmo
