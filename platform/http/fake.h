#pragma once
#include "platform/http/http.h"

#include <deque>
#include <mutex>

namespace Platform::Http
{
// A backend for tests: each opened request takes the next queued reply and is recorded.
// Install it with SetBackend and remove it with SetBackend(nullptr).
class Fake final : public Backend
{
public:
    struct Reply
    {
        // 0: no reply arrives (as for a refused connection).
        unsigned status = 200;
        std::vector<Header> headers;
        // Each Read hands out at most one chunk (split further by the reader's capacity).
        std::vector<std::string> chunks;
        // After the last chunk the exchange fails instead of ending.
        bool failAtEnd = false;
    };

    struct Sent
    {
        Method method;
        std::string url;
        std::vector<Header> headers;
        std::string body;
    };

    // A request with nothing queued gets no reply.
    void Queue(Reply reply);
    std::vector<Sent> GetSent() const;
    // Reads of the body, over all requests so far.
    std::size_t GetReadCount() const;

    std::unique_ptr<Stream> Open(const Request& request) override;

private:
    class FakeStream;

    mutable std::mutex m_guard;
    std::deque<Reply> m_replies;
    std::vector<Sent> m_sent;
    std::size_t m_reads = 0;
};
} // namespace Platform::Http
