// The "WebServer" setting as a settings file holds it: any text is taken as an endpoint or
// refused with a reason; a plain-HTTP endpoint is always this machine's loopback, and a taken
// host is a name or bracketed address with at most a numeric port, read the same again.
#include "quib/web_client.h"

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Strova;

namespace
{
bool Loopback(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lower == "localhost" || lower == "[::1]") return true;
    unsigned parts[4], end = 0;
    if (std::sscanf(lower.c_str(), "%3u.%3u.%3u.%3u%n", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
        return false;
    return end == lower.size() && parts[0] == 127 && parts[1] < 256 && parts[2] < 256 && parts[3] < 256;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ArrayViewOfType<const char> text(reinterpret_cast<const char*>(data), static_cast<u32>(size));
    velmo::Detail::Endpoint endpoint;
    const char* refusal = nullptr;
    const bool taken = velmo::Detail::ResolveServer(text, endpoint, refusal);
    if (!taken)
    {
        if (!refusal || !*refusal) std::abort();
        return 0;
    }
    const std::string host(endpoint.host.GetData(), endpoint.host.GetSize());
    if (host.empty()) std::abort();
    const bool bracketed = host[0] == '[';
    const std::size_t close = bracketed ? host.find(']') : std::string::npos;
    if (bracketed && close == std::string::npos) std::abort();
    const std::size_t colon = bracketed ? (close + 1 < host.size() ? close + 1 : std::string::npos) : host.find(':');
    const std::string name = host.substr(0, colon);
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
              (bracketed && (c == '[' || c == ']' || c == ':'))))
            std::abort();
    if (colon != std::string::npos)
    {
        if (host[colon] != ':' || colon + 1 == host.size()) std::abort();
        for (std::size_t i = colon + 1; i < host.size(); ++i)
            if (host[i] < '0' || host[i] > '9') std::abort();
    }
    if (!endpoint.secure && !Loopback(name)) std::abort();
    // The host alone, over the same scheme, names the same endpoint.
    const std::string again = (endpoint.secure ? "https://" : "http://") + host;
    velmo::Detail::Endpoint second;
    if (!velmo::Detail::ResolveServer(ArrayViewOfType<const char>(again.data(), u32(again.size())), second, refusal) ||
        second.secure != endpoint.secure ||
        std::string(second.host.GetData(), second.host.GetSize()) != host)
        std::abort();
    return 0;
}
