// The document window's file handling of a small application, over a test application's view.
#include "scanlet/micro_app_view.h"
#include "scanlet/tests/test_application.h"
#include "testing/app_fixture.h"
#include "testing/temp_folder.h"

#include "platform/runloop/menu.h"
#include "platform/windowing/offscreen.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/kit/notifications.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/library.h"
#include "strova/glx/glx.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"
#include "quib/settings.h"
#include "quib/hooks.h"
#include "strova/system/files/file.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The shell tests' hook (shell_test.cpp) stays empty for these.
namespace
{
using namespace Strova;
namespace fs = std::filesystem;
using WView = ArrayViewOfType<const wchar_t>;

// A document of text, stored as its bytes under state version 3.
class TextView final : public MicroApp::View
{
public:
    using View::View;
    void OnReset() override { text.clear(); }
    bool OnRestore(Data::Decoder& decoder, u32 version) override
    {
        // Takes all that remains in the decoder, an empty rest included, before the version is
        // judged: state of another version returns false with the text already replaced.
        text.assign(reinterpret_cast<const char*>(decoder.GetCursor()), decoder.GetRemaining());
        return version == 3;
    }
    u32 OnStore(Data::Encoder& encoder) override
    {
        for (char c : text)
            encoder.Append(u8(c));
        // The version goes into the file's header, where the first test below finds it, and comes
        // back as OnRestore's version.
        return 3;
    }
    std::string text;
};

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
// Widens byte by byte, which is right for ASCII paths; the test with a name beyond the basic plane
// builds its wide string itself.
Array<wchar_t> Wide(const std::string& text) { return Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str()); }
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Drives a TextView made by hand, without a window or editor, so a test can call the instance's
// Save and Open and the view's handlers directly. The start hook is null here, so the launch
// inserts no properties.
class ViewTest : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        delegate.ApplicationDidFinishLaunching();
        // The launch has to come first: the host's client is fetched once it is done, and the
        // settings, the toolkit and the view all take this instance.
        instance = static_cast<MicroApp::Instance*>(delegate.GetHost()->GetClient());
        // The settings of an earlier test's run stay in this program's home.
        for (Key key : {MicroApp::View::kRecentKey, MicroApp::View::kFileStateKey, MicroApp::View::kViewStateKey})
            Quib::Detail::RemoveSetting(instance->GetLibrary().GetSettings(), key);
        // The toolkit the view's widgets stand on, over the recording renderer.
        raz = &RAZ::AquireLibrary(instance->GetLibrary().GetResources(), RAZ::Core::Configuration());
        // The fixture holds a count of its own on the toolkit, given back in TearDown.
        Strova::Detail::Retain<RAZ::Library>(raz);
        view = Reference<TextView>(new (*Strova::Detail::kStandardAllocator) TextView(*instance));
        Array<Array<wchar_t>> types;
        types.Push(Array<wchar_t>(WView(L"txt")));
        view->SetFileTypes(types, true);
    }
    void TearDown() override
    {
        // The view goes before the toolkit its widgets stand on, and both before the launch that
        // gave them their instance is ended.
        view = Reference<TextView>();
        Strova::Detail::Release<RAZ::Library>(raz);
        delegate.ApplicationWillTerminate();
        AppFixture::TearDown();
    }
    // Replaces the view's text and saves it under the fixture's folder. The save also makes this
    // file the view's current one, so tests that want no path call Reset afterwards.
    std::string Document(const std::string& name, const std::string& text)
    {
        const std::string path = folder.Path() + "/" + name;
        view->text = text;
        EXPECT_TRUE(instance->Save(*view, Wide(path).GetView()));
        return path;
    }
    void Edit(const std::string& text)
    {
        // The transaction closes at the end of the block, after the text has changed, and so takes
        // the change in as one undo step.
        MicroApp::View::Transaction transaction(*view);
        view->text = text;
    }

    // The recording renderer and the tables are declared ahead of the delegate and the view, so
    // they are destroyed after them.
    Testing::RecordingRendererScope renderers;
    Testing::FakeRazTables tables;
    MicroApp::Delegate delegate;
    MicroApp::Instance* instance = nullptr;
    RAZ::Library* raz = nullptr;
    Reference<TextView> view;
    Testing::TempFolder folder{"micro-view"};
};

TEST_F(ViewTest, SavedFilesBeginWithTheHeaderAndOpenAgain)
{
    const std::string path = Document("a.txt", "hello");
    const std::string bytes = Read(path);
    const u32 id = instance->GetLibrary().GetProductID();
    // Twelve bytes, numbers low byte first: the product ID, four zero bytes, then OnStore's
    // version 3. The default ID 5381 is 0x1505 and gives 05 15 00 00.
    const std::string header{char(id), char(id >> 8), char(id >> 16), char(id >> 24), 0, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(bytes, header + "hello");
    EXPECT_EQ(W(view->GetFileName()), std::wstring(path.begin(), path.end()));
    EXPECT_FALSE(view->IsModified());

    view->text = "other";
    instance->Open(*view, Wide(path).GetView());
    EXPECT_EQ(view->text, "hello");
    EXPECT_FALSE(view->IsModified());
}

TEST_F(ViewTest, TheRecentListHoldsTenNewestFirstEachOnce)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 11; ++i)
        paths.push_back(Document("d" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
    for (const std::string& path : paths)
        instance->Open(*view, Wide(path).GetView());
    // Eleven opens left d10 to d1, with d0 pushed out. Opening d5 again moves it to the front
    // instead of adding it: d5, d10, d9 and so on to d1, still ten.
    instance->Open(*view, Wide(paths[5]).GetView());
    const Array<Array<wchar_t>> recent = instance->GetRecent();
    ASSERT_EQ(recent.GetSize(), 10u);
    EXPECT_EQ(W(recent[0]), std::wstring(paths[5].begin(), paths[5].end()));
    EXPECT_EQ(W(recent[1]), std::wstring(paths[10].begin(), paths[10].end()));
    for (const Array<wchar_t>& entry : recent)
        EXPECT_NE(W(entry), std::wstring(paths[0].begin(), paths[0].end())) << "the oldest is gone";
    u32 fives = 0;
    for (const Array<wchar_t>& entry : recent)
        fives += W(entry) == std::wstring(paths[5].begin(), paths[5].end());
    EXPECT_EQ(fives, 1u);
}

// A name beyond the basic plane: the recent list (UTF-16 units, a pair for the drum) names the
// file that was saved, and it opens again.
TEST_F(ViewTest, ARecentFileBeyondTheBasicPlaneOpensAgain)
{
    const std::wstring base(folder.Path().begin(), folder.Path().end());
    const std::wstring path = base + L"/\U0001F941.txt";
    view->text = "drums";
    ASSERT_TRUE(instance->Save(*view, WView(path.c_str())));
    instance->Open(*view, WView(path.c_str()));
    const Array<u8> stored(Quib::Detail::GetSetting(instance->GetLibrary().GetSettings(), MicroApp::View::kRecentKey));
    // U+1F941 less 0x10000 is 0xF941: its high bits 0x3E give 0xD83E and its low ten bits 0x141
    // give 0xDD41. Each unit is stored low byte first, as the plain letters of the extension are.
    const std::string tail{0x3E, char(0xD8), 0x41, char(0xDD), '.', 0, 't', 0, 'x', 0, 't', 0};
    const std::string bytes(reinterpret_cast<const char*>(stored.GetData()), stored.GetSize());
    // A shorter value would make the subtraction below wrap round.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    const Array<Array<wchar_t>> recent = instance->GetRecent();
    ASSERT_EQ(recent.GetSize(), 1u);
    EXPECT_EQ(W(recent[0]), path);
    view->text = "other";
    // Opens by the name read back from the list, not the one saved under, so a broken pair would
    // miss the file.
    instance->Open(*view, recent[0].GetView());
    EXPECT_EQ(view->text, "drums");
}

TEST_F(ViewTest, AFileThatIsNoDocumentChangesNeitherPathNorRecentList)
{
    const std::string good = Document("good.txt", "kept");
    instance->Open(*view, Wide(good).GetView());
    const std::string other = folder.Path() + "/other.txt";
    std::ofstream(other) << "not ours at all";
    // The 15 bytes are enough for the twelve-byte header but do not begin with the product ID, so
    // it is the content that is refused. The path and the list stay as they were while the
    // document is reset.
    instance->Open(*view, Wide(other).GetView());
    EXPECT_EQ(W(view->GetFileName()), std::wstring(good.begin(), good.end()));
    EXPECT_EQ(instance->GetRecent().GetSize(), 1u);
    EXPECT_TRUE(view->IsModified()) << "the document was reset";
}

TEST_F(ViewTest, AFileThatCannotBeReadLeavesTheDocumentAndRecordsNoStep)
{
    const std::string locked = Document("locked.txt", "on disk");
    view->Reset();
    Edit("unsaved work");
    // Counted after the edit, so a failed open that recorded a step would show as a difference.
    const s32 steps = view->GetNumItem();
    // A folder, a missing file and one a writer holds locked.
    Reference<System::File> writer = System::File::CreateWrite(Wide(locked).GetView(), true);
    ASSERT_TRUE(writer->Status());
    for (const std::string& path : {folder.Path(), folder.Path() + "/missing.txt", locked})
    {
        instance->Open(*view, Wide(path).GetView());
        EXPECT_EQ(view->text, "unsaved work") << path;
        EXPECT_EQ(view->GetNumItem(), steps) << path;
        EXPECT_TRUE(view->GetFileName().Empty()) << path;
    }
    writer = Reference<System::File>();
    instance->Open(*view, Wide(locked).GetView());
    EXPECT_EQ(view->text, "on disk") << "readable once the writer is gone";
}

TEST_F(ViewTest, TheTitleNamesTheFileAndMarksAnEdit)
{
    EXPECT_EQ(W(view->GetTitle()), L"New Project");
    Edit("changed");
    EXPECT_EQ(W(view->GetTitle()), L"New Project *");
    Document("named.txt", "changed");
    EXPECT_EQ(W(view->GetTitle()), L"named.txt");
}

TEST_F(ViewTest, NestedTransactionsAreOneUndoStep)
{
    // Taken as a base, since the list of steps need not start out empty.
    const s32 before = view->GetNumItem();
    {
        MicroApp::View::Transaction outer(*view);
        view->text = "one";
        {
            MicroApp::View::Transaction inner(*view);
            view->text = "two";
        }
    }
    // Closing the inner transaction records nothing by itself; the one step spans from the empty
    // text to "two", so undo passes over "one".
    EXPECT_EQ(view->GetNumItem(), before + 1);
    view->Undo();
    EXPECT_EQ(view->text, "");
    // The mark follows the history: undo back to the unedited state takes it off and redo puts it
    // on.
    EXPECT_FALSE(view->IsModified());
    view->Redo();
    EXPECT_EQ(view->text, "two");
    EXPECT_TRUE(view->IsModified());
}

TEST_F(ViewTest, ControlSSavesOrAsksWhereWithoutAPath)
{
    // Letter codes run in alphabetical order from kKeyA, so S is kKeyA + 18.
    constexpr auto kS = System::KeyCode(System::kKeyA + ('s' - 'a'));
    EXPECT_TRUE(view->OnKey(kS, MicroApp::View::kControl));
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    EXPECT_EQ(fakes.panels.requests[0].kind, Platform::Panels::Kind::kSave);
    EXPECT_FALSE(view->OnKey(kS, 0)) << "without Control a key is not the view's";

    const std::string path = Document("keyed.txt", "first");
    // Set without a transaction: Control+S writes the text as it stands, not the last recorded
    // step.
    view->text = "second";
    EXPECT_TRUE(view->OnKey(kS, MicroApp::View::kControl));
    EXPECT_EQ(fakes.panels.requests.size(), 1u) << "a path needs no dialog";
    EXPECT_EQ(Read(path).substr(12), "second");
}

TEST_F(ViewTest, AWriteThatFailsKeepsTheOldFileThePathAndTheMark)
{
    const std::string path = Document("kept.txt", "the old content");
    const std::string old = Read(path);
    // 64 KiB is far over the 4096 bytes the child may write, so the save is bound to be cut short.
    Edit(std::string(64 * 1024, 'n'));
    ASSERT_TRUE(view->IsModified());
    // A file size limit cuts the write short in a child: the old file stays whole.
    const pid_t child = fork();
    // The limit is set in a child because it holds for a whole process, and an unprivileged
    // process cannot raise a lowered hard limit again. The child's view and instance are copies,
    // so what the save does to them does not reach the parent.
    if (child == 0)
    {
        // Ignored, the signal no longer ends the process and the write fails with EFBIG instead,
        // which Save has to report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code 0 stands for a save that reported failure. _exit skips the exit handlers and
        // static destructors the child inherited, which belong to the parent's run.
        _exit(instance->Save(*view, Wide(path).GetView()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write was reported as saved";
    EXPECT_EQ(Read(path), old);

    // A path that cannot be written: nothing changes.
    const std::string nowhere = path + "/inside.txt";
    // The parent of this path is a regular file, so the write fails whatever the user's rights.
    EXPECT_FALSE(instance->Save(*view, Wide(nowhere).GetView()));
    EXPECT_EQ(W(view->GetFileName()), std::wstring(path.begin(), path.end()));
    EXPECT_TRUE(view->IsModified());
    EXPECT_EQ(Read(path), old);
}
} // namespace

TEST_F(ViewTest, TheDialogsRememberTheirFolderAndSaveAsOffersTheFirstTypeFromTheCurrentFile)
{
    Array<Array<wchar_t>> types;
    types.Push(Array<wchar_t>(WView(L"txt")));
    types.Push(Array<wchar_t>(WView(L"doc")));
    // Replaces the fixture's single type, so the two dialogs can differ: Open offers both types,
    // Save As the first.
    view->SetFileTypes(types, true);
    const std::string path = Document("chosen.txt", "picked");
    view->Reset();
    constexpr auto kO = System::KeyCode(System::kKeyA + ('o' - 'a'));
    // Queues the user's answer ahead of the key: the dialog is accepted with this path.
    fakes.panels.answers.push_back({true, path});
    EXPECT_TRUE(view->OnKey(kO, MicroApp::View::kControl));
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    EXPECT_EQ(fakes.panels.requests[0].title, "Open");
    EXPECT_EQ(fakes.panels.requests[0].types, (std::vector<std::string>{"txt", "doc"}));
    EXPECT_EQ(view->text, "picked");

    // The next dialog starts in the folder the last one chose.
    view->Reset();
    EXPECT_TRUE(view->OnKey(kO, MicroApp::View::kControl));
    ASSERT_EQ(fakes.panels.requests.size(), 2u);
    EXPECT_EQ(fakes.panels.requests[1].folder, folder.Path() + "/");

    instance->Open(*view, Wide(path).GetView());
    constexpr auto kS = System::KeyCode(System::kKeyA + ('s' - 'a'));
    EXPECT_TRUE(view->OnKey(kS, MicroApp::View::kControl | MicroApp::View::kShift));
    ASSERT_EQ(fakes.panels.requests.size(), 3u);
    const Platform::Panels::Request& save = fakes.panels.requests[2];
    EXPECT_EQ(save.kind, Platform::Panels::Kind::kSave);
    EXPECT_EQ(save.title, "Save");
    EXPECT_EQ(save.types, std::vector<std::string>{"txt"});
    EXPECT_EQ(save.folder, folder.Path() + "/");
    EXPECT_EQ(save.name, "chosen.txt");
}

TEST_F(ViewTest, ADroppedListOpensItsFirstFileAndEveryDropIsTaken)
{
    const std::string first = Document("first.txt", "dropped");
    const std::string second = Document("second.txt", "not this");
    view->Reset();
    using Paths = ObjectOf<Array<Array<wchar_t>>>;
    Reference<Paths> paths(new (*Strova::Detail::kStandardAllocator) Paths());
    paths->GetValue().Push(Wide(first));
    paths->GetValue().Push(Wide(second));
    // The return value says the drop is the view's, not that a file was opened; the second path is
    // ignored.
    EXPECT_TRUE(view->OnDropExternal(*paths));
    EXPECT_EQ(view->text, "dropped");
    EXPECT_EQ(W(view->GetFileName()), W(Wide(first)));
    EXPECT_EQ(W(instance->GetRecent()[0]), W(Wide(first)));

    // Text, or a list without paths, opens nothing and is still the view's.
    Reference<Paths> none(new (*Strova::Detail::kStandardAllocator) Paths());
    Reference<ObjectOf<Array<char>>> text(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>());
    for (const Strova::Object* dropped : {static_cast<const Strova::Object*>(none.Get()),
                                          static_cast<const Strova::Object*>(text.Get())})
        EXPECT_TRUE(view->OnDropExternal(*dropped));
    EXPECT_EQ(view->text, "dropped");
    EXPECT_EQ(W(view->GetFileName()), W(Wide(first)));
}

TEST_F(ViewTest, ControlShiftDSwitchesTheDevelopmentEnvironmentOn)
{
    // No development environment is linked here: one that declines to start shows the request.
    static int asked = 0;
    // A static outlives the test, so a repeated run would start from the old count.
    asked = 0;
    Quib::IdeHooks& hooks = Quib::GetIdeHooks();
    // The hooks are shared by the whole program, so they are copied here and put back at the end.
    const Quib::IdeHooks saved = hooks;
    // Counts the request and returns a null reference. The environment therefore stays off, and
    // the second press below asks again instead of finding it on.
    hooks.enable = [](File::PropertySet&, File::ResourcePool&, const Array<wchar_t>&) -> Reference<Object>
    {
        ++asked;
        return Reference<Object>();
    };
    constexpr auto kD = System::KeyCode(System::kKeyA + ('d' - 'a'));
    ASSERT_FALSE(instance->GetLibrary().IsIDEEnabled());
    // Switching on makes the log folder, whose presence turns the program's log on.
    const std::wstring desktop = W(System::GetPath(System::kPathDesktop));
    const fs::path logs = fs::path(std::string(desktop.begin(), desktop.end())) / "Logs";
    // Noted before a key is pressed, so the cleanup leaves a folder that was there already.
    const bool hadLogs = fs::exists(logs);
    EXPECT_FALSE(view->OnKey(kD, MicroApp::View::kControl)) << "without Shift D is not the view's";
    EXPECT_FALSE(view->OnKey(kD, MicroApp::View::kShift));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(view->OnKey(kD, MicroApp::View::kControl | MicroApp::View::kShift));
    EXPECT_TRUE(view->OnKey(kD, MicroApp::View::kCommand | MicroApp::View::kShift));
    EXPECT_EQ(asked, 2);
    hooks = saved;
    if (!hadLogs) fs::remove_all(logs);
}

namespace
{
// The rows of a view's notification list, oldest first.
std::vector<std::wstring> NotificationRows(RAZ::Object& view)
{
    std::vector<std::wstring> rows;
    // Siblings are walked from the first child on, which gives the oldest notification first. A
    // view without a list gives no rows.
    for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->Is<Quib::Notifications>())
            for (RAZ::Core::Object* row = static_cast<Quib::Notifications&>(*c).list.GetFirstChild(); row;
                 row = row->GetNextSibling())
                rows.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*row->GetFirstChild()))));
    return rows;
}
} // namespace

TEST_F(ViewTest, NotificationsShowInTheViewsListAndAFailedWriteIsOne)
{
    const std::string path = folder.Path() + "/missing/inside.txt";
    EXPECT_FALSE(instance->Save(*view, Wide(path).GetView()));
    EXPECT_EQ(NotificationRows(*view), std::vector<std::wstring>{L"Could not write file"});
    // One without a text shows an empty row.
    EXPECT_TRUE(RAZ::Event::Emit(*view, Quib::kNotification, Data::Dynamic()));
    EXPECT_EQ(NotificationRows(*view), (std::vector<std::wstring>{L"Could not write file", L""}));
}

namespace
{
// The view the window tests' factory made last.
TextView* g_made = nullptr;

Object& MakeTextView(MicroApp::Instance& instance)
{
    // The new view goes to the caller; g_made is a plain pointer that holds no count and says
    // nothing of whether the view still lives. It is set to null before an editor opens, so a
    // value there means the factory has run since.
    g_made = new (*Strova::Detail::kStandardAllocator) TextView(instance);
    Array<Array<wchar_t>> types;
    types.Push(Array<wchar_t>(WView(L"txt")));
    g_made->SetFileTypes(types, true);
    return *g_made;
}

// The document window as the application opens it: the factory's view in the editor window.
class WindowTest : public Testing::AppFixture
{
protected:
    // The hook must be in place before ClearSettings, which saves and restores it, and the
    // settings must be gone before Launch makes the view.
    void SetUp() override
    {
        AppFixture::SetUp();
        ScanletTest::g_onStart = [](MicroApp::Properties& properties)
        {
            MicroApp::SetText(properties, MicroApp::kProductName, WView(L"Probe"));
            MicroApp::SetAddress(properties, MicroApp::kViewFactory, &MakeTextView);
        };
        // The settings of an earlier run would restore into the first view.
        ClearSettings();
        Launch();
    }
    void TearDown() override
    {
        delegate.ApplicationWillTerminate();
        ScanletTest::g_onStart = nullptr;
        AppFixture::TearDown();
    }
    void Launch()
    {
        // The factory runs within the launch, so g_made is cleared first: a pointer left from an
        // earlier view would hide an editor that did not open.
        g_made = nullptr;
        delegate.ApplicationDidFinishLaunching();
        instance = static_cast<MicroApp::Instance*>(delegate.GetHost()->GetClient());
        view = g_made;
        ASSERT_NE(view, nullptr) << "the editor opened at launch";
        ASSERT_TRUE(view->HasWindow());
    }
    // Starts an application of its own to reach the settings. With the hook null it has no view
    // factory, so no view is there to restore the old state or to store it again as it ends.
    void ClearSettings()
    {
        MicroApp::Delegate once;
        auto onStart = ScanletTest::g_onStart;
        ScanletTest::g_onStart = nullptr;
        once.ApplicationDidFinishLaunching();
        auto& settings = static_cast<MicroApp::Instance*>(once.GetHost()->GetClient())->GetLibrary().GetSettings();
        for (Key key : {MicroApp::View::kRecentKey, MicroApp::View::kFileStateKey, MicroApp::View::kViewStateKey})
            Quib::Detail::RemoveSetting(settings, key);
        once.ApplicationWillTerminate();
        ScanletTest::g_onStart = onStart;
    }
    // The last window in the list counts as the document's; with no window the title is empty.
    std::string PlatformTitle() const
    {
        const auto& windows = fakes.windows.GetWindows();
        return windows.empty() ? std::string() : windows.back()->GetTitle();
    }
    // Sends the key as a message through the view, not by a direct call of OnKey. Emit answers
    // with the object that took it, or with the null instance if none did.
    bool Press(System::KeyCode code, u8 modifiers)
    {
        RAZ::KeyDownMsg message(code, false, Flags<u8>{modifiers});
        return &view->Emit(message) != Strova::Detail::NullInstance<RAZ::Object>::instance;
    }
    std::string Document(const std::string& name, const std::string& text)
    {
        const std::string path = folder.Path() + "/" + name;
        view->text = text;
        EXPECT_TRUE(instance->Save(*view, Wide(path).GetView()));
        return path;
    }

    Testing::RecordingRendererScope renderers;
    Testing::FakeRazTables tables;
    MicroApp::Delegate delegate;
    MicroApp::Instance* instance = nullptr;
    TextView* view = nullptr;
    Testing::TempFolder folder{"micro-window"};
};

// Function keys run on from F1: F1 + 8 is F9 and F1 + 10 is F11.
constexpr auto kF9 = System::KeyCode(System::kKeyF1 + 8), kF11 = System::KeyCode(System::kKeyF1 + 10);

TEST_F(WindowTest, F9AndThePreferencesNotificationOpenAndCloseTheDialogOnTheForeground)
{
    ASSERT_EQ(view->GetPreferences(), nullptr);
    EXPECT_TRUE(Press(kF9, 0));
    Quib::PrefsDialog* dialog = view->GetPreferences();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(&dialog->GetParent(), &view->GetWindow().GetForeground());
    ASSERT_EQ(dialog->GetNumPages(), 1u);
    EXPECT_TRUE(dialog->GetPage(0).IsKindOf(Quib::GraphicsDialog::kObjectType));
    EXPECT_TRUE(Press(kF9, MicroApp::View::kShift)) << "F9 takes any modifiers";
    EXPECT_EQ(view->GetPreferences(), nullptr);
    // The first tick of a dialog closed at once leaves it closed.
    Tick(2);
    EXPECT_EQ(view->GetPreferences(), nullptr);

    // The application menu's "Preferences" reaches the view through the instance; "About" does nothing.
    Platform::Runloop::Menu& menu = *Platform::Runloop::Application::Shared().GetMainMenu()->GetItem(0).GetSubmenu();
    Platform::Runloop::Application::Shared().Perform(menu.GetItem(0));
    EXPECT_EQ(view->GetPreferences(), nullptr);
    // The same notification opens a closed dialog and closes an open one, so the direct Notify
    // below undoes this.
    Platform::Runloop::Application::Shared().Perform(menu.GetItem(1));
    EXPECT_NE(view->GetPreferences(), nullptr);
    instance->Notify(MicroApp::View::kPreferences);
    EXPECT_EQ(view->GetPreferences(), nullptr);

    // The window may close with the dialog open.
    EXPECT_TRUE(Press(kF9, 0));
    ASSERT_NE(view->GetPreferences(), nullptr);
    // A reopened editor makes a new view, so the old pointer is left alone from here and the host
    // is asked instead.
    delegate.GetHost()->CloseEditor();
    EXPECT_TRUE(delegate.GetHost()->IsNullWindow());
}

TEST_F(WindowTest, TheWindowResizesAndF11SwitchesFullScreenOnAndOff)
{
    RAZ::Window& window = view->GetWindow();
    // The factory's view lets the user size its window both ways.
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(*view, RAZ::Detail::kResizeX));
    EXPECT_TRUE(RAZ::Detail::HoldsTrue(*view, RAZ::Detail::kResizeY));
    // Starting out in full screen would make the first F11 switch it off and turn the checks
    // round.
    ASSERT_NE(window.GetDisplayMode(), u8(System::kWindowFullScreen));
    EXPECT_TRUE(Press(kF11, 0));
    EXPECT_EQ(window.GetDisplayMode(), u8(System::kWindowFullScreen));
    EXPECT_TRUE(Press(kF11, MicroApp::View::kControl));
    EXPECT_EQ(window.GetDisplayMode(), u8(System::kWindowNormal));
    // Other keys without Control stay unhandled.
    EXPECT_FALSE(view->OnKey(System::KeyCode(System::kKeyF1 + 9), 0));
    EXPECT_FALSE(view->OnKey(System::KeyCode(System::kKeyA + ('s' - 'a')), 0));
}

TEST_F(WindowTest, TheTitleGoesToThePlatformWindowOrToTheTitleElement)
{
    view->Reset();
    EXPECT_EQ(PlatformTitle(), "New Project");
    {
        MicroApp::View::Transaction edit(*view);
        view->text = "changed";
    }
    EXPECT_EQ(PlatformTitle(), "New Project *");
    Document("named.txt", "changed");
    EXPECT_EQ(PlatformTitle(), "named.txt");

    Reference<RAZ::Object> element(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    element->SetParent(*view);
    // From here the file's title goes to the element, at once and not at the next change, and the
    // platform window falls back to the product name set in SetUp.
    view->SetTitleElement(*element);
    EXPECT_EQ(W(RAZ::GetText(*element)), L"named.txt");
    EXPECT_EQ(PlatformTitle(), "Probe") << "the window shows the product";
    {
        MicroApp::View::Transaction edit(*view);
        view->text = "again";
    }
    EXPECT_EQ(W(RAZ::GetText(*element)), L"named.txt *");
    // A gone element hands the title back to the window.
    element->Detach();
    element = Reference<RAZ::Object>();
    EXPECT_EQ(view->GetTitleElement(), nullptr);
    // The view kept no reference that held the element alive. The reset makes it show its title
    // again, now in the window.
    view->Reset();
    EXPECT_EQ(PlatformTitle(), "New Project");
}

// The entries of the menu the view fills for a pop-up of the source.
struct Built
{
    // Holds the menu past BuildMenu, so that Choose can still select in it.
    Reference<RAZ::Menu> menu;
    bool handled = false;
    std::vector<std::wstring> texts;
    std::vector<bool> enabled;
};
Built BuildMenu(RAZ::Object& source)
{
    Built built;
    built.menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    // The menu travels as an argument of the event; the handler fills this very object, which is
    // read back below. With no handler the emit gives false.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(built.menu.Get()));
    built.handled = RAZ::Event::Emit(source, RAZ::Keys::kMenuOpen, std::move(arguments));
    for (RAZ::Core::Object* c = built.menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        // A separator has no text and so reads as an empty string, keeping its place in the lists.
        built.texts.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*c))));
        built.enabled.push_back(!static_cast<RAZ::Object&>(*c).CheckState(RAZ::Object::kDisabled));
    }
    return built;
}
void Choose(RAZ::Menu& menu, u32 index)
{
    using Select = RAZ::MsgType<RAZ::Keys::kMenuSelect.value, u32, RAZ::Keys::kIndex.value>;
    // The index counts separators too: in the full menu below 4 is the separator, 5 is b.txt and 6
    // is a.txt.
    Select::Emit(menu, index);
}

TEST_F(WindowTest, TheTitleElementsMenuHoldsTheCommandsThenTheRecentFilesNewestFirst)
{
    view->Reset();
    Reference<RAZ::Object> element(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    element->SetParent(*view);
    Reference<RAZ::Object> other(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    other->SetParent(*view);
    view->SetTitleElement(*element);

    Built fresh = BuildMenu(*element);
    EXPECT_TRUE(fresh.handled);
    EXPECT_EQ(fresh.texts, (std::vector<std::wstring>{L"Reset", L"Open", L"Save", L"Save As"}));
    EXPECT_EQ(fresh.enabled, (std::vector<bool>{true, true, false, true})) << "Save wants a path";
    EXPECT_FALSE(BuildMenu(*other).handled) << "only the title element's menu is the view's";

    const std::string a = Document("a.txt", "first"), b = Document("b.txt", "second");
    instance->Open(*view, Wide(a).GetView());
    instance->Open(*view, Wide(b).GetView());
    const std::string folderName = fs::path(folder.Path()).filename().string();
    const std::wstring wide(folderName.begin(), folderName.end());
    Built full = BuildMenu(*element);
    EXPECT_EQ(full.texts, (std::vector<std::wstring>{L"Reset", L"Open", L"Save", L"Save As", L"", wide + L"/b.txt",
                                                     wide + L"/a.txt"}));
    EXPECT_TRUE(full.enabled[2]);

    // A recent entry opens its file; Save writes the current one; Reset empties the document.
    Choose(*full.menu, 6);
    EXPECT_EQ(view->text, "first");
    EXPECT_EQ(W(view->GetFileName()), W(Wide(a)));
    view->text = "saved from the menu";
    Choose(*full.menu, 2);
    EXPECT_EQ(Read(a).substr(12), "saved from the menu");
    EXPECT_EQ(fakes.panels.requests.size(), 0u);
    Choose(*full.menu, 0);
    EXPECT_EQ(view->text, "");
    EXPECT_TRUE(view->GetFileName().Empty());
    Choose(*full.menu, 3);
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    EXPECT_EQ(fakes.panels.requests[0].kind, Platform::Panels::Kind::kSave);
}

TEST_F(WindowTest, LeavingTheWindowStoresTheViewAndTheEditMarkForTheNextOne)
{
    view->Reset();
    {
        MicroApp::View::Transaction edit(*view);
        view->text = "kept across windows";
    }
    // Closing the editor is what stores the view. The old view is not used after this; the
    // settings are read through the instance, which outlives the editor.
    delegate.GetHost()->CloseEditor();
    const ArrayViewOfType<const u8> stored =
        Quib::Detail::GetSetting(instance->GetLibrary().GetSettings(), MicroApp::View::kViewStateKey);
    // The text starts after twelve bytes, as in a file; a shorter value would make the size below
    // wrap round.
    ASSERT_GT(stored.size, 12u) << "the view state is written as the view leaves its window";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data) + 12, stored.size - 12), "kept across windows");
    // Cleared so the check proves the reopened editor made a new view, which then has to be
    // fetched from g_made.
    g_made = nullptr;
    delegate.GetHost()->OpenEditor();
    ASSERT_NE(g_made, nullptr);
    view = g_made;
    EXPECT_EQ(view->text, "kept across windows");
    EXPECT_TRUE(view->IsModified()) << "the edit's mark is stored with the file state";
    EXPECT_EQ(PlatformTitle(), "New Project *");
}
} // namespace
