/*
 * Holds the process-wide HTTP settings and backend choice, and the checks that backends run on a
 * request before opening it. Settings are copied in and out under a mutex, while the backend is an
 * atomic pointer that falls back to libcurl when null.
 */
#include "platform/http/http.h"

#include <atomic>
#include <mutex>

namespace Platform::Http
{
namespace
{
std::mutex g_settingsGuard;
Settings g_settings;
std::atomic<Backend*> g_backend{nullptr};

// Folds only ASCII letters, so the result does not depend on the locale.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool IsTokenChar(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F) return false;
    for (char s : std::string_view("()<>@,;:\\\"/[]?={}"))
        if (c == static_cast<unsigned char>(s)) return false;
    return true;
}
} // namespace

void Request::SetHeader(std::string_view name, std::string_view value)
{
    // Only the value changes on a match: setting "content-type" over "Content-Type" keeps the old
    // spelling and position.
    if (Header* header = FindHeader(name))
        header->value = value;
    else
        headers.push_back({std::string(name), std::string(value)});
}

Header* Request::FindHeader(std::string_view name)
{
    for (Header& header : headers)
        if (SameName(header.name, name)) return &header;
    return nullptr;
}

const Header* Request::FindHeader(std::string_view name) const
{
    // The cast is sound because the other overload modifies nothing.
    return const_cast<Request*>(this)->FindHeader(name);
}

Settings GetSettings()
{
    std::lock_guard<std::mutex> lock(g_settingsGuard);
    return g_settings;
}

void SetSettings(const Settings& settings)
{
    std::lock_guard<std::mutex> lock(g_settingsGuard);
    g_settings = settings;
}

Backend& GetBackend()
{
    Backend* backend = g_backend.load(std::memory_order_acquire);
    return backend ? *backend : GetCurlBackend();
}

// The pointer is not owned, so the backend must live until it is replaced and its last user is
// done.
void SetBackend(Backend* backend) { g_backend.store(backend, std::memory_order_release); }

bool IsValidUrl(std::string_view url)
{
    if (url.empty()) return false;
    for (char ch : url)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

bool IsValidHeader(std::string_view name, std::string_view value)
{
    if (name.empty()) return false;
    for (char c : name)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
    // An empty value passes, and bytes from 0x7F up are refused, so UTF-8 text beyond ASCII must
    // be encoded first.
    for (char ch : value)
    {
        unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c >= 0x7F) return false;
    }
    return true;
}

bool IsValidRequest(const Request& request)
{
    if (!IsValidUrl(request.url)) return false;
    for (const Header& header : request.headers)
        if (!IsValidHeader(header.name, header.value)) return false;
    return true;
}
} // namespace Platform::Http
