// The document window's file handling of a small application, over a test application's view.
#include "scanlet/micro_app_view.h"
#include "testing/app_fixture.h"
#include "testing/temp_folder.h"

#include "quib/library.h"
#include "strova/glx/glx.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"
#include "quib/settings.h"
#include "quib/hooks.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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
        text.assign(reinterpret_cast<const char*>(decoder.GetCursor()), decoder.GetRemaining());
        return version == 3;
    }
    u32 OnStore(Data::Encoder& encoder) override
    {
        for (char c : text)
            encoder.Append(u8(c));
        return 3;
    }
    std::string text;
};

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
Array<wchar_t> Wide(const std::string& text) { return Array<wchar_t>(std::wstring(text.begin(), text.end()).c_str()); }
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ViewTest : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        delegate.ApplicationDidFinishLaunching();
        instance = static_cast<MicroApp::Instance*>(delegate.GetHost()->GetClient());
        // The settings of an earlier test's run stay in this program's home.
        for (Key key : {MicroApp::View::kRecentKey, MicroApp::View::kFileStateKey, MicroApp::View::kViewStateKey})
            Quib::Detail::RemoveSetting(instance->GetLibrary().GetSettings(), key);
        // The toolkit the view's widgets stand on, over the recording renderer.
        raz = &RAZ::AquireLibrary(instance->GetLibrary().GetResources(), RAZ::Core::Configuration());
        Strova::Detail::Retain<RAZ::Library>(raz);
        view = Reference<TextView>(new (*Strova::Detail::kStandardAllocator) TextView(*instance));
        Array<Array<wchar_t>> types;
        types.Push(Array<wchar_t>(WView(L"txt")));
        view->SetFileTypes(types, true);
    }
    void TearDown() override
    {
        view = Reference<TextView>();
        Strova::Detail::Release<RAZ::Library>(raz);
        delegate.ApplicationWillTerminate();
        AppFixture::TearDown();
    }
    std::string Document(const std::string& name, const std::string& text)
    {
        const std::string path = folder.Path() + "/" + name;
        view->text = text;
        EXPECT_TRUE(instance->Save(*view, Wide(path).GetView()));
        return path;
    }
    void Edit(const std::string& text)
    {
        MicroApp::View::Transaction transaction(*view);
        view->text = text;
    }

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

TEST_F(ViewTest, AFileThatIsNoDocumentChangesNeitherPathNorRecentList)
{
    const std::string good = Document("good.txt", "kept");
    instance->Open(*view, Wide(good).GetView());
    const std::string other = folder.Path() + "/other.txt";
    std::ofstream(other) << "not ours at all";
    instance->Open(*view, Wide(other).GetView());
    EXPECT_EQ(W(view->GetFileName()), std::wstring(good.begin(), good.end()));
    EXPECT_EQ(instance->GetRecent().GetSize(), 1u);
    EXPECT_TRUE(view->IsModified()) << "the document was reset";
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
    const s32 before = view->GetNumItem();
    {
        MicroApp::View::Transaction outer(*view);
        view->text = "one";
        {
            MicroApp::View::Transaction inner(*view);
            view->text = "two";
        }
    }
    EXPECT_EQ(view->GetNumItem(), before + 1);
    view->Undo();
    EXPECT_EQ(view->text, "");
    EXPECT_FALSE(view->IsModified());
    view->Redo();
    EXPECT_EQ(view->text, "two");
    EXPECT_TRUE(view->IsModified());
}

TEST_F(ViewTest, ControlSSavesOrAsksWhereWithoutAPath)
{
    constexpr auto kS = System::KeyCode(System::kKeyA + ('s' - 'a'));
    EXPECT_TRUE(view->OnKey(kS, MicroApp::View::kControl));
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    EXPECT_EQ(fakes.panels.requests[0].kind, Platform::Panels::Kind::kSave);
    EXPECT_FALSE(view->OnKey(kS, 0)) << "without Control a key is not the view's";

    const std::string path = Document("keyed.txt", "first");
    view->text = "second";
    EXPECT_TRUE(view->OnKey(kS, MicroApp::View::kControl));
    EXPECT_EQ(fakes.panels.requests.size(), 1u) << "a path needs no dialog";
    EXPECT_EQ(Read(path).substr(12), "second");
}

TEST_F(ViewTest, AWriteThatFailsKeepsTheOldFileThePathAndTheMark)
{
    const std::string path = Document("kept.txt", "the old content");
    const std::string old = Read(path);
    Edit(std::string(64 * 1024, 'n'));
    ASSERT_TRUE(view->IsModified());
    // A file size limit cuts the write short in a child: the old file stays whole.
    const pid_t child = fork();
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(instance->Save(*view, Wide(path).GetView()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write was reported as saved";
    EXPECT_EQ(Read(path), old);

    // A path that cannot be written: nothing changes.
    const std::string nowhere = path + "/inside.txt";
    EXPECT_FALSE(instance->Save(*view, Wide(nowhere).GetView()));
    EXPECT_EQ(W(view->GetFileName()), std::wstring(path.begin(), path.end()));
    EXPECT_TRUE(view->IsModified());
    EXPECT_EQ(Read(path), old);
}
} // namespace

TEST_F(ViewTest, ADroppedListOpensItsFirstFileAndEveryDropIsTaken)
{
    const std::string first = Document("first.txt", "dropped");
    const std::string second = Document("second.txt", "not this");
    view->Reset();
    using Paths = ObjectOf<Array<Array<wchar_t>>>;
    Reference<Paths> paths(new (*Strova::Detail::kStandardAllocator) Paths());
    paths->GetValue().Push(Wide(first));
    paths->GetValue().Push(Wide(second));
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
    asked = 0;
    Quib::IdeHooks& hooks = Quib::GetIdeHooks();
    const Quib::IdeHooks saved = hooks;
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
