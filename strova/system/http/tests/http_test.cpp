/*
 * Checks the HTTP client against a real loopback server, and against a fake backend where the
 * blocks and failures must be exact. A test describes its request as a Call; Send runs it with
 * OnHeader and OnData, which record what they get in an Exchange for the test to compare. Several
 * tests then fetch the server's own log to see which requests arrived. Settings and backend are
 * shared by the whole process, so a test that changes them has to undo that before it ends.
 */
#include "platform/http/fake.h"
#include "testing/loopback_server.h"
#include "testing/spawn_args.h"
#include "platform/http/http.h"
#include "strova/system/tasks/child_process.h"
#include "strova/system/http/http.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

using namespace Strova;
using System::HTTP;
using Testing::TempFolder;

namespace
{
// The loopback server of helpers/http_server.py on a port of its own choosing.
class Server : public Testing::LoopbackServer
{
public:
    // Words is static because it runs before the base class exists. A constructor has no result to
    // give, so a server that did not start is recorded as a test failure and the test runs on.
    explicit Server(std::vector<std::string> options = {}) : LoopbackServer(Words(std::move(options)))
    {
        if (Port() <= 0)
            ADD_FAILURE() << "the test server did not start: /usr/bin/python3 is needed (scripts/setup "
                             "installs python3)";
    }

private:
    static std::vector<std::string> Words(std::vector<std::string> options)
    {
        std::vector<std::string> words = {"/usr/bin/python3", TESSALINE_HTTP_SERVER};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
};

// The bytes the server is expected to send for a body of n bytes. The i / 256 term keeps the
// pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is (1792 + 1) & 0xFF = 1. A block
// of 8192 bytes that is lost, doubled or out of place therefore shows up in a comparison.
std::string Pattern(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// What one request delivered, in the order the callbacks saw it.
struct Exchange
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> chunks;
    // One letter per callback, h for a header field and d for a body block: two fields and then
    // one block give "hhd".
    std::string events;
    // The number of blocks after which OnData answers false; -1 equals no block count, so the
    // transfer runs to its end.
    int stopAt = -1;
    // When set, the status each callback saw.
    const HTTP* client = nullptr;
    std::vector<u32> seen;

    std::string Body() const
    {
        std::string body;
        for (const std::string& chunk : chunks)
            body += chunk;
        return body;
    }
    // Compares names with their case and gives the first match. The pointer leads into headers and
    // is good only until that vector changes.
    const std::string* Field(const std::string& name) const
    {
        for (auto& [n, v] : headers)
            if (n == name) return &v;
        return nullptr;
    }
};

void OnHeader(void* user, ArrayViewOfType<const char> name, ArrayViewOfType<const char> value)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.headers.emplace_back(std::string(name.data, name.size), std::string(value.data, value.size));
    exchange.events += 'h';
    if (exchange.client) exchange.seen.push_back(exchange.client->GetStatus());
}

// Stores the block before deciding, so the block that stops the transfer is kept as well: with
// stopAt 1 the exchange ends up with one chunk.
bool OnData(void* user, ArrayViewOfType<const u8> bytes)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.chunks.emplace_back(reinterpret_cast<const char*>(bytes.data), bytes.size);
    exchange.events += 'd';
    if (exchange.client) exchange.seen.push_back(exchange.client->GetStatus());
    return static_cast<int>(exchange.chunks.size()) != exchange.stopAt;
}

struct Call
{
    // Not explicit, so a test can write just {"log"} for a plain GET. Passing false for d leaves
    // out the data callback, which makes a request without a body a HEAD.
    Call(std::string p, std::vector<HTTP::Header> h = {}, std::string b = "", bool d = true)
        : path(std::move(p)), headers(std::move(h)), body(std::move(b)), data(d)
    {
    }

    std::string path;
    std::vector<HTTP::Header> headers;
    std::string body;
    bool data;
};

// The views borrow from the call, which has to stay alive until Request returns; as Request
// blocks, a temporary in the caller's expression is enough.
u32 Send(HTTP& http, const Call& call, Exchange& exchange)
{
    return http.Request(
        ArrayViewOfType<const char>(call.path.data(), static_cast<u32>(call.path.size())),
        ArrayViewOfType<const HTTP::Header>(call.headers.data(), static_cast<u32>(call.headers.size())),
        ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(call.body.data()),
                                  static_cast<u32>(call.body.size())),
        &exchange, &OnHeader, call.data ? &OnData : nullptr);
}

Reference<HTTP> Client(const std::string& host, bool secure = false)
{
    return HTTP::Create(secure, ArrayViewOfType<const char>(host.data(), static_cast<u32>(host.size())));
}

// Asks through the client under test, so the server must still be answering. The logs the tests
// expect hold no line for this request itself.
std::string ServerLog(const Server& server)
{
    Exchange exchange;
    EXPECT_EQ(Send(*Client(server.Host()), {"log"}, exchange), 200u);
    return exchange.Body();
}

// Runs a tool from the system as a child program and checks that it succeeded.
void RunTool(const std::wstring& tool, const std::vector<std::string>& arguments, const char* package)
{
    std::vector<Array<wchar_t>> texts;
    for (const std::string& argument : arguments)
    {
        // Widens byte by byte without decoding, which fits plain ASCII arguments.
        std::wstring wide(argument.begin(), argument.end());
        texts.emplace_back(ArrayViewOfType<const wchar_t>(wide));
    }
    Reference<System::Task> task = System::Task::Create(
        Array<wchar_t>(ArrayViewOfType<const wchar_t>(tool)),
        ArrayViewOfType<const Array<wchar_t>>(texts.data(), static_cast<u32>(texts.size())),
        System::kPriorityNormal, false);
    task->Wait();
    // A failed ASSERT leaves only this function; the calling test goes on and meets the missing
    // result in its own checks.
    ASSERT_EQ(System::GetExitCode(*task), 0)
        << "running it failed; install " << package << " (scripts/setup)";
}

// Swaps the process-wide HTTP settings for the length of a scope. The destructor puts the saved
// ones back even when an ASSERT leaves the test early.
class SettingsScope
{
public:
    explicit SettingsScope(const Platform::Http::Settings& settings) : m_saved(Platform::Http::GetSettings())
    {
        Platform::Http::SetSettings(settings);
    }
    ~SettingsScope() { Platform::Http::SetSettings(m_saved); }

private:
    Platform::Http::Settings m_saved;
};

// Binding to port 0 lets the system pick a free port, and getsockname tells which one it was. The
// socket never listens and is closed before the return, so a connection to that port finds nobody.
int UnusedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}
} // namespace

TEST(Http, GetStreamsTheBodyInBlocksAsCurlSeesIt)
{
    Server server;
    TempFolder scratch;
    RunTool(L"curl", {"-s", "-o", scratch.Native("curl.bin"), "http://" + server.Host() + "/bytes/20000"},
            "curl");

    Exchange exchange;
    EXPECT_EQ(Send(*Client(server.Host()), {"bytes/20000"}, exchange), 200u);
    // curl's copy is the reference here, which checks the client against another program and not
    // only against Pattern.
    std::string expected = scratch.Read("curl.bin");
    ASSERT_EQ(expected.size(), 20000u);
    EXPECT_EQ(exchange.Body(), expected);
    // Two full blocks of 8192 cover 16384 bytes and leave 3616, so three is the least; a read may
    // return less than a full block and raise the number.
    EXPECT_GE(exchange.chunks.size(), 3u);
    for (const std::string& chunk : exchange.chunks)
    {
        EXPECT_GT(chunk.size(), 0u);
        EXPECT_LE(chunk.size(), 8192u);
    }
    // Every header field comes before the first block.
    EXPECT_EQ(exchange.events.find_last_of('h') + 1, exchange.events.find('d'));
    ASSERT_NE(exchange.Field("Content-Length"), nullptr);
    EXPECT_EQ(*exchange.Field("Content-Length"), "20000");
    // One for curl, one for us.
    EXPECT_EQ(ServerLog(server), "GET /bytes/20000\nGET /bytes/20000\n");
}

TEST(Http, NoDataCallbackMeansHeadWithHeadersOnly)
{
    Server server;
    Exchange exchange;
    // The last argument drops the data callback, and with the empty body that selects HEAD.
    EXPECT_EQ(Send(*Client(server.Host()), {"headers", {}, "", false}, exchange), 200u);
    ASSERT_NE(exchange.Field("X-One"), nullptr);
    EXPECT_EQ(*exchange.Field("X-One"), "1");
    ASSERT_NE(exchange.Field("X-Two"), nullptr);
    EXPECT_EQ(*exchange.Field("X-Two"), "two");
    EXPECT_TRUE(exchange.chunks.empty());
    EXPECT_EQ(ServerLog(server), "HEAD /headers\n");
}

TEST(Http, PostSendsTheExactBodyAndOnlyTheCallersFields)
{
    Server server;
    std::string body;
    // Each byte value once, zero and line breaks among them, so a body treated as text would come
    // back shortened or changed. With the tail it is 260 bytes long.
    for (int i = 0; i < 256; ++i)
        body += static_cast<char>(i);
    body += "tail";
    Exchange exchange;
    EXPECT_EQ(Send(*Client(server.Host()), {"echo", {HTTP::Header("X-Token", "abc")}, body}, exchange), 200u);

    std::string echo = exchange.Body();
    // The echo is the method, one line per field, an empty line and then the body, so the first
    // double line break is the border.
    std::size_t split = echo.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(echo.substr(split + 2), body);
    std::string head = echo.substr(0, split);
    std::vector<std::string> lines;
    // The last line has no line break: find then gives npos, min cuts it to the head's size, and
    // start moves past that size, which ends the loop.
    for (std::size_t start = 0, end; start <= head.size(); start = end + 1)
    {
        end = std::min(head.find('\n', start), head.size());
        lines.push_back(head.substr(start, end - start));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "POST");
    // Sorted because the order in which the fields arrive is not part of the check.
    std::vector<std::string> fields(lines.begin() + 1, lines.end());
    std::sort(fields.begin(), fields.end());
    // The whole list is compared, so a field the backend adds by itself, such as User-Agent or
    // Accept, fails the test.
    std::vector<std::string> expected = {"Content-Length: " + std::to_string(body.size()),
                                         "Host: " + server.Host(), "X-Token: abc"};
    EXPECT_EQ(fields, expected);
}

TEST(Http, LaterFieldOfTheSameNameReplacesTheEarlier)
{
    Server server;
    Exchange exchange;
    // The first and last names differ only in case, and HTTP field names ignore case, so they
    // count as the same field.
    Call call{"echo",
              {HTTP::Header("X-A", "first"), HTTP::Header("X-B", "kept"), HTTP::Header("x-a", "second")}};
    EXPECT_EQ(Send(*Client(server.Host()), call, exchange), 200u);
    std::string echo = exchange.Body();
    EXPECT_EQ(echo.find("first"), std::string::npos) << echo;
    // Searched without the name, which leaves open whether the earlier or the later spelling is
    // sent.
    EXPECT_NE(echo.find(": second\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("X-B: kept\n"), std::string::npos) << echo;
    // The first and the last occurrence being the same place rules out a second X-A line.
    EXPECT_EQ(echo.find("X-A"), echo.rfind("X-A")) << echo;
}

TEST(Http, StatusCodesComeBackAsTheyAre)
{
    Server server;
    struct Case
    {
        const char* path;
        u32 status;
        const char* body;
    };
    for (const Case& c : {Case{"status/206", 206, "partial"}, Case{"status/500", 500, "partial"},
                          Case{"missing", 404, "missing"}, Case{"redirect", 302, ""}})
    {
        Exchange exchange;
        Reference<HTTP> client = Client(server.Host());
        // With the client set, both callbacks note what GetStatus answers while the request is
        // still running.
        exchange.client = &*client;
        EXPECT_EQ(Send(*client, {c.path}, exchange), c.status) << c.path;
        EXPECT_EQ(exchange.Body(), c.body) << c.path;
        // The callbacks know the status before the body is taken for the resource.
        EXPECT_FALSE(exchange.seen.empty()) << c.path;
        // Each noted status must be the final one. The redirect has no body, so its entries come
        // from the header callback alone.
        EXPECT_EQ(std::count(exchange.seen.begin(), exchange.seen.end(), c.status), long(exchange.seen.size()))
            << c.path;
    }
    // The redirect was reported, not followed.
    EXPECT_EQ(ServerLog(server), "GET /status/206\nGET /status/500\nGET /missing\nGET /redirect\n");
}

TEST(Http, DataCallbackStopsTheTransfer)
{
    Server server;
    Exchange exchange;
    exchange.stopAt = 1;
    EXPECT_EQ(Send(*Client(server.Host()), {"bytes/20000"}, exchange), HTTP::kStopped);
    EXPECT_EQ(HTTP::kStopped, 0xFFFFFFFFu);
    EXPECT_EQ(exchange.chunks.size(), 1u);
    // How much the first block holds depends on the read, so it is compared with a prefix of its
    // own length.
    EXPECT_EQ(exchange.Body(), Pattern(20000).substr(0, exchange.chunks[0].size()));
}

TEST(Http, BodyCutShortIsNoSuccess)
{
    Server server;
    Exchange exchange;
    // The status is voided only after the blocks have been delivered, so a caller that stores them
    // as they come must check the result before using them.
    EXPECT_EQ(Send(*Client(server.Host()), {"truncated"}, exchange), 0u);
    // What arrived stays with the caller.
    EXPECT_EQ(exchange.Body(), Pattern(10000));
}

TEST(Http, NothingListeningGivesZero)
{
    Exchange exchange;
    EXPECT_EQ(Send(*Client("127.0.0.1:" + std::to_string(UnusedPort())), {"bytes/10"}, exchange), 0u);
    EXPECT_TRUE(exchange.events.empty());
}

TEST(Http, StalledServerIsAbandoned)
{
    Server server;
    SettingsScope settings({2000, 1, 1, {}});
    Exchange exchange;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(*Client(server.Host()), {"stall"}, exchange), 0u);
    // Only an upper bound: it catches a client that keeps waiting, and leaves the exact moment of
    // giving up open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(exchange.events.empty());
}

TEST(Http, SelfSignedServerIsRefused)
{
    TempFolder scratch;
    std::string key = scratch.Native("key.pem"), cert = scratch.Native("cert.pem");
    RunTool(L"openssl",
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"},
            "openssl");
    Server server({"--cert", cert, "--key", key});
    // The server itself works for a client that skips the check.
    RunTool(L"curl",
            {"-s", "-k", "-o", scratch.Native("insecure.bin"), "https://" + server.Host() + "/bytes/10"},
            "curl");
    EXPECT_EQ(scratch.Read("insecure.bin"), Pattern(10));

    Exchange exchange;
    EXPECT_EQ(Send(*Client(server.Host(), true), {"bytes/10"}, exchange), 0u);
    EXPECT_TRUE(exchange.events.empty());
}

TEST(Http, UnsafeRequestIsNeverSent)
{
    Server server;
    struct Case
    {
        std::string host;
        Call call;
    };
    std::string good = server.Host();
    // Covers line breaks in the path, host, field name and field value, a zero byte in the path
    // and in a value, a byte outside ASCII, and an empty field name. The texts with a zero byte
    // carry an explicit length, as they would otherwise end there.
    std::vector<Case> cases = {
        {good, {"echo\r\nX-Evil: 1"}},
        {good, {"echo HTTP/1.0\r\n\r\nGET /bytes/1"}},
        {good, {std::string("echo\0x", 6)}},
        {good, {"caf\xc3\xa9"}},
        {good + "\r\n", {"echo"}},
        {good + "/\n", {"echo"}},
        {good, {"echo", {HTTP::Header("X-Ok", "a\r\nX-Evil: 1")}}},
        {good, {"echo", {HTTP::Header("X-Ok", Array<char>(ArrayViewOfType<const char>("a\0b", 3)))}}},
        {good, {"echo", {HTTP::Header("X-Evil: 1\r\nX-Ok", "a")}}},
        {good, {"echo", {HTTP::Header("", "a")}}},
    };
    for (const Case& c : cases)
    {
        Exchange exchange;
        EXPECT_EQ(Send(*Client(c.host), c.call, exchange), 0u) << c.host << " " << c.call.path;
        EXPECT_TRUE(exchange.events.empty());
    }
    // A result of 0 could also follow a request that was sent and failed; the empty log shows that
    // none of them reached the server.
    EXPECT_EQ(ServerLog(server), "");
}

TEST(HttpConcurrent, OneClientServesSeveralThreads)
{
    Server server;
    Reference<HTTP> http = Client(server.Host());
    // Sized before the threads start, so no element moves and each thread writes only to its own.
    std::vector<Exchange> exchanges(4);
    std::vector<u32> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Send(*http, {"bytes/50000"}, exchanges[i]); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < exchanges.size(); ++i)
    {
        EXPECT_EQ(results[i], 200u);
        // Each body takes at least seven reads, since six blocks hold 49152 bytes; data mixed up
        // between threads would break the pattern.
        EXPECT_EQ(exchanges[i].Body(), Pattern(50000));
    }
}

TEST(Http, RequestsGoThroughTheInstalledBackend)
{
    Platform::Http::Fake fake;
    // Request asks for the backend each time it runs, so the fake serves all three exchanges and
    // no network is needed.
    Platform::Http::SetBackend(&fake);
    Reference<HTTP> http = Client("api.example.com", true);

    // Without a data callback only the first block is ever read.
    fake.Queue({201, {{"Location", "/item/7"}}, {"a", "b", "c"}, false});
    Exchange posted;
    EXPECT_EQ(
        Send(*http, {"v1/items?x=1", {HTTP::Header("Content-Type", "text/plain")}, "body", false}, posted),
        201u);
    EXPECT_EQ(fake.GetReadCount(), 1u);
    ASSERT_NE(posted.Field("Location"), nullptr);

    // A stop answers all bits set and reads no further block.
    fake.Queue({200, {}, {"one", "two", "three"}, false});
    Exchange stopped;
    stopped.stopAt = 1;
    EXPECT_EQ(Send(*http, {"download"}, stopped), HTTP::kStopped);
    // The count runs on over the exchanges: one read for the POST and one for this download.
    EXPECT_EQ(fake.GetReadCount(), 2u);

    // A failure after the last block voids the status.
    fake.Queue({206, {}, {"part"}, true});
    Exchange cut;
    // The first read delivers "part" and the next one fails, so the 206 already seen is answered
    // as 0.
    EXPECT_EQ(Send(*http, {"download"}, cut), 0u);
    EXPECT_EQ(cut.Body(), "part");
    // The fake is a local object, so it is taken out before it goes away.
    Platform::Http::SetBackend(nullptr);

    std::vector<Platform::Http::Fake::Sent> sent = fake.GetSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, Platform::Http::Method::kPost);
    // The scheme comes from the secure flag, and the slash after the host is put in by Request.
    EXPECT_EQ(sent[0].url, "https://api.example.com/v1/items?x=1");
    EXPECT_EQ(sent[0].body, "body");
    ASSERT_EQ(sent[0].headers.size(), 1u);
    EXPECT_EQ(sent[0].headers[0].value, "text/plain");
    EXPECT_EQ(sent[1].method, Platform::Http::Method::kGet);
}

TEST(Http, NullClientAnswersZero)
{
    // An empty reference can still be called: the null client behind it answers 0 and runs no
    // callback.
    Reference<HTTP> null;
    Exchange exchange;
    null->SetTimeout(5);
    EXPECT_EQ(Send(*null, {"bytes/10"}, exchange), 0u);
    EXPECT_TRUE(exchange.events.empty());
}
