// The record editor's tag chips and enumeration field.
#include "nimbrel/views/tests/editor/editor_fixture.h"

namespace EditorTest
{
namespace
{
// Drives a batch editor through its tag chips and reads the pending edit from two sets: changes,
// with what is to be written, and removals, with what is to be taken away.
class ChoicesTest : public EditorFixture
{
protected:
    // Opens the editor for two records: values holds what they share and mixed what they differ
    // in. The callback does nothing, since these tests read the editor's own sets and do not press
    // OK.
    RecordEditor& Open(const Dyn& values, const Dyn& mixed)
    {
        TestDB& db = Database();
        RAZ::Zone* zone = Nimbrel::ShowMetaDataBatchEditor(*host, Null(), db, Keys(db).GetView(), 2, values, mixed,
                                                           [](const Dyn&, const Dyn&) {});
        Frame();
        return Of(zone);
    }
    // The cast relies on "Tag" being a tag column in kEditorSchema. Row gives null for an unknown
    // column, so the column must be among the keys.
    static RecordEditor::Tags& TagRow(RecordEditor& editor) { return static_cast<RecordEditor::Tags&>(*Row(editor, "Tag")); }
    // Each chip as label=state (on, some, off), in order; the Add button last as "+".
    static std::string Chips(RecordEditor& editor)
    {
        // A tick runs first so that the chips reflect the last change before they are read.
        Frame();
        std::string out;
        RecordEditor::Tags& row = TagRow(editor);
        for (RAZ::Core::Object* c = row.chips.GetFirstChild(); c; c = c->GetNextSibling())
        {
            RAZ::Object& chip = static_cast<RAZ::Object&>(*c);
            if (!out.empty()) out += " ";
            // The Add button is a child of the same container as the chips, so it is recognised by
            // its address.
            if (&chip == &row.addButton)
            {
                out += "+";
                continue;
            }
            // The selected state is asked first, so a chip carrying both states would read as
            // "on".
            out += N(RAZ::GetText(chip)) + "=" +
                   (chip.CheckState(Key("selected")) ? "on" : chip.CheckState(Key("some")) ? "some" : "off");
        }
        return out;
    }
    // Looks the chip up by label after a tick and clicks it once. An unknown label fails the test
    // but does not stop it.
    static void Toggle(RecordEditor& editor, const std::string& label, bool right = false)
    {
        Frame();
        for (RAZ::Core::Object* c = TagRow(editor).chips.GetFirstChild(); c; c = c->GetNextSibling())
            if (N(RAZ::GetText(static_cast<RAZ::Object&>(*c))) == label)
            {
                Click(static_cast<RAZ::Object&>(*c), right);
                return;
            }
        ADD_FAILURE() << "no chip " << label;
    }
    // The tags to add and to take away.
    static std::string Lists(RecordEditor& editor)
    {
        // The comma goes before an item once the text is no longer empty: "red" followed by an
        // empty tag gives "red,", which AddedTagsAndIsSet relies on.
        auto join = [](std::vector<std::string> v)
        {
            std::string s;
            for (auto& t : v)
                s += (s.empty() ? "" : ",") + t;
            return s;
        };
        return "+" + join(TagsOf(editor.changes, "Tag")) + " -" + join(TagsOf(editor.removals, "Tag"));
    }
};

TEST_F(ChoicesTest, TagTransitions)
{
    // The three tags start in three states: red is in values and shows on, green is in mixed and
    // shows partly on, and blue is in neither and shows off.
    Dyn values, mixed;
    SetTags(values, "Tag", {"red"});
    SetTags(mixed, "Tag", {"green"});
    RecordEditor& editor = Open(values, mixed);
    EXPECT_EQ(Chips(editor), "blue=off green=some red=on +");
    struct Step
    {
        const char* chip;
        const char* lists;
        const char* chips;
    };
    // The steps share one editor, and each starts where the one before ended, so their order
    // matters. Red and blue return to their start after two clicks; green goes from partly on to
    // added and then to removed.
    const Step steps[] = {
        {"red", "+ -red", "blue=off green=some red=off +"},   // on from values: removed
        {"red", "+ -", "blue=off green=some red=on +"},       // back on: in neither list
        {"blue", "+blue -", "blue=on green=some red=on +"},   // off in no set: added
        {"blue", "+ -", "blue=off green=some red=on +"},      // on from the changes only: neither
        {"green", "+green -", "blue=off green=on red=on +"},  // partly on: added to every record
        {"green", "+ -green", "blue=off green=off red=on +"}, // then taken from every record
    };
    for (const Step& step : steps)
    {
        Toggle(editor, step.chip);
        EXPECT_EQ(Lists(editor), step.lists) << step.chip;
        EXPECT_EQ(Chips(editor), step.chips) << step.chip;
    }
    Toggle(editor, "red", true);
    EXPECT_EQ(Lists(editor), "+ -green") << "a right click changes nothing";
    // At this point the removal of green is the sole pending edit, and it is enough to enable OK.
    EXPECT_TRUE(OkEnabled(editor));
}

TEST_F(ChoicesTest, AddedTagsAndIsSet)
{
    Dyn values;
    SetTags(values, "Tag", {"red"});
    RecordEditor& editor = Open(values, Dyn());
    RecordEditor::Tags& row = TagRow(editor);
    // The row counts as set because red comes from the values, although nothing has been edited
    // yet.
    EXPECT_TRUE(row.IsSet());
    row.OnAddTag(W(L"Aqua"));
    EXPECT_EQ(Chips(editor), "Aqua=on blue=off green=off red=on +") << "a new tag shows on, in label order";
    Toggle(editor, "red");
    // Red was just switched off, so it is in removals, and adding it by name puts it in changes
    // too. The chip then shows off.
    row.OnAddTag(W(L"red"));
    EXPECT_EQ(Lists(editor), "+Aqua,red -red");
    EXPECT_EQ(Chips(editor), "Aqua=on blue=off green=off red=off +") << "the removal wins";
    Toggle(editor, "Aqua");
    // Without Aqua, changes still holds red, but removals holds it as well, so no tag is left on.
    EXPECT_FALSE(row.IsSet());
    // The Add button opens a field whose commit adds the tag as typed.
    Click(row.addButton);
    RAZ::TextEdit* field = nullptr;
    for (RAZ::Core::Object* c = row.addButton.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->Is<RAZ::TextEdit>()) field = static_cast<RAZ::TextEdit*>(c);
    ASSERT_NE(field, nullptr);
    // The field is still empty when the key is pressed, so an empty label joins red in changes,
    // and the list reads "+red," with nothing after the comma.
    Press(field->GetContent(), 14);
    EXPECT_EQ(Lists(editor), "+red, -red") << "an empty label is added as typed";
}

TEST_F(ChoicesTest, EnumerationLabels)
{
    Dyn values, mixed;
    // "Old" is not among the schema's labels A and B, which tests that the menu still offers a
    // record's own label.
    Nimbrel::SetMetaData(values, Nimbrel::Enum, Key("Category"), NimbrelTest::View("Old"), false);
    Mark(mixed, "Class", "");
    RecordEditor& editor = Open(values, mixed);
    auto& row = static_cast<RecordEditor::Enum&>(*Row(editor, "Category"));
    EXPECT_EQ(Text(row.edit), "Old");
    // The test hands its own menu over in the message's arguments, so the row fills a menu that
    // the test can inspect.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    EXPECT_TRUE(RAZ::Event::Emit(row.popup, RAZ::Keys::kMenuOpen, std::move(arguments)));
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"A", "B", "[x] Old"})) << "the record's label, marked";
    // The index counts from zero over A, B and Old, so 1 chooses B. The change is then stored as
    // that letter's byte, 42 in hexadecimal.
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(*Data::MakeDynamic(RAZ::Keys::kIndex, u32(1))));
    EXPECT_EQ(Text(row.edit), "B");
    EXPECT_EQ(Value(editor.changes, "Category"), "42");
    Commit(row.edit, L"typed label");
    EXPECT_EQ(Value(editor.changes, "Category"), NimbrelTest::Hex(NimbrelTest::Bytes("typed label").GetView()));
    Commit(row.edit, L"");
    EXPECT_EQ(Value(editor.changes, "Category"), "none");
    // An empty text takes the column out of changes, hence "none", and leaves an empty field in
    // removals, hence an empty string.
    EXPECT_EQ(Value(editor.removals, "Category"), "");
}

TEST_F(ChoicesTest, ViewersDisableEverything)
{
    TestDB& db = Database();
    Dyn values;
    SetTags(values, "Tag", {"red"});
    RecordEditor& viewer = Of(Nimbrel::ShowMetaDataViewer(*host, Null(), db, Keys(db).GetView(), values));
    Frame();
    RecordEditor::Tags& row = TagRow(viewer);
    EXPECT_FALSE(Enabled(row.addButton));
    // Makes sure that a chip comes first; otherwise the next check would only look at the Add
    // button again.
    ASSERT_NE(row.chips.GetFirstChild(), &row.addButton);
    EXPECT_FALSE(Enabled(static_cast<RAZ::Object&>(*row.chips.GetFirstChild())));
    EXPECT_FALSE(Enabled(static_cast<RecordEditor::Enum&>(*Row(viewer, "Category")).popup));
}
} // namespace
} // namespace EditorTest
