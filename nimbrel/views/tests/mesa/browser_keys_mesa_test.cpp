// A browser in a real window under a private X server: keys typed with xdotool reach its
// quick-search field, and every keystroke searches.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/metadata.h"
#include "nimbrel/views/database_view_impl.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"

#include <optional>
#include <string>

namespace BrowserKeys
{
namespace
{
using namespace RazTest;

// Owns a fuzz session for its database and a browser made by the test. SetUp fills the table with
// names that split cleanly under a search, and Count reads the result from the label on screen.
class BrowserKeysTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        // A fatal failure inside SetUpInteractive returns from that function only, so it is
        // checked here before going on without a window.
        if (HasFatalFailure()) return;
        session.emplace();
        Quib::Database::Table& table = session->database->GetTable();
        for (u32 i = 0; i < 30; ++i)
        {
            Data::Dynamic metadata;
            // Numbers 0 to 11 become "pad 0" to "pad 11" and 12 to 29 become "lead 12" to "lead
            // 29", so "pad" matches 12 of 30.
            const std::string name = (i < 12 ? "pad " : "lead ") + std::to_string(i);
            Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), Array<char>(name.c_str()), false);
            Nimbrel::Record record = table.AddRecord();
            Nimbrel::MetaDataToRecord(metadata, record);
        }
        // Once after all rows are in, not per row.
        table.MarkChanged();
    }
    void TearDown() override
    {
        // Focus may still rest in the search field, so it moves to the null object before the view
        // goes.
        if (Core::desktop) Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (view.Get()) view->Detach();
        view = Reference<Nimbrel::DatabaseView, false>();
        CloseShown();
        // The session owns the database the view was made on and so goes after it.
        session.reset();
        MesaFixture::TearDown();
    }
    std::string Count() const
    {
        const Array<wchar_t>& text = RAZ::GetText(*static_cast<Nimbrel::DatabaseViewImpl&>(*view).m_results->m_count);
        return std::string(text.begin(), text.end());
    }

    std::optional<FuzzSession> session;
    Reference<Nimbrel::DatabaseView, false> view;
};

TEST_F(BrowserKeysTest, TypedKeysSearchAtEveryStroke)
{
    OpenShown(400, 300);
    // Typed keys need the window to have the focus, so nothing is sent until it does.
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    ASSERT_TRUE(Wait([&] { return native.IsKeyWindow(); }));
    view = Reference<Nimbrel::DatabaseView, false>(Nimbrel::DatabaseView::Create(*session->database).Get());
    RAZ::SetBounds(*view, Key("test"), RAZ::Size(400, 300), RAZ::Size(400, 300));
    window->SetContent(*view);
    // Seeing all 30 first makes the later 12 a result of typing.
    ASSERT_TRUE(Until([&] { return Count() == "30 items"; })) << Count();
    view->StartQuickSearch();
    Frame();
    Do({"type", "--window", WindowId(), "pad"});
    ASSERT_TRUE(Until([&] { return Count() == "12 items"; })) << Count();
    // Extends the search to "padz", which no name contains. Reaching 0 is asserted because
    // otherwise the 12 after BackSpace could be the old count.
    Do({"type", "--window", WindowId(), "z"});
    ASSERT_TRUE(Until([&] { return Count() == "0 items"; })) << Count();
    Do({"key", "--window", WindowId(), "BackSpace"});
    EXPECT_TRUE(Until([&] { return Count() == "12 items"; })) << Count();
}
} // namespace
} // namespace BrowserKeys
