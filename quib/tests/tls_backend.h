#pragma once
#include "platform/http/http.h"

#include <string>

namespace QuibTest
{
// A blocking libcurl backend that trusts one test CA file: the platform's backend only
// trusts the system's authorities, and the test server's certificate comes from a CA made
// at test time. It honours the platform's connect and stall settings.
class TlsBackend final : public Platform::Http::Backend
{
public:
    explicit TlsBackend(std::string caFile) : m_caFile(std::move(caFile)) {}
    std::unique_ptr<Platform::Http::Stream> Open(const Platform::Http::Request& request) override;

private:
    std::string m_caFile;
};
} // namespace QuibTest
