// The database menu: its entries by rights, Shift and login, and its commands.
#include "nimbrel/views/tests/editor/editor_fixture.h"
#include "nimbrel/cloud.h"
#include "nimbrel/views/view.h"

#include <filesystem>
#include <fstream>

namespace EditorTest
{
namespace
{
// A repository view that records the client keys it is given.
class RecordingView final : public Nimbrel::View
{
public:
    // Keeps the hashed keys in the order they arrive, so a test can compare the whole sequence at
    // once. The other overrides do nothing or return the view itself.
    void SetClientID(Key client) override { clients.push_back(client.value); }
    void EnableBigView(bool) override {}
    bool BigViewEnabled() const override { return false; }
    RAZ::Object& GetClientArea(ClientArea) override { return *this; }
    void Open(Key, Key) override {}
    RAZ::Object& GetDatabaseView() override { return *this; }
    void Decode(Data::Decoder&) override {}
    void Encode(Data::Encoder&) const override {}
    std::vector<u32> clients;
};

// A cloud database that keeps its items in its table and records the maintenance asked of it.
class StubCloud final : public Nimbrel::Cloud::Database
{
public:
    // Takes the schema at once and ends its activity in the constructor, so the database can be
    // browsed as soon as the session returns it.
    StubCloud(Nimbrel::Session& session, Key domain, Key classKey) : Nimbrel::Cloud::Database(session, domain, classKey, true)
    {
        // Gives the object the cloud database's type. The menu test checks that type with Is
        // before it expects the maintenance entries.
        m_class = &Nimbrel::Cloud::Database::kObjectType;
        Initalise(*NimbrelTest::ParseSchema(kSchema), 1);
        EndActivity(Nimbrel::WView());
    }
    // Grants every right, so the menus of this database differ by Shift and login alone.
    bool CheckAccess(Nimbrel::AccessLevel) const override { return true; }
    bool IsItemOwner(u32) const override { return true; }
    void RegisterClient() override {}
    void UnregisterClient() override {}
    void OnSetSchema(const Data::Dynamic&) override {}
    // Logged when the clearing reaches the cloud layer, which the test brings about through
    // "Delete All".
    void OnClear() override { asked.push_back("Clear"); }
    void OnAddItem(const Chunks&) override {}
    void OnUpdateItem(u32, const Chunks&) override {}
    void OnRemoveItem(u32) override {}
    void OnSynchronise(u32, u32) override {}
    void OnClearCache() override {}
    // The transfer functions return an empty request and call neither callback, so nothing waits
    // for a server.
    Reference<Nimbrel::Request> OnGetChunks(ArrayViewOfType<const u32>, ArrayViewOfType<const Key>, const Callback&,
                                            const Callback&) const override
    {
        return Reference<Nimbrel::Request>();
    }
    void Compact() override { asked.push_back("Compact"); }
    void CompileCaches() override { asked.push_back("CompileCaches"); }
    using Text = Nimbrel::Cloud::Database::Text;
    Reference<Nimbrel::Request> UploadFile(const Text&, const Text&, File::InStream, const Callback&,
                                           const Callback&) override { return {}; }
    Reference<Nimbrel::Request> DownloadFile(const Text&, const Text&, File::OutStream, const Callback&,
                                             const Callback&) override { return {}; }
    Reference<Nimbrel::Request> GetURL(const Text&, const Text&, const OnText&, const Callback&) override { return {}; }
    Reference<Nimbrel::Request> GetHash(const Text&, const Text&, const OnBytes&, const Callback&) override { return {}; }
    Reference<Nimbrel::Request> RenameFile(const Text&, const Text&, const Text&, const OnBool&,
                                           const Callback&) override { return {}; }
    Reference<Nimbrel::Request> DeleteFile(const Text&, const Text&, const OnBool&, const Callback&) override
    {
        return {};
    }
    bool DownloadLargeFile(const Text&, const Text&, Key, ArrayViewOfType<const u8>) override { return false; }
    void OnCopyItems(u32, ArrayViewOfType<const u32>, Key, bool) override {}
    void SendUnsent() override {}
    bool HasUnsent() const override { return false; }

    // Static because the session creates the object and the test holds it as a plain database. The
    // list outlives each instance, so a test clears it before it counts.
    static inline std::vector<std::string> asked;
};

class MenuTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The host plays the owner. The menu's message travels up from the browser and reaches
        // this delegate, which adds one entry, so a test sees that owners' entries come before the
        // database's own.
        host->SetDelegate(Key(0u),
                          [](RAZ::Object&, RAZ::Msg& message)
                          {
                              if (message.key == Key("PopulateMenu"))
                                  static_cast<Nimbrel::PopulateMenu&>(message).Arg1().AddItem(Nimbrel::WView(L"Owner"), 0);
                              // Returns false even for the message it has used, so the delegate
                              // claims nothing for itself.
                              return false;
                          });
    }
    void TearDown() override
    {
        // Undone before the base tears down, while the host and the session still exist. Shift
        // lives in the application object and would otherwise stay held for the next test.
        host->ClearDelegate(Key(0u));
        Shift(false);
        session->userID = 0;
        EditorFixture::TearDown();
    }
    // Builds a new menu at each call, since the entries depend on rights, Shift and login at that
    // moment. It hides the fixture's Fill for rows within this class; MakeDatabase still calls
    // that one.
    Reference<RAZ::Menu> Fill(DatabaseViewImpl& view, Key context = Nimbrel::kMainMenu)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Nimbrel::Browser::PopulateMenu(view, *menu, context);
        return menu;
    }
};

TEST_F(MenuTest, EntriesByRightsShiftAndLogin)
{
    using Entries_ = std::vector<std::string>;
    // Expected whenever the user is not logged in and lacks either Shift or administrator rights.
    const Entries_ plain = {"Owner", "-", "Synchronise", "-", "Rebuild", "-", "Login"};
    struct Case
    {
        const char* name;
        u32 access;
        bool shift;
        u32 user;
        Entries_ entries;
    };
    // Shift alone and administrator rights alone both leave the plain menu; the two together add
    // "Set Client" and "Edit Schema". Login changes the last entry alone.
    const Case cases[] = {
        {"writer", Nimbrel::kWrite, false, 0, plain},
        {"writer with Shift", Nimbrel::kWrite, true, 0, plain},
        {"administrator", Nimbrel::kAdmin, false, 0, plain},
        {"logged in", Nimbrel::kAdmin, false, 5, {"Owner", "-", "Synchronise", "-", "Rebuild", "-", "Logout"}},
        {"administrator with Shift on a database of this machine", Nimbrel::kAdmin, true, 0,
         {"Owner", "-", "Synchronise", "-", "Rebuild", "-", "Set Client", "-", "Edit Schema", "-", "Login"}},
    };
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    for (const Case& c : cases)
    {
        // Rights, Shift and user are all set before the menu is filled, so no case depends on the
        // one before.
        db.access = c.access;
        Shift(c.shift);
        session->userID = c.user;
        EXPECT_EQ(Entries(*Fill(view)), c.entries) << c.name;
    }
    // The last case left an administrator with Shift held, yet the results menu has just the
    // owner's entry.
    EXPECT_EQ(Entries(*Fill(view, Nimbrel::kResultsMenu)), (Entries_{"Owner"}));

    // A cloud database adds its maintenance, each run as it is pressed.
    session->RegisterNamespace("stub", &Nimbrel::EnumNull, &Nimbrel::Create<StubCloud>);
    // The factory must be registered under "stub" before Retrieve asks for a database of that
    // namespace.
    Reference<Nimbrel::Database> cloud = session->Retrieve(Key("stub"), Key(9u));
    ASSERT_TRUE(cloud->Is<Nimbrel::Cloud::Database>());
    DatabaseViewImpl& cloudView = View(*cloud);
    Shift(true);
    session->userID = 5;
    EXPECT_EQ(Entries(*Fill(cloudView)),
              (Entries_{"Owner", "-", "Synchronise", "-", "Rebuild", "-", "Set Client", "-", "Edit Schema", "Compact",
                        "Compress Caches", "-", "Delete All", "-", "Logout"}));
    StubCloud::asked.clear();
    // Each command is chosen from a newly filled menu. The log then has one entry for each command
    // in the same order, with "Compress Caches" arriving as "CompileCaches".
    for (const char* entry : {"Compact", "Compress Caches", "Delete All"})
        EXPECT_TRUE(Choose(*Fill(cloudView), entry)) << entry;
    EXPECT_EQ(StubCloud::asked, (Entries_{"Compact", "CompileCaches", "Clear"})) << "nothing asks first";
    Shift(false);
    // The stub still grants every right, so releasing Shift is what takes the schema, client and
    // maintenance entries away.
    EXPECT_EQ(Entries(*Fill(cloudView)), (Entries_{"Owner", "-", "Synchronise", "-", "Rebuild", "-", "Logout"}));
    // This database is held by a local reference and not by the fixture's list. Its browser, the
    // last one pushed, is therefore dropped here, before that reference ends.
    cloudView.Detach();
    views.pop_back();
}

TEST_F(MenuTest, CommandsRunOnTheDatabase)
{
    TestDB& db = MakeDatabase({{1, 3, 0, "A", "", {}, "one"}});
    DatabaseViewImpl& view = View(db);
    // The counter is static and kept by class key, so earlier tests may have raised it; the check
    // compares with the value before the command.
    const int before = TestDB::synchronised[db.GetClassKey().value];
    EXPECT_TRUE(Choose(*Fill(view), "Synchronise"));
    EXPECT_EQ(TestDB::synchronised[db.GetClassKey().value], before + 1);
    // Puts a filter on the query first, so that there is something for "Rebuild" to reset.
    DatabaseViewImpl::SetTag(view, Key("Kind"), Key("A"), true);
    EXPECT_TRUE(Choose(*Fill(view), "Rebuild"));
    // 0xFFFFFFFF stands for no choice. The expression gives it when the filter is gone, and
    // FirstValue may give it for a filter that remains, so either outcome passes.
    EXPECT_EQ(DatabaseViewImpl::FindFilter(view.GetQuery(), Key("Kind")) ? FirstValue(*DatabaseViewImpl::FindFilter(view.GetQuery(), Key("Kind"))) : 0xFFFFFFFFu, 0xFFFFFFFFu)
        << "the query starts again from its default stages";
}

TEST_F(MenuTest, SetClientGivesTheRepositoryViewTheKey)
{
    TestDB& db = MakeDatabase({});
    Reference<RecordingView> repository(new (*Strova::Detail::kStandardAllocator) RecordingView());
    repository->SetAlignment(1, 0, 0);
    repository->SetRect(RAZ::Rect(0, 0, 800, 600));
    repository->SetParent(*host);
    // Created directly and not through View, because its parent must be the repository view
    // instead of the host. The test therefore has to detach it itself.
    Reference<Nimbrel::DatabaseView> browser = Nimbrel::DatabaseView::Create(db);
    auto& view = static_cast<DatabaseViewImpl&>(*browser);
    view.SetParent(*repository);
    Frame(2);
    // "Set Client" appears in the menu only while Shift is held.
    Shift(true);
    // Runs the prompt twice, first with an empty text and then with a name, to cover both the bare
    // start value and a real hash.
    for (const std::wstring& text : {std::wstring(), std::wstring(L"Tessaline")})
    {
        ASSERT_TRUE(Choose(*Fill(view), "Set Client"));
        RAZ::Object* client = nullptr;
        // The prompt is found by its ID among the children of the browser's content, and its text
        // field among the prompt's own children. Both are asserted, since the code after them
        // dereferences the pointers.
        for (RAZ::Core::Object* c = view.m_content->GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == Key("Client")) client = static_cast<RAZ::Object*>(c);
        ASSERT_NE(client, nullptr);
        RAZ::TextEdit* field = nullptr;
        for (RAZ::Core::Object* c = client->GetFirstChild(); c; c = c->GetNextSibling())
            if (c->Is<RAZ::TextEdit>()) field = static_cast<RAZ::TextEdit*>(c);
        ASSERT_NE(field, nullptr);
        RAZ::SetText(field->GetContent(), W(text));
        Press(field->GetContent(), 14);
        Frame();
    }
    // Computes the expected key independently of the library. The first letter, T with code 84,
    // gives 5381 * 33 + 84 = 177657; later letters go on from there, and the u32 wraps on
    // overflow.
    u32 djb2 = 5381;
    for (wchar_t c : std::wstring(L"Tessaline"))
        djb2 = djb2 * 33 + u32(c);
    // The empty text comes first and folds in no character, so its key is the start value 5381.
    EXPECT_EQ(repository->clients, (std::vector<u32>{5381u, djb2}));
    // Both prompts must have closed after their commit, so no child with the ID may be left.
    for (RAZ::Core::Object* c = view.m_content->GetFirstChild(); c; c = c->GetNextSibling())
        EXPECT_NE(static_cast<RAZ::Object*>(c)->GetID(), Key("Client"));
    // The browser leaves the repository view before that view leaves the host, and a last tick
    // runs while both references are still held.
    view.Detach();
    repository->Detach();
    Frame();
}

TEST_F(MenuTest, LogoutKeepsTheFoldersWhileTheSessionLives)
{
    TestDB& db = MakeDatabase({});
    DatabaseViewImpl& view = View(db);
    // Any user other than 0 makes the menu offer "Logout" instead of "Login".
    session->userID = 5;
    const std::string folder = NimbrelTest::Narrow(
        Nimbrel::Detail::GetPath(false, true, Nimbrel::WView(L"test"), Nimbrel::WView(L"db")).GetView());
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is on disk before
    // "Logout" is chosen.
    std::ofstream(folder + "/kept") << "x";
    EXPECT_TRUE(Choose(*Fill(view), "Logout"));
    // The restart runs on the next tick of the application's timer.
    System::OSX::App::OnTimer(0, &System::OSX::App::Acquire());
    // The fixture still holds the session when the timer runs, so the folder and its file must
    // have survived the restart.
    EXPECT_TRUE(std::filesystem::exists(folder + "/kept"));
}
} // namespace
} // namespace EditorTest
