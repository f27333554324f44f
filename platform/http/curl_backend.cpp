/*
 * Carries out HTTP requests with a libcurl opened at run time. Opening a request checks it, loads
 * the library if no earlier request did, and sets up an easy handle inside a multi handle of its
 * own. The transfer then advances only inside Read, which runs curl, lets its callbacks feed the
 * header parser and the body buffer, and copies from that buffer to the caller. A full buffer
 * pauses curl until a later Read has emptied it. A stream has no lock, so it serves one thread at
 * a time.
 */
#include "platform/http/http.h"
#include "platform/http/reply_header.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace Platform::Http
{
namespace
{
// The reader drains this much before curl is asked for more, so a body never piles up.
constexpr std::size_t kPendingLimit = 8192;
// How long a wait on a silent peer goes before the stop callback is asked again.
constexpr int kPollMilliseconds = 100;

// libcurl and the TLS, Kerberos and LDAP libraries it pulls in cost every process megabytes
// of resident pages at start; most runs never send a request, so it is opened on the first.
#define PLATFORM_HTTP_CURL_ENTRIES(X)                                                                        \
    X(global_init)                                                                                           \
    X(easy_init)                                                                                             \
    X(easy_setopt)                                                                                           \
    X(easy_pause)                                                                                            \
    X(easy_cleanup)                                                                                          \
    X(multi_init)                                                                                            \
    X(multi_add_handle)                                                                                      \
    X(multi_remove_handle)                                                                                   \
    X(multi_perform)                                                                                         \
    X(multi_info_read)                                                                                       \
    X(multi_poll)                                                                                            \
    X(multi_cleanup)                                                                                         \
    X(slist_append)                                                                                          \
    X(slist_free_all)

// The library's entries, by their names without the "curl_" prefix.
struct Curl
{
// For multi_init this declares a pointer with the type of curl_multi_init. Naming the function
// inside decltype creates no link dependency.
#define PLATFORM_HTTP_CURL_FIELD(name) decltype(&::curl_##name) name = nullptr;
    PLATFORM_HTTP_CURL_ENTRIES(PLATFORM_HTTP_CURL_FIELD)
#undef PLATFORM_HTTP_CURL_FIELD
};

template <class F> bool Resolve(void* library, const char* name, F& entry)
{
    entry = reinterpret_cast<F>(dlsym(library, name));
    return entry != nullptr;
}

// The library, loaded and initialised once; null when it cannot be loaded (every request then
// fails as one that could not be made).
const Curl* LoadCurl()
{
    static Curl curl;
    static bool loaded = false;
    static std::once_flag once;
    // The flag is spent even when the lambda returns early, so a failed load is not tried again:
    // later calls return null at once.
    std::call_once(once,
                   []
                   {
                       void* library = nullptr;
                       for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"})
                           if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
                       if (!library) return;
                       Curl c;
                       bool all = true;
// For easy_init this looks up curl_easy_init into c.easy_init. After the first miss the && skips
// the remaining lookups.
#define PLATFORM_HTTP_CURL_RESOLVE(name) all = all && Resolve(library, "curl_" #name, c.name);
                       PLATFORM_HTTP_CURL_ENTRIES(PLATFORM_HTTP_CURL_RESOLVE)
#undef PLATFORM_HTTP_CURL_RESOLVE
                       // Kept open for the life of the process: streams may outlive any one caller.
                       if (!all || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
                       curl = c;
                       loaded = true;
                   });
    return loaded ? &curl : nullptr;
}
#undef PLATFORM_HTTP_CURL_ENTRIES

// One exchange, owning its two curl handles and its field list. The first m_taken bytes of
// m_pending are already with the caller; m_done means no more will come, and m_failed tells an
// error from a normal end.
class CurlStream final : public Stream
{
public:
    explicit CurlStream(const Curl& curl) : m_curl(curl) {}
    // Curl keeps this object's address as callback data, so a copy would share handles that call
    // back into the first object.
    CurlStream(const CurlStream&) = delete;
    CurlStream& operator=(const CurlStream&) = delete;

    ~CurlStream() override
    {
        // The easy handle leaves the multi handle before either is freed. The field list goes
        // last, because curl refers to it without copying. The null tests cover a Start that
        // failed halfway.
        if (m_multi && m_easy) m_curl.multi_remove_handle(m_multi, m_easy);
        if (m_easy) m_curl.easy_cleanup(m_easy);
        if (m_multi) m_curl.multi_cleanup(m_multi);
        m_curl.slist_free_all(m_fields);
    }

    // On false the destructor frees whatever was made. The settings are read once here, so later
    // changes do not affect this stream.
    bool Start(const Request& request)
    {
        m_multi = m_curl.multi_init();
        m_easy = m_curl.easy_init();
        if (!m_multi || !m_easy) return false;
        Settings settings = GetSettings();
        m_stopped = request.stopped;
        CURL* e = m_easy;
        m_curl.easy_setopt(e, CURLOPT_URL, request.url.c_str());
        m_curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        m_curl.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        m_curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // A proxy's own reply to CONNECT is not the server's.
        m_curl.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // A redirect comes back as an ordinary reply with its 3xx status and its Location field.
        m_curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        m_curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        m_curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.extraCaFile.empty())
        {
            // The file takes the place of curl's bundle; the system's folder of authorities
            // keeps them trusted too.
            m_curl.easy_setopt(e, CURLOPT_CAINFO, settings.extraCaFile.c_str());
            m_curl.easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        m_curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMilliseconds);
        m_curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
        m_curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
        m_curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlStream::OnHeaderLine);
        m_curl.easy_setopt(e, CURLOPT_HEADERDATA, this);
        m_curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlStream::OnBody);
        m_curl.easy_setopt(e, CURLOPT_WRITEDATA, this);

        switch (request.method)
        {
        case Method::kGet:
            m_curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
            break;
        case Method::kHead:
            m_curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
            break;
        case Method::kPost:
            m_curl.easy_setopt(e, CURLOPT_POST, 1L);
            // The size must be set before COPYPOSTFIELDS, which copies that many bytes; otherwise
            // curl would stop at the first zero byte. An empty vector may give a null pointer,
            // which would make curl ask a read callback for the body, hence the empty string.
            m_curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            m_curl.easy_setopt(e, CURLOPT_COPYPOSTFIELDS,
                               request.body.empty() ? ""
                                                    : reinterpret_cast<const char*>(request.body.data()));
            break;
        }

        // The request carries the caller's fields and what HTTP/1.1 needs (Host, the
        // body's length), nothing curl would add on its own.
        for (const Header& header : request.headers)
        {
            std::string line = header.name;
            // Curl takes "X-A:" with nothing after it as an order to drop the field, and "X-A;" as
            // a field to send with an empty value.
            line += header.value.empty() ? ";" : ": ";
            line += header.value;
            if (!Append(line)) return false;
        }
        // A bare "Accept:" stops curl from adding its own. Names the caller has set are skipped,
        // so their values stay.
        for (const char* name : {"Accept", "Expect", "Content-Type"})
            if (!request.FindHeader(name) && !Append(std::string(name) + ":")) return false;
        m_curl.easy_setopt(e, CURLOPT_HTTPHEADER, m_fields);
        return m_curl.multi_add_handle(m_multi, e) == CURLM_OK;
    }

    // Runs the transfer until there are bytes to hand over or it has ended. Bytes already received
    // go out before a failure is reported: if 500 bytes arrive and the connection then breaks, a
    // caller with room for them gets 500 first and -1 from the next call.
    long Read(unsigned char* buffer, std::size_t capacity) override
    {
        while (m_pending.size() == m_taken && !m_done)
        {
            if (m_paused)
            {
                // Curl hands over what it held back from inside this call.
                m_paused = false;
                // The flag is cleared beforehand because this call may run OnBody, which can set
                // it again. The loop test then sees any bytes that came.
                m_curl.easy_pause(m_easy, CURLPAUSE_CONT);
                continue;
            }
            if (m_stopped && m_stopped())
            {
                Finish(false);
                break;
            }
            int running = 0;
            if (m_curl.multi_perform(m_multi, &running) != CURLM_OK)
            {
                Finish(false);
                break;
            }
            int left = 0;
            // An HTTP error status such as 404 still ends with CURLE_OK, since CURLOPT_FAILONERROR
            // is not set; a failure here means the exchange itself broke.
            while (CURLMsg* message = m_curl.multi_info_read(m_multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy)
                    Finish(message->data.result == CURLE_OK);
            // Waits only when this round gave nothing, so bytes that are ready are returned
            // without delay.
            if (m_pending.size() == m_taken && !m_done && !m_paused)
                m_curl.multi_poll(m_multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
        std::size_t available = m_pending.size() - m_taken;
        if (available == 0) return m_failed ? -1 : 0;
        std::size_t n = available < capacity ? available : capacity;
        std::memcpy(buffer, m_pending.data() + m_taken, n);
        m_taken += n;
        // A partial read only advances m_taken. With 10 bytes pending and a capacity of 4, the
        // calls return 4, 4 and 2, and the last one clears the buffer.
        if (m_taken == m_pending.size())
        {
            m_pending.clear();
            m_taken = 0;
        }
        return static_cast<long>(n);
    }

    bool HasResponse() const override { return m_reply.IsComplete(); }
    unsigned GetStatus() const override { return m_reply.GetStatus(); }
    const std::vector<Header>& GetHeaders() const override { return m_reply.GetFields(); }

private:
    bool Append(const std::string& line)
    {
        // A failed slist_append returns null and leaves the old list intact, so m_fields must keep
        // pointing to it for the destructor.
        curl_slist* fields = m_curl.slist_append(m_fields, line.c_str());
        if (!fields) return false;
        m_fields = fields;
        return true;
    }

    void Finish(bool ok)
    {
        m_done = true;
        m_failed = !ok;
    }

    static size_t OnHeaderLine(char* data, size_t size, size_t count, void* user)
    {
        static_cast<CurlStream*>(user)->m_reply.Feed(std::string_view(data, size * count));
        return size * count;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        CurlStream& self = *static_cast<CurlStream*>(user);
        // The limit is tested before the block is added, so the buffer can go past it: with 8000
        // bytes unread a block of 16384 is still taken, making 24384, and the next one is refused.
        // Curl keeps a refused block and delivers it again after the resume.
        if (self.m_pending.size() - self.m_taken >= kPendingLimit)
        {
            self.m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::size_t n = size * count;
        self.m_pending.insert(self.m_pending.end(), data, data + n);
        return n;
    }

    const Curl& m_curl;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    curl_slist* m_fields = nullptr;
    std::vector<unsigned char> m_pending;
    std::size_t m_taken = 0;
    Detail::ReplyHeader m_reply;
    std::function<bool()> m_stopped;
    bool m_paused = false;
    bool m_done = false;
    bool m_failed = false;
};

class CurlBackend final : public Backend
{
public:
    // Null covers an unusable request, a library that did not load and a failed setup. Network
    // errors show later, as -1 from Read.
    std::unique_ptr<Stream> Open(const Request& request) override
    {
        if (!IsValidRequest(request)) return nullptr;
        const Curl* curl = LoadCurl();
        if (!curl) return nullptr;
        auto stream = std::make_unique<CurlStream>(*curl);
        if (!stream->Start(request)) return nullptr;
        return stream;
    }
};
} // namespace

Backend& GetCurlBackend()
{
    static CurlBackend backend;
    return backend;
}
} // namespace Platform::Http
