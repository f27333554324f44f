// The bars beneath a library browser take the styles the product sheet writes for them under
// "Lirrow" > "Extensions"; the repository header's activity bar takes "Lirrow" > "Header" > "Activity".
#include "app/ui/styles.h"
#include "engine/class.h"
#include "lirrow/views/tests/test_view.h"
#include "lirrow/views/view_manager.h"
#include "nimbrel/views/view_impl.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/style_sheet.h"

#include <gtest/gtest.h>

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
} // namespace
