/*
 * File and folder dialogs choose a start folder and a name, run the platform's panel and correct
 * the extension of what it returns. A fake panel backend replaces the real one: a test queues
 * answers, calls the dialog and then reads the recorded requests. Some overloads also remember the
 * chosen folder in a data store under a key, as bytes. The desktop path is pointed at a temporary
 * folder, because bare names start there, and the last test checks that the renderer gets its
 * access back after each panel.
 */
#include "platform/panels/panels.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/system/files/system_info.h"
#include "testing/temp_folder.h"

#include <filesystem>

namespace RazTest
{
namespace
{
namespace Panels = Platform::Panels;

struct FileDialogTest : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        Panels::SetBackend(&fake);
        std::filesystem::create_directories(temp.Native("x"));
        std::filesystem::create_directories(temp.Native("desk"));
        // The path is shared by the whole process, so it is kept here and put back in TearDown.
        desktopBefore = Array<wchar_t>(System::GetPath(System::kPathDesktop).GetView());
        System::Detail::SetPath(System::kPathDesktop, temp.Wide("desk/").GetView());
    }
    void TearDown() override
    {
        System::Detail::SetPath(System::kPathDesktop, desktopBefore.GetView());
        // The backend is a pointer to a member of this fixture, so it is taken out before the
        // fixture goes.
        Panels::SetBackend(nullptr);
        RazFixture::TearDown();
    }
    // Copies unit by unit without encoding, so it is only right for ASCII text.
    static std::string Narrow(const Array<wchar_t>& w) { return std::string(w.begin(), w.end()); }
    // Without a renderer the result is -1, which the test that uses it rules out first.
    int Begins() const { return Testing::RecordingRenderer::Last() ? Testing::RecordingRenderer::Last()->begins : -1; }

    Testing::TempFolder temp;
    Panels::Fake fake;
    Array<wchar_t> desktopBefore;
    Array<wchar_t> types[2] = {Array<wchar_t>(L"wav"), Array<wchar_t>(L"aif")};
};

TEST_F(FileDialogTest, SaveStartsInTheNearestFolderAndCorrectsExtensions)
{
    const std::string x = temp.Native("x");
    temp.Write("x/take.wav", "RIFF");
    struct Case
    {
        std::string answer;
        std::string result;
    } cases[] = {
        // The platform's panel knows only the first type: it takes the place of another.
        {x + "/new.mp3", x + "/new.wav"},
        {x + "/new.aif", x + "/new.wav"},
        {x + "/new.WAV", x + "/new.wav"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        fake.requests.clear();
        // An empty answer stands for a cancelled panel, and the dialog then returns an empty path.
        fake.answers = {{!c.answer.empty(), c.answer}};
        // The folder x/y does not exist, so the panel starts in x. The name has no extension and
        // gets that of the first type: take.wav.
        const Array<wchar_t> got = ShowFileDialog(true, Array<wchar_t>(L"Export"), types, temp.Wide("x/y/take"));
        EXPECT_EQ(Narrow(got), c.result) << c.answer;
        // No file is called new.wav, so the corrected name needs no second question.
        ASSERT_EQ(fake.requests.size(), 1u);
        EXPECT_EQ(fake.requests[0].folder, x + "/");
        EXPECT_EQ(fake.requests[0].name, "take.wav");
        // Saving offers only the first type, while opening offers them all.
        EXPECT_EQ(fake.requests[0].types, std::vector<std::string>{"wav"});
    }
}

TEST_F(FileDialogTest, ACorrectedNameOfAnExistingFileIsAskedAgain)
{
    const std::string x = temp.Native("x");
    temp.Write("x/take.wav", "RIFF");
    // The first answer accepts take.WAV, but the corrected name take.wav belongs to an existing
    // file that the panel was not asked about. The panel therefore runs again with the corrected
    // name, and the second answer counts.
    fake.answers = {{true, x + "/take.WAV"}, {true, x + "/take.wav"}};
    const Array<wchar_t> got = ShowFileDialog(true, Array<wchar_t>(L"Export"), types, temp.Wide("x/take"));
    EXPECT_EQ(Narrow(got), x + "/take.wav");
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[1].name, "take.wav");
    EXPECT_EQ(fake.requests[1].folder, x + "/");

    // Without types the panel's answer comes back as it stands.
    fake.requests.clear();
    fake.answers = {{true, x + "/take.mp3"}};
    EXPECT_EQ(Narrow(ShowFileDialog(true, Array<wchar_t>(L"Export"), {}, temp.Wide("x/take"))), x + "/take.mp3");
    EXPECT_EQ(fake.requests[0].name, "take");
}

TEST_F(FileDialogTest, FoldersAndBareNamesChooseTheStart)
{
    fake.answers = {{true, "/chosen/a.wav"}, {true, "/chosen/b.wav"}};
    // An existing folder is itself the start and leaves the name empty. It is passed on as given,
    // while folders cut from a longer path end in a slash.
    ShowFileDialog(false, Array<wchar_t>(L"Open"), types, temp.Wide("x"));
    // A name without a folder starts on the desktop and gets the first type's extension.
    ShowFileDialog(false, Array<wchar_t>(L"Open"), types, Array<wchar_t>(L"take"));
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[0].folder, temp.Native("x"));
    EXPECT_EQ(fake.requests[0].name, "");
    EXPECT_EQ(fake.requests[0].types, (std::vector<std::string>{"wav", "aif"}));
    EXPECT_EQ(fake.requests[1].folder, temp.Native("desk") + "/");
    EXPECT_EQ(fake.requests[1].name, "take.wav");
}

TEST_F(FileDialogTest, TheRememberedFolderIsStoredAsLittleEndianUnits)
{
    auto store = Data::MakeDynamic();
    const Key key("export");
    const std::string desk = temp.Native("desk");
    // Accept, cancel, accept: the answers are used up in this order by the three calls below.
    fake.answers = {{true, "/a/b/c.wav"}, {false, ""}, {true, desk + "/d.wav"}};
    ShowFileDialog(*store, key, false, Array<wchar_t>(L"Open"), types, Array<wchar_t>(L"take"));
    Strova::Object* found = nullptr;
    store->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Array<u8>>>(), key), found);
    ASSERT_NE(found, nullptr);
    const Array<u8>& bytes = static_cast<ObjectOf<Array<u8>>*>(found)->GetValue();
    // Only the folder /a/b/ is stored, not the file: 5 characters of 2 bytes each, low byte first,
    // so 'a' is 0x61, 0. That makes the 10 bytes checked after the cancel.
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()),
              (std::vector<u8>{0x2F, 0, 0x61, 0, 0x2F, 0, 0x62, 0, 0x2F, 0}));
    // Cancel keeps the store; the next bare name starts in the remembered folder's nearest.
    EXPECT_TRUE(ShowFileDialog(*store, key, false, Array<wchar_t>(L"Open"), types, Array<wchar_t>(L"take")).Empty());
    EXPECT_EQ(static_cast<ObjectOf<Array<u8>>*>(found)->GetValue().GetSize(), 10u);
    EXPECT_EQ(fake.requests[1].folder, "/") << "/a/b/ does not exist: its nearest existing folder";
    ShowFileDialog(*store, key, false, Array<wchar_t>(L"Open"), types, Array<wchar_t>(L"take"));

    // The folder dialog's remembered folder wins; a character beyond U+FFFF is a surrogate pair.
    auto folders = Data::MakeDynamic();
    fake.answers = {{true, desk}, {true, desk}};
    fake.requests.clear();
    ShowFolderDialog(*folders, key, Array<wchar_t>(L"Folder"), temp.Wide("x"));
    // The same start folder is passed again, but the folder chosen in the first call is used
    // instead.
    ShowFolderDialog(*folders, key, Array<wchar_t>(L"Folder"), temp.Wide("x"));
    EXPECT_EQ(fake.requests[0].folder, temp.Native("x") + "/");
    EXPECT_EQ(fake.requests[1].folder, desk + "/");
    EXPECT_TRUE(fake.requests[1].mayCreateFolders);

    auto wide = Data::MakeDynamic();
    fake.answers = {{true, "/\xF0\x9F\x98\x80"}};
    ShowFolderDialog(*wide, key, Array<wchar_t>(L"Folder"), Array<wchar_t>(L"/"));
    store->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Array<u8>>>(), key), found);
    wide->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Array<u8>>>(), key), found);
    const Array<u8>& w = static_cast<ObjectOf<Array<u8>>*>(found)->GetValue();
    // Four units make 8 bytes: the slash, the surrogates 0xD83D and 0xDE00 with their low bytes
    // first, and the slash that is added after the folder.
    EXPECT_EQ(std::vector<u8>(w.begin(), w.end()), (std::vector<u8>{0x2F, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x2F, 0}));
}

TEST_F(FileDialogTest, TheRendererBeginsAccessAfterEveryPanelEvenWhenItThrows)
{
    struct Throwing final : Panels::Backend
    {
        Panels::Answer Run(const Panels::Request&) override { throw std::runtime_error("panel"); }
        bool Open(const std::string&, bool) override { return false; }
        int Show(const Panels::Message&) override { return -1; }
    } throwing;
    // Only the difference counts, since the renderer may have begun before this test's first
    // panel.
    const int before = Begins();
    ASSERT_GE(before, 0);
    ShowFolderDialog(Array<wchar_t>(L"Folder"), Array<wchar_t>(L"/"));
    EXPECT_EQ(Begins(), before + 1);
    Panels::SetBackend(&throwing);
    // The exception reaches the caller, yet the count still goes up by one, so a failing panel
    // does not leave the renderer without access.
    EXPECT_THROW(ShowFileDialog(true, Array<wchar_t>(L"Save"), types, Array<wchar_t>(L"take")), std::runtime_error);
    EXPECT_EQ(Begins(), before + 2);
}
} // namespace
} // namespace RazTest
