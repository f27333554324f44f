// The file browser: breadcrumb, state record, sound packs, favourites and drops.
#include "app/folders.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/tests/browser_fixture.h"
#include "engine/global_notification.h"
#include "quib/folder_monitor.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/scenes.h"
#include "strova/glx/window.h"
#include "strova/file/file_library.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"
#include "testing/fake_main_view.h"
#include "testing/tool_runner.h"

#include <algorithm>

#include <cstdio>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShellTest
{
namespace
{
using Texts = std::vector<std::string>;

// Cuts at the strokes and drops them: "/Users/a/" gives "", "Users", "a". Text after the last
// stroke is added if there is some, so a closing stroke leaves no empty part at the end.
std::vector<std::string> Split(const std::string& folder)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < folder.size(); ++i)
        if (folder[i] == '/')
        {
            parts.push_back(folder.substr(start, i - start));
            start = i + 1;
        }
    if (start < folder.size()) parts.push_back(folder.substr(start));
    return parts;
}

// Writes two lower case digits a byte with nothing between, the form of python's hex(), so that a
// failed comparison shows both records readably.
std::string Hex(const Array<u8>& bytes)
{
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (u8 b : bytes)
    {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Reads digits in pairs and passes over a lone last one: "0a1" gives the single byte 0x0a, and an
// empty string gives no bytes. A pair that does not start with a number makes stoi throw, which
// fails the test.
Array<u8> FromHex(const std::string& hex)
{
    Array<u8> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.Push(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Goes down, up, down again and then sideways. The five crumbs are the volume, three folders and
// an empty terminator, so the deepest level is 3 and not 4.
TEST_F(BrowserFixture, BreadcrumbFollowsVolumeAndKeepsDeeperLevels)
{
    // The temporary folder is mounted: its path is the volume part of level 0.
    MountOnly({files.Path()});
    Dir("Users/a/b");
    Dir("Users/x");
    browser->Open(Dir("Users/a/b").GetView(), false);
    EXPECT_EQ(Crumbs(), (Texts{files.Path(), "Users", "a", "b", ""}));
    EXPECT_EQ(browser->GetLevel(), 3u);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Path() + "/Users/a/b/");

    // "Users/a" is the front part of the trail already held, so the level moves from 3 to 2 and
    // the crumb "b" is kept for the way back.
    browser->Open(Dir("Users/a").GetView(), false);
    EXPECT_EQ(Crumbs().size(), 5u) << "the folder below stays";
    EXPECT_EQ(browser->GetLevel(), 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b/"}));
    EXPECT_EQ(Selected(), (std::vector<u32>{0})) << "the folder just left is selected";

    // Right with the command modifier goes back down to the deepest folder.
    System::OSX::App::Acquire().m_modifiers = System::kModifierCommand;
    // The message carries no modifier itself; the command key is held in the application's global
    // state, which is cleared right after so that later keys are plain ones.
    RAZ::KeyDownMsg right(System::kKeyRight, false, Flags<u8>(0));
    EXPECT_TRUE(Tell(right));
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_EQ(browser->GetLevel(), 3u);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Path() + "/Users/a/b/");
    // "x" takes the place of "a", and what lay below "a" does not belong to it: the trail shrinks
    // to four crumbs, with level 2 as the deepest.
    browser->Open(Dir("Users/x").GetView(), false);
    EXPECT_EQ(Crumbs(), (Texts{files.Path(), "Users", "x", ""}));
    EXPECT_EQ(browser->GetLevel(), 2u);
}

// With no volume to take up the front of the path, the folders from the root down become crumbs of
// their own. Split works out the expected list, so the test holds at whatever depth the temporary
// folder lies.
TEST_F(BrowserFixture, WithoutAVolumeTheFolderSplitsFromTheRoot)
{
    browser->Open(Dir("Users/a/b").GetView(), false);
    Texts expected = Split(files.Path() + "/Users/a/b/");
    // Split leaves nothing behind the closing stroke, so the empty terminator that the browser
    // keeps after the deepest folder is added by hand.
    expected.push_back("");
    EXPECT_EQ(Crumbs(), expected);
    EXPECT_EQ(Crumbs().front(), "") << "a leading stroke gives an empty first part";
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Path() + "/Users/a/b/");
}

// The root volume is listed as "//": reached from its menu entry or by going back, the root is
// one folder, with one breadcrumb and the volume's name; a doubled stroke anywhere names the same folder.
TEST_F(BrowserFixture, TheRootIsOneFolderHoweverItIsReached)
{
    MountOnly({"/"});
    ASSERT_EQ(Narrow(Get<0>(Strova::File::GetVolumes()[0]).GetView()), "//");
    // The volume's element 0 is its path and element 1 the name shown. The name must not be empty,
    // or an empty popup would pass the label checks below.
    const std::string rootName = Narrow(Get<1>(Strova::File::GetVolumes()[0]).GetView());
    ASSERT_FALSE(rootName.empty());
    const auto label = [this] { return Narrow(RAZ::GetText(browser->GetLocationPopup()).GetView()); };

    browser->Open(Dir("a/b").GetView(), false);
    // The trail as it was at the bottom; reaching the root by the volume's entry has to leave it
    // equal to this and move the level alone.
    const Texts deep = Crumbs();
    browser->SetLevel(0);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), "/");
    EXPECT_EQ(label(), rootName) << "back at the root";

    browser->Open(Get<0>(Strova::File::GetVolumes()[0]).GetView(), false);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), "/");
    EXPECT_EQ(Crumbs(), deep) << "the same root: the folders below stay";
    EXPECT_EQ(label(), rootName) << "opened from the volume's entry";

    // Doubles the stroke in two places at once, in front of the whole path and in its middle, and
    // expects the trail and path of the plain spelling.
    const std::string doubled = "/" + files.Path() + "//a/b/";
    browser->Open(AppTest::Wide(doubled).GetView(), false);
    EXPECT_EQ(Crumbs(), deep);
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Path() + "/a/b/");
    EXPECT_EQ(label(), "b");
}

// Covers both ways to lead nowhere: a folder that does not exist and a file whose folder does not
// exist. A good folder is opened first, so that a trail cleared or cut by a failed Open would
// show.
TEST_F(BrowserFixture, MissingFolderAndFileOfMissingFolderChangeNothing)
{
    browser->Open(Dir("here").GetView(), false);
    const Texts before = Crumbs();
    browser->Open(AppTest::Wide(files.Native("gone/")).GetView(), false);
    browser->Open(AppTest::Wide(files.Native("gone/x.wav")).GetView(), false);
    EXPECT_EQ(Crumbs(), before);
}

// The expected bytes come from outside the program, because a mistake made alike in Encode and
// Decode would pass a plain round trip. The entry 'Users' takes 2 + 10 + 4 = 16 bytes, and the
// whole record 4 + 6 + 16 + 12 + 8 + 6 + 4 = 56.
TEST_F(BrowserFixture, StateRecordRoundTripsAgainstPythonStruct)
{
    // The record as python's struct writes it: count, then per entry the u16 count, the units
    // and the f32 scroll, then the level.
    const std::string hex = Testing::PythonOutput(
        "import struct\n"
        "entries = [('', 0.0), ('Users', 12.5), ('\\u00e9t\\u00e9', -3.25), ('b', 0.0), ('', 0.0)]\n"
        "out = struct.pack('<I', len(entries))\n"
        "for name, scroll in entries:\n"
        "    units = name.encode('utf-16-le')\n"
        "    out += struct.pack('<H', len(units) // 2) + units + struct.pack('<f', scroll)\n"
        "out += struct.pack('<I', 2)\n"
        "print(out.hex())\n");
    // The script's print ends in a newline, which is cut off before the digits are read in pairs.
    const Array<u8> record = FromHex(hex.substr(0, hex.find('\n')));
    // Count and level alone make 8 bytes, so a record with entries is longer; a script that
    // printed nothing stops the test here.
    ASSERT_GT(record.GetSize(), 8u);
    Data::Decoder decoder(record.GetView());
    browser->Decode(decoder);
    EXPECT_EQ(browser->GetLevel(), 2u);
    // Entry 1 is 'Users'. 12.5 has an exact f32 form, so comparing with plain equality is sound.
    EXPECT_EQ(browser->GetBreadcrumb()[1].scroll, 12.5f);
    Array<u8> again;
    Data::Encoder encoder(again);
    browser->Encode(encoder);
    EXPECT_EQ(Hex(again), Hex(record)) << "byte for byte";
}

// A bad record has to be refused as a whole. Trail and level are compared after every case, so a
// decoder that changed one of them before it came upon the error would fail.
TEST_F(BrowserFixture, StateRecordsThatNameNoFolderChangeNothing)
{
    browser->Open(Dir("kept/inner").GetView(), false);
    const Texts before = Crumbs();
    const u32 level = browser->GetLevel();
    // Builds a record in the layout of the python script above, with scrolls of 0. The level is
    // written as given and not held against the names, which is how the wrong levels below are
    // made.
    const auto record = [](std::initializer_list<const char*> names, u32 shown)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        encoder.Append(static_cast<u32>(names.size()));
        for (const char* name : names)
        {
            const std::string n(name);
            encoder.Append(static_cast<u16>(n.size()));
            // A char becomes one u16 unit, so the names must be ASCII for n.size() to be the right
            // unit count.
            for (char c : n)
                encoder.Append(static_cast<u16>(c));
            encoder.Append(0.0f);
        }
        encoder.Append(shown);
        return bytes;
    };
    Array<u8> huge;
    {
        Data::Encoder encoder(huge);
        // Even an entry with an empty name takes 6 bytes, so this count asks for 600000 while 4
        // bytes are left. The decoder must not take the count at its word.
        encoder.Append(100000u);
        encoder.Append(0u);
    }
    struct Case
    {
        const char* what;
        Array<u8> bytes;
    };
    // Of the names "", "a" and "" the last is the terminator, so level 2 points at no folder and
    // level 9 lies past the end. The record cut short has the good level 1 but lacks the last of
    // that number's four bytes.
    const Case cases[] = {
        {"count 100000 in 8 bytes", huge},
        {"level 9 of 3 entries", record({"", "a", ""}, 9)},
        {"level at the terminator", record({"", "a", ""}, 2)},
        {"one entry", record({""}, 0)},
        {"cut short", [&] { Array<u8> b = record({"", "a", ""}, 1); b.SetSize(b.GetSize() - 1); return b; }()},
    };
    for (const Case& c : cases)
    {
        Data::Decoder decoder(c.bytes.GetView());
        browser->Decode(decoder);
        EXPECT_EQ(Crumbs(), before) << c.what;
        EXPECT_EQ(browser->GetLevel(), level) << c.what;
    }
}

// Follows one file through listing, failed installation and opening. The pack is listed although
// the test registers no file type, while notes.txt beside it is left out.
TEST_F(BrowserFixture, SoundPackFilesAreRecognisedInAnyCase)
{
    Touch("packs/LOOPS.SNDPAK", "not a pack");
    Touch("packs/notes.txt");
    browser->Open(Dir("packs").GetView(), false);
    ASSERT_EQ(Names(), (std::vector<std::string>{"LOOPS.SNDPAK"}));
    EXPECT_EQ(browser->GetDirectory().GetItems()[0].style, Tessaline::styles->browserSndpakItem);
    // Guards the check before it: if both styles were one object, finding the pack's style on the
    // item would prove nothing.
    EXPECT_NE(Tessaline::styles->browserSndpakItem, Tessaline::styles->browserFileItem);
    // Not a pack inside: not installed, and said, so the file goes on as an ordinary file.
    static std::vector<std::string> posted;
    // The sink below is a lambda without captures, so the list it fills must be static; it is
    // cleared because it would keep its texts if the test ran again in the same process.
    posted.clear();
    // The checks until the old sink is put back are EXPECTs, which do not return, so a failure
    // cannot leave this sink installed.
    const Tessaline::GlobalNotificationSink previous = Tessaline::InstallGlobalNotification(
        [](ArrayViewOfType<const wchar_t> text) { posted.push_back(Narrow(text)); });
    EXPECT_FALSE(browser->OpenSoundPack(AppTest::Wide(files.Native("packs/LOOPS.SNDPAK")).GetView()));
    // Refused like the file before it but without a message: a name that is not a sound pack's is
    // no failed installation, so posted holds one text for the two calls.
    EXPECT_FALSE(browser->OpenSoundPack(AppTest::Wide(files.Native("packs/notes.txt")).GetView()));
    Tessaline::InstallGlobalNotification(previous);
    EXPECT_EQ(posted, (std::vector<std::string>{"Could not install LOOPS.SNDPAK: it is no sound pack"}));
    // The refused pack still goes to the audition bar, which notes it as "open" with the full
    // path.
    EXPECT_TRUE(browser->OpenFile(AppTest::Wide(files.Native("packs/LOOPS.SNDPAK")).GetView()));
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"open " + files.Native("packs/LOOPS.SNDPAK")}));
}

// Every setting stored anywhere tells of itself, many while a thumbnail upload or a sound-pack
// install runs: a browser not shown that marked a change each time drew the whole window again.
TEST_F(BrowserFixture, SettingNoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    // The count below needs a browser out of any window with no update waiting; BringUpToDate
    // clears what making the browser may have left behind.
    ASSERT_FALSE(browser->HasWindow());
    RAZ::Core::Object::BringUpToDate(*browser);
    ASSERT_FALSE(browser->IsUpdateWaiting());
    Strova::File::PropertySet& settings = instance->GetLibrary().GetSettings();
    const u32 before = *RAZ::Core::desktop->changeWatch;
    // The first notice marks the waiting update, the second and third find it waiting already, so
    // the watch moves by 1 and not by 3. The difference of the unsigned counters stays right even
    // across a wrap to 0.
    for (int i = 0; i < 3; ++i) settings.GetSignal().Notify(0u);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(browser->IsUpdateWaiting()) << "the browser would stay as it was when shown";
    // Ends the wait, so the next notice has to mark a change again.
    RAZ::Core::Object::BringUpToDate(*browser);
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    settings.GetSignal().Notify(0u);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}

// Presses the button twice, to add and then to remove, and compares with the list found at the
// start, so it does not matter which favourites the settings begin with.
TEST_F(BrowserFixture, FavouriteButtonTogglesTheFolderInTheUserFolders)
{
    const Tessaline::FolderList start = Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false);
    browser->Open(Dir("fav").GetView(), false);
    // The browser is in no window whose update pass would run, so the test calls the update
    // itself, here and before the second press.
    browser->OnUpdate();
    RAZ::Object& button = browser->GetFavouriteButton();
    EXPECT_EQ(button.GetID(), Key("Favourite")) << "hinted";
    EXPECT_EQ(browser->GetBackButton().GetID(), Key("Back"));
    // The first argument tells a right press from a left one; false makes this the left press that
    // counts as a click.
    RAZ::MouseDownMsg press(false, false);
    ASSERT_TRUE(browser->OnMessage(button, press));
    const Tessaline::FolderList added = Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false);
    // An ASSERT, as the next line indexes the last element, which is where a new favourite goes.
    ASSERT_EQ(added.GetSize(), start.GetSize() + 1);
    EXPECT_EQ(Narrow(added[added.GetSize() - 1].GetView()), files.Native("fav/"));
    EXPECT_TRUE(button.CheckState(RAZ::Object::kSelected));

    // The folder is now a favourite, so the same press takes it out and the list must equal the
    // one from the start, order included.
    browser->OnUpdate();
    ASSERT_TRUE(browser->OnMessage(button, press));
    EXPECT_EQ(Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false), start);
    EXPECT_FALSE(button.CheckState(RAZ::Object::kSelected));
}

// A drag source carrying a path list, as the list's drags do.
Reference<RAZ::Object> Carrying(const WText& first)
{
    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<Tessaline::DragFilesPayload> paths(new (*Strova::Detail::kStandardAllocator) Tessaline::DragFilesPayload());
    paths->GetValue().Push(first);
    // The slot holds a pair: element 0 names the payload's type as a key and element 1 refers to
    // the payload, which keeps it alive once paths goes out of scope.
    RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(paths.Get());
    return source;
}

// Three drags: an existing folder is accepted, an existing file is not, and a source with no
// payload is not either. The file lies inside the very folder that is accepted, so what decides is
// the kind of the path.
TEST_F(BrowserFixture, DroppedFolderOpensAndFilePathsAreNotAccepted)
{
    const WText folder = Dir("dropped");
    Touch("dropped/a.wav");
    EXPECT_TRUE(browser->OnDragOver(*Carrying(folder)));
    EXPECT_FALSE(browser->OnDragOver(*Carrying(AppTest::Wide(files.Native("dropped/a.wav")))));
    Reference<RAZ::Object> empty(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    EXPECT_FALSE(browser->OnDragOver(*empty)) << "no path list";
    // Carrying makes a new source for this call, so the drop cannot lean on anything the earlier
    // OnDragOver left on one.
    browser->OnDragDrop(*Carrying(folder));
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Native("dropped/"));
}
} // namespace
} // namespace ShellTest

namespace ShellTest
{
namespace
{
// The texts of a menu's entries, "" for a separator.
std::vector<std::string> Entries(RAZ::Menu& menu)
{
    std::vector<std::string> texts;
    // Goes through the children in order, so the front and back of the result are the top and
    // bottom of the menu.
    for (Strova::RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        texts.push_back(Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView()));
    return texts;
}

// Does by hand what opening the popup would do: hands the browser an event with an empty menu in
// it, lets the browser fill the menu and returns the texts. No window is needed, and the local
// reference holds the menu until the texts are read.
std::vector<std::string> OpenMenu(FileBrowser& browser, RAZ::Object& popup)
{
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    RAZ::Event open(RAZ::Keys::kMenuOpen);
    // The menu is filed under the pair of object type and kMenu; the browser has to ask for the
    // same pair to find it.
    open.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                       Reference<Strova::Object>(menu.Get()));
    EXPECT_TRUE(browser.OnMessage(popup, open));
    return Entries(*menu);
}

// Opens the menu outside and then inside a main view. One favourite has its folder on disk and the
// other has not, which separates what the menu shows from what the settings keep.
TEST_F(BrowserFixture, LocationMenuListsVolumesThenExistingFavourites)
{
    // The volume is a folder within the temporary one, so the favourites under "fav" lie beside it
    // and not on it.
    MountOnly({files.Path() + "/disk"});
    Dir("disk");
    Tessaline::FolderList favourites;
    favourites.Push(Dir("fav/Drums"));
    // This path is just written into the list and its folder is not made.
    favourites.Push(AppTest::Wide(files.Native("fav/Gone/")));
    Tessaline::SetUserFolders(instance->GetLibrary().GetSettings(), false, favourites);
    browser->OnUpdate();
    const std::vector<std::string> entries = OpenMenu(*browser, browser->GetLocationPopup());
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries.front(), Narrow(Get<1>(Strova::File::GetVolumes()[0]).GetView())) << "the volume first";
    EXPECT_EQ(entries.back(), "Drums") << "the last component of an existing favourite";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Gone"), 0) << "a missing favourite is left out";
    EXPECT_EQ(Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false).GetSize(), 2u)
        << "but stays in the list";
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "User Projects"), 0) << "outside the main view";
    EXPECT_EQ(OpenMenu(*browser, browser->GetOptionsPopup()), (std::vector<std::string>{"Open Location"}));

    // The parent is the one thing that differs from the first round, so the added entry comes from
    // the main view.
    Reference<Testing::FakeMainView> mainView(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    browser->SetParent(*mainView);
    const std::vector<std::string> inside = OpenMenu(*browser, browser->GetLocationPopup());
    EXPECT_EQ(std::count(inside.begin(), inside.end(), "User Projects"), 1) << "inside the main view";
    // Takes the fixture's browser out of the main view before that local object goes.
    browser->Detach();
}

// A right press on the back, favourite or arrow buttons is no click: the level, the user
// folders and the list's selection stay.
TEST_F(BrowserFixture, ARightPressOnTheBrowsersButtonsIsNoClick)
{
    // A listed file gives the arrow buttons something to select; with an empty list the selection
    // check would pass whatever the press did.
    Touch("r/a/one.wav");
    browser->RegisterFileType(WView(L"wav"));
    browser->Open(Dir("r/a").GetView(), false);
    browser->OnUpdate();
    const u32 level = browser->GetLevel();
    const Tessaline::FolderList folders =
        Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false);
    const std::vector<u32> selected = Selected();
    for (RAZ::Object* button : {&browser->GetBackButton(), &browser->GetFavouriteButton(),
                                &browser->GetNextButton(), &browser->GetPrevButton()})
    {
        // True as the first argument makes this a right press. The result of OnMessage is left
        // unchecked: what counts is that level, favourites, selection and the bar's calls stay as
        // they were.
        RAZ::MouseDownMsg right(true, false);
        browser->OnMessage(*button, right);
        EXPECT_EQ(browser->GetLevel(), level);
        EXPECT_EQ(Tessaline::GetUserFolders(instance->GetLibrary().GetSettings(), false), folders);
        EXPECT_EQ(Selected(), selected);
        EXPECT_TRUE(bar->calls.empty());
    }
}

// First steps through two files with the arrow buttons, then walks the trail with keys. Levels are
// taken relative to the deepest one, since the depth of the temporary folder is not known.
TEST_F(BrowserFixture, KeysAndButtonsWalkTheBreadcrumbAndTheList)
{
    Touch("k/a/b/one.wav");
    Touch("k/a/b/two.wav");
    browser->RegisterFileType(WView(L"wav"));
    browser->Open(Dir("k/a/b").GetView(), false);
    const u32 deep = browser->GetLevel();
    EXPECT_EQ(Narrow(RAZ::GetText(browser->GetLocationPopup()).GetView()), "b") << "only the shown folder";
    EXPECT_TRUE(browser->GetBackButton().CheckState(RAZ::Object::kSelected));

    bar->mode = 2;
    RAZ::MouseDownMsg press(false, false);
    // Next, next and previous over two files, with nothing chosen before, give one.wav, two.wav
    // and one.wav again. The selection ends on row 0 while the bar has three calls.
    browser->OnMessage(browser->GetNextButton(), press);
    browser->OnMessage(browser->GetNextButton(), press);
    browser->OnMessage(browser->GetPrevButton(), press);
    EXPECT_EQ(Selected(), (std::vector<u32>{0}));
    EXPECT_EQ(bar->calls, (std::vector<std::string>{"open " + files.Native("k/a/b/one.wav"),
                                                    "open " + files.Native("k/a/b/two.wav"),
                                                    "open " + files.Native("k/a/b/one.wav")}))
        << "in cycle mode the arrows open each file";

    struct Step
    {
        System::KeyCode key;
        u8 modifiers;
        u32 level;
    };
    // The steps build on each other. Left and Backspace go up one level each, command with Right
    // returns to the deepest folder, command with Backspace jumps to level 0, and Left at level 0
    // stays there. The second row needs deep to be at least 2, which k/a/b gives.
    const Step steps[] = {{System::kKeyLeft, 0, deep - 1},
                          {System::kKeyBackspace, 0, deep - 2},
                          {System::kKeyRight, System::kModifierCommand, deep},
                          {System::kKeyBackspace, System::kModifierCommand, 0},
                          {System::kKeyLeft, 0, 0}};
    for (const Step& s : steps)
    {
        // The modifiers go into the application's state as well as into the message, and the state
        // is cleared after the key so that the next step starts with nothing held.
        System::OSX::App::Acquire().m_modifiers = s.modifiers;
        RAZ::KeyDownMsg key(s.key, false, Flags<u8>(s.modifiers));
        // Must be true in the last step too, where the key is taken although the level cannot go
        // lower.
        EXPECT_TRUE(browser->OnMessage(*browser, key)) << "typing in the browser reaches the list";
        System::OSX::App::Acquire().m_modifiers = 0;
        EXPECT_EQ(browser->GetLevel(), s.level) << int(s.key) << " " << int(s.modifiers);
    }
    EXPECT_FALSE(browser->GetBackButton().CheckState(RAZ::Object::kSelected)) << "level 0";
}

// Calls OnRefresh by hand in place of a folder monitor, so the test needs neither a window nor a
// clock.
TEST_F(BrowserFixture, ARefreshOfTheShownFolderRebuildsTheList)
{
    browser->RegisterFileType(WView(L"wav"));
    const WText folder = Dir("w");
    browser->Open(folder.GetView(), false);
    EXPECT_TRUE(Names().empty());
    Touch("w/new.wav");
    // Passes the same second argument as the call that follows, so the path alone makes the
    // difference between them.
    browser->OnRefresh(AppTest::Wide(files.Native("other/")), 7);
    EXPECT_TRUE(Names().empty()) << "another folder's change";
    browser->OnRefresh(folder, 7);
    EXPECT_EQ(Names(), (std::vector<std::string>{"new.wav"}));
}

// The shown folder removed on disk lists nothing rather than files that are gone, and says so,
// or the list would pass for an empty folder; the browser stays on it, so it fills again when
// the folder comes back.
TEST_F(BrowserFixture, ARefreshOfAShownFolderThatWentAwayEmptiesTheList)
{
    browser->RegisterFileType(WView(L"wav"));
    Touch("w/sub/a.wav");
    Touch("w/sub/b.wav");
    const WText folder = Dir("w/sub");
    browser->Open(folder.GetView(), false);
    // Stands before the sink is installed: an ASSERT returns from the test and would otherwise
    // leave the sink in place.
    ASSERT_EQ(Names(), (std::vector<std::string>{"a.wav", "b.wav"}));
    const u32 level = browser->GetLevel();
    static std::vector<std::string> posted;
    posted.clear();
    const Tessaline::GlobalNotificationSink previous = Tessaline::InstallGlobalNotification(
        [](ArrayViewOfType<const wchar_t> text) { posted.push_back(Narrow(text)); });

    // Removes the shown folder itself while its parent stays, so the browser could fall back to
    // "w"; path and level are checked to show that it does not.
    std::filesystem::remove_all(files.Native("w/sub"));
    browser->OnRefresh(folder, 0);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), Narrow(folder.GetView()));
    EXPECT_EQ(browser->GetLevel(), level);
    // The message names the folder without the closing stroke that the browser's own path carries.
    EXPECT_EQ(posted, (std::vector<std::string>{"The folder " + files.Native("w/sub") + " was moved or removed"}));

    // Brings the folder back along with the file.
    Touch("w/sub/c.wav");
    browser->OnRefresh(folder, 9);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.wav"}));
    Touch("w/sub/d.wav");
    // A second refresh after the return: the list goes on following the folder, and the number of
    // messages must stay at 1.
    browser->OnRefresh(folder, 11);
    Tessaline::InstallGlobalNotification(previous);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.wav", "d.wav"}));
    EXPECT_EQ(posted.size(), 1u) << "a folder that is there is not said to be gone";
}

// A folder the user may not read lists nothing, as an empty one does: the browser says which it
// is. As root the check runs with another user's file rights, which folder permissions bind.
TEST_F(BrowserFixture, AFolderThatCannotBeReadIsSaidAndAnEmptyOneIsNot)
{
    browser->RegisterFileType(WView(L"wav"));
    Touch("locked/a.wav");
    const WText locked = Dir("locked"), empty = Dir("empty");
    // The temporary folder itself has to be passable for the other user, or the empty folder could
    // not be read either and the two cases would look alike.
    chmod(files.Native().c_str(), 0755);
    chmod(files.Native("locked").c_str(), 0);
    static std::vector<std::string> posted;
    posted.clear();
    const Tessaline::GlobalNotificationSink previous = Tessaline::InstallGlobalNotification(
        [](ArrayViewOfType<const wchar_t> text) { posted.push_back(Narrow(text)); });
    // Root reads a folder of mode 0 regardless, so without the switch the test would find nothing
    // locked. setfsuid changes the identity for file access alone; the effective user stays root,
    // which allows the way back to 0.
    const bool root = geteuid() == 0;
    if (root) setfsuid(65534);
    browser->Open(empty.GetView(), false);
    // Copied between the two calls, because posted goes on to collect the message for the locked
    // folder.
    const std::vector<std::string> afterEmpty = posted;
    browser->Open(locked.GetView(), false);
    if (root) setfsuid(0);
    Tessaline::InstallGlobalNotification(previous);
    EXPECT_TRUE(afterEmpty.empty());
    EXPECT_TRUE(Names().empty());
    // The browser does move to the folder it cannot read; the message and the empty list describe
    // where it now is.
    EXPECT_EQ(Narrow(browser->GetPath().GetView()), files.Native("locked/"));
    EXPECT_EQ(posted, (std::vector<std::string>{"The folder " + files.Native("locked") + " cannot be read"}));
}

// Going into a folder or back out slides the new list in; a change on disk of the shown folder
// is no move, so its new list takes the old one's place at once.
TEST_F(BrowserFixture, ARefreshSwapsTheListInPlaceWhileNavigatingSlides)
{
    browser->RegisterFileType(WView(L"wav"));
    Touch("w/a.wav");
    const WText folder = Dir("w");
    const WText sub = Dir("w/sub");
    browser->Open(folder.GetView(), false);
    RAZ::Object& pane = browser->GetDirectory().GetParent();
    // No window lays the browser out here, so the pane gets its size by hand; the rebuilt list
    // must have this same size at once.
    pane.SetSize(RAZ::Size(200, 100));
    browser->Open(sub.GetView(), false);
    // No clock tick runs between Open and this check, so this is the start of the slide, with the
    // list still off to the right.
    EXPECT_EQ(browser->GetDirectory().position, RAZ::Point(300.0f, 0.0f)) << "entering slides in from the right";
    browser->Open(folder.GetView(), false);
    EXPECT_EQ(browser->GetDirectory().position, RAZ::Point(-300.0f, 0.0f)) << "going back slides in from the left";

    // Holding the old list keeps its address from being reused, so the comparison with the new one
    // means something, and its parent can still be asked at the end.
    Reference<FileBrowser::Directory> shown(&browser->GetDirectory());
    Touch("w/b.wav");
    browser->OnRefresh(folder, 7);
    FileBrowser::Directory& fresh = browser->GetDirectory();
    ASSERT_NE(&fresh, shown.Get()) << "the list is rebuilt";
    EXPECT_EQ(Names(), (std::vector<std::string>{"sub/", "a.wav", "b.wav"}));
    EXPECT_EQ(fresh.position, RAZ::Point(0.0f, 0.0f));
    EXPECT_EQ(fresh.size, RAZ::Size(200, 100));
    // A list that was fading in would still be below 1 here, since no tick has run since the
    // refresh.
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(fresh, Tessaline::Detail::AniPane::kAnimationID), 1.0f);
    EXPECT_NE(&shown->GetParent(), &pane) << "the list it replaces leaves at once";
}

// A change on disk is no act of the user: what has the keyboard focus outside the browser keeps
// it (an open menu closes when it loses it), and a list that had it hands it to the new list.
TEST_F(BrowserFixture, ARefreshLeavesTheKeyboardFocusWhereItWas)
{
    browser->RegisterFileType(WView(L"wav"));
    const WText folder = Dir("w");
    browser->Open(folder.GetView(), false);
    // A platform window with nothing behind it is enough: the toolkit window on top gives the
    // focus a tree to live in.
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    Reference<RAZ::Object> holder(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<RAZ::Object> other(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // Browser and other are siblings in one holder, so the focus can lie outside the browser and
    // still be in the same window.
    browser->SetParent(*holder);
    other->SetParent(*holder);
    window->SetContent(*holder);
    RAZ::Detail::UpdateNow(*holder);
    // Climbs from the focused object to its parents. The chain ends at the toolkit's null instance
    // and not at a null pointer, so that is what the loop compares with; the browser itself counts
    // as inside.
    const auto inBrowser = [this]
    {
        for (const RAZ::Object* o = &RAZ::Core::desktop->GetFocus(); o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
            if (o == browser.Get()) return true;
        return false;
    };

    other->Focus();
    Touch("w/a.wav");
    browser->OnRefresh(folder, 7);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav"}));
    // The list was rebuilt, as the names show, and the focus is still on the sibling.
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), other.Get());

    browser->Open(folder.GetView(), true);
    // Without the focus inside at this point, the last check could not show that a refresh hands
    // it on.
    ASSERT_TRUE(inBrowser()) << "a folder the user opens takes the focus";
    Touch("w/b.wav");
    browser->OnRefresh(folder, 8);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(inBrowser());
    // Empties the window while holder and browser still exist; the browser belongs to the fixture
    // and is then detached from the local holder.
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    browser->Detach();
}

TEST_F(BrowserFixture, AFileThatAppearsInTheShownFolderIsListedWhileInAWindow)
{
    browser->RegisterFileType(WView(L"wav"));
    Touch("w/old.wav");
    const WText folder = Dir("w");
    browser->Open(folder.GetView(), false);
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    window->SetContent(*browser);
    // This update pass starts the monitor of the shown folder, which the ticks below then drive.
    RAZ::Detail::UpdateNow(*browser);
    // The first scan is taken as it is; only a later change rebuilds the list.
    const u64 before = Quib::FolderMonitor::FlatChecksum(folder.GetView(), nullptr);
    // The clock's ticks as the application sends them: the world chose the fakes again after
    // the application's timer was set on the fixture's.
    const auto tick = [this]
    {
        GetApp().GetSignal(System::kNotificationClock).Notify();
        WaitBriefly();
    };
    // Repeats the tick until the condition holds, so the test waits for the result of a scan and
    // not for a fixed time.
    ASSERT_TRUE(Testing::StepUntil(tick, [&] { return browser->GetFolderMonitor()->GetChecksum() == before; }))
        << "the shown folder is watched";
    Touch("w/new.wav");
    // OnRefresh is not called here: the new name can reach the list just through the monitor.
    EXPECT_TRUE(Testing::StepUntil(tick, [&] { return Names() == std::vector<std::string>{"new.wav", "old.wav"}; }));
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}

// A file written after a rebuild read the folder but before the new monitor's first scan (the
// program's next update) must still reach the list, an empty folder's included; and a folder
// that stays as it was listed is not rebuilt again and again.
TEST_F(BrowserFixture, AFileWrittenWhileTheListIsRebuiltIsListed)
{
    browser->RegisterFileType(WView(L"wav"));
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    window->SetContent(*browser);
    // The toolkit's null instance stands for "no monitor", so it is compared by address.
    const Quib::FolderMonitor* const none = Strova::Detail::NullInstance<Quib::FolderMonitor>::instance;
    // A clock tick, then the update that the program's next frame would run. A rebuild drops
    // the monitor; the update starts the next.
    u32 rebuilds = 0;
    const auto tick = [&]
    {
        GetApp().GetSignal(System::kNotificationClock).Notify();
        // Has to come between the clock and the update: the update starts the next monitor, after
        // which the rebuild could no longer be seen.
        if (browser->GetFolderMonitor() == none) ++rebuilds;
        RAZ::Detail::UpdateNow(*browser);
        WaitBriefly();
    };
    // A monitor of the shown folder whose scans have settled on this sum.
    const auto watching = [&](u64 sum)
    {
        // Asked for anew on every call, because a rebuild replaces the monitor and a kept pointer
        // would be stale.
        const Quib::FolderMonitor* monitor = browser->GetFolderMonitor();
        return monitor != none && monitor->GetChecksum() == sum;
    };
    struct Case
    {
        const char* folder;
        std::vector<std::string> before;
    };
    // Runs the same course for a folder with no files and for one that already lists old.wav.
    for (const Case& c : {Case{"empty", {}}, Case{"full", {"old.wav"}}})
    {
        SCOPED_TRACE(c.folder);
        const std::string name(c.folder);
        for (const std::string& file : c.before)
            Touch(name + "/" + file);
        const WText folder = Dir(name);
        browser->Open(folder.GetView(), true);
        RAZ::Detail::UpdateNow(*browser);
        // The sum of the folder as just listed; once the monitor agrees with it, no tick may have
        // caused a rebuild.
        const u64 listed = Quib::FolderMonitor::FlatChecksum(folder.GetView(), nullptr);
        rebuilds = 0;
        ASSERT_TRUE(Testing::StepUntil(tick, [&] { return watching(listed); }));
        EXPECT_EQ(rebuilds, 0u) << "the folder as it was listed";

        // Opening the folder again reads it and drops the monitor. The file is written before the
        // update starts the next one, which puts it exactly in the gap between listing and first
        // scan.
        browser->Open(folder.GetView(), true);
        Touch(name + "/new.wav");
        RAZ::Detail::UpdateNow(*browser);
        // This sum already includes new.wav, so the new monitor may reach it with its first scan
        // and see no change afterwards. That is why the names are checked as well as the sum.
        const u64 now = Quib::FolderMonitor::FlatChecksum(folder.GetView(), nullptr);
        ASSERT_TRUE(Testing::StepUntil(tick, [&] { return watching(now); }));
        std::vector<std::string> expected = c.before;
        // "new.wav" sorts before "old.wav", so it goes to the front; in the empty folder it is the
        // sole entry.
        expected.insert(expected.begin(), "new.wav");
        EXPECT_EQ(Names(), expected);
    }
    // Takes the fixture's browser out of the window before the local window goes.
    window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
}
} // namespace
} // namespace ShellTest
