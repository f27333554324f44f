/*
 * Follows the analytics entry across runs of the library: a run that ends with a user logged in
 * leaves a record, which the next run sends and keeps until a reply confirms it. The tests log in
 * by writing the scrambled token into the settings, end a run by dropping the library reference,
 * and then compare the stored entry, as hex, and the number of requests.
 */
#include "quib/analytics.h"
#include "quib/settings.h"
#include "quib/tests/web_fixture.h"
#include "strova/core/tests/python_oracle.h"
#include "strova/data/scrambler.h"
#include "strova/file/format.h"
#include "strova/system/files/system_info.h"

#include <cstring>

namespace QuibTest
{
namespace
{
using namespace Strova;
using Quib::Detail::GetSetting;

// Two characters stand for each byte, so the entry without records, 8 bytes long, gives the 16
// characters that the tests compare against.
std::string Entry(Quib::Library& library)
{
    ArrayViewOfType<const u8> bytes = GetSetting(library.GetSettings(), Quib::Analytics::kAnalytics);
    return Testing::ToHex(bytes.GetData(), bytes.GetSize());
}

// The token is the user's four bytes followed by "tok", 7 bytes in all, scrambled with this
// machine's system ID before it is stored.
void LogIn(Data::Dynamic& settings, u32 user)
{
    Array<u8> token(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&user), 4));
    token.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>("tok"), 3));
    Data::EncryptDecrypt64(System::GetSystemID(), token.GetRegion());
    Quib::Detail::StoreSetting(settings, velmo::Detail::kLogin, token.GetView());
}

Reference<Data::Dynamic> Unpack(ArrayViewOfType<const u8> bytes)
{
    Reference<Data::Dynamic> object(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::ibinary->OnUnpack(bytes, *object, File::ErrorHandler());
    return object;
}

std::string Text(const Data::Dynamic& object, const char* name)
{
    ArrayViewOfType<const u8> bytes = GetSetting(object, Key(name));
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

using Reports = WebFixture;

TEST_F(Reports, AFirstRunWithNobodyLoggedInSendsAndKeepsNothing)
{
    EXPECT_EQ(Entry(*library), "00000000" "08000000");
    loop.Advance(2000);
    // OpenLibrary would run before the assignment released the old reference, so without this line
    // the first library would still be held when the second is asked for.
    library = Reference<Quib::Library>();
    library = OpenLibrary();
    EXPECT_EQ(Entry(*library), "00000000" "08000000");
    Tick(5);
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(Reports, ARecordIsSentAtTheNextStartUntilAServerConfirmsIt)
{
    LogIn(library->GetSettings(), 42);
    loop.Advance(1000);
    library = Reference<Quib::Library>();

    // Refused ("status" [0]): the record stays.
    Reference<Data::Dynamic> answer(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    auto answerStatus = [&](u8 status)
    {
        Quib::Detail::StoreSetting(*answer, Key("status"), ArrayViewOfType<const u8>(&status, 1));
        Array<u8> packed;
        File::ibinary->OnPack(*answer, packed);
        Answer(200, Reply(0, Chunk(velmo::Detail::kCustom, std::string(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize())), 1));
    };
    answerStatus(0);
    library = OpenLibrary();
    const std::string pending = Entry(*library);
    EXPECT_GT(pending.size(), 16u);
    ASSERT_TRUE(Await([&] { return RequestCount() == 1; }));
    Tick(5);
    EXPECT_EQ(Entry(*library), pending);

    // The request: the token after the user, the request key and the payload.
    const std::string body = LastBody();
    // 16 header bytes, the 7-byte token with its count, the chunk count, key and length.
    const u32 chunk = 16 + 2 + 7 + 4 + 8;
    // The chunk starts at 16 + 2 + 7 + 4 + 8 = 37. Its first 11 bytes are a four-byte count, the
    // three bytes "tok" and a four-byte key, so the payload starts at 48. The numbers are copied
    // out with memcpy because these offsets are not aligned for a u32.
    ASSERT_GT(body.size(), chunk + 11u);
    u32 n;
    std::memcpy(&n, body.data() + chunk, 4);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(body.substr(chunk + 4, 3), "tok");
    u32 key;
    std::memcpy(&key, body.data() + chunk + 7, 4);
    EXPECT_EQ(key, Quib::Analytics::kAnalytics.value);
    Reference<Data::Dynamic> payload = Unpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(body.data()) + chunk + 11, u32(body.size() - chunk - 11)));
    EXPECT_EQ(Text(*payload, "version"), "\x01");
    const std::string data = Text(*payload, "data");
    // The record is packed inside the payload's "data" setting, so it takes a second unpacking.
    Reference<Data::Dynamic> record = Unpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(data.data()), u32(data.size())));
    // 42 is 0x2A, lowest byte first. The length is given because the literal would otherwise end
    // at its first zero.
    EXPECT_EQ(Text(*record, "UserID"), std::string("\x2A\0\0\0", 4));
    EXPECT_EQ(Text(*record, "Product"), "Tessaline");
    EXPECT_EQ(Text(*record, "Platform"), "Standalone");
    EXPECT_EQ(Text(*record, "OperatingSystem"), "Linux");
    EXPECT_EQ(Text(*record, "Timestamp").size(), 4u);
    library = Reference<Quib::Library>();

    // Confirmed: the entry starts again with the larger threshold.
    answerStatus(1);
    library = OpenLibrary();
    // The request can be counted before its reply has been handled, so the wait also covers the
    // entry's return to 16 characters.
    ASSERT_TRUE(Await([&] { return RequestCount() == 2 && Entry(*library).size() == 16; }));
    // Read lowest byte first, the threshold is now 0x800 = 2048, where a fresh entry has 8.
    EXPECT_EQ(Entry(*library), "00000000" "00080000");
    library = Reference<Quib::Library>();

    // Below the threshold nothing is sent.
    library = OpenLibrary();
    EXPECT_GT(Entry(*library).size(), 16u) << "the last run added its record";
    Tick(10);
    EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(Reports, ARunWithReportsOffAppendsNothing)
{
    LogIn(library->GetSettings(), 7);
    loop.Advance(1000);
    // A user is logged in here, so only the switch can account for the missing record.
    Quib::Analytics::Session::Aquire()->Enable(false);
    library = Reference<Quib::Library>();
    library = OpenLibrary();
    EXPECT_EQ(Entry(*library), "00000000" "08000000");
}

TEST_F(Reports, StatesKeepTheLastValueKey)
{
    Quib::Analytics::Instance first("engine"), second("engine");
    EXPECT_EQ(second.GetID(), first.GetID() + 1);
    first.SetState("mode", "x");
    first.SetState("mode", "x");
    EXPECT_EQ(*first.GetStates().SearchValue(Key("mode")), Key("x"));
    first.ClearState("mode");
    // A cleared state keeps its place in the table under another value key; the search still has
    // to find it.
    EXPECT_EQ(*first.GetStates().SearchValue(Key("mode")), Key(5381u));
}
} // namespace
} // namespace QuibTest
