/*
 * Turns one client call into one exchange with the platform's HTTP backend and passes the reply on
 * in pieces. Request builds the URL, method and fields, opens a stream and reads a first block;
 * only then does it publish the status and run the header callback, then the data callback for
 * each block. The status lives per thread, so a callback can ask for it while its request runs.
 * The null client answers 0 to a request.
 */
#include "strova/system/http/http.h"

#include "platform/http/http.h"
#include "strova/system/null_object.h"

#include <string_view>

namespace Strova::System
{
class OsxHttp final : public HTTP
{
public:
    static constexpr ArrayViewOfType<const char> kHttp = "http://";
    static constexpr ArrayViewOfType<const char> kHttps = "https://";

    OsxHttp(bool secure, ArrayViewOfType<const char> host) : m_scheme(secure ? kHttps : kHttp), m_host(host)
    {
    }

    void SetTimeout(u32) override {}
    u32 GetStatus() const override { return t_status; }

    u32 Request(ArrayViewOfType<const char> path, ArrayViewOfType<const Header> headers,
                ArrayViewOfType<const u8> body, void* user, HeaderCallback onHeader,
                DataCallback onData, StopCallback stopped) override
    {
        // Cleared before anything can fail, so an early return does not leave the status of this
        // thread's previous request.
        t_status = 0;
        Platform::Http::Request request;
        request.url.append(m_scheme.data, m_scheme.size);
        request.url.append(m_host.GetData(), m_host.GetSize());
        request.url += '/';
        request.url.append(path.data, path.size);
        if (!body.Empty())
            request.method = Platform::Http::Method::kPost;
        else
            request.method = onData ? Platform::Http::Method::kGet : Platform::Http::Method::kHead;
        for (const Header& header : headers)
            request.SetHeader(Get<0>(header), Get<1>(header));
        request.body.assign(body.begin(), body.end());
        if (stopped) request.stopped = [user, stopped] { return stopped(user); };

        std::unique_ptr<Platform::Http::Stream> stream = Platform::Http::GetBackend().Open(request);
        if (!stream) return 0;

        // The body only ever passes through this one block.
        Array<u8> buffer(kBlock);
        // The first read comes before the reply is examined, so a HEAD makes one too; its count
        // starts the loop below.
        long count = stream->Read(buffer.GetData(), kBlock);
        // A negative count means either a failure or a stop, and asking the callback again tells
        // them apart.
        if (count < 0 && stopped && stopped(user)) return kStopped;
        if (!stream->HasResponse()) return 0;
        u32 status = stream->GetStatus();
        t_status = status;
        if (onHeader)
        {
            for (const Platform::Http::Header& field : stream->GetHeaders())
                onHeader(user, std::string_view(field.name), std::string_view(field.value));
        }
        if (!onData) return status;
        // Zero ends the body and a negative count breaks it off. A body of 20000 bytes takes at
        // least three rounds: 8192, 8192 and 3616.
        while (count > 0)
        {
            if (!onData(user, ArrayViewOfType<const u8>(buffer.GetData(), static_cast<u32>(count))))
                return kStopped;
            count = stream->Read(buffer.GetData(), kBlock);
        }
        if (count < 0 && stopped && stopped(user)) return kStopped;
        // A body cut short is no success, whatever the status line said.
        return count < 0 ? 0 : status;
    }

private:
    static constexpr u32 kBlock = 8192;

    // Views one of the two static constants, so it cannot dangle.
    ArrayViewOfType<const char> m_scheme;
    Array<char> m_host;
    // The callbacks run on the thread that made the request, and threads may share a client.
    static thread_local u32 t_status;
};

thread_local u32 OsxHttp::t_status = 0;

namespace
{
class NullHttp final : public HTTP
{
public:
    void SetTimeout(u32) override {}
    u32 Request(ArrayViewOfType<const char>, ArrayViewOfType<const Header>, ArrayViewOfType<const u8>, void*,
                HeaderCallback, DataCallback, StopCallback) override
    {
        return 0;
    }
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullHttp, HTTP> g_nullHttp;
} // namespace

Reference<HTTP> HTTP::Create(bool secure, ArrayViewOfType<const char> host)
{
    return Reference<HTTP>(new (*Strova::Detail::kStandardAllocator) OsxHttp(secure, host));
}
} // namespace Strova::System
