/*
 * Checks opening, saving, archiving and collecting presets against real files in a temporary
 * folder. Each test starts from one device with one value, saves or opens it, and then looks at
 * four things: the files on disk, the device's paths, the undo history and the queued messages.
 * Archive tests go through the process-wide legacy services, which one test replaces for a moment.
 * Because reading messages removes them, each check covers only what was posted since the one
 * before.
 */
#include "module_support.h"
#include "testing/temp_folder.h"
#include "zove/legacy.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace ZoveTest;

namespace
{
// The view does not own its text, so the string must outlive it. A temporary, as in
// View(Wide(path)), lasts until the end of the full expression and no longer.
Strova::ArrayViewOfType<const wchar_t> View(const std::wstring& text)
{
    return {text.data(), static_cast<Strova::u32>(text.size())};
}

std::wstring Text(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Creates the parent folders first, because an ofstream does not make them and would fail
    // without a word.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::wstring Label(Zove::Network& network)
{
    // The newest item is not the one with the label; the finished step's description sits on the
    // item before it.
    return Text(network.GetHistoryDescription(*network.GetNewest()->GetPrev()));
}

// The order of the members matters: the device is made from the patch, the value from the device,
// and both folder strings from the temporary folder. The folder strings are used as plain
// prefixes, with file names added straight to them.
struct Files
{
    Patch patch;
    Device& device = patch.AddDevice();
    Value& value = device.Add("v");
    Testing::TempFolder held{"zove"};
    std::string folder = held();
    std::wstring wfolder = Wide(folder);
};
} // namespace

TEST(OpenSave, OpeningIsOneUndoStepNamedAfterTheFile)
{
    Files files;
    // Set directly, without a Record, so that it is simply the state being saved. The later
    // Set(71) is a recorded edit, which Undo has to bring back after the open.
    files.value.value = 70;
    ASSERT_TRUE(files.device.Save(View(files.wfolder + L"tone"), false));
    // The path was given without an extension, and saving added the one from OnGetFileExtension.
    EXPECT_EQ(Text(files.device.GetFileName()), files.wfolder + L"tone.dev");
    files.value.Set(71);
    // Counted after the edit to 71, so the one extra step below belongs to Open alone.
    const int steps = files.patch.network->GetNumItem();

    ASSERT_TRUE(files.device.Open(View(files.wfolder + L"tone.dev")));
    EXPECT_EQ(files.value.value, 70u);
    EXPECT_EQ(files.device.GetEditCount(), 0u);
    EXPECT_EQ(files.patch.network->GetNumItem(), steps + 1);
    EXPECT_EQ(Label(*files.patch.network), L"Open 'tone.dev'");
    files.patch.network->Undo();
    EXPECT_EQ(files.value.value, 71u);
}

TEST(OpenSave, FailedOpensLeaveNoStepAndSayWhy)
{
    Files files;
    files.value.Set(3);
    const int steps = files.patch.network->GetNumItem();
    EXPECT_FALSE(files.device.Open(View(files.wfolder + L"gone.dev")));
    EXPECT_EQ(Messages(*files.patch.network), (std::vector<std::wstring>{L"Could not open gone.dev [File not found]"}));
    EXPECT_EQ(Text(files.patch.network->lastError), L"Could not open gone.dev [File not found]");
    {
        // While another transaction is under way the open must fail too. The transaction ends with
        // this block, and since nothing changed in it, the count of steps stays the same.
        Zove::Module::Transaction transaction(files.device, Strova::ArrayViewOfType<const wchar_t>(L"Busy"));
        EXPECT_FALSE(files.device.Open(View(files.wfolder + L"gone.dev")));
    }
    EXPECT_EQ(files.patch.network->GetNumItem(), steps);
    EXPECT_EQ(files.value.value, 3u);
}

TEST(OpenSave, AFailedSaveChangesNothing)
{
    Files files;
    // The folder is not there and saving does not create it. The device must not take on the name
    // of a file that was never written.
    EXPECT_FALSE(files.device.Save(View(files.wfolder + L"no/folder/x"), false));
    EXPECT_TRUE(files.device.GetFileName().Empty());
}

// An archive that takes every write but cannot commit them: the file keeps its old preset.
class Uncommitted final : public Zove::Detail::LegacyMonolith
{
public:
    bool OnOpen(Strova::Array<wchar_t>&, Strova::File::InStream&, Strova::u64&) const override { return false; }
    // Reports a good state, and the writes below report success, so that Commit is the only step
    // of a save that fails.
    bool Status() const override { return true; }
    Strova::u32 GetNumPartition() const override { return 0; }
    Strova::Array<wchar_t> GetPartitionID(Strova::u32) const override { return {}; }
    Strova::s32 Search(Strova::ArrayViewOfType<const wchar_t>) const override { return -1; }
    Strova::File::InStream OpenPartition(Strova::ArrayViewOfType<const wchar_t>) const override { return {}; }
    bool WritePartition(Strova::ArrayViewOfType<const wchar_t>, Strova::ArrayViewOfType<const Strova::u8>, bool) override
    {
        return true;
    }
    void RemovePartition(Strova::ArrayViewOfType<const wchar_t>) override {}
    bool Commit() override { return false; }
};

TEST(OpenSave, AnArchiveSaveCountsOnlyOnceCommitted)
{
    Files files;
    // The services are shared by the whole process, so the installed ones are kept to be put back.
    // Only the archive opener is replaced; the import registry is passed on as it was.
    const Zove::Detail::LegacyServices installed = Zove::Detail::GetLegacyServices();
    Zove::Detail::InstallLegacyServices(
        {[](Strova::ArrayViewOfType<const wchar_t>, bool)
         {
             return Strova::Reference<Zove::Detail::LegacyMonolith, false>(new (*Strova::Detail::kStandardAllocator)
                                                                               Uncommitted());
         },
         installed.importRegistry});
    // The result is stored and checked after the services are back. An ASSERT placed here would
    // leave the test early on failure, with the replacement still installed for the tests that
    // follow.
    const bool saved = files.device.Save(View(files.wfolder + L"kit.dev"), true);
    Zove::Detail::InstallLegacyServices(installed);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(files.device.GetFileName().Empty());
    EXPECT_FALSE(files.device.IsMonolith());
}

TEST(OpenSave, SavingAnArchiveKeepsOnlyTheResourcesInUse)
{
    Files files;
    const std::string kick = files.folder + "kick.wav";
    WriteFile(kick, "new kick");
    const std::wstring target = files.wfolder + L"kit.dev";
    {
        // Prepares an archive that already holds the kick under its full path, with other content
        // than the file on disk, and one entry the device does not name. The block lets go of the
        // archive before Save opens the same path.
        auto archive = Zove::Detail::GetLegacyServices().openMonolith(View(target), true);
        const std::string old = "old kick", stale = "stale";
        // The lengths 8 and 5 are those of the two texts above and have to change along with them.
        archive->WritePartition(View(Wide(kick)), Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(old.data()), 8), true);
        archive->WritePartition(L"unused.wav", Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(stale.data()), 5), true);
    }
    const std::string snare = files.folder + "snare.wav";
    WriteFile(snare, "snare");
    // The three paths cover three cases: already in the archive, only on disk, and nowhere at all.
    files.device.resources = {Wide(kick), Wide(snare), Wide(files.folder + "absent.wav")};
    ASSERT_TRUE(files.device.Save(View(target), true));
    EXPECT_TRUE(files.device.IsMonolith());

    auto archive = Zove::Detail::GetLegacyServices().openMonolith(View(target), false);
    // Search gives a negative number for an entry that is not there and an index from 0 up for one
    // that is.
    EXPECT_LT(archive->Search(L"unused.wav"), 0);
    EXPECT_GE(archive->Search(Zove::Detail::kDataPartition), 0);
    EXPECT_GE(archive->Search(View(Wide(snare))), 0);
    EXPECT_LT(archive->Search(View(Wide(files.folder + "absent.wav"))), 0);
    Strova::Array<Strova::u8> held = archive->OpenPartition(View(Wide(kick))).ReadAll();
    // The archived copy wins over the file on disk, which holds "new kick": an entry still in use
    // is kept and not read again.
    EXPECT_EQ(std::string(held.begin(), held.end()), "old kick");

    // A second device opens the archive, to show that being an archive is learned from the file
    // and not only from having saved it.
    Device& copy = files.patch.AddDevice();
    Value& value = copy.Add("v");
    files.value.value = 0;
    ASSERT_TRUE(copy.Open(View(target)));
    EXPECT_TRUE(copy.IsMonolith());
    EXPECT_EQ(value.value, 0u);
}

// The archive is saved without a resource that cannot be read, and the user is told which.
TEST(OpenSave, AnArchiveSavedWithoutASampleSaysWhich)
{
    Files files;
    const std::string kick = files.folder + "kick.wav", snare = files.folder + "snare.wav",
                      hat = files.folder + "hat.wav";
    for (const std::string& path : {kick, snare, hat})
        WriteFile(path, "sound");
    files.device.resources = {Wide(kick), Wide(snare), Wide(hat)};
    ASSERT_TRUE(files.device.Save(View(files.wfolder + L"whole.dev"), true));
    EXPECT_TRUE(Messages(*files.patch.network).empty()) << "a whole save says nothing";

    // Gone since they were loaded. Each save starts from a plain preset, so the archive the
    // module came from cannot stand in for the files.
    auto saveWithout = [&](const std::string& gone, const std::wstring& name)
    {
        std::filesystem::remove(gone);
        // Saving plainly first means the module no longer counts as an archive, so the next save
        // has to read the samples from disk.
        EXPECT_TRUE(files.device.Save(View(files.wfolder + L"plain.dev"), false));
        EXPECT_TRUE(files.device.Save(View(files.wfolder + name), true));
        // Returns the messages of both saves, so the plain one has to be silent for the
        // comparisons to hold.
        return Messages(*files.patch.network);
    };
    const std::wstring one = L"Could not embed " + Wide(snare) + L"; saved without it";
    EXPECT_EQ(saveWithout(snare, L"one.dev"), std::vector<std::wstring>({one}));
    EXPECT_EQ(Text(files.patch.network->lastError), one);
    auto archive = Zove::Detail::GetLegacyServices().openMonolith(View(files.wfolder + L"one.dev"), false);
    EXPECT_LT(archive->Search(View(Wide(snare))), 0);
    EXPECT_GE(archive->Search(View(Wide(kick))), 0);
    // The snare is still missing from the call before, so two files are left out now. The text
    // names one and counts the other. It names the hat although the snare stands earlier in
    // resources, so the name does not follow the order of that list.
    EXPECT_EQ(saveWithout(hat, L"two.dev"),
              std::vector<std::wstring>({L"Could not embed " + Wide(hat) + L" and 1 more file; saved without them"}));
}

// A slot without a sample names the empty path: that is no file, so there is nothing to
// embed or collect and nothing to say about it.
TEST(OpenSave, AnEmptyResourcePathIsNoFile)
{
    Files files;
    const std::string kick = files.folder + "kick.wav";
    WriteFile(kick, "sound");
    files.device.resources = {L"", Wide(kick)};
    Zove::Module::Resources resources;
    files.device.CollectResources(resources);
    // Stops the test if the count is wrong, because the next line reads the first entry.
    ASSERT_EQ(resources.GetSize(), 1u);
    EXPECT_EQ(Text(resources.begin()->key), Wide(kick));

    ASSERT_TRUE(files.device.Save(View(files.wfolder + L"whole.dev"), true));
    EXPECT_TRUE(Messages(*files.patch.network).empty()) << "nothing was left out";
    files.device.resources = {L""};
    // The kit folder does not exist yet, so collecting has to create it, and its Samples folder
    // too, even with nothing to copy. Without that folder the is_empty call below would throw.
    ASSERT_TRUE(files.device.CollectAndSave(View(files.wfolder + L"kit/kit.dev")));
    EXPECT_TRUE(Messages(*files.patch.network).empty()) << "nothing was left behind";
    EXPECT_TRUE(std::filesystem::is_empty(files.folder + "kit/Samples"));
}

TEST(OpenSave, CollectingCopiesResourcesBesideThePreset)
{
    Files files;
    // Two different files with the same name, which would overwrite each other in a single folder.
    WriteFile(files.folder + "a/kick.wav", "kick a");
    WriteFile(files.folder + "b/kick.wav", "kick b");
    files.device.resources = {Wide(files.folder + "a/kick.wav"), Wide(files.folder + "b/kick.wav")};
    const std::string out = files.folder + "out/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(files.device.CollectAndSave(View(Wide(out + "kit.dev"))));
    // The device now names the copies. The second gets its number after the whole file name,
    // extension included: "kick.wav 1".
    EXPECT_EQ(files.device.resources,
              (std::vector<std::wstring>{Wide(out + "Samples/kick.wav"), Wide(out + "Samples/kick.wav 1")}));
    std::ifstream first(out + "Samples/kick.wav"), second(out + "Samples/kick.wav 1");
    std::string a, b;
    std::getline(first, a);
    std::getline(second, b);
    // The content is compared as well, since right names alone would not show that each path leads
    // to its own sample.
    EXPECT_EQ(a + "|" + b, "kick a|kick b");
    EXPECT_EQ(Text(files.device.GetFileName()), Wide(out + "kit.dev"));
}

// Presets collected into one folder share its "Samples" folder: a file another preset put
// there under the same name is kept, and a resource already in its place stays where it is.
TEST(OpenSave, CollectingBesideAnotherPresetKeepsItsSamples)
{
    Files files;
    const std::string out = files.folder + "out/";
    // Takes both the plain name and the first numbered one, so the two new samples have to go on
    // to 2 and 3.
    WriteFile(out + "Samples/kick.wav", "kick other");
    WriteFile(out + "Samples/kick.wav 1", "kick other 1");
    WriteFile(files.folder + "a/kick.wav", "kick a");
    WriteFile(files.folder + "b/kick.wav", "kick b");
    auto read = [](const std::string& path)
    {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        return line;
    };
    files.device.resources = {Wide(files.folder + "a/kick.wav"), Wide(files.folder + "b/kick.wav")};
    ASSERT_TRUE(files.device.CollectAndSave(View(Wide(out + "kit.dev"))));
    EXPECT_EQ(files.device.resources,
              (std::vector<std::wstring>{Wide(out + "Samples/kick.wav 2"), Wide(out + "Samples/kick.wav 3")}));
    EXPECT_EQ(read(out + "Samples/kick.wav") + "|" + read(out + "Samples/kick.wav 1"), "kick other|kick other 1");
    EXPECT_EQ(read(out + "Samples/kick.wav 2") + "|" + read(out + "Samples/kick.wav 3"), "kick a|kick b");

    // Collected again into the same folder: the copies are the resources already.
    ASSERT_TRUE(files.device.CollectAndSave(View(Wide(out + "kit.dev"))));
    EXPECT_EQ(files.device.resources,
              (std::vector<std::wstring>{Wide(out + "Samples/kick.wav 2"), Wide(out + "Samples/kick.wav 3")}));
    EXPECT_EQ(read(out + "Samples/kick.wav 2") + "|" + read(out + "Samples/kick.wav 3"), "kick a|kick b");
    // A further copy of a sample already in the folder would have taken the next free number, 4.
    EXPECT_FALSE(std::filesystem::exists(out + "Samples/kick.wav 4"));
}

// A sample that is gone is left where it was and said; the others are collected and the
// preset is saved, so one lost file does not keep the rest from moving.
TEST(OpenSave, ASampleThatCannotBeCopiedIsLeftBehindAndSaid)
{
    Files files;
    WriteFile(files.folder + "here.wav", "here");
    const std::wstring here = Wide(files.folder + "here.wav"), missing = Wide(files.folder + "missing.wav");
    files.device.resources = {here, missing};
    // Counted after the resources are assigned directly, which records nothing, so the difference
    // is the work of CollectAndSave.
    const int steps = files.patch.network->GetNumItem();
    ASSERT_TRUE(files.device.CollectAndSave(View(files.wfolder + L"kit.dev")));
    EXPECT_EQ(files.device.resources, (std::vector<std::wstring>{files.wfolder + L"Samples/here.wav", missing}));
    EXPECT_TRUE(std::filesystem::exists(files.folder + "Samples/here.wav"));
    EXPECT_TRUE(std::filesystem::exists(files.folder + "kit.dev"));
    EXPECT_EQ(Text(files.device.GetFileName()), files.wfolder + L"kit.dev");
    // This also empties the queue, so the second save further down is compared with its own
    // message only.
    EXPECT_EQ(Messages(*files.patch.network),
              std::vector<std::wstring>({L"Could not collect " + missing + L"; saved without it"}));
    EXPECT_EQ(files.patch.network->GetNumItem(), steps + 1) << "the move is one step";

    // Nothing could be copied: saved all the same, nothing moved, nothing to undo.
    std::filesystem::remove(files.folder + "here.wav");
    // Points back to the original path, whose file has just been removed. The copy in Samples from
    // the first save still exists, but it must not be taken for the missing file.
    files.device.resources = {here, missing};
    const int before = files.patch.network->GetNumItem();
    ASSERT_TRUE(files.device.CollectAndSave(View(files.wfolder + L"lost.dev")));
    EXPECT_EQ(files.device.resources, (std::vector<std::wstring>{here, missing}));
    EXPECT_TRUE(std::filesystem::exists(files.folder + "lost.dev"));
    // Both files are missing: the message names the first and counts the other as "1 more file".
    EXPECT_EQ(Messages(*files.patch.network),
              std::vector<std::wstring>({L"Could not collect " + here + L" and 1 more file; saved without them"}));
    // No path changed, so saving alone must not add a step to the history.
    EXPECT_EQ(files.patch.network->GetNumItem(), before);
}

TEST(OpenSave, RelocatingNothingIsNoEdit)
{
    Files files;
    std::vector<Strova::u32> codes;
    // Records every code the device signals, so that a notification without an undo step would be
    // noticed too.
    Strova::SignalListener<Strova::u32> listener(files.device.GetMetaData().GetSignal(),
                                                 [&](Strova::u32 code) { codes.push_back(code); });
    const int steps = files.patch.network->GetNumItem();
    // An empty map moves nothing, so it must neither open a step nor signal a change.
    files.device.RelocateResources(Zove::Module::Relocation());
    EXPECT_EQ(files.patch.network->GetNumItem(), steps);
    EXPECT_TRUE(codes.empty());
}
