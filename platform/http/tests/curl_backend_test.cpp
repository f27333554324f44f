/*
 * Runs one real request through the curl backend against a small server on the loopback interface,
 * and checks both ends of the exchange. The server thread collects the request's head, sends a
 * canned reply and closes the connection. The test reads the stream to its end and only then looks
 * at the status, the fields and the head that the server saw.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace Http = Platform::Http;

namespace
{
bool CurlMapped()
{
    // RTLD_NOLOAD makes dlopen find a library only if the process has it already, so asking does
    // not load it.
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"})
        if (void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD))
        {
            // A successful dlopen adds a reference even with RTLD_NOLOAD, so it is given back
            // here.
            dlclose(library);
            return true;
        }
    return false;
}

// One exchange on a loopback port: reads the request's head and answers with `reply`.
class OneReplyServer
{
public:
    explicit OneReplyServer(std::string reply) : m_reply(std::move(reply))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one and getsockname reports which. If a
        // step fails, Port() remains 0 and no thread is started.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~OneReplyServer()
    {
        // Serve uses the members, so it has to finish before they are destroyed.
        if (m_thread.joinable()) m_thread.join();
        close(m_listener);
    }
    unsigned Port() const { return m_port; }
    std::string head;

private:
    void Serve()
    {
        const int peer = accept(m_listener, nullptr, nullptr);
        if (peer < 0) return;
        char buffer[1024];
        // The blank line ending the head may be split between two reads, so the search covers
        // everything gathered so far.
        while (head.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        (void)!write(peer, m_reply.data(), m_reply.size());
        close(peer);
    }

    std::string m_reply;
    int m_listener = -1;
    unsigned m_port = 0;
    std::thread m_thread;
};
} // namespace

// Processes that never send a request do not carry libcurl; the first request loads it and
// goes through it whole: the request's fields out, the status, fields and body back.
TEST(CurlBackend, LoadsTheLibraryOnTheFirstRequestAndExchanges)
{
    // Holds only while nothing earlier in this process has loaded libcurl.
    EXPECT_FALSE(CurlMapped());
    OneReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Answer: yes\r\n\r\nhello");
    ASSERT_NE(server.Port(), 0u);
    Http::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/path";
    request.SetHeader("X-Asked", "1");
    std::unique_ptr<Http::Stream> stream = Http::GetCurlBackend().Open(request);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(CurlMapped());
    std::string body;
    unsigned char buffer[16];
    long n = 0;
    while ((n = stream->Read(buffer, sizeof buffer)) > 0)
        body.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    // The loop also ends on a negative result; 0 tells the end of the body from an error.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(stream->GetStatus(), 200u);
    const Http::Header* answer = nullptr;
    for (const Http::Header& header : stream->GetHeaders())
        if (header.name == "X-Answer") answer = &header;
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->value, "yes");
    stream.reset();
    EXPECT_EQ(server.head.rfind("GET /path HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(server.head.find("X-Asked: 1\r\n"), std::string::npos);
}
