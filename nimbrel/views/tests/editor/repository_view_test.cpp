// The repository view over databases of the "test" namespace: the repository it opens and
// keeps, the browser state of each repository, the chooser, the keys, the activity bar and the
// login overlay.
#include "nimbrel/views/tests/editor/editor_fixture.h"
#include "nimbrel/views/view_impl.h"
#include "quib/settings.h"
#include "strova/file/xml.h"

namespace EditorTest
{
namespace
{
using Nimbrel::ViewImpl;
// The client the views are made for. The chooser offers only repositories whose relevance list
// names it.
constexpr Key kClient(145585613u); // "Tessaline"

// Builds repository views inside the host of the base fixture. The tests share the session and the
// settings, and session->userID decides much of the behaviour: at 0 nobody is logged in and a view
// opens no repository.
class RepositoryViewTest : public EditorFixture
{
protected:
    // The views go first, while the session and the host still exist, and a frame runs before the
    // user is reset. The base class comes last because the steps before it use what it owns.
    // Resetting userID and Shift keeps one test from changing the next.
    void TearDown() override
    {
        for (auto& view : repositoryViews)
            view->Detach();
        repositoryViews.clear();
        Frame();
        session->userID = 0;
        Shift(false);
        EditorFixture::TearDown();
    }
    // Creates a view, gives it a size and runs two frames so that it is laid out. The returned
    // reference stays valid only as long as repositoryViews holds the view.
    ViewImpl& Make(Key domain, Key classKey)
    {
        Reference<Nimbrel::View> view = Nimbrel::View::Create(kClient, domain, classKey, Null());
        repositoryViews.push_back(view);
        auto& impl = static_cast<ViewImpl&>(*view);
        impl.SetAlignment(1, 0, 0);
        impl.SetRect(RAZ::Rect(0, 0, 800, 600));
        impl.SetParent(*host);
        Frame(2);
        return impl;
    }
    // A database of the namespace whose schema names it.
    TestDB& Named(const std::string& name, const std::vector<BrowserTest::Row>& rows = {})
    {
        std::string schema = kSchema;
        // 13 is the length of "<Properties/>", so exactly that element is replaced. The schema
        // must contain it: otherwise find returns npos and replace throws.
        schema.replace(schema.find("<Properties/>"), 13, "<Properties name=\"" + name + "\"/>");
        TestDB& db = MakeDatabase(rows, schema);
        // The test back end fills its table at once and leaves the initialisation shown.
        db.EndActivity(Nimbrel::WView());
        return db;
    }
    static std::string Title(ViewImpl& view) { return N(RAZ::GetText(view.m_header->m_repository)); }
    static Data::Dynamic& Settings() { return Quib::Library::Get()->GetSettings(); }
    // Opens the repository chooser as the header does: an empty menu travels as the kMenu argument
    // of a kMenuOpen event and the view fills it. Entries can arrive later, when a namespace
    // answers, so the caller must hold the returned menu to see them.
    static Reference<RAZ::Menu> OpenChooser(ViewImpl& view)
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Data::Dynamic arguments;
        arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                Reference<Strova::Object>(menu.Get()));
        EXPECT_TRUE(RAZ::Event::Emit(view.m_header->m_repository, RAZ::Keys::kMenuOpen, std::move(arguments)));
        return menu;
    }

    // Owns the views made by Make until a test or TearDown lets them go.
    std::vector<Reference<Nimbrel::View>> repositoryViews;
};

// The setting under kDefaultKey wins over the repository given to Create, and it follows the
// repository that is open.
TEST_F(RepositoryViewTest, OpensTheStoredRepositoryAndStoresTheOpenOne)
{
    TestDB& a = Named("Alpha");
    TestDB& b = Named("Beta");
    // The setting is eight bytes: the domain and then the class key, each a u32.
    const u32 stored[2] = {kTestDomain.value, a.GetClassKey().value};
    Quib::Detail::StoreSetting(Settings(), ViewImpl::kDefaultKey, ArrayViewOfType<const u8>((const u8*)stored, 8));
    // After the settings change, which the session follows.
    session->userID = 5;
    // Beta is asked for, but the setting names Alpha, so Alpha opens.
    ViewImpl& view = Make(kTestDomain, b.GetClassKey());
    EXPECT_EQ(view.m_database.Get(), &a);
    EXPECT_EQ(Title(view), "Alpha");
    view.Open(kTestDomain, b.GetClassKey());
    Frame();
    EXPECT_EQ(Title(view), "Beta");
    EXPECT_EQ(&static_cast<DatabaseViewImpl&>(view.GetDatabaseView()).GetDatabase(), &b);
    // The setting is read back only after the view is detached, released and a frame has passed,
    // so it must outlive the view.
    view.Detach();
    repositoryViews.clear();
    Frame();
    File::ByteArray* kept = Quib::Detail::FindSetting(Settings(), ViewImpl::kDefaultKey);
    ASSERT_NE(kept, nullptr);
    const u32 expected[2] = {kTestDomain.value, b.GetClassKey().value};
    EXPECT_EQ(Hex(kept->GetValue().GetView()), Hex(ArrayViewOfType<const u8>((const u8*)expected, 8)));
}

// Each repository has a browser state of its own, selection included. It survives a switch to
// another repository and back, and also a trip through Encode and Decode.
TEST_F(RepositoryViewTest, EachRepositoryKeepsItsBrowserState)
{
    session->userID = 5;
    TestDB& a = Named("Alpha", {{1, 1, 0, "A", "", {}, "one"}, {2, 2, 0, "B", "", {}, "two"}, {3, 3, 0, "A", "", {}, "three"}});
    TestDB& b = Named("Beta", {{1, 1, 0, "A", "", {}, "x"}});
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    DatabaseViewImpl* browser = view.Browser();
    ASSERT_NE(browser, nullptr);
    List(*browser).OnSelect(2);
    view.Open(kTestDomain, b.GetClassKey());
    Frame(2);
    // Beta gets another browser object, so Alpha's selection cannot show up in it.
    ASSERT_NE(view.Browser(), browser);
    EXPECT_TRUE(Selected(*view.Browser()).empty());
    view.Open(kTestDomain, a.GetClassKey());
    Frame(2);
    EXPECT_EQ(Selected(*view.Browser()), (std::vector<u32>{2}));

    // The whole state reads back into another view.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    view.Encode(encoder);
    // Made for Beta on purpose: decoding has to move it to Alpha, because the open repository is
    // part of the encoded state.
    ViewImpl& other = Make(kTestDomain, b.GetClassKey());
    Data::Decoder decoder(bytes.GetView());
    other.Decode(decoder);
    Frame(2);
    EXPECT_EQ(other.m_database.Get(), &a);
    EXPECT_EQ(Selected(*other.Browser()), (std::vector<u32>{2}));
    // Every cut of the bytes reads without going past them.
    for (u32 n = 0; n < bytes.GetSize(); ++n)
    {
        Reference<Nimbrel::View> cut = Nimbrel::View::Create(kClient, kTestDomain, a.GetClassKey(), Null());
        Data::Decoder part(ArrayViewOfType<const u8>(bytes.GetData(), n));
        cut->Decode(part);
    }
}

// The lister below stores its callbacks instead of answering, so the test decides when each
// namespace replies and can check the menu before, between and after the answers.
TEST_F(RepositoryViewTest, TheChooserListsRelevantRepositoriesBySection)
{
    session->userID = 5;
    TestDB& a = Named("Alpha");
    std::vector<std::pair<Nimbrel::Session::OnList, Nimbrel::Session::OnFail>> asked;
    auto lister = [&](Nimbrel::CView, Nimbrel::AccessLevel, const Nimbrel::Session::OnList& onList,
                      const Nimbrel::Session::OnFail& onFail)
    {
        asked.emplace_back(onList, onFail);
        // The chooser expects a request object even though nothing is running, so the session's
        // null request stands in.
        return Reference<Nimbrel::Request>(&session->GetNullRequest());
    };
    session->RegisterNamespace("remote", lister, &Nimbrel::Create<TestDB>);
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    Reference<RAZ::Menu> menu = OpenChooser(view);
    // The lister for "remote" has been asked but has not answered, so the menu shows only the
    // status.
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"No Connection"})) << "the test namespace fails at once";
    ASSERT_EQ(asked.size(), 1u);
    std::vector<Reference<Data::Dynamic>> documents;
    Array<Nimbrel::Session::Repository> list;
    // Builds a repository from one parsed XML element. The list refers to an element inside its
    // document, so documents keeps every document until the test ends.
    auto add = [&](u32 key, const std::string& attributes)
    {
        documents.push_back(ParseSchema("<R " + attributes + "/>"));
        Data::Dynamic* element = const_cast<Data::Dynamic*>(Nimbrel::GetChildElements(*documents.back())[0]);
        list.Push(Nimbrel::Session::Repository(Key(key), Reference<Data::Dynamic>(element)));
    };
    const std::string relevant = " relevance=\"Other;Tessaline\"";
    // Sections are sorted by name, so Banks precedes Presets. Inside a section the higher priority
    // comes first and equal ones go by name: Bravo and High, both 5, then Low with 1. A priority
    // is taken as a signed byte, so 200 becomes 200 - 256 = -56 and Wrapped comes last. Elsewhere
    // is left out because its relevance does not name the client.
    add(11, "group=\"Presets\" name=\"Low\" priority=\"1\"" + relevant);
    add(12, "group=\"Presets\" name=\"High\" priority=\"5\"" + relevant);
    add(13, "group=\"Presets\" name=\"Bravo\" priority=\"5\"" + relevant);
    add(14, "group=\"Presets\" name=\"Wrapped\" priority=\"200\"" + relevant);
    add(15, "group=\"Banks\" name=\"Only\" priority=\"0\"" + relevant);
    add(16, "group=\"Banks\" name=\"Elsewhere\" relevance=\"Other\"");
    asked[0].first(list.GetView());
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"Banks", "Only", "Presets", "Bravo", "High", "Low", "Wrapped"}))
        << "200 sorts like -56";
    // Choosing an entry opens it.
    for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (N(RAZ::GetText(static_cast<RAZ::Object&>(*c))) == "Only")
        {
            Data::Dynamic arguments;
            arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                                    Reference<Strova::Object>(c));
            RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(arguments));
        }
    EXPECT_EQ(view.m_repository.Get<0>(), Key("remote"));
    EXPECT_EQ(view.m_repository.Get<1>(), Key(15u));

    // With a second listing namespace, opening the chooser asks both, which takes asked from 1 to
    // 3 entries.
    session->RegisterNamespace("local", lister, &Nimbrel::Create<TestDB>);
    Reference<RAZ::Menu> again = OpenChooser(view);
    ASSERT_EQ(asked.size(), 3u);
    // The test namespace failed already; "local" answers first and keeps the status.
    EXPECT_EQ(Entries(*again), (std::vector<std::string>{"No Connection"}));
    // An empty answer adds no entries, so the status has to stay until some namespace delivers a
    // repository.
    asked[1].first(Array<Nimbrel::Session::Repository>().GetView());
    EXPECT_EQ(Entries(*again), (std::vector<std::string>{"No Connection"}));
    asked[2].first(list.GetView());
    // Two section headings and five repositories; the status is gone.
    EXPECT_EQ(Entries(*again).size(), 7u);

    // The returned menu is dropped at once, so the answer below arrives when its menu no longer
    // exists. The test passes if that call does no harm.
    OpenChooser(view);
    ASSERT_EQ(asked.size(), 5u);
    asked.back().first(list.GetView());
    SUCCEED() << "an answer for a closed menu is dropped";
}

// Key 5 is F5, which synchronises the open database; key 6 is not handled and returns false. The
// second half covers the Edit flag and the text of the activity bar.
TEST_F(RepositoryViewTest, KeysAndTheActivityBar)
{
    session->userID = 5;
    TestDB& a = Named("Alpha");
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    // The counter is static and keyed by class, so it can hold counts from earlier tests. Only the
    // difference is checked.
    const int before = TestDB::synchronised[a.GetClassKey().value];
    EXPECT_TRUE(Press(view, 5));
    EXPECT_EQ(TestDB::synchronised[a.GetClassKey().value], before + 1);
    EXPECT_FALSE(Press(view, 6));
    Shift(true);
    EXPECT_TRUE(Press(view, 5)) << "Shift+F5 rebuilds";
    Shift(false);
    EXPECT_EQ(TestDB::synchronised[a.GetClassKey().value], before + 2) << "a rebuild synchronises again";
    // In the big view the Edit button toggles the flag the browser reads its layout from (the
    // browser's layouts do not place the button yet: the press is given to the view).
    view.EnableBigView(true);
    Frame(2);
    EXPECT_TRUE(view.BigViewEnabled());
    // The browser holds a pointer to the view's flags, not a copy, so a toggle in the view reaches
    // its layout with nothing to pass on.
    EXPECT_EQ(view.Browser()->m_viewFlags, &view.m_flags);
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(view.OnMessage(view.m_header->m_edit, press));
    Frame(2);
    // The big view set bit 1 and the Edit press adds bit 2, giving 3. The second press removes
    // only bit 2, so the big view stays on.
    EXPECT_EQ(view.m_flags, 3);
    EXPECT_TRUE(view.Browser()->m_editPane->IsLinked()) << "the Edit layout";
    EXPECT_TRUE(view.OnMessage(view.m_header->m_edit, press));
    Frame(2);
    EXPECT_EQ(view.m_flags, 1);
    EXPECT_FALSE(view.Browser()->m_editPane->IsLinked());

    Nimbrel::Database::Activity& activity = a.StartActivity(Nimbrel::WView(L"Synchronising"), true);
    // Makes the view take up the activity that has just started. The later change of progress
    // needs only a frame.
    view.Update();
    Frame(2);
    EXPECT_EQ(N(RAZ::GetText(view.m_header->m_activity)), "Synchronising...");
    // Once there is progress, the dots give way to a percentage with one decimal: 0.425 becomes
    // 42.5%.
    activity.SetProgress(0.425f);
    Frame();
    EXPECT_EQ(N(RAZ::GetText(view.m_header->m_activity)), "Synchronising 42.5%");
    EXPECT_EQ(view.m_header->GetLastChild(), &view.m_header->m_activity);
    // The activity is ended by the same name it was started with, after which the bar leaves the
    // header.
    a.EndActivity(Nimbrel::WView(L"Synchronising"));
    Frame(3);
    EXPECT_FALSE(view.m_header->m_activity.IsLinked());
}

// No user is set here, so the view does not open Alpha but stands on a null database, whose domain
// is kNullClass. Once someone logs in it opens the repository it was made for.
TEST_F(RepositoryViewTest, LoginOverlayUntilSomeoneLogsIn)
{
    TestDB& a = Named("Alpha");
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    EXPECT_EQ(Title(view), "No Repository");
    EXPECT_EQ(view.m_database->GetDomain(), Nimbrel::kNullClass);
    RAZ::Object* button = nullptr;
    // The button is not a direct child of the view but sits one level deeper, inside the overlay,
    // so the search looks at grandchildren.
    for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
        for (RAZ::Core::Object* d = c->GetFirstChild(); d; d = d->GetNextSibling())
            if (N(RAZ::GetText(static_cast<RAZ::Object&>(*d))) == "Login") button = static_cast<RAZ::Object*>(d);
    ASSERT_NE(button, nullptr);
    // The overlay goes away after the login, and the button is still asked for its window then.
    Reference<RAZ::Object> keep(button);
    session->userID = 5;
    // The user ID is a plain field here, so the view is told to look at the session again.
    view.Update();
    Frame(3);
    EXPECT_EQ(Title(view), "Alpha");
    EXPECT_FALSE(button->HasWindow());
}

// Control+F while nobody is logged in: the keyboard goes to the search field of the browser
// the view shows, which stays shown, not to one of a repository it does not show.
TEST_F(RepositoryViewTest, AQuickSearchBeforeLoginFocusesTheShownSearchField)
{
    TestDB& a = Named("Alpha");
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    auto& browser = static_cast<DatabaseViewImpl&>(view.GetDatabaseView());
    // Should the view replace its browser, this reference keeps the old one valid, so the checks
    // below would fail cleanly instead of reading a dead object.
    Reference<RAZ::Object> keep(&browser);
    browser.StartQuickSearch();
    Frame(3);
    EXPECT_EQ(view.m_database->GetDomain(), Nimbrel::kNullClass);
    EXPECT_EQ(&view.GetDatabaseView(), &browser);
    EXPECT_TRUE(browser.HasWindow()) << "the browser the focus went to is still shown";
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &browser.m_results->m_search->GetContent());
}

// A right press on the login button or on the Edit button is no click: no login flow opens
// and the view keeps its flags; a left press opens the flow.
TEST_F(RepositoryViewTest, ARightPressOnLoginOrEditIsNoClick)
{
    TestDB& a = Named("Alpha");
    ViewImpl& view = Make(kTestDomain, a.GetClassKey());
    RAZ::Object* button = nullptr;
    for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
        for (RAZ::Core::Object* d = c->GetFirstChild(); d; d = d->GetNextSibling())
            if (N(RAZ::GetText(static_cast<RAZ::Object&>(*d))) == "Login")
                button = static_cast<RAZ::Object*>(d);
    ASSERT_NE(button, nullptr);
    RAZ::Object& foreground = window->GetForeground();
    // The login flow opens as a layer in the window's foreground, so the number of children shows
    // whether it appeared.
    const u32 layers = foreground.GetNumChildren();
    // The first argument picks the button: true is the right one, false the left.
    RAZ::MouseDownMsg right(true, false);
    button->Emit(right);
    Frame();
    EXPECT_EQ(foreground.GetNumChildren(), layers) << "no login flow";
    const u8 flags = view.m_flags;
    RAZ::MouseDownMsg rightOnEdit(true, false);
    // False means that the view did not take the press, unlike a left press on the same button.
    EXPECT_FALSE(view.OnMessage(view.m_header->m_edit, rightOnEdit));
    EXPECT_EQ(view.m_flags, flags);
    RAZ::MouseDownMsg left(false, false);
    // The same button with the left mouse button does add a layer, which proves that the unchanged
    // count above was a real result.
    button->Emit(left);
    Frame();
    EXPECT_GT(foreground.GetNumChildren(), layers) << "the login flow";
}
} // namespace
} // namespace EditorTest
