// The library session's start through the documentation hook, and what the views install.
#include "app/services.h"
#include "app/ui/shell_hooks.h"
#include "lirrow/library.h"
#include "lirrow/views/session.h"
#include "quib/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace Strova;
namespace Lirrow = Tessaline::Lirrow;

// The hook installed in SetUp is a lambda that captures nothing, so it reports through this static
// and not through a fixture member.
std::vector<u32>& Started()
{
    static std::vector<u32> keys;
    return keys;
}

class LirrowStart : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
        // The static list outlives each test, so keys left by an earlier test in the same process
        // would break the comparisons here.
        Started().clear();
        // Installing hands back the hook that was there before, which TearDown puts back so that
        // later tests don't start sessions through this one.
        previous = Lirrow::InstallDocumentationServer([](ArrayViewOfType<const Key> keys) {
            for (Key key : keys)
                Started().push_back(key.value);
            return Nimbrel::Session::Aquire();
        });
    }
    void TearDown() override
    {
        Lirrow::InstallDocumentationServer(previous);
        library = Reference<Quib::Library>();
        LibraryFixture::TearDown();
    }
    static bool HasLirrow(const Nimbrel::Session& session)
    {
        for (const auto& entry : session.GetNamespaces())
            if (entry.key == Lirrow::kDomain) return true;
        return false;
    }

    Reference<Quib::Library> library;
    Lirrow::StartDocumentationServerFunction previous = nullptr;
};

TEST_F(LirrowStart, ASleepingSessionStartsThroughTheDocumentationWithTheCloudNamespace)
{
    // Only a session that isn't awake yet goes through the hook. If one were already running, the
    // list would stay empty, as the second half of this test shows.
    ASSERT_FALSE(Nimbrel::Session::IsAwake());
    Reference<Nimbrel::Session> session = Lirrow::StartLirrow();
    ASSERT_FALSE(session.IsNull());
    // The vectors are compared element by element, so a changed order fails just as a missing key
    // does.
    const std::vector<u32> expected = {Key("Core").value, Key("System").value, Key("File").value, Key("Data").value,
                                       Key("RAZ").value,  Key("Zove").value,   Key("Tessaline").value};
    EXPECT_EQ(Started(), expected);
    EXPECT_TRUE(HasLirrow(*session));

    // Awake: the same session, nothing started or registered again.
    Started().clear();
    Reference<Nimbrel::Session> again = Lirrow::StartLirrow();
    EXPECT_EQ(again.Get(), session.Get());
    EXPECT_TRUE(Started().empty());
}

TEST_F(LirrowStart, TheViewsInstallTheirEntriesAsTheyAreLinked)
{
    // Fatal, because the entry is called through this pointer below.
    ASSERT_NE(Lirrow::GetServices().startLirrow, nullptr);
    EXPECT_NE(Tessaline::g_registerlocal, nullptr);
    EXPECT_NE(Tessaline::g_createlirrowpane, nullptr);
    Reference<Strova::Object> session = Lirrow::GetServices().startLirrow();
    // The count is enough here: the seven keys themselves, Core to Tessaline, are compared in the
    // test above.
    EXPECT_EQ(Started().size(), 7u);
}
} // namespace
