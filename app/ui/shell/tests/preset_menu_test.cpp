// The preset menu over a temporary folder, with a recording editor: its rows, stepping, the
// edited mark, the folder choices, the list's keys and clicks, the saved-with-samples mark and
// its stored folder.
#include "app/ui/shell_hooks.h"

#include "app/folders.h"
#include "app/sound_packs.h"
#include "app/tests/pack_builder.h"
#include "app/ui/hints.h"
#include "app/ui/shell/preset_menu_impl.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "engine/module.h"
#include "quib/kit/tests/clock_window.h"
#include "quib/library.h"
#include "strova/file/path.h"
#include "testing/fake_editor_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ShellTest
{
namespace
{
using Tessaline::PresetMenuImpl;

// The record the test's module is made from by default; "oz", its last text, is the extension the
// menu lists as presets.
const Tessaline::Engine::Class kPadClass(Tessaline::Engine::kVeskClass, MakeView(L"PresetMenuTest"), Key("PresetMenuTest"), 1,
                                         1, MakeView(L"oz"));

// An engine module of the "oz" format whose resources the test sets.
class PadModule : public Tessaline::Engine::Module
{
public:
    // The record can be replaced, which the test of an engine without a product uses.
    explicit PadModule(Zove::Core::Network& network, const Tessaline::Engine::Class& record = kPadClass)
        : Tessaline::Engine::Module(network, record)
    {
    }
    void OnSetMainThread() override {}
    // Reports just the pairs a test has put into resources, so the test decides which samples the
    // menu believes the module uses.
    void OnCollectResources(Resources& out) const override
    {
        for (const auto& r : resources)
            out.Insert(r.key, r.value);
    }
    // Path to resource type. It is read at each collection, so a change counts from the next time
    // the menu asks.
    Resources resources;
};

using FakeEditor = Testing::FakeEditorOf<Tessaline::EditorHooks, Tessaline::Engine::Module>;

// Puts a module with a recording editor into a headless window and builds the menu on that editor.
// The editor notes "Open" and "SaveAs" calls instead of carrying them out, so the module's own
// file changes only through SaveModule.
struct PresetMenuTest : InstanceFixture
{
    void SetUp() override
    {
        InstanceFixture::SetUp();
        // The clock is replaced before the windows and the editor are made, and put back after
        // they are gone.
        clock.emplace(1700000000, 1000.0);
        platform.emplace(System::Window::Create(3u | 4u, false));
        window.emplace(KitTest::Make<RAZ::Window>(**platform, Strova::Detail::gNullObject));
        module = new (*Strova::Detail::kStandardAllocator) PadModule(instance->GetNetwork());
        // Each Attach needs its Detach from the same root before the module is released; TearDown
        // does this for whichever module is held by then.
        module->Attach(instance->GetRoot().GetOwnAccess());
        editor = KitTest::Make<FakeEditor>(*module);
        (*window)->SetContent(*editor);
        // The height matters to the test of the drop-down's size, which is measured against these
        // 600.
        editor->SetRect(RAZ::Rect(0, 0, 800, 600));
    }
    void TearDown() override
    {
        // Released from the inside out: the menu stands on the editor, the editor on the module,
        // and the module on the instance, which the base's TearDown takes down last.
        menu = nullptr;
        editor->Detach();
        editor = nullptr;
        if (module.Get())
        {
            module->Detach(instance->GetRoot().GetOwnAccess());
            module = nullptr;
        }
        window.reset();
        platform.reset();
        clock.reset();
        InstanceFixture::TearDown();
    }
    // The menu takes its starting state from the module and folders as they are now, so files must
    // be saved before this call. A further call replaces the menu held, and references from an
    // earlier call should not be used after it.
    PresetMenuImpl& Make()
    {
        menu = Tessaline::PresetMenu::Create(*editor);
        menu->SetParent(*editor);
        return Menu();
    }
    // Create hands out the plain PresetMenu; the cast reaches the fields of the implementation
    // that the tests look at.
    PresetMenuImpl& Menu() { return static_cast<PresetMenuImpl&>(*menu); }
    // A file of the test's home, its folders made on the way.
    std::string File(const std::string& relative, const std::string& content = "x")
    {
        const std::string path = home.Native(relative);
        // The cut keeps the last slash: "/t/list/a.oz" gives "/t/list/", the folder to be made.
        Strova::File::CreatePath(Wide(path.substr(0, path.rfind('/') + 1)).GetView());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // The path comes back as it was given, so a test that compares it with the menu's folder must
    // pass the slash at its end.
    std::string Folder(const std::string& relative)
    {
        const std::string path = home.Native(relative);
        Strova::File::CreatePath(Wide(path).GetView());
        return path;
    }
    // The module saved at the path, which becomes its file.
    void SaveModule(const std::string& path, bool monolith = false)
    {
        Strova::File::CreatePath(Wide(path.substr(0, path.rfind('/') + 1)).GetView());
        // Fails the test but leaves only this helper, so the caller goes on with the module's
        // former file.
        ASSERT_TRUE(module->Save(Wide(path).GetView(), monolith)) << path;
    }
    // The count is set first because the notice is what makes the menu look at it; the update then
    // brings label, mark and buttons up to date, so a test can read them straight away.
    void Edit(u32 edits, u32 code = 0)
    {
        module->EditCount() = edits;
        Zove::Module::Notify(*module, code);
        RAZ::Detail::UpdateNow(Menu());
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        RAZ::Vector& list = Menu().presetList.GetContent();
        for (u32 i = 0; i < list.GetNumItem(); ++i)
        {
            // Each row is built afresh from its index, so the result covers the whole list and not
            // only the rows in view.
            Reference<RAZ::Object> row(&PresetMenuImpl::OnCreateItem(i, Menu()));
            rows.push_back(TextOf(*row));
        }
        return rows;
    }
    // The keys are row indexes, counted as in Rows: a result of 1 means the second row.
    std::vector<u32> Selected()
    {
        RAZ::AbstractList::Selection selection;
        Menu().presetList.GetContent().OnGetSelection(selection);
        std::vector<u32> out;
        for (const auto& e : selection)
            out.push_back(e.key);
        return out;
    }
    // Names the menu's children by address, in sibling order, so one comparison checks both which
    // widgets are there and how they are ordered.
    std::vector<std::string> Children(const RAZ::Object& parent)
    {
        std::vector<std::string> out;
        for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
        {
            const PresetMenuImpl& m = Menu();
            const RAZ::Object* o = static_cast<RAZ::Object*>(c);
            out.push_back(o == &m.previousButton  ? "prev"
                          : o == &m.nextButton    ? "next"
                          : o == &m.presetPopup   ? "popup"
                          : o == &m.embedIndicator ? "embed"
                          : o == &m.saveButton    ? "save"
                                                  : "other");
        }
        return out;
    }
    // The texts of the folder sub-menu's rows; separators read "-".
    std::vector<std::string> FolderRows()
    {
        std::vector<std::string> out;
        // The folder menu exists once the drop-down was opened, so Open has to come before this
        // call.
        for (RAZ::Core::Object* c = Menu().folderMenu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        {
            const std::string text = TextOf(static_cast<RAZ::Object&>(*c));
            out.push_back(text.empty() ? "-" : text);
        }
        return out;
    }
    // The first row with exactly this text, or null when there is none.
    RAZ::Object* FolderRow(const std::string& text)
    {
        for (RAZ::Core::Object* c = Menu().folderMenu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
            if (TextOf(static_cast<RAZ::Object&>(*c)) == text) return static_cast<RAZ::Object*>(c);
        return nullptr;
    }
    // A menu never opened may have no drop-down yet, which counts as closed.
    bool DropDownOpen() { return Menu().GetDropDown() && Menu().GetDropDown()->IsOpen(); }
    // Only names the folder; nothing is created, and tests that need it on disk make it
    // themselves.
    std::string Factory() { return Narrow(Tessaline::GetFactoryPresetsFolder(velmo::Product::Retrieve(Tessaline::Engine::kProductID))); }

    // The optionals let these three begin after the base's SetUp and end before its TearDown,
    // which plain members could not do.
    std::optional<Testing::FakeClock> clock;
    std::optional<Reference<System::Window>> platform;
    std::optional<Reference<RAZ::Window>> window;
    Reference<PadModule, false> module;
    Reference<FakeEditor, false> editor;
    Reference<Tessaline::PresetMenu, false> menu;
};

TEST_F(PresetMenuTest, StartsAsNewOnTheFactoryFolderWithItsWidgetsInOrder)
{
    PresetMenuImpl& m = Make();
    // The saved-with-samples mark is left out of the children altogether while it does not apply;
    // it is not merely hidden.
    EXPECT_EQ(Children(m), (std::vector<std::string>{"prev", "next", "popup", "save"}));
    EXPECT_EQ(TextOf(m.presetPopup), "New");
    EXPECT_TRUE(m.previousButton.CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(m.nextButton.CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(m.saveButton.CheckState(RAZ::Object::kSelected));
    EXPECT_EQ(m.shownList, &m.noPresets);
    // Its type record: "PresetMenu", a plain UI object.
    EXPECT_STREQ(Tessaline::PresetMenu::kObjectType.name, "PresetMenu");
    EXPECT_EQ(Tessaline::PresetMenu::kObjectType.parent, &RAZ::Object::kObjectType);
    EXPECT_EQ(Tessaline::PresetMenu::kObjectType.key, Key("PresetMenu"));
    EXPECT_TRUE(m.IsKindOf(Tessaline::PresetMenu::kObjectType));
    // No factory library on this home: the folder stays empty.
    EXPECT_EQ(Narrow(m.folder), "");

    const struct
    {
        const RAZ::Object* object;
        const char* title;
    } hints[] = {{&m.previousButton, "Previous Preset"}, {&m.nextButton, "Next Preset"}, {&m.presetPopup, "Preset Menu"},
                 {&m.embedIndicator, "Saved With Samples"}, {&m.saveButton, "Save Preset"}, {&m, "Preset Menu"}};
    for (const auto& h : hints)
    {
        const Tessaline::HintEntry* entry = Tessaline::GetHint(*h.object);
        // Stops the test before the entry is read, since a widget without a hint gives null.
        ASSERT_NE(entry, nullptr) << h.title;
        EXPECT_EQ(Narrow(Tessaline::HintTitle(*entry)), h.title);
    }
    EXPECT_EQ(Tessaline::HintKey(*Tessaline::GetHint(m.saveButton)), Key("SaveOSX"));
    // Every widget is styled from the product sheet's "presetmenu" block.
    for (const RAZ::Object* styled : {static_cast<const RAZ::Object*>(&m.previousButton), static_cast<const RAZ::Object*>(&m.nextButton),
                                      static_cast<const RAZ::Object*>(&m.presetPopup), static_cast<const RAZ::Object*>(&m.embedIndicator),
                                      static_cast<const RAZ::Object*>(&m.saveButton), static_cast<const RAZ::Object*>(&m.folderButton),
                                      static_cast<const RAZ::Object*>(&m.presetList)})
        EXPECT_NE(&styled->GetStyle(), &KitTest::NullStyle());
    Reference<RAZ::Object> row(&PresetMenuImpl::OnCreateItem(0, m));
    EXPECT_NE(&row->GetStyle(), &KitTest::NullStyle());

    // With the factory library there, the menu starts on it.
    Folder(Factory().substr(home.Native("").size()));
    // The starting folder is settled when the menu is made, so a new menu is needed to find the
    // library just created.
    menu = nullptr;
    EXPECT_EQ(Narrow(Make().folder), Factory());
    EXPECT_EQ(TextOf(Menu().folderButton), "Factory Library");
}

// A menu made for a module opened earlier (no factory library on this home, no notification
// after) shows the module's file name at its first update, and its label once it has one.
TEST_F(PresetMenuTest, AMenuMadeForAnOpenedModuleShowsItsNameAtTheFirstUpdate)
{
    const std::string path = home.Native("presets/Warm Pad.oz");
    // Saving comes before Make, so no notice of it can reach the menu; only the first update can
    // bring the name.
    SaveModule(path);
    PresetMenuImpl& m = Make();
    EXPECT_EQ(TextOf(m.presetPopup), "New");
    // The update starts at the editor and reaches the menu as its child. The label is the file
    // name without its extension.
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_EQ(TextOf(m.presetPopup), "Warm Pad");
}

// Every setting stored anywhere tells of itself, many while a thumbnail upload or a sound-pack
// install runs, and the module tells of each edit made to it while its editor waits in the root
// view's cache: each module editor's menu not shown that marked a change each time drew the
// whole window again.
TEST_F(PresetMenuTest, NoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    // Made without Make, which would set the editor as its parent and so bring it into the window;
    // this case needs a menu that is not shown.
    menu = Tessaline::PresetMenu::Create(*editor);
    ASSERT_FALSE(menu->HasWindow());
    ASSERT_NE(Quib::Library::Get(), nullptr);
    struct Case
    {
        const char* name;
        Strova::Signal<Strova::u32>& signal;
    } cases[] = {{"settings", Quib::Library::Get()->GetSettings().GetSignal()},
                 {"module", module->GetMetaData().GetSignal()}};
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts each case with no update waiting. One left over would swallow the first notice,
        // and the count would rise by 0 instead of 1.
        RAZ::Core::Object::BringUpToDate(*menu);
        ASSERT_FALSE(menu->IsUpdateWaiting());
        const Strova::u32 before = *RAZ::Core::desktop->changeWatch;
        // The first notice marks the change and leaves an update waiting; the next two find it
        // waiting and add nothing.
        for (int i = 0; i < 3; ++i) c.signal.Notify(0u);
        EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
        EXPECT_TRUE(menu->IsUpdateWaiting()) << "the menu would stay as it was when shown";
        RAZ::Core::Object::BringUpToDate(*menu);
        const Strova::u32 updated = *RAZ::Core::desktop->changeWatch;
        // The update has cleared the waiting state, so this notice must mark a change again, or
        // the menu would keep an old state.
        c.signal.Notify(0u);
        EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
    }
}

TEST_F(PresetMenuTest, AnEngineRecordWithoutAProductBelongsToThisProduct)
{
    // As the engines' own root records are.
    static const Tessaline::Engine::Class engine(0, MakeView(L"PresetMenuEngine"), Key("PresetMenuEngine"), 1, 1,
                                                 MakeView(L"oz"), Tessaline::Engine::Class::kStandard);
    // The module of SetUp gives way to one with the engine's record. The old one is detached
    // first, as its reference is overwritten on the next line.
    module->Detach(instance->GetRoot().GetOwnAccess());
    module = new (*Strova::Detail::kStandardAllocator) PadModule(instance->GetNetwork(), engine);
    module->Attach(instance->GetRoot().GetOwnAccess());
    // An editor is bound to its module at construction, so the new module needs a new one. It
    // becomes the window's content before Make puts the menu on it.
    editor = KitTest::Make<FakeEditor>(*module);
    (*window)->SetContent(*editor);
    editor->SetRect(RAZ::Rect(0, 0, 800, 600));
    // Folder puts the home in front by itself, so the home's part is cut off first: with a home
    // "/t/", "/t/lib/F/" is passed as "lib/F/".
    Folder(Factory().substr(home.Native("").size()));
    PresetMenuImpl& m = Make();
    EXPECT_EQ(Narrow(m.folder), Factory());
    m.Open();
    ASSERT_NE(m.folderMenu.Get(), nullptr);
    EXPECT_EQ(FolderRows().front(), "Tessaline Factory");
}

TEST_F(PresetMenuTest, TheDropDownListsTheFolderPresetsAndSelectsTheModuleFileByName)
{
    for (const char* name : {"b.oz", "A.oz", "a.oz", "c.OZ", "notes.txt", "readme", "Pad.oz"})
        File(std::string("list/") + name);
    // A folder with a preset's extension, which must not be listed as a preset.
    Folder("list/sub.oz");
    // The module's file lies in another folder than the listed one, so the selection can only come
    // from the equal name.
    SaveModule(home.Native("elsewhere/Pad.oz"));
    PresetMenuImpl& m = Make();
    m.SetPath(Wide(home.Native("list/")));
    m.Open();
    ASSERT_TRUE(DropDownOpen());
    // "c.OZ" is missing because the extension is matched by letter case, and capitals sort before
    // small letters. "Pad" is therefore row 1, the row expected as selected.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "Pad", "a", "b"}));
    EXPECT_EQ(Selected(), std::vector<u32>{1});
    EXPECT_TRUE(editor->calls.empty()) << "selecting the current preset loads nothing";
    EXPECT_TRUE(editor->headerMade);

    // As high as the editor below its header, at most 1024 wide.
    const auto bounds = RAZ::GetBounds(*m.GetDropDown(), Key());
    // The editor is 600 high and 560 are left, so its header takes 40. The two sizes are the least
    // and the greatest: the height is fixed and the width may go up to 1024.
    EXPECT_EQ(Get<0>(bounds), RAZ::Size(0, 560));
    EXPECT_EQ(Get<1>(bounds), RAZ::Size(1024, 560));

    // A folder without presets shows one row that loads nothing.
    m.presetPopup.behaviour->Close();
    // The list is closed before the folder changes, so the next Open builds it for the empty
    // folder.
    m.SetPath(Wide(Folder("empty/")));
    m.Open();
    EXPECT_EQ(Rows(), std::vector<std::string>{"No Presets"});
    EXPECT_TRUE(Selected().empty());
    // The "No Presets" row refuses selection, which is what keeps it from loading anything.
    EXPECT_FALSE(m.presetList.GetContent().Select(0));
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(PresetMenuTest, SteppingWrapsThroughEveryFileOfTheCurrentFolder)
{
    const std::string folder = home.Native("step/");
    // "a.oz" is not made here: the first case saves the module under that name, and it stays for
    // the later ones. The order stepped through is then a.oz, b.oz, C.oz, notes.txt, readme.
    for (const char* name : {"b.oz", "notes.txt", "readme", "C.oz"})
        File(std::string("step/") + name);
    struct Case
    {
        const char* current;
        int direction;
        const char* opened;
    } cases[] = {
        {"a.oz", -1, "readme"}, // first: previous is the last
        {"readme", 1, "a.oz"},  // last: next is the first
        {"a.oz", 1, "b.oz"},
        {"b.oz", 1, "C.oz"},       // case-insensitive order
        {"C.oz", 1, "notes.txt"},  // a file of any kind takes part
        {"notes.txt", -1, "C.oz"},
    };
    for (const Case& c : cases)
    {
        // Makes the case's file the current one, writing over the placeholder of that name;
        // stepping starts from the module's file and not from a row of the list.
        SaveModule(folder + c.current);
        PresetMenuImpl& m = Make();
        editor->calls.clear();
        c.direction < 0 ? m.LoadPrevious() : m.LoadNext();
        // One call in the record means one step: the editor only notes the request, so the module
        // stays on the case's file.
        EXPECT_EQ(editor->calls, std::vector<std::string>{"Open " + folder + c.opened}) << c.current << " " << c.direction;
    }
}

// A file that does not open (damaged, or a note of the folder) is stepped over; otherwise
// the same press would try it again each time and never reach the files beyond it.
TEST_F(PresetMenuTest, SteppingGoesOnPastFilesThatDoNotOpen)
{
    const std::string folder = home.Native("past/");
    for (const char* name : {"a.oz", "b.oz", "c.oz", "readme.txt"})
        File(std::string("past/") + name);
    // In opened stands each file that is tried, the failing ones included, up to the first that
    // opens.
    struct Case
    {
        const char* current;
        int direction;
        std::vector<const char*> unreadable;
        std::vector<const char*> opened;
    } cases[] = {
        {"c.oz", 1, {"readme.txt"}, {"readme.txt", "a.oz"}},                  // past the last, round to the first
        {"a.oz", -1, {"readme.txt", "c.oz"}, {"readme.txt", "c.oz", "b.oz"}}, // two in a row
        {"a.oz", 1, {"readme.txt"}, {"b.oz"}},                                // an opened one ends the step
        {"b.oz", 1, {"a.oz", "c.oz", "readme.txt"}, {"c.oz", "readme.txt", "a.oz"}}, // none opens: back at the start, not again
    };
    for (const Case& c : cases)
    {
        SaveModule(folder + c.current);
        PresetMenuImpl& m = Make();
        editor->calls.clear();
        // The editor serves all cases, so files marked unreadable for one would otherwise fail in
        // the next.
        editor->unreadable.clear();
        for (const char* name : c.unreadable)
            editor->unreadable.push_back(folder + name);
        // With a.oz current and readme.txt and c.oz unreadable, stepping back wraps to readme.txt,
        // goes on to c.oz and ends at b.oz, which opens: three calls.
        c.direction < 0 ? m.LoadPrevious() : m.LoadNext();
        std::vector<std::string> expected;
        for (const char* name : c.opened)
            expected.push_back("Open " + folder + name);
        EXPECT_EQ(editor->calls, expected) << c.current << " " << c.direction;
    }
}

TEST_F(PresetMenuTest, SteppingFromAGoneFileOpensTheFirstPresetOfTheMenuFolder)
{
    // Alone in its folder, the file is its own next and its own previous, so both wrap back to it.
    const std::string single = home.Native("one/only.oz");
    SaveModule(single);
    PresetMenuImpl& m = Make();
    m.LoadNext();
    m.LoadPrevious();
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"Open " + single, "Open " + single})) << "one file reopens itself";

    for (const char* name : {"notes.txt", "z.oz", "B.oz", "readme"})
        File(std::string("menu/") + name);
    m.SetPath(Wide(home.Native("menu/")));
    // The module still names this file although it is gone, so there is no place to step from and
    // the menu's own folder is used instead.
    std::remove(single.c_str());
    editor->calls.clear();
    m.LoadNext();
    m.LoadPrevious();
    // Both directions open the first preset, B.oz; previous does not go to the last, z.oz.
    // "notes.txt" is passed over, since only presets count here.
    const std::string first = "Open " + home.Native("menu/B.oz");
    EXPECT_EQ(editor->calls, (std::vector<std::string>{first, first}));

    // Nothing accepted in the menu's folder: nothing happens.
    m.SetPath(Wide(Folder("none/")));
    // A file is there, but not a preset. Within the current file's folder it would take part in
    // stepping; as a starting point in the menu's folder it does not.
    File("none/x.txt");
    editor->calls.clear();
    m.LoadNext();
    EXPECT_TRUE(editor->calls.empty());
}

TEST_F(PresetMenuTest, EditsMarkTheLabelAndTheSaveButtonUntilSaved)
{
    SaveModule(home.Native("user/Pad.oz"));
    PresetMenuImpl& m = Make();
    // No edits, but the notice and the update let the label take the module's name.
    Edit(0);
    EXPECT_EQ(TextOf(m.presetPopup), "Pad");
    Edit(3);
    EXPECT_EQ(TextOf(m.presetPopup), "Pad *");
    EXPECT_TRUE(m.saveButton.CheckState(RAZ::Object::kSelected));
    // With the count back at 0 the star and the button's state both go, without the module being
    // saved again.
    Edit(0, 3);
    EXPECT_EQ(TextOf(m.presetPopup), "Pad");
    EXPECT_FALSE(m.saveButton.CheckState(RAZ::Object::kSelected));
    // A preset from a user folder leaves the listed folder where it was.
    EXPECT_EQ(Narrow(m.folder), "");

    // One from the factory library moves the menu there.
    SaveModule(Factory() + "Bass/Deep.oz");
    // Saving has also created the factory folder on this home. The menu goes to the preset's own
    // folder, "Bass/", and not to the library's top.
    Edit(0);
    EXPECT_EQ(TextOf(m.presetPopup), "Deep");
    EXPECT_EQ(Narrow(m.folder), Factory() + "Bass/");
}

TEST_F(PresetMenuTest, TheFolderChoicesAndBrowse)
{
    AppTest::WriteStandardPack(home.Native("drums.sndpak"), L"Drums", L"Test Drums");
    // An installed pack is named by its key in brackets, not by a path on disk; the menu's folder
    // takes the same form when the pack's row is clicked.
    ASSERT_EQ(Narrow(Tessaline::InstallSoundPack(Wide(home.Native("drums.sndpak")))), "[Drums]/");
    Folder("desktop/");
    Folder("documents/");
    const std::string start = Folder("start/");
    // The desktop and documents folders were created before the menu is opened, so that the
    // choices can offer them.
    PresetMenuImpl& m = Make();
    m.SetPath(Wide(start));
    m.Open();
    // FolderRows reads through this menu, so the test has to stop here if it was not made.
    ASSERT_NE(m.folderMenu.Get(), nullptr);
    // Before any favourite was stored: the documents and desktop folders.
    EXPECT_EQ(FolderRows(), (std::vector<std::string>{"Tessaline Factory", "Test Drums", "-", "documents", "desktop", "-", "Browse"}));

    const std::string user = Narrow(Tessaline::GetUserPresetsFolder(*module));
    // The "User Presets" row comes only with its folder on disk, and the choices are built on
    // opening, so the drop-down is closed and opened again.
    Strova::File::CreatePath(Wide(user).GetView());
    m.presetPopup.behaviour->Close();
    m.Open();
    EXPECT_EQ(FolderRows(), (std::vector<std::string>{"Tessaline Factory", "Test Drums", "-", "User Presets", "-", "documents",
                                                      "desktop", "-", "Browse"}));

    // A pack's row lists the pack's folder.
    ASSERT_NE(FolderRow("Test Drums"), nullptr);
    KitTest::ClockWindow::Click(*FolderRow("Test Drums"));
    EXPECT_EQ(Narrow(m.folder), "[Drums]/");
    EXPECT_EQ(TextOf(m.folderButton), "Test Drums");

    // Browse, cancelled: the folder stays, the drop-down is back with its folder choices open.
    m.SetPath(Wide(start));
    // The answer is queued before the click because the panel is asked and answered inside it.
    Panels().answers.push_back({false, ""});
    KitTest::ClockWindow::Click(*FolderRow("Browse"));
    ASSERT_FALSE(Panels().requests.empty());
    EXPECT_EQ(Panels().requests.back().title, "Select Preset Folder");
    EXPECT_EQ(Narrow(m.folder), start);
    // The panel takes the place of the drop-down while it is up, so both levels must be open again
    // for the next click on "Browse" to find its row.
    ASSERT_TRUE(DropDownOpen());
    EXPECT_TRUE(m.folderMenu->IsOpen());

    // Browse, answered.
    const std::string chosen = Folder("chosen/");
    File("chosen/x.oz");
    // A panel names a folder without the slash at its end; the menu adds it, so ".../chosen" is
    // expected as ".../chosen/".
    Panels().answers.push_back({true, chosen.substr(0, chosen.size() - 1)});
    KitTest::ClockWindow::Click(*FolderRow("Browse"));
    EXPECT_EQ(Narrow(m.folder), chosen);
    EXPECT_EQ(Rows(), std::vector<std::string>{"x"});
}

TEST_F(PresetMenuTest, ArrowKeysLoadAndKeepTheListOpenAClickOrReturnLoadsAndCloses)
{
    const std::string folder = home.Native("keys/");
    for (const char* name : {"a.oz", "b.oz", "c.oz"})
        File(std::string("keys/") + name);
    PresetMenuImpl& m = Make();
    m.SetPath(Wide(folder));
    m.Open();
    RAZ::Vector& list = m.presetList.GetContent();
    list.Focus();
    // The module has no file, so no row is selected at first: the first press goes to row 0, a.oz,
    // and the second to row 1, b.oz.
    list.OnKeyPress(System::kKeyDown, false);
    list.OnKeyPress(System::kKeyDown, false);
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"Open " + folder + "a.oz", "Open " + folder + "b.oz"}));
    EXPECT_TRUE(DropDownOpen());

    list.OnKeyPress(System::kKeyReturn, false);
    EXPECT_EQ(editor->calls.back(), "Open " + folder + "b.oz");
    EXPECT_FALSE(DropDownOpen()) << "Return loads and closes";

    m.Open();
    editor->calls.clear();
    // Selecting a row directly stands for the click. Unlike the arrow keys, it closes the
    // drop-down after loading.
    EXPECT_TRUE(m.presetList.GetContent().Select(2));
    EXPECT_EQ(editor->calls, std::vector<std::string>{"Open " + folder + "c.oz"});
    EXPECT_FALSE(DropDownOpen()) << "a click loads and closes";
}

TEST_F(PresetMenuTest, TheSavedWithSamplesMarkAndTheButtons)
{
    PresetMenuImpl& m = Make();
    const std::string sample = File("s/kick.wav", "RIFF");
    Strova::File::ResourcePool& pool = Quib::Library::Get()->GetResources();
    // The module's resource and the pool's token must have the same type as well as the same path
    // for the menu to match them.
    const u32 type = Key("Sample").value;
    module->resources.Insert(Wide(sample), type);

    // The order matters: the first case needs a pool without the sample, and the later ones put it
    // in, where it stays.
    struct Case
    {
        const char* what;
        bool inPool;
        Key locator;
        bool shown;
    } cases[] = {
        {"a sample not in the pool", false, Key(), false},
        {"a plain file", true, Key(), false},
        {"a sample served from inside a container", true, Key("Monolith"), true},
    };
    for (const Case& c : cases)
    {
        if (c.inPool)
        {
            auto& token = pool.InsertToken(Wide(sample).GetView(), 0, type, *KitTest::Make<RAZ::Object>());
            // The mark hangs on this key: a token with an ordinary file's locator leaves it away,
            // one with "Monolith" brings it up.
            token.locatorKey = c.locator;
            token.path = Wide(sample);
        }
        // A token changed in the pool is not noticed by itself here; the module's notice makes the
        // menu look at its resources again.
        Edit(0, 3);
        EXPECT_EQ(Children(m), c.shown ? (std::vector<std::string>{"prev", "next", "popup", "embed", "save"})
                                       : (std::vector<std::string>{"prev", "next", "popup", "save"}))
            << c.what;
    }

    // Without resources, only a monolith shows it.
    module->resources.Clear();
    // The token is still in the pool, but the module no longer names the sample, so the mark goes.
    Edit(0, 3);
    EXPECT_EQ(Children(m), (std::vector<std::string>{"prev", "next", "popup", "save"}));
    SaveModule(home.Native("m/Mono.oz"), true);
    Edit(0);
    EXPECT_EQ(Children(m), (std::vector<std::string>{"prev", "next", "popup", "embed", "save"}));

    // Save keeps the samples inside a monolith; prev and next step.
    KitTest::ClockWindow::Click(m.saveButton);
    // Now a file without samples inside is current, so the second press on Save passes 0 where the
    // first passed 1.
    SaveModule(home.Native("m/Plain.oz"));
    Edit(0);
    KitTest::ClockWindow::Click(m.saveButton);
    KitTest::ClockWindow::Click(m.nextButton);
    KitTest::ClockWindow::Click(m.previousButton);
    const std::string mono = "Open " + home.Native("m/Mono.oz"), plain = "Open " + home.Native("m/Plain.oz");
    // The folder holds Mono.oz and Plain.oz. From Plain, next wraps to Mono and previous is Mono
    // as well, since the editor only records and Plain stays current.
    EXPECT_EQ(editor->calls, (std::vector<std::string>{"SaveAs 1", "SaveAs 0", mono, mono}));
    RAZ::MouseDownMsg right(true, false);
    EXPECT_TRUE(RAZ::Detail::IsNull(m.saveButton.Emit(right))) << "right presses go on";
}

TEST_F(PresetMenuTest, TheListedFolderIsStoredAndAGoneOneIgnored)
{
    const std::string folder = Folder("kept/");
    PresetMenuImpl& m = Make();
    m.SetPath(Wide(folder));
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    m.Encode(encoder);
    // The stored form is the length in two bytes, low byte first, then two bytes for each
    // character. "/t/kept/" would begin 8, 0, '/', 0, 't', 0. Only the low byte of the length is
    // filled in here, so the test's folder must stay below 256 characters.
    std::string expected{char(folder.size()), 0};
    for (char c : folder)
        expected += std::string{c, 0};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), expected);

    // The reference keeps the second menu alive while it is used through other below. It gets no
    // path of its own, so what it shows can only come from the decoded bytes.
    Reference<Tessaline::PresetMenu> hold = Tessaline::PresetMenu::Create(*editor);
    PresetMenuImpl& other = static_cast<PresetMenuImpl&>(*hold);
    Data::Decoder decoder(bytes.GetView());
    other.Decode(decoder);
    EXPECT_EQ(Narrow(other.folder), folder);

    // Only a name; no such folder is created.
    const std::string gone = home.Native("gone/");
    Array<u8> goneBytes;
    Data::Encoder goneEncoder(goneBytes);
    // Written by hand in the layout of Encode: the length first, then each character as 16 bits.
    goneEncoder.Append(static_cast<u16>(gone.size()));
    for (char c : gone)
        goneEncoder.Append(static_cast<u16>(c));
    Data::Decoder goneDecoder(goneBytes.GetView());
    other.Decode(goneDecoder);
    // The folder decoded before stays in place, and so does its caption, the last part of the
    // path.
    EXPECT_EQ(Narrow(other.folder), folder);
    EXPECT_EQ(TextOf(other.folderButton), "kept");
}

TEST_F(PresetMenuTest, AFolderBeyondTheBasicPlaneIsStoredAsPairsAndFoundAgain)
{
    const Array<wchar_t> base = Wide(Folder(""));
    // The drum sign is U+1F941, above the 16-bit range, and is held here as one wchar_t.
    const std::wstring folder = std::wstring(base.GetData(), base.GetSize()) + L"/\U0001F941 kits/";
    Strova::File::CreatePath(Strova::MakeView(folder.c_str()));
    PresetMenuImpl& m = Make();
    m.SetPath(Array<wchar_t>(folder.c_str()));
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    m.Encode(encoder);
    // U+1F941 less 0x10000 is 0xF941. Its upper ten bits, 0x3E, give 0xD83E and its lower ten,
    // 0x141, give 0xDD41; each is stored low byte first, hence 3E D8 41 DD.
    const std::string tail{0x3E, char(0xD8), 0x41, char(0xDD), ' ', 0, 'k', 0, 'i', 0, 't', 0, 's', 0, '/', 0};
    const std::string stored(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    // The length counts stored 16-bit units, so the pair makes it one more than the number of
    // characters held in memory.
    EXPECT_EQ(stored.substr(0, 2), (std::string{char(folder.size() + 1), 0}));
    EXPECT_EQ(stored.substr(stored.size() - tail.size()), tail);

    Reference<Tessaline::PresetMenu> hold = Tessaline::PresetMenu::Create(*editor);
    PresetMenuImpl& other = static_cast<PresetMenuImpl&>(*hold);
    Data::Decoder decoder(bytes.GetView());
    other.Decode(decoder);
    // Reading joins the pair into one character again. The folder is on disk, so it is accepted
    // and not ignored as a gone one.
    EXPECT_EQ(std::wstring(other.folder.GetData(), other.folder.GetSize()), folder);
}
} // namespace
} // namespace ShellTest
