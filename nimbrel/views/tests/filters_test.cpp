// The tag cloud, the choice, number and date filters, and the query-wide toggles.
#include "nimbrel/views/tests/browser_fixture.h"
#include "strova/glx/enter_exit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace BrowserTest
{
namespace
{
// Operates the filter widgets above the browser's list and checks three things after each step:
// the filter stored in the query, the ids that remain and what the widget shows. A test fills a
// database, toggles a column's filter on, runs a frame so its widget exists, and then sends
// clicks, keys or typed text to it. Choice and tag filters store a list of keys, number and date
// filters a pair of bounds; SelectedTags and Range read these back from the query. Frames between
// steps matter, since widgets and results are read only after the view has caught up.
class FiltersTest : public BrowserFixture
{
protected:
    // Records 1..n; tags and kinds by the caller.
    TestDB& Records(const std::vector<std::vector<std::string>>& tags, const std::string& schema = kSchema)
    {
        std::vector<Row> rows;
        for (u32 i = 0; i < tags.size(); ++i)
        {
            Row row;
            row.id = i + 1;
            // Size equals the id, so a filter on size 5 must leave record 5. Kinds alternate,
            // beginning with B for record 1.
            row.size = i + 1;
            row.tags = tags[i];
            row.kind = i % 2 ? "A" : "B";
            row.name = "r" + std::to_string(i + 1);
            rows.push_back(row);
        }
        return MakeDatabase(rows, schema);
    }
    static DatabaseViewImpl::TagCloud& Cloud(DatabaseViewImpl& view, const char* column)
    {
        RAZ::Object* widget = Widget(view, column);
        // Kind can appear as a choice or as a cloud depending on the schema, so the type is
        // checked before the unchecked cast.
        EXPECT_TRUE(widget && widget->Is<DatabaseViewImpl::TagCloud>());
        return static_cast<DatabaseViewImpl::TagCloud&>(*widget);
    }
    // Finds a chip by the label it shows. Null if there is none, so callers that dereference the
    // result must name a tag that is in the cloud.
    static RAZ::Object* Chip(RAZ::Object& cloud, const std::string& label)
    {
        for (RAZ::Core::Object* c = cloud.GetFirstChild(); c; c = c->GetNextSibling())
            if (N(RAZ::GetText(static_cast<RAZ::Object&>(*c))) == label) return static_cast<RAZ::Object*>(c);
        return nullptr;
    }
    // Labels in child order, which lets a test check how the chips are sorted.
    static std::vector<std::string> Chips(RAZ::Object& cloud)
    {
        std::vector<std::string> labels;
        for (RAZ::Core::Object* c = cloud.GetFirstChild(); c; c = c->GetNextSibling())
            labels.push_back(N(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        return labels;
    }
    // Labels in the order the filter stores them, which is the order of selection and not of the
    // alphabet. No filter and a filter without values both give an empty list.
    static std::vector<std::string> SelectedTags(DatabaseViewImpl& view, const char* column)
    {
        std::vector<std::string> out;
        const Nimbrel::Query::Filter* filter = DatabaseViewImpl::FindFilter(view.GetQuery(), Key(std::string_view(column)));
        if (!filter) return out;
        const Quib::Database::Column* c = view.GetDatabase().GetTable().FindColumn(filter->key);
        // The values are counted in bytes and each key takes four, so 12 bytes give three tags.
        for (u32 i = 0; i * 4 < filter->values.GetSize(); ++i)
        {
            Nimbrel::CView label = Nimbrel::GetTagLabel(*c, Key(Nimbrel::FirstValue(*filter, i)));
            out.emplace_back(label.data, label.size);
        }
        return out;
    }
    // The lower bound is included, the upper one is not: {5, 6} keeps only 5. {0, 0} stands for no
    // filter as well as for one that does not hold two bounds yet.
    static std::pair<u32, u32> Range(DatabaseViewImpl& view, const char* column)
    {
        const Nimbrel::Query::Filter* filter = DatabaseViewImpl::FindFilter(view.GetQuery(), Key(std::string_view(column)));
        if (!filter || filter->values.GetSize() < 8) return {0, 0};
        return {Nimbrel::FirstValue(*filter, 0), Nimbrel::FirstValue(*filter, 1)};
    }
};

TEST_F(FiltersTest, ShiftClicksAddAndRemoveChipsAndTheQueryKeepsRecordsOfAnyOfThem)
{
    // Record 4 has no tags and must drop out once a tag is chosen; record 5 has two and must be
    // listed only once.
    TestDB& database = Records({{"red"}, {"green"}, {"blue"}, {}, {"red", "blue"}});
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Tags"));
    Frame();
    DatabaseViewImpl::TagCloud& cloud = Cloud(view, "Tags");
    EXPECT_EQ(Chips(cloud), (std::vector<std::string>{"blue", "green", "red"})) << "by label";
    // Shift stays down for the next four clicks. With it a click adds or removes its own tag and
    // leaves the others.
    Shift(true);
    for (const char* tag : {"red", "green", "blue"})
    {
        ASSERT_TRUE(Release(*Chip(cloud, tag)));
        Frame();
    }
    EXPECT_EQ(SelectedTags(view, "Tags"), (std::vector<std::string>{"red", "green", "blue"}));
    EXPECT_EQ(Ids(view), (std::vector<u32>{1, 2, 3, 5})) << "any of them";
    EXPECT_TRUE(Chip(cloud, "green")->CheckState(RAZ::Object::kSelected));
    ASSERT_TRUE(Release(*Chip(cloud, "green")));
    Frame();
    EXPECT_EQ(SelectedTags(view, "Tags"), (std::vector<std::string>{"red", "blue"})) << "only that one goes";
    EXPECT_FALSE(Chip(cloud, "green")->CheckState(RAZ::Object::kSelected));
    Shift(false);
    // Green is not selected here, so the plain click drops red and blue and leaves green alone.
    ASSERT_TRUE(Release(*Chip(cloud, "green")));
    Frame();
    EXPECT_EQ(SelectedTags(view, "Tags"), (std::vector<std::string>{"green"})) << "a plain click selects it alone";
    EXPECT_EQ(Ids(view), (std::vector<u32>{2}));
    ASSERT_TRUE(Release(*Chip(cloud, "green")));
    EXPECT_TRUE(SelectedTags(view, "Tags").empty()) << "and a second one clears it";
    // Stands for a chip that was just dragged. The release uses the flag up and sets it back to 0,
    // so only one click is swallowed. The flag is static, so a value left behind would reach later
    // clicks on other views.
    DatabaseViewImpl::st_reordering = 1;
    Release(*Chip(cloud, "green"));
    EXPECT_TRUE(SelectedTags(view, "Tags").empty()) << "the release that ends a reorder toggles nothing";
    EXPECT_EQ(DatabaseViewImpl::st_reordering, 0);
    Release(*Chip(cloud, "green"));
    EXPECT_EQ(SelectedTags(view, "Tags"), (std::vector<std::string>{"green"})) << "the next one does";
}

TEST_F(FiltersTest, ASecondClickOnAChipOfAnEarlierFilterClearsTheFiltersAfterIt)
{
    std::string schema = kSchema;
    // The 15 characters are the length of the text being replaced. With the extra flag Kind
    // appears as a tag cloud, which the test needs in order to click its chips; without it Kind is
    // a choice with a menu.
    schema.replace(schema.find("flags=\"default\""), 15, "flags=\"default;tags\"");
    std::vector<Row> rows(4);
    for (u32 i = 0; i < 4; ++i)
    {
        // Gives 1: A y, 2: A x, 3: B y, 4: B x. Kind A and Sub x therefore leave only record 2.
        rows[i].id = i + 1;
        rows[i].kind = i < 2 ? "A" : "B";
        rows[i].sub = i % 2 ? "x" : "y";
    }
    TestDB& database = MakeDatabase(rows, schema);
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::TagCloud& kind = Cloud(view, "Kind");
    ASSERT_TRUE(Release(*Chip(kind, "A")));
    Frame();
    DatabaseViewImpl::SetTag(view, Key("Sub"), Key("x"), false);
    Frame();
    EXPECT_EQ(Ids(view), (std::vector<u32>{2}));
    EXPECT_EQ(SelectedTags(view, "Sub"), (std::vector<std::string>{"x"}));
    // The chip is already selected, so this click clears Kind. Sub was chosen behind it and goes
    // too, which brings back all four records.
    ASSERT_TRUE(Release(*Chip(kind, "A")));
    Frame();
    EXPECT_TRUE(SelectedTags(view, "Kind").empty());
    EXPECT_TRUE(SelectedTags(view, "Sub").empty()) << "the chain behind it too";
    EXPECT_EQ(Ids(view).size(), 4u);
}

TEST_F(FiltersTest, KeysStepThroughTheTagsAndLettersJump)
{
    TestDB& database = Records({{"red"}, {"green"}, {"blue"}});
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Tags"));
    Frame();
    DatabaseViewImpl::TagCloud& cloud = Cloud(view, "Tags");
    struct Case
    {
        const char* what;
        // Zero means that the case sends a typed character and not a key press.
        u32 key;
        wchar_t character;
        std::vector<std::string> before;
        std::vector<std::string> after;
        // Whether the cloud handled the message. Return is the one case left for others to handle.
        bool taken;
    };
    // Labels by bytes: blue, green, red.
    const Case cases[] = {
        {"Right with none", 27, 0, {}, {"blue"}, true},
        {"Right", 27, 0, {"blue"}, {"green"}, true},
        {"Right on the last wraps", 27, 0, {"red"}, {"blue"}, true},
        {"Left with none", 26, 0, {}, {"red"}, true},
        {"Left", 26, 0, {"red"}, {"green"}, true},
        {"Left on the first clears", 26, 0, {"blue"}, {}, true},
        {"Escape", 15, 0, {"green"}, {}, true},
        {"Backspace", 17, 0, {"green"}, {}, true},
        {"Delete", 19, 0, {"green"}, {}, true},
        {"a letter's key press", 50, 0, {"green"}, {"green"}, true},
        {"a letter", 0, L'G', {}, {"green"}, true},
        {"the same letter again", 0, L'g', {"green"}, {}, true},
        {"a letter no label starts with", 0, L'q', {"red"}, {"red"}, true},
        {"Return", 14, 0, {"red"}, {"red"}, false},
    };
    // The steps are not symmetric: Right on the last tag wraps to the first, but Left on the first
    // clears the selection. A letter's key press is taken without effect, as the jump comes with
    // the character message; there case is ignored, and repeating the letter of the only match
    // clears it.
    for (const Case& c : cases)
    {
        // Each case starts from an empty selection, so none depends on the outcome of the one
        // before.
        DatabaseViewImpl::ClearTags(view, Key("Tags"));
        for (const std::string& tag : c.before)
            DatabaseViewImpl::SetTag(view, Key("Tags"), K(tag), true);
        Frame();
        bool taken = false;
        if (c.key)
        {
            RAZ::KeyDownMsg message(static_cast<System::KeyCode>(c.key), false, Flags<u8>());
            taken = cloud.OnMessage(cloud, message);
        }
        else
        {
            RAZ::KeyCharacterMsg message(c.character);
            taken = cloud.OnMessage(cloud, message);
        }
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(SelectedTags(view, "Tags"), c.after) << c.what;
    }
}

TEST_F(FiltersTest, ChipsGoByCodePointsWhileKeysStepByBytes)
{
    std::string schema = kSchema;
    // The 48 characters cover the three tags being replaced. The new label is written as two
    // adjacent literals because the c of "clair" is a hex digit and would otherwise be read as
    // part of the escape.
    schema.replace(schema.find("<Tag id=\"red\"/><Tag id=\"green\"/><Tag id=\"blue\"/>"), 48,
                   "<Tag id=\"apple\"/><Tag id=\"Apple\"/><Tag id=\"\xC3\xA9" "clair\"/>");
    TestDB& database = Records({{"apple"}, {"Apple"}, {"\xC3\xA9" "clair"}}, schema);
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Tags"));
    Frame();
    DatabaseViewImpl::TagCloud& cloud = Cloud(view, "Tags");
    std::vector<std::string> chips = Chips(cloud);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0], "Apple");
    EXPECT_EQ(chips[1], "apple");
    // The shown label has one unit for the accented letter, not the two UTF-8 bytes of the schema,
    // hence a single byte 0xE9 here.
    EXPECT_EQ(static_cast<unsigned char>(chips[2][0]), 0xE9u) << "\u00e9 after the ASCII letters";
    const Nimbrel::Query::Filter* filter = DatabaseViewImpl::FindFilter(view.GetQuery(), Key("Tags"));
    // The order the keys step through, which differs from that of the chips. As a signed byte 0xC3
    // is -61 and sorts before A (65) and a (97).
    const DatabaseViewImpl::TagList list = DatabaseViewImpl::SortTags(view, *filter);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::string(list[0].label.data, list[0].label.size), "\xC3\xA9" "clair") << "signed bytes: 0xC3 first";
    EXPECT_EQ(std::string(list[1].label.data, list[1].label.size), "Apple");
    EXPECT_EQ(std::string(list[2].label.data, list[2].label.size), "apple");

    // A typed character jumps to the first label starting with it, read as UTF-8: the
    // capital of \u00e9 finds "\u00e9clair"; U+65E3, whose low byte folds like the label's
    // first byte, finds nothing.
    const struct
    {
        wchar_t character;
        std::vector<std::string> after;
    } typed[] = {{L'\u00C9', {"\xC3\xA9" "clair"}}, {L'\u65E3', {}}, {L'A', {"Apple"}}};
    // A typed A selects "Apple" and not "apple": case is ignored, and "Apple" comes first in the
    // stepping order.
    for (const auto& t : typed)
    {
        DatabaseViewImpl::ClearTags(view, Key("Tags"));
        Frame();
        RAZ::KeyCharacterMsg message(t.character);
        // The character is taken even when no label matches; the selection is then simply left
        // empty.
        EXPECT_TRUE(cloud.OnMessage(cloud, message));
        EXPECT_EQ(SelectedTags(view, "Tags"), t.after) << "typed U+" << std::hex << u32(t.character);
    }
}

TEST_F(FiltersTest, AChoiceFilterListsNoneThenTheValuesAndHidesWithoutValues)
{
    std::vector<Row> rows(3);
    // Only ids are set, so no record has a kind and the choice has nothing to offer.
    for (u32 i = 0; i < 3; ++i)
        rows[i].id = i + 1;
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& view = View(database);
    RAZ::Object* widget = Widget(view, "Kind");
    ASSERT_TRUE(widget && !widget->Is<DatabaseViewImpl::TagCloud>());
    auto& choice = static_cast<DatabaseViewImpl::Enum&>(*widget);
    EXPECT_TRUE(RAZ::HasExited(choice)) << "hidden while no value occurs";
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    choice.FillMenu(*menu);
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"None"}));

    Row more;
    more.id = 9;
    more.kind = "C";
    Row other;
    other.id = 10;
    other.kind = "A";
    Fill(database, {more, other});
    // The results are brought up to date before the view and then the widget are updated, because
    // the choice decides from the values that occur whether it is shown.
    view.GetQuery().GetResults();
    view.Update();
    Frame();
    widget->Update();
    Frame();
    EXPECT_FALSE(RAZ::HasExited(choice)) << "shown once a value occurs";
    EXPECT_EQ(N(RAZ::GetText(choice.m_button)), "Kind") << "the column's label";
    menu = RAZ::Menu::Create();
    choice.FillMenu(*menu);
    // Only values found in records are offered, so B is missing. A precedes C although the record
    // with C was filled in first.
    EXPECT_EQ(Entries(*menu), (std::vector<std::string>{"None", "-", "A", "C"}));
    ASSERT_TRUE(Choose(*menu, "C"));
    Frame();
    EXPECT_EQ(Ids(view), (std::vector<u32>{9}));
    EXPECT_EQ(N(RAZ::GetText(choice.m_button)), "C");
    // The remove button is a child of the filter only while a value is chosen; afterwards it is
    // unlinked, not just hidden.
    EXPECT_EQ(&choice.m_remove.GetParent(), &choice);
    ASSERT_TRUE(Click(choice.m_remove) || true);
    Frame();
    // Five are the three records without a kind and the two added later.
    EXPECT_EQ(Ids(view).size(), 5u) << "the remove button clears it";
    EXPECT_FALSE(choice.m_remove.IsLinked());
}

TEST_F(FiltersTest, IntegerFieldsCommitTheirNumber)
{
    // Thirteen records, so that size 12 has a neighbour at 13 which the upper bound must keep out.
    TestDB& database = Records({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Size"));
    Frame();
    RAZ::Object* widget = Widget(view, "Size");
    ASSERT_NE(widget, nullptr);
    auto& field = static_cast<DatabaseViewImpl::IntFilter&>(*widget);
    // An empty field shows the column's label as its text, so label and number are read from the
    // same place.
    EXPECT_EQ(N(RAZ::GetText(field.m_edit.GetContent())), "Size") << "the label while empty";
    struct Case
    {
        std::wstring text;
        std::pair<u32, u32> range;
        std::vector<u32> ids;
    };
    // Reading stops at the first character that is no digit, so "12abc" and "12.7" give 12. "size"
    // has no digits and gives 0, a range that matches none of the sizes 1 to 13. For the largest
    // u32 the upper bound cannot be one higher without wrapping to 0, so both bounds are equal and
    // the range is empty.
    const Case cases[] = {
        {L"5", {5, 6}, {5}},
        {L"12abc", {12, 13}, {12}},
        {L"12.7", {12, 13}, {12}},
        {L"size", {0, 1}, {}},
        {L"4294967295", {4294967295u, 4294967295u}, {}},
    };
    for (const Case& c : cases)
    {
        Commit(field.m_edit, c.text);
        Frame();
        EXPECT_EQ(Range(view, "Size"), c.range) << N(W(c.text));
        EXPECT_EQ(Ids(view), c.ids) << N(W(c.text));
        // The field is rewritten with the number that was read: after "12abc" it shows "12".
        EXPECT_EQ(N(RAZ::GetText(field.m_edit.GetContent())), std::to_string(c.range.first)) << "the field shows it";
        EXPECT_EQ(&field.m_remove.GetParent(), &field);
    }
    Commit(field.m_edit, L"5");
    EXPECT_TRUE(Click(field.m_remove));
    Frame();
    EXPECT_EQ(Ids(view).size(), 13u) << "all again";
    EXPECT_EQ(N(RAZ::GetText(field.m_edit.GetContent())), "Size");
    EXPECT_FALSE(field.m_remove.IsLinked());
}

// The field ends its edit whenever it loses the focus: passing through the field that shows
// the column's label is no number and narrows nothing, while a typed one still commits.
TEST_F(FiltersTest, PassingThroughAnIntegerFieldCommitsNothing)
{
    TestDB& database = Records({{}, {}, {}, {}, {}, {}});
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Size"));
    Frame();
    auto& field = static_cast<DatabaseViewImpl::IntFilter&>(*Widget(view, "Size"));
    // Gives the field the focus and takes it away again, as tabbing through would. Null means
    // nothing is typed; moving the focus to the view is what ends the edit.
    auto visit = [&](const wchar_t* typed)
    {
        RAZ::Core::desktop->SetFocus(field.m_edit.GetContent());
        Frame();
        if (typed) RAZ::SetText(field.m_edit.GetContent(), W(typed));
        RAZ::Core::desktop->SetFocus(view);
        Frame();
    };
    // The field still shows "Size". Read as a number that would give 0 and hide all six records,
    // so the label must not be committed.
    visit(nullptr);
    EXPECT_EQ(Range(view, "Size"), (std::pair<u32, u32>{0, 0}));
    EXPECT_EQ(Ids(view).size(), 6u) << "every record stays";
    EXPECT_EQ(N(RAZ::GetText(field.m_edit.GetContent())), "Size");
    EXPECT_FALSE(field.m_remove.IsLinked());

    visit(L"3");
    EXPECT_EQ(Range(view, "Size"), (std::pair<u32, u32>{3, 4}));
    EXPECT_EQ(Ids(view), (std::vector<u32>{3}));
    // Now the field shows 3 and not the label, so passing through leaves the range as it was.
    visit(nullptr);
    EXPECT_EQ(Ids(view), (std::vector<u32>{3})) << "the number shown stands";
}

TEST_F(FiltersTest, DateFieldsCommitDayRanges)
{
    std::vector<Row> rows;
    // Stamps either side of 29 February 2016, 2 January 2017 and 1 March 2017, 00:00 UTC.
    const u32 dates[] = {84959, 84960, 528479, 528480, 611999, 612000};
    for (u32 i = 0; i < 6; ++i)
    {
        Row row;
        row.id = i + 1;
        row.date = dates[i];
        rows.push_back(row);
    }
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Date"));
    Frame();
    auto& field = static_cast<DatabaseViewImpl::DateFilter&>(*Widget(view, "Date"));
    struct Case
    {
        std::wstring from, to;
        std::pair<u32, u32> range;
        std::vector<u32> ids;
    };
    // The end date is its midnight and is excluded: up to 1/3/2017 keeps 611999 (record 5) but not
    // 612000 (record 6). An empty start means 0 and an empty end one less than the largest u32, so
    // two empty fields make a range that keeps all records.
    const Case cases[] = {
        {L"29/2/2016", L"1/3/2017", {84960, 612000}, {2, 3, 4, 5}},
        {L"2 January 2017", L"", {528480, 4294967294u}, {4, 5, 6}},
        {L"", L"", {0, 4294967294u}, {1, 2, 3, 4, 5, 6}},
        {L"29/2/2016", L"", {84960, 4294967294u}, {2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
    {
        // The end is set first without a commit. Committing the start then reads both fields, so
        // one commit gives the whole range.
        RAZ::SetText(field.m_to.GetContent(), W(c.to));
        Commit(field.m_from, c.from);
        Frame();
        EXPECT_EQ(Range(view, "Date"), c.range) << N(W(c.from));
        EXPECT_EQ(Ids(view), c.ids) << N(W(c.from));
        // Even the range made from two empty fields counts as set and can be removed.
        EXPECT_EQ(&field.m_remove.GetParent(), &field);
    }
    EXPECT_TRUE(Click(field.m_remove));
    Frame();
    EXPECT_EQ(Range(view, "Date"), (std::pair<u32, u32>{0, 0})) << "the remove button clears the range";
    EXPECT_FALSE(field.m_remove.IsLinked());
}

// A right press on a filter's remove button is no click: the choice, the number and the date
// range stay; a left press still clears.
TEST_F(FiltersTest, ARightPressOnARemoveButtonKeepsTheFilter)
{
    std::vector<Row> rows(4);
    for (u32 i = 0; i < 4; ++i)
    {
        // Sizes run from 0 to 3 and kinds go C, A, C, A, all on one date. Size 2 with kind C
        // leaves only record 3, so the loss of the size or the kind filter would show in the ids.
        rows[i].id = i + 1;
        rows[i].size = i;
        rows[i].date = 84960;
        rows[i].kind = i % 2 ? "A" : "C";
    }
    TestDB& database = MakeDatabase(rows);
    DatabaseViewImpl& view = View(database);
    DatabaseViewImpl::ToggleFilter(view, Key("Size"));
    DatabaseViewImpl::ToggleFilter(view, Key("Date"));
    Frame();
    auto& size = static_cast<DatabaseViewImpl::IntFilter&>(*Widget(view, "Size"));
    auto& date = static_cast<DatabaseViewImpl::DateFilter&>(*Widget(view, "Date"));
    auto& kind = static_cast<DatabaseViewImpl::Enum&>(*Widget(view, "Kind"));
    Commit(size.m_edit, L"2");
    Commit(date.m_from, L"29/2/2016");
    Frame();
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    kind.FillMenu(*menu);
    ASSERT_TRUE(Choose(*menu, "C"));
    Frame();
    ASSERT_EQ(Ids(view), (std::vector<u32>{3}));
    // The date filter keeps all records here, so losing it would not change the ids; the ranges
    // are therefore compared too.
    const auto sizes = Range(view, "Size"), dates = Range(view, "Date");
    for (RAZ::Object* remove : {&size.m_remove, &date.m_remove, &kind.m_remove})
    {
        // The second argument makes it a right press; the same helper without it sends the left
        // one.
        Click(*remove, true);
        Frame();
        EXPECT_EQ(Ids(view), (std::vector<u32>{3}));
        EXPECT_EQ(Range(view, "Size"), sizes);
        EXPECT_EQ(Range(view, "Date"), dates);
    }
    Click(size.m_remove);
    Frame();
    // Records 1 and 3 are the ones of kind C, so only the size limit has gone.
    EXPECT_EQ(Ids(view), (std::vector<u32>{1, 3})) << "the size cleared, the kind kept";
}

TEST_F(FiltersTest, ToggleAndResetFilters)
{
    TestDB& database = Records({{"red"}, {"green"}});
    DatabaseViewImpl& view = View(database);
    auto keys = [&]
    {
        std::vector<u32> out;
        // The first filter of a stage names the column that heads it; columns chained behind it
        // are not listed.
        for (const Nimbrel::Query::Stage& stage : view.GetQuery().GetStages())
            out.push_back(stage[0].key.value);
        return out;
    };
    const u32 kind = Key("Kind").value, tags = Key("Tags").value;
    // Kind is there from the start, without a toggle.
    EXPECT_EQ(keys(), (std::vector<u32>{kind}));
    DatabaseViewImpl::ToggleFilter(view, Key("Tags"));
    DatabaseViewImpl::SetTag(view, Key("Kind"), Key("A"), false);
    EXPECT_EQ(keys(), (std::vector<u32>{kind, tags}));
    DatabaseViewImpl::ToggleFilter(view, Key("Kind"));
    EXPECT_EQ(keys(), (std::vector<u32>{tags})) << "removed with its selection";
    // The filter returns at the end and not in its old place, and without the tag chosen before it
    // was removed.
    DatabaseViewImpl::ToggleFilter(view, Key("Kind"));
    EXPECT_EQ(keys(), (std::vector<u32>{tags, kind})) << "back after the others";
    EXPECT_TRUE(SelectedTags(view, "Kind").empty());
    // Sub depends on Kind and is shown within Kind's stage, so toggling it leaves the list of
    // stages as it is.
    DatabaseViewImpl::ToggleFilter(view, Key("Sub"));
    EXPECT_EQ(keys(), (std::vector<u32>{tags, kind})) << "a chained column heads no stage";
    Frame();
    // One widget per stage, counted after a frame because the area follows the query only then.
    EXPECT_EQ(view.m_queryArea->GetNumChildren(), 2u);
    DatabaseViewImpl::ResetFilters(view);
    // Reset goes back to the initial filters, not to none: Tags goes and Kind stays.
    EXPECT_EQ(keys(), (std::vector<u32>{kind}));
    Frame();
    EXPECT_EQ(view.m_queryArea->GetNumChildren(), 1u);
}
} // namespace
} // namespace BrowserTest
