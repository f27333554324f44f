// The bars beneath a library browser take the styles the product sheet writes for them under
// "Lirrow" > "Extensions"; the repository header's activity bar takes "Lirrow" > "Header" > "Activity";
// the library's browser and the content tool's catalogue draw every part, menu and progress.
#include "app/ui/styles.h"
#include "engine/class.h"
#include "lirrow/views/tests/test_view.h"
#include "lirrow/views/view_manager.h"
#include "nimbrel/views/database_view_impl.h"
#include "nimbrel/views/view_impl.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/style_sheet.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Strova;
using Tessaline::Lirrow::ViewManager;
using LirrowViewsTest::TestView;

const RAZ::Style* Path(const RAZ::Style& root, std::initializer_list<const char*> names)
{
    const RAZ::Style* s = &root;
    for (const char* n : names)
        if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
    return s;
}

// The product's styles over the embedded sheets, released before the toolkit goes.
class LirrowBarStyles : public LirrowViewsTest::ToolkitFixture
{
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        {
            File::FileSystem::Lock lock(*files);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        product = &Tessaline::Styles::Aquire(Tessaline::kClass);
    }
    void TearDown() override
    {
        product = Reference<Tessaline::Styles>();
        ToolkitFixture::TearDown();
    }
    Reference<Tessaline::Styles> product;
};

TEST_F(LirrowBarStyles, TheStartAndDownloadBarsTakeTheSheetsExtensionsStyles)
{
    ASSERT_EQ(product->sheet->GetError(), nullptr);
    ASSERT_NE(Path(*product->sheet, {"menu"}), nullptr) << "the product sheet is read";
    const RAZ::Style* extensions = Path(*product->sheet, {"Lirrow", "Extensions"});
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(product->lirrowExtensions, extensions);
    EXPECT_NE(Path(*extensions, {"Audition"}), nullptr) << "the audition bar's";

    NimbrelTest::TestDB::schemas[3] = "<Properties/><Structure><CString id=\"Name\"/></Structure>";
    Reference<NimbrelTest::TestDB> database = RetrieveTest(3);
    Reference<TestView> view(new (*Strova::Detail::kStandardAllocator) TestView(*database));
    Reference<Nimbrel::Extension> extension(new (*Strova::Detail::kStandardAllocator) Nimbrel::Extension());
    Reference<ViewManager> manager(new (*Strova::Detail::kStandardAllocator) ViewManager(*extension, *view));
    manager->QueueDownload(ArrayViewOfType<const char>("https://host/a"), Key("Test"), ArrayViewOfType<const u8>());
    const u32 key = Quib::DownloadManager::GetKey(ArrayViewOfType<const char>("https://host/a"));

    Reference<RAZ::Object> start = ViewManager::Private::CreateStartBar(*manager, key);
    RAZ::Object& text = static_cast<RAZ::Object&>(*start->GetFirstChild());
    RAZ::Object& ok = static_cast<RAZ::Object&>(*text.GetNextSibling());
    Reference<RAZ::Object> download = ViewManager::Private::CreateDownloadBar(*manager, key);
    RAZ::Object& cancel = static_cast<RAZ::Object&>(*download->GetFirstChild());
    const struct
    {
        RAZ::Object* object;
        std::initializer_list<const char*> path;
    } cases[] = {
        {start.Get(), {"ActionBar"}},
        {&text, {"ActionBar", "Text"}},
        {&ok, {"ActionBar", "Ok"}},
        {download.Get(), {"ProgressBar"}},
        {&cancel, {"ActionBar", "Cancel"}},
    };
    for (const auto& c : cases)
    {
        const RAZ::Style* written = Path(*extensions, c.path);
        ASSERT_NE(written, nullptr) << *c.path.begin() << " " << c.path.size();
        EXPECT_EQ(&c.object->GetStyle(), written) << *c.path.begin() << " " << c.path.size();
    }
    // The download bar draws its value as a fill and its caption over it.
    const RAZ::Detail::CStyle& progress = RAZ::Detail::CompiledStyle(download->GetStyle());
    EXPECT_EQ(progress.foreground.GetSize(), 2u);
    EXPECT_GT(progress.min.height, 0.0f);
    manager->Detach();
}

// The activity bar floats over the whole header while a database works: it hides the title
// behind its own background and writes its text ("Synchronising 42.5%") in front.
TEST_F(LirrowBarStyles, TheRepositoryHeaderDrawsItsActivity)
{
    const RAZ::Style* lirrow = Path(*product->sheet, {"Lirrow"});
    ASSERT_NE(lirrow, nullptr);
    const RAZ::Style* written = Path(*lirrow, {"Header", "Activity"});
    ASSERT_NE(written, nullptr) << "the sheet gives the header's activity bar a look";

    Reference<Nimbrel::View> view = Nimbrel::View::Create(Key("Tessaline"), Key(), Key(), *lirrow);
    RAZ::Object& activity = static_cast<Nimbrel::ViewImpl&>(*view).m_header->m_activity;
    EXPECT_EQ(&activity.GetStyle(), written);
    const RAZ::Detail::CStyle& drawn = RAZ::Detail::CompiledStyle(activity.GetStyle());
    EXPECT_FALSE(drawn.foreground.Empty()) << "its text is drawn";
    EXPECT_FALSE(drawn.background.Empty()) << "the title does not show through it";
    view->Detach();
}

// A record browser under the library's style (the pane's "Content") or the content tool's
// ("View" > "Database" of the views' own sheet): the search field, the rows and the footer's
// buttons draw, and so do the right click's menu, the record form it opens and the text over
// the rows while the database works, which have no look of their own when the sheet leaves them out.
TEST_F(LirrowBarStyles, TheLibraryAndCatalogueBrowsersDrawTheirPartsMenuFormAndActivity)
{
    const RAZ::StyleSheet& views =
        RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"lirrow-editor.txt", 17), 1.0f,
                                        IDE::Client::GetNull());
    ASSERT_EQ(views.GetError(), nullptr);
    NimbrelTest::TestDB::schemas[3] = "<Properties/><Structure><CString id=\"Name\"/></Structure>";
    Reference<NimbrelTest::TestDB> database = RetrieveTest(3);
    const struct
    {
        const char* browser;
        const RAZ::Style* style;
    } browsers[] = {
        {"library", Path(*product->sheet, {"Lirrow", "Content"})},
        {"catalogue", Path(views, {"View", "Database"})},
    };
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    const auto layers = [](const RAZ::Style& style) {
        const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(style);
        return std::to_string(compiled.background.GetSize()) + "/" + std::to_string(compiled.foreground.GetSize());
    };
    for (const auto& b : browsers)
    {
        ASSERT_NE(b.style, nullptr) << b.browser;
        Reference<Nimbrel::DatabaseView> made = Nimbrel::DatabaseView::Create(*database);
        auto& view = static_cast<Nimbrel::DatabaseViewImpl&>(*made);
        view.SetStyle(*b.style);
        const Nimbrel::DatabaseViewImpl::ResultsPane& pane = *view.m_results;
        const RAZ::Style& menu = *view.GetStyle().QueryChildByID(Key("Menu"), none);
        const RAZ::Style* form = Path(view.GetStyle(), {"Editor"});
        ASSERT_NE(form, nullptr) << b.browser << " has no record form";
        const struct
        {
            const char* part;
            const RAZ::Style& style;
            bool background;
        } parts[] = {
            {"search text", pane.GetSearchText().GetStyle(), false},
            {"count", pane.m_count->GetStyle(), false},
            {"clear", pane.m_clear->GetStyle(), false},
            {"row", *view.m_itemStyle, false},
            {"previous", pane.m_prev->GetStyle(), false},
            {"next", pane.m_next->GetStyle(), false},
            {"options", view.m_options->GetStyle(), false},
            {"footer", view.m_footer->GetStyle(), true},
            {"menu", menu, true},
            {"menu entry", *menu.QueryChildByID(Key("item"), none), false},
            {"options menu", *view.m_options->GetStyle().QueryChildByID(Key("menu"), none), true},
            {"activity text", *view.m_overlayStyle->QueryChildByID(Key("Logo"), none), false},
            {"record form", *form, true},
            {"record form's column name", *Path(*form, {"body", "Item", "Key"}), false},
            {"record form's OK", *Path(*form, {"footer", "Button"}), false},
        };
        for (const auto& p : parts)
        {
            const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(p.style);
            EXPECT_FALSE((p.background ? compiled.background : compiled.foreground).Empty())
                << b.browser << " " << p.part << " draws nothing (bg/fg " << layers(p.style) << ")";
        }
        view.Detach();
    }
}

// The editor's overlay while a patch's content downloads writes its "Downloading" through the
// overlay's "Logo", as every progress overlay does.
TEST_F(LirrowBarStyles, TheEditorsDownloadOverlayWritesItsText)
{
    const RAZ::Style* logo = Path(*product->sheet, {"Lirrow", "DownloadOverlay", "Logo"});
    ASSERT_NE(logo, nullptr);
    const RAZ::Detail::CStyle& drawn = RAZ::Detail::CompiledStyle(*logo);
    EXPECT_FALSE(drawn.foreground.Empty()) << "its text is drawn";
    EXPECT_GT(drawn.min.width, 0.0f);
    EXPECT_GT(drawn.min.height, 0.0f);
}
} // namespace
