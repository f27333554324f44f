// What the views register before main: the class records, shared ones built once whichever
// unit asks first, and the texts and values the views read.
#include "app/ui/shell/editor.h"
#include "app/views/registrations.h"
#include "app/views/vesk_styles.h"
#include "strova/glx/zone.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ViewsTest
{
// Taken by the other unit of these tests from its static initialiser.
extern const Strova::ObjectClass* g_rootviewseen;
extern Strova::u32 g_rootviewindex;

namespace
{
using namespace Strova;

// Read before main: every structure view made later writes its pin's half size there.
const RAZ::Point kPinCentreBeforeMain = Tessaline::g_pincenter;

TEST(ViewRegistrations, RecordsHaveTheirNamesParentsAndIndices)
{
    const struct
    {
        const ObjectClass& record;
        const char* name;
        const ObjectClass* parent;
    } cases[] = {
        {Tessaline::kFreezeDialogImplClass, "FreezeDialogImpl", &RAZ::Zone::kObjectType},
        {Tessaline::kFlexSplitClass, "FlexSplit", &RAZ::Object::kObjectType},
        {Tessaline::kPinClass, "Pin", &RAZ::Object::kObjectType},
        {Tessaline::kRackSlotClass, "Tessaline::RackView::Slot", &RAZ::Object::kObjectType},
        {Tessaline::RootViewClass(), "RootView", &Tessaline::Editor::kObjectType},
        {Tessaline::EditorFrameClass(), "EditorFrame", &RAZ::Object::kObjectType},
        {Tessaline::ViewClass(), "View", &RAZ::Object::kObjectType},
    };
    std::set<u32> indices;
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.record.name, c.name);
        EXPECT_EQ(c.record.key, Key(std::string_view(c.name))) << c.name;
        EXPECT_EQ(c.record.parent, c.parent) << c.name;
        EXPECT_NE(c.record.GetTypeIndex(), 0u) << c.name;
        indices.insert(c.record.GetTypeIndex());
    }
    EXPECT_EQ(indices.size(), std::size(cases)) << "each record has its own index";
}

// The other unit reached the root view's record during start-up: it is the same record, with
// the index it had then, which is the class's run-time type index.
TEST(ViewRegistrations, SharedRecordIsBuiltOnceAndKeepsItsIndex)
{
    ASSERT_NE(g_rootviewseen, nullptr);
    EXPECT_EQ(g_rootviewseen, &Tessaline::RootViewClass());
    EXPECT_EQ(g_rootviewindex, Tessaline::RootViewClass().GetTypeIndex());
    EXPECT_EQ(g_rootviewindex, RunTimeTypeIndex<Tessaline::RootView>::value);
}

std::wstring Text(ArrayViewOfType<const wchar_t> view) { return std::wstring(view.data, view.size); }

TEST(ViewRegistrations, SharedTextsAndValues)
{
    EXPECT_EQ(Text(Tessaline::kInstrumentFreezeLabel), L"Instrument Freeze");
    EXPECT_EQ(Text(Tessaline::kLoopFreezeLabel), L"Loop Freeze");
    EXPECT_EQ(Text(Tessaline::kRendering), L"Rendering ") << "with the trailing blank";
    EXPECT_EQ(Text(Tessaline::kFreezeModes[0]), L"Loop Freeze");
    EXPECT_EQ(Text(Tessaline::kFreezeModes[1]), L"Instrument Freeze");
    EXPECT_EQ(Text(Tessaline::kTriplet), L" T");
    EXPECT_EQ(Text(Tessaline::kColon), L":");
    EXPECT_EQ(Tessaline::kFlexSplitLogFloor, -8.380822f);
    EXPECT_EQ(kPinCentreBeforeMain, RAZ::Point(0.0f, 0.0f));
    const RAZ::Colour& white = Tessaline::kColourWhite.GetValue();
    EXPECT_EQ(white.r, 1.0f);
    EXPECT_EQ(white.g, 1.0f);
    EXPECT_EQ(white.b, 1.0f);
    EXPECT_EQ(white.a, 1.0f);
    EXPECT_EQ(static_cast<void*>(Tessaline::veskstyles),
              static_cast<void*>(Strova::Detail::TheStatics<Tessaline::VeskStyles>::st_bytes));
}
} // namespace
} // namespace ViewsTest
