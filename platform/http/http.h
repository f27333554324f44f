#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One blocking HTTP/1.1 exchange at a time per stream: the request goes out when the
// stream is opened, the reply header is ready before the first body byte, and the body is
// read in blocks. Redirects are never followed and secure peers are always verified.
namespace Platform::Http
{
enum class Method
{
    kGet,
    kHead,
    kPost,
};

struct Header
{
    std::string name;
    std::string value;
};

// A request message: method, absolute URL, header fields and body.
struct Request
{
    Method method = Method::kGet;
    std::string url;
    std::vector<Header> headers;
    std::vector<unsigned char> body;
    // Asked while the exchange waits on its peer, a few times a second; true abandons it and
    // Read fails at once (a caller that is stopping need not wait out a silent peer).
    std::function<bool()> stopped;

    // A later field of the same name (in any letter case) replaces the earlier one.
    void SetHeader(std::string_view name, std::string_view value);
    // The field of that name in any letter case, or null.
    Header* FindHeader(std::string_view name);
    const Header* FindHeader(std::string_view name) const;
};

// What the backends apply to every exchange. A peer that accepts the connection and then
// stops sending is abandoned once the rate stays below the limit for the given seconds.
struct Settings
{
    long connectTimeoutMilliseconds = 30000;
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    // A PEM file of one more authority to trust besides the system's (a test server's own);
    // peers are verified either way.
    std::string extraCaFile;
};
Settings GetSettings();
void SetSettings(const Settings& settings);

// The reply side of one exchange.
class Stream
{
public:
    virtual ~Stream() = default;
    // Up to `capacity` body bytes: their count, 0 at the end of the body, -1 when the
    // exchange failed (no connection, a refused peer, a body cut short, a stall).
    virtual long Read(unsigned char* buffer, std::size_t capacity) = 0;
    // True once the reply's status line and header fields have arrived.
    virtual bool HasResponse() const = 0;
    virtual unsigned GetStatus() const = 0;
    // In the order they arrived.
    virtual const std::vector<Header>& GetHeaders() const = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;
    // Null when the request cannot be sent as given (see IsValidUrl, IsValidHeader);
    // nothing reaches the network then.
    virtual std::unique_ptr<Stream> Open(const Request& request) = 0;
};

// The backend chosen at start-up: libcurl unless a test installs another.
Backend& GetBackend();
// Null restores libcurl.
void SetBackend(Backend* backend);
Backend& GetCurlBackend();

// Printable ASCII only: a space, a line break or any other control byte could change
// what the request line says.
bool IsValidUrl(std::string_view url);
// A token for the name; printable ASCII or tabs for the value (no line breaks, so no
// field can be smuggled in).
bool IsValidHeader(std::string_view name, std::string_view value);
bool IsValidRequest(const Request& request);
} // namespace Platform::Http
