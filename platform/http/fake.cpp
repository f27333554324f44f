/*
 * Plays back scripted replies instead of using the network. Opening a request records it and moves
 * the oldest queued reply into a new stream, which then reads from its own copy. Streams still
 * count their reads in the owner under its mutex, so the Fake must outlive them.
 */
#include "platform/http/fake.h"

#include <cstring>

namespace Platform::Http
{
class Fake::FakeStream final : public Stream
{
public:
    FakeStream(Fake& owner, Reply reply) : m_owner(owner), m_reply(std::move(reply)) {}

    long Read(unsigned char* buffer, std::size_t capacity) override
    {
        {
            std::lock_guard<std::mutex> lock(m_owner.m_guard);
            ++m_owner.m_reads;
        }
        if (m_reply.status == 0) return -1;
        // Used-up and empty chunks are skipped here, since returning 0 for an empty one would look
        // like the end of the body. Chunks "ab", "" and "c" read with a capacity of 8 give 2, 1
        // and then 0.
        while (m_chunk < m_reply.chunks.size() && m_offset == m_reply.chunks[m_chunk].size())
        {
            ++m_chunk;
            m_offset = 0;
        }
        if (m_chunk == m_reply.chunks.size()) return m_reply.failAtEnd ? -1 : 0;
        const std::string& chunk = m_reply.chunks[m_chunk];
        std::size_t n = chunk.size() - m_offset;
        if (n > capacity) n = capacity;
        std::memcpy(buffer, chunk.data() + m_offset, n);
        m_offset += n;
        return static_cast<long>(n);
    }

    bool HasResponse() const override { return m_reply.status != 0; }
    unsigned GetStatus() const override { return m_reply.status; }
    const std::vector<Header>& GetHeaders() const override { return m_reply.headers; }

private:
    Fake& m_owner;
    Reply m_reply;
    std::size_t m_chunk = 0;
    std::size_t m_offset = 0;
};

void Fake::Queue(Reply reply)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_replies.push_back(std::move(reply));
}

std::vector<Fake::Sent> Fake::GetSent() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_sent;
}

std::size_t Fake::GetReadCount() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_reads;
}

std::unique_ptr<Stream> Fake::Open(const Request& request)
{
    // A refused request is not recorded and uses up no queued reply.
    if (!IsValidRequest(request)) return nullptr;
    std::lock_guard<std::mutex> lock(m_guard);
    m_sent.push_back({request.method, request.url, request.headers,
                      std::string(request.body.begin(), request.body.end())});
    Reply reply;
    // Reply defaults to 200, so the case of an empty queue must be set to "no reply" by hand.
    reply.status = 0;
    if (!m_replies.empty())
    {
        reply = std::move(m_replies.front());
        m_replies.pop_front();
    }
    return std::make_unique<FakeStream>(*this, std::move(reply));
}
} // namespace Platform::Http
