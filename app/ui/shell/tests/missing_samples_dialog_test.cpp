// The missing-samples dialog over the application library's pool: the proposed folders, the
// two views, locating a folder or a file through the platform panels, and discarding.
#include "app/ui/shell/missing_samples_dialog.h"

#include "app/ui/shell/tests/shell_instance.h"
#include "dsp/sample.h"
#include "strova/core/object_of.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

namespace ShellTest
{
namespace
{
using Tessaline::MissingSamplesDialog;
using Collector = ObjectOf<FnOfType<void(Zove::Module::Resources&)>>;
using Heard = std::tuple<u32, std::string, std::string>;

// The temporary stream closes at the end of the statement, so the bytes are on disk when this
// returns. It makes no folders: the parent must exist already, and a failed open goes unreported.
void WriteAt(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }

// The pool's tokens and the collector's entries must carry the same type, so both take it from
// here.
u32 SampleType() { return RunTimeTypeIndex<DSP::Sample>::value; }

std::vector<std::string> Texts(const Array<Array<wchar_t>>& texts)
{
    std::vector<std::string> out;
    for (const auto& t : texts)
        out.push_back(Narrow(t));
    return out;
}

// Gives each test a shell instance, a temporary folder and a record of the pool's notices. A test
// names its files with Use, makes the dialog with Open, queues a panel answer where it needs one,
// and then reads the dialog's own fields.
struct MissingSamples : InstanceFixture
{
    void SetUp() override
    {
        InstanceFixture::SetUp();
        // The fake panels live for the whole process: no request of an earlier test counts.
        Panels().requests.clear();
        Panels().answers.clear();
        // The slash is part of the root because paths are made by plain joining, as in root +
        // "late/a.wav".
        root = folder.Path() + "/";
        // Each notice is kept as its code and two paths, in order of arrival. The callback writes
        // into the fixture, so it has to leave the pool's listeners before the fixture goes.
        listener = File::ResourcePool::Listener::template FnOfType<void(u32, const Array<wchar_t>&, const Array<wchar_t>&)>(
            [this](u32 code, const Array<wchar_t>& a, const Array<wchar_t>& b) { heard.emplace_back(code, Narrow(a), Narrow(b)); });
        listener.Connect(Pool().GetListeners());
    }
    void TearDown() override
    {
        // The dialog and the listener go while the library and the instance they hang on are still
        // up, hence before the base's TearDown.
        dialog = nullptr;
        listener.Leave();
        InstanceFixture::TearDown();
    }
    static File::ResourcePool& Pool() { return Quib::Library::Get()->GetResources(); }

    // The patch uses these files (below the temporary folder), which the pool cannot find.
    void Use(const std::vector<std::string>& names)
    {
        std::vector<Array<wchar_t>> paths;
        for (const std::string& name : names)
        {
            // The lock below lives for one turn of the loop, so the file system is free again
            // before the next file and before the collector is stored.
            paths.push_back(Wide(root + name));
            File::FileSystem::Lock lock(Pool().GetFileSystem());
            const File::ResourcePool::Token& token = Pool().RetrieveToken(
                lock, [](const File::ResourcePool::Token&, File::InStream&) -> Strova::Object& {
                    // The pool needs some object from the loading callback; this placeholder
                    // carries no sound, and the token must still read as missing.
                    return *new (*Strova::Detail::kStandardAllocator) ObjectOf<int>(0);
                },
                SampleType(), paths.back().GetView(), ArrayViewOfType<const u8>());
            // A failure here leaves only this helper; the test that called it runs on.
            ASSERT_TRUE(token.missing) << name;
        }
        // The collector outlives this call, so it holds its own copy of the paths. When resources
        // are gathered it reports each path with the sample type, which makes the files count as
        // used by the patch.
        auto* collector = new (*Strova::Detail::kStandardAllocator) Collector([paths](Zove::Module::Resources& resources) {
            for (const auto& path : paths)
                resources.Retrieve(path) = SampleType();
        });
        instance->GetRoot().OnStoreObject(Address(Collector::GetTypeIndex(), Key("test")), Reference<Strova::Object>(collector));
    }
    MissingSamplesDialog& Open()
    {
        // The dialog is made anew at each call and updated at once, so files named by Use
        // beforehand show without a notice from the pool.
        dialog = KitTest::Make<MissingSamplesDialog>(*instance, *owner);
        RAZ::Detail::UpdateNow(*dialog);
        return *dialog;
    }
    std::string Item(u32 index)
    {
        // Builds the row for the index and reads its text, so a test sees what the list would show
        // without any scrolling or drawing. The reference keeps the row alive for the reading.
        Reference<RAZ::Object> item(&dialog->OnCreateItem(index));
        return TextOf(*item);
    }
    // The tab stays in the group either way; a hidden one is told by its style being the null
    // style.
    bool FoldersTabShown() const { return &dialog->tabs.tabs[0]->GetStyle() != &KitTest::NullStyle(); }
    // Returns the path without a slash at its end, the form in which the panels' answers are
    // given.
    std::string Make(const std::string& name)
    {
        std::filesystem::create_directories(root + name);
        return root + name;
    }

    TempFolder folder;
    std::string root;
    Reference<MissingSamplesDialog, false> dialog;
    File::ResourcePool::Listener listener;
    std::vector<Heard> heard;
};

TEST_F(MissingSamples, ProposedFoldersCoverWhereTheFilesLay)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> existing;
        std::vector<std::string> proposed;
    };
    // Two files in a/x/ and a/y/ part at a/. While a/ is gone, finding it covers both, so it alone
    // is proposed; once a/ exists it cannot be what moved, so both folders below it are proposed.
    const Case cases[] = {
        {"one file: nothing to propose", {"gone/x/a.wav"}, {}, {}},
        {"one folder that is gone: the folder itself", {"gone/x/a.wav", "gone/x/b.wav"}, {}, {"gone/x/"}},
        {"parting where nothing exists: the parting level", {"a/x/1.wav", "a/y/2.wav"}, {}, {"a/"}},
        {"parting where the level exists: both folders", {"a/x/1.wav", "a/y/2.wav"}, {"a/"}, {"a/x/", "a/y/"}},
        {"letter case: one folder", {"a/Drums/1.wav", "a/drums/2.wav"}, {}, {"a/Drums/"}},
        {"a file without a folder adds none", {"1.wav", "a/x/2.wav"}, {}, {"a/x/"}},
    };
    for (const Case& c : cases)
    {
        // A folder of its own for each case: the "a/" made for one case would change the outcome
        // of the others.
        TempFolder place;
        const std::string base = place.Path() + "/";
        for (const std::string& e : c.existing)
            std::filesystem::create_directories(base + e);
        Array<Array<wchar_t>> files;
        // A name without a slash stays bare, since joining it to the base would give it a folder.
        for (const std::string& f : c.files)
            files.Push(Wide(f.find('/') == std::string::npos ? f : base + f));
        std::vector<std::string> expected;
        for (const std::string& p : c.proposed)
            expected.push_back(base + p);
        // Order and spelling count too: of "Drums" and "drums" the first one met is kept.
        EXPECT_EQ(Texts(MissingSamplesDialog::ProposeFolders(files.GetView())), expected) << c.what;
    }
}

TEST_F(MissingSamples, OpensOnThePoolsNoticeOnceSomethingIsMissing)
{
    // Opened before any file is missing, so that only the notice below can bring the dialog up.
    Open();
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_EQ(dialog->mode, 0u);
    Use({"late/a.wav", "late/b.wav"});
    Pool().GetListeners().Notify(0u, Array<wchar_t>(), Array<wchar_t>());
    EXPECT_TRUE(dialog->IsVisible());
    // Showing happens with the notice itself, while the list is read after an update. Both files
    // lay in late/, hence a single entry.
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_EQ(dialog->list.GetNumItem(), 1u);
    EXPECT_EQ(Item(0), root + "late/");
}

// The pool tells of every sample it frees, eight a tick after a large drag or patch: a closed
// dialog that marked a change each time redrew the whole window on every tick meanwhile.
TEST_F(MissingSamples, NoticesWhileNothingIsMissingLeaveTheClosedDialogAndTheWindowAlone)
{
    Open();
    ASSERT_FALSE(dialog->IsVisible());
    // The counter moves with each marked change, so an equal value after three notices means none
    // of them marked one.
    const u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i)
        Pool().GetListeners().Notify(0u, Array<wchar_t>(), Array<wchar_t>());
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch, before) << "the window would be drawn again";
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_EQ(dialog->mode, 0u);
}

TEST_F(MissingSamples, OneFileOpensOnFilesWithoutTheFoldersTab)
{
    Use({"gone/kick.wav"});
    Open();
    EXPECT_TRUE(dialog->IsVisible()) << "an incomplete patch shows the dialog at once";
    EXPECT_EQ(&dialog->GetParent(), owner.Get());
    EXPECT_EQ(TextOf(dialog->header), "Missing Samples");
    // A single file proposes no folder, which leaves the folders view empty; mode and page both go
    // to 1, the files view.
    EXPECT_EQ(dialog->mode, 1u);
    EXPECT_EQ(dialog->tabs.pages->GetIndex(), 1u);
    EXPECT_FALSE(FoldersTabShown());
    // One scroller with one list serves both views and is moved under the page in use; the folders
    // view has it under foldersPage.
    EXPECT_EQ(&dialog->scroller.GetParent(), &dialog->filesPage);
    EXPECT_EQ(dialog->list.GetNumItem(), 1u);
    EXPECT_EQ(Item(0), root + "gone/kick.wav");
    EXPECT_EQ(dialog->list.mode, RAZ::AbstractList::kModeMulti);
}

TEST_F(MissingSamples, FoldersViewLocatesAFolderUnderItsName)
{
    Use({"old/Drums/kick.wav", "old/Drums/snare.wav"});
    Open();
    ASSERT_TRUE(dialog->IsVisible());
    EXPECT_EQ(dialog->mode, 0u);
    EXPECT_TRUE(FoldersTabShown());
    EXPECT_EQ(&dialog->scroller.GetParent(), &dialog->foldersPage);
    EXPECT_EQ(dialog->list.mode, RAZ::AbstractList::kModeSingle);
    ASSERT_EQ(dialog->list.GetNumItem(), 1u);
    EXPECT_EQ(Item(0), root + "old/Drums/");

    const std::string moved = Make("new/Drums");
    // Only kick.wav exists in the new place, so the single notice expected below also shows that
    // snare.wav was not resolved.
    WriteAt(moved + "/kick.wav", "x");
    // Answers are queued ahead, as the panel is asked and answered within the click. Each request
    // takes one, and the later request, finding none, counts as cancelled.
    Panels().answers.push_back({true, moved});
    heard.clear();
    dialog->OnClickLocate();
    ASSERT_EQ(Panels().requests.size(), 1u);
    EXPECT_EQ(Panels().requests[0].kind, Platform::Panels::Kind::kFolder);
    EXPECT_EQ(Panels().requests[0].title, "Locate 'Drums'");
    EXPECT_EQ(heard, (std::vector<Heard>{{1u, root + "old/Drums/kick.wav", moved + "/kick.wav"}}))
        << "the pool re-resolves what exists under the chosen folder";

    // Activating the entry (double-click or Return) locates too.
    heard.clear();
    RAZ::Event::Emit(dialog->list, RAZ::kListLoad, Data::Dynamic());
    EXPECT_EQ(Panels().requests.size(), 2u);
    EXPECT_TRUE(heard.empty()) << "a cancelled panel changes nothing";
}

TEST_F(MissingSamples, FilesViewLocatesOneFileOfItsType)
{
    Use({"a/x/kick.wav", "a/y/snare.aif"});
    Open();
    // The user picks the "Files" tab.
    dialog->tabs.pages->SetIndex(1);
    // The page changes at once, but mode and list are read after an update. The files part at a/,
    // which is gone, so the dialog had opened on folders.
    RAZ::Detail::UpdateNow(*dialog);
    ASSERT_EQ(dialog->mode, 1u);
    ASSERT_EQ(dialog->list.GetNumItem(), 2u);
    EXPECT_EQ(Item(1), root + "a/y/snare.aif");

    const std::string chosen = Make("found") + "/snare.aif";
    WriteAt(chosen, "x");
    Panels().answers.push_back({true, chosen});
    ASSERT_TRUE(dialog->list.Select(1));
    heard.clear();
    dialog->OnClickLocate();
    ASSERT_EQ(Panels().requests.size(), 1u);
    EXPECT_EQ(Panels().requests[0].kind, Platform::Panels::Kind::kOpen);
    EXPECT_EQ(Panels().requests[0].title, "Locate 'snare.aif'");
    // The panel's filter is the missing file's own extension, without the dot.
    EXPECT_EQ(Panels().requests[0].types, (std::vector<std::string>{"aif"}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], Heard(1u, root + "a/y/snare.aif", chosen));
}

TEST_F(MissingSamples, DiscardGivesUpTheSelectionOrEverything)
{
    Use({"a/x/kick.wav", "a/y/snare.wav", "a/z/hat.wav"});
    Open();
    dialog->tabs.pages->SetIndex(1);
    RAZ::Detail::UpdateNow(*dialog);
    ASSERT_EQ(dialog->list.GetNumItem(), 3u);
    // The middle row is chosen so that the files kept lie on both sides of the one given up.
    ASSERT_TRUE(dialog->list.Select(1));
    dialog->OnClickDiscard();
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_TRUE(dialog->IsVisible());
    ASSERT_EQ(dialog->list.GetNumItem(), 2u) << "only the selected file was given up";
    EXPECT_EQ(Item(0), root + "a/x/kick.wav");
    EXPECT_EQ(Item(1), root + "a/z/hat.wav");
    EXPECT_EQ(RAZ::GetFocus(dialog->list), 0xFFFFFFFFu);

    EXPECT_FALSE(RAZ::MouseDownMsg::Send(dialog->discard, *dialog, true, false)) << "the right button is not a press";
    EXPECT_EQ(dialog->list.GetNumItem(), 2u);
    ASSERT_TRUE(RAZ::MouseDownMsg::Send(dialog->discard, *dialog, false, false));
    RAZ::Detail::UpdateNow(*dialog);
    EXPECT_FALSE(Pool().HasMissingItems());
    EXPECT_FALSE(dialog->IsVisible()) << "nothing selected gives up every file, and the dialog closes";
    // Closing takes the dialog from the files view back to its first mode and page.
    EXPECT_EQ(dialog->mode, 0u);
    EXPECT_EQ(dialog->tabs.pages->GetIndex(), 0u);
}

// Laid out in its owner: Locate at the footer's start, Discard at its far end.
TEST_F(MissingSamples, LocateStartsTheFooterAndDiscardEndsIt)
{
    Use({"gone/kick.wav"});
    Open();
    // The dialog takes its place from its owner, so the owner gets a size and is the one updated.
    owner->SetRect(RAZ::Rect(0, 0, 800, 600));
    RAZ::Detail::UpdateNow(*owner);
    const RAZ::Rect footer = RAZ::GetAbsRect(dialog->footer);
    const RAZ::Rect locate = RAZ::GetAbsRect(dialog->locate), discard = RAZ::GetAbsRect(dialog->discard);
    // Paddings and margins are read from the styles in force, so the check holds when the style
    // sheet changes.
    const RAZ::Margin& pad = dialog->footer.layoutData.cstyle->padding;
    const RAZ::Margin& first = dialog->locate.layoutData.cstyle->margin;
    const RAZ::Margin& last = dialog->discard.layoutData.cstyle->margin;
    ASSERT_GT(footer.size.width, locate.size.width + discard.size.width + 40.0f) << "room between the buttons";
    // With a footer at 10, a padding of 8 and a margin of 4, Locate would begin at 22.
    EXPECT_EQ(locate.origin.x - first.left, footer.origin.x + pad.left);
    EXPECT_EQ(discard.origin.x + discard.size.width + last.right, footer.origin.x + footer.size.width - pad.right);
    EXPECT_EQ(discard.origin.y, locate.origin.y);
    EXPECT_EQ(discard.size.height, locate.size.height);
}
} // namespace
} // namespace ShellTest
