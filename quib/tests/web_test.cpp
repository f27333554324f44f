/*
 * Checks the library's web requests end to end: the bytes that leave, how replies become
 * callbacks, and which servers may be reached. A typical test sets a reply with the fixture,
 * creates a request, waits in Await until a callback or the status shows the end, and compares the
 * recorded events with a list. Await ticks the library between its checks, which gives the worker
 * time and the callbacks a chance to run. Locals that callbacks write to are declared before the
 * request that uses them. The server-address rules and the HTTP wrapper are tested directly,
 * without a request object.
 */
#include "quib/account.h"
#include "quib/settings.h"
#include "quib/tests/web_fixture.h"
#include "strova/core/tests/python_oracle.h"
#include "strova/data/scrambler.h"
#include "strova/file/format.h"
#include "strova/system/files/system_info.h"
#include "testing/captured_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Weak, so the address is null unless a sanitizer runtime is linked in; HeapInUse tests it before
// the call.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace QuibTest
{
namespace
{
using namespace Strova;
using velmo::Detail::HttpRequest;
using velmo::Detail::kWebApi;

std::string Hex(const std::string& bytes) { return Testing::ToHex(bytes.data(), bytes.size()); }

// What one request delivered, in order.
struct Calls
{
    std::vector<std::string> events;
    // The callbacks hold a pointer to this object, so it has to stay at the same address for as
    // long as a request may call them.
    velmo::Detail::ResponseFunction Response()
    {
        return [this](Key key, Data::Decoder& chunk)
        { events.push_back("response " + std::to_string(key.value) + " " + std::to_string(chunk.GetRemaining())); };
    }
    FnOfType<void()> Complete()
    {
        return [this] { events.push_back("complete"); };
    }
    FnOfType<void()> Fail()
    {
        return [this] { events.push_back("fail"); };
    }
};

// Puts a token into the settings in the form the library reads back: scrambled in place with the
// system ID, under kLogin. The first four bytes are the user ID, low byte first, so 05 00 00 00
// followed by "zz" makes GetUserID return 5.
void StoreToken(Data::Dynamic& settings, const std::string& token)
{
    Array<u8> bytes(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(token.data()), u32(token.size())));
    Data::EncryptDecrypt64(System::GetSystemID(), bytes.GetRegion());
    Quib::Detail::StoreSetting(settings, velmo::Detail::kLogin, bytes.GetView());
}

using WebApiConcurrent = WebFixture;

TEST_F(WebApiConcurrent, RequestBodiesAsTheServerSeesThem)
{
    Calls calls;
    Reference<HttpRequest> request = velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    ASSERT_TRUE(Await([&] { return !calls.events.empty(); }));
    // 22 bytes: four 4-byte fields, the 2-byte token length (0, as no one is logged in) and the
    // 4-byte chunk count.
    EXPECT_EQ(Hex(LastBody()), "9d5a2ada" "00000000" "eed0be9f" "00000000" "0000" "00000000");
    EXPECT_EQ(calls.events, (std::vector<std::string>{"response 0 0", "complete"}))
        << "result 0 without chunks gives one empty response";

    // The login chunk is the binary property form Python builds for the trimmed texts.
    const std::string expected = Testing::PythonOutput(R"(
import struct
user, pwd = b"me@x.io", b"pass word"
entries = sorted([(0x0B889F10, pwd), (0xFE18CD45, user)])
body = struct.pack('<IHH', 0x2B9008EC, 0, 2)
for key, value in entries:
    body += struct.pack('<II', key, len(value)) + value
print(body.hex())
)", "");
    std::vector<std::string> failures;
    bool succeeded = false;
    Reference<HttpRequest> login = velmo::Login("  me@x.io\t", " pass word\n", [&] { succeeded = true; },
                                                [&](const velmo::MessageList& m) { failures.push_back(m[0].CStr()); });
    ASSERT_TRUE(Await([&] { return succeeded || !failures.empty(); }));
    const std::string body = LastBody();
    // The payload starts at 30: 16 bytes of fixed fields, 2 of token length, 4 of chunk count, 4
    // of chunk key and 4 of chunk length. The check comes first because substr throws past the
    // end.
    ASSERT_GE(body.size(), 30u);
    EXPECT_EQ(Hex(body.substr(16, 6)), "0000" "01000000");
    EXPECT_EQ(Hex(body.substr(22, 4)), "9ee89c0d") << "the key of \"Login\"";
    EXPECT_EQ(Hex(body.substr(30)) + "\n", expected);
    EXPECT_EQ(failures, std::vector<std::string>{"No Connection"}) << "a reply without a token is no login";
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(velmo::GetUserID(), 0u);
}

TEST_F(WebApiConcurrent, ATokenOfSixBytesTravelsWithEveryRequestAndIsNeverLogged)
{
    Testing::CapturedLog log;
    // The explicit length keeps the zero bytes, which would end a C string after the first byte.
    // As a number the first four bytes are 1, the user ID checked below.
    const std::string token("\x01\x00\x00\x00\xA7\x5C", 6);
    Answer(200, Reply(0, Chunk(0, token), 1));
    bool succeeded = false;
    Reference<HttpRequest> login = velmo::Login("u@v.w", "secret", [&] { succeeded = true; }, [](const velmo::MessageList&) {});
    ASSERT_TRUE(Await([&] { return succeeded; }));
    EXPECT_EQ(velmo::GetUserID(), 1u);

    Calls calls;
    Reference<HttpRequest> next = velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    ASSERT_TRUE(Await([&] { return !calls.events.empty(); }));
    // The token follows its 2-byte length, so the 8 bytes from offset 16 are 06 00 and the six
    // token bytes.
    EXPECT_EQ(Hex(LastBody().substr(16, 8)), "0600" + Hex(token));

    // Custom drops the user identifier: a 4-byte token sends n = 0.
    StoreToken(library->GetSettings(), std::string("\x07\x00\x00\x00", 4));
    Reference<Data::Dynamic> payload(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    bool done = false;
    Reference<HttpRequest> custom = velmo::Custom(Key("Analytics"), *payload, [&](Data::Dynamic&) { done = true; }, [&] { done = true; });
    ASSERT_TRUE(Await([&] { return done || RequestCount() >= 3; }));
    Await([&] { return done; });
    EXPECT_EQ(Hex(LastBody().substr(16, 2)), "0400");
    // With a 4-byte token the chunk's payload begins at 16 + 2 + 4 + 4 + 4 + 4 = 34. Its first
    // four bytes are n, the token's length less the 4 of the user ID: 4 - 4 = 0.
    EXPECT_EQ(Hex(LastBody().substr(34, 8)), "00000000" + Hex(std::string("\x6D\xDA\x8B\x39", 4)));

    for (const std::string& line : log.GetLines())
    {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(Hex(token)), std::string::npos) << line;
    }
}

TEST_F(WebApiConcurrent, FailuresReachOnlyTheFailCallback)
{
    struct Case
    {
        const char* name;
        unsigned status;
        std::string reply;
        std::vector<std::string> events;
    };
    // A whole header is 12 bytes, so seven can't be parsed. Reply(5) is well formed but carries a
    // result other than 0. Chunks are delivered as they are read: with a count of 2 and one chunk
    // present, the first reaches the response callback before the failure is found. The chunk cut
    // to 9 bytes keeps its 8-byte head and one of three payload bytes, so it isn't delivered at
    // all. An empty chunk is valid and arrives with 0 bytes.
    const std::vector<Case> cases = {
        {"seven bytes", 200, Reply(0).substr(0, 7), {"fail"}},
        {"wrong magic", 200, U32(1) + U32(0) + U32(0), {"fail"}},
        {"HTTP 500 with a valid body", 500, Reply(0), {"fail"}},
        {"refused", 200, Reply(5), {"fail"}},
        {"chunks past the end", 200, Reply(0, Chunk(9, "abc"), 2), {"response 9 3", "fail"}},
        {"a chunk cut short", 200, Reply(0, Chunk(9, "abc").substr(0, 9), 1), {"fail"}},
        {"two chunks", 200, Reply(0, Chunk(9, "abc") + Chunk(10, ""), 2), {"response 9 3", "response 10 0", "complete"}},
    };
    for (const Case& c : cases)
    {
        Answer(c.status, c.reply);
        Calls calls;
        Reference<HttpRequest> request =
            velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
        // The status is awaited rather than an event: the finished states compare at or above
        // kSucceeded, failure included.
        EXPECT_TRUE(Await([&] { return request->GetStatus() >= HttpRequest::kSucceeded; })) << c.name;
        // Two more ticks give a callback that comes late or twice the chance to show up in the
        // list.
        Tick(2);
        EXPECT_EQ(calls.events, c.events) << c.name;
    }
}

// Every reply ends an account request in exactly one of its handlers: one that names neither a
// token, nor the request's own answer, nor an error is a failure, not a dialog left waiting.
TEST_F(WebApiConcurrent, EveryAccountReplyEndsInOneAnswer)
{
    const u32 login = Key("Login").value, create = velmo::Detail::kCreateAccount.value;
    const u32 error = velmo::Detail::kError.value, other = 0x12345678u;
    // One message: the 2-byte length 4, low byte first, then the text. The handlers get "Nope" as
    // m[0].
    const std::string message = std::string("\x04\x00", 2) + "Nope";
    struct Case
    {
        const char* name;
        bool account;
        std::string reply;
        std::vector<std::string> events;
    };
    // Chunks of a foreign key are passed over, and the other request's answer counts as foreign
    // too. If neither the request's own answer nor an error is found, the failure carries the
    // general text "No Connection"; an error chunk replaces it with the server's words.
    const std::vector<Case> cases = {
        {"login: another chunk alone", false, Reply(0, Chunk(other, "abc"), 1), {"fail No Connection"}},
        {"login: the account's answer alone", false, Reply(0, Chunk(create, message), 1), {"fail No Connection"}},
        {"login: a token after another chunk", false, Reply(0, Chunk(other, "") + Chunk(0, "\x02\x00\x00\x00"), 2), {"success"}},
        {"login: an error", false, Reply(0, Chunk(error, message), 1), {"fail Nope"}},
        {"login: no chunks", false, Reply(0), {"fail No Connection"}},
        {"account: another chunk alone", true, Reply(0, Chunk(other, "abc"), 1), {"fail No Connection"}},
        {"account: a login chunk alone", true, Reply(0, Chunk(login, message), 1), {"fail No Connection"}},
        {"account: no chunks", true, Reply(0), {"fail No Connection"}},
        {"account: created", true, Reply(0, Chunk(other, "") + Chunk(create, message), 2), {"success Nope"}},
        {"account: an error", true, Reply(0, Chunk(error, message), 1), {"fail Nope"}},
    };
    for (const Case& c : cases)
    {
        Answer(200, c.reply);
        std::vector<std::string> events;
        auto fail = [&](const velmo::MessageList& m) { events.push_back("fail " + std::string(m[0].CStr())); };
        Reference<HttpRequest> request =
            c.account ? velmo::CreateAccount("a@b.cd", "A", "B",
                                             [&](const velmo::MessageList& m) { events.push_back("success " + std::string(m[0].CStr())); }, fail)
                      : velmo::Login("a@b.cd", "secret", [&] { events.push_back("success"); }, fail);
        EXPECT_TRUE(Await([&] { return request->GetStatus() >= HttpRequest::kSucceeded; })) << c.name;
        Tick(2);
        EXPECT_EQ(events, c.events) << c.name;
    }
}

TEST_F(WebApiConcurrent, AnExpiredLoginLogsOutBeforeTheFailure)
{
    StoreToken(library->GetSettings(), std::string("\x05\x00\x00\x00zz", 6));
    EXPECT_EQ(velmo::GetUserID(), 5u);
    // This result code marks the login as expired; the reply is otherwise an ordinary one without
    // chunks.
    Answer(200, Reply(0xC92E7F25u));
    bool failed = false, tokenGone = false;
    Reference<HttpRequest> request = velmo::Detail::CreateRequest(
        "api", {}, velmo::Detail::ResponseFunction(), FnOfType<void()>(),
        [&]
        {
            failed = true;
            // Read inside the callback to check the order: a look after the wait would also pass
            // if the token were cleared later than the callback.
            tokenGone = velmo::Detail::GetLoginToken().Empty() && velmo::GetUserID() == 0;
        });
    ASSERT_TRUE(Await([&] { return failed; }));
    EXPECT_TRUE(tokenGone);
}

TEST_F(WebApiConcurrent, CustomRepliesComeBackAsPropertyObjects)
{
    Reference<Data::Dynamic> reply(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    const u8 one = 1;
    Quib::Detail::StoreSetting(*reply, Key("status"), ArrayViewOfType<const u8>(&one, 1));
    Array<u8> packed;
    File::ibinary->OnPack(*reply, packed);
    // The first chunk holds the packed object; the second has another key. One request can
    // therefore call both handlers: the object is delivered, then the fail callback runs.
    Answer(200, Reply(0, Chunk(velmo::Detail::kCustom, std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize())) + Chunk(3, "x"), 2));
    std::vector<std::string> events;
    Reference<Data::Dynamic> payload(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Reference<HttpRequest> request = velmo::Custom(
        Key("Presets"), *payload,
        [&](Data::Dynamic& object) { events.push_back("status " + std::to_string(Quib::Detail::GetSetting(object, Key("status"))[0])); },
        [&] { events.push_back("fail"); });
    ASSERT_TRUE(Await([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"status 1", "fail"}));
}

// Bytes the process holds on its heap.
std::size_t HeapInUse()
{
    // A sanitizer replaces malloc, so glibc's own figures would miss the allocations.
    if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    // hblkhd counts the blocks that malloc maps separately, as it does very large ones; uordblks
    // alone wouldn't show them.
    return info.uordblks + info.hblkhd;
}

// A reply is kept only until it has been delivered: a request its caller still holds (a
// usage report's, for the whole run) keeps nothing of what a server sent, however large.
TEST_F(WebApiConcurrent, AHeldRequestKeepsNoReplyOnceItIsHandled)
{
    // 48 MiB. The allowance of a quarter, 12 MiB, covers unrelated changes on the heap yet is far
    // below one kept reply.
    constexpr std::size_t kReply = 48u << 20;
    // Both replies fail, by different paths: with 200 the body lacks the magic at its start, with
    // 500 the status is enough.
    for (const unsigned status : {200u, 500u})
    {
        SCOPED_TRACE(status);
        Answer(status, std::string(kReply, 'x'));
        Calls calls;
        const std::size_t before = HeapInUse();
        Reference<HttpRequest> request =
            velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
        ASSERT_TRUE(Await([&] { return request->GetStatus() >= HttpRequest::kSucceeded; }));
        Tick(2);
        EXPECT_EQ(calls.events, std::vector<std::string>{"fail"});
        const std::size_t after = HeapInUse();
        EXPECT_LT(after, before + kReply / 4) << "still held: " << (after - before) << " bytes";
    }
}

TEST_F(WebApiConcurrent, AReleasedRequestGetsNoCallbackAndLeavesTheList)
{
    Calls calls;
    HttpRequest* seen = nullptr;
    {
        Reference<HttpRequest> request =
            velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
        seen = request.Get();
    }
    velmo::Library& client = *velmo::Library::Get();
    // The client holds the request too, so letting go of the last outside reference doesn't remove
    // it at once; it leaves the list during the ticks of Await.
    EXPECT_EQ(client.GetRequests().GetSize(), 1u);
    ASSERT_TRUE(Await([&] { return client.GetRequests().Empty(); }));
    EXPECT_TRUE(calls.events.empty());
    (void)seen;
}

TEST_F(WebApiConcurrent, WithoutAServerNothingLeavesTheMachine)
{
    Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting, "");
    const unsigned before = RequestCount();
    Calls calls;
    Reference<HttpRequest> request =
        velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    // The failure is known when CreateRequest returns, before a tick; the callback is checked
    // after one.
    EXPECT_EQ(request->GetStatus(), HttpRequest::kFailed);
    Tick();
    EXPECT_EQ(calls.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(RequestCount(), before);
    std::vector<std::string> messages;
    Reference<HttpRequest> account = velmo::CreateAccount("a@b.c", "A", "B", [](const velmo::MessageList&) {},
                                                          [&](const velmo::MessageList& m) { messages.push_back(m[0].CStr()); });
    Tick();
    EXPECT_EQ(messages, std::vector<std::string>{"No Connection"});
}

TEST(WebServerSetting, PlainHttpIsTakenOnlyForThisMachinesLoopback)
{
    struct Case
    {
        const char* server;
        bool taken;
        bool secure;
        const char* host;
    };
    const Case cases[] = {
        {"api.example.com", true, true, "api.example.com"},
        {"HTTPS://api.example.com:8443", true, true, "api.example.com:8443"},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1:8080"},
        {"http://127.9.8.7", true, false, "127.9.8.7"},
        {"http://LocalHost:1", true, false, "LocalHost:1"},
        {"http://[::1]:5", true, false, "[::1]:5"},
        {"[::1]", true, true, "[::1]"},
        {"http://192.0.2.2:80", false, false, ""},
        {"http://api.example.com", false, false, ""},
        {"http://127.0.0.1@api.example.com", false, false, ""},
        {"http://127.0.0.1.example.com", false, false, ""},
        {"http://localhost.example.com", false, false, ""},
        {"http://1270.0.0.1", false, false, ""},
        {"http://127.0.0.256", false, false, ""},
        {"http://127.0.0", false, false, ""},
        {"ftp://api.example.com", false, false, ""},
        {"api.example.com/path", false, false, ""},
        {"https://", false, false, ""},
        {"api.example.com:", false, false, ""},
        {"api.example.com:80x", false, false, ""},
        {"[::1", false, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.server);
        velmo::Detail::Endpoint endpoint;
        const char* refusal = nullptr;
        const bool taken = velmo::Detail::ResolveServer(std::string_view(c.server), endpoint, refusal);
        EXPECT_EQ(taken, c.taken);
        if (taken)
        {
            EXPECT_EQ(endpoint.secure, c.secure);
            EXPECT_EQ(std::string(endpoint.host.GetData(), endpoint.host.GetSize()), c.host);
        }
        else
            EXPECT_NE(refusal, nullptr);
    }
}

namespace
{
// A listening socket on the address, any port.
struct Listener
{
    // A constructor can't return an error, so host stays empty when a call fails; the test checks
    // that and prints errno.
    explicit Listener(in_addr address)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr = address;
        socklen_t length = sizeof at;
        // Port 0 from the zeroed address lets the system choose a free port; getsockname then
        // writes the chosen one back into the same structure.
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), length) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        host = std::string(text) + ":" + std::to_string(ntohs(at.sin_port));
    }
    ~Listener() { close(fd); }
    // Whether a connection is waiting, after up to `milliseconds`.
    bool Connected(int milliseconds) const
    {
        // The kernel finishes the handshake and queues the connection without an accept, and a
        // queued connection makes the listening socket readable.
        pollfd wait{fd, POLLIN, 0};
        return poll(&wait, 1, milliseconds) == 1;
    }
    int fd = -1;
    std::string host;
};

// The first IPv4 address of this machine that is not a loopback one.
bool OwnAddress(in_addr& address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* item = list; item && !found; item = item->ifa_next)
    {
        // ifa_addr can be null for an interface without an address, so that test comes before the
        // family is read.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_LOOPBACK)) continue;
        address = reinterpret_cast<sockaddr_in*>(item->ifa_addr)->sin_addr;
        found = (ntohl(address.s_addr) >> 24) != 127;
    }
    freeifaddrs(list);
    return found;
}
} // namespace

// A login names the web server over http:// at this machine's own outside address: nothing
// connects there and the failure says why. The same at 127.0.0.1 reaches its listener.
TEST_F(WebApiConcurrent, ALoginGoesOverPlainHttpOnlyToLoopback)
{
    in_addr own{};
    if (!OwnAddress(own)) GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    for (const in_addr address : {own, loopback})
    {
        Listener listener(address);
        ASSERT_FALSE(listener.host.empty()) << std::strerror(errno);
        SCOPED_TRACE(listener.host);
        const std::string server = "http://" + listener.host;
        Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting,
                                       ArrayViewOfType<const char>(server.data(), u32(server.size())));
        std::vector<std::string> failure;
        Reference<HttpRequest> login = velmo::Login("me@x.io", "pass word", [] {},
                                                    [&](const velmo::MessageList& lines)
                                                    {
                                                        for (const Array<char>& line : lines)
                                                            failure.emplace_back(line.GetData(), line.GetSize());
                                                    });
        if (address.s_addr == own.s_addr)
        {
            ASSERT_TRUE(Await([&] { return !failure.empty(); }));
            ASSERT_EQ(failure.size(), 2u);
            EXPECT_EQ(failure[0], "No Connection");
            EXPECT_NE(failure[1].find("HTTPS"), std::string::npos) << failure[1];
            // login still holds the request, so its body can be inspected: the bytes that carried
            // the token and the password have to read 0 by now.
            for (u8 byte : velmo::Detail::GetBodyForTesting(*login))
                ASSERT_EQ(byte, 0) << "the refused request still holds its token";
            EXPECT_FALSE(listener.Connected(0)) << "a connection reached the outside address";
        }
        else
        {
            // The listener accepts nothing and sends nothing, so the login can't finish. The
            // connection alone is awaited, with the patience in seconds turned into milliseconds,
            // and the request is then dropped.
            EXPECT_TRUE(listener.Connected(static_cast<int>(Testing::kPatience * 1000)));
            login = Reference<HttpRequest>();
        }
    }
}

// The scheme may be written out: https:// names the same TLS server as the bare host.
TEST_F(WebApiConcurrent, AnHttpsSchemeNamesTheSameServer)
{
    const std::string server = "https://" + Host();
    Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting,
                                   ArrayViewOfType<const char>(server.data(), u32(server.size())));
    const unsigned before = RequestCount();
    Calls calls;
    Reference<HttpRequest> request =
        velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    ASSERT_TRUE(Await([&] { return !calls.events.empty(); }));
    EXPECT_EQ(calls.events, (std::vector<std::string>{"response 0 0", "complete"}));
    EXPECT_EQ(RequestCount(), before + 1);
}

TEST_F(WebApiConcurrent, AServerOfAnUntrustedAuthorityIsRefused)
{
    // Default settings lack the run's own CA, which SetUp had added, so certificate verification
    // fails and the request ends without a reply.
    Platform::Http::SetSettings(Platform::Http::Settings());
    Calls calls;
    Reference<HttpRequest> request =
        velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    ASSERT_TRUE(Await([&] { return !calls.events.empty(); }));
    EXPECT_EQ(calls.events, std::vector<std::string>{"fail"});
}

TEST_F(WebApiConcurrent, StalledServersAndTheLibrarysEndStopTransfers)
{
    // Starts from the current settings so that the CA file stays; without it the request would
    // fail on the certificate instead of the stall.
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    settings.connectTimeoutMilliseconds = 2000;
    settings.lowSpeedBytesPerSecond = 1;
    // A transfer slower than 1 byte per second for 1 second is ended, so the failure arrives long
    // before the 20-second bound.
    settings.lowSpeedSeconds = 1;
    Platform::Http::SetSettings(settings);
    Stall(true);
    Calls calls;
    Reference<HttpRequest> request =
        velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Await([&] { return !calls.events.empty(); }));
    EXPECT_EQ(calls.events, std::vector<std::string>{"fail"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // A request still running when the library ends is stopped and waited for.
    Reference<HttpRequest> busy = velmo::Detail::CreateRequest("api", {}, calls.Response(), calls.Complete(), calls.Fail());
    // Dropped before the library, so no caller holds the request and its callbacks stay silent:
    // the list still has one event at the end.
    busy = Reference<HttpRequest>();
    const auto end = std::chrono::steady_clock::now();
    library = Reference<Quib::Library>();
    EXPECT_LT(std::chrono::steady_clock::now() - end, std::chrono::seconds(20));
    EXPECT_EQ(calls.events.size(), 1u);
}

TEST_F(WebApiConcurrent, ClearedRunFlagsStopTheHttpWrapper)
{
    Answer(200, std::string(20000, 'x'));
    velmo::Detail::Http http(true, ArrayViewOfType<const char>(Host().c_str()), "api");
    Reference<File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
    File::OutStream out = File::WriteMemory(*bytes);
    velmo::Detail::Progress progress;
    velmo::Detail::RunFlag run;
    EXPECT_EQ(http.Post(out, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("a"), 1), progress, run), 200u);
    EXPECT_EQ(bytes->GetValue().GetSize(), 20000u);
    EXPECT_EQ(Get<0>(progress), 20000u) << "Content-Length gives the total";
    EXPECT_EQ(Get<1>(progress), 20000u);
    run.run = 0;
    File::OutStream again = File::WriteMemory(*bytes);
    // With run cleared, Post returns 0xFFFFFFFF in place of a status. The buffer has to end below
    // 40000, the size of two full replies, which shows that the second body wasn't added whole.
    EXPECT_EQ(http.Post(again, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("a"), 1), progress, run), 0xFFFFFFFFu);
    EXPECT_GT(bytes->GetValue().GetSize(), 0u) << "the bytes so far stay";
    EXPECT_LT(bytes->GetValue().GetSize(), 40000u);
}
} // namespace
} // namespace QuibTest
