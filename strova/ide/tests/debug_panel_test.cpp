// The "Debug" panel's views over the real debug ring, profilers and a real resource pool, on the
// toolkit's recording fixture; their clocks are called by the test.
#include "strova/core/convert.h"
#include "strova/file/stream.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/ide/debug_panel.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/tests/ide_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace IdeTest
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Bytes = File::ByteArray;
using IDE::DebugPanel;

// Both channels are file-scope objects, so they and their profilers outlive each test. Tests must
// therefore reset or drain what earlier ones left behind.
Debug::Namespace g_alpha("PanelAlpha", Debug::kOutputRing);
Debug::Namespace g_beta("PanelBeta", Debug::kOutputRing);
// Both profilers belong to g_alpha, so selecting that channel lists two rows.
// ProfileDetailsAndReset relies on g_second being the row at index 1.
Debug::Profiler g_first(g_alpha, ArrayViewOfType<const char>("first"), 2);
Debug::Profiler g_second(g_alpha, ArrayViewOfType<const char>("second"), 1);

// Each wchar_t is cut to a char, so this is only faithful for ASCII text. RowsReadLinesAsUtf8
// compares wide strings for that reason.
std::string Narrow(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

void Write(Debug::Namespace& channel, const std::string& text, Debug::LogType type = Debug::kLogMessage)
{
    channel.Write(type, ArrayViewOfType<const char>(text.data(), u32(text.size())));
}

// An InfoItem row: its key label, then its value label.
std::string KeyOf(RAZ::Object& row) { return Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*row.GetFirstChild()))); }
// Reads the last child, so it depends on the value label staying the final element of a row.
std::string ValueOf(RAZ::Object& row) { return Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*row.GetLastChild()))); }

// Views share the fixture's settings object, which lasts for the whole test. A view made later in
// the same test can thus find the records an earlier one stored.
class DebugPanelTest : public IdeFixture
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, which would otherwise run with the old value. The test that
        // needs an IDE::Global calls Enable itself and keeps the result in registry.
        enable = false;
        IdeFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on to use an unfinished fixture.
        if (HasFatalFailure()) return;
        File::FileSystem::Lock lock(*fileSystem);
        File::CreateResourceLocator()->Attach(lock, false);
        // Without a debug library the channels reach the ring once bound to it.
        Debug::Library::InitOutput(g_alpha);
        Debug::Library::InitOutput(g_beta);
    }
    void TearDown() override
    {
        // The registry was enabled over settings and pool, so its reference is dropped before the
        // base class tears down.
        registry = Reference<IDE::Global>();
        IdeFixture::TearDown();
    }
    const RAZ::StyleSheet& Sheet()
    {
        return RAZ::Detail::RetrieveStyleSheet(*pool, View(L"strova-styles.txt", 17), 1.0f, IDE::Client::GetNull());
    }
    template <class T> Reference<T> Make()
    {
        // A view made here has no panel around it to hand it the sheet, so the style is set before
        // the view is returned.
        Reference<T> view(new (*Strova::Detail::kStandardAllocator) T(*settings));
        view->SetStyle(Sheet());
        return view;
    }
    // Returns a copy of the stored bytes. An empty result means either no record under the key or
    // a record of no bytes. The cast relies on the address asking for the Bytes type.
    std::vector<u8> Record(Key key)
    {
        Object* found = nullptr;
        settings->OnQueryObject(Address(Bytes::GetTypeIndex(), key), found);
        if (!found) return {};
        const ArrayViewOfType<const u8> bytes = static_cast<Bytes*>(found)->GetValue().GetView();
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    // The texts of the kept lines, oldest first.
    static std::vector<std::string> Texts(const DebugPanel::LogView& log)
    {
        std::vector<std::string> texts;
        // The string is built from the item's own length, so the text needs no terminator.
        for (const Debug::Detail::Item& item : log.kept)
            texts.emplace_back(item.text, item.length);
        return texts;
    }
    // Finds a direct child of the bar by its exact label. A miss records a failure and returns
    // null without stopping the test, so callers assert on the result before pressing it.
    static RAZ::Object* Button(RAZ::Object& bar, const char* name)
    {
        for (RAZ::Core::Object* c = bar.GetFirstChild(); c; c = c->GetNextSibling())
        {
            RAZ::Object& button = static_cast<RAZ::Object&>(*c);
            if (Narrow(RAZ::GetText(button)) == name) return &button;
        }
        ADD_FAILURE() << "no button " << name;
        return nullptr;
    }
    static void Press(RAZ::Object& target)
    {
        // The first flag false makes this an ordinary press; ARightPressOnClearOrAChannelIsNoClick
        // sends true there for a right press.
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(target, false, false);
    }
};

// A right press on Clear or on a channel button is no click: the lines and the filter stay.
TEST_F(DebugPanelTest, ARightPressOnClearOrAChannelIsNoClick)
{
    Reference<DebugPanel::LogView> log = Make<DebugPanel::LogView>();
    // The ring still holds lines of earlier tests. This tick takes them in and Clear drops them,
    // so the expected texts start from an empty list. The other log tests open the same way.
    log->OnClock(0);
    log->Clear();
    Write(g_alpha, "a1");
    log->OnClock(0);
    RAZ::Object* beta = Button(log->channelBar, "PanelBeta");
    ASSERT_TRUE(beta);
    // The cast gives both entries the type RAZ::Object*, which the braced list needs to deduce one
    // element type.
    for (RAZ::Object* button : {&static_cast<RAZ::Object&>(log->clear), beta})
    {
        RAZ::Core::Context access;
        RAZ::MouseDownMsg::Emit(*button, true, false);
    }
    EXPECT_FALSE(beta->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(log->filter.empty());
    EXPECT_EQ(Texts(*log), (std::vector<std::string>{"a1"}));
    // An ordinary press on the same button does empty the list, which shows the right press was
    // ignored and not merely sent to a dead button.
    Press(log->clear);
    EXPECT_TRUE(Texts(*log).empty());
}

TEST_F(DebugPanelTest, ChosenChannelsNarrowOnlyLaterLinesAndRowsShowNameTextAndType)
{
    Reference<DebugPanel::LogView> log = Make<DebugPanel::LogView>();
    log->OnClock(0);
    log->Clear();
    Write(g_alpha, "a1");
    Write(g_beta, "b1", Debug::kLogWarning);
    log->OnClock(0);
    EXPECT_EQ(Texts(*log), (std::vector<std::string>{"a1", "b1"})) << "no channel chosen: every line";

    RAZ::Object* beta = Button(log->channelBar, "PanelBeta");
    ASSERT_TRUE(beta);
    // a1 is already kept at this point. Choosing PanelBeta filters lines as they are read and does
    // not go back over the kept ones, so a1 stays in the final list.
    Press(*beta);
    EXPECT_TRUE(beta->CheckState(RAZ::Object::kSelected));
    Write(g_alpha, "a2");
    Write(g_beta, "b2", Debug::kLogError);
    Debug::Library::Output<true, false, false>(Key("NoSuchChannel"), Debug::kLogMessage, ArrayViewOfType<const char>("x"));
    // Two more presses switch the channel off and on again, leaving PanelBeta alone in the filter
    // for the tick. Of the three waiting lines a2 and x are dropped and b2 is kept.
    Press(*beta);
    Press(*beta);
    log->OnClock(0);
    EXPECT_EQ(Texts(*log), (std::vector<std::string>{"a1", "b1", "b2"}));

    const std::vector<std::pair<std::string, Key>> expected = {
        {"PanelAlpha", Key("")}, {"PanelBeta", Key("Warning")}, {"PanelBeta", Key("Error")}};
    for (u32 i = 0; i < expected.size(); ++i)
    {
        Reference<RAZ::Object> row(&log->OnCreateItem(i));
        EXPECT_EQ(KeyOf(*row), expected[i].first);
        EXPECT_EQ(ValueOf(*row), Texts(*log)[i]);
        // Both states are checked on each row, so a warning row that also carried Error would
        // fail, as would a plain row carrying either.
        for (const char* state : {"Warning", "Error"})
            EXPECT_EQ(row->CheckState(Key(std::string_view(state))), expected[i].second == Key(std::string_view(state)))
                << i << " " << state;
    }

    // An unknown channel reads "[Unknown]".
    log->filter.clear();
    log->Clear();
    // Writing by bare key, with no Namespace behind it, leaves no name to look up. The filter has
    // to be empty here, or this line would be dropped like the earlier x.
    Debug::Library::Output<true, false, false>(Key("NoSuchChannel"), Debug::kLogMessage, ArrayViewOfType<const char>("x"));
    log->OnClock(0);
    ASSERT_EQ(log->kept.size(), 1u);
    Reference<RAZ::Object> row(&log->OnCreateItem(0));
    EXPECT_EQ(KeyOf(*row), "[Unknown]");
    EXPECT_FALSE(log->lines.GetContent().Select(0)) << "rows are not selectable";
}

// Lines are UTF-8, as paths and script output are: a row reads the characters, and a line the
// ring cut inside a character ends before that character.
TEST_F(DebugPanelTest, RowsReadLinesAsUtf8)
{
    Reference<DebugPanel::LogView> log = Make<DebugPanel::LogView>();
    log->OnClock(0);
    log->Clear();
    // After 127 one-byte characters the C3 of the next character is byte 128 and its A9 is byte
    // 129. A cut after 128 bytes therefore splits the character, and only the filler may be shown.
    const std::string filler(127, 'x');
    // The cases cover sequences of two, three and four bytes. For example C3 A4 gives 3 * 64 + 36
    // = 228, which is U+00E4.
    const struct
    {
        std::string line;
        std::wstring shown;
    } cases[] = {
        {"compile my script \xC3\xA4.c", L"compile my script \u00E4.c"},
        {"[a.c] \xE2\x82\xAC \xF0\x9D\x84\x9E", L"[a.c] \u20AC \U0001D11E"},
        {filler + "\xC3\xA9tail", std::wstring(filler.begin(), filler.end())},
        // A byte that starts no sequence stands for itself: a Latin-1 name still reads.
        {"compile my script \xE4.c", L"compile my script \u00E4.c"},
    };
    for (const auto& c : cases)
        Write(g_alpha, c.line);
    log->OnClock(0);
    ASSERT_EQ(log->kept.size(), std::size(cases));
    for (u32 i = 0; i < std::size(cases); ++i)
    {
        Reference<RAZ::Object> row(&log->OnCreateItem(i));
        // ValueOf would narrow the text and lose the characters above one byte, so the label is
        // read directly.
        const Array<wchar_t> shown = RAZ::GetText(static_cast<RAZ::Object&>(*row->GetLastChild()));
        EXPECT_EQ(std::wstring(shown.begin(), shown.end()), cases[i].shown) << i;
    }
}

TEST_F(DebugPanelTest, KeptLinesAreCutToTheNewestAndClearKeepsOlderOnesAway)
{
    Reference<DebugPanel::LogView> log = Make<DebugPanel::LogView>();
    log->OnClock(0);
    log->Clear();
    // 600 lines between two ticks: the ring holds the newest 512, each shown once.
    for (int i = 0; i < 600; ++i)
        Write(g_alpha, "n" + std::to_string(i));
    log->OnClock(0);
    std::vector<std::string> texts = Texts(*log);
    ASSERT_EQ(texts.size(), 512u);
    // Of n0 to n599 the newest 512 remain, so the oldest is number 600 - 512 = 88.
    EXPECT_EQ(texts.front(), "n88");
    EXPECT_EQ(texts.back(), "n599");
    // The list control's item count has to follow the kept lines, since rows are created by index
    // into them.
    EXPECT_EQ(log->lines.GetContent().GetNumItem(), 512u);

    // The 513th line leaves the newest 256, oldest first.
    Write(g_alpha, "n600");
    log->OnClock(0);
    texts = Texts(*log);
    ASSERT_EQ(texts.size(), 256u);
    // n88 to n599 plus n600 make 513 lines. Keeping 256 that end at n600 makes the oldest 600 -
    // 255 = 345.
    EXPECT_EQ(texts.front(), "n345");
    EXPECT_EQ(texts.back(), "n600");

    Press(log->clear);
    EXPECT_TRUE(log->kept.empty());
    EXPECT_EQ(log->lines.GetContent().GetNumItem(), 0u);
    // A tick with nothing new written shows that clearing does not rewind the reading position in
    // the ring.
    log->OnClock(0);
    EXPECT_TRUE(log->kept.empty()) << "older lines stay away";
    Write(g_alpha, "later");
    log->OnClock(0);
    EXPECT_EQ(Texts(*log), (std::vector<std::string>{"later"}));
}

TEST_F(DebugPanelTest, ProfileDetailsAndReset)
{
    // The record is the channel key's four raw bytes. It must be stored before the view is made,
    // because the view is expected to come up with that channel already selected.
    settings->OnStoreObject(Address(Bytes::GetTypeIndex(), DebugPanel::kProfileRecord),
                            Reference<Object>(new (*Strova::Detail::kStandardAllocator) Bytes(Array<u8>(
                                ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&g_alpha.key.value), 4)))));
    // The profilers are globals, so their samples are cleared before any count is checked.
    g_first.Reset();
    g_second.Reset();
    Reference<DebugPanel::ProfileView> profile = Make<DebugPanel::ProfileView>();
    ASSERT_TRUE(profile->selected);
    EXPECT_EQ(profile->selected->channel, &g_alpha);
    profile->Reset();
    EXPECT_EQ(g_first.samples, 0u) << "nothing selected: Reset does nothing";

    // The list of profilers is checked only after this tick, and a row can be selected once it is
    // there.
    profile->OnClock(0);
    EXPECT_EQ(profile->profilers.GetContent().GetNumChildren(), 2u);
    ASSERT_TRUE(profile->profilers.GetContent().Select(1));
    EXPECT_EQ(profile->profiler, &g_second);
    // Samples 3.0 and 6.0 give a minimum of 3.0, a maximum of 6.0, a count of 2 and an average of
    // 9.0 / 2 = 4.5, in the order of the detail rows.
    g_second.AddSample(3.0);
    g_second.AddSample(6.0);
    profile->OnClock(0);
    EXPECT_EQ(ValueOf(*profile->detailRows[0]), "3.0");
    EXPECT_EQ(ValueOf(*profile->detailRows[1]), "6.0");
    EXPECT_EQ(ValueOf(*profile->detailRows[2]), "2");
    EXPECT_EQ(ValueOf(*profile->detailRows[3]), "4.5");

    profile->Reset();
    // After a reset the minimum is very large and the maximum very low, so any ordinary first
    // sample lies below the one and above the other.
    EXPECT_EQ(g_second.minimum, 4294967295.0);
    EXPECT_EQ(g_second.maximum, -4294967295.0);
    profile->OnClock(0);
    // With no samples the count and the average read as blank, not as zero.
    EXPECT_EQ(ValueOf(*profile->detailRows[2]), "");
    EXPECT_EQ(ValueOf(*profile->detailRows[3]), "");
    EXPECT_EQ(profile->profiler, &g_second) << "still selected after the redraw";

    profile = Reference<DebugPanel::ProfileView>();
    // The key is expected low byte first, while the record above was stored from memory as it lay,
    // so the two agree on a little-endian machine.
    EXPECT_EQ(Record(DebugPanel::kProfileRecord), (std::vector<u8>{u8(g_alpha.key.value), u8(g_alpha.key.value >> 8),
                                                                   u8(g_alpha.key.value >> 16), u8(g_alpha.key.value >> 24)}));
}

TEST_F(DebugPanelTest, ThePanelCarriesTheSheetsDebugIconForItsTab)
{
    Reference<RAZ::Object> panel = DebugPanel::Create(*settings, Sheet());
    const RAZ::Style* icons = Sheet().QueryChildByID(Key("Icon"), nullptr);
    ASSERT_TRUE(icons);
    Object* tab = nullptr;
    panel->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Style>(), Key()), tab);
    // Compares pointers: the panel must hand out the sheet's own style object, not an equal one.
    EXPECT_EQ(tab, icons->QueryChildByID(Key("Debug"), nullptr));
    // Without this check two null pointers would pass the comparison above.
    EXPECT_TRUE(tab);
}

TEST_F(DebugPanelTest, FilterNamespaceAndTabSurviveReopening)
{
    {
        // The inner scope destroys this panel before the records are read and a second one is
        // created from the same settings.
        Reference<RAZ::Object> panel = DebugPanel::Create(*settings, Sheet());
        DebugPanel& debug = static_cast<DebugPanel&>(*panel);
        ASSERT_EQ(debug.tabs.GetSize(), 3u);
        debug.pages->SetIndex(2);
        DebugPanel::LogView& log = static_cast<DebugPanel::LogView&>(debug.pages->GetItem(0));
        log.OnClock(0);
        RAZ::Object* beta = Button(log.channelBar, "PanelBeta");
        ASSERT_TRUE(beta);
        Press(*beta);
    }
    const u32 beta = g_beta.key.value;
    // Two 32-bit values, low byte first: the first is 0 and the second is the chosen tab index, 2.
    EXPECT_EQ(Record(DebugPanel::kTabRecord), (std::vector<u8>{0, 0, 0, 0, 2, 0, 0, 0}));
    // A 32-bit count of 1, followed by the one chosen channel key, low byte first.
    EXPECT_EQ(Record(Key(0x96353AB2u)), (std::vector<u8>{1, 0, 0, 0, u8(beta), u8(beta >> 8), u8(beta >> 16), u8(beta >> 24)}));

    Reference<RAZ::Object> panel = DebugPanel::Create(*settings, Sheet());
    DebugPanel& debug = static_cast<DebugPanel&>(*panel);
    EXPECT_EQ(debug.pages->GetIndex(), 2u);
    DebugPanel::LogView& log = static_cast<DebugPanel::LogView&>(debug.pages->GetItem(0));
    EXPECT_EQ(log.filter.size(), 1u);
    EXPECT_EQ(log.filter.count(beta), 1u);
    // The panel is released before the record is replaced, so nothing it stores while closing can
    // overwrite the index planted below.
    panel = Reference<RAZ::Object>();

    // An index out of range is ignored.
    settings->OnStoreObject(Address(Bytes::GetTypeIndex(), DebugPanel::kTabRecord),
                            Reference<Object>(new (*Strova::Detail::kStandardAllocator) Bytes(
                                Array<u8>(ArrayViewOfType<const u8>((const u8*)"\0\0\0\0\x07\0\0\0", 8)))));
    panel = DebugPanel::Create(*settings, Sheet());
    // The planted index is 7, but three tabs allow only 0 to 2, so the panel opens on the first
    // one.
    EXPECT_EQ(static_cast<DebugPanel&>(*panel).pages->GetIndex(), 0u);
}

TEST_F(DebugPanelTest, ResourcesShowMissingEntriesAsErrorsFontsAsFontAndTheLocators)
{
    registry = Reference<IDE::Global>(&IDE::Global::Enable(*settings, *pool, View()));
    {
        File::FileSystem::Lock lock(*fileSystem);
        // The callback ignores the stream and returns a plain Object, so the pool gets entries for
        // both paths although neither names a real resource.
        const File::ResourcePool::CreateFn create(
            [](const File::ResourcePool::Token&, File::InStream&) -> Object& { return *new (*Strova::Detail::kStandardAllocator) Object(); });
        for (const wchar_t* path : {L"/nowhere/missing.txt", L"/nowhere/face.ttf"})
            pool->RetrieveToken(lock, create, 7, View(path, u32(std::wcslen(path))), {});
    }
    Reference<DebugPanel::ResourcesView> view = Make<DebugPanel::ResourcesView>();
    view->Update();
    RAZ::Core::Object::BringUpToDate(*view);
    // Two slots more than the pool has entries, all null at first, so a row written past the end
    // would be noticed.
    std::vector<RAZ::Object*> rows(pool->GetNumItems() + 2, nullptr);
    view->OnPopulate(0, int(rows.size()), rows.data());
    bool sawText = false, sawFont = false;
    for (u32 i = 0; i < rows.size(); ++i)
    {
        if (i >= pool->GetNumItems())
        {
            EXPECT_EQ(rows[i], nullptr) << "rows past the pool's entries stay empty";
            continue;
        }
        // Fatal, because ValueOf dereferences the row.
        ASSERT_TRUE(rows[i]);
        const std::string value = ValueOf(*rows[i]);
        if (value == "/nowhere/missing.txt")
        {
            sawText = true;
            EXPECT_TRUE(rows[i]->CheckState(Key("Error")));
        }
        // A font entry shows this word in place of its path. Rows are found by value and not by
        // index, since the pool may hold other entries too.
        if (value == "font") sawFont = true;
    }
    EXPECT_TRUE(sawText);
    EXPECT_TRUE(sawFont);

    Reference<File::FileSystem::Locator> edited = IDE::Detail::CreateEditedResourceLocator(*settings);
    {
        File::FileSystem::Lock lock(*fileSystem);
        edited->Attach(lock, false);
    }
    // Pressing the button switches the view to mode 1, in which its rows stand for the file
    // system's locators.
    Press(view->locators);
    EXPECT_EQ(view->mode, 1u);
    RAZ::Core::Object::BringUpToDate(*view);
    // Held to the end of the test, so the locator list stays the same while it is counted and
    // while the rows are built from it.
    File::FileSystem::Lock lock(*fileSystem);
    u32 count = 0;
    for (const File::FileSystem::Locator& l : fileSystem->GetList())
    {
        (void)l;
        ++count;
    }
    EXPECT_EQ(view->rows.GetContent().GetNumItem(), count);
    std::vector<std::string> names;
    for (u32 i = 0; i < count; ++i)
        names.push_back(KeyOf(view->OnCreateLocatorItem(i)));
    EXPECT_NE(std::find(names.begin(), names.end(), "IDE"), names.end()) << "the edited-resource locator";
}
} // namespace
} // namespace IdeTest
