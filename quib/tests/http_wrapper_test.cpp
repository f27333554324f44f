/*
 * Checks the HTTP wrapper against a scripted platform backend, and the reading back of scrambled
 * text. Each HTTP test queues a reply on the fixture's fake, makes a request through Http, then
 * compares status, progress or header map with that reply, and the recorded requests with what was
 * asked. A reply has to be queued before the call meant to receive it. The scrambled text test
 * stands apart and needs no backend.
 */
#include "platform/http/fake.h"
#include "quib/web_client.h"
#include "strova/data/scrambler.h"

#include <gtest/gtest.h>

namespace QuibTest
{
namespace
{
using namespace Strova;
using velmo::Detail::Http;

// The wrapper's own work: the range it asks for, the progress it reads from the reply's
// header fields and the header map; the platform fake records what was sent.
class HttpWrapper : public ::testing::Test
{
protected:
    void SetUp() override { Platform::Http::SetBackend(&fake); }
    // Detaches the fake before the fixture that owns it is destroyed, so the global backend
    // pointer never dangles.
    void TearDown() override { Platform::Http::SetBackend(nullptr); }

    // Collects the body in a fresh byte array per call, so received counts this reply alone, while
    // progress is the fixture's and carries over between calls.
    u32 Fetch(Http& http, u32 offset, u32 length)
    {
        Reference<File::ByteArray> bytes(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
        File::OutStream out = File::WriteMemory(*bytes);
        velmo::Detail::RunFlag run;
        u32 status = http.Get(out, offset, length, progress, run);
        received = bytes->GetValue().GetSize();
        return status;
    }

    Platform::Http::Fake fake;
    velmo::Detail::Progress progress;
    u32 received = 0;
};

TEST_F(HttpWrapper, RangesAndProgressFromTheReplyFields)
{
    Http http(true, "host.test", "file.bin");
    fake.Queue({206, {{"content-range", "bytes 100-199/1000"}}, {std::string(100, 'x')}, false});
    EXPECT_EQ(Fetch(http, 100, 100), 206u);
    EXPECT_EQ(Get<0>(progress), 1000u);
    // First byte 100 plus the 100 bytes received gives 200.
    EXPECT_EQ(Get<1>(progress), 200u) << "the position counts from the range's first byte";
    // Servers send the two fields in either order; the part's length is not the total.
    for (bool rangeFirst : {false, true})
    {
        std::vector<Platform::Http::Header> fields = {{"Content-Length", "100"}, {"Content-Range", "bytes 100-199/1000"}};
        if (rangeFirst) std::swap(fields[0], fields[1]);
        fake.Queue({206, fields, {std::string(100, 'x')}, false});
        EXPECT_EQ(Fetch(http, 100, 100), 206u);
        EXPECT_EQ(Get<0>(progress), 1000u) << rangeFirst;
        EXPECT_EQ(Get<1>(progress), 200u) << rangeFirst;
    }
    fake.Queue({200, {{"Content-Length", "5"}}, {"12345"}, false});
    EXPECT_EQ(Fetch(http, 0, Http::kWhole), 200u);
    EXPECT_EQ(Get<0>(progress), 5u);
    EXPECT_EQ(received, 5u);
    fake.Queue({200, {{"Content-Range", "bytes 7/20"}}, {}, false});
    Fetch(http, 0, Http::kWhole);
    EXPECT_EQ(Get<0>(progress), 20u) << "no dash before the stroke: the number before it";
    // The body is empty, so the position stays at the start the field gives, 7.
    EXPECT_EQ(Get<1>(progress), 7u);

    // Indexes follow the order of the fetches: 0 is the first range, 1 and 2 the loop, 3 the
    // five-byte whole resource, 4 the dashless range.
    std::vector<Platform::Http::Fake::Sent> sent = fake.GetSent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].url, "https://host.test/file.bin");
    ASSERT_EQ(sent[0].headers.size(), 1u);
    // The last byte is inclusive: 100 + 100 - 1 = 199.
    EXPECT_EQ(sent[0].headers[0].value, "bytes=100-199");
    EXPECT_TRUE(sent[3].headers.empty()) << "a whole resource asks for no range";
    EXPECT_EQ(sent[3].method, Platform::Http::Method::kGet);
}

TEST_F(HttpWrapper, HeadersAreKeyedByTheirNameAsReceived)
{
    Http http(true, "host.test", "file.bin");
    // The names differ only in case, so a map that folded case would hold one entry instead of
    // two.
    fake.Queue({200, {{"Content-Length", "5"}, {"content-length", "6"}}, {}, false});
    Sequence<Key, Array<char>> headers = http.GetHeaders();
    ASSERT_EQ(headers.GetSize(), 2u);
    EXPECT_EQ(*headers.SearchValue(Key("Content-Length")), "5");
    EXPECT_EQ(*headers.SearchValue(Key("content-length")), "6");
    EXPECT_EQ(fake.GetSent()[0].method, Platform::Http::Method::kHead);
    EXPECT_TRUE(http.GetHeaders().Empty()) << "no reply gives no fields";
}
TEST(WebClient, ScrambledTextsReadBack)
{
    static u8 stored[] = {'a', 'p', 'i', '/', 'x'};
    // The static initialiser scrambles the array in place just once per process; a repeated run of
    // the test would otherwise scramble it again. The item must carry the same key, 0x1234, and
    // length, 5.
    static bool scrambled = (Data::EncryptDecrypt32(0x1234u, ArrayViewOfType<u8>(stored, 5)), true);
    static Resources::Item item(Key(""), stored, 5, 0, 0x1234u);
    ASSERT_TRUE(scrambled);
    EXPECT_EQ(velmo::Detail::GetString(item), "api/x");
}
} // namespace
} // namespace QuibTest
