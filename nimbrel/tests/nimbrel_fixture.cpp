/*
 * Gives the Nimbrel tests a session on a temporary home and a database back end that the test
 * steers through static maps. SetUp empties those maps, sets the folders and opens the library;
 * Open must come next, since RetrieveTest uses the session it stores. A synchronising TestDB
 * counts the call and takes its schema text by class key. TearDown lets the session go before the
 * library.
 */
#include "nimbrel/tests/nimbrel_fixture.h"

#include "strova/core/convert.h"
#include "strova/data/checksum.h"
#include "strova/file/xml.h"
#include "strova/system/files/system_info.h"

namespace NimbrelTest
{
Reference<Data::Dynamic> ParseSchema(const std::string& xml)
{
    Reference<Data::Dynamic> schema(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::kXML->OnUnpack(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), u32(xml.size())),
                         *schema, File::ErrorHandler());
    return schema;
}

// Keeps the low byte of each character, so only text up to U+00FF survives.
std::string Narrow(ArrayViewOfType<const wchar_t> text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

std::string Hex(ArrayViewOfType<const u8> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (u8 b : bytes)
    {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

Array<u8> Bytes(const std::string& text)
{
    return Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
}

// The view points into `text`, which has to outlive it.
ArrayViewOfType<const char> View(const std::string& text) { return {text.data(), u32(text.size())}; }

TestDB::TestDB(Nimbrel::Session& session, Key domain, Key classKey) : Nimbrel::Database(session, domain, classKey, true)
{
}

void TestDB::OnAddItem(const Chunks& chunks)
{
    Nimbrel::Record record = GetTable().AddRecord();
    Nimbrel::MetaDataToRecord(chunks.SearchValue(Nimbrel::kMetaData)->GetView(), record);
    ++added;
}

void TestDB::OnSynchronise(u32 schemaHash, u32)
{
    ++synchronised[GetClassKey().value];
    // A class key without a schema gets an empty entry here. Initialising is skipped when the
    // text's checksum equals the hash passed in.
    const std::string& xml = schemas[GetClassKey().value];
    const u32 checksum =
        Data::CalculateChecksum32(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(xml.data()), u32(xml.size())));
    if (checksum != schemaHash) Initalise(*ParseSchema(xml), checksum);
}

void NimbrelFixture::SetUp()
{
    LibraryFixture::SetUp();
    TestDB::schemas.clear();
    TestDB::synchronised.clear();
    auto wide = [this](const std::string& path) { return ToWString(View(home.Native(path))); };
    System::Detail::SetPath(System::kPathSharedSupport, wide("shared/").GetView());
    System::Detail::SetPath(System::kPathDocuments, wide("documents/").GetView());
    library = OpenLibrary();
}

void NimbrelFixture::TearDown()
{
    session = Reference<Nimbrel::Session>();
    // Checked after our own hold is gone, so a session still awake is held elsewhere.
    EXPECT_FALSE(Nimbrel::Session::IsAwake()) << "a test kept the session";
    library = Reference<Quib::Library>();
    LibraryFixture::TearDown();
}

Nimbrel::Session& NimbrelFixture::Open()
{
    session = Nimbrel::Session::Aquire();
    session->RegisterNamespace(kTestDomainName, &Nimbrel::EnumNull, &Nimbrel::Create<TestDB>);
    return *session;
}

Reference<TestDB> NimbrelFixture::RetrieveTest(u32 classKey)
{
    Reference<Nimbrel::Database> database = session->Retrieve(kTestDomain, Key(classKey));
    // The cast rests on Open having registered Create<TestDB> as the factory for this namespace.
    return Reference<TestDB>(static_cast<TestDB*>(database.Get()));
}

// The callback keeps `this`, so the object must stay where it was built. `texts` is declared
// before `listener` and so outlives it.
Messages::Messages(Nimbrel::Database& database)
    : listener(database.messages, [this](ArrayViewOfType<const wchar_t> text)
               { texts.emplace_back(text.GetData(), text.GetSize()); })
{
}
} // namespace NimbrelTest
