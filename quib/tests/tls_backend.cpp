/*
 * Sends one HTTP request with libcurl on the calling thread and hands back the whole reply from
 * memory. Open sets up a curl handle, and while curl_easy_perform runs, curl calls OnHeader and
 * OnBody, which fill the stream. The status and the success flag are stored after the transfer, so
 * Read, HasResponse and GetStatus answer from finished data.
 */
#include "quib/tests/tls_backend.h"

#include <curl/curl.h>

#include <cstring>

namespace QuibTest
{
namespace
{
class BufferedStream final : public Platform::Http::Stream
{
public:
    long Read(unsigned char* buffer, std::size_t capacity) override
    {
        // A failed transfer gives -1 even if part of the body arrived, so a cut reply can't pass
        // for a complete one.
        if (!m_ok) return -1;
        // With 10 bytes stored and a capacity of 4, successive calls return 4, 4, 2 and then 0,
        // which marks the end.
        std::size_t n = std::min(capacity, body.size() - m_read);
        std::memcpy(buffer, body.data() + m_read, n);
        m_read += n;
        return static_cast<long>(n);
    }
    bool HasResponse() const override { return status != 0; }
    unsigned GetStatus() const override { return status; }
    const std::vector<Platform::Http::Header>& GetHeaders() const override { return headers; }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<BufferedStream*>(user);
        self->body.append(data, size * count);
        return size * count;
    }
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<BufferedStream*>(user);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const std::size_t colon = line.find(':');
        // Status lines and the blank line that ends the headers are skipped; the HTTP/ test
        // matters when a reason phrase holds a colon.
        if (colon != std::string::npos && line.compare(0, 5, "HTTP/") != 0)
        {
            std::size_t value = line.find_first_not_of(' ', colon + 1);
            self->headers.push_back({line.substr(0, colon), value == std::string::npos ? "" : line.substr(value)});
        }
        return size * count;
    }

    std::string body;
    std::vector<Platform::Http::Header> headers;
    unsigned status = 0;
    bool m_ok = true;
    std::size_t m_read = 0;
};
} // namespace

std::unique_ptr<Platform::Http::Stream> TlsBackend::Open(const Platform::Http::Request& request)
{
    if (!Platform::Http::IsValidRequest(request)) return nullptr;
    auto stream = std::make_unique<BufferedStream>();
    CURL* e = curl_easy_init();
    if (!e) return nullptr;
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    curl_slist* fields = nullptr;
    for (const Platform::Http::Header& header : request.headers)
        fields = curl_slist_append(fields, (header.name + ": " + header.value).c_str());
    // A name with nothing after the colon removes curl's own Expect header, so a large POST
    // doesn't wait for a 100 Continue.
    fields = curl_slist_append(fields, "Expect:");
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CAINFO, m_caFile.c_str());
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMilliseconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &BufferedStream::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, stream.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &BufferedStream::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, stream.get());
    if (request.method == Platform::Http::Method::kPost)
    {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // curl doesn't copy these bytes; the request outlives the blocking perform below. An empty
        // body passes "" because a null pointer would make curl ask its read callback for the
        // data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    }
    else if (request.method == Platform::Http::Method::kHead)
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    CURLcode result = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(e);
    curl_slist_free_all(fields);
    stream->status = static_cast<unsigned>(status);
    stream->m_ok = result == CURLE_OK;
    // A failed transfer still returns a stream: Read reports the failure, and the status stays 0
    // if no response came.
    return stream;
}
} // namespace QuibTest
