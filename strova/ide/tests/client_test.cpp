// The clients' operations, against the registry on the fake loop.
// The compiler's header comes before GoogleTest's, whose FAIL macro would hide its FAIL.
#include "strova/vm/compiler/compiler.h"
#include "strova/glx/style_sheet.h"
#include "strova/ide/tests/ide_fixture.h"

namespace IdeTest
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;

View V(const wchar_t* text) { return View(text, u32(std::wcslen(text))); }
Reference<Object> Plain() { return Reference<Object>(new (*Strova::Detail::kStandardAllocator) Object()); }

// Copies the client's listing into a vector so that a test can compare paths, objects and order at
// once. The object pointers are not retained: they stay good only while the client or the test
// still holds those objects.
std::vector<std::pair<std::wstring, const Object*>> Files(const IDE::Client& client)
{
    std::vector<std::pair<std::wstring, const Object*>> files;
    client.EnumerateFiles([&files](const Array<wchar_t>& path, const Object& object)
                          { files.emplace_back(std::wstring(path.GetData(), path.GetSize()), &object); });
    return files;
}

class Clients : public IdeFixture
{
protected:
    void SetUp() override
    {
        IdeFixture::SetUp();
        // The client needs the fixture's registry, so it comes after the base SetUp. The tick then
        // uses up any reload check that creating it asked for, which would otherwise count as the
        // test's first.
        client = IDE::Client::Create(*registry, V(L"group"));
        Tick();
    }
    void TearDown() override
    {
        // Let go while the registry still exists; the base TearDown comes after.
        client = Reference<IDE::Client>();
        IdeFixture::TearDown();
    }
    // Whether the tick right after asked for a reload check.
    bool AskedForTick()
    {
        // Compares the reload counter around one tick, so it tells whether a check ran, not how
        // many. The tick uses up the request, so each call covers just the changes since the last
        // tick.
        const int before = changing->reloads;
        Tick();
        return changing->reloads != before;
    }

    Reference<IDE::Client> client;
};

TEST_F(Clients, OneEntryPerPathAndOneTickForANewPath)
{
    Reference<Object> first = Plain(), second = Plain();
    client->AddFile(V(L"b.txt"), *first);
    EXPECT_TRUE(AskedForTick());
    client->AddFile(V(L"b.txt"), *second);
    EXPECT_FALSE(AskedForTick()) << "replacing a known path's object";
    // A count of 1 is the test's own reference, so the client kept nothing of the replaced object.
    EXPECT_EQ(first->GetRetainCount(), 1u) << "the old object was released";
    client->AddFile(V(L"a.txt"), *first);
    EXPECT_TRUE(AskedForTick());
    using Files_ = std::vector<std::pair<std::wstring, const Object*>>;
    // The listing is ordered by path, not by insertion: b.txt went in first and still comes
    // second.
    EXPECT_EQ(Files(*client), (Files_{{L"a.txt", first.Get()}, {L"b.txt", second.Get()}}));

    client->RemoveFile(V(L"absent.txt"));
    EXPECT_FALSE(AskedForTick()) << "removing a path it does not hold";
    client->RemoveFile(V(L"a.txt"));
    EXPECT_TRUE(AskedForTick());
    EXPECT_EQ(Files(*client), (Files_{{L"b.txt", second.Get()}}));
}

TEST_F(Clients, ClearingAnEmptyClientStillAsks)
{
    ASSERT_TRUE(Files(*client).empty());
    client->ClearFiles();
    EXPECT_TRUE(AskedForTick());
    EXPECT_EQ(std::wstring(client->GetGroup().GetData(), client->GetGroup().GetSize()), L"group");
}

TEST_F(Clients, ReleasedDataKeepsThePathsWithTheNullObject)
{
    Reference<Object> file = Plain();
    client->AddFile(V(L"a.txt"), *file);
    // The temporary reference ends with this statement, which leaves the client holding this
    // object.
    client->AddFile(V(L"b.txt"), *Plain());
    EXPECT_TRUE(client->OnReleaseData(nullptr));
    EXPECT_EQ(file->GetRetainCount(), 1u);
    for (const auto& [path, object] : Files(*client))
    {
        EXPECT_EQ(object, &Strova::Detail::gNullObject) << std::string(path.begin(), path.end());
        EXPECT_EQ(client->GetError(View(path.data(), u32(path.size()))), nullptr);
    }
    EXPECT_EQ(Files(*client).size(), 2u);
}

TEST_F(Clients, AScriptErrorComesBackThroughTheClient)
{
    const View path = V(L"/scripts/main.c");
    Reference<Object> source(new (*Strova::Detail::kStandardAllocator) VM::Detail::TextFile(Array<u8>()));
    // The same object goes into the pool and into the client under one path. PublishError below
    // gets the pool and the path but no client, so the error has to reach the client without being
    // handed to it.
    pool->InsertToken(path, 0, VM::Detail::TextFileType(), *source);
    client->AddFile(path, *source);
    EXPECT_EQ(client->GetError(path), nullptr) << "nothing published yet";
    EXPECT_EQ(client->GetError(V(L"/scripts/other.c")), nullptr);

    VM::Detail::PublishError(*pool, path, 12, Array<char>("compile"), Array<char>("expected ';'"));
    const IDE::ErrorRecord* error = client->GetError(path);
    ASSERT_NE(error, nullptr);
    const auto& fields = error->GetValue();
    EXPECT_EQ(std::wstring(fields.Get<0>().GetData(), fields.Get<0>().GetSize()), L"/scripts/main.c");
    EXPECT_EQ(fields.Get<1>(), 12u);
    EXPECT_EQ(std::string(fields.Get<2>().GetData(), fields.Get<2>().GetSize()), "compile");
    EXPECT_EQ(std::string(fields.Get<3>().GetData(), fields.Get<3>().GetSize()), "expected ';'");

    // A sheet without an error answers its empty record: no error either.
    Reference<Object> sheet(new (*Strova::Detail::kStandardAllocator) RAZ::StyleSheet(1.0f));
    client->AddFile(V(L"s.txt"), *sheet);
    EXPECT_EQ(client->GetError(V(L"s.txt")), nullptr);
    // The registry's own empty record is "no error".
    source->operator()(Key("SetError"), const_cast<IDE::ErrorRecord&>(IDE::Detail::GetEmptyError()));
    // The path had a compile error a moment ago; storing the empty record over it turns the answer
    // back to null.
    EXPECT_EQ(client->GetError(path), nullptr);
}

TEST_F(Clients, TheNullClientKeepsNothingAndTouchesNoRegistry)
{
    IDE::Client& null = IDE::Client::GetNull();
    // Taken before the calls and compared at the end: equal counts show that none of them left a
    // reference to the registry behind.
    const u32 held = registry->GetRetainCount();
    bool called = false;
    null.SetGroup(V(L"g"));
    // Both callbacks set the same flag, so one check covers a reload and an enumeration that
    // should not happen.
    null.SetOnReload([&called] { called = true; });
    null.AddFile(V(L"a.txt"), *Plain());
    null.ClearFiles();
    null.RemoveFile(V(L"a.txt"));
    null.EnumerateFiles([&called](const Array<wchar_t>&, const Object&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(null.GetGroup().Empty());
    EXPECT_EQ(null.GetError(V(L"a.txt")), nullptr);
    EXPECT_EQ(registry->GetRetainCount(), held);
    EXPECT_FALSE(AskedForTick());
}
} // namespace
} // namespace IdeTest
