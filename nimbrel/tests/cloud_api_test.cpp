/*
 * Checks the cloud request layer against a scripted HTTP server, both the bytes a batch posts and
 * what the queued requests get back. A test scripts a reply under the number the next POST will
 * have, queues Probe objects through Queue, and lets Await or Tick run the exchange until the
 * probes' events or the request count show the outcome. Requests are numbered from 1 through the
 * whole session, so replies name 1, 2, 3 in queueing order, across batches too. Events are plain
 * strings, so one comparison covers the key, the bytes and the number of calls.
 */
#include "nimbrel/tests/cloud_fixture.h"
#include "nimbrel/tests/nimbrel_fixture.h"

#include "quib/settings.h"
#include "strova/file/stream.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
using Cloud::API;

// A request that records what reaches it.
class Probe final : public Request
{
public:
    // Takes everything from the cursor to the end as text, so key 21 with the bytes "first" gives
    // "answer 21 first". An empty value still leaves the space after the key.
    void OnResponse(Key key, Data::Decoder& decoder) override
    {
        events.push_back("answer " + std::to_string(key.value) + " " +
                         std::string(reinterpret_cast<const char*>(decoder.GetCursor()), decoder.GetRemaining()));
    }
    void OnFail() override { events.push_back("fail"); }
    std::vector<std::string> events;
};

using CloudApiConcurrent = CloudFixture;

// The lines of the "Nimbrel" channel with their log type.
std::vector<std::string>& Logged()
{
    // Capture is bound as a plain function and has no state of its own, so the lines live in a
    // static. They outlast a test, which is why a test clears them before use.
    static std::vector<std::string> lines;
    return lines;
}
void Capture(Key, Debug::LogType type, const ArrayViewOfType<const char>& text)
{
    // The type goes in front as a number, so a single string comparison checks type and text
    // together.
    Logged().push_back(std::to_string(int(type)) + " " + std::string(text.data, text.size));
}

// Returns a counted reference, so the caller can still read the probe's events after the API has
// let the request go.
Reference<Probe> Queue(CView name, u32 key, const std::string& value)
{
    Reference<Probe> probe(new (*Strova::Detail::kStandardAllocator) Probe());
    API::Chunk chunk(Key(key), Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(value.data()),
                                                                    u32(value.size()))));
    // The chunk goes in as an lvalue and must come back with an empty byte array. With an empty
    // value the check below holds in any case, so only the calls with text really test the move.
    API::Get(name)->AddRequestImpl(chunk, *probe);
    EXPECT_TRUE(Strova::Get<1>(chunk).Empty()) << "the bytes are moved out";
    return probe;
}

TEST_F(CloudApiConcurrent, RequestsOfOneTickTravelInOneBatchEachAfterItsNumber)
{
    Open();
    const unsigned before = RequestCount();
    Reference<Probe> first = Queue("ns", 11, "one");
    Reference<Probe> second = Queue("ns", 12, "two");
    // The first element of the progress is true while the request is pending and turns false once
    // it is released. Later waits rely on that when no event is due.
    EXPECT_TRUE(Strova::Get<0>(first->GetProgress())) << "an open batch is known";
    ASSERT_TRUE(AwaitRequest(before + 1));
    // Extra ticks give a wrongly split second POST time to appear before the count is compared.
    Tick(3);
    EXPECT_EQ(RequestCount(), before + 1) << "one POST for the tick";
    const std::vector<Piece> chunks = Chunks(before + 1);
    // One header chunk, then a number chunk and a payload chunk for each of the two requests: 1 +
    // 2 * 2 = 5.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].first, 0x6795D056u);
    EXPECT_EQ(chunks[0].second, std::string("02.2") + Text16("ns") + std::string(2, '\0'));
    EXPECT_EQ(chunks[1], Piece(0x2944A186u, U32s({1})));
    EXPECT_EQ(chunks[2], Piece(11u, "one"));
    EXPECT_EQ(chunks[3], Piece(0x2944A186u, U32s({2})));
    EXPECT_EQ(chunks[4], Piece(12u, "two"));
    const std::string path = ReadAll(ServerFolder() + "/path-" + std::to_string(before + 1) + ".txt");
    // Square brackets may travel raw or percent-encoded; both forms name the same path.
    EXPECT_TRUE(path == "/[nimbrel]/api.php" || path == "/%5Bnimbrel%5D/api.php") << path;

    // The reply answers nothing: both are released without a call; the next request opens the next batch.
    ASSERT_TRUE(Await([&] { return !Strova::Get<0>(first->GetProgress()); }));
    Reference<Probe> third = Queue("ns", 13, "three");
    ASSERT_TRUE(AwaitRequest(before + 2));
    // Index 1 is the number chunk behind the header. Its value 3 shows that numbering goes on from
    // the previous batch instead of starting again.
    EXPECT_EQ(Chunks(before + 2)[1], Piece(0x2944A186u, U32s({3})));
    ASSERT_TRUE(Await([&] { return !Strova::Get<0>(third->GetProgress()); }));
    EXPECT_TRUE(first->events.empty());
    EXPECT_TRUE(third->events.empty());
}

TEST_F(CloudApiConcurrent, AnswersFollowTheirNumberAndLogLinesDoNotDisturbThem)
{
    Open();
    Logged().clear();
    // The log channel outlives this test, so its output routine is kept here and bound again at
    // the end.
    const Debug::OutputRoutine previous = Nimbrel::log.output;
    Nimbrel::log.Bind(&Capture);
    const unsigned n = RequestCount() + 1;
    Reference<Probe> a = Queue("ns", 21, "");
    Reference<Probe> b = Queue("ns", 22, "");
    Reference<Probe> released = Queue("ns", 23, "");
    // A type byte of 2 followed by the text, which Capture turns into "2 server says hello".
    const std::string logLine = std::string(1, '\2') + Text16("server says hello");
    // One log chunk stands before the first number and one between an answer and the next number.
    // Request 1 also gets two chunks of its key, of which only the first may count.
    AnswerRequest(n, 200,
                  ReplyOf({{Cloud::kLog.value, logLine},
                           {Cloud::kRequestNumber.value, U32s({1})},
                           {21, "first"},
                           {21, "second"},
                           {Cloud::kLog.value, logLine},
                           {Cloud::kRequestNumber.value, U32s({2})},
                           {22, "bee"},
                           {Cloud::kRequestNumber.value, U32s({3})},
                           {23, "nobody"}}));
    // The test gives up its reference while request 3 is still unanswered, so the chunk for 23
    // arrives with no holder left here.
    released = Reference<Probe>();
    // The answer to b stands behind both chunks for a in the reply, so once b has it, a surplus
    // event for a would have had its chance to show.
    ASSERT_TRUE(Await([&] { return !b->events.empty(); }));
    Tick(2);
    EXPECT_EQ(a->events, std::vector<std::string>{"answer 21 first"}) << "only the first chunk after the number";
    EXPECT_EQ(b->events, std::vector<std::string>{"answer 22 bee"});
    Nimbrel::log.Bind(previous);
    int logged = 0;
    // Counts matching lines only, so other output on the same channel does not upset the test.
    for (const std::string& line : Logged())
        logged += line == "2 server says hello";
    EXPECT_EQ(logged, 2) << "with their log type";
}

TEST_F(CloudApiConcurrent, AccessDeniedFailsEveryPendingRequestOnceAndLogsOut)
{
    // Logging in first gives the test a login setting that the refusal can clear.
    LogIn(5);
    Open();
    const unsigned n = RequestCount() + 1;
    Reference<Probe> a = Queue("ns", 31, "");
    Reference<Probe> b = Queue("ns", 32, "");
    // Request 1 is answered ahead of the error chunk and keeps its answer. The answer to request 2
    // stands behind the error and must not add an event to the fail.
    AnswerRequest(n, 200,
                  ReplyOf({{Cloud::kRequestNumber.value, U32s({1})},
                           {31, "ok"},
                           {Cloud::kError.value, U32s({0}) + Text16("Access Denied")},
                           {Cloud::kRequestNumber.value, U32s({2})},
                           {32, "late"}}));
    ASSERT_TRUE(Await([&] { return !b->events.empty(); }));
    Tick(3);
    EXPECT_EQ(a->events, std::vector<std::string>{"answer 31 ok"});
    EXPECT_EQ(b->events, std::vector<std::string>{"fail"});
    EXPECT_TRUE(Quib::Detail::GetSetting(library->GetSettings(), velmo::Detail::kLogin).Empty());
}

TEST_F(CloudApiConcurrent, BrokenRepliesFailEveryPendingRequestOnce)
{
    Open();
    struct Case
    {
        const char* name;
        unsigned status;
        std::string reply;
        std::vector<std::string> events;
    };
    // The first three replies are unusable: a bad status, a reply cut after 7 bytes, and a wrong
    // first word. The last one is well formed but answers nobody, which releases the requests
    // without a call, so its event list is empty.
    const std::vector<Case> cases = {
        {"HTTP 500", 500, ReplyOf({{Cloud::kRequestNumber.value, U32s({1})}}), {"fail"}},
        {"seven bytes", 200, Reply(0).substr(0, 7), {"fail"}},
        {"another magic word", 200, U32s({0x12345678u, 0, 0}), {"fail"}},
        {"no chunks", 200, Reply(0), {}},
    };
    for (const Case& c : cases)
    {
        const unsigned n = RequestCount() + 1;
        AnswerRequest(n, c.status, c.reply);
        Reference<Probe> a = Queue("ns", 41, "");
        Reference<Probe> b = Queue("ns", 42, "");
        ASSERT_TRUE(AwaitRequest(n)) << c.name;
        // Waits for the release and not for an event, because the "no chunks" case never produces
        // one.
        ASSERT_TRUE(Await([&] { return !Strova::Get<0>(a->GetProgress()); })) << c.name;
        Tick(2);
        EXPECT_EQ(a->events, c.events) << c.name;
        EXPECT_EQ(b->events, c.events) << c.name;
    }
}

TEST_F(CloudApiConcurrent, AStalledBatchFailsThroughOnFail)
{
    Open();
    // A peer that sends nothing is cut off by the stall limit, lowered here.
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    // Starts from a copy of the current settings, so only this limit changes and the others, such
    // as the extra CA file, stay in force.
    settings.lowSpeedSeconds = 2;
    Platform::Http::SetSettings(settings);
    velmo::Detail::SetExchangeLimitForTesting(2);
    Stall(true);
    Reference<Probe> a = Queue("ns", 51, "");
    Reference<Probe> b = Queue("ns", 52, "");
    ASSERT_TRUE(Await([&] { return !a->events.empty() && !b->events.empty(); }));
    // The server is let go before the last ticks, which would bring out a second fail on either
    // request.
    Stall(false);
    Tick(3);
    EXPECT_EQ(a->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(b->events, std::vector<std::string>{"fail"});
}

TEST_F(CloudApiConcurrent, WithoutAServerEveryBatchFailsAndNothingIsSent)
{
    Quib::Detail::RemoveSetting(library->GetSettings(), velmo::Detail::kServerSetting);
    Open();
    const unsigned before = RequestCount();
    Reference<Probe> a = Queue("ns", 61, "");
    // There is no server request to wait for, so a fixed number of ticks has to be enough to bring
    // the fail.
    Tick(1);
    Tick(1);
    Tick(1);
    EXPECT_EQ(a->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(RequestCount(), before);
    EXPECT_FALSE(std::filesystem::exists(ServerFolder() + "/lines.txt"));
}

TEST_F(CloudApiConcurrent, AServerOfAnotherAuthorityIsRefused)
{
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    // Without the extra CA file the client knows no authority for the test server's certificate,
    // so the connection must end before the request is sent.
    settings.extraCaFile.clear();
    Platform::Http::SetSettings(settings);
    Open();
    const unsigned before = RequestCount();
    // A good answer is scripted all the same: if the connection went through, the event would read
    // "answer 71 secret" and not "fail".
    AnswerRequest(before + 1, 200, ReplyOf({{Cloud::kRequestNumber.value, U32s({1})}, {71, "secret"}}));
    Reference<Probe> a = Queue("ns", 71, "");
    ASSERT_TRUE(Await([&] { return !a->events.empty(); }));
    EXPECT_EQ(a->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(RequestCount(), before) << "no request reached the server";
}

TEST_F(CloudApiConcurrent, FileHashIsAChainedSha1Over4MiBBlocks)
{
    // The sizes sit on the block edges: 0 bytes run no round and leave the 20 zero start bytes,
    // 0x400000 is exactly one block, and 0x400001 adds a second block of a single byte.
    for (u32 size : {0u, 0x400000u, 0x400001u})
    {
        std::string bytes(size, '\0');
        // The product wraps at 32 bits and its top byte is kept, so the data varies along the
        // file: index 0 gives 0x00, 1 gives 0x9E, 2 gives 0x3C.
        for (u32 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
        const std::string path = home.Native("hash.bin");
        home.Write("hash.bin", bytes);
        // Widens byte by byte, which requires an ASCII path.
        const std::wstring wide(path.begin(), path.end());
        ArrayViewOfType<const wchar_t> view(wide.data(), u32(wide.size()));
        Reference<System::File> file = System::File::CreateRead(view, false);
        File::InStream stream(file, file->GetSize());
        const std::string ours = Hex(Cloud::CalculateFileHash(stream).GetView());
        // The reference result: each round hashes the previous 20-byte digest followed by the next
        // block. Python's print ends the line, hence the newline added to our side below.
        const std::string expected = Testing::PythonOutput(
            "import hashlib,sys\n"
            "data=sys.stdin.buffer.read()\n"
            "h=b'\\0'*20\n"
            "for i in range(0,len(data),4194304): h=hashlib.sha1(h+data[i:i+4194304]).digest()\n"
            "print(h.hex().upper())\n",
            bytes);
        EXPECT_EQ(ours + "\n", expected) << size;
    }
}

TEST_F(CloudApiConcurrent, RepositoriesLeaveOutWhatTheUserMayNotOpen)
{
    LogIn(5);
    Open();
    auto entry = [](u32 key, const std::string& xml) { return U32s({key, u32(xml.size())}) + xml; };
    const unsigned n = RequestCount() + 1;
    // For the login of 5, only 0xA1 may be listed: 0xA2 has no Properties and 0xA3 reserves
    // writing for 9.
    AnswerRequest(n, 200,
                  ReplyOf({{Cloud::kRequestNumber.value, U32s({1})},
                           {Cloud::kGetRepositories.value,
                            entry(0xA1, R"(<Properties name="writable" write="5"/>)") +
                                entry(0xA2, R"(<Structure><UInt32 id="x"/></Structure>)") +
                                entry(0xA3, R"(<Properties name="read only" write="9"/>)")}}));
    std::vector<u32> listed;
    int fails = 0;
    Reference<Request> request = Cloud::GetRepositories(
        "ns", kWrite,
        [&](ArrayViewOfType<const Session::Repository> list)
        {
            for (const Session::Repository& repository : list)
                listed.push_back(Strova::Get<0>(repository).value);
            // The closing 0 marks one call of the callback. It ends the wait even if no repository
            // passed, and a second call would show as a second 0.
            listed.push_back(0);
        },
        [&] { ++fails; });
    ASSERT_TRUE(Await([&] { return !listed.empty(); }));
    EXPECT_EQ(listed, (std::vector<u32>{0xA1, 0}));
    EXPECT_EQ(Requests(n), (std::vector<Piece>{{Cloud::kGetRepositories.value, U32s({0})}}));

    AnswerRequest(n + 1, 200, ReplyOf({{Cloud::kRequestNumber.value, U32s({2})}, {0, ""}}));
    // The list callback adds 1 and on-fail adds 10, so a total of 10 means one fail and no list.
    request = Cloud::GetRepositories("ns", kRead, [&](ArrayViewOfType<const Session::Repository>) { ++fails; },
                                     [&] { fails += 10; });
    ASSERT_TRUE(Await([&] { return fails != 0; }));
    EXPECT_EQ(fails, 10) << "an answer of key 0 calls on-fail";
}

TEST_F(CloudApiConcurrent, AdministrativeRequestsCarryTheCommandKeyAndArguments)
{
    Open();
    const unsigned n = RequestCount() + 1;
    // The answer key 77 differs from the command key 9, which shows that the callback is given the
    // key of the answer.
    AnswerRequest(n, 200, ReplyOf({{Cloud::kRequestNumber.value, U32s({1})}, {77, "done"}}));
    Data::Dynamic arguments;
    std::vector<std::string> answers;
    Reference<Request> request = Cloud::CreateAdminRequest(
        "ns", "Purge", Key(9u), arguments,
        [&](Key key, Data::Decoder& decoder)
        {
            answers.push_back(std::to_string(key.value) + " " +
                              std::string(reinterpret_cast<const char*>(decoder.GetCursor()), decoder.GetRemaining()));
        },
        [&] { answers.push_back("fail"); });
    ASSERT_TRUE(Await([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<std::string>{"77 done"});
    const std::vector<Piece> sent = Requests(n);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 0xD4FF8EF3u);
    // The name takes 7 bytes, a 2-byte length and 5 letters, and the command key 4 more, which
    // makes 11. The encoding of the empty arguments behind them is not compared.
    EXPECT_EQ(sent[0].second.substr(0, 11), Text16("Purge") + U32s({9}));
}
} // namespace
} // namespace NimbrelTest
