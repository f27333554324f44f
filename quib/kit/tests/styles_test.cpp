// The kit's registry over its own sheet: every style it keeps is the one its path names, and
// every widget role gets the style its row gives.
#include "quib/kit/tests/kit_world.h"

#include "strova/data/dynamic.h"
#include "strova/glx/font.h"

#include <gtest/gtest.h>

namespace KitTest
{
namespace
{
using namespace Quib;

// One row of the table below: a registry index and the chain of names that leads from the sheet's
// root to the style it must hold.
struct KeptStyle
{
    Graphics::StyleIndex index;
    // The list owns none of its names. Its backing array lasts as long as kKept itself because the
    // rows are initialised in place at namespace scope; a list copied out of a temporary would
    // dangle.
    std::initializer_list<const char*> path;
};
// Rows stand in the order of the index values, since the test uses the row number as the index. A
// nested style is spelled out from the root, so kDialogButton is Dialog, then footer, then Button.
const KeptStyle kKept[] = {
    {Graphics::kDragOver, {"DragOver"}},
    {Graphics::kMenu, {"Menu"}},
    {Graphics::kDialog, {"Dialog"}},
    {Graphics::kDialogHeader, {"Dialog", "header"}},
    {Graphics::kDialogFooter, {"Dialog", "footer"}},
    {Graphics::kDialogButton, {"Dialog", "footer", "Button"}},
    {Graphics::kLargeDialog, {"LargeDialog"}},
    {Graphics::kPrefs, {"Prefs"}},
    {Graphics::kOverlay, {"Overlay"}},
    {Graphics::kWizard, {"Wizard"}},
    {Graphics::kParagraph, {"Paragraph"}},
    {Graphics::kMessage, {"Message"}},
    {Graphics::kBusy, {"Busy"}},
    {Graphics::kSection, {"Section"}},
    {Graphics::kSectionBody, {"Section", "body"}},
    {Graphics::kList, {"Section", "body", "List"}},
    {Graphics::kListItem, {"Section", "body", "List", "item"}},
    {Graphics::kKeyValueItem, {"Section", "body", "List", "KeyValueItem"}},
    {Graphics::kPropertySection, {"PropertySection"}},
    {Graphics::kPropertyBody, {"PropertySection", "body"}},
    {Graphics::kInfo, {"PropertySection", "body", "Info"}},
    {Graphics::kPopup, {"PropertySection", "body", "Popup"}},
    {Graphics::kTextEdit, {"PropertySection", "body", "TextEdit"}},
    {Graphics::kOption, {"PropertySection", "body", "Option"}},
    {Graphics::kAction, {"PropertySection", "body", "Action"}},
    {Graphics::kButtonBar, {"Section", "body", "ButtonBar"}},
    {Graphics::kButtonBarButton, {"Section", "body", "ButtonBar", "Button"}},
};

// Used for failure messages: {"Dialog", "footer"} becomes "Dialog > footer", and an empty path
// gives an empty string.
std::string PathText(std::initializer_list<const char*> path)
{
    std::string s;
    for (const char* n : path)
        s += (s.empty() ? "" : " > ") + std::string(n);
    return s;
}

TEST(KitSheet, EveryKeptStyleIsThePathsStyleInOrder)
{
    Graphics& kit = Kit();
    // Stops here if the sheet did not load, because the loop dereferences kit.root.
    ASSERT_FALSE(kit.sheet.IsNull());
    EXPECT_EQ(kit.root, kit.sheet.Get());
    // A style added to the enumeration without a row fails the build, which also keeps kKept[i] in
    // range below.
    static_assert(sizeof(kKept) / sizeof(kKept[0]) == Graphics::kStyleCount);
    for (u32 i = 0; i < Graphics::kStyleCount; ++i)
    {
        // Ties the row's enumerator to its position. Without it, a row carrying the wrong
        // enumerator would pass as long as its path matched the slot.
        EXPECT_EQ(u32(kKept[i].index), i);
        const RAZ::Style* found = Path(*kit.root, kKept[i].path);
        // Ends the test at a missing path, so that a lookup that found nothing can't count as a
        // match.
        ASSERT_NE(found, nullptr) << PathText(kKept[i].path) << " is missing from the sheet";
        // Compares addresses: the registry must point at the sheet's own style, and an equal copy
        // would fail.
        EXPECT_EQ(kit.styles[i], found) << PathText(kKept[i].path);
    }
    // The helpers below build widgets and find fonts through the global, so it has to be the
    // object Kit() returns.
    EXPECT_EQ(&graphics, &kit);
}

// Each role with the style its registry row names; rows 2 to 4 through their initialisers.
template <class T, class... A> const RAZ::Style& StyleOf(A&&... arguments)
{
    // Each instantiation has its own list, which holds the widget after the local reference is
    // gone. The returned style is reached through that widget and is read later, once the whole
    // table has been built.
    static std::vector<Reference<RAZ::Object>> kept;
    Reference<T> made = Make<T>(graphics, std::forward<A>(arguments)...);
    kept.emplace_back(made.Get());
    return made->GetStyle();
}

TEST(KitSheet, EveryRoleAppliesTheStyleOfItsRow)
{
    Graphics& kit = Kit();
    const RAZ::Style& root = *kit.root;
    // The length leaves out the terminator. The literal lives for the whole program, so widgets
    // kept by StyleOf can't outlive the text.
    const ArrayViewOfType<const wchar_t> key(L"Key", 3);
    struct Row
    {
        const char* role;
        // A reference, because the check is on the style's address; a copy would have another one.
        // The expected side is a pointer since a path may lead nowhere.
        const RAZ::Style& applied;
        const RAZ::Style* expected;
    };
    // Several roles share a style, so a match does not identify the role: the button row takes
    // Popup's, and the viewport, vector and list all take List's.
    const Row rows[] = {
        {"section form", StyleOf<SectionForm>(), Path(root, {"Section"})},
        {"wizard page", StyleOf<WizardPage>(), Path(root, {"Wizard", "Page"})},
        {"wizard input", StyleOf<WizardInput>(key), Path(root, {"Wizard", "InputSection"})},
        {"wizard action", StyleOf<WizardAction>(key), Path(root, {"Wizard", "ActionButton"})},
        {"wizard option", StyleOf<WizardOption>(), Path(root, {"Wizard", "Option"})},
        {"property form", StyleOf<PropertyForm>(), Path(root, {"PropertySection"})},
        {"property tabs", StyleOf<PropertyTabs>(), Path(root, {"PropertySection"})},
        {"info row", StyleOf<InfoRow>(key), Path(root, {"PropertySection", "body", "Info"})},
        {"popup row", StyleOf<PopupRow>(key), Path(root, {"PropertySection", "body", "Popup"})},
        {"text row", StyleOf<TextEditRow>(key), Path(root, {"PropertySection", "body", "TextEdit"})},
        {"button row", StyleOf<ButtonRow>(key), Path(root, {"PropertySection", "body", "Popup"})},
        {"action", StyleOf<ActionButton>(), Path(root, {"PropertySection", "body", "Action"})},
        {"option", StyleOf<OptionButton>(), Path(root, {"PropertySection", "body", "Option"})},
        {"button bar", StyleOf<ButtonBar>(), Path(root, {"Section", "body", "ButtonBar"})},
        {"bar button", StyleOf<ButtonBarButton>(), Path(root, {"Section", "body", "ButtonBar", "Button"})},
        {"viewport", StyleOf<ListViewPort>(false, false, false), Path(root, {"Section", "body", "List"})},
        {"vector", StyleOf<VectorScroller>(), Path(root, {"Section", "body", "List"})},
        {"list", StyleOf<ListScroller>(), Path(root, {"Section", "body", "List"})},
        {"list item", StyleOf<ListItem>(key, RAZ::Text::Clip(0)), Path(root, {"Section", "body", "List", "item"})},
        {"path item", StyleOf<ListPathItem>(key, RAZ::Text::Clip(0)), Path(root, {"Section", "body", "List", "item"})},
    };
    // Matches the number of rows above. A role added to the registry fails here until the count is
    // raised, and its row belongs in the table at the same time.
    EXPECT_EQ(kit.registry.GetSize(), 20u);
    for (const Row& row : rows)
    {
        ASSERT_NE(row.expected, nullptr) << row.role;
        EXPECT_EQ(&row.applied, row.expected) << row.role;
        // Rules out the case where both sides are the null style, which the comparison above would
        // accept.
        EXPECT_NE(&row.applied, &NullStyle()) << row.role;
    }
}

TEST(KitSheet, InitialisersSetTheirLayoutBeforeTheStyle)
{
    // Called for its effect alone; the widgets below are made from the global.
    Kit();
    Reference<WizardPage> page = Make<WizardPage>(graphics);
    // A vertical main axis with the run centred on the body, not on the form.
    EXPECT_EQ(page->body->layoutData.layoutFlags & 0x0F, RAZ::kFlowY | RAZ::kFlowCenter);
    Reference<WizardInput> input = Make<WizardInput>(graphics, ArrayViewOfType<const wchar_t>(L"E-mail", 6));
    // The mask keeps the low four bits, so other layout flags don't matter. Unlike the page, the
    // input must not have the centre bit.
    EXPECT_EQ(input->layoutData.layoutFlags & 0x0F, RAZ::kFlowY);

    const std::wstring path = L"/home/user/Very Long Folder/Sounds/kick.wav";
    Reference<ListPathItem> item =
        Make<ListPathItem>(graphics, ArrayViewOfType<const wchar_t>(path.data(), u32(path.size())), RAZ::Text::Clip(0));
    // The item was made with Clip(0), so the 3 can't come from the argument.
    EXPECT_EQ(item->text.clip, 3) << "a path item is shortened as a path";
    Reference<TextEditRow> row = Make<TextEditRow>(graphics, ArrayViewOfType<const wchar_t>(L"Name", 4));
    EXPECT_EQ(row->editor->MouseEnabled().Get<0>(), true);
}

// The paragraph's inherit names "Body" and "Item" as written: keys are case-sensitive, so it
// takes nothing from the property rows and keeps its own values.
TEST(KitSheet, ParagraphInheritsNothingThroughItsMiscasedPath)
{
    Graphics& kit = Kit();
    // Lookups go by type and name together, so a size held as a float array and one held as
    // RAZ::Size need separate queries. The result stays null if neither is found.
    auto size = [](const RAZ::Style& s) {
        Strova::Object* found = nullptr;
        s.OnQueryObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("size")), found);
        if (!found) s.OnQueryObject(Address(ObjectOf<RAZ::Size>::GetTypeIndex(), Key("size")), found);
        return found;
    };
    EXPECT_EQ(Path(*kit.root, {"PropertySection", "Body", "Item"}), nullptr);
    // Differs from the path above by one letter's case, which shows that the case alone makes that
    // lookup fail.
    ASSERT_NE(Path(*kit.root, {"PropertySection", "body", "Item"}), nullptr);
    // There is a size to inherit, so the paragraph's lack of one means that its inherit found
    // nothing.
    ASSERT_NE(size(*Path(*kit.root, {"PropertySection", "body", "Item"})), nullptr);
    EXPECT_NE(size(kit[Graphics::kInfo]), nullptr) << "Info inherits the item's height";
    EXPECT_EQ(size(kit[Graphics::kParagraph]), nullptr);
    Strova::Object* margin = nullptr;
    kit[Graphics::kParagraph].OnQueryObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key("margin")), margin);
    EXPECT_NE(margin, nullptr);
}
} // namespace
} // namespace KitTest

namespace KitTest
{
namespace
{
// Finds a font by type and name from the sheet's root, so Kit() must have run first.
const RAZ::Detail::Font* SheetFont(const char* name)
{
    const Address address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<RAZ::Detail::Font>::value), Key(std::string_view(name)));
    return static_cast<const RAZ::Detail::Font*>(
        RAZ::Detail::FindResource(*Quib::graphics.root, address, RAZ::Detail::Font::kObjectType));
}

// The fonts are embedded under the sheet's names; the masked field's circle comes from the
// large font's fallback face, since Roboto has no U+25CF.
TEST(KitSheet, FontsAreEmbeddedAndTheLargeFontDrawsCirclesFromItsFallback)
{
    Kit();
    const ArrayViewOfType<const wchar_t> word(L"Kick", 4), circle(L"\u25CF", 1);
    for (const char* name : {"RobotoSmall", "RobotoRegular", "RobotoMedium", "RobotoLightLarge", "RobotoRegularLarge"})
    {
        const RAZ::Detail::Font* font = SheetFont(name);
        ASSERT_NE(font, nullptr) << name;
        // A font that could not be made may still be a valid pointer, to the library's null font.
        EXPECT_NE(font, &World::Get().library->nullFont) << name;
        EXPECT_GT(font->GetTextWidth(word), 0.0f) << name;
    }
    // A font of this single face gives the reference width for the circle.
    RAZ::Detail::Font::FaceDesc face;
    face.data = RAZ::Detail::RetrieveBlob(*World::Get().pool, ArrayViewOfType<const wchar_t>(L"arialbd.ttf", 11));
    ASSERT_FALSE(face.data.IsNull());
    ASSERT_GT(face.data->GetValue().GetSize(), 10000u) << "Liberation Sans Bold is embedded";
    // Width depends on size, so the match below needs the same size as the sheet's fallback face.
    face.size = RAZ::Size(14, 14);
    face.antialias = true;
    const RAZ::Detail::Font* fallbackOnly = RAZ::Detail::Font::Retrieve(ArrayViewOfType<const RAZ::Detail::Font::FaceDesc>(&face, 1));
    ASSERT_NE(fallbackOnly, nullptr);
    const float expected = fallbackOnly->GetTextWidth(circle);
    // Two zero widths would otherwise pass as a match.
    EXPECT_GT(expected, 0.0f);
    EXPECT_FLOAT_EQ(SheetFont("RobotoRegularLarge")->GetTextWidth(circle), expected);
    // The counter-check: a large font without the fallback must measure differently, or the
    // equality above would prove nothing.
    EXPECT_NE(SheetFont("RobotoLightLarge")->GetTextWidth(circle), expected) << "without a fallback it is Roboto's stand-in";
}
} // namespace
} // namespace KitTest
