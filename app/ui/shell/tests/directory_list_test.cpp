// The directory list: order and filtering, type-ahead, selection, and the file operations on a
// temporary folder.
#include "app/ui/drag_manager.h"
#include "app/ui/shell/audition_bar.h"
#include "app/ui/shell/tests/browser_fixture.h"
#include "engine/global_notification.h"
#include "engine/players/audition.h"
#include "dsp/sample_ref.h"
#include "strova/file/log.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/focus.h"
#include "strova/glx/log.h"
#include "strova/glx/utilities.h"
#include "strova/glx/scenes.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"
#include "testing/captured_channel.h"
#include "testing/tool_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace ShellTest
{
namespace
{
using List = std::vector<std::string>;

class DirectoryFixture : public BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        browser->RegisterFileType(WView(L"wav"), *Tessaline::styles->browserSampleItem);
    }
    void Show(const std::string& folder) { browser->Open(Dir(folder).GetView(), true); }
    // The browser laid out at a size that shows a few rows only.
    void Lay()
    {
        browser->SetRect(RAZ::Rect(0, 0, 200, 120));
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*browser);
    }
    void Type(wchar_t c)
    {
        RAZ::KeyCharacterMsg typed(c);
        Tell(typed);
    }
};

TEST_F(DirectoryFixture, FoldersThenRegisteredFilesEachInCaseInsensitiveOrder)
{
    for (const char* name : {"d/b.wav", "d/A.WAV", "d/notes.txt"})
        Touch(name);
    Dir("d/Zeta");
    Dir("d/alpha");
    Show("d");
    EXPECT_EQ(Names(), (List{"alpha/", "Zeta/", "A.WAV", "b.wav"}));
    const auto& items = browser->GetDirectory().GetItems();
    EXPECT_EQ(items[0].style, Tessaline::styles->browserFolderItem);
    EXPECT_NE(items[0].style, items[2].style) << "the sheet names both";
    EXPECT_EQ(items[2].style, Tessaline::styles->browserSampleItem) << "extension matched in any case";
    EXPECT_EQ(Narrow(browser->GetDirectory().GetPath().GetView()), files.Native("d/"));

    Touch("case/b.wav");
    Touch("case/B.wav");
    Show("case");
    EXPECT_EQ(Names().size(), 2u) << "names that differ only in case are both shown";
}

TEST_F(DirectoryFixture, TypeAheadWrapsAndSpaceScrolls)
{
    for (const char* name : {"t/apple.wav", "t/Bass.wav", "t/beat.wav", "t/cue.wav"})
        Touch(name);
    Show("t");
    struct Step
    {
        wchar_t typed;
        std::vector<u32> selected;
    };
    const Step steps[] = {{L'b', {1}}, {L'B', {2}}, {L'b', {1}}, {L'z', {1}}, {L'c', {3}}, {L'a', {0}}};
    for (const Step& s : steps)
    {
        Type(s.typed);
        EXPECT_EQ(Selected(), s.selected) << static_cast<char>(s.typed);
    }
    RAZ::KeyCharacterMsg space(L' ');
    Tell(space);
    EXPECT_EQ(Selected(), (std::vector<u32>{0})) << "a space does not search";
}

TEST_F(DirectoryFixture, SelectionAuditionsOrOpensByTheBarsMode)
{
    browser->RegisterFileType(WView(L"sfz"), *Tessaline::styles->browserSampleItem);
    Touch("m/a.wav");
    Touch("m/b.sfz");
    Dir("m/sub");
    Show("m");
    struct Case
    {
        u8 mode;
        u32 index;
        std::vector<std::string> calls;
    };
    const std::string file = files.Native("m/a.wav");
    const Case cases[] = {{1, 1, {"audition " + file}}, {2, 1, {"open " + file}}, {3, 1, {"open " + file}},
                          {0, 1, {}},
                          {1, 0, {}},
                          // An instrument is no sample: auditioned it would only fail to load.
                          {1, 2, {}}, {2, 2, {"open " + files.Native("m/b.sfz")}}};
    for (const Case& c : cases)
    {
        bar->mode = c.mode;
        bar->calls.clear();
        browser->GetDirectory().GetList().SelectNone();
        browser->GetDirectory().GetList().Select(c.index);
        EXPECT_EQ(bar->calls, c.calls) << "mode " << int(c.mode) << " item " << c.index;
    }
    bar->mode = 1;
    bar->calls.clear();
    browser->Open(AppTest::Wide(file).GetView(), false);
    EXPECT_EQ(Selected(), (std::vector<u32>{1}));
    EXPECT_TRUE(bar->calls.empty()) << "opening a file selects it without auditioning it";
}

// Command+A and Shift ranges ask for many rows in one action: in a folder of thousands, a call
// per row loaded (or opened) every file in turn. Only a range's own target is a pick.
TEST_F(DirectoryFixture, SelectingManyAtOnceAuditionsOnlyTheRowSteppedTo)
{
    for (const char* name : {"many/a.wav", "many/b.wav", "many/c.wav"})
        Touch(name);
    Show("many");
    RAZ::Vector& list = browser->GetDirectory().GetList();
    const auto file = [&](const char* name) { return files.Native(std::string("many/") + name); };
    const auto press = [&](System::KeyCode code, u8 modifiers) {
        System::OSX::App::Acquire().m_modifiers = modifiers;
        RAZ::KeyDownMsg key(code, false, Flags<u8>(0));
        const bool taken = list.OnMessage(list, key);
        System::OSX::App::Acquire().m_modifiers = 0;
        return taken;
    };
    struct Case
    {
        const char* what;
        std::vector<u32> from;
        System::KeyCode key;
        u8 modifiers;
        std::vector<u32> selected;
        std::vector<std::string> audition;
    };
    const Case cases[] = {
        {"Command+A", {1}, System::kKeyA, System::kModifierCommand, {0, 1, 2}, {}},
        {"Shift+Down", {0}, System::kKeyDown, System::kModifierShift, {0, 1}, {"audition " + file("b.wav")}},
        {"Shift+Up", {2}, System::kKeyUp, System::kModifierShift, {1, 2}, {"audition " + file("b.wav")}},
        {"Down", {0}, System::kKeyDown, 0, {1}, {"audition " + file("b.wav")}},
    };
    for (u8 mode : {1, 2})
        for (const Case& c : cases)
        {
            list.SelectNone();
            for (u32 i : c.from)
                list.Select(i);
            bar->mode = mode;
            bar->calls.clear();
            EXPECT_TRUE(press(c.key, c.modifiers)) << c.what;
            EXPECT_EQ(Selected(), c.selected) << c.what;
            std::vector<std::string> expected = c.audition;
            if (mode == 2)
                for (std::string& call : expected)
                    call.replace(0, 8, "open");
            EXPECT_EQ(bar->calls, expected) << c.what << " in mode " << int(mode);
        }
}

// Left to itself the browser makes the real audition bar in its footer: a file selected in the
// audition mode plays through the instance's player, and in cycle mode opening it ends that.
TEST_F(DirectoryFixture, TheFooterHoldsTheRealAuditionBar)
{
    Tessaline::g_createauditionbar = bars.previous;
    browser =
        Reference<FileBrowser>(new (*Strova::Detail::kStandardAllocator) FileBrowser(*instance, *hints));
    browser->RegisterFileType(WView(L"wav"), *Tessaline::styles->browserSampleItem);
    auto* real = dynamic_cast<Tessaline::AuditionBar*>(browser->GetAuditionBar());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(&real->GetParent().GetStyle(), Tessaline::styles->browserFooter);
    Dir("r");
    ASSERT_EQ(Testing::RunTool(Testing::ToolPath("sox", "sox") + " -n -r 44100 -c 2 -b 16 " +
                               files.Native("r/a.wav") + " synth 0.5 sine 440"),
              0);
    Show("r");
    ASSERT_EQ(Names(), (List{"a.wav"}));
    Tessaline::Engine::Audition& player = instance->GetAudition();
    real->mode = Tessaline::AuditionBar::kModeAudition;
    browser->GetDirectory().GetList().Select(0);
    EXPECT_TRUE(player.Playing());
    real->mode = Tessaline::AuditionBar::kModeCycle;
    browser->GetDirectory().GetList().SelectNone();
    browser->GetDirectory().GetList().Select(0);
    EXPECT_FALSE(player.Playing());
}

TEST_F(DirectoryFixture, LoadEntersFoldersAndOpensFiles)
{
    Touch("l/a.wav");
    Dir("l/sub");
    Show("l");
    RAZ::Event load(RAZ::kListLoad);
    Data::Detail::Setter<const u32>::Store(load, RAZ::Keys::kIndex, 1u);
    EXPECT_TRUE(Tell(load));
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"open " + files.Native("l/a.wav")}));
    RAZ::Event enter(RAZ::kListLoad);
    Data::Detail::Setter<const u32>::Store(enter, RAZ::Keys::kIndex, 0u);
    EXPECT_TRUE(Tell(enter));
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Native("l/sub/"));
}

// Folders nest past the longest path the system takes: the last folder it can open still lists
// its sub-folder, which cannot be entered; loading it, or Right on it, says so and stays.
TEST_F(DirectoryFixture, AListedFolderPastTheLongestPathIsSaidNotToOpen)
{
    const std::string name(200, 'n'), last(255, 's');
    std::string shown = files.Native();
    std::vector<int> handles{open(shown.c_str(), O_RDONLY | O_DIRECTORY)};
    // Down to the deepest folder whose path, with its stroke, the system still takes.
    while (shown.size() + name.size() + 2 < PATH_MAX)
    {
        ASSERT_EQ(mkdirat(handles.back(), name.c_str(), 0755), 0);
        handles.push_back(openat(handles.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        shown += "/" + name;
    }
    ASSERT_EQ(mkdirat(handles.back(), last.c_str(), 0755), 0);
    browser->Open(AppTest::Wide(shown + "/").GetView(), false);
    ASSERT_EQ(Narrow(browser->GetPath().GetView()), shown + "/");
    ASSERT_EQ(Names(), (List{last + "/"}));

    static std::vector<std::string> posted;
    posted.clear();
    const Tessaline::GlobalNotificationSink previous = Tessaline::InstallGlobalNotification(
        [](ArrayViewOfType<const wchar_t> text) { posted.push_back(Narrow(text)); });
    RAZ::Event load(RAZ::kListLoad);
    Data::Detail::Setter<const u32>::Store(load, RAZ::Keys::kIndex, 0u);
    EXPECT_TRUE(Tell(load));
    SelectOnly({0});
    RAZ::KeyDownMsg right(System::kKeyRight, false, Flags<u8>(0));
    EXPECT_TRUE(Tell(right));
    Tessaline::InstallGlobalNotification(previous);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), shown + "/");
    const std::string said = "The folder " + last + " cannot be opened";
    EXPECT_EQ(posted, (List{said, said}));

    // The tree is taken down from the bottom: its paths are too long for a removal by name.
    for (size_t i = handles.size(); i-- > 0;)
    {
        EXPECT_EQ(unlinkat(handles[i], i + 1 == handles.size() ? last.c_str() : name.c_str(), AT_REMOVEDIR), 0);
        close(handles[i]);
    }
}

TEST_F(DirectoryFixture, RightClickOffersTheMenuOutsideFactoryFolders)
{
    Touch("plain/a.wav");
    WriteFile("shared/Factory/a.wav", "x");
    struct Case
    {
        std::string folder;
        bool select;
        int menus;
    };
    // The shared application-data folder holds factory content: nothing there can be deleted.
    const Case cases[] = {{"plain", true, 1}, {"plain", false, 0}, {"shared/Factory", true, 0}};
    for (const Case& c : cases)
    {
        if (c.folder == "plain")
            Show(c.folder);
        else
            browser->Open(Folder(c.folder + "/").GetView(), true);
        ASSERT_EQ(Names(), (List{"a.wav"}));
        if (c.select) SelectOnly({0});
        Testing::CapturedChannel menus(RAZ::log);
        RAZ::MouseDownMsg right(true, false);
        RAZ::Object& row = browser->GetDirectory().OnCreateItem(0);
        Reference<RAZ::Object> held(&row);
        row.SetParent(browser->GetDirectory().GetList());
        EXPECT_TRUE(browser->GetDirectory().OnMessage(row, right));
        EXPECT_EQ(menus.Count("OpenContextMenu"), c.menus) << c.folder << " " << c.select;
        RAZ::CloseContextMenu();
    }
}

TEST_F(DirectoryFixture, NewFolderTakesTheNextFreeNumber)
{
    Dir("n/New Folder");
    Dir("n/New Folder 1");
    Dir("n/New Folder 3");
    Show("n");
    browser->GetDirectory().CreateFolder();
    EXPECT_TRUE(Has("n/New Folder 2"));
    EXPECT_FALSE(Has("n/New Folder 4"));
}

TEST_F(DirectoryFixture, DeleteRemovesOnlyTheSelectedFiles)
{
    for (const char* name : {"x/a.wav", "x/b.wav", "x/c.wav"})
        Touch(name);
    Dir("x/keep");
    Show("x");
    ASSERT_EQ(Names(), (List{"keep/", "a.wav", "b.wav", "c.wav"}));
    SelectOnly({0, 1, 3});
    browser->GetDirectory().DeleteSelection();
    EXPECT_TRUE(Has("x/keep"));
    EXPECT_FALSE(Has("x/a.wav"));
    EXPECT_TRUE(Has("x/b.wav"));
    EXPECT_FALSE(Has("x/c.wav"));
}

TEST_F(DirectoryFixture, RenameRefusesNamesThatLeaveTheFolderOrReplace)
{
    Touch("r/a.wav", "A");
    Touch("r/b.wav", "B");
    Show("r");
    // Each rename shows the folder again in a new list: the one shown is asked each time.
    for (const wchar_t* name : {L"", L".", L"..", L"../x", L"a/b", L"/tmp/x", L"b.wav"})
    {
        browser->GetDirectory().CompleteRename(WText(L"a.wav"), WText(name));
        EXPECT_TRUE(Has("r/a.wav")) << Narrow(WView(name));
        EXPECT_EQ(files.Read("r/b.wav"), "B") << Narrow(WView(name));
        EXPECT_FALSE(Has("x")) << "nothing left the folder";
    }
    WText withNul(L"c.wav");
    withNul[1] = 0;
    browser->GetDirectory().CompleteRename(WText(L"a.wav"), withNul);
    EXPECT_TRUE(Has("r/a.wav")) << "a NUL inside the name";
    browser->GetDirectory().CompleteRename(WText(L"a.wav"), WText(L"c.wav"));
    EXPECT_FALSE(Has("r/a.wav"));
    EXPECT_EQ(files.Read("r/c.wav"), "A");
    EXPECT_EQ(Names(), (List{"b.wav", "c.wav"})) << "the folder is shown again";
}

TEST_F(DirectoryFixture, MoveFilesGoesIntoTheSubFolderWithoutReplacing)
{
    Touch("v/a.wav", "A");
    Touch("v/in/b.wav", "old");
    Touch("elsewhere/b.wav", "new");
    Show("v");
    Tessaline::FolderList paths;
    paths.Push(AppTest::Wide(files.Native("v/a.wav")));
    paths.Push(AppTest::Wide(files.Native("elsewhere/b.wav")));
    browser->GetDirectory().MoveFiles(WView(L"in"), paths);
    EXPECT_EQ(files.Read("v/in/a.wav"), "A");
    EXPECT_EQ(files.Read("v/in/b.wav"), "old");
    EXPECT_TRUE(Has("elsewhere/b.wav"));
}

TEST_F(DirectoryFixture, DragCarriesSamplesElsePaths)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Dir("g");
    // 16-bit: the sample library does not read sox's default 32-bit integer WAV.
    ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", files.Native("g/a.wav"), "synth", "0.5",
                                   "sine", "440"})
                  .status,
              0);
    Touch("g/x.wav", "plain text, not a sound");
    Touch("g/y.tsfx", "an effect preset");
    browser->RegisterFileType(WView(L"tsfx"));
    Dir("g/sub");
    Show("g");
    ASSERT_EQ(Names(), (List{"sub/", "a.wav", "x.wav", "y.tsfx"}));
    RAZ::Vector& list = browser->GetDirectory().GetList();
    const auto drag = [&](std::initializer_list<u32> selected)
    {
        SelectOnly(selected);
        RAZ::Event start(RAZ::kListDrag);
        Data::Detail::Setter<const u32>::Store(start, RAZ::Keys::kIndex, *selected.begin());
        EXPECT_TRUE(Tell(start));
    };
    drag({0, 1, 2});
    const DSP::SampleRefList* samples = RAZ::GetDragPayload<DSP::SampleRefList>(list);
    ASSERT_NE(samples, nullptr) << "a sample among the selection: samples only";
    ASSERT_EQ(samples->GetValue().GetSize(), 1u);
    EXPECT_EQ(samples->GetValue()[0].span, 0xFFFFFFFFu);
    Strova::Object* factory = nullptr;
    list.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Tessaline::DragManager::CursorFactory>>(),
                               Tessaline::DragManager::kDragCursor),
                       factory);
    ASSERT_NE(factory, nullptr) << "the drag cursor comes from the list";
    RAZ::Object& cursor = static_cast<ObjectOf<Tessaline::DragManager::CursorFactory>*>(factory)->GetValue()();
    EXPECT_EQ(Narrow(RAZ::GetText(cursor).GetView()), "sub") << "the item under the pointer";
    // The pane keeps a list for a few folders after it is left: the samples read for a drag of
    // a whole folder stayed in memory with it, long after the drag had ended.
    Reference<const DSP::Sample> sample(samples->GetValue()[0].sample);
    const u32 during = sample->GetRetainCount();
    list.CancelDrag();
    EXPECT_EQ(RAZ::GetDragPayload<DSP::SampleRefList>(list), nullptr);
    EXPECT_EQ(sample->GetRetainCount(), during - 1) << "the list still holds the dragged sample";

    drag({2});
    const Tessaline::DragFilesPayload* paths = RAZ::GetDragPayload<Tessaline::DragFilesPayload>(list);
    ASSERT_NE(paths, nullptr) << "a text file named x.wav drags as a path";
    ASSERT_EQ(paths->GetValue().GetSize(), 1u);
    EXPECT_EQ(Narrow(paths->GetValue()[0].GetView()), files.Native("g/x.wav"));
    list.CancelDrag();

    // A preset is no sample: it drags as its path without being read as one, which would
    // only log that it could not be loaded.
    Testing::CapturedChannel log(Strova::File::log);
    drag({3});
    paths = RAZ::GetDragPayload<Tessaline::DragFilesPayload>(list);
    ASSERT_NE(paths, nullptr);
    ASSERT_EQ(paths->GetValue().GetSize(), 1u);
    EXPECT_EQ(Narrow(paths->GetValue()[0].GetView()), files.Native("g/y.tsfx"));
    EXPECT_EQ(log.Count("not loaded"), 0) << "the preset was tried as a sample";
    list.CancelDrag();
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
TEST_F(DirectoryFixture, GoingBackUpSelectsTheFolderLeftAndRestoresTheScroll)
{
    for (int i = 0; i < 60; ++i)
        Touch("s/f" + std::to_string(100 + i) + ".wav");
    Dir("s/zz");
    Show("s");
    Lay();
    browser->GetDirectory().GetView().SetOffset(RAZ::Point(0.0f, 200.0f));
    const float scrolled = browser->GetDirectory().GetView().GetOffset().y;
    ASSERT_GT(scrolled, 0.0f) << "the list scrolls";
    const u32 level = browser->GetLevel();
    browser->Open(Dir("s/zz").GetView(), false);
    EXPECT_EQ(browser->GetBreadcrumb()[level].scroll, scrolled) << "kept on leaving";
    RAZ::MouseDownMsg press(false, false);
    browser->OnMessage(browser->GetBackButton(), press);
    Lay();
    EXPECT_EQ(browser->GetLevel(), level);
    EXPECT_EQ(Selected(), (std::vector<u32>{0})) << "zz, the folder just left";
    EXPECT_EQ(browser->GetDirectory().GetView().GetOffset().y, scrolled);
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
// A change on disk rebuilds the list: the user's place in it stays, the files they had selected
// stay selected where they still exist, and re-selecting them opens or auditions nothing.
TEST_F(DirectoryFixture, ARefreshKeepsTheSelectionAndTheScroll)
{
    for (int i = 0; i < 60; ++i)
        Touch("r/f" + std::to_string(100 + i) + ".wav");
    const WText folder = Dir("r");
    // Back from a sub-folder: the new list of r selects zz, which the user then leaves.
    browser->Open(Dir("r/zz").GetView(), false);
    browser->SetLevel(browser->GetLevel() - 1);
    Lay();
    const auto selectedNames = [&]
    {
        List names;
        for (u32 i : Selected())
            names.push_back(Narrow(browser->GetDirectory().GetItems()[i].name.GetView()));
        return names;
    };
    ASSERT_EQ(selectedNames(), (List{"zz"}));
    SelectOnly({51, 53, 56});
    browser->GetDirectory().GetView().SetOffset(RAZ::Point(0.0f, 200.0f));
    const float scrolled = browser->GetDirectory().GetView().GetOffset().y;
    ASSERT_GT(scrolled, 0.0f) << "the list scrolls";
    ASSERT_EQ(selectedNames(), (List{"f150.wav", "f152.wav", "f155.wav"}));

    bar->mode = 2;
    bar->calls.clear();
    // A file before them moves every row down one; a selected file goes away.
    Touch("r/a.wav");
    std::filesystem::remove(files.Native("r/f152.wav"));
    browser->OnRefresh(folder, 7);
    Lay();
    ASSERT_EQ(Names().size(), 61u);
    EXPECT_EQ(selectedNames(), (List{"f150.wav", "f155.wav"})) << "only what the user selected";
    EXPECT_EQ(browser->GetDirectory().GetView().GetOffset().y, scrolled);
    EXPECT_TRUE(bar->calls.empty()) << "in cycle mode a re-selected file would be opened";

    // Leaving the folder and coming back is no refresh: the new list starts afresh.
    browser->Open(Dir("other").GetView(), false);
    browser->Open(folder.GetView(), false);
    Lay();
    EXPECT_TRUE(Selected().empty());
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
// Typed as the window gets it from the platform: the key first, its character only when the key
// was taken. Digits and letters past Z have no key code of their own.
TEST_F(DirectoryFixture, TypeAheadFindsNamesThatStartWithADigitOrAnAccentedLetter)
{
    for (const char* name : {"k/alpha.wav", "k/beta.wav", "k/808 bass.wav", "k/01 intro.wav"})
        Touch(name);
    Dir("k/\u00dcber");
    Show("k");
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    window->SetContent(*browser);
    RAZ::Detail::UpdateNow(*browser);
    browser->GetDirectory().GetList().Focus();
    System::OSX::App& app = System::OSX::App::Acquire();
    app.m_modifiers = 0;
    double time = 1000.0;
    const auto type = [&](wchar_t c)
    {
        System::KeyEvent event;
        event.unmodified = event.character = c;
        event.hasCharacters = true;
        event.timestamp = time += 1.0;
        app.KeyPress(*window, event);
        app.KeyRelease(*window, c);
    };
    const auto selectedName = [&]
    {
        const std::vector<u32> selected = Selected();
        return selected.size() == 1 ? Narrow(browser->GetDirectory().GetItems()[selected[0]].name.GetView())
                                    : std::string("(") + std::to_string(selected.size()) + ")";
    };
    struct Step
    {
        wchar_t typed;
        const char* selected;
    };
    const Step steps[] = {{L'b', "beta.wav"}, {L'8', "808 bass.wav"}, {L'0', "01 intro.wav"},
                          {L'\u00fc', "\xdc" "ber"}, {L'a', "alpha.wav"}};
    for (const Step& s : steps)
    {
        type(s.typed);
        EXPECT_EQ(selectedName(), s.selected) << int(s.typed);
    }
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
// A rename, kept or given up, shows the same folder again: the new list takes the old one's place
// without the slide of entering a folder, keeps the scroll and the selection (under the new name),
// takes the keyboard focus for type-ahead, and shows every row's name, the edited one's included.
TEST_F(DirectoryFixture, ARenameRedrawsTheListInPlace)
{
    for (int i = 0; i < 40; ++i)
        Touch("n/f" + std::to_string(100 + i) + ".wav");
    struct Case
    {
        const wchar_t* typed;
        System::KeyCode end;
        const char* selected;
        const char* absent;
    };
    const Case cases[] = {{L"f117b.wav", System::kKeyReturn, "f117b.wav", "n/f117.wav"},
                          {L"", System::kKeyReturn, "f117.wav", nullptr},
                          {L"x.wav", System::kKeyEscape, "f117.wav", "n/x.wav"},
                          // A press elsewhere ends the edit: the focus stays where it went.
                          {L"f117c.wav", System::kKeyNone, "f117c.wav", "n/f117.wav"}};
    Reference<RAZ::Object> elsewhere(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(WView(c.typed)) + (c.end == System::kKeyEscape ? " cancelled" : ""));
        Show("n");
        Lay();
        browser->GetDirectory().GetView().SetOffset(RAZ::Point(0.0f, 300.0f));
        Lay();
        const float scrolled = browser->GetDirectory().GetView().GetOffset().y;
        ASSERT_GT(scrolled, 0.0f);
        const u32 row = static_cast<u32>(browser->GetDirectory().GetList().first) + 2;
        ASSERT_EQ(row, 17u) << "a row in view";
        SelectOnly({row});
        Reference<FileBrowser::Directory> shown(&browser->GetDirectory());
        RAZ::Object& pane = shown->GetParent();
        shown->Rename();
        RAZ::Vector& before = shown->GetList();
        RAZ::Core::Object* edit = before.live[row - static_cast<u32>(before.first)]->GetLastChild();
        ASSERT_TRUE(edit && edit->Is<RAZ::TextEdit>()) << "the edit is open";
        RAZ::Object& field = static_cast<RAZ::TextEdit*>(edit)->GetContent();
        for (const wchar_t* t = c.typed; *t; ++t)
        {
            RAZ::KeyDownMsg key(System::kKeyNone, false, Flags<u8>{0});
            field.Emit(key);
            RAZ::KeyCharacterMsg character(*t);
            field.Emit(character);
        }
        if (c.end == System::kKeyNone)
            elsewhere->Focus();
        else
        {
            RAZ::KeyDownMsg end(c.end, false, Flags<u8>{0});
            field.Emit(end);
        }
        Lay();

        // A list read again after a rename, or the same one when nothing changed on disk.
        FileBrowser::Directory& fresh = browser->GetDirectory();
        if (&fresh != shown.Get())
        {
            EXPECT_EQ(fresh.position, RAZ::Point(0.0f, 0.0f)) << "no slide";
            EXPECT_FLOAT_EQ(RAZ::GetOpacity(fresh, Tessaline::Detail::AniPane::kAnimationID), 1.0f);
            EXPECT_NE(&shown->GetParent(), &pane) << "the list it replaces leaves at once";
        }
        EXPECT_EQ(&fresh != shown.Get(), c.absent && *c.typed && c.end != System::kKeyEscape)
            << "read again only after a rename";
        EXPECT_EQ(fresh.GetView().GetOffset().y, scrolled);
        ASSERT_EQ(Selected(), (std::vector<u32>{row}));
        EXPECT_EQ(Narrow(fresh.GetItems()[row].name.GetView()), c.selected);
        if (c.absent)
        {
            EXPECT_FALSE(Has(c.absent));
        }
        bool inList = false;
        for (const RAZ::Object* o = &RAZ::Core::desktop->GetFocus(); !RAZ::Detail::IsNull(*o); o = &o->GetParent())
            inList = inList || o == &fresh;
        if (c.end == System::kKeyNone)
        {
            EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), elsewhere.Get());
        }
        else
        {
            EXPECT_TRUE(inList) << "typing goes on to the list";
        }
        RAZ::Vector& list = fresh.GetList();
        u32 rows = 0;
        for (u32 k = 0; k < list.live.GetSize(); ++k)
            if (list.live[k])
            {
                ++rows;
                EXPECT_EQ(Narrow(RAZ::GetText(*list.live[k]).GetView()),
                          Narrow(fresh.GetItems()[static_cast<u32>(list.first) + k].name.GetView()));
            }
        EXPECT_GT(rows, 0u);
        if (c.selected != std::string("f117.wav"))
            std::filesystem::rename(files.Native(std::string("n/") + c.selected), files.Native("n/f117.wav"));
    }
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
// Hiding the Files pane and showing it again leaves the list as the user had it: the selected
// files and the scroll, with no slide as if the folder were entered; a file written while it
// was hidden is listed.
TEST_F(DirectoryFixture, ThePaneShownAgainKeepsTheSelectionAndTheScroll)
{
    for (int i = 0; i < 60; ++i)
        Touch("h/f" + std::to_string(100 + i) + ".wav");
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    window->SetContent(*browser);
    Show("h");
    Lay();
    SelectOnly({41, 44});
    browser->GetDirectory().GetView().SetOffset(RAZ::Point(0.0f, 300.0f));
    Lay();
    const float scrolled = browser->GetDirectory().GetView().GetOffset().y;
    ASSERT_GT(scrolled, 0.0f) << "the list scrolls";
    RAZ::Object& pane = browser->GetDirectory().GetParent();

    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    Touch("h/a.wav");
    window->SetContent(*browser);
    Lay();
    FileBrowser::Directory& shown = browser->GetDirectory();
    EXPECT_EQ(Names().size(), 61u) << "read again";
    List selected;
    for (u32 i : Selected())
        selected.push_back(Narrow(shown.GetItems()[i].name.GetView()));
    EXPECT_EQ(selected, (List{"f141.wav", "f144.wav"}));
    EXPECT_EQ(shown.GetView().GetOffset().y, scrolled);
    EXPECT_EQ(shown.position, RAZ::Point(0.0f, 0.0f)) << "no slide";
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(shown, Tessaline::Detail::AniPane::kAnimationID), 1.0f);
    EXPECT_EQ(&shown.GetParent(), &pane);
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
} // namespace
} // namespace ShellTest
