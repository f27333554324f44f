// The record editor: titles, placeholders, the text of each field kind, the set and clear
// rules, the modes and the ways it closes.
#include "nimbrel/views/tests/editor/editor_fixture.h"

#include "quib/dates.h"
#include "strova/glx/focus.h"

namespace EditorTest
{
namespace
{
// Opens editors through the public entry points and records what their callbacks deliver. The
// tests can so check both the pending state inside an editor (its changes and removals) and what
// its caller finally receives.
class RecordEditorTest : public EditorFixture
{
protected:
    // Opens an editor for one record over the columns of Keys(db). The result is a plain reference
    // that keeps nothing alive: opening another editor closes this one, so a test that touches an
    // editor after it closes must hold its own Reference.
    RecordEditor& Edit(TestDB& db, const Dyn& values = Dyn())
    {
        RAZ::Zone* zone = Nimbrel::ShowMetaDataEditor(*host, Null(), db, Keys(db).GetView(), values,
                                                      [this](const Dyn& metadata) { submitted.push_back(metadata); });
        Frame();
        return Of(zone);
    }
    // Opens an editor over several records: values holds what they share, mixed marks the columns
    // in which they differ. Both sets of the callback are kept as one pair, changes first and
    // removals second.
    RecordEditor& EditBatch(TestDB& db, const Dyn& values, const Dyn& mixed, u32 count = 3)
    {
        RAZ::Zone* zone =
            Nimbrel::ShowMetaDataBatchEditor(*host, Null(), db, Keys(db).GetView(), count, values, mixed,
                                             [this](const Dyn& changes, const Dyn& removals)
                                             { batches.emplace_back(changes, removals); });
        Frame();
        return Of(zone);
    }
    static std::string Title(RecordEditor& editor) { return N(RAZ::GetText(*editor.form.header)); }

    // One entry for each call of the callback, so the size also tells how often an editor has
    // submitted.
    std::vector<Dyn> submitted;
    std::vector<std::pair<Dyn, Dyn>> batches;
};

// Types each text into a fresh editor over a record without values and compares the bytes waiting
// in changes, written as hex. "none" stands for a column with no entry, which differs from an
// entry of no bytes, "".
TEST_F(RecordEditorTest, FieldTextIsStoredByTheColumnsKind)
{
    struct Case
    {
        const char* column;
        std::wstring text;
        const char* stored;
    };
    // Numbers are stored low byte first, so 5 in four bytes is 05000000. A single number stops at
    // a comma or a dot but skips letters: "1a2" is 12, 0C. In a list an empty place between commas
    // is a zero, while a trailing comma adds nothing. A byte column keeps the low eight bits: 300
    // - 256 = 44, 2C. Hex text needs two digits for a byte and drops an odd last one, so "a" alone
    // yields no change. Name is kept as UTF-8, Wide as UTF-16, where U+1F600 takes the pair D83D
    // DE00.
    const Case cases[] = {
        {"Size", L"5,7", "05000000"},
        {"List", L"5,7,", "0500000007000000"},
        {"List", L"5,,7", "050000000000000007000000"},
        {"Wide64", L"-1,2", "FFFFFFFFFFFFFFFF0200000000000000"},
        {"Big", L"-1", "FFFFFFFFFFFFFFFF"},
        {"Rating", L"256", "00"},
        {"Rating", L"300", "2C"},
        {"Size", L"abc", "00000000"},
        {"Size", L"3.9", "03000000"},
        {"Size", L"1a2", "0C000000"},
        {"Hash", L"a", "none"},
        {"Hash", L"0aFf3", "0AFF"},
        {"Name", L"h\u00e9", "68C3A9"},
        {"Wide", L"x\U0001F600", "78003DD800DE"},
        {"Wide", L"\u00e9", "E900"},
        {"Category", L"Z", "5A"},
    };
    TestDB& db = Database();
    for (const Case& c : cases)
    {
        // A new editor for each case, because several cases use the same column and a pending
        // change would carry over.
        RecordEditor& editor = Edit(db);
        Commit(Field(editor, c.column), c.text);
        EXPECT_EQ(Value(editor.changes, c.column), c.stored) << c.column << " " << N(W(c.text));
        EXPECT_EQ(Value(editor.removals, c.column), "none");
    }
}

// The way back from stored bytes to field text. The texts are then committed unchanged, which must
// give the stored bytes again and so leave nothing to submit.
TEST_F(RecordEditorTest, FieldsShowTheirValues)
{
    TestDB& db = Database();
    Dyn values;
    SetValue(values, Nimbrel::UInt32, "Size", u32(42));
    const u32 list[] = {1, 20};
    SetValue(values, Nimbrel::ArrayUInt32, "List", ArrayViewOfType<const u32>(list, 2));
    const u8 hash[] = {0x0a, 0xff};
    SetValue(values, Nimbrel::Binary, "Hash", ArrayViewOfType<const u8>(hash, 2));
    // The stored form is UTF-16 units: 0xd83d and 0xde00 together are the one character U+1F600.
    const u16 wide[] = {0x78, 0xd83d, 0xde00};
    SetValue(values, Nimbrel::WString, "Wide", ArrayViewOfType<const u16>(wide, 3));
    SetText(values, "Name", "n\xc3\xa9");
    RecordEditor& editor = Edit(db, values);
    EXPECT_EQ(Text(Field(editor, "Size")), "42");
    // Rating has no value in this record; a number column then shows 0 rather than an empty field.
    EXPECT_EQ(Text(Field(editor, "Rating")), "0");
    EXPECT_EQ(Text(Field(editor, "List")), "1,20");
    EXPECT_EQ(Text(Field(editor, "Hash")), "0aff");
    EXPECT_EQ(RAZ::GetText(Field(editor, "Wide").GetContent()), W(L"x\U0001F600"));
    EXPECT_EQ(RAZ::GetText(Field(editor, "Name").GetContent()), W(L"n\u00e9"));
    // A missing date shows as timestamp 0. The expected text comes from the same formatter, so the
    // test does not fix the date format.
    EXPECT_EQ(Text(Field(editor, "Date")), N(Quib::TimestampToWString(0)));
    // Leaving each field with its text records nothing.
    for (const char* column : {"Size", "List", "Hash", "Wide", "Name"})
        Commit(Field(editor, column), std::wstring(RAZ::GetText(Field(editor, column).GetContent()).begin(),
                                                   RAZ::GetText(Field(editor, column).GetContent()).end()));
    EXPECT_FALSE(editor.CanSubmit());
    EXPECT_FALSE(OkEnabled(editor));
}

// The title depends on the function that opened the editor. The number shown is the count passed
// in, not the number of keys, which is the same in each call here, and "items" stays plural for a
// count of 1.
TEST_F(RecordEditorTest, TitlesByMode)
{
    TestDB& db = Database();
    const Array<Key> keys = Keys(db);
    EXPECT_EQ(Title(Of(Nimbrel::ShowMetaDataViewer(*host, Null(), db, keys.GetView(), Dyn()))), "View Item");
    EXPECT_EQ(Title(Of(Nimbrel::ShowMetaDataBatchViewer(*host, Null(), db, keys.GetView(), 3, Dyn(), Dyn()))),
              "View Selection (3 items)");
    EXPECT_EQ(Title(Of(Nimbrel::ShowMetaDataBatchViewer(*host, Null(), db, keys.GetView(), 1, Dyn(), Dyn()))),
              "View Selection (1 items)");
    EXPECT_EQ(Title(Edit(db)), "Edit Item");
    EXPECT_EQ(Title(EditBatch(db, Dyn(), Dyn())), "Edit Selection (3 items)");
}

// Covers the plural used in placeholders, the two placeholder forms ("Multiple ..." for a
// differing column, "No ..." otherwise) and the "some" state that gives a differing field its
// look.
TEST_F(RecordEditorTest, PlaceholdersNameTheColumn)
{
    // The rule looks at the last letters only: y becomes ies even after a vowel (Key gives Keies),
    // s and sh take es, and ch takes a plain s. X comes back as it is.
    const std::pair<std::wstring, std::string> plurals[] = {
        {L"Category", "Categories"}, {L"Tag", "Tags"}, {L"Class", "Classes"}, {L"X", "X"},
        {L"Patch", "Patchs"},        {L"Brush", "Brushes"}, {L"Key", "Keies"}};
    for (const auto& [name, plural] : plurals)
        EXPECT_EQ(N(Nimbrel::PluralName(W(name).GetView())), plural);
    TestDB& db = Database();
    Dyn mixed;
    for (const char* column : {"Category", "Class", "X"})
        Mark(mixed, column, "");
    // The marker of a number column is as wide as its value, four zero bytes for Size, while a
    // text column is marked with no bytes.
    Mark(mixed, "Size", std::string(4, '\0'));
    Dyn values;
    SetText(values, "Name", "kept");
    RecordEditor& editor = EditBatch(db, values, mixed);
    EXPECT_EQ(Placeholder(Field(editor, "Category")), "Multiple Categories");
    EXPECT_EQ(Placeholder(Field(editor, "Class")), "Multiple Classes");
    EXPECT_EQ(Placeholder(Field(editor, "X")), "Multiple X");
    // Name is in values and not in mixed, so it has the plain placeholder although its text hides
    // it.
    EXPECT_EQ(Placeholder(Field(editor, "Name")), "No Name");
    EXPECT_EQ(Text(Field(editor, "Name")), "kept");
    RAZ::TextEdit& size = Field(editor, "Size");
    EXPECT_EQ(Text(size), "");
    EXPECT_TRUE(size.GetContent().CheckState(Key("some")));
    // Typing into a mixed number clears its look; a mixed text keeps it while typed into.
    RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0);
    size.GetContent().Emit(begin);
    EXPECT_FALSE(size.GetContent().CheckState(Key("some")));
    // With the state gone the placeholder changes too, from the form for differing records to the
    // one for an empty column.
    EXPECT_EQ(Placeholder(size), "No Size");
    RAZ::TransactionMsg beginText(RAZ::kTransactionBegin, 0);
    Field(editor, "Class").GetContent().Emit(beginText);
    EXPECT_TRUE(Field(editor, "Class").GetContent().CheckState(Key("some")));
    // Leaving a mixed field empty after changing its text clears the column in every record.
    RAZ::TransactionMsg typed(RAZ::kTransactionPerform, 0);
    // This message tells the editor that the text has changed. Without it an empty mixed field
    // that is left would count as untouched.
    Field(editor, "Class").GetContent().Emit(typed);
    Commit(Field(editor, "Class"), L"");
    // The empty string means that the column is listed in removals with an empty marker; "none"
    // would mean that it is not listed.
    EXPECT_EQ(Value(editor.removals, "Class"), "");
}

// Over several records, the focus passing through a field of a differing column (shown empty)
// records nothing, so OK for another field's change keeps that column in every record. A field
// the user typed into and emptied again still clears it.
TEST_F(RecordEditorTest, AMixedFieldTheFocusPassesThroughIsKept)
{
    TestDB& db = Database();
    Dyn values, mixed;
    SetText(values, "Name", "same");
    Mark(mixed, "Class", "");
    Mark(mixed, "X", "");
    Mark(mixed, "Size", std::string(4, '\0'));
    Mark(mixed, "Category", "");
    RecordEditor& editor = EditBatch(db, values, mixed);
    // X comes last, so it still has the focus when the typing below starts.
    for (const char* column : {"Class", "Size", "Category", "X"})
    {
        Field(editor, column).GetContent().Focus();
        Frame();
    }
    Character(Field(editor, "X").GetContent(), L'q');
    // The text is empty again, just as before the typing. Only the fact that the user typed now
    // sets X apart from the three other mixed fields.
    Press(Field(editor, "X").GetContent(), u32(System::kKeyBackspace));
    // Moving the focus away ends the edit of X, and that is when its removal is recorded.
    Field(editor, "Name").GetContent().Focus();
    Frame();
    Commit(Field(editor, "Name"), L"other");
    RAZ::Event up(RAZ::Keys::kMouseUp);
    editor.okButton.Emit(up);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Value(batches[0].first, "Name"), Hex(NimbrelTest::Bytes("other").GetView()));
    for (const char* column : {"Class", "Size", "Category"})
    {
        EXPECT_EQ(Value(batches[0].first, column), "none") << column;
        EXPECT_EQ(Value(batches[0].second, column), "none") << column << ": passed through, never typed into";
    }
    EXPECT_EQ(Value(batches[0].second, "X"), "") << "typed into and emptied";
}

// Follows a column between changes and removals. It is in at most one of them, an entry equal to
// the stored value is dropped, and OK is enabled only while something is left to submit.
TEST_F(RecordEditorTest, SetAndClearRules)
{
    TestDB& db = Database();
    Dyn values;
    // Clearing a number writes a marker of zero bytes. A stored zero has the same bytes, so
    // emptying Rating here is no change; the end of the test repeats it with a stored 5.
    SetValue(values, Nimbrel::UInt8, "Rating", u8(0));
    SetValue(values, Nimbrel::UInt32, "Size", u32(5));
    {
        RecordEditor& editor = Edit(db, values);
        EXPECT_FALSE(OkEnabled(editor));
        Commit(Field(editor, "Rating"), L"");
        EXPECT_EQ(Value(editor.removals, "Rating"), "none") << "the marker equals the stored zero";
        // The record has no Name, so there is nothing to clear.
        Commit(Field(editor, "Name"), L"");
        EXPECT_FALSE(editor.CanSubmit());
        Commit(Field(editor, "Date"), L"1 May 2020");
        EXPECT_FALSE(OkEnabled(editor)) << "a date row never changes";
        Commit(Field(editor, "Size"), L"7");
        EXPECT_EQ(Value(editor.changes, "Size"), "07000000");
        EXPECT_TRUE(OkEnabled(editor));
        // 5 is the stored size, so the pending 7 is taken back and OK is disabled again.
        Commit(Field(editor, "Size"), L"5");
        EXPECT_EQ(Value(editor.changes, "Size"), "none");
        EXPECT_FALSE(OkEnabled(editor));
        Commit(Field(editor, "Size"), L"");
        EXPECT_EQ(Value(editor.removals, "Size"), "00000000");
        EXPECT_TRUE(OkEnabled(editor));
        // A new number after a clear moves Size from removals back to changes; were it left in
        // both, the record would be told to set and drop it at once.
        Commit(Field(editor, "Size"), L"9");
        EXPECT_EQ(Value(editor.removals, "Size"), "none");
        EXPECT_EQ(Value(editor.changes, "Size"), "09000000");
    }
    SetValue(values, Nimbrel::UInt8, "Rating", u8(5));
    RecordEditor& editor = Edit(db, values);
    Commit(Field(editor, "Rating"), L"");
    // Now the marker 00 differs from the stored 05, so the removal is kept. It is one byte long,
    // the width of Rating.
    EXPECT_EQ(Value(editor.removals, "Rating"), "00");
}

// Which columns get a row, which rows can be edited, and how the buttons differ between editing
// and viewing.
TEST_F(RecordEditorTest, ProtectedColumnsAndModes)
{
    TestDB& db = Database();
    // Shift is read when the editor opens, so its state has to be set before each call that
    // depends on it.
    Shift(false);
    RecordEditor& plain = Edit(db);
    EXPECT_EQ(Row(plain, "Secret"), nullptr);
    EXPECT_EQ(Row(plain, "UniqueID"), nullptr);
    for (const char* none : {"Short", "Gain"})
        EXPECT_EQ(Row(plain, none), nullptr) << none;
    ASSERT_NE(Row(plain, "Locked"), nullptr);
    EXPECT_FALSE(Row(plain, "Locked")->editable);
    EXPECT_FALSE(Enabled(Field(plain, "Locked")));
    EXPECT_TRUE(Row(plain, "Name")->editable);
    EXPECT_TRUE(Enabled(Field(plain, "Name")));
    // The first row that can be edited, which Locked is not. In a viewer no row qualifies and the
    // pointer is null.
    EXPECT_EQ(plain.firstEdit, &Field(plain, "Rating"));
    EXPECT_EQ(N(RAZ::GetText(plain.leftButton)), "Cancel");
    EXPECT_EQ(N(RAZ::GetText(plain.okButton)), "OK");

    Shift(true);
    RecordEditor& shifted = Edit(db);
    // Shift is released at once; the rows checked below stay, since they were chosen at opening.
    Shift(false);
    ASSERT_NE(Row(shifted, "Secret"), nullptr);
    // Shift makes the row visible, not editable.
    EXPECT_FALSE(Row(shifted, "Secret")->editable);
    EXPECT_NE(Row(shifted, "UniqueID"), nullptr);

    RecordEditor& viewer = Of(Nimbrel::ShowMetaDataViewer(*host, Null(), db, Keys(db).GetView(), Dyn()));
    Frame();
    // A viewer has nothing to submit: its only button is the left one, relabelled OK, and the real
    // OK button is not linked in.
    EXPECT_EQ(N(RAZ::GetText(viewer.leftButton)), "OK");
    EXPECT_FALSE(viewer.okButton.IsLinked());
    for (RecordEditor::Item* row : viewer.rows)
        EXPECT_FALSE(row->editable);
    EXPECT_FALSE(Enabled(Field(viewer, "Name")));
    EXPECT_EQ(viewer.firstEdit, nullptr);

    // Only the listed keys get rows, in the table's order.
    const Key some[] = {Key("Name"), Key("Size")};
    RecordEditor& two = Of(Nimbrel::ShowMetaDataViewer(*host, Null(), db, ArrayViewOfType<const Key>(some, 2), Dyn()));
    ASSERT_EQ(two.rows.GetSize(), 2u);
    EXPECT_EQ(two.rows[0]->GetKey(), Key("Size"));
}

// Each key area gets the width of the widest one as its lower bound, so the fields beside them
// begin at the same x. The upper bound stays at kLarge.
TEST_F(RecordEditorTest, FieldsStartAtOneX)
{
    TestDB& db = Database();
    RecordEditor& editor = Edit(db);
    float widest = 0;
    for (RecordEditor::Item* row : editor.rows)
        widest = std::max(widest, row->keyArea.GetRect().size.width);
    for (RecordEditor::Item* row : editor.rows)
    {
        const auto bounds = RAZ::GetBounds(row->keyArea, Key("KeyArea"));
        EXPECT_FLOAT_EQ(bounds.Get<0>().width, widest);
        EXPECT_EQ(bounds.Get<1>().width, RAZ::kLarge.width);
    }
}

// Submitting calls the callback once with the whole resulting record. Each other way of closing
// must leave the count of submitted at 1, which the last line checks for all of them together.
TEST_F(RecordEditorTest, SubmittingAndClosing)
{
    TestDB& db = Database();
    Dyn values;
    SetText(values, "Name", "old");
    SetText(values, "Locked", "kept");
    SetValue(values, Nimbrel::UInt32, "Size", u32(5));
    {
        RecordEditor& editor = Edit(db, values);
        // The editor closes itself on submitting, yet its OK button is used afterwards, so the
        // test must keep it alive.
        Reference<RecordEditor> keep(&editor);
        // Key 14 is Return. With nothing changed it neither submits nor closes.
        Press(Field(editor, "Name").GetContent(), 14);
        Frame();
        EXPECT_TRUE(submitted.empty()) << "Return without a change";
        EXPECT_TRUE(OverlayOpen());
        Commit(Field(editor, "Name"), L"new");
        Commit(Field(editor, "Size"), L"");
        // Return in a field ends its edit and then submits.
        RAZ::SetText(Field(editor, "Name").GetContent(), W(L"newer"));
        Press(Field(editor, "Name").GetContent(), 14);
        Frame();
        ASSERT_EQ(submitted.size(), 1u);
        EXPECT_EQ(Value(submitted[0], "Name"), Hex(NimbrelTest::Bytes("newer").GetView()));
        // The callback gets a full record and not a difference: the untouched Locked is there with
        // its old value, and the cleared Size is absent.
        EXPECT_EQ(Value(submitted[0], "Locked"), Hex(NimbrelTest::Bytes("kept").GetView()));
        EXPECT_EQ(Value(submitted[0], "Size"), "none");
        // Closing: another OK finds no callback.
        RAZ::Event up(RAZ::Keys::kMouseUp);
        editor.okButton.Emit(up);
        EXPECT_EQ(submitted.size(), 1u);
    }
    // Closing takes more than one frame, so the overlay is checked only after a few.
    Frame(3);
    EXPECT_FALSE(OverlayOpen());

    // Cancel, Escape, a click outside and a second editor all close without a call.
    RecordEditor& cancelled = Edit(db, values);
    Commit(Field(cancelled, "Name"), L"x");
    Click(cancelled.leftButton);
    Frame(3);
    EXPECT_FALSE(OverlayOpen());
    RecordEditor& escaped = Edit(db, values);
    Commit(Field(escaped, "Name"), L"x");
    // Key 15 is Escape, given to the editor itself and not to a field.
    Press(escaped, 15);
    Frame(3);
    EXPECT_FALSE(OverlayOpen());
    RecordEditor& outside = Edit(db, values);
    Commit(Field(outside, "Name"), L"x");
    Click(outside.GetParent());
    Frame(3);
    EXPECT_FALSE(OverlayOpen());
    RecordEditor& first = Edit(db, values);
    Commit(Field(first, "Name"), L"x");
    // Opening the second editor closes this one, and Return is still sent to it below. It holds a
    // valid change, so only a dropped callback explains that nothing is submitted.
    Reference<RecordEditor> keep(&first);
    RecordEditor& second = Edit(db, values);
    Reference<RecordEditor> keepSecond(&second);
    Frame(3);
    EXPECT_FALSE(first.HasWindow());
    Press(first, 14);
    EXPECT_TRUE(submitted.size() == 1u) << "the replaced editor calls nothing";
    // Returns whether there was an editor to close: true for the second one, false on the repeated
    // call.
    EXPECT_TRUE(Nimbrel::DiscardMetaDataEditor(*host));
    Frame(3);
    EXPECT_FALSE(second.HasWindow());
    EXPECT_FALSE(Nimbrel::DiscardMetaDataEditor(*host));
    EXPECT_EQ(submitted.size(), 1u);
}

// A batch reports differences, not whole records: one set of columns to write and one to clear. A
// column in neither, such as the untouched Class, keeps its own value in each record.
TEST_F(RecordEditorTest, BatchCallbackGetsTheSets)
{
    TestDB& db = Database();
    Dyn values, mixed;
    SetText(values, "Name", "same");
    Mark(mixed, "Class", "");
    RecordEditor& editor = EditBatch(db, values, mixed);
    Commit(Field(editor, "Name"), L"other");
    // Size is in neither values nor mixed, so its field stands for no value. A typed 0 is
    // therefore a real change, written as four zero bytes.
    Commit(Field(editor, "Size"), L"0");
    RAZ::Event up(RAZ::Keys::kMouseUp);
    editor.okButton.Emit(up);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(Value(batches[0].first, "Name"), Hex(NimbrelTest::Bytes("other").GetView()));
    EXPECT_EQ(Value(batches[0].first, "Size"), "00000000") << "a number is stored, zero included";
    EXPECT_EQ(Value(batches[0].first, "Class"), "none") << "an untouched mixed field is in neither set";
    EXPECT_EQ(Value(batches[0].second, "Class"), "none");
}
} // namespace
} // namespace EditorTest
