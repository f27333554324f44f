// The loop batch import page over the product settings: its first-use texts, the folders kept
// per kind (and their stored form), a cancelled chooser, the progress text, and a failed
// import's box with its way back.
#include "app/folders.h"
#include "app/zirv/import_page.h"
#include "app/zirv/tests/editor_fixture.h"
#include "platform/panels/panels.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/osx_app.h"
#include "testing/patience.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using namespace ZirvEditorTest;
using Zirv::ImportPage;

// Shows an import page inside a real wizard, with the folder chooser replaced by a fake. A test
// queues the chooser's replies with Answer, builds a page with Page, presses its rows, then reads
// the texts, the states or the stored settings. Pages in one test share only what is stored, so
// calling Page again for the same kind acts as reopening it.
class ZirvImport : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Puts the documents folder under the fixture's own home, so a test that looks it up does
        // not reach the real user's folder.
        System::Detail::SetPath(System::kPathDocuments, home.Wide("documents/").GetView());
        // The fake records each request and takes its replies from the answers queue. A press that
        // opens the chooser while the queue is empty counts as cancelled.
        Platform::Panels::SetBackend(&panels);
        Quib::Graphics::Aquire();
        host = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        window->SetContent(*host);
        wizard = &Quib::Wizard::Aquire(*host, MakeView(L"Import REX"), false, Quib::graphics[Quib::Graphics::kWizard]);
    }
    void TearDown() override
    {
        // Null when the test has already seen the wizard close. The pointer does not follow the
        // wizard's lifetime, so such a test must clear it itself or this would call into a dead
        // object.
        if (wizard) wizard->Close();
        RAZ::Detail::UpdateNow(*host);
        // SetContent takes a reference, so the window is emptied with the shared null instance
        // before the host is let go.
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        host = nullptr;
        EditorFixture::TearDown();
        // The backend pointer is global and panels is a member of the fixture, so it must be reset
        // before the fixture is destroyed.
        Platform::Panels::SetBackend(nullptr);
    }
    // Creates the page, makes it the wizard's content and updates it at once, so that its rows can
    // be read right after the call. It takes the place of the page shown before, whose reference
    // should not be used again.
    ImportPage& Page(Zirv::BatchImport kind)
    {
        auto& page = static_cast<ImportPage&>(ImportPage::Create(*wizard, *engine, kind));
        wizard->SetContent(page, false);
        RAZ::Detail::UpdateNow(page);
        return page;
    }
    // Hands a left press straight to the page's handler with the given control as its source. The
    // control's own handling is bypassed, so this also works on a row that is still disabled.
    void Press(ImportPage& page, RAZ::Object& source)
    {
        RAZ::MouseDownMsg down(false, false);
        page.OnMessage(source, down);
        RAZ::Detail::UpdateNow(page);
    }
    // Every text below the object, joined by "|".
    static std::wstring Texts(RAZ::Object& object)
    {
        // The object's own text comes first, then each child's subtree in order: a parent "A" with
        // children "B" and "C" gives "A|B|C".
        std::wstring out = W(RAZ::GetText(object));
        for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
            out += L"|" + Texts(static_cast<RAZ::Object&>(*c));
        return out;
    }
    static std::wstring Shown(ImportPage::SourceRow& row) { return W(RAZ::GetText(*row.editor)); }
    Array<u8> Stored(u32 kind)
    {
        // The raw bytes kept under the key of one kind; the size is 0 while nothing is stored.
        // Index 1 is the RMX kind.
        return Array<u8>(Quib::Detail::GetSetting(Quib::Library::Get()->GetSettings(), ImportPage::kKeys[kind]));
    }
    // Must be queued before the press that is to use it; true marks a folder as chosen.
    void Answer(const std::string& path) { panels.answers.push_back(Platform::Panels::Answer{true, path}); }
    // The wizard's left button as its content names it.
    RAZ::Button* LeftButton()
    {
        // Stays null if the content has no button under that key, and the cast keeps it null, so
        // callers assert on the result before pressing.
        Strova::Object* found = nullptr;
        wizard->GetContent().OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Button>(), Key("Prev")), found);
        return static_cast<RAZ::Button*>(found);
    }
    // Presses it; the page it brings, laid out, or null.
    ImportPage* PressLeft(RAZ::Button& button)
    {
        RAZ::MouseDownMsg down(false, false);
        button.Send(down, button);
        // The press may replace the wizard's content, so the whole host is updated and the content
        // is fetched afresh. Its type is checked before the cast.
        RAZ::Detail::UpdateNow(*host);
        if (!wizard->GetContent().Is<ImportPage>()) return nullptr;
        auto& page = static_cast<ImportPage&>(wizard->GetContent());
        RAZ::Detail::UpdateNow(page);
        return &page;
    }

    Platform::Panels::Fake panels;
    Reference<RAZ::Object, false> host;
    Quib::Wizard* wizard = nullptr;
};

TEST_F(ZirvImport, FirstUseOffersTheImportedFolderAndWaitsForASource)
{
    ImportPage& page = Page(Zirv::kBatchImportRex);
    EXPECT_EQ(Shown(page.sourceRow), L"Select Path");
    // The page shows folders with a closing slash, so one is added here unless the folder is empty
    // or already ends in one.
    std::wstring dest = W(Tessaline::GetUserPresetsFolder(*engine));
    if (!dest.empty() && dest.back() != L'/') dest += L'/';
    EXPECT_EQ(Shown(page.outputRow), dest + L"Imported REX/");
    EXPECT_TRUE(Selected(page.embedToggle));
    // The destination has a default but the source has none, and Next waits for the source.
    EXPECT_TRUE(page.nextButton.CheckState(RAZ::Object::kDisabled));

    Answer("/loops/Drums");
    Press(page, page.sourceRow);
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].title, "Select RMX Folder");
    EXPECT_EQ(Shown(page.sourceRow), L"/loops/Drums/");
    EXPECT_FALSE(page.nextButton.CheckState(RAZ::Object::kDisabled));
    // The other kind keeps its own settings, and its default folder.
    EXPECT_EQ(Stored(1).GetSize(), 0u);
    // This page is created without being shown. Cutting off the common presets folder leaves just
    // the part that differs between the kinds.
    EXPECT_EQ(W(static_cast<ImportPage&>(ImportPage::Create(*wizard, *engine, Zirv::kBatchImportRmx)).GetDest()).substr(dest.size()),
              L"Imported RMX/");
}

// Each row is active exactly while its folder is set, also on a page reopened over the stored
// folders, where the remembered source shows as an active row beside an enabled Next.
TEST_F(ZirvImport, ARowIsActiveWhileItsFolderIsSet)
{
    // With nothing stored the two rows start differently: the source is unset and inactive, while
    // the output already has its default folder.
    ImportPage& first = Page(Zirv::kBatchImportRmx);
    EXPECT_TRUE(first.sourceRow.CheckState(RAZ::Object::kDisabled));
    EXPECT_FALSE(first.outputRow.CheckState(RAZ::Object::kDisabled));
    Answer("/loops/Drums");
    Press(first, first.sourceRow);
    EXPECT_FALSE(first.sourceRow.CheckState(RAZ::Object::kDisabled));

    // A second page over the same settings; the source it shows can only come from what the first
    // one stored.
    ImportPage& again = Page(Zirv::kBatchImportRmx);
    EXPECT_EQ(Shown(again.sourceRow), L"/loops/Drums/");
    EXPECT_FALSE(again.nextButton.CheckState(RAZ::Object::kDisabled));
    for (ImportPage::SourceRow* row : {&again.sourceRow, &again.outputRow})
    {
        EXPECT_FALSE(row->CheckState(RAZ::Object::kDisabled)) << W(RAZ::GetText(*row->editor));
        // Active is no selection: the pointer over the row shows its hover look.
        EXPECT_FALSE(Selected(*row));
    }
}

TEST_F(ZirvImport, ACancelledChooserStoresTheUnchangedState)
{
    ImportPage& page = Page(Zirv::kBatchImportRmx);
    // Taken before any press, to show that cancelling leaves the default destination in force even
    // though the setting is then written.
    const std::wstring fallback = W(page.GetDest());
    Press(page, page.outputRow); // cancelled
    EXPECT_GT(Stored(1).GetSize(), 0u);
    EXPECT_EQ(W(page.GetDest()), fallback);

    Answer("/loops/Kits");
    Press(page, page.outputRow);
    // A snapshot from after a real choice, so the second cancel is tested against a chosen folder
    // and not the default.
    const Array<u8> before = Stored(1);
    Press(page, page.outputRow); // cancelled
    EXPECT_EQ(W(page.GetDest()), L"/loops/Kits/");
    const Array<u8> after = Stored(1);
    // The sizes must match before the bytes are compared, since std::equal reads as many bytes
    // from before as after holds.
    ASSERT_EQ(after.GetSize(), before.GetSize());
    EXPECT_TRUE(std::equal(after.GetData(), after.GetData() + after.GetSize(), before.GetData()));
    // The toggle flips the stored embedding.
    Press(page, page.embedToggle);
    EXPECT_FALSE(page.GetEmbed());
    EXPECT_FALSE(Selected(page.embedToggle));
}

// A right press on the page is no click: no chooser opens, the toggle keeps its state, nothing
// starts and the wizard stays; Cancel's left press asks for the wizard's close.
TEST_F(ZirvImport, OnlyALeftPressOnTheRowsToggleAndButtonsActs)
{
    u32 closes = 0;
    // The handler captures a local counter by reference, so it is removed at the end of the test,
    // before TearDown closes the wizard.
    RAZ::SetEventHandler(*wizard, RAZ::Keys::kDiscardOverlayRequest,
                         [&closes](RAZ::Object&, RAZ::Msg&)
                         {
                             ++closes;
                             return false;
                         });
    ImportPage& page = Page(Zirv::kBatchImportRex);
    Answer("/loops/Drums");
    Press(page, page.sourceRow);
    // A disabled Next would ignore the press anyway and make its case below meaningless.
    ASSERT_FALSE(page.nextButton.CheckState(RAZ::Object::kDisabled));
    // The baseline already includes the request made by choosing the source.
    const size_t requests = panels.requests.size();
    const bool embed = page.GetEmbed();
    const struct
    {
        const char* name;
        RAZ::Object& source;
    } cases[] = {{"source row", page.sourceRow},
                 {"output row", page.outputRow},
                 {"embed toggle", page.embedToggle},
                 {"next", page.nextButton},
                 {"cancel", page.cancelButton}};
    for (const auto& c : cases)
    {
        RAZ::MouseDownMsg right(true, false);
        // Emitted from the control itself, unlike Press, so the message takes the control's own
        // way to the page. The host is updated afterwards because a press that did act could
        // change the wizard's content.
        c.source.Emit(right);
        RAZ::Detail::UpdateNow(*host);
        EXPECT_EQ(panels.requests.size(), requests) << c.name;
        EXPECT_EQ(page.GetEmbed(), embed) << c.name;
        EXPECT_TRUE(wizard->GetContent().Is<ImportPage>()) << c.name;
        EXPECT_EQ(closes, 0u) << c.name;
    }
    RAZ::MouseDownMsg left(false, false);
    // The same button with a left press raises the count to 1, which shows that the zeros above
    // were not due to a handler that never runs.
    page.cancelButton.Send(left, page.cancelButton);
    EXPECT_EQ(closes, 1u);
    wizard->ClearDelegate(RAZ::Keys::kDiscardOverlayRequest);
}

TEST_F(ZirvImport, FoldersRoundTripAsSixteenBitUnits)
{
    const struct
    {
        const wchar_t* chosen;
        const wchar_t* back;
    } cases[] = {{L"/l\u00f6ops/\u30eb\u30fc\u30d7/", L"/l\u00f6ops/\u30eb\u30fc\u30d7/"},
                 // Above U+FFFF a surrogate pair, read back as the one character.
                 {L"/a\U0001F600/", L"/a\U0001F600/"}};
    for (const auto& c : cases)
    {
        ImportPage& page = Page(Zirv::kBatchImportRex);
        std::string utf8;
        for (const wchar_t* p = c.chosen; *p; ++p)
        {
            // The chooser answers in UTF-8, so the wide text is encoded by hand, one code point
            // per wchar_t. U+00F6 takes the second branch: 0xC0 | 3 and 0x80 | 0x36 give C3 B6.
            // U+1F600 takes the last one and gives F0 9F 98 80.
            const u32 v = u32(*p);
            if (v < 0x80) utf8 += char(v);
            else if (v < 0x800) utf8 += {char(0xC0 | v >> 6), char(0x80 | (v & 63))};
            else if (v < 0x10000) utf8 += {char(0xE0 | v >> 12), char(0x80 | (v >> 6 & 63)), char(0x80 | (v & 63))};
            else utf8 += {char(0xF0 | v >> 18), char(0x80 | (v >> 12 & 63)), char(0x80 | (v >> 6 & 63)), char(0x80 | (v & 63))};
        }
        Answer(utf8);
        Press(page, page.sourceRow);
        EXPECT_EQ(W(page.GetSource()), c.back);
    }
}

TEST_F(ZirvImport, TheProgressTextRoundsToWholePercent)
{
    // 0.376 is the case that tells rounding from truncation: 37.6 becomes 38, where cutting off
    // would give 37.
    const struct
    {
        float progress;
        const wchar_t* text;
    } cases[] = {{0.0f, L"Importing 0%"}, {0.376f, L"Importing 38%"}, {0.5f, L"Importing 50%"}, {1.0f, L"Importing 100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(W(ImportPage::ProgressText(c.progress)), c.text);
}

TEST_F(ZirvImport, AFailedImportShowsItsTextAndBackReturnsToAPage)
{
    ImportPage& page = Page(Zirv::kBatchImportRex);
    Answer("/loops/Drums");
    Press(page, page.sourceRow);
    wizard->SetModal(true);
    // Reports the end of an import directly, without running one: false says it failed, and the
    // last argument is the error text. The wizard is passed as a weak reference, as it may be gone
    // by the time an import ends.
    ImportPage::OnImportDone(Strova::Detail::WeakReference<RAZ::Object>(*wizard), Array<wchar_t>(MakeView(L"/out/Drums/")),
                             page.presetsFolder, Zirv::kBatchImportRex, false,
                             Array<wchar_t>(MakeView(L"The REX library is missing")));
    RAZ::Object& box = wizard->GetContent();
    ASSERT_TRUE(box.Is<RAZ::Form>());
    EXPECT_EQ(W(RAZ::GetText(*static_cast<RAZ::Form&>(box).header)), L"Import Failed");
    RAZ::Button* back = LeftButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(W(RAZ::GetText(*back)), L"Back");
    // The new page gets its kind from the failed import and its source folder from the stored
    // settings.
    ImportPage* again = PressLeft(*back);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind, Zirv::kBatchImportRex);
    EXPECT_EQ(Shown(again->sourceRow), L"/loops/Drums/");
}

TEST_F(ZirvImport, NextRunsTheImportBehindAProgressPageAndClosesWhenDone)
{
    // A loop that does not open is skipped: the import still ends well.
    System::Detail::SetPath(System::kPathSharedSupport, home.Wide("shared/").GetView());
    std::filesystem::create_directories(home.Native("loops/Drums"));
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the import looks for it.
    std::ofstream(home.Native("loops/Drums/a.rx2")) << "not a loop";
    ImportPage& page = Page(Zirv::kBatchImportRex);
    Answer(home.Native("loops/Drums"));
    Press(page, page.sourceRow);
    Answer(home.Native("out"));
    Press(page, page.outputRow);
    ASSERT_FALSE(page.nextButton.CheckState(RAZ::Object::kDisabled));
    // Taken before the import starts, because the raw wizard pointer cannot tell when the wizard
    // has gone.
    Strova::Detail::WeakReference<RAZ::Object> alive(*wizard);
    RAZ::MouseDownMsg down(false, false);
    page.nextButton.Send(down, page.nextButton);
    ASSERT_TRUE(alive.IsAlive());
    EXPECT_FALSE(wizard->GetContent().Is<ImportPage>());
    // Searches all texts below the content, so the check does not depend on where the progress
    // page puts its label.
    EXPECT_NE(Texts(wizard->GetContent()).find(L"Importing 0%"), std::wstring::npos) << Texts(wizard->GetContent());
    // Nothing else drives the application during a test, so each step ticks it and fires the
    // notification clock by hand, then sleeps for a millisecond, until the wizard is gone.
    Testing::StepUntil(
        [&]
        {
            Tick();
            System::OSX::App::Acquire().GetSignal(System::kNotificationClock).Notify();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] { return !alive.IsAlive(); });
    EXPECT_FALSE(alive.IsAlive()) << "the wizard closes after a good import";
    // Keeps TearDown from closing a wizard that no longer exists.
    wizard = nullptr;
    // The output is a folder named after the source's last part, inside the chosen one:
    // loops/Drums into out gives out/Drums. It is there even though its one file could not be
    // opened.
    EXPECT_TRUE(std::filesystem::is_directory(home.Native("out/Drums")));
}
} // namespace

namespace
{
// The page stays over the main view while the project under it changes (Control+N makes a new
// one, Control+Z takes the slicer away): it keeps polling, and "Back" after a failure makes a
// new page, with the slicer gone.
TEST_F(ZirvImport, ThePageOutlivesItsSlicer)
{
    std::wstring dest = W(Tessaline::GetUserPresetsFolder(*engine));
    if (!dest.empty() && dest.back() != L'/') dest += L'/';
    // The page has to exist before the slicer goes, since the test is about what it still relies
    // on afterwards.
    ImportPage& page = Page(Zirv::kBatchImportRmx);
    // The editor is destroyed before the slicer is stopped, so it is not left showing a slicer
    // that has gone.
    editor.reset();
    StopSlicer();
    // Runs one poll by hand with the slicer gone; the output row must still show its default
    // folder.
    page.Update();
    RAZ::Detail::UpdateNow(page);
    EXPECT_EQ(Shown(page.outputRow), dest + L"Imported RMX/");
    // The presets folder and kind come from the page itself, so reporting the failure needs
    // nothing from the slicer.
    ImportPage::OnImportDone(Strova::Detail::WeakReference<RAZ::Object>(*wizard), Array<wchar_t>(MakeView(L"/out/Suite/")),
                             page.presetsFolder, page.kind, false, Array<wchar_t>(MakeView(L"Missing LOOPSUITE tag")));
    RAZ::Button* back = LeftButton();
    ASSERT_NE(back, nullptr);
    ImportPage* again = PressLeft(*back);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind, Zirv::kBatchImportRmx);
    // The default destination is worked out anew for this page and matches the one taken while the
    // slicer was still there.
    EXPECT_EQ(Shown(again->outputRow), dest + L"Imported RMX/");
}
} // namespace
