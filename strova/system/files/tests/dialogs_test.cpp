/*
 * Drives the file dialogs, the message box and the launching of documents through an exchangeable
 * panel backend, and checks both what the caller gets back and what the backend was asked to show.
 * The fixture installs a fake that answers from queues and records its requests, so a test fills a
 * queue, calls the System functions and then reads the records. Two tests swap in another backend:
 * one that can show nothing, and one that runs a program found on the PATH. The backend and the
 * problem sink are set through free functions and would outlast a test, so both are put back at
 * its end.
 */
#include "platform/panels/panels.h"
#include "strova/system/files/dialogs.h"
#include "testing/system_log_lines.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <cstdlib>
#include <sys/stat.h>

using namespace Strova;
namespace Panels = Platform::Panels;

namespace
{
class Dialogs : public ::testing::Test
{
protected:
    void SetUp() override { Panels::SetBackend(&m_fake); }
    // Runs before the fixture's members are destroyed, so the backend pointer does not outlive
    // m_fake. It also clears the pointer to a backend that a test body kept on its own stack.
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
    // The second half of each record is the web flag; the first is the text handed on, as UTF-8.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(m_fake.opened[i].second, cases[i].web) << i;
    EXPECT_EQ(m_fake.opened[0].first, "https://example.org/x");
    // Launch has no success of its own to report: a refusal by the backend comes back as false.
    m_fake.openResult = false;
    EXPECT_FALSE(System::Launch(L"/x"));
    EXPECT_FALSE(System::Launch(L""));
}

TEST_F(Dialogs, ChosenPathsAndCancel)
{
    // One answer is used up per dialog, in this order, so a call added below shifts the answers of
    // all calls after it.
    m_fake.answers = {{true, "/music/take.wav"},
                      {true, "/music/take"},
                      {true, "/music/TAKE.WAV"},
                      {true, "/samples/kick.aif"},
                      {true, "/samples"},
                      {true, "/"},
                      {false, ""}};
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"/music", L"take.wav") == L"/music/take.wav");
    // The type is added to the bare name. This costs one answer only while the machine has no
    // /music/take.wav; an existing file would bring up a second dialog, which would take the next
    // answer.
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"/music", L"take") == L"/music/take.wav");
    // The extension is compared without regard to case, so ".WAV" counts as "wav" and is kept as
    // typed.
    EXPECT_TRUE(System::GetSavePath(L"Export", L"wav", L"", L"") == L"/music/TAKE.WAV");
    Array<wchar_t> types[] = {Array<wchar_t>(L"wav"), Array<wchar_t>(L"aif")};
    EXPECT_TRUE(System::GetOpenPath(L"Open", types, L"/samples", L"") == L"/samples/kick.aif");
    // A chosen folder comes back with a closing "/", so "/samples" gains one and the root, which
    // already ends in it, is not doubled.
    EXPECT_TRUE(System::GetFolder(L"Folder", L"/", true) == L"/samples/");
    EXPECT_TRUE(System::GetFolder(L"Folder", L"/", false) == L"/");
    EXPECT_TRUE(System::GetOpenPath(L"Open", {}, L"", L"").Empty());
    EXPECT_TRUE(System::GetFolder(L"Folder", L"", false).Empty()); // answers ran out: cancel

    // Seven answers but eight requests: cancelled dialogs are recorded too, including the one that
    // found the queue empty.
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
    scratch.Write("take.wav", "RIFF");
    const std::string folder = scratch.Native("");
    // The closing "/" is cut so that the joins below give a single slash and the folder compares
    // equal to the one in the second request.
    const std::string dir = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    // Each of the two saves uses two answers. In the first, "take" becomes the existing "take.wav"
    // and the dialog returns; the second answer already carries the type and was asked about by
    // the dialog itself, so there is no third round.
    m_fake.answers = {{true, dir + "/take"}, {true, dir + "/take.wav"}, {true, dir + "/take"}, {false, ""}};
    // Widens byte by byte, which holds as long as the temporary folder's path is plain ASCII.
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

// The allowed type takes the place of another extension in the file's name; a dot in a
// folder's name is no extension.
TEST_F(Dialogs, TheAllowedTypeReplacesAnotherExtension)
{
    // Only what follows the last dot is replaced: "a.b.wav" keeps "a.b". A name ending in a dot
    // has an empty extension, so "x." does not become "x..tsprj", and "x.TSPRJ" already matches
    // and keeps its capitals.
    const struct
    {
        const char* typed;
        const wchar_t* saved;
    } cases[] = {{"/songs/x.tsgrp", L"/songs/x.tsprj"},
                 {"/songs/x", L"/songs/x.tsprj"},
                 {"/songs/x.", L"/songs/x.tsprj"},
                 {"/songs/live.2024/x", L"/songs/live.2024/x.tsprj"},
                 {"/songs/a.b.wav", L"/songs/a.b.tsprj"},
                 {"/songs/x.TSPRJ", L"/songs/x.TSPRJ"}};
    for (const auto& c : cases)
    {
        // A fresh queue with one answer for each case. A second dialog would find it empty and
        // cancel, and the comparison would fail.
        m_fake.answers = {{true, c.typed}};
        EXPECT_TRUE(System::GetSavePath(L"Save Project", L"tsprj", L"/songs", L"") == ArrayViewOfType<const wchar_t>(c.saved))
            << c.typed;
    }
}

TEST_F(Dialogs, HeadlessCancelsAndLogsMessageBoxes)
{
    Panels::Headless headless;
    Panels::SetBackend(&headless);
    EXPECT_TRUE(System::GetSavePath(L"t", L"wav", L"", L"").Empty());
    EXPECT_TRUE(System::GetFolder(L"t", L"", true).Empty());
    EXPECT_FALSE(System::Launch(L"https://example.org"));
    // Under this backend the dialogs and Launch give up silently; the message boxes below are what
    // reaches the log.
    EXPECT_TRUE(m_log.Get().empty());

    // Nobody can answer: each box answers its cancel, and its message is in the log.
    Array<wchar_t> lines[] = {Array<wchar_t>(L"Please ensure your graphics drivers are up-to-date."),
                              Array<wchar_t>(L"The latest drivers can be downloaded from your GPU manufacturer's website.")};
    // The cancel answer depends on the buttons: with a lone OK it is index 0, with two buttons it
    // is index 1, as the two boxes further down show.
    EXPECT_EQ(System::ShowMessageBox(System::kMessageBoxError, L"Could not start OpenGL 2.1", lines,
                                     System::kMessageBoxOk),
              0u);
    EXPECT_EQ(m_log.Get(),
              (std::vector<std::string>{
                  "Message box: Could not start OpenGL 2.1", "  Please ensure your graphics drivers are up-to-date.",
                  "  The latest drivers can be downloaded from your GPU manufacturer's website."}));
    EXPECT_EQ(System::ShowMessageBox(System::kMessageBoxWarning, L"Replace?", {}, System::kMessageBoxOkCancel), 1u);
    EXPECT_EQ(System::ShowMessageBox(System::kMessageBoxInformation, L"Save?", {}, System::kMessageBoxYesNo), 1u);
    // Three lines from the first box, its title and two indented texts, plus one title for each of
    // the two boxes without lines.
    EXPECT_EQ(m_log.Get().size(), 5u);
    EXPECT_EQ(m_log.Get().back(), "Message box: Save?");
}

TEST_F(Dialogs, MessageBoxShowsItsKindButtonsAndText)
{
    Array<wchar_t> lines[] = {Array<wchar_t>(L"First <b>line</b>"), Array<wchar_t>(L"Zweite Zeile \u00e4")};
    // An empty choice queue (-2) stands for a cancel, so the Yes/No box answers 1. The last row
    // has an unknown kind and unknown buttons: the box falls back to the information icon and a
    // lone OK, whose cancel is 0.
    struct Case
    {
        u32 kind, buttons;
        int choice; // what the user chose; -2 for nothing queued
        Panels::Icon icon;
        std::vector<std::string> labels;
        u32 answer;
    } cases[] = {
        {System::kMessageBoxError, System::kMessageBoxOk, 0, Panels::Icon::kError, {"OK"}, 0},
        {System::kMessageBoxWarning, System::kMessageBoxOkCancel, 0, Panels::Icon::kWarning, {"OK", "Cancel"}, 0},
        {System::kMessageBoxWarning, System::kMessageBoxOkCancel, 1, Panels::Icon::kWarning, {"OK", "Cancel"}, 1},
        {System::kMessageBoxInformation, System::kMessageBoxYesNo, 0, Panels::Icon::kInformation, {"Yes", "No"}, 0},
        {System::kMessageBoxInformation, System::kMessageBoxYesNo, -2, Panels::Icon::kInformation, {"Yes", "No"}, 1},
        {7, 9, -2, Panels::Icon::kInformation, {"OK"}, 0},
    };
    for (const Case& c : cases)
    {
        m_fake.choices.clear();
        if (c.choice != -2) m_fake.choices.push_back(c.choice);
        EXPECT_EQ(System::ShowMessageBox(c.kind, L"Title & more", lines, c.buttons), c.answer)
            << c.kind << " " << c.buttons;
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(m_fake.messages.empty());
        const Panels::Message& shown = m_fake.messages.back();
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.buttons, c.labels);
        EXPECT_EQ(shown.title, "Title & more");
        // The title is repeated as the first paragraph of the text, then a blank line, then the
        // lines joined by line breaks. Markup and "&" reach the backend unescaped.
        EXPECT_EQ(shown.text, "Title & more\n\nFirst <b>line</b>\nZweite Zeile \u00e4");
    }
    EXPECT_TRUE(m_log.Get().empty()) << "a message the user saw is not logged";

    // A box the desktop could not show is logged and answers as cancelled.
    m_fake.choices = {-1};
    // A queued -1 differs from the empty queue above: both answer with the cancel button, but -1
    // means the box never showed, so its message goes to the log.
    EXPECT_EQ(System::ShowMessageBox(System::kMessageBoxError, L"Lost", {}, System::kMessageBoxOkCancel), 1u);
    EXPECT_EQ(m_log.Get(), std::vector<std::string>{"Message box: Lost"});
    // Without lines the text is the title alone.
    EXPECT_EQ(m_fake.messages.back().text, "Lost");
}

TEST_F(Dialogs, ANameThatIsNoUtf8ReachesTheToolsAsItsOwnBytes)
{
    // A Latin-1 name chosen in one dialog is the start of the next and the document opened;
    // only texts shown to the user are made valid UTF-8.
    m_fake.answers = {{true, "/music/caf\xe9"}, {true, "/music/caf\xe9/na\xefve.wav"}, {true, "/x.wav"}};
    const Array<wchar_t> folder = System::GetFolder(L"Folder", L"/", false);
    const Array<wchar_t> chosen = System::GetOpenPath(L"Open", {}, folder.GetView(), L"");
    // "/music/caf?/" is 12 characters long, the stray byte counting as one, so the 9 characters
    // from index 12 are the file name.
    EXPECT_TRUE(System::GetSavePath(chosen.GetView(), L"wav", folder.GetView(), chosen.GetView().Sub(12, 9)) == L"/x.wav");
    EXPECT_TRUE(System::Launch(chosen.GetView()));
    m_fake.choices = {0};
    const Array<wchar_t> lines[] = {chosen};
    System::ShowMessageBox(System::kMessageBoxError, L"Missing", lines, System::kMessageBoxOk);

    ASSERT_EQ(m_fake.requests.size(), 3u);
    EXPECT_EQ(m_fake.requests[1].folder, "/music/caf\xe9/");
    EXPECT_EQ(m_fake.requests[2].folder, "/music/caf\xe9/");
    EXPECT_EQ(m_fake.requests[2].name, "na\xefve.wav");
    // The title is shown to the user, so each stray byte becomes U+FFFD (EF BF BD in UTF-8), while
    // the folder and name of the same request keep their raw bytes.
    EXPECT_EQ(m_fake.requests[2].title, "/music/caf\xef\xbf\xbd/na\xef\xbf\xbdve.wav");
    ASSERT_EQ(m_fake.opened.size(), 1u);
    EXPECT_EQ(m_fake.opened[0].first, "/music/caf\xe9/na\xefve.wav");
    ASSERT_EQ(m_fake.messages.size(), 1u);
    EXPECT_EQ(m_fake.messages[0].text, "Missing\n\n/music/caf\xef\xbf\xbd/na\xef\xbf\xbdve.wav");
}

// Without zenity no dialog can come up: the user must learn why nothing happens, not meet a
// silent cancel. A zenity that fails before showing anything counts the same; a cancel stays quiet.
TEST_F(Dialogs, ADialogThatCannotComeUpIsLogged)
{
    // This empty folder becomes the whole PATH, so no zenity can be found until the test writes
    // one into it.
    Testing::TempFolder tools;
    struct PathOf
    {
        explicit PathOf(const std::string& folder) : saved(std::getenv("PATH") ? std::getenv("PATH") : "")
        {
            setenv("PATH", folder.c_str(), 1);
        }
        // Restoring in a destructor also covers an early return from the test.
        ~PathOf() { setenv("PATH", saved.c_str(), 1); }
        std::string saved;
    } path(tools.Path());
    Panels::Desktop desktop;
    Panels::SetBackend(&desktop);
    // The sink is a plain function pointer, so its lambda cannot capture and needs a static to
    // write to. A static survives a repeated run of the test, hence the clear.
    static std::vector<std::wstring> notices;
    notices.clear();
    struct Sink
    {
        Sink() : before(System::InstallDialogProblemSink([](ArrayViewOfType<const wchar_t> text)
                                                         { notices.emplace_back(text.data, text.size); })) {}
        ~Sink() { System::InstallDialogProblemSink(before); }
        System::DialogProblemSink before;
    } sink;
    EXPECT_TRUE(System::GetOpenPath(L"Select SoundPack", {}, L"/", L"").Empty());
    EXPECT_TRUE(System::GetFolder(L"Add VST Folder", L"/", false).Empty());
    const auto write = [&](int status)
    {
        // The temporary stream closes at the end of this statement, which must come before the
        // script runs, because Linux refuses to execute a file still open for writing. The full
        // path to sh keeps the script independent of the narrowed PATH.
        std::ofstream(tools.Path() + "/zenity") << "#!/bin/sh\nexit " << status << "\n";
        chmod((tools.Path() + "/zenity").c_str(), 0755);
    };
    // Status 1 is the user's cancel: it adds neither a log line nor a notice, so four dialogs give
    // three entries in each list below.
    write(1);
    EXPECT_TRUE(System::GetSavePath(L"Cancelled", L"wav", L"/", L"").Empty());
    write(255);
    EXPECT_TRUE(System::GetSavePath(L"Save As", L"wav", L"/", L"").Empty());
    EXPECT_EQ(m_log.Get(), (std::vector<std::string>{
                               "File dialog \"Select SoundPack\" not shown: zenity was not found on the PATH",
                               "File dialog \"Add VST Folder\" not shown: zenity was not found on the PATH",
                               "File dialog \"Save As\" not shown: zenity ended with status 255"}));
    // The notice for the user leaves out the dialog's title, which the log line carries.
    EXPECT_EQ(notices, (std::vector<std::wstring>{L"No file dialog could be shown: zenity was not found on the PATH",
                                                  L"No file dialog could be shown: zenity was not found on the PATH",
                                                  L"No file dialog could be shown: zenity ended with status 255"}));
}
