// Registries, styled widgets and property rows, over a sheet of the test's own.
#include "quib/kit/tests/kit_world.h"

#include "strova/glx/focus.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/captured_channel.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <typeinfo>

namespace KitTest
{
namespace
{
using namespace Quib;
using WView = ArrayViewOfType<const wchar_t>;
namespace Core = RAZ::Core;

// The view borrows the string's characters, so the string has to outlive it.
WView View(const std::wstring& s) { return WView(s.data(), u32(s.size())); }

// A sheet served from memory beside the embedded items.
class RegistryTest : public ::testing::Test
{
protected:
    // The shared world must exist before a style or widget is made; Sheet loads into its pool.
    void SetUp() override { World::Get(); }
    // Loads the sheet on the first call and returns the same one afterwards, which lets tests
    // compare styles by address.
    const RAZ::Style& Sheet()
    {
        static Testing::TempFolder folder("kit");
        static RAZ::StyleSheet* sheet = nullptr;
        if (!sheet)
        {
            const std::string path = folder.Path() + "/registry.txt";
            // The stream is a temporary that closes at the end of this statement, so the text is
            // fully written before the sheet is read.
            std::ofstream(path) << kText;
            const std::wstring wide(path.begin(), path.end());
            sheet = &RAZ::Detail::RetrieveStyleSheet(*World::Get().pool, View(wide), 1.0f, IDE::Client::GetNull());
            // The static pointer owns nothing, so a reference is taken to keep the sheet alive for
            // later tests.
            Strova::Detail::Retain<Strova::Object>(sheet);
        }
        return *sheet;
    }
    // The result is dereferenced at once, so the name has to be one of those in kText.
    const RAZ::Style& Style(const char* name) { return *Path(Sheet(), {name}); }

    // "Row" has the key and value children that a property row looks up, and "Bare" has the same
    // size without them.
    static constexpr const char* kText =
        "#propertysheet\n"
        "A: { size: 10,10; };\n"
        "B: { size: 20,20; };\n"
        "Row: { size: 0,26; key: { size: 30,0; }; value: { size: 40,0; }; };\n"
        "Bare: { size: 0,26; };\n";
};

using Probe = StyledType<RAZ::Object, 901u>;
using Other = StyledType<RAZ::Object, 902u>;
using Row = StyledType<Property<RAZ::Object, RAZ::Label, RAZ::Label>, 903u>;
using EditRow = StyledType<Property<RAZ::Object, RAZ::TextEdit, RAZ::Label>, 904u>;
using DragRow = StyledType<Property<RAZ::Object, RAZ::DragEdit, RAZ::Label>, 905u>;
using MenuRow = StyledType<Property<Quib::Popup, RAZ::Label, RAZ::Label>, 906u>;

TEST_F(RegistryTest, AnUnregisteredClassLogsItsTypeNameAndStaysUsable)
{
    CSS css;
    // Capturing starts before the widget is made, because the message is logged during its
    // construction.
    Testing::CapturedChannel log(RAZ::log);
    Reference<Probe> probe = Make<Probe>(css);
    ASSERT_EQ(log.Get().size(), 1u);
    EXPECT_EQ(log.Get()[0], std::string(typeid(Probe).name()) + " not styled!");
    // A missing registration gives the null style rather than a failure.
    EXPECT_EQ(&probe->GetStyle(), &NullStyle());
    // Usable: it takes children and a style afterwards.
    Reference<RAZ::Object> child = Make<RAZ::Object>();
    child->SetParent(*probe);
    probe->SetStyle(Style("A"));
    EXPECT_EQ(&probe->GetStyle(), &Style("A"));
    EXPECT_TRUE(probe->IsKindOf(RAZ::Object::kObjectType));
    EXPECT_TRUE(probe->IsKindOf(Probe::kObjectType));
}

TEST_F(RegistryTest, TheLaterRegistrationOfAClassWins)
{
    CSS css;
    css.Register<Probe>(Style("A"));
    css.Register<Probe>(Style("B"));
    css.Register<Other>(Style("A"));
    // Three registrations leave two entries: the second one for Probe replaced the first instead
    // of adding to it.
    EXPECT_EQ(css.registry.GetSize(), 2u);
    EXPECT_EQ(&Make<Probe>(css)->GetStyle(), &Style("B"));
    EXPECT_EQ(&Make<Other>(css)->GetStyle(), &Style("A"));
}

TEST_F(RegistryTest, AChildRegistryFindsARoleInItsParentAndARootLogs)
{
    Reference<CSS> parent = Make<CSS>();
    Reference<CSS> child = Make<CSS>();
    parent->AddChild(*child);
    parent->Register<Probe>(Style("A"));
    child->Register<Other>(Style("B"));
    Testing::CapturedChannel log(RAZ::log);
    // The child has no entry for Probe and asks its parent. Finding it there must log nothing,
    // even though the child's own lookup missed.
    EXPECT_EQ(&Make<Probe>(*child)->GetStyle(), &Style("A"));
    EXPECT_EQ(&Make<Other>(*child)->GetStyle(), &Style("B"));
    EXPECT_TRUE(log.Get().empty());
    // The parent does not look down into its children.
    EXPECT_EQ(&Make<Other>(*parent)->GetStyle(), &NullStyle());
    // Of the three lookups only the last logs, once, from the registry that has no parent left to
    // ask.
    EXPECT_EQ(log.Count(" not styled!"), 1);
}

TEST_F(RegistryTest, RowsOnOneStyleShareOneCacheOfItsKeyAndValue)
{
    CSS css;
    css.Register<Row>(Style("Row"));
    Reference<Row> first = Make<Row>(css, View(L"Size"), View(L"Medium"));
    Reference<Row> second = Make<Row>(css, View(L"Scale"));
    // Fetches the record kept for this style, so the addresses compared below are the ones both
    // rows must have used.
    const Quib::CStyle& cache = RAZ::Detail::RetrieveStyleRecord<Quib::CStyle>(Style("Row"));
    EXPECT_EQ(cache.key, Path(Style("Row"), {"key"}));
    EXPECT_EQ(cache.value, Path(Style("Row"), {"value"}));
    for (Row* row : {first.Get(), second.Get()})
    {
        EXPECT_EQ(&row->label->GetStyle(), cache.key);
        EXPECT_EQ(&row->editor->GetStyle(), cache.value);
    }
    // A style without the children styles both parts with the null style.
    first->SetStyle(Style("Bare"));
    EXPECT_EQ(&first->label->GetStyle(), &NullStyle());
    EXPECT_EQ(&first->editor->GetStyle(), &NullStyle());
}

TEST_F(RegistryTest, ARowHoldsItsKeyAndValueCutAtTheRight)
{
    // Nothing is registered here: the texts, the order of children and the layout flags come from
    // the row itself and not from a style.
    CSS css;
    Reference<Row> row = Make<Row>(css, View(L"Size"), View(L"Medium"));
    EXPECT_EQ(Narrow(row->label->text.value), "Size");
    EXPECT_EQ(Narrow(row->editor->text.value), "Medium");
    EXPECT_EQ(row->label->text.clip, 1);
    EXPECT_EQ(row->editor->text.clip, 1);
    // Key first, then the value; the label sits at its width, the value fills the row.
    ASSERT_EQ(row->GetNumChildren(), 2u);
    EXPECT_EQ(row->GetFirstChild(), static_cast<Core::Object*>(row->label.Get()));
    EXPECT_EQ(row->GetLastChild(), static_cast<Core::Object*>(row->editor.Get()));
    // Clicks go through labels to the row; both fit their height only.
    EXPECT_FALSE(row->label->MouseEnabled().Get<0>());
    EXPECT_FALSE(row->editor->MouseEnabled().Get<0>());
    // The mask picks out two bits, of which 0x20 must be set and 0x10 clear.
    EXPECT_EQ(row->layoutData.layoutFlags & 0x30, 0x20);
    EXPECT_EQ(row->editor->layoutData.layoutFlags & 0x30, 0x20);

    Reference<Row> keyOnly = Make<Row>(css, View(L"Name"));
    // The value may be wholly empty or hold just a terminator. The emptiness check comes first, so
    // that no first character is read from an empty text.
    EXPECT_TRUE(keyOnly->editor->text.value.Empty() || keyOnly->editor->text.value.GetFirst() == 0);
}

TEST_F(RegistryTest, EditorsThatTakeInputAreFocusStopsAndGetTheirTextInTheirContent)
{
    CSS css;
    Reference<EditRow> edit = Make<EditRow>(css, View(L"Name"), View(L"Kick"));
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(*edit->editor, RAZ::Detail::kWantsFocusFlag));
    // A text field keeps its text in an inner content object, while the drag field below is asked
    // directly.
    EXPECT_EQ(Narrow(RAZ::GetText(edit->editor->GetContent())), "Kick");
    EXPECT_TRUE(edit->editor->MouseEnabled().Get<0>()) << "a text field keeps its own clicks";
    Reference<DragRow> drag = Make<DragRow>(css, View(L"Gain"), View(L"0 dB"));
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(*drag->editor, RAZ::Detail::kWantsFocusFlag));
    EXPECT_EQ(Narrow(RAZ::GetText(*drag->editor)), "0 dB");
    Reference<MenuRow> menu = Make<MenuRow>(css, View(L"Size"), View(L"Large"));
    // The value of a menu row is a plain label and no focus stop; the row itself is the popup.
    EXPECT_FALSE(RAZ::Detail::HoldsTrue(*menu->editor, RAZ::Detail::kWantsFocusFlag));
    EXPECT_TRUE(menu->IsKindOf(Quib::Popup::kObjectType));
}
} // namespace
} // namespace KitTest
