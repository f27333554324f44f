/*
 * Checks what a module does when an imported chunk refers to a database record instead of holding
 * the content itself. Reference builds such a chunk, Import feeds it to the module, and Pending
 * shows whether a request is still open. One test uses a back end that has the record at once, the
 * other uses Later, which keeps the callbacks until the test calls them. The fixture collects user
 * notifications in g_posted, and both tests install a FakePatchLibrary before they open the
 * database.
 */
#include "engine/callback.h"
#include "nimbrel/session.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "support.h"
#include "engine/tests/fake_patch_library.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace EngineTest;

namespace
{
// A back end whose fetches wait until the test answers them.
class Later final : public Nimbrel::NullDB
{
public:
    using Nimbrel::NullDB::NullDB;
    bool CheckAccess(Nimbrel::AccessLevel) const override { return true; }
    Strova::Reference<Nimbrel::Request> OnGetChunks(Strova::ArrayViewOfType<const u32>, Strova::ArrayViewOfType<const Strova::Key>,
                                                    const Callback& done, const Callback& fail) const override
    {
        // The callbacks go into static members, so the test can call them without a pointer to the
        // back end. A new fetch overwrites the pair of the one before.
        answer = done;
        failure = fail;
        return Strova::Reference<Nimbrel::Request>(new (Heap()) Nimbrel::Request());
    }
    static inline Callback answer, failure;
};

std::vector<std::wstring> g_posted;
void Post(Strova::ArrayViewOfType<const wchar_t> text) { g_posted.emplace_back(text.data, text.size); }

// Layout: 16-bit unit count, the extension in 16-bit units, two 32-bit words with the low byte
// first, then one extra byte. Reference(9, 42) gives 2 + 10 + 8 + 1 = 21 bytes, the words being 09
// 00 00 00 and 2A 00 00 00.
std::vector<u8> Reference(u32 databaseClass, u32 record)
{
    std::vector<u8> bytes = {5, 0};
    for (wchar_t c : std::wstring(L"tsmix"))
        bytes.insert(bytes.end(), {u8(c), 0});
    for (u32 word : {databaseClass, record})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(word >> (8 * i)));
    bytes.push_back(0x77);
    return bytes;
}

bool Import(Module& module, const std::vector<u8>& bytes)
{
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    Strova::Array<wchar_t> error;
    const bool done = module.OnImportChunk(Module::kContentReference, 0, decoder, false, error);
    // The extra byte 0x77 has to be consumed too, not just the extension and the two words.
    EXPECT_TRUE(decoder.IsAtEnd());
    return done;
}

// Looks the request up under the same key the chunk was imported with. The result stays null if
// the module stores none.
Strova::Object* Pending(const Module& module)
{
    Strova::Object* found = nullptr;
    module.OnQueryObject(Strova::Address(Strova::RunTimeTypeIndex<Nimbrel::Request>::value, Module::kContentReference), found);
    return found;
}

class ContentImport : public NimbrelTest::NimbrelFixture
{
protected:
    void SetUp() override
    {
        NimbrelFixture::SetUp();
        g_posted.clear();
        previous = Tessaline::InstallGlobalNotification(&Post);
    }
    void TearDown() override
    {
        Tessaline::InstallGlobalNotification(previous);
        // The callbacks are static and would otherwise live on into the next test, together with
        // whatever they captured.
        Later::answer = Later::failure = Nimbrel::Database::Callback();
        NimbrelFixture::TearDown();
    }
    Tessaline::GlobalNotificationSink previous = nullptr;
};
} // namespace

TEST_F(ContentImport, OpensTheRecordsPreset)
{
    Testing::FakePatchLibrary library(NimbrelTest::kTestDomainName);
    Open();
    NimbrelTest::TestDB::schemas[9] = R"(<Structure><CString id="Name"/></Structure>)";
    {
        Strova::Reference<NimbrelTest::TestDB> database = RetrieveTest(9);
        Nimbrel::Record record = database->GetTable().AddRecord();
        const u32 id = 42;
        // PathOf in the fake library reads the id from the first four bytes of the record, so 42
        // must match the key set in paths below.
        std::memcpy(record.GetData(), &id, 4);

        Patch patch;
        Probe& source = patch.Add();
        source.AddRunner("R", 0, 0).value = 8;
        const std::string path = Home("content.tsmix");
        ASSERT_TRUE(source.Save(Strova::Array<wchar_t>(std::wstring(path.begin(), path.end()).c_str()).GetView(), false));
        // Set after the library was constructed, because its constructor clears the map.
        Testing::FakePatchLibrary::paths[42] = std::wstring(path.begin(), path.end());

        Probe& target = patch.Add();
        Runner& runner = target.AddRunner("R", 0, 0);
        target.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Lead"));
        // The test back end has the content at once.
        EXPECT_TRUE(Import(target, Reference(9, 42)));
        EXPECT_EQ(runner.value, 8u);
        EXPECT_TRUE(target.GetStandard().GetLabel().Empty());
        EXPECT_EQ(Pending(target), nullptr);

        // A record the database does not hold opens nothing.
        target.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Lead"));
        EXPECT_TRUE(Import(target, Reference(9, 43)));
        EXPECT_EQ(W(target.GetStandard().GetLabel()), L"Lead");
        EXPECT_TRUE(g_posted.empty());
    }
}

TEST_F(ContentImport, WaitsForTheFetchAndSaysWhenItFails)
{
    Testing::FakePatchLibrary library("later");
    // The namespace has the same name as the library's domain; that is how the import ends up at
    // Later.
    Open().RegisterNamespace("later", &Nimbrel::EnumNull, &Nimbrel::Create<Later>);
    {
        Patch patch;
        Probe& target = patch.Add();
        // Import already reports success while the fetch is open; the failure arrives later as a
        // notification.
        EXPECT_TRUE(Import(target, Reference(3, 1)));
        EXPECT_NE(Pending(target), nullptr);
        Later::failure();
        EXPECT_EQ(Pending(target), nullptr);
        EXPECT_EQ(g_posted, std::vector<std::wstring>{L"No Connection"});

        // An answer for a module that has gone reaches nothing.
        Probe& gone = patch.Add();
        EXPECT_TRUE(Import(gone, Reference(3, 1)));
        gone.Detach(patch.network->GetRoot().GetOwnAccess());
    }
    // The patch is destroyed by now. This is the callback of the second import, which replaced the
    // first one's, and it has to cope with its module being gone.
    Later::answer();
}
