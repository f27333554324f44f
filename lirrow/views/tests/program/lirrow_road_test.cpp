// The Lirrow pane of the program on the desktop backends under a private X server, logged in
// from an earlier run. The repository chooser offers "My Patches" and "My Samples". "My
// Patches" invites a first folder; the menu's "Add Folder" takes one from the folder dialog
// (zenity, stood in by a script that answers the folder) and the browser lists the projects
// there and not the other files; shown again, the invitation is gone; an activated project
// opens in the instance; "Manage Folders" opens the folder page on the repository's list. In
// "My Samples" a selected WAV auditions and "Show Location" opens the Files pane at its folder.
#include "app/program.h"
#include "lirrow/views/tests/program/folder_dialog_stand_in.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/main_view.h"
#include "lirrow/library.h"
#include "lirrow/views/local.h"
#include "nimbrel/column_data.h"
#include "nimbrel/local.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/views/database_view.h"
#include "nimbrel/views/view.h"
#include "app/tests/program/program_window.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/data/encoder.h"
#include "strova/data/scrambler.h"
#include "strova/system/files/system_info.h"
#include "app/tests/program/sound_rig.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/vector.h"
#include "strova/glx/window.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace SoundTest
{
namespace
{
namespace fs = std::filesystem;
namespace RAZ = Strova::RAZ;
namespace Lirrow = Tessaline::Lirrow;

// The first object below `root` of the type, or null.
template <class T> T* Below(RAZ::Core::Object& root)
{
    Strova::Array<RAZ::Core::Object*> stack;
    stack.Push(&root);
    while (!stack.Empty())
    {
        RAZ::Core::Object* at = stack.GetLast();
        stack.Remove(stack.GetSize() - 1);
        if (auto* found = dynamic_cast<T*>(at)) return found;
        for (RAZ::Core::Object* child = at->GetFirstChild(); child; child = child->GetNextSibling())
            stack.Push(child);
    }
    return nullptr;
}

// The main view of the program's window, or null.
Tessaline::MainView* FindMain()
{
    if (!RAZ::Core::desktop) return nullptr;
    for (u32 i = 0; i < RAZ::Core::desktop->GetNumWindow(); ++i)
        if (auto* main = Below<Tessaline::MainView>(RAZ::Core::desktop->GetWindow(i).GetContent())) return main;
    return nullptr;
}

// The first object below root (itself included) that shows the text, or null.
RAZ::Object* FindText(RAZ::Core::Object& root, const std::wstring& text)
{
    Strova::Array<RAZ::Core::Object*> stack;
    stack.Push(&root);
    while (!stack.Empty())
    {
        RAZ::Core::Object* at = stack.GetLast();
        stack.Remove(stack.GetSize() - 1);
        if (auto* object = dynamic_cast<RAZ::Object*>(at))
        {
            const Strova::Array<wchar_t> shown = RAZ::GetText(*object);
            if (std::wstring(shown.GetData(), shown.GetSize()) == text) return object;
        }
        for (RAZ::Core::Object* child = at->GetFirstChild(); child; child = child->GetNextSibling())
            stack.Push(child);
    }
    return nullptr;
}

bool ShowsText(RAZ::Core::Object& root, const std::wstring& text) { return FindText(root, text) != nullptr; }

class LirrowRoad : public Rig
{
protected:
    void TearDown() override
    {
        if (!path.empty()) setenv("PATH", path.c_str(), 1);
        Rig::TearDown();
    }
    // A "zenity" ahead on PATH that answers the folder, as the dialog does when one is chosen.
    void StandInFolderDialog(const std::string& folder)
    {
        path = LirrowProgramTest::StandInFolderDialog(home.Native("bin"), folder);
    }
    // On the script: the pane shown on the repository, and its browser ready with its
    // invitation; false when it did not come.
    bool OpenRepository(Strova::Key classKey)
    {
        bool opened = false;
        OnLoop([&] {
            Tessaline::MainView* main = FindMain();
            if (!main) return;
            main->ShowSidePane(main->GetDatabaseView());
            if (auto* repository = Below<Nimbrel::View>(main->GetDatabaseView()))
            {
                repository->Open(Strova::Key("local"), classKey);
                opened = true;
            }
        });
        return opened && WaitOnLoop([classKey] {
                   Nimbrel::DatabaseView* browser = Browser();
                   return browser && browser->GetDatabase().GetClassKey() == classKey &&
                          browser->GetDatabase().Is<Nimbrel::Local::Database>() && ShowsText(*browser, L"Drop Folders Here");
               });
    }
    // On the script: waits until the browser's database has one folder and lists `rows` records.
    bool AwaitRows(u32 rows, std::string& seen)
    {
        return WaitOnLoop([&] {
            Nimbrel::DatabaseView* browser = Browser();
            if (!browser) return false;
            const u32 paths = static_cast<Nimbrel::Local::Database&>(browser->GetDatabase()).GetPaths().GetSize();
            const u32 listed = browser->GetQuery().GetResults().rows.GetSize();
            seen = std::to_string(paths) + " folders, " + std::to_string(listed) + " rows";
            return paths == 1 && listed == rows;
        });
    }
    // A login the library keeps from an earlier run: user 5 and a token, scrambled as stored.
    void SeedLogin()
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        encoder.Append(u32(5));
        encoder.Append("secret", 6);
        Strova::Data::EncryptDecrypt64(Strova::System::GetSystemID(), bytes.GetRegion());
        Quib::Detail::StoreSetting(library->GetSettings(), velmo::Detail::kLogin, bytes.GetView());
        ASSERT_TRUE(library->SaveSettings());
    }
    bool ShowWindow()
    {
        window = FindDesktopWindow();
        if (window.empty()) return false;
        EXPECT_TRUE(Drawn());
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Escape"}));
        return true;
    }
    bool WaitOnLoop(const std::function<bool()>& holds, double seconds = ProgramTest::kPatience)
    {
        const double until = ProgramTest::Now() + seconds;
        for (;;)
        {
            bool done = false;
            OnLoop([&] { done = holds(); });
            if (done || ProgramTest::Now() > until) return done;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // On the loop: the Lirrow pane's browser, or null.
    static Nimbrel::DatabaseView* Browser()
    {
        Tessaline::MainView* main = FindMain();
        Nimbrel::View* repository = main ? Below<Nimbrel::View>(main->GetDatabaseView()) : nullptr;
        return repository ? dynamic_cast<Nimbrel::DatabaseView*>(&repository->GetDatabaseView()) : nullptr;
    }

    // On the loop: builds the browser's menu as a right click does, chooses the entry and
    // answers the entries it held.
    static std::vector<std::string> Choose(const std::string& text)
    {
        std::vector<std::string> entries;
        Nimbrel::DatabaseView* browser = Browser();
        if (!browser) return entries;
        Strova::Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Nimbrel::PopulateMenu message(*menu, Nimbrel::kResultsMenu);
        browser->Send(message, *browser);
        RAZ::Object* chosen = nullptr;
        for (RAZ::Core::Object* child = menu->GetContent().GetFirstChild(); child; child = child->GetNextSibling())
        {
            RAZ::Object& entry = static_cast<RAZ::Object&>(*child);
            const Strova::Array<wchar_t>& label = RAZ::GetText(entry);
            entries.emplace_back(label.begin(), label.end());
            if (entries.back() == text) chosen = &entry;
        }
        if (chosen)
        {
            RAZ::MouseDownMsg click(false, false);
            chosen->Send(click, *chosen);
        }
        return entries;
    }

    // On the loop: sends the browser an item event for the listed record of that name; false
    // when none is listed or the event was not taken.
    static bool ItemEvent(Nimbrel::DatabaseView::ItemEventType type, const std::string& name)
    {
        Nimbrel::DatabaseView* browser = Browser();
        if (!browser) return false;
        const Quib::Database::Table& table = browser->GetDatabase().GetTable();
        const Quib::Database::Column* column = Nimbrel::GetColumnByID(table, Lirrow::kName);
        if (!column) return false;
        for (const u32 row : browser->GetQuery().GetResults().rows)
        {
            const Nimbrel::ConstRecord record(
                table, const_cast<u8*>(table.GetRecords().GetData()) + Strova::u64(row) * table.GetRecordSize(), true);
            const Strova::ArrayViewOfType<const u8> block = Nimbrel::GetRecordBlock(record, *column);
            if (std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()) != name) continue;
            return Nimbrel::ItemEvent::Emit(*browser, type, record, *Strova::Detail::NullInstance<RAZ::Object>::instance);
        }
        return false;
    }

    std::string window, path;
};

TEST_F(LirrowRoad, MyPatchesTakesAFolderFromTheDialogListsItsPatchesAndManagesItsFolders)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("patches");
    fs::create_directories(folder);
    for (const char* name : {"Pad.tsprj", "Lead.tsprj", "notes.txt"})
        std::ofstream(folder + "/" + name) << "not read";
    StandInFolderDialog(folder);
    SeedLogin();
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        // The repository chooser's local entries, from the list it is filled from.
        std::vector<std::string> offered;
        bool listed = false;
        Strova::Reference<Nimbrel::Request> asked;
        OnLoop([&] {
            asked = Nimbrel::Session::Aquire()->GetRepositories(
                Strova::Key("local"), Nimbrel::kRead,
                [&](Strova::ArrayViewOfType<const Nimbrel::Session::Repository> list) {
                    for (const Nimbrel::Session::Repository& repository : list)
                    {
                        const Strova::ArrayViewOfType<const char> name =
                            Nimbrel::GetAttribute(*Strova::Get<1>(repository), Strova::Key("name"));
                        offered.emplace_back(name.data, name.size);
                    }
                    listed = true;
                },
                [&] { listed = true; });
        });
        ASSERT_TRUE(WaitOnLoop([&] { return listed; }));
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, (std::vector<std::string>{"My Patches", "My Samples"}));
        OnLoop([&] { asked = Strova::Reference<Nimbrel::Request>(); });

        ASSERT_TRUE(OpenRepository(Lirrow::kMyPatches)) << "no invitation to add a folder";
        // "Pad" is a project the program saved; the instance then works on another file.
        const std::string pad = folder + "/Pad.tsprj";
        bool saved = false;
        OnLoop([&] {
            Zove::Module& root = Tessaline::Program::GetInstance()->GetRoot();
            saved = root.Save(Strova::ToWString(Strova::ArrayViewOfType<const char>(pad.c_str())).GetView(), false) &&
                    root.Save(Strova::ToWString(Strova::ArrayViewOfType<const char>(home.Native("other.tsprj").c_str())).GetView(), false);
        });
        ASSERT_TRUE(saved);

        // Nothing selected: the menu starts with "Add Folder", which asks the folder dialog.
        std::vector<std::string> entries;
        OnLoop([&] { entries = Choose("Add Folder"); });
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0], "Add Folder");
        std::string seen;
        EXPECT_TRUE(AwaitRows(2, seen)) << seen << ": the two projects and not the text file";

        // Activated (a double click), "Pad" opens in the instance.
        bool taken = false;
        OnLoop([&] { taken = ItemEvent(Nimbrel::DatabaseView::kActivated, "Pad"); });
        EXPECT_TRUE(taken);
        std::string opened;
        EXPECT_TRUE(WaitOnLoop([&] {
            const Strova::Array<wchar_t>& name = Tessaline::Program::GetInstance()->GetRoot().GetFileName();
            opened = std::string(name.begin(), name.end());
            return opened == pad;
        })) << "the instance is on " << opened;

        // A record whose file went before the folder was scanned again: opening it says so.
        bool gone = false;
        OnLoop([&] {
            fs::remove(folder + "/Lead.tsprj");
            gone = ItemEvent(Nimbrel::DatabaseView::kActivated, "Lead");
        });
        EXPECT_TRUE(gone);
        EXPECT_TRUE(WaitOnLoop([] { return ShowsText(*FindMain(), L"Could not open Lead.tsprj [File not found]"); }))
            << "opening a file that is gone said nothing";

        // Shown again, the pane no longer invites a folder.
        OnLoop([] {
            Tessaline::MainView* main = FindMain();
            main->ShowSidePane(main->GetFileBrowser());
            main->ShowSidePane(main->GetDatabaseView());
        });
        EXPECT_TRUE(WaitOnLoop([] {
            Nimbrel::DatabaseView* browser = Browser();
            return browser && browser->HasWindow() && !ShowsText(*browser, L"Drop Folders Here");
        }));

        // "Manage Folders": the preferences on the folder page, showing this repository's list.
        OnLoop([&] { entries = Choose("Manage Folders"); });
        std::string shown;
        EXPECT_TRUE(WaitOnLoop([&] {
            Quib::PrefsDialog* prefs = FindMain()->GetPrefsDialog();
            if (!prefs || !prefs->HasWindow()) return false;
            for (u32 i = 0; i < prefs->GetNumPages(); ++i)
                if (auto* page = dynamic_cast<Tessaline::FolderDialog*>(&prefs->GetPage(i)))
                {
                    if (page->current >= page->folderLists.GetSize()) return false;
                    const auto& list = page->folderLists[page->current];
                    shown.clear();
                    for (const auto& path : page->paths)
                        shown += std::string(path.begin(), path.end()) + ";";
                    return list.type == Tessaline::FolderDialog::kRepositoryPaths && list.key == Lirrow::kMyPatches &&
                           page->HasWindow();
                }
            return false;
        })) << "the folder page did not show the list of My Patches: " << shown;
        EXPECT_NE(shown.find(folder), std::string::npos) << shown;
    });
}
// The invitation's button takes a left press only: a right press asks no folder.
TEST_F(LirrowRoad, TheInvitationToAddAFolderTakesALeftPressOnly)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("patches");
    fs::create_directories(folder);
    StandInFolderDialog(folder);
    SeedLogin();
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        ASSERT_TRUE(OpenRepository(Lirrow::kMyPatches)) << "no invitation to add a folder";
        std::vector<size_t> folders;
        OnLoop([&] {
            Nimbrel::DatabaseView* browser = Browser();
            RAZ::Object* invitation = browser ? FindText(*browser, L"Drop Folders Here") : nullptr;
            if (!invitation) return;
            auto& local = static_cast<Nimbrel::Local::Database&>(browser->GetDatabase());
            for (const bool right : {true, false})
            {
                RAZ::MouseDownMsg press(right, false);
                invitation->Emit(press);
                folders.push_back(local.GetPaths().size);
            }
        });
        EXPECT_EQ(folders, (std::vector<size_t>{0, 1})) << "after the right press, then the left one";
    });
}

// "My Samples" given a folder of sox-made WAVs: selecting one auditions it on the device that
// was silent before, and "Show Location" opens the Files pane at its folder.
TEST_F(LirrowRoad, ASelectedSampleAuditionsOnTheDeviceAndShowsItsLocation)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_FALSE(UseDesktop().empty());
    const std::string folder = home.Native("samples");
    fs::create_directories(folder);
    for (const char* name : {"Low.wav", "High.wav"})
        ASSERT_EQ(Testing::RunProgram({Testing::ToolPath("sox", "sox"), "-n", "-r", "48000", "-c", "2", "-b", "16", folder + "/" + name,
                                       "synth", "3", "sine", std::string(name) == "Low.wav" ? "220" : "880", "vol", "0.5"})
                      .status,
                  0);
    std::ofstream(folder + "/notes.txt") << "not a sample";
    StandInFolderDialog(folder);
    SeedLogin();
    RunDesktop([&] {
        ASSERT_TRUE(ShowWindow()) << "no window";
        ASSERT_TRUE(OpenRepository(Lirrow::kMySamples)) << "no invitation to add a folder";
        OnLoop([] { Choose("Add Folder"); });
        std::string seen;
        ASSERT_TRUE(AwaitRows(2, seen)) << seen << ": the two WAVs and not the text file";
        OnLoop([this] { ChooseDevices(*Tessaline::Program::GetInstance(), "Test Out", 48000); });
        const auto peak = [](const Frames& frames) {
            float most = 0;
            for (float f : frames)
                most = std::max(most, std::abs(f));
            return most;
        };
        EXPECT_LT(peak(Run(20)), 1e-4f) << "silent before the selection";

        bool taken = false;
        OnLoop([&] { taken = ItemEvent(Nimbrel::DatabaseView::kSelected, "Low"); });
        EXPECT_TRUE(taken);
        float loudest = 0;
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        while (loudest < 0.05f && ProgramTest::Now() < until)
        {
            loudest = std::max(loudest, peak(Run(10)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GE(loudest, 0.05f) << "the selected WAV did not sound";

        // Down in the focused results selects the first row; its menu's "Show Location" opens
        // the Files pane at the sample's folder.
        OnLoop([] {
            if (auto* list = Below<RAZ::Vector>(*Browser())) list->Focus();
        });
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Down"}));
        ASSERT_TRUE(WaitOnLoop([] { return Browser() && Browser()->GetSelection().GetSize() == 1; })) << "nothing selected";
        std::vector<std::string> entries;
        OnLoop([&] { entries = Choose("Show Location"); });
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0], "Show Location");
        std::string at;
        EXPECT_TRUE(WaitOnLoop([&] {
            Tessaline::FileBrowser& files = FindMain()->GetFileBrowser();
            const Strova::Array<wchar_t> shown = files.GetPath();
            at = std::string(shown.begin(), shown.end());
            return files.HasWindow() && (at == folder || at == folder + "/");
        })) << "the Files pane is at " << at;
    });
}
} // namespace
} // namespace SoundTest
