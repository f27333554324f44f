// The editor's file commands over a real Orisca engine, the panels answering scripted paths:
// the recent-file store, the file menu, the dialogs' titles and proposals, the shortcuts and
// file drops.
#include "app/folders.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell/tests/editor_world.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell_hooks.h"
#include "dsp/sample_ref.h"
#include "sampler_v3/component.h"
#include "sampler_v3/group.h"
#include "sampler_v3/zone.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "engine/tests/support.h"
#include "quib/kit/notifications.h"
#include "quib/settings.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "testing/tool_runner.h"

#include <filesystem>
#include <map>
#include <fstream>

namespace EditorTest
{
namespace
{
using Strings = std::vector<std::string>;

class EditorFiles : public EditorWorld
{
protected:
    void SetUp() override
    {
        EditorWorld::SetUp();
        System::Detail::SetPath(System::kPathDocuments, Wide(home.Native("documents/")).GetView());
        System::Detail::SetPath(System::kPathSharedSupport, Wide(home.Native("shared/")).GetView());
    }
    // The default folder, kept by the module under the empty key.
    void InstallDefaultFolder(const std::string& folder)
    {
        const WText path = Wide(folder);
        Reference<Strova::Object> fn(new (*Strova::Detail::kStandardAllocator)
                                         Editor::DefaultFolderFn([path](Tessaline::Engine::Module&) { return path; }));
        engine->OnStoreObject(Address(Editor::DefaultFolderFn::GetTypeIndex(), Key()), std::move(fn));
    }
    void Store(const std::string& path) { Editor::Private::StoreRecent(*engine, Wide(path).GetView()); }
    // Shows the editor; the text of every notification it raises goes to notes.
    void ShowAndCollectNotes(Strings& notes)
    {
        Show();
        RAZ::SetEventHandler(**host, Quib::kNotification, [&notes](RAZ::Object&, RAZ::Msg& message) {
            notes.push_back(Narrow(RAZ::ReadArgument<Array<wchar_t>>(message, Key(), Array<wchar_t>()).GetView()));
            return true;
        });
    }
    // The class's stored list as hexadecimal digits.
    std::string StoredHex()
    {
        Strova::Object* found = nullptr;
        library->GetSettings().OnQueryObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("Editor/Recent")), found);
        EXPECT_NE(found, nullptr) << "the sub-store of the library settings";
        if (!found) return {};
        const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(static_cast<Data::Dynamic&>(*found), engine->OnGetClassID());
        std::string hex;
        for (u32 i = 0; i < bytes.size; ++i)
        {
            static const char digits[] = "0123456789abcdef";
            hex += digits[bytes.data[i] >> 4];
            hex += digits[bytes.data[i] & 15];
        }
        return hex;
    }
    Strings Recent() const
    {
        Strings paths;
        for (const WText& p : Editor::Private::ReadRecent(*engine)) paths.push_back(Narrow(p.GetView()));
        return paths;
    }
    RecordingMenu& FileMenu()
    {
        menu = KitTest::Make<RecordingMenu>();
        editor->PopulateFileMenu(*menu);
        return *menu;
    }
    Strings Titles() const
    {
        Strings titles;
        for (const auto& r : panels.requests) titles.push_back(r.title);
        return titles;
    }
    // A WAV file made by sox: a second of a sine at the frequency.
    std::string MakeWav(const std::string& name, int frequency)
    {
        const std::string path = home.Native(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(Testing::ExpectTool("sox", "sox"));
        EXPECT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -b 16 " + path + " synth 0.25 sine " + std::to_string(frequency)), 0);
        return path;
    }
    // An SFZ patch of the two samples, for the importer of the Orisca editor.
    std::string MakeSfz(const std::string& name, const std::string& a, const std::string& b)
    {
        const std::string path = home.Native(name);
        std::ofstream(path) << "<region> sample=" << a << " lokey=0 hikey=60\n<region> sample=" << b
                            << " lokey=61 hikey=127\n";
        return path;
    }

    Reference<RecordingMenu> menu;
};

// One save stores the class's list under "Editor/Recent" and Orisca's class key in the
// layout python's struct builds: u32 count, then u16 length and u16 units per path.
TEST_F(EditorFiles, RecentFilesAreStoredAsLittleEndianUnits)
{
    Store("/u/a.oz");
    ASSERT_EQ(engine->OnGetClassID(), OriscaX::Engine::kClass.classID);
    const std::string expected = Testing::PythonOutput(
        "import struct\np='/u/a.oz'\nb=struct.pack('<IH',1,len(p))+b''.join(struct.pack('<H',ord(c)) for c in p)\n"
        "print(b.hex())");
    const std::string got = StoredHex();
    EXPECT_EQ(got + "\n", expected);
    EXPECT_EQ(got, "0100000007002f0075002f0061002e006f007a00");
}

// A character beyond 16 bits goes out as a UTF-16 pair, counted as two units, and comes back
// as the one character: the file is found at its path again.
TEST_F(EditorFiles, ARecentPathBeyondTheBasicPlaneIsStoredAsPairsAndReadBackWhole)
{
    const WText plain = Wide("/u/plain.oz");
    const WText beyond(WView(L"/u/a\U0001F3B5b\U0001F3B6.tsprj"));
    Editor::Private::StoreRecent(*engine, plain.GetView());
    Editor::Private::StoreRecent(*engine, beyond.GetView());
    const std::string expected = Testing::PythonOutput(
        "import struct\nb=struct.pack('<I',2)\n"
        "for p in ['/u/plain.oz','/u/a\\U0001F3B5b\\U0001F3B6.tsprj']:\n"
        " u=p.encode('utf-16-le'); b+=struct.pack('<H',len(u)//2)+u\n"
        "print(b.hex())");
    EXPECT_EQ(StoredHex() + "\n", expected);
    const Array<WText> read = Editor::Private::ReadRecent(*engine);
    ASSERT_EQ(read.GetSize(), 2u);
    EXPECT_EQ(Narrow(read[0].GetView()), "/u/plain.oz");
    ASSERT_EQ(read[1].GetSize(), beyond.GetSize()) << Narrow(read[1].GetView());
    for (u32 i = 0; i < beyond.GetSize(); ++i)
        EXPECT_EQ(static_cast<u32>(read[1][i]), static_cast<u32>(beyond[i])) << "at " << i;
}

// At most the 16 newest, oldest first; a path saved again moves to the newest place, once.
TEST_F(EditorFiles, TheRecentListKeepsTheSixteenNewestOnce)
{
    for (int i = 1; i <= 17; ++i) Store("/p/" + std::to_string(i) + ".oz");
    Strings expected;
    for (int i = 2; i <= 17; ++i) expected.push_back("/p/" + std::to_string(i) + ".oz");
    EXPECT_EQ(Recent(), expected) << "the first was dropped";
    Store("/p/5.oz");
    Store("/p/5.oz");
    Store("");
    expected.erase(expected.begin() + 3);
    expected.push_back("/p/5.oz");
    EXPECT_EQ(Recent(), expected);
}

// The program and a host's plug-in share the settings file, each with its own recent lists.
// This process read the file, the other saved what it opened meanwhile, then this one saves:
// the paths opened in both stay, this process's newest last, at most sixteen.
TEST_F(EditorFiles, RecentFilesOpenedByAnotherProcessMeanwhileStayListed)
{
    const Address storeAddress(Data::Detail::TypeIndexOf<Data::Dynamic>(), Editor::kRecentKey);
    const Key otherClass("SomeOtherClass");
    const auto encoded = [](const Strings& paths)
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        encoder.Append(u32(paths.size()));
        for (const std::string& path : paths)
        {
            encoder.Append(u16(path.size()));
            for (char c : path) encoder.Append(u16(u8(c)));
        }
        return bytes;
    };
    const auto decoded = [](ArrayViewOfType<const u8> bytes)
    {
        Strings paths;
        Data::Decoder decoder(bytes.data, bytes.size);
        for (u32 n = decoder.Read<u32>(); n-- > 0 && !decoder.HasFailed();)
        {
            WText path;
            Data::Decode(decoder, path);
            paths.push_back(Narrow(path.GetView()));
        }
        return paths;
    };
    const auto makeStore = [&](const Strings& mine, const Strings& other)
    {
        Reference<Data::Dynamic> store(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        Quib::Detail::StoreSetting(*store, engine->OnGetClassID(), encoded(mine).GetView());
        Quib::Detail::StoreSetting(*store, otherClass, encoded(other).GetView());
        return store;
    };
    const auto setBytes = [&](const Strings& mine, const Strings& other)
    {
        File::PropertySet set(library->GetSettings().GetFormat());
        set.OnStoreObject(storeAddress, Reference<Strova::Object>(makeStore(mine, other).Get()));
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        set.Encode(encoder);
        return bytes;
    };
    Strings sixteen, lastFourteen;
    for (int i = 1; i <= 16; ++i) sixteen.push_back("/p/" + std::to_string(i));
    for (int i = 3; i <= 16; ++i) lastFourteen.push_back("/p/" + std::to_string(i));
    Strings full(sixteen.begin() + 1, sixteen.end());
    full.push_back("/b");
    Strings trimmed = lastFourteen;
    trimmed.insert(trimmed.end(), {"/b", "/c"});
    struct Case
    {
        const char* name;
        Strings read, theirs, opened, expected;
    };
    const Case cases[] = {
        {"each opens one", {"/x", "/y"}, {"/x", "/y", "/b"}, {"/c"}, {"/x", "/y", "/b", "/c"}},
        {"we open an older one again", {"/x", "/y"}, {"/x", "/y", "/b"}, {"/x", "/c"}, {"/y", "/b", "/x", "/c"}},
        {"both open the same", {"/x"}, {"/x", "/c"}, {"/c"}, {"/x", "/c"}},
        {"nothing listed when read", {}, {"/b"}, {"/c"}, {"/b", "/c"}},
        {"a full list keeps the sixteen newest", sixteen, full, {"/c"}, trimmed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Array<u8> read = setBytes(c.read, {"/o/p"});
        const Array<u8> now = setBytes(c.theirs, {"/o/p", "/o/q"});
        library->GetSettings().OnStoreObject(storeAddress, Reference<Strova::Object>(makeStore(c.read, {"/o/p"}).Get()));
        for (const std::string& path : c.opened) Store(path);

        File::PropertySet merged(library->GetSettings().GetFormat());
        ASSERT_TRUE(Quib::Detail::MergeSavedMeanwhile(library->GetSettings(), read.GetView(), now.GetView(), merged));
        Strova::Object* found = nullptr;
        merged.OnQueryObject(storeAddress, found);
        ASSERT_NE(found, nullptr);
        const auto& store = static_cast<const Data::Dynamic&>(*found);
        EXPECT_EQ(decoded(Quib::Detail::GetSetting(store, engine->OnGetClassID())), c.expected);
        EXPECT_EQ(decoded(Quib::Detail::GetSetting(store, otherClass)), (Strings{"/o/p", "/o/q"}))
            << "a list only the other changed stays as it saved it";
    }
}

// Reset, the "Open" submenu (Browse, a separator, the recent files newest first without the
// open one, or a disabled "No History"), Save; "Save with Samples" only with resource files.
TEST_F(EditorFiles, TheFileMenuListsTheHistoryButNotTheOpenFile)
{
    MakeEditor();
    EXPECT_EQ(FileMenu().Lines(), (Strings{"Reset", "Open >", "Save"}));
    EXPECT_EQ(menu->Find("Open >")->submenu->Lines(), (Strings{"Browse", "-", "No History (disabled)"}));

    const std::string open = home.Native("p/open.oz");
    std::filesystem::create_directories(home.Native("p"));
    ASSERT_TRUE(engine->Save(Wide(open).GetView(), false));
    Store(open);
    EXPECT_EQ(FileMenu().Find("Open >")->submenu->Lines(), (Strings{"Browse", "-", "No History (disabled)"}))
        << "only the open file is stored";
    Store("/x/one.oz");
    Store("/y/two.oz");
    Store(open);
    EXPECT_EQ(FileMenu().Find("Open >")->submenu->Lines(), (Strings{"Browse", "-", "two.oz", "one.oz"}));
    EXPECT_EQ(Recent().back(), open) << "the open file stays stored";

    // Pressing an entry opens its path; "Browse" shows the dialog.
    editor->opensItself = true;
    RAZ::MouseDownMsg press;
    menu->Find("Open >")->submenu->Find("one.oz")->object->Emit(press);
    EXPECT_EQ(editor->opened, Strings{"/x/one.oz"});
    RAZ::MouseDownMsg browse;
    menu->Find("Open >")->submenu->Find("Browse")->object->Emit(browse);
    EXPECT_EQ(Titles(), Strings{"Open Preset"});

    const std::string a = MakeWav("s/a.wav", 440), b = MakeWav("s/b.wav", 660);
    ASSERT_TRUE(engine->Open(Wide(MakeSfz("s/two.sfz", a, b)).GetView()));
    EXPECT_EQ(FileMenu().Lines(), (Strings{"Reset", "Open >", "Save", "Save with Samples >"}));
    EXPECT_EQ(menu->Find("Save with Samples >")->submenu->Lines(), (Strings{"Embed", "Collate"}));
}

// A class without a file extension has nothing to open or save.
TEST_F(EditorFiles, AModuleWithoutExtensionOffersResetOnly)
{
    static const Tessaline::Engine::Class bare(EngineTest::TestClass(), L"Bare", "Bare", 1, 3, L"");
    Reference<EngineTest::Probe, false> gate(new (Strova::Detail::Heap()) EngineTest::Probe(*network, bare));
    ASSERT_TRUE(gate->OnGetFileExtension().Empty());
    Reference<TestEditor> e = KitTest::Make<TestEditor>(*gate, log);
    Reference<RecordingMenu> m = KitTest::Make<RecordingMenu>();
    e->PopulateFileMenu(*m);
    EXPECT_EQ(m->Lines(), Strings{"Reset"});
    // Nor do the save commands behind the shortcuts ask where to save.
    Answer(home.Native("bare"));
    e->Save();
    e->SavePreset();
    for (Editor::SaveMode mode : {Editor::kSaveAlone, Editor::kSaveEmbed, Editor::kSaveCollate}) e->SaveAs(mode);
    EXPECT_TRUE(Titles().empty());
    EXPECT_FALSE(std::filesystem::exists(home.Native("bare")));
    EXPECT_FALSE(std::filesystem::exists(home.Native("bare.")));
}

// Titles follow the document kind ("Preset" unless the editor answers one); the open dialog
// starts in the default folder and offers the supported types.
TEST_F(EditorFiles, DialogTitlesNameTheDocumentKind)
{
    InstallDefaultFolder(home.Native("mine/"));
    std::filesystem::create_directories(home.Native("mine"));
    TestEditor& e = MakeEditor();
    e.imports = {"sfz"};
    e.Open();
    e.SaveAs(Editor::kSaveEmbed);
    e.SaveAs(Editor::kSaveCollate);
    e.SaveAs(Editor::kSaveAlone);
    e.kind = Wide("Project");
    e.Open();
    e.SaveAs(Editor::kSaveAlone);
    EXPECT_EQ(Titles(), (Strings{"Open Preset", "Save Preset with Samples", "Save Preset with Samples", "Save Preset",
                                 "Open Project", "Save Project"}));
    EXPECT_EQ(panels.requests[0].folder, home.Native("mine/"));
    EXPECT_EQ(panels.requests[0].types, (Strings{"oz", "sfz"}));
    EXPECT_EQ(panels.requests[1].types, Strings{"oz"});
    EXPECT_TRUE(Recent().empty()) << "cancelled dialogs store nothing";
}

// The importer table holds "tsfx" once more for each view built on it: the dialog names each
// type once, first place kept, whatever its case.
TEST_F(EditorFiles, TheOpenDialogNamesEachTypeOnce)
{
    TestEditor& e = MakeEditor();
    e.imports = {"tsfx", "sfz", "tsfx", "OZ", "SFZ"};
    e.Open();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].types, (Strings{"oz", "tsfx", "sfz"}));
}

// Save of a module never saved, of a file of another type or of a file in a factory folder
// proposes the default folder (made when missing) and the name; the chosen file is saved and
// stored. A file of the module's own type elsewhere is saved in place without a dialog.
TEST_F(EditorFiles, SaveOutsideTheUsersFilesAsksWhereWithTheLabel)
{
    TestEditor& e = MakeEditor();
    const std::string presets = Narrow(Tessaline::GetUserPresetsFolder(*engine).GetView());
    const std::string label = Narrow(Tessaline::GetLabel(*engine, WView()).GetView());
    ASSERT_FALSE(label.empty());
    ASSERT_FALSE(std::filesystem::exists(presets));
    Answer(home.Native("saved/first.oz"));
    std::filesystem::create_directories(home.Native("saved"));
    e.Save();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Save Preset");
    EXPECT_EQ(panels.requests[0].folder, presets);
    EXPECT_EQ(panels.requests[0].name, label + ".oz");
    EXPECT_TRUE(std::filesystem::is_directory(presets)) << "the default folder is made";
    EXPECT_TRUE(std::filesystem::exists(home.Native("saved/first.oz")));
    EXPECT_EQ(Recent(), Strings{home.Native("saved/first.oz")});

    // Now a file of its own type outside the factory folders: saved in place.
    e.Save();
    EXPECT_EQ(panels.requests.size(), 1u);

    // A factory preset (the shared application-data folder) is never overwritten.
    std::filesystem::create_directories(home.Native("shared/lib"));
    ASSERT_TRUE(engine->Save(Wide(home.Native("shared/lib/Pad.oz")).GetView(), false));
    const auto written = std::filesystem::last_write_time(home.Native("shared/lib/Pad.oz"));
    e.Save();
    ASSERT_EQ(panels.requests.size(), 2u);
    EXPECT_EQ(panels.requests[1].folder, presets);
    EXPECT_EQ(panels.requests[1].name, "Pad.oz");
    EXPECT_EQ(std::filesystem::last_write_time(home.Native("shared/lib/Pad.oz")), written);

    // An import (an SFZ opened into the Orisca editor) is not stored and saves through the dialog.
    const std::string a = MakeWav("s/a.wav", 440), b = MakeWav("s/b.wav", 660);
    const std::string sfz = MakeSfz("s/two.sfz", a, b);
    const Strings before = Recent();
    int opened = 0;
    RAZ::SetEventHandlerVoid(**host, Editor::kEditorOpened, [&opened] { ++opened; });
    Show();
    EXPECT_FALSE(e.Open(Wide(home.Native("s/missing.oz")).GetView()));
    EXPECT_EQ(opened, 0) << "a failed open tells nobody";
    EXPECT_EQ(Narrow(engine->GetFileName().GetView()), home.Native("shared/lib/Pad.oz")) << "and keeps the module";
    ASSERT_TRUE(e.Open(Wide(sfz).GetView()));
    EXPECT_EQ(opened, 1) << "the opened event reaches the host";
    EXPECT_EQ(Recent(), before);
    e.Save();
    ASSERT_EQ(panels.requests.size(), 3u);
    EXPECT_EQ(panels.requests[2].folder, presets);
}

// A label is a name, not a file name: a dot in it is kept and the type follows it.
TEST_F(EditorFiles, ALabelWithADotIsProposedWhole)
{
    TestEditor& e = MakeEditor();
    engine->SetLabel(Wide("Pad v1.2"));
    e.SaveAs(Editor::kSaveAlone);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].name, "Pad v1.2.oz");
}

// A save into a place that cannot be written (inside a plain file, a name longer than the
// file system takes) tells the user through a notification and stores nothing; the module
// keeps its file. A save that works says nothing.
TEST_F(EditorFiles, AFailedSaveAsSaysSoAndStoresNothing)
{
    TestEditor& e = MakeEditor();
    Strings notes;
    ShowAndCollectNotes(notes);
    std::ofstream(home.Native("plain")) << "x";
    const Strings bad = {home.Native("plain/inside.oz"), home.Native(std::string(300, 'n') + ".oz")};
    for (const Editor::SaveMode mode : {Editor::kSaveAlone, Editor::kSaveEmbed, Editor::kSaveCollate})
        for (const std::string& path : bad)
        {
            notes.clear();
            Answer(path);
            e.SaveAs(mode);
            EXPECT_EQ(notes, Strings{"Could not save " + path}) << "mode " << mode;
            std::error_code refused;
            EXPECT_FALSE(std::filesystem::exists(path, refused));
        }
    EXPECT_TRUE(Recent().empty());
    EXPECT_TRUE(engine->GetFileName().Empty());

    notes.clear();
    Answer(home.Native("fine.oz"));
    e.SaveAs(Editor::kSaveAlone);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(Recent(), Strings{home.Native("fine.oz")});
    Answer("");
    e.SaveAs(Editor::kSaveAlone);
    EXPECT_TRUE(notes.empty()) << "a cancelled dialog is no failure";
}

// The shortcuts reach the commands through the window's key routing (the editor is the shown
// content): Command (which is the Control key on Linux) with or without Control; Control
// alone is no shortcut.
TEST_F(EditorFiles, ShortcutsReachTheCommands)
{
    TestEditor& e = MakeEditor();
    (*window)->SetContent(e);
    Tick();
    using namespace System;
    const KeyCode n = KeyCode(kKeyA + ('N' - 'A')), o = KeyCode(kKeyA + ('O' - 'A')), s = KeyCode(kKeyA + ('S' - 'A'));
    struct Case
    {
        KeyCode key;
        u8 modifiers;
        bool handled;
        const char* title; // the dialog shown, or "" for none
        bool reset;
    } cases[] = {
        {s, kModifierCommand, true, "Save Preset", false},
        {s, kModifierCommand | kModifierControl, true, "Save Preset", false},
        {s, kModifierCommand | kModifierShift, true, "Save Preset", false},
        {o, kModifierCommand, true, "Open Preset", false},
        {n, kModifierCommand, true, "", true},
        {s, kModifierControl, false, "", false},
        {kKeyUp, kModifierOption, true, "", false},
        {kKeyDown, kModifierOption | kModifierControl, true, "", false},
        {s, 0, false, "", false},
        {kKeyUp, kModifierCommand, false, "", false},
    };
    for (const Case& c : cases)
    {
        panels.requests.clear();
        Take();
        OSX::App::Acquire().m_modifiers = c.modifiers;
        const bool handled = (*window)->OnKeyPress(c.key, false);
        (*window)->OnKeyRelease(c.key);
        OSX::App::Acquire().m_modifiers = 0;
        EXPECT_EQ(handled, c.handled) << c.key << " " << int(c.modifiers);
        EXPECT_EQ(Titles(), std::string(c.title).empty() ? Strings{} : Strings{c.title}) << c.key << " " << int(c.modifiers);
        const Strings seen = Take();
        EXPECT_EQ(std::find(seen.begin(), seen.end(), "reset") != seen.end(), c.reset) << c.key;
    }
    (*window)->SetContent(**host);
}

// Option+Up and Option+Down step the first preset menu of the header.
class Stepper final : public RAZ::Object, public Tessaline::PresetStepper
{
public:
    void LoadPrevious() override { steps.push_back("previous"); }
    void LoadNext() override { steps.push_back("next"); }
    Strings steps;
};

TEST_F(EditorFiles, OptionArrowsStepTheHeadersPresetMenu)
{
    TestEditor& e = MakeEditor();
    Reference<RAZ::Object> holder = KitTest::Make<RAZ::Object>();
    Reference<Stepper> first = KitTest::Make<Stepper>(), second = KitTest::Make<Stepper>();
    holder->SetParent(e.EnableHeader().left);
    first->SetParent(*holder);
    second->SetParent(e.EnableHeader().right);
    RAZ::KeyDownMsg up(System::kKeyUp, false, Flags<u8>(System::kModifierOption));
    RAZ::KeyDownMsg down(System::kKeyDown, false, Flags<u8>(System::kModifierOption));
    EXPECT_TRUE(e.Send(up, e));
    EXPECT_TRUE(e.Send(down, e));
    EXPECT_EQ(first->steps, (Strings{"previous", "next"})) << "the first in a depth-first walk";
    EXPECT_TRUE(second->steps.empty());
}

// Option+Down reaches the real preset menu in the header: the editor opens the next file of
// the current preset's folder into its module.
TEST_F(EditorFiles, OptionDownStepsARealPresetMenuInTheHeader)
{
    const std::string folder = home.Native("steps/");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(engine->Save(Wide(folder + "b.oz").GetView(), false));
    ASSERT_TRUE(engine->Save(Wide(folder + "a.oz").GetView(), false));
    TestEditor& e = MakeEditor();
    Reference<Tessaline::PresetMenu> menu = Tessaline::PresetMenu::Create(e);
    menu->SetParent(e.EnableHeader().left);
    RAZ::KeyDownMsg down(System::kKeyDown, false, Flags<u8>(System::kModifierOption));
    EXPECT_TRUE(e.Send(down, e));
    EXPECT_EQ(Narrow(engine->GetFileName().GetView()), folder + "b.oz");
    RAZ::KeyDownMsg up(System::kKeyUp, false, Flags<u8>(System::kModifierOption));
    EXPECT_TRUE(e.Send(up, e));
    EXPECT_EQ(Narrow(engine->GetFileName().GetView()), folder + "a.oz");
    menu->Detach();
}

// Drags of files are accepted by their first path's type, drags of samples when "wav" is
// supported; a drop opens the first file or the first sample's file and is always handled.
TEST_F(EditorFiles, DropsOpenTheFirstFile)
{
    TestEditor& e = MakeEditor();
    e.opensItself = true;
    auto drag = [&](Key message, Reference<Strova::Object> payload, Key type) {
        Reference<RAZ::Object> source = KitTest::Make<RAZ::Object>();
        Reference<Strova::Object> slot(new (*Strova::Detail::kStandardAllocator)
                                           RAZ::Detail::DragPayload(type, Reference<Strova::Object, true>(payload.Get())));
        source->OnStoreObject(RAZ::Detail::DragPayloadAddress(), std::move(slot));
        RAZ::Event m(message);
        m.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                        Reference<Strova::Object>(source.Get()));
        return e.Send(m, e);
    };
    auto files = [](Strings paths) {
        Reference<Tessaline::DragFilesPayload> list = KitTest::Make<Tessaline::DragFilesPayload>();
        for (const std::string& p : paths) list->GetValue().Push(Wide(p));
        return Reference<Strova::Object>(list.Get());
    };
    const Key filesType(Tessaline::DragFilesPayload::GetTypeIndex()), samplesType(DSP::SampleRefList::GetTypeIndex());
    const std::string wav = MakeWav("s/a.wav", 440);
    Reference<DSP::SampleRefList> samples = KitTest::Make<DSP::SampleRefList>();
    DSP::SampleRef ref;
    ref.sample = Reference<const DSP::Sample>(&DSP::Sample::Retrieve(Wide(wav)));
    samples->GetValue().Push(ref);

    EXPECT_TRUE(drag(RAZ::Keys::kDragOver, files({"/a/x.OZ", "/a/y.txt"}), filesType));
    EXPECT_FALSE(drag(RAZ::Keys::kDragOver, files({"/a/y.txt", "/a/x.oz"}), filesType)) << "the first path decides";
    EXPECT_FALSE(drag(RAZ::Keys::kDragOver, Reference<Strova::Object>(samples.Get()), samplesType)) << "no wav type";
    EXPECT_FALSE(drag(RAZ::Keys::kDragOver, files({"/a/x.oz"}), Key("Other")));
    e.imports = {"wav"};
    EXPECT_TRUE(drag(RAZ::Keys::kDragOver, Reference<Strova::Object>(samples.Get()), samplesType));
    EXPECT_TRUE(drag(RAZ::Keys::kDragOver, files({"/a/one.wav"}), filesType));

    EXPECT_TRUE(drag(RAZ::Keys::kDragDrop, files({"/a/one.wav", "/b/two.wav"}), filesType));
    EXPECT_TRUE(drag(RAZ::Keys::kDragDrop, Reference<Strova::Object>(samples.Get()), samplesType));
    EXPECT_TRUE(drag(RAZ::Keys::kDragDrop, files({}), Key("Other"))) << "any drop is taken";
    EXPECT_EQ(e.opened, (Strings{"/a/one.wav", Narrow(samples->GetValue()[0].sample->GetName().GetView())}));
    EXPECT_EQ(Narrow(samples->GetValue()[0].sample->GetName().GetView()), wav);
}

// The main view's file-menu request fills the menu; another context is not the editor's.
TEST_F(EditorFiles, ThePopulateMenuRequestFillsTheFileMenu)
{
    TestEditor& e = MakeEditor();
    Reference<RecordingMenu> m = KitTest::Make<RecordingMenu>();
    Editor::PopulateMenu other(Key("Edit"), *m);
    EXPECT_FALSE(e.Send(other, e));
    EXPECT_TRUE(m->entries.empty());
    Editor::PopulateMenu file(Editor::kFileContext, *m);
    EXPECT_TRUE(e.Send(file, e));
    EXPECT_EQ(m->Lines(), (Strings{"Reset", "Open >", "Save"}));
}
} // namespace
} // namespace EditorTest

namespace EditorTest
{
namespace
{
// The frames of every zone's sample by the sample's path, channel after channel.
std::map<std::string, std::vector<float>> ZoneFrames(const OriscaX::Engine& engine)
{
    std::map<std::string, std::vector<float>> frames;
    for (const SamplerV3::Group& g : engine.GetComponent().groups)
        for (const SamplerV3::Zone& z : g.zones)
        {
            const DSP::Sample& s = *z.sample;
            std::vector<float>& f = frames[Narrow(s.GetName().GetView())];
            for (u32 c = 0; c < s.GetChannelCount(); ++c) f.insert(f.end(), s.GetChannel(c), s.GetChannel(c) + s.GetFrameCount());
        }
    return frames;
}

// A network of its own, opened after the sample cache was emptied, so nothing read before is
// found again.
struct FreshPatch
{
    FreshPatch()
    {
        // Samples are cached in the pool of the one sample library (the world's) and read
        // through its file system, where an opened container is found too.
        KitTest::World& world = KitTest::World::Get();
        {
            File::FileSystem::Lock lock(*world.fileSystem);
            world.pool->Flush(lock);
        }
        network = new (Strova::Detail::Heap()) Zove::Network(*world.pool);
        engine = OriscaX::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
    }
    ~FreshPatch()
    {
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
    }
    Reference<Zove::Network, false> network;
    Reference<OriscaX::Engine, false> engine;
};

// Save, Embed and Collate of an imported patch with two samples: the embedded file plays the
// same sample frames once the samples' folder is gone; the collated one names its copies.
TEST_F(EditorFiles, EmbedAndCollateKeepThePatchesSamples)
{
    TestEditor& e = MakeEditor();
    const std::string a = MakeWav("s/a.wav", 440), b = MakeWav("s/b.wav", 660);
    ASSERT_TRUE(e.Open(Wide(MakeSfz("s/two.sfz", a, b)).GetView()));
    const auto source = ZoneFrames(*engine);
    ASSERT_EQ(source.size(), 2u);
    ASSERT_EQ(source.count(a), 1u);
    ASSERT_EQ(source.at(a).size(), 11025u) << "sox's quarter second";
    std::filesystem::create_directories(home.Native("out"));
    std::filesystem::create_directories(home.Native("collated"));

    Answer(home.Native("out/plain.oz"));
    e.Save();
    e.SavePreset();
    EXPECT_EQ(panels.requests.back().title, "Save Preset");
    panels.requests.pop_back();
    Answer(home.Native("out/embedded.oz"));
    e.SaveAs(Editor::kSaveEmbed);
    EXPECT_TRUE(engine->IsMonolith());
    e.SavePreset();
    EXPECT_EQ(panels.requests.back().title, "Save Preset with Samples") << "a monolith is saved as one again";
    panels.requests.pop_back();
    Answer(home.Native("collated/c.oz"));
    e.SaveAs(Editor::kSaveCollate);
    ASSERT_EQ(panels.requests.size(), 3u);
    EXPECT_EQ(Recent(), (Strings{home.Native("out/plain.oz"), home.Native("out/embedded.oz"), home.Native("collated/c.oz")}));
    EXPECT_TRUE(std::filesystem::exists(home.Native("collated/Samples/a.wav")));
    EXPECT_TRUE(std::filesystem::exists(home.Native("collated/Samples/b.wav")));
    std::filesystem::remove_all(home.Native("s"));
    // Nothing holds the samples read so far (the editor and its engine go), so no cache can
    // serve them again.
    editor = Reference<TestEditor>();
    engine->Detach(network->GetRoot().GetOwnAccess());
    engine = nullptr;

    {
        ASSERT_FALSE(std::filesystem::exists(a));
        FreshPatch plain;
        ASSERT_TRUE(plain.engine->Open(Wide(home.Native("out/plain.oz")).GetView()));
        EXPECT_FALSE(plain.engine->IsMonolith());
        const auto frames = ZoneFrames(*plain.engine);
        EXPECT_NE(frames, source) << "without the folder the plain file has no samples to play";
    }
    {
        FreshPatch embedded;
        ASSERT_TRUE(embedded.engine->Open(Wide(home.Native("out/embedded.oz")).GetView()));
        EXPECT_TRUE(embedded.engine->IsMonolith());
        EXPECT_EQ(ZoneFrames(*embedded.engine), source) << "the samples come from the file itself";
    }
    {
        FreshPatch collated;
        ASSERT_TRUE(collated.engine->Open(Wide(home.Native("collated/c.oz")).GetView()));
        const auto frames = ZoneFrames(*collated.engine);
        std::map<std::string, std::vector<float>> expected = {{home.Native("collated/Samples/a.wav"), source.at(a)},
                                                              {home.Native("collated/Samples/b.wav"), source.at(b)}};
        EXPECT_EQ(frames, expected);
    }
}

// A patch saved with its samples is often all that is left of them: the file menu's "Save",
// like Command+S, writes it with its samples again, also when the samples' folder is gone.
TEST_F(EditorFiles, SavingAPatchThatHoldsItsSamplesKeepsThemInIt)
{
    TestEditor& e = MakeEditor();
    const std::string a = MakeWav("s/a.wav", 440), b = MakeWav("s/b.wav", 660);
    ASSERT_TRUE(e.Open(Wide(MakeSfz("s/two.sfz", a, b)).GetView()));
    const auto source = ZoneFrames(*engine);
    std::filesystem::create_directories(home.Native("out"));
    const std::string embedded = home.Native("out/embedded.oz");
    Answer(embedded);
    e.SaveAs(Editor::kSaveEmbed);
    ASSERT_TRUE(engine->IsMonolith());
    std::filesystem::remove_all(home.Native("s"));

    Answer(embedded);
    RAZ::MouseDownMsg press;
    FileMenu().Find("Save")->object->Emit(press);
    ASSERT_EQ(panels.requests.size(), 2u);
    EXPECT_EQ(panels.requests.back().title, "Save Preset with Samples");
    EXPECT_EQ(panels.requests.back().name, "embedded.oz");
    EXPECT_TRUE(engine->IsMonolith());
    // Command+Shift+S, saving it under another name, carries the samples along too.
    (*window)->SetContent(e);
    Tick();
    Answer(home.Native("out/renamed.oz"));
    System::OSX::App::Acquire().m_modifiers = System::kModifierCommand | System::kModifierShift;
    (*window)->OnKeyPress(System::KeyCode(System::kKeyA + ('S' - 'A')), false);
    (*window)->OnKeyRelease(System::KeyCode(System::kKeyA + ('S' - 'A')));
    System::OSX::App::Acquire().m_modifiers = 0;
    (*window)->SetContent(**host);
    ASSERT_EQ(panels.requests.size(), 3u);
    EXPECT_EQ(panels.requests.back().title, "Save Preset with Samples");
    EXPECT_TRUE(engine->IsMonolith());
    editor = Reference<TestEditor>();
    engine->Detach(network->GetRoot().GetOwnAccess());
    engine = nullptr;

    for (const std::string& path : {embedded, home.Native("out/renamed.oz")})
    {
        FreshPatch opened;
        ASSERT_TRUE(opened.engine->Open(Wide(path).GetView())) << path;
        EXPECT_TRUE(opened.engine->IsMonolith()) << path;
        EXPECT_EQ(ZoneFrames(*opened.engine), source) << path << ": the samples come from the file itself";
    }
}
// "Embed" over the patch's own file, saved alone before (the dialog proposes it): the file
// becomes the one that holds the samples, said by no notification, with nothing left beside it.
TEST_F(EditorFiles, EmbeddingOverThePatchSavedAloneReplacesIt)
{
    TestEditor& e = MakeEditor();
    Strings notes;
    ShowAndCollectNotes(notes);
    const std::string a = MakeWav("s/a.wav", 440), b = MakeWav("s/b.wav", 660);
    ASSERT_TRUE(e.Open(Wide(MakeSfz("s/two.sfz", a, b)).GetView()));
    const auto source = ZoneFrames(*engine);
    std::filesystem::create_directories(home.Native("out"));
    const std::string path = home.Native("out/p.oz");
    Answer(path);
    e.SaveAs(Editor::kSaveAlone);
    ASSERT_FALSE(engine->IsMonolith());
    Answer(path);
    e.SaveAs(Editor::kSaveEmbed);
    EXPECT_EQ(notes, Strings{});
    EXPECT_TRUE(engine->IsMonolith());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Native("out")), {}), 1);
    std::filesystem::remove_all(home.Native("s"));
    editor = Reference<TestEditor>();
    engine->Detach(network->GetRoot().GetOwnAccess());
    engine = nullptr;

    FreshPatch opened;
    ASSERT_TRUE(opened.engine->Open(Wide(path).GetView()));
    EXPECT_TRUE(opened.engine->IsMonolith());
    EXPECT_EQ(ZoneFrames(*opened.engine), source) << "the samples come from the file itself";
}
} // namespace
} // namespace EditorTest
