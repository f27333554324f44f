#include "platform/panels/panels.h"
#include "strova/system/files/dialogs.h"
#include "testing/system_log_lines.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

using namespace Strova;
namespace Panels = Platform::Panels;

namespace
{
class Dialogs : public ::testing::Test
{
protected:
    void SetUp() override { Panels::SetBackend(&m_fake); }
    void TearDown() override { Panels::SetBackend(nullptr); }
    Panels::Fake m_fake;
    Testing::SystemLogLines m_log;
};
} // namespace

TEST_F(Dialogs, LaunchTellsWebAddressesFromDocuments)
{
    struct Case
    {
        const wchar_t* text;
        bool web;
    } cases[] = {{L"https://example.org/x", true},
                 {L"http", true},
                 {L"HTTP://example.org", false},
                 {L"htt", false},
                 {L"/home/ada/a.pdf", false}};
    for (const Case& c : cases)
        EXPECT_TRUE(System::Launch(MakeView(c.text)));
    ASSERT_EQ(m_fake.opened.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m_fake.opened[i].second, cases[i].web) << i;
    EXPECT_EQ(m_fake.opened[0].first, "https://example.org/x");
    m_fake.openResult = false;
    EXPECT_FALSE(System::Launch(L"/x"));
    EXPECT_FALSE(System::Launch(L""));
}

TEST_F(Dialogs, ChosenPathsAndCancel)
{
    m_fake.answers = {{true, "/music/take.wav"},
                      {true, "/music/take"},
                      {true, "/music/TAKE.WAV"},
                      {true, "/samples/kick.aif"},
                      {true, "/samples"},
                      {true, "/"},
                      {false, ""}};
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"/music", L"take.wav") == L"/music/take.wav");
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"/music", L"take") == L"/music/take.wav");
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"", L"") == L"/music/TAKE.WAV");
    Array<wchar_t> types[] = {Array<wchar_t>(L"wav"), Array<wchar_t>(L"aif")};
    EXPECT_TRUE(System::GetOpenPath(L"Open", types, L"/samples", L"") == L"/samples/kick.aif");
    EXPECT_TRUE(System::GetFolder(L"Folder", L"/", true) == L"/samples/");
    EXPECT_TRUE(System::GetFolder(L"Folder", L"/", false) == L"/");
    EXPECT_TRUE(System::GetOpenPath(L"Open", {}, L"", L"").Empty());
    EXPECT_TRUE(System::GetFolder(L"Folder", L"", false).Empty()); // answers ran out: cancel

    ASSERT_EQ(m_fake.requests.size(), 8u);
    const Panels::Request& save = m_fake.requests[0];
    EXPECT_EQ(save.kind, Panels::Kind::kSave);
    EXPECT_EQ(save.title, "Export");
    EXPECT_EQ(save.folder, "/music");
    EXPECT_EQ(save.name, "take.wav");
    EXPECT_EQ(save.types, std::vector<std::string>{"wav"});
    EXPECT_EQ(m_fake.requests[3].types, (std::vector<std::string>{"wav", "aif"}));
    EXPECT_EQ(m_fake.requests[4].kind, Panels::Kind::kFolder);
    EXPECT_TRUE(m_fake.requests[4].mayCreateFolders);
    EXPECT_FALSE(m_fake.requests[5].mayCreateFolders);
    EXPECT_TRUE(m_log.Get().empty()); // chosen paths are never logged
}

TEST_F(Dialogs, AddingTheTypeNeverReplacesAFileUnasked)
{
    // The dialog asked about "take"; "take.wav" exists, so it comes back with that name and
    // asks (the desktop's dialog asks before replacing an existing file).
    Testing::TempFolder scratch;
    scratch.WriteFile("take.wav", "RIFF");
    const std::string folder = scratch.Native("");
    const std::string dir = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    m_fake.answers = {{true, dir + "/take"}, {true, dir + "/take.wav"}, {true, dir + "/take"}, {false, ""}};
    const std::wstring expected(std::wstring(dir.begin(), dir.end()) + L"/take.wav");
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"", L"") == ArrayViewOfType<const wchar_t>(expected));
    ASSERT_EQ(m_fake.requests.size(), 2u);
    EXPECT_EQ(m_fake.requests[1].folder, dir);
    EXPECT_EQ(m_fake.requests[1].name, "take.wav");
    EXPECT_EQ(m_fake.requests[1].kind, Panels::Kind::kSave);
    // Cancelled the second time: nothing is chosen.
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"", L"").Empty());
    EXPECT_EQ(m_fake.requests.size(), 4u);
}

TEST_F(Dialogs, HeadlessCancelsAndMessageBoxShowsNothing)
{
    Panels::Headless headless;
    Panels::SetBackend(&headless);
    EXPECT_TRUE(System::GetSavePath(L"t", L"wav", L"", L"").Empty());
    EXPECT_TRUE(System::GetFolder(L"t", L"", true).Empty());
    EXPECT_FALSE(System::Launch(L"https://example.org"));
    Array<wchar_t> lines[] = {Array<wchar_t>(L"Could not start OpenGL 2.1")};
    EXPECT_EQ(System::ShowMessageBox(0, L"Error", lines, 0), 0u);
}
