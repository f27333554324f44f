// The browser's selection editing: the values a selection shares and those it differs in, the
// editor or viewer it opens, the writes on OK, removals and added records.
#include "nimbrel/views/tests/editor/editor_fixture.h"

namespace EditorTest
{
namespace
{
// Runs the browser's selection commands on small databases with this schema and checks which
// values are gathered, which editor mode opens and which records are written. Rows are selected by
// position in the list, while the database reports writes by record id, so position 0 is id 1 in
// these tests. An edit goes from SelectRows through EditSelection to the editor found by Opened,
// and nothing is expected in the database until Ok releases the mouse on its button. Access level
// and owned record are set on the test database before the command runs.
inline const char kSelectionSchema[] = R"(<Properties/>
<Structure>
  <UInt32 id="Size"/>
  <Enum id="Kind"><Tag id="A"/><Tag id="B"/></Enum>
  <Tags id="Tags"><Tag id="a"/><Tag id="b"/><Tag id="c"/></Tags>
  <CString id="Name"/>
  <UInt32 id="Owner"/>
  <Date32 id="Created"/>
  <Date32 id="Modified"/>
</Structure>)";

// Adds the steps the tests share: gathering values as text, selecting rows, finding the opened
// editor and confirming it.
class SelectionTest : public EditorFixture
{
protected:
    TestDB& Make(const std::vector<BrowserTest::Row>& rows) { return MakeDatabase(rows, kSelectionSchema); }
    // The common and mixed values of the ids as "column=hex" lists.
    static std::pair<std::string, std::string> Collect(TestDB& db, std::vector<u32> ids)
    {
        Dyn common, mixed;
        Nimbrel::Browser::CollectMetaData(db, ArrayViewOfType<const u32>(ids.data(), u32(ids.size())), common, mixed);
        auto list = [](const Dyn& set)
        {
            std::string out;
            // A fixed column order keeps the text comparable. A column present with an empty value
            // prints as "Kind=", one that is absent prints nothing, and the tests tell the two
            // apart.
            for (const char* column : {"Size", "Kind", "Tags", "Name"})
                if (Nimbrel::GetField(set, Key(std::string_view(column))))
                    out += std::string(out.empty() ? "" : " ") + column + "=" + Value(set, column);
            return out;
        };
        return {list(common), list(mixed)};
    }
    static void SelectRows(DatabaseViewImpl& view, std::vector<u32> rows)
    {
        for (u32 row : rows)
            List(view).OnSelect(row);
        // The selection must equal the list exactly, order included, so an earlier selection has
        // to be cleared before calling this again.
        ASSERT_EQ(Selected(view), rows);
    }
    // The editor the browser opened.
    static RecordEditor* Opened(DatabaseViewImpl& view)
    {
        // Stays null if no editor is open. The cast below is unchecked and relies on the zone the
        // view reports being a record editor.
        Strova::Object* found = nullptr;
        view.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Zone>(), Key()), found);
        return found ? static_cast<RecordEditor*>(found) : nullptr;
    }
    static void Ok(RecordEditor& editor)
    {
        // The button acts on the release of the mouse, so no press is sent.
        RAZ::Event up(RAZ::Keys::kMouseUp);
        editor.okButton.Emit(up);
    }
};

TEST_F(SelectionTest, CommonAndMixedValues)
{
    TestDB& db = Make({{1, 3, 0, "A", "", {"a", "b"}, "same"},
                       {2, 4, 0, "A", "", {"b", "c"}, "same"},
                       {3, 3, 0, "B", "", {}, ""},
                       {4, 3, 0, "", "", {}, "late"}});
    using P = std::pair<std::string, std::string>;
    // Tags are split one by one: both records have b, which is common, while a and c sit on one
    // record each and are mixed. Size is 3 against 4, so it appears among the mixed values as
    // zero.
    EXPECT_EQ(Collect(db, {1, 2}), P("Kind=41 Tags=010162 Name=73616D65", "Size=00000000 Tags=0201610163"));
    // Record 3 has no tags, so a and b are both mixed and the common set has no Tags entry at all.
    EXPECT_EQ(Collect(db, {1, 3}), P("Size=03000000", "Kind= Tags=0201610162 Name="));
    EXPECT_EQ(Collect(db, {3, 4}), P("Size=03000000", "Kind= Name=")) << "a text only a later record has differs";
    // A single record has nothing to differ from, so each listed value is common and the mixed set
    // is empty.
    EXPECT_EQ(Collect(db, {1}), P("Size=03000000 Kind=41 Tags=0201610162 Name=73616D65", ""));
}

TEST_F(SelectionTest, BatchEditsWriteWhatChanged)
{
    TestDB& db = Make({{1, 3, 0, "A", "", {"a", "b"}, "one"}, {2, 4, 0, "A", "", {"b"}, "two"}});
    DatabaseViewImpl& view = View(db);
    SelectRows(view, {0, 1});
    Nimbrel::Browser::EditSelection(view);
    RecordEditor* editor = Opened(view);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->mode, RecordEditor::kEditSelection);
    // A tag every record has already: nothing to write.
    static_cast<RecordEditor::Tags&>(*Row(*editor, "Tags")).OnAddTag(W(L"b"));
    Ok(*editor);
    EXPECT_TRUE(db.updated.empty());
    Frame(3);

    // The rows are not selected again: the selection outlives the first editor.
    Nimbrel::Browser::EditSelection(view);
    editor = Opened(view);
    ASSERT_NE(editor, nullptr);
    Commit(Field(*editor, "Size"), L"9");
    Ok(*editor);
    // Both ids are written, as 9 differs from the 3 and the 4 they had.
    EXPECT_EQ(db.updated, (std::vector<u32>{1, 2}));
}

TEST_F(SelectionTest, WritersEditOnlyWhatTheyOwn)
{
    TestDB& db = Make({{1, 3, 0, "A", "", {}, "one"}, {2, 4, 0, "A", "", {}, "two"}, {3, 4, 0, "A", "", {}, "three"}});
    db.access = Nimbrel::kWrite;
    // Names the record by id. Positions 0 and 1 are ids 1 and 2, so that selection holds one
    // record the writer does not own, and it opens for viewing only.
    db.owned = 2;
    DatabaseViewImpl& view = View(db);
    SelectRows(view, {0, 1});
    EXPECT_FALSE(Nimbrel::Browser::CanEditSelection(view, view.GetSelection()));
    Nimbrel::Browser::EditSelection(view);
    ASSERT_NE(Opened(view), nullptr);
    EXPECT_EQ(Opened(view)->mode, RecordEditor::kViewSelection);

    List(view).SelectNone();
    SelectRows(view, {1});
    EXPECT_TRUE(Nimbrel::Browser::CanEditSelection(view, view.GetSelection()));
    Nimbrel::Browser::EditSelection(view);
    RecordEditor* editor = Opened(view);
    ASSERT_NE(editor, nullptr);
    // One record opens as an item, not as a selection of one.
    EXPECT_EQ(editor->mode, RecordEditor::kEditItem);
    Commit(Field(*editor, "Name"), L"new");
    Ok(*editor);
    EXPECT_EQ(db.updated, (std::vector<u32>{2}));
}

TEST_F(SelectionTest, RemovalsAreCheckedPerRecord)
{
    TestDB& db = Make({{1, 3, 0, "A", "", {}, "one"}, {2, 4, 0, "A", "", {}, "two"}, {3, 4, 0, "A", "", {}, "three"}});
    db.access = Nimbrel::kWrite;
    db.owned = 2;
    DatabaseViewImpl& view = View(db);
    SelectRows(view, {0, 1, 2});
    Messages messages(db);
    Nimbrel::Browser::RemoveSelection(view);
    // Three records are selected and one is owned, so there is one refusal for each of the other
    // two, not one for the whole selection.
    EXPECT_EQ(messages.texts, (std::vector<std::wstring>{L"Access Denied", L"Access Denied"}));
    db.access = Nimbrel::kAdmin;
    messages.texts.clear();
    Nimbrel::Browser::RemoveSelection(view);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SelectionTest, AddedRecordsGetOwnerAndTime)
{
    TestDB& db = Make({});
    session->userID = 77;
    DatabaseViewImpl& view = View(db);
    view.ShowAddRecordForm(Dyn());
    RecordEditor* editor = Opened(view);
    ASSERT_NE(editor, nullptr);
    // Only the name is typed; owner and creation time have to come from the code that adds the
    // record.
    Commit(Field(*editor, "Name"), L"added");
    Ok(*editor);
    ASSERT_EQ(db.added, 1u);
    const Table& table = db.GetTable();
    ASSERT_EQ(table.GetRecordCount(), 1u);
    u32 owner = 0, created = 0;
    // The field is raw bytes, so the four bytes are copied into a u32 and not read through a cast
    // pointer.
    std::memcpy(&owner, table.GetField(0, *table.FindColumn(Key("Owner"))).data, 4);
    std::memcpy(&created, table.GetField(0, *table.FindColumn(Key("Created"))).data, 4);
    EXPECT_EQ(owner, 77u);
    // The time depends on the clock, so the test asks only that one was set.
    EXPECT_NE(created, 0u);
    session->userID = 0;
}
} // namespace
} // namespace EditorTest
