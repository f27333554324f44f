/*
 * Checks how a session hands out databases, drops the ones nobody holds, follows a change of login
 * and ends while a database is still referenced. The tests open the fixture's session first and
 * move it along by hand: a purge runs at a Tick, and a login is noticed when the settings signal
 * is notified. TestDB keeps its schemas and synchronise counts in statics, so a test sets or
 * clears these before it relies on them.
 */
#include "strova/system/base/atomic.h"
#include "nimbrel/session.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/data/scrambler.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
using SessionTest = NimbrelFixture;

TEST_F(SessionTest, NullDatabaseAndUnknownDomains)
{
    Open();
    Database& member = session->GetNullDatabase();
    EXPECT_EQ(session->Retrieve(kNullClass, Key()).Get(), &member);
    EXPECT_FALSE(member.CheckAccess(kRead));

    EXPECT_EQ(session->Retrieve(Key("nowhere"), Key(1u)).Get(), &member)
        << "a domain without a namespace gets the null database";
    EXPECT_EQ(session->GetDatabases().GetSize(), 1u) << "nothing new was made";

    // member is a plain C++ reference and holds nothing, so this purge may drop the null database;
    // the next Retrieve with the same key has to build another object.
    Tick();
    EXPECT_EQ(session->Search(kNullClass, Key()), nullptr) << "the first purge drops the member";
    Reference<Database> made = session->Retrieve(kNullClass, Key());
    EXPECT_NE(made.Get(), &member);
    EXPECT_EQ(made->GetClassKey(), Key());

    bool failed = false;
    session->GetRepositories(kNullClass, kRead, {}, [&failed] { failed = true; });
    EXPECT_TRUE(failed);
    failed = false;
    Reference<Request> request = session->GetRepositories(Key("nowhere"), kRead, {}, [&failed] { failed = true; });
    EXPECT_TRUE(failed);
    EXPECT_EQ(request->pending, 1) << "the null request never completes";

    bool chunksFailed = false;
    made->GetChunks({}, {}, [] {}, [&chunksFailed] { chunksFailed = true; });
    EXPECT_TRUE(chunksFailed);
}

TEST_F(SessionTest, UnusedDatabasesGoAtTheNextTickDependenciesAfterThem)
{
    Open();
    // Key 1 names key 2 as a dependency, so retrieving 1 alone brings 2 into the session, where
    // the search below finds it.
    TestDB::schemas[1] = "<Properties dependencies=\"2\"/>";
    Reference<TestDB> a = RetrieveTest(1);
    EXPECT_EQ(RetrieveTest(1).Get(), a.Get());
    ASSERT_NE(session->Search(kTestDomain, Key(2u)), nullptr);
    Tick();
    EXPECT_NE(session->Search(kTestDomain, Key(1u)), nullptr) << "still held";
    EXPECT_NE(session->Search(kTestDomain, Key(2u)), nullptr) << "held by its dependant";
    a = Reference<TestDB>();
    // Schedule a purge, as any new database does.
    Reference<TestDB> other = RetrieveTest(3);
    Tick();
    EXPECT_EQ(session->Search(kTestDomain, Key(1u)), nullptr);
    EXPECT_EQ(session->Search(kTestDomain, Key(2u)), nullptr) << "the purge walks again for released dependencies";
    EXPECT_NE(session->Search(kTestDomain, Key(3u)), nullptr);
}

void StoreToken(u32 user)
{
    // The stored token is the four bytes of the user id, encrypted in place with a key taken from
    // this system's id.
    Array<u8> token(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&user), 4));
    Data::EncryptDecrypt64(System::GetSystemID(), token.GetRegion());
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), velmo::Detail::kLogin, token.GetView());
}

TEST_F(SessionTest, LoginChangeSynchronisesEachOpenDatabaseOnce)
{
    Open();
    EXPECT_EQ(session->userID, 0u);
    Reference<TestDB> a = RetrieveTest(1), b = RetrieveTest(2);
    TestDB::synchronised.clear();
    Signal<u32>& settings = library->GetSettings().GetSignal();
    // Muted, storing the token raises no notification, so the test alone decides the order:
    // kEncoding first, then kChanged.
    settings.Mute(true);
    StoreToken(5);
    settings.Mute(false);
    settings.Notify(u32(File::PropertySet::kEncoding));
    EXPECT_TRUE(TestDB::synchronised.empty()) << "settings about to be written change nothing";
    settings.Notify(u32(File::PropertySet::kChanged));
    EXPECT_EQ(session->userID, 5u);
    EXPECT_EQ(TestDB::synchronised[1], 1);
    EXPECT_EQ(TestDB::synchronised[2], 1);
    settings.Notify(u32(File::PropertySet::kChanged));
    EXPECT_EQ(TestDB::synchronised[1], 1) << "the same user again";

    Data::Dynamic metadata;
    SetStandardFields(metadata);
    EXPECT_EQ(Hex(GetField(metadata, kOwner)->GetView()), "05000000");
    const std::string created = Hex(GetField(metadata, kCreated)->GetView());
    velmo::Logout();
    settings.Notify(u32(File::PropertySet::kChanged));
    SetStandardFields(metadata);
    EXPECT_EQ(GetField(metadata, kOwner), nullptr) << "nobody owns what a logged-out user adds";
    EXPECT_EQ(Hex(GetField(metadata, kCreated)->GetView()), created);
    EXPECT_NE(GetField(metadata, kModified), nullptr);
}

// The data layer's lines in the debug ring since it was made.
class DataLayerLines
{
public:
    // m_library is declared before m_first and so set first: the ring is enabled before its count
    // is read as the starting line.
    DataLayerLines()
        : m_library(&Debug::Enable(Strova::Detail::gNullObject, System::Detail::GetNullFile())),
          m_first(Debug::Detail::queue->count)
    {
    }
    std::vector<std::string> Get() const
    {
        std::vector<std::string> lines;
        // The count is loaded anew on each pass, so lines added meanwhile are read too; comparing
        // with != also works once the u32 has wrapped.
        for (u32 line = m_first; line != Strova::System::AtomicLoad(Debug::Detail::queue->count, Strova::System::kAcquire); ++line)
        {
            Debug::Detail::Item item;
            if (Debug::Detail::CopyLine(line, item) && item.key == Key("Nimbrel").value) lines.emplace_back(item.text, item.length);
        }
        return lines;
    }

private:
    Reference<Debug::Library> m_library;
    u32 m_first;
};

TEST_F(SessionTest, ShutdownWaitsBoundedThenLogsWhatIsStillHeld)
{
    DataLayerLines lines;
    Open();
    // The log prints the key's bytes in memory order, lowest first, hence 04030201 for 0x01020304.
    Reference<TestDB> held = RetrieveTest(0x01020304u);
    // Dropping the session waits here for held, which is released only after the log is read, so
    // it is the time limit that ends the wait.
    session = Reference<Session>();
    EXPECT_FALSE(Session::IsAwake());
    std::vector<std::string> log = lines.Get();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "session waiting for instances");
    EXPECT_EQ(log.back(), "session ended while a database was held: test 04030201");
    // Fifty waiting lines and the closing one make 51; 50 waits of 100 ms are five seconds.
    EXPECT_LE(log.size(), 51u) << "about five seconds of 100 ms waits";
    held = Reference<TestDB>();
}
} // namespace
} // namespace NimbrelTest
