// The "File" page of the preferences dialog, built into both programs: app_shell_tests (the
// standalone kind) and app_shell_other_kind_tests (the plug-in kind, where the default patch and the
// sample embedding show). The settings it stores, the folder lists and their tabs, the
// footer's buttons and the folder chooser answered by a scripted panel.
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/tests/page_texts.h"

#include "app/constants.h"
#include "app/folders.h"
#include "engine/groups/root.h"
#include "engine/tests/support.h"
#include "nimbrel/session.h"
#include "platform/panels/panels.h"
#include "quib/kit/tests/instance_fixture.h"
#include "quib/settings.h"
#include "strova/core/object_of.h"
#include "strova/file/key_map.h"
#include "strova/glx/desktop.h"
#include "strova/glx/menu.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using KitTest::Make;
using Tessaline::FolderDialog;

// Both programs compile the same expectations and compare against this at run time; only the size
// menu test is cut out by the preprocessor, through TESSALINE_APPLICATION_TYPE.
constexpr bool kStandalone = System::kApplicationType == 0;

std::wstring TextOf(const RAZ::Object& object)
{
    // The length comes from GetSize, so the copy needs no terminator and compares equal to a plain
    // literal such as L"File".
    const Array<wchar_t>& text = RAZ::GetText(object);
    return std::wstring(text.GetData(), text.GetSize());
}

std::vector<std::wstring> Texts(const Tessaline::FolderList& list)
{
    std::vector<std::wstring> out;
    for (const auto& p : list) out.emplace_back(p.GetData(), p.GetSize());
    return out;
}

Tessaline::FolderList List(std::initializer_list<const wchar_t*> paths)
{
    Tessaline::FolderList list;
    for (const wchar_t* p : paths) list.Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(p)));
    return list;
}

// Answers folder choosers from a queue (empty: cancelled) and keeps what was asked.
class ScriptedPanels : public Platform::Panels::Backend
{
public:
    // The request is recorded before the queue is looked at, so a cancelled chooser still counts
    // in `asked`. Each call uses up one answer: a test that queues one path and presses Add twice
    // gets a chosen folder first and a cancel second.
    Platform::Panels::Answer Run(const Platform::Panels::Request& request) override
    {
        asked.push_back(request);
        if (answers.empty()) return {};
        Platform::Panels::Answer answer{true, answers.front()};
        answers.pop_front();
        return answer;
    }
    // Neither this nor Show is recorded or scripted; they give fixed results, and only folder
    // choosers can be steered by a test.
    bool Open(const std::string&, bool) override { return false; }
    int Show(const Platform::Panels::Message&) override { return -1; }
    std::deque<std::string> answers;
    std::vector<Platform::Panels::Request> asked;
};

class FolderPage : public KitTest::InstanceTest
{
protected:
    FolderPage() : InstanceTest("shellfolders") {}
    // Each step needs the one before: the base class provides the instance, the dialog is built on
    // the owner and that instance, and the page on the dialog and the patch's root. The scripted
    // panels go in before the page exists, so no chooser of the page can reach the previous
    // backend. The closing Settle builds the page's content before a test reads it.
    void SetUp() override
    {
        InstanceTest::SetUp();
        // Kept as an address so that TearDown can put back the very backend that was there before
        // the swap.
        installed = &Platform::Panels::GetBackend();
        Platform::Panels::SetBackend(&panels);
        patch = std::make_unique<EngineTest::Patch>();
        root = &patch->Add();
        owner = Reference<RAZ::Object, false>(Make<RAZ::Object>().Get());
        dialog = Reference<Quib::PrefsDialog, false>(Make<Quib::PrefsDialog>(*owner, *instance).Get());
        // Held as a raw pointer that the fixture never deletes, so it must not be used once
        // TearDown has let go of the dialog.
        page = new (*Strova::Detail::kStandardAllocator) FolderDialog(*dialog, *root);
        Settle();
    }
    void TearDown() override
    {
        // Release runs against the order of SetUp: the dialog before the owner it was built on,
        // and both before the patch whose root the page was given. The backend must be changed
        // back too, because `panels` is a member and dies with the fixture while the backend
        // setting outlives it.
        dialog = nullptr;
        owner = nullptr;
        patch.reset();
        // The test world's fake goes back in for the tests after this one.
        Platform::Panels::SetBackend(installed);
        InstanceTest::TearDown();
    }
    Platform::Panels::Backend* installed = nullptr;
    // Runs the page's update on the spot, as no message loop does it here. Press and Store call it
    // themselves; a test that changes settings in another way has to call it before it looks at
    // the controls.
    void Settle() { RAZ::Detail::UpdateNow(*page); }
    File::PropertySet& Settings() { return instance->GetLibrary().GetSettings(); }
    // Copies the bytes, so a result stays as it was when the setting is written again. An empty
    // result alone does not tell a missing key from an empty value; tests that need the difference
    // compare FindSetting with nullptr.
    std::vector<u8> Stored(Key key)
    {
        ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(Settings(), key);
        return std::vector<u8>(bytes.data, bytes.data + bytes.size);
    }
    // Writes to the library settings behind the page's back, then updates, which lets a test check
    // that the controls follow a change they did not make themselves.
    void Store(Key key, std::vector<u8> bytes)
    {
        Quib::Detail::StoreSetting(Settings(), key, ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size())));
        Settle();
    }
    // Calls the page's handler directly with the control as the source, instead of emitting from
    // the control. The default-made message is the press the page takes as a click, unlike the
    // (true, false) one in the right press test.
    void Press(RAZ::Object& source)
    {
        RAZ::MouseDownMsg press;
        page->OnMessage(source, press);
        Settle();
    }
    static bool Enabled(const RAZ::Object& o) { return !o.CheckState(RAZ::Object::kDisabled); }
    static bool Selected(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kSelected); }
    // Reads the labels from the header's children in sibling order, so the result also fixes the
    // order of the tabs. The cast is unchecked: the header must hold nothing but RAZ::Object
    // children.
    std::vector<std::wstring> Tabs()
    {
        std::vector<std::wstring> out;
        for (RAZ::Core::Object* c = page->foldersForm.header->GetFirstChild(); c; c = c->GetNextSibling())
            out.push_back(TextOf(*static_cast<RAZ::Object*>(c)));
        return out;
    }
    // The root's rescan function, counting its calls.
    void CountRescans(int& scans)
    {
        using Function = ObjectOf<FnOfType<void()>>;
        // The function is filed under its type together with the kRescan key, so changing either
        // one here would hide it from a lookup by the other pair. It keeps a reference to the
        // caller's counter, and the root lives on until TearDown, so nothing may start a scan
        // after the test's body has ended.
        root->OnStoreObject(Address(Function::GetTypeIndex(), Tessaline::Engine::Root::kRescan),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                          Function(FnOfType<void()>([&scans] { ++scans; }))));
    }
    // Finds the button by its id among the footer's children. Null means the footer has no such
    // button, which is why tests assert on the result before they use it.
    RAZ::Object* Rescan()
    {
        for (RAZ::Core::Object* c = page->footer.GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->id == Key("Scan").value) return static_cast<RAZ::Object*>(c);
        return nullptr;
    }
    // The keys are row indexes counted from zero, so {2} means that only the third folder is
    // selected.
    std::vector<u32> Selection()
    {
        RAZ::Vector::Selection selection;
        page->list.GetContent().OnGetSelection(selection);
        std::vector<u32> out;
        for (u32 i = 0; i < selection.GetSize(); ++i) out.push_back(selection.GetKey(i));
        return out;
    }

    ScriptedPanels panels;
    std::unique_ptr<EngineTest::Patch> patch;
    Tessaline::Engine::Module* root = nullptr;
    Reference<RAZ::Object, false> owner;
    Reference<Quib::PrefsDialog, false> dialog;
    FolderDialog* page = nullptr;
};

// Nothing has been stored at this point, so every value read here is the default the page falls
// back to when a setting is absent.
TEST_F(FolderPage, AFreshStoreShowsTheDefaultsAndTheVstList)
{
    EXPECT_EQ(TextOf(*dialog->tabs.tabs[0].Get()), L"File");
    EXPECT_EQ(TextOf(*page->startupForm.header), kStandalone ? L"Startup" : L"Default Patch");
    EXPECT_FALSE(Selected(page->embedBox)) << "embedding off";
    EXPECT_FALSE(Enabled(page->sizeProperty)) << "the size follows embedding";
    EXPECT_EQ(TextOf(*page->sizeProperty.editor), L"16 mb");
    EXPECT_TRUE(Selected(page->recallBox)) << "recall on";
    EXPECT_TRUE(Enabled(page->storeButton));
    EXPECT_FALSE(Enabled(page->restoreButton)) << "nothing stored under Init";
    EXPECT_EQ(Tabs(), std::vector<std::wstring>{L"VST"});
    EXPECT_TRUE(Selected(*static_cast<RAZ::Object*>(page->foldersForm.header->GetFirstChild())));
    ASSERT_NE(Rescan(), nullptr) << "the VST list has Rescan";
    EXPECT_EQ(TextOf(*Rescan()), L"Rescan");
    EXPECT_EQ(TextOf(page->addButton), L"Add");
    EXPECT_EQ(TextOf(page->removeButton), L"Remove");
    EXPECT_TRUE(Enabled(page->addButton));
    EXPECT_FALSE(Enabled(page->removeButton)) << "no selection";

    // Where the kinds differ: the start-up form's content and the embedding form.
    EXPECT_EQ(&page->recallBox.GetParent() == page->startupForm.body.Get(), kStandalone);
    // The comparison gives a bool that is held against the kind, so one line checks presence in
    // one program and absence in the other. The controls are members of the page in both kinds and
    // only their parent differs, which is why other tests can press them in either program.
    EXPECT_EQ(&page->buttonRow.GetParent() == page->startupForm.body.Get(), !kStandalone);
    EXPECT_EQ(&page->embeddingForm.GetParent() == page, !kStandalone);
    EXPECT_EQ(&page->foldersForm.GetParent(), page);
}

// The page lives with the main view, mostly while the preferences are closed, and every setting
// stored anywhere tells of itself: a change marked at each one drew the whole window again.
TEST_F(FolderPage, SettingNoticesWhileNotShownMarkOneChangeUntilTheUpdateRuns)
{
    // Both conditions matter for the count below: if an update were already waiting, the first
    // notice would add no change and the difference would be 0 instead of 1.
    ASSERT_FALSE(page->HasWindow());
    ASSERT_FALSE(page->IsUpdateWaiting());
    auto& signal = Settings().GetSignal();
    const u32 before = *RAZ::Core::desktop->changeWatch;
    // The first notice makes the update wait and marks the change; the second and third find it
    // waiting and mark nothing, so the watch moves by 1 and not by 3.
    for (int i = 0; i < 3; ++i) signal.Notify(0u);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(page->IsUpdateWaiting()) << "the page would stay as it was when shown";
    Settle();
    // Read again after the update, so that whatever the update itself did to the watch is not
    // taken for the effect of the next notice.
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    signal.Notify(0u);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}

TEST_F(FolderPage, DisplayMBRoundsDownToWholeMebibytes)
{
    struct Case
    {
        u32 bytes;
        const wchar_t* shown;
    };
    // 16777215 is one byte short of 16 MiB, so rounding to nearest would wrongly give 16.
    // 0xFFFFFFFE is the largest value still shown as a number, just under 4096 MiB; with all bits
    // set the size reads "Unlimited", as the check box test shows.
    for (const Case& c : {Case{8388608, L"8 mb"}, Case{16777215, L"15 mb"}, Case{0, L"0 mb"}, Case{0xFFFFFFFEu, L"4095 mb"}})
    {
        const Array<wchar_t> text = FolderDialog::DisplayMB(c.bytes);
        EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()), c.shown) << c.bytes;
    }
}

TEST_F(FolderPage, TheCheckBoxesStoreTheirFlagsInverted)
{
    // The value is a flag byte followed by the maximum in four bytes, lowest first: 00 00 00 01 is
    // 0x01000000, or 16 MiB. Nothing was stored before, so the press turns the default "off" into
    // "on" and writes the default maximum along with it.
    Press(page->embedBox);
    EXPECT_EQ(Stored(Tessaline::kEmbedSamples), (std::vector<u8>{0x01, 0x00, 0x00, 0x00, 0x01})) << "on, 16 MiB";
    EXPECT_TRUE(Selected(page->embedBox));
    EXPECT_TRUE(Enabled(page->sizeProperty));
    Store(Tessaline::kEmbedSamples, {0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(TextOf(*page->sizeProperty.editor), L"Unlimited");
    // Switching off rewrites only the flag; the four FF bytes must survive, or the user's chosen
    // size would be lost each time embedding is turned off and on.
    Press(page->embedBox);
    EXPECT_EQ(Stored(Tessaline::kEmbedSamples), (std::vector<u8>{0x00, 0xFF, 0xFF, 0xFF, 0xFF})) << "the maximum kept";
    // A lone flag byte with no maximum behind it. 3 is neither 0 nor 1 but has its lowest bit set,
    // so a page that compared the flag with 1 would show the box as off.
    Store(Tessaline::kEmbedSamples, {0x03});
    EXPECT_TRUE(Selected(page->embedBox)) << "the flag's lowest bit";
    EXPECT_EQ(TextOf(*page->sizeProperty.editor), L"16 mb") << "a short value keeps the default maximum";

    // This setting is a single byte. With nothing stored the box is on, so the first press must
    // write an explicit 0; removing the key instead would bring back the default.
    Press(page->recallBox);
    EXPECT_EQ(Stored(Tessaline::kRecallLastSession), std::vector<u8>{0}) << "absent counts as on";
    EXPECT_FALSE(Selected(page->recallBox));
    Press(page->recallBox);
    EXPECT_EQ(Stored(Tessaline::kRecallLastSession), std::vector<u8>{1});
}

TEST_F(FolderPage, StoreAndRestoreTheDefaultPatch)
{
    Press(page->storeButton);
    EXPECT_FALSE(Stored(Tessaline::kPluginInitPatch).empty()) << "the root's session blob";
    EXPECT_TRUE(Enabled(page->restoreButton));
    // Restoring deletes the setting instead of emptying it, hence the check for null. The button
    // is enabled only while a patch is stored, so it goes back to disabled.
    Press(page->restoreButton);
    EXPECT_EQ(Quib::Detail::FindSetting(Settings(), Tessaline::kPluginInitPatch), nullptr);
    EXPECT_FALSE(Enabled(page->restoreButton));
}

#if TESSALINE_APPLICATION_TYPE != 0
TEST_F(FolderPage, TheSizeMenuListsFourMaximaAndKeepsTheStoredFlag)
{
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    // The menu to fill travels as an argument under kMenu; the page adds its options to this
    // object, which is why the test can read them from `menu` afterwards.
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    ASSERT_TRUE(RAZ::Event::Emit(page->sizeProperty, RAZ::Keys::kMenuOpen, std::move(arguments)));
    EXPECT_EQ(PageTexts::MenuOptions(*menu), (std::vector<std::wstring>{L"8 mb", L"16 mb", L"32 mb", L"Unlimited"}));

    using Select = RAZ::MsgType<RAZ::Keys::kMenuSelect.value, u32, RAZ::Keys::kIndex.value>;
    // Counted before the choice, to show that choosing a size leaves no new entry in the root.
    const u32 rootEntries = root->GetSize();
    // Index 3 is "Unlimited", stored as four FF bytes. No flag was stored, so the default "off" is
    // written with it: choosing a size must not switch embedding on.
    EXPECT_TRUE(Select::Emit(*menu, 3u));
    Settle();
    EXPECT_EQ(Stored(Tessaline::kEmbedSamples), (std::vector<u8>{0x00, 0xFF, 0xFF, 0xFF, 0xFF})) << "off when nothing stored";
    EXPECT_EQ(root->GetSize(), rootEntries) << "the library settings alone hold it";
    EXPECT_EQ(TextOf(*page->sizeProperty.editor), L"Unlimited");
    // Embedding on with 16 MiB. Index 2 then picks 32 MiB, 0x02000000, so only the last byte goes
    // from 1 to 2 and the flag stays 1.
    Store(Tessaline::kEmbedSamples, {0x01, 0, 0, 0, 1});
    EXPECT_TRUE(Select::Emit(*menu, 2u));
    EXPECT_EQ(Stored(Tessaline::kEmbedSamples), (std::vector<u8>{0x01, 0x00, 0x00, 0x00, 0x02}));
}
#endif

TEST_F(FolderPage, AddingAListedFolderMovesItToTheEndAndKeepsItsOtherCaseSpellings)
{
    Tessaline::SetUserFolders(Settings(), true, List({L"/opt/PLUG/", L"/usr/lib/vst/", L"/OPT/plug/"}));
    Settle();
    EXPECT_EQ(page->list.GetContent().GetNumItem(), 3u);
    // The panel's answer has no closing slash while the listed folders do. It still has to match
    // "/opt/PLUG/", or the folder would be listed twice.
    panels.answers.push_back("/opt/PLUG");
    Press(page->addButton);
    ASSERT_EQ(panels.asked.size(), 1u);
    EXPECT_EQ(panels.asked[0].title, "Select Folder");
    // Another letter case names another folder here.
    EXPECT_EQ(Texts(Tessaline::GetUserFolders(Settings(), true)),
              (std::vector<std::wstring>{L"/usr/lib/vst/", L"/OPT/plug/", L"/opt/PLUG/"}))
        << "the listed spelling moved last, the other kept";
    EXPECT_EQ(Selection(), std::vector<u32>{2});
    EXPECT_TRUE(Enabled(page->removeButton)) << "the new entry is selected";

    // The only queued answer is used up, so this chooser counts as cancelled. The selection stays
    // on the third row, which the Remove press below relies on.
    Press(page->addButton);
    EXPECT_EQ(Tessaline::GetUserFolders(Settings(), true).GetSize(), 3u) << "a cancelled chooser changes nothing";

    Press(page->removeButton);
    EXPECT_EQ(Texts(Tessaline::GetUserFolders(Settings(), true)), (std::vector<std::wstring>{L"/usr/lib/vst/", L"/OPT/plug/"}));
    EXPECT_TRUE(Selection().empty());
}

TEST_F(FolderPage, ActivatingAnEntryReplacesItWithTheChosenFolder)
{
    Tessaline::SetUserFolders(Settings(), true, List({L"/a/", L"/b/"}));
    Settle();
    // Sends the list's own load message with the row's index under kIndex, in place of a real
    // activation by the user, and then updates the page.
    const auto activate = [this](u32 index) {
        Data::Dynamic arguments;
        Data::Detail::Setter<const u32>::Store(arguments, RAZ::Keys::kIndex, index);
        RAZ::Event::Emit(page->list.GetContent(), RAZ::kListLoad, std::move(arguments));
        Settle();
    };
    // No answer is queued yet, so the chooser is opened and cancelled; the request is recorded all
    // the same.
    activate(1);
    ASSERT_EQ(panels.asked.size(), 1u);
    EXPECT_EQ(panels.asked[0].title, "Select Folder");
    EXPECT_EQ(Texts(Tessaline::GetUserFolders(Settings(), true)).size(), 2u) << "cancelled: unchanged";
    panels.answers.push_back("/c");
    // The new folder takes the place of row 0 instead of going to the end as with Add, so "/b/"
    // must still be second.
    activate(0);
    const std::vector<std::wstring> after = Texts(Tessaline::GetUserFolders(Settings(), true));
    ASSERT_EQ(after.size(), 2u);
    // Only the first two characters are compared, which leaves a closing separator out of this
    // check.
    EXPECT_EQ(after[0].substr(0, 2), L"/c");
    EXPECT_EQ(after[1], L"/b/");
}

TEST_F(FolderPage, RescanCallsTheRootsFunctionAndShowPathsIgnoresUnknownLists)
{
    int scans = 0;
    CountRescans(scans);
    ASSERT_NE(this->Rescan(), nullptr);
    RAZ::MouseDownMsg press;
    // Emitted from the button itself instead of through Press, so the test also covers the way
    // from the button to the root's function.
    this->Rescan()->Emit(press);
    EXPECT_EQ(scans, 1);

    // No list has this type and key, so the shown list must stay the one at index 0. The call
    // below names the VST list, which is that same one.
    page->ShowPaths(FolderDialog::kRepositoryPaths, Key(77u));
    EXPECT_EQ(page->current, 0u);
    page->ShowPaths(FolderDialog::kVstPaths, Key());
    EXPECT_EQ(page->current, 0u);
}

// A right press on the page's buttons and boxes is no click: no flag, patch or folder changes
// and no scan starts.
TEST_F(FolderPage, ARightPressOnTheButtonsAndBoxesChangesNothing)
{
    int scans = 0;
    CountRescans(scans);
    ASSERT_NE(this->Rescan(), nullptr);
    // Taken before any press; the loop compares with these values after each source, so a failure
    // shows at the control that caused it.
    const size_t asked = panels.asked.size();
    const u32 folders = page->list.GetContent().GetNumItem();
    // The footer is made afresh at each update: the rescan button is looked up each time.
    RAZ::Object* sources[] = {&page->storeButton, &page->restoreButton, &page->embedBox,
                              &page->recallBox,   &page->addButton,     nullptr};
    // The null entry stands for the rescan button, which is looked up at the moment of its press.
    for (RAZ::Object* source : sources)
    {
        RAZ::MouseDownMsg right(true, false);
        (source ? *source : *this->Rescan()).Emit(right);
        Settle();
        // Asking for null is stricter than comparing values: even a default written back unchanged
        // would count as a change.
        EXPECT_EQ(Quib::Detail::FindSetting(Settings(), Tessaline::kPluginInitPatch), nullptr);
        EXPECT_EQ(Quib::Detail::FindSetting(Settings(), Tessaline::kEmbedSamples), nullptr);
        EXPECT_EQ(Quib::Detail::FindSetting(Settings(), Tessaline::kRecallLastSession), nullptr);
        EXPECT_EQ(panels.asked.size(), asked) << "no folder chooser";
        EXPECT_EQ(page->list.GetContent().GetNumItem(), folders);
        EXPECT_EQ(scans, 0);
    }
}

TEST_F(FolderPage, LocalRepositoriesGetTabsWithoutMy)
{
    // Held for the whole test, because the lister below keeps a plain pointer to the session and a
    // reference to the local repository vector; both must be alive whenever it is called.
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    // Builds the metadata of one repository: two text objects, filed under "name" and "relevance".
    const auto describe = [](const char* name, const char* relevance) {
        Reference<Data::Dynamic> metadata(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        for (auto [key, text] : {std::pair<Key, const char*>{Key("name"), name}, {Key("relevance"), relevance}})
            metadata->OnStoreObject(Address(File::PropertySheet::TextObject::GetTypeIndex(), key),
                                    Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::PropertySheet::TextObject(
                                        Array<char>(ArrayViewOfType<const char>(text)))));
        return metadata;
    };
    // The relevance is a list split by semicolons. The first entry names Tessaline among others
    // and gets a tab, the second does not name it and gets none. The third has "My" twice, to show
    // that both go and not just the leading one.
    std::vector<Nimbrel::Session::Repository> repositories = {
        {Key(1u), describe("My Samples", "Other;Tessaline")},
        {Key(2u), describe("Elsewhere", "Other")},
        {Key(3u), describe("My Drums of My Own", "Tessaline")},
        // Names are UTF-8.
        {Key(4u), describe("My Patch\xc3\xa9s \xe2\x99\xaa", "Tessaline")},
    };
    Nimbrel::Session* held = session.Get();
    session->RegisterNamespace(
        ArrayViewOfType<const char>("local"),
        Nimbrel::Session::Lister([&repositories, held](Nimbrel::CView, Nimbrel::AccessLevel, const Nimbrel::Session::OnList& onList,
                                                       const Nimbrel::Session::OnFail&) {
            // The list is delivered before the lister returns, so nothing is left to wait for and
            // the null request can be handed back.
            onList(ArrayViewOfType<const Nimbrel::Session::Repository>(repositories.data(),
                                                                       static_cast<u32>(repositories.size())));
            return Reference<Nimbrel::Request>(&held->GetNullRequest());
        }),
        Nimbrel::Session::Factory([](Nimbrel::Session& s, Key domain, Key classKey) -> Nimbrel::Database* {
            // Whatever is opened here is a NullDB and not a local database, which leads to the
            // empty folder list checked at the end.
            return new (*Strova::Detail::kStandardAllocator) Nimbrel::NullDB(s, domain, classKey);
        }));
    // The fixture's page was made before the namespace was registered, so a second dialog and page
    // are built that see the repositories from the start.
    Reference<RAZ::Object, false> other(Make<RAZ::Object>().Get());
    Reference<Quib::PrefsDialog, false> second(Make<Quib::PrefsDialog>(*other, *instance).Get());
    auto* fresh = new (*Strova::Detail::kStandardAllocator) FolderDialog(*second, *root);
    RAZ::Detail::UpdateNow(*fresh);
    std::vector<std::wstring> tabs;
    for (RAZ::Core::Object* c = fresh->foldersForm.header->GetFirstChild(); c; c = c->GetNextSibling())
        tabs.push_back(TextOf(*static_cast<RAZ::Object*>(c)));
    // VST comes first, then the repositories in the order the lister gave them. The bytes c3 a9
    // must decode to U+00E9 and e2 99 aa to U+266A; widening byte by byte would give two and three
    // wrong characters instead.
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"VST", L"Samples", L"Drums of Own", L"Patch\u00e9s \u266a"}));
    ASSERT_EQ(fresh->folderLists.GetSize(), 4u);
    // Repository 2 was left out, so key 3 sits at index 2, after VST and key 1.
    EXPECT_EQ(fresh->folderLists[2].type, FolderDialog::kRepositoryPaths);
    EXPECT_EQ(fresh->folderLists[2].key, Key(3u));

    fresh->ShowPaths(FolderDialog::kRepositoryPaths, Key(3u));
    RAZ::Detail::UpdateNow(*fresh);
    EXPECT_EQ(fresh->current, 2u);
    EXPECT_EQ(fresh->list.GetContent().GetNumItem(), 0u) << "not a local database: an empty list";
    // The dialog goes before the owner it was built on, in the same order as in TearDown.
    second = nullptr;
    other = nullptr;
}
// Shown and laid out in its owner: the start-up form's two buttons share its row (each grows
// by half the row's free width), the list takes the folders form's free height above the
// footer, and Rescan sits at the footer's far end while Add and Remove start it.
TEST_F(FolderPage, TheButtonsShareTheRowTheListFillsTheFormAndRescanEndsTheFooter)
{
    // A fixed size gives the layout more room than the controls need. The update below starts at
    // the owner and not at the page, since the page's place follows from the objects around it.
    owner->SetRect(RAZ::Rect(0, 0, 800, 600));
    dialog->Show();
    dialog->SetIndex(0);
    RAZ::Detail::UpdateNow(*owner);
    const auto rect = [](const RAZ::Object& o) { return RAZ::GetAbsRect(o); };
    const auto margin = [](const RAZ::Object& o) -> const RAZ::Margin& { return o.layoutData.cstyle->margin; };
    const auto padding = [](const RAZ::Object& o) -> const RAZ::Margin& { return o.layoutData.cstyle->padding; };
    // This and `bottom` give the outer edge with the margin included, so neighbours touch when
    // one's outer edge plus the other's leading margin equals the other's origin.
    const auto right = [&](const RAZ::Object& o) { return rect(o).origin.x + rect(o).size.width + margin(o).right; };
    const auto bottom = [&](const RAZ::Object& o) { return rect(o).origin.y + rect(o).size.height + margin(o).bottom; };

    if (!kStandalone)
    {
        const RAZ::Object& row = page->buttonRow;
        const RAZ::Object &store = page->storeButton, &restore = page->restoreButton;
        // Makes sure there is free width to share; without it neither button would grow and the
        // even share below would prove nothing.
        ASSERT_GT(rect(row).size.width, store.layoutData.measured.width + restore.layoutData.measured.width + 40.0f);
        EXPECT_EQ(rect(store).origin.x - margin(store).left, rect(row).origin.x + padding(row).left);
        EXPECT_EQ(right(store) + margin(restore).left, rect(restore).origin.x);
        EXPECT_EQ(right(restore), rect(row).origin.x + rect(row).size.width - padding(row).right);
        // Growth is the final width less the measured one, so the two shares can be compared even
        // though the buttons' texts differ in length.
        const float grewStore = rect(store).size.width - store.layoutData.measured.width;
        const float grewRestore = rect(restore).size.width - restore.layoutData.measured.width;
        EXPECT_GT(grewStore, 0.0f);
        EXPECT_LE(std::abs(grewStore - grewRestore), 1.0f) << "an even share, up to the pixel";
    }

    const RAZ::Object& body = *page->foldersForm.body;
    const RAZ::Object& list = page->list;
    const RAZ::Object& footer = page->footer;
    EXPECT_EQ(rect(list).origin.y - margin(list).top, rect(body).origin.y + padding(body).top);
    EXPECT_EQ(bottom(list) + margin(footer).top, rect(footer).origin.y) << "the footer right below the list";
    EXPECT_EQ(bottom(footer), rect(body).origin.y + rect(body).size.height - padding(body).bottom)
        << "and the pair reaching the body's bottom";

    ASSERT_NE(Rescan(), nullptr);
    const RAZ::Object& rescan = *Rescan();
    // With spare width between Remove and Rescan, a button that merely followed Remove would fail
    // the last check; in a tight footer both layouts would look the same.
    ASSERT_GT(rect(footer).size.width, right(page->removeButton) - rect(footer).origin.x + rect(rescan).size.width + 40.0f);
    EXPECT_EQ(rect(page->addButton).origin.x - margin(page->addButton).left, rect(footer).origin.x + padding(footer).left);
    EXPECT_EQ(right(page->addButton) + margin(page->removeButton).left, rect(page->removeButton).origin.x);
    EXPECT_EQ(right(rescan), rect(footer).origin.x + rect(footer).size.width - padding(footer).right);
}
} // namespace
