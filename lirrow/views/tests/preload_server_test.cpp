// A cloud item opened in a running instance before its content is cached: the locator stands in
// a preload preset, the engine module asks the record service (the TLS stand-in) for the
// content chunk and opens the item again once it is in the cache.
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "lirrow/views/tests/product_start.h"
#include "lirrow/locator.h"
#include "lirrow/views/tests/stand_in.h"
#include "nimbrel/cloud.h"
#include "nimbrel/cloud_api.h"
#include "nimbrel/tests/cloud_fixture.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"
#include "strova/data/scrambler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Lirrow = Tessaline::Lirrow;
namespace Cloud = Nimbrel::Cloud;
namespace fs = std::filesystem;

// The class and item numbers come back in the locator's path and in the request the test expects.
constexpr u32 kClass = 7, kItem = 100, kSchemaSum = 77;
const char kSchema[] = R"(<Properties write="5" admin="5"/>
<Structure>
  <CString id="Name" flags="default"/>
  <Enum id="FileType"/>
</Structure>)";

Array<wchar_t> WideOf(const std::string& text) { return ToWString(View(text)); }

// The synchronise answer for the batch's first request: the schema and one added item.
std::string FirstSync(u32 uid, const std::string& name, const std::string& type)
{
    // Built from the inside out: metadata, event, event list, then the whole answer. Each length
    // is taken from the finished inner string, so names and types of other lengths work too.
    Data::Dynamic metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(View(name)), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Lirrow::kFileType, Array<char>(View(type)), false);
    const std::string meta = AsString(Nimbrel::EncodeMetaData(metadata).GetView());
    // strlen leaves out the terminating zero, and so does appending kSchema, so the stated length
    // fits the bytes that follow.
    const std::string schema = U32s({Cloud::kSchemaTag.value, kSchemaSum, u32(std::strlen(kSchema))}) + kSchema;
    // The single zero bytes are made with a count, because a "\0" literal would be appended as an
    // empty string.
    const std::string event = std::string(1, '\0') + U32s({uid}) + std::string(1, '\0') + U32s({u32(meta.size())}) + meta;
    const std::string events = U32s({9}) + event;
    const std::string value = U32s({0, 1, Nimbrel::kMetaData.value}) + schema +
                              U32s({Cloud::kEvents.value, u32(events.size())}) + events;
    return ReplyOf({{Cloud::kRequestNumber.value, Number(1)}, {Cloud::kSynchronise.value, value}});
}

// The test's mark in the module's preset data, or "none".
constexpr Key kMark("TestMark");
// Gives "none" both when nothing is stored under the mark and when the object found is no byte
// array, so the cast below is made only on the right type.
std::string Mark(Zove::Module& module)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(Address(File::ByteArray::GetTypeIndex(), kMark), found);
    if (!found || !found->IsKindOf(File::ByteArray::kObjectType)) return "none";
    return AsString(static_cast<File::ByteArray*>(found)->GetValue().GetView());
}

// The request the module holds for its content, or null when it holds none. The test uses it to
// tell a fetch under way from a finished one.
Strova::Object* Pending(Zove::Module& module)
{
    Strova::Object* found = nullptr;
    module.OnQueryObject(
        Address(RunTimeTypeIndex<Nimbrel::Request>::value, Tessaline::Engine::Module::kContentReference), found);
    return found;
}

class PreloadOverServer : public LirrowViewsTest::StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        LogIn(5);
        Cloud::RegisterNamespace(*session, Lirrow::kNamespace);
        start.Install(Home(""));
    }
    // The test's database reference and the product's instances go before the base fixture takes
    // down what it set up.
    void TearDown() override
    {
        database = Reference<Cloud::Database>();
        start.Release();
        StandInFixture::TearDown();
    }

    // Stores a login as the library's settings hold it: the user's number and the password's
    // bytes, encoded one after the other and then encrypted.
    void LogIn(u32 user)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        encoder.Append(user);
        encoder.Append("secret", 6);
        // Encrypts the encoded bytes in place with the system's ID as key, so everything has to be
        // appended before this line.
        Data::EncryptDecrypt64(System::GetSystemID(), bytes.GetRegion());
        Quib::Detail::StoreSetting(library->GetSettings(), velmo::Detail::kLogin, bytes.GetView());
    }

    // The request chunks of request n, after the header, the token and the batch's own chunks.
    std::vector<Piece> Requests(unsigned n) const
    {
        const std::string body = server.RequestBody(n);
        std::vector<Piece> chunks;
        Data::Decoder decoder(reinterpret_cast<const u8*>(body.data()), u32(body.size()));
        // Steps over 16 bytes of header, then over the token, whose length stands before it in two
        // bytes. What follows is a count and that many chunks of key, size and bytes.
        decoder.Skip(16);
        decoder.Skip(decoder.Read<u16>());
        const u32 count = decoder.Read<u32>();
        // A body cut short makes the decoder fail, which ends the loop whatever the count says.
        for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
        {
            const u32 key = decoder.Read<u32>();
            const u32 size = decoder.Read<u32>();
            const u8* bytes = decoder.Take(size);
            // The bytes are copied into a string, since the body they point into is gone when the
            // method returns.
            if (bytes && key != Cloud::kBatchHeader.value && key != Cloud::kRequestNumber.value)
                chunks.emplace_back(key, std::string(reinterpret_cast<const char*>(bytes), size));
        }
        return chunks;
    }

    LirrowViewsTest::ProductStart start;
    Reference<Cloud::Database> database;
};

TEST_F(PreloadOverServer, AnOpenedItemFetchesItsContentAndOpensItOnceItArrives)
{
    // The content on the service: a project another instance saved, with a mark in its preset data.
    Tessaline::Instance& writer = start.Create();
    Reference<File::ByteArray> mark(new (*Strova::Detail::kStandardAllocator) File::ByteArray());
    mark->GetValue() = Bytes("from the service");
    // The mark goes in before Save, so it is part of the file and can later show which content a
    // module has opened.
    writer.GetRoot().GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), kMark),
                                                 Reference<Strova::Object>(mark.Get()));
    const std::string source = Home("made/Pad.tsprj");
    fs::create_directories(Home("made"));
    ASSERT_TRUE(writer.GetRoot().Save(WideOf(source).GetView(), false));
    const std::string content = ReadAll(source);
    ASSERT_FALSE(content.empty());

    // The answer is laid down under the number of the next request before Retrieve gives any cause
    // to send one.
    server.AnswerRequest(server.RequestCount() + 1, 200, FirstSync(kItem, "Pad", "tsprj"));
    Reference<Nimbrel::Database> retrieved = session->Retrieve(Lirrow::kDomain, Key(kClass));
    ASSERT_TRUE(retrieved->Is<Cloud::Database>());
    database = Reference<Cloud::Database>(static_cast<Cloud::Database*>(retrieved.Get()));
    // Waits for the database to be idle as well as for the item, so that no late request upsets
    // the numbers counted from RequestCount below.
    ASSERT_TRUE(Await([&] { return Nimbrel::GetRecordByUniqueID(database->GetTable(), kItem).IsValid() && !database->IsBusy(); }));
    const Nimbrel::ConstRecord record = Nimbrel::GetRecordByUniqueID(database->GetTable(), kItem);
    const Array<wchar_t> path = Lirrow::Locator::MakeCloudPath(*database, record, Lirrow::kContent);
    // The numbers appear as hex with the low byte first: class 7 is 07000000 and item 100, which
    // is 0x64, is 64000000. The item's name and file type make up the last part.
    EXPECT_EQ(Narrow(path.GetView()), ":cld/07000000/64000000/809979d3/Pad.tsprj");
    const std::string cached = Narrow(database->GetChunkPath(kItem, Lirrow::kContent).GetView());
    // The fetch is only put to the test if the content isn't in the cache yet.
    ASSERT_FALSE(fs::exists(cached));

    // Nothing cached: the player opens the stand-in preset and the request goes out.
    const unsigned n = server.RequestCount() + 1;
    server.AnswerRequest(n, 200,
                         ReplyOf({{Cloud::kRequestNumber.value, Number(1)},
                                  {Cloud::kGetChunks.value, U32s({1, Lirrow::kContent.value, kItem, u32(content.size())}) + content}}));
    Tessaline::Instance& player = start.Create();
    Zove::Module& root = player.GetRoot();
    // Open succeeds although the content is still to come, so success alone doesn't mean that the
    // project is there.
    ASSERT_TRUE(root.Open(path.GetView()));
    EXPECT_EQ(Mark(root), "none") << "the stand-in preset carries no content";
    ASSERT_NE(Pending(root), nullptr) << "the fetch waits for the service";

    // The wait ends when the module has let go of its request; the mark read next shows that the
    // content was opened by then.
    ASSERT_TRUE(Await([&] { return Pending(root) == nullptr; }));
    // The content is opened in the same root module, so the reference taken before the fetch still
    // holds and Mark can read through it.
    EXPECT_EQ(&player.GetRoot(), &root);
    EXPECT_EQ(Mark(root), "from the service") << "opened again from the cache";
    EXPECT_EQ(ReadAll(cached), content);
    const std::vector<Piece> asked = Requests(n);
    // Checked as fatal, because the next line reads the first element. Requests has already
    // dropped the batch's own chunks, leaving the one that asks for item 100 of class 7.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Piece{Cloud::kGetChunks.value, U32s({kClass, 1, Lirrow::kContent.value, 4, kItem})}));

    // With the content cached, the same path opens the project at once and asks for nothing.
    const unsigned count = server.RequestCount();
    Tessaline::Instance& second = start.Create();
    ASSERT_TRUE(second.GetRoot().Open(path.GetView()));
    // Read straight after Open with no waiting between, so the content must have come from the
    // cache within that call.
    EXPECT_EQ(Mark(second.GetRoot()), "from the service");
    EXPECT_EQ(Pending(second.GetRoot()), nullptr);
    // Gives a request that was sent after all some turns to show up before the count is compared.
    Tick(3);
    EXPECT_EQ(server.RequestCount(), count);
}
} // namespace
