/*
 * Builds sound pack containers in the fixture's home folder, then checks what can be read from
 * them, how they are installed, and how files inside them are reached by paths that begin with a
 * bracketed volume, such as "[V]/f/x.wav". A pack can be opened directly for its metadata and
 * index, or installed, which stores its volume's key and file path in the library's settings.
 * After that the library's file system, the display paths and the directory listings all resolve
 * the volume through the installed list. Tests that install therefore create an instance or open
 * the library first. Damaged containers and lists are fed in as well, and must yield empty or
 * partial results.
 */
#include "app/sound_packs.h"

#include "app/folders.h"
#include "app/globals.h"
#include "app_support.h"
#include "pack_builder.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace AppTest;

namespace
{
using SoundPacks = Fixture;

// Reads a path through the library's file system and not from a pack object, so the text returned
// shows which installed pack answers for a volume. The lock is held until the bytes are read; the
// time and key are passed because Open takes them, and are not looked at afterwards.
std::string ReadThrough(const WText& path)
{
    Strova::File::FileSystem& files = Quib::Library::Get()->GetFileSystem();
    Strova::File::FileSystem::Lock lock(files);
    WText text(path);
    u64 time = 0;
    Strova::Key key;
    const Strova::Array<u8> bytes = files.Open(lock, text, time, key).ReadAll();
    // The size is given explicitly, so zero bytes in a file do not end the string early.
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// Narrows each wide character to one char, which is right for ASCII names only. The order is that
// of the set, decided by CaseLess, so expected lists have to be written in that order.
std::vector<std::string> Names(const std::set<std::wstring, Tessaline::Directory::CaseLess>& names)
{
    std::vector<std::string> out;
    for (const std::wstring& n : names) out.emplace_back(n.begin(), n.end());
    return out;
}

// The view does not own its bytes: the string must outlive it. A temporary string lasts to the end
// of the full expression, long enough for the call it is passed to.
Strova::ArrayViewOfType<const u8> View(const std::string& s)
{
    return Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(s.data()), static_cast<u32>(s.size()));
}
} // namespace

TEST_F(SoundPacks, MetadataComesFromTheMetaInfoPartition)
{
    const std::string path = home.Native("meta.sndpak");
    // Several values are stored in awkward forms on purpose: an empty short name, two stray bytes
    // after the product ID, and ten bytes of relevance, which is two numbers and half of a third.
    // The vendor text is a count of 3 and then six bytes, whose length is given because they
    // contain zeros.
    WritePack(path,
              MetaInfo({{Strova::Key("Volume").value, TextA(L"[V]/")},
                        {Strova::Key("Name").value, TextA(L"Name")},
                        {Strova::Key("ShortName").value, TextA(L"")},
                        {Strova::Key("ProductID").value, Le32(0x1234) + "xx"},
                        {0xA804EDB8u, Le32(3) + std::string("A\0u\0t\0", 6)},
                        {Strova::Key("Relevance").value, Le32(5) + Le32(6) + "zz"}}),
              "", {});
    Tessaline::SoundPackFile pack(Wide(path));
    ASSERT_TRUE(pack.GetStatus());
    EXPECT_EQ(Narrow(pack.GetVolumeName()), "[V]/");
    EXPECT_EQ(Narrow(pack.GetName()), "Name");
    EXPECT_EQ(Narrow(pack.GetShortName()), "Name") << "an empty short name is the name";
    // Only the first four bytes count; the "xx" behind them is ignored.
    EXPECT_EQ(pack.GetProductID(), 0x1234u);
    EXPECT_EQ(Narrow(pack.GetVendor()), "Aut");
    EXPECT_EQ(pack.GetRelevantProducts(), (std::vector<u32>{5, 6})) << "whole values only";
    // No index: the volume exists, is no folder, and lists nothing.
    EXPECT_EQ(Tessaline::FindInPack(pack, L"[V]/"), Tessaline::PackEntry::kEmptyRoot);
    // The bare volume is told apart from a path below it: without an index the root is still
    // recognised, but no entry can be found in it.
    EXPECT_EQ(Tessaline::FindInPack(pack, L"[V]/x"), Tessaline::PackEntry::kNone);

    // A file that is no container opens as an empty pack.
    WriteFile("no.sndpak", "not a pack");
    Tessaline::SoundPackFile none(Folder("no.sndpak"));
    // The failed status is the only sign of trouble. The getters may still be called and give
    // empty text or zero.
    EXPECT_FALSE(none.GetStatus());
    EXPECT_EQ(none.GetName().GetSize(), 0u);
    EXPECT_EQ(none.GetProductID(), 0u);
}

TEST_F(SoundPacks, IndexLookupsFollowTheBracketedPath)
{
    WriteStandardPack(home.Native("a.sndpak"), L"V", L"Name");
    Tessaline::SoundPackFile pack(Folder("a.sndpak"));
    using Tessaline::PackEntry;
    // The slash after the volume may be left out, but its case must match, so "[v]/" finds
    // nothing. Each part has to sit under its own parent: y.wav lies in f/g/, so "[V]/g/y.wav"
    // fails, and a file cannot be walked into as in "x.wav/z".
    const struct
    {
        const wchar_t* path;
        PackEntry entry;
    } cases[] = {
        {L"[V]/", PackEntry::kFolder},       {L"[V]", PackEntry::kFolder},
        {L"[v]/", PackEntry::kNone},         {L"[V]/f/", PackEntry::kFolder},
        {L"[V]/f/x.wav", PackEntry::kFile},  {L"[V]/f/g/y.wav", PackEntry::kFile},
        {L"[V]/top.txt", PackEntry::kFile},  {L"[V]/g/y.wav", PackEntry::kNone},
        {L"[V]/f/top.txt", PackEntry::kNone}, {L"[V]/f/x.wav/z", PackEntry::kNone},
        {L"", PackEntry::kNone},             {L"[W]/f/x.wav", PackEntry::kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(Tessaline::FindInPack(pack, c.path), c.entry) << Narrow(WText(c.path));
}

TEST_F(SoundPacks, InstalledPacksOpenListAndDisplayByVolume)
{
    // Both packs claim the volume V but differ in name and in the content of x.wav, so reading
    // that file tells which of them is in use.
    WriteStandardPack(home.Native("a.sndpak"), L"V", L"Name", "first");
    WriteStandardPack(home.Native("b.sndpak"), L"V", L"Other", "second");
    Tessaline::Instance& first = Create(AddHost());
    Tessaline::Instance& second = Create(AddHost());
    EXPECT_EQ(Narrow(Tessaline::InstallSoundPack(Folder("a.sndpak"))), "[V]/");
    // One installation puts its message in the queue of every running instance, and not just in
    // that of one of them.
    for (Tessaline::Instance* instance : {&first, &second})
        EXPECT_EQ(Narrow(instance->GetNetwork().GetNextMessage()), "Installed Name");
    EXPECT_FALSE(Tessaline::g_pathschanged) << "the settings notice reopened the packs";

    EXPECT_EQ(ReadThrough(WText(L"[V]/f/x.wav")), "first");
    // The bracketed volume is replaced by the pack's name. An unknown volume, a bracket that is
    // never closed and a relative path have no pack to take a name from, and come back unchanged.
    EXPECT_EQ(Narrow(Tessaline::GetDisplayPath(WText(L"[V]/f/x.wav"), false)), "Name/f/x.wav");
    EXPECT_EQ(Narrow(Tessaline::GetDisplayPath(WText(L"[X]/f/x.wav"), false)), "[X]/f/x.wav");
    EXPECT_EQ(Narrow(Tessaline::GetDisplayPath(WText(L"[V/f/x.wav"), false)), "[V/f/x.wav");
    EXPECT_EQ(Narrow(Tessaline::GetDisplayPath(WText(L"relative/x"), false)), "relative/x");
    EXPECT_TRUE(Tessaline::ExistsInPacks(WText(L"[V]/f/g/y.wav")));
    EXPECT_TRUE(Tessaline::IsFolder(WText(L"[V]/f/g/")));
    EXPECT_FALSE(Tessaline::IsFolder(WText(L"[V]/f/x.wav")));
    EXPECT_FALSE(Tessaline::ExistsInPacks(WText(L"[V]/g/y.wav"))) << "a missing middle folder";

    // A listing goes one level deep: f/ appears, but not the g/ inside it. Folder names carry a
    // trailing slash, file names do not.
    Tessaline::Directory root(WText(L"[V]/"), false);
    EXPECT_EQ(Names(root.folders), std::vector<std::string>{"f/"});
    EXPECT_EQ(Names(root.files), std::vector<std::string>{"top.txt"});
    // A folder the pack does not have gives an empty listing, not an error.
    Tessaline::Directory missing(WText(L"[V]/g/"), false);
    EXPECT_TRUE(missing.folders.empty() && missing.files.empty());
    // The same type lists real folders when the path does not start with a volume.
    Tessaline::Directory disk(Folder(""), false);
    EXPECT_TRUE(disk.files.count(L"a.sndpak"));

    // The same volume installed again points at the newer file: one entry.
    Tessaline::InstallSoundPack(Folder("b.sndpak"));
    auto installed = Tessaline::ReadInstalledSoundPacks();
    ASSERT_EQ(installed.size(), 1u);
    // The key is derived from the whole volume text, brackets and slash included. Both packs give
    // the same key, which is why the second installation replaced the first entry instead of
    // adding one.
    EXPECT_EQ(installed[0].first, Tessaline::VolumeKey(L"[V]/"));
    EXPECT_EQ(Narrow(installed[0].second), home.Native("b.sndpak"));
    // The packs already open must follow the list, or this would still read "first".
    EXPECT_EQ(ReadThrough(WText(L"[V]/f/x.wav")), "second");

    // No pack: nothing stored.
    WriteFile("no.sndpak", "nothing");
    // Empty text is how a refused installation is reported; otherwise the volume is returned.
    EXPECT_EQ(Tessaline::InstallSoundPack(Folder("no.sndpak")).GetSize(), 0u);
    EXPECT_EQ(Tessaline::ReadInstalledSoundPacks().size(), 1u);
}

// The program and a host's plug-in share the settings file; each may install a pack while both
// run, and whichever saves last keeps the other's pack in the list as well.
TEST_F(SoundPacks, PacksInstalledByAnotherProcessMeanwhileStayInstalled)
{
    WriteStandardPack(home.Native("mine.sndpak"), L"Mine", L"Mine", "mine");
    WriteStandardPack(home.Native("theirs.sndpak"), L"Theirs", L"Theirs", "theirs");
    WriteStandardPack(home.Native("both.sndpak"), L"Both", L"Both", "both");
    // The reference keeps the library alive for the whole test; `library` below is only a plain
    // reference to the same object.
    const Strova::Reference<Quib::Library> held = OpenLibrary();
    Quib::Library& library = *held.Get();
    WText prefs = library.GetProductFolder();
    prefs.Push(Strova::ToWString(Quib::kSettingsFile).GetView());
    const Strova::Key list("SoundPacksV3");
    // Both knew "Both" when this process read the file.
    Tessaline::InstallSoundPack(Folder("both.sndpak"));
    ASSERT_TRUE(library.SaveSettings());
    // These bytes, with "Both" alone in the list, are the common starting point from which the two
    // processes then go separate ways.
    const Strova::Array<u8> read = Strova::File::Open(prefs.GetView());

    // The other process: "Theirs" installed and saved.
    Tessaline::InstallSoundPack(Folder("theirs.sndpak"));
    const Strova::Array<u8> theirs(Quib::Detail::GetSetting(library.GetSettings(), list));
    // Starts from the bytes read earlier and replaces only the list, so that `now` is the settings
    // file as the other process would have saved it, holding "Both" and "Theirs".
    Strova::File::PropertySet other(library.GetSettings().GetFormat());
    {
        Strova::Data::Decoder decoder(read.GetView());
        other.Decode(decoder);
        ASSERT_FALSE(decoder.HasFailed());
    }
    Quib::Detail::StoreSetting(other, list, theirs.GetView());
    Strova::Array<u8> now;
    Strova::Data::Encoder encoder(now);
    other.Encode(encoder);

    // This process: "Mine" installed over the list it read.
    Strova::File::PropertySet ours(library.GetSettings().GetFormat());
    {
        Strova::Data::Decoder decoder(read.GetView());
        ours.Decode(decoder);
    }
    // The installation of "Theirs" happened in this same process, so its list is put back to the
    // one that was read. Otherwise "Theirs" would already be among our own packs and the merge
    // would prove nothing.
    library.GetSettings().OnRemoveObject(Quib::Detail::SettingAddress(list));
    Quib::Detail::StoreSetting(library.GetSettings(), list, Quib::Detail::GetSetting(ours, list));
    // Our list goes from "Both" to "Both" and "Mine".
    Tessaline::InstallSoundPack(Folder("mine.sndpak"));

    Strova::File::PropertySet merged(library.GetSettings().GetFormat());
    // The merge weighs three states: ours with "Both" and "Mine", the starting point with "Both",
    // and the saved file with "Both" and "Theirs". The pack known to all sides must come out once,
    // and each side's addition must survive, which makes three.
    ASSERT_TRUE(Quib::Detail::MergeSavedMeanwhile(library.GetSettings(), read.GetView(), now.GetView(), merged));
    const auto installed = Tessaline::DecodeSoundPackList(Quib::Detail::GetSetting(merged, list), false);
    std::vector<std::string> paths;
    for (const auto& entry : installed) paths.push_back(Narrow(entry.second));
    // The order in which the merge leaves the entries is not part of the check, so the paths are
    // sorted to match the expected list.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{home.Native("both.sndpak"), home.Native("mine.sndpak"),
                                               home.Native("theirs.sndpak")}));
}

// A container without a volume of the form "[name]/" could never be reached through its
// paths: it is no pack to install, and the user is not told it was installed.
TEST_F(SoundPacks, AContainerWithoutAVolumeIsNotInstalled)
{
    Tessaline::Instance& instance = Create(AddHost());
    WriteStandardPack(home.Native("good.sndpak"), L"V", L"Good");
    ASSERT_EQ(Narrow(Tessaline::InstallSoundPack(Folder("good.sndpak"))), "[V]/");
    // Takes the notice for the good pack out of the queue; left there, it would be mistaken for a
    // notice about the first bad one.
    instance.GetNetwork().GetNextMessage();
    // Each text breaks the form in its own way: empty, no brackets, no final slash, no opening
    // bracket, a folder after the volume, a bracket inside the name, and a slash inside the name.
    const std::wstring bad[] = {L"", L"V", L"[V]", L"V]/", L"[V]/f/", L"[a]b]/", L"[a/b]/"};
    int n = 0;
    for (const std::wstring& volume : bad)
    {
        const std::string name = "bad" + std::to_string(n++) + ".sndpak";
        // The index root repeats the volume from the metadata, so the two agree and the form of
        // the volume is what is left to refuse.
        WritePack(home.Native(name),
                  MetaInfo({{Strova::Key("Volume").value, TextA(volume)}, {Strova::Key("Name").value, TextA(L"Bad")}}),
                  AppTest::Folder(volume, {}, {L"x.wav"}), {});
        // Lowered before each attempt, so a raised flag afterwards can only come from this
        // installation.
        Tessaline::g_pathschanged = false;
        EXPECT_EQ(Tessaline::InstallSoundPack(Folder(name)).GetSize(), 0u) << Narrow(WText(volume.c_str()));
        // The count stays at one because the good pack was installed before; a bad pack must
        // neither be added nor push it out.
        EXPECT_EQ(Tessaline::ReadInstalledSoundPacks().size(), 1u) << Narrow(WText(volume.c_str()));
        EXPECT_FALSE(Tessaline::g_pathschanged) << Narrow(WText(volume.c_str()));
        EXPECT_EQ(instance.GetNetwork().GetNextMessage().GetSize(), 0u) << "no notice for " << Narrow(WText(volume.c_str()));
    }
    // No metadata partition at all.
    WritePack(home.Native("empty.sndpak"), "", "", {});
    EXPECT_EQ(Tessaline::InstallSoundPack(Folder("empty.sndpak")).GetSize(), 0u);
    EXPECT_EQ(Tessaline::ReadInstalledSoundPacks().size(), 1u);
    EXPECT_EQ(ReadThrough(WText(L"[V]/f/x.wav")), "wave") << "the good pack stays installed";
}

// A character beyond the basic plane does not fit in one 16-bit unit. If half of it were lost when
// the path is stored, the list would point at a file that does not exist.
TEST_F(SoundPacks, APackInAFolderNamedBeyondTheBasicPlaneStaysInstalled)
{
    WriteStandardPack(home.Native("a.sndpak"), L"V", L"Name", "first");
    const std::string folder = home.Native("Packs \xF0\x9F\x8E\xB5"); // U+1F3B5
    std::filesystem::create_directories(folder);
    // The pack is written under a plain path and then moved, so only the installation has to cope
    // with the folder's name.
    std::filesystem::rename(home.Native("a.sndpak"), folder + "/a.sndpak");
    Create(AddHost());
    const std::string native = folder + "/a.sndpak";
    WText path;
    // The native path is UTF-8, in which this character takes four bytes, so it has to be decoded;
    // widening it byte by byte would give four wrong characters.
    Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(native.data(), static_cast<u32>(native.size())), path);
    EXPECT_EQ(Narrow(Tessaline::InstallSoundPack(path)), "[V]/");
    const auto installed = Tessaline::ReadInstalledSoundPacks();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_TRUE(installed[0].second == path) << "the stored path names another file";
    // The packs were reopened from the stored list.
    EXPECT_EQ(ReadThrough(WText(L"[V]/f/x.wav")), "first");
}

TEST_F(SoundPacks, TwoPacksOfOneVolumeListAsOne)
{
    WriteStandardPack(home.Native("a.sndpak"), L"V", L"Name");
    // This pack shares the volume but has no name and no entry in common with the first, so every
    // item in the joint listing can be traced to one pack.
    WritePack(home.Native("b.sndpak"), MetaInfo({{Strova::Key("Volume").value, TextA(L"[V]/")}}),
              AppTest::Folder(L"[V]/", {AppTest::Folder(L"extra/", {}, {})}, {L"more.txt"}), {});
    // An older list whose keys' low halves differ: both packs stay installed.
    std::string older = Le32(2);
    for (const char* name : {"a.sndpak", "b.sndpak"})
    {
        const std::string path = home.Native(name);
        // An entry of the older form is a key in two halves, low then high, followed by the path
        // as counted text. The low halves here are 97 and 98, from 'a' and 'b', and the high
        // halves are equal. Widening the path char by char holds for ASCII paths only.
        older += Le32(name[0]) + Le32(0xFFFF) + TextA(std::wstring(path.begin(), path.end()));
    }
    Create(AddHost());
    // The list is stored directly and not through an installation, so the flag is raised by hand
    // to have the packs opened from it.
    Tessaline::g_pathschanged = true;
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Strova::Key("SoundPacksV2"), View(older));
    const auto installed = Tessaline::ReadInstalledSoundPacks();
    ASSERT_EQ(installed.size(), 2u);
    // Only the low half of an older key is kept, which is why two entries of one volume can stand
    // side by side here.
    EXPECT_EQ(installed[0].first, static_cast<u32>('a'));
    Tessaline::Directory root(WText(L"[V]/"), false);
    EXPECT_EQ(Names(root.folders), (std::vector<std::string>{"extra/", "f/"}));
    EXPECT_EQ(Names(root.files), (std::vector<std::string>{"more.txt", "top.txt"}));

    // The first installation writes the newer form; the older one stays.
    WriteStandardPack(home.Native("c.sndpak"), L"C", L"Cee");
    Tessaline::InstallSoundPack(Folder("c.sndpak"));
    // The two packs from the older list are carried over and the new one is added to them.
    EXPECT_EQ(Tessaline::ReadInstalledSoundPacks().size(), 3u);
    // Compares the stored bytes of the older list with those written above, to show that the
    // installation did not rewrite them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                              Quib::Detail::GetSetting(Quib::Library::Get()->GetSettings(), Strova::Key("SoundPacksV2")).data),
                          older.size()),
              older);
    EXPECT_FALSE(Quib::Detail::GetSetting(Quib::Library::Get()->GetSettings(), Strova::Key(0x327428C9u)).Empty());
}

TEST_F(SoundPacks, PacksCutAtAnyLengthReadCleanly)
{
    WriteStandardPack(home.Native("whole.sndpak"), L"V", L"Name");
    std::ifstream in(home.Native("whole.sndpak"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Starts with an empty file and moves the cut on by seven bytes at a time. The results of the
    // calls are ignored: what matters is that each of them returns, wherever the data ends.
    for (size_t cut = 0; cut <= whole.size(); cut += 7)
    {
        WriteFile("cut.sndpak", whole.substr(0, cut));
        Tessaline::SoundPackFile pack(Folder("cut.sndpak"));
        // The deepest file is looked up, so the search has to pass through every level of the
        // index that the cut has left.
        Tessaline::FindInPack(pack, L"[V]/f/g/y.wav");
        pack.GetVendor();
        pack.GetRelevantProducts();
    }
    // Damaged index and metadata partitions inside a whole container.
    const std::string bad32 = Le32(0xFFFFFFFF);
    // The counts and sizes in both partitions claim far more data than follows them, such as
    // 0x80000004 before the four bytes of "[V]/". Trusting them would lead to reads past the end.
    WritePack(home.Native("bad.sndpak"),
              std::string("\xff\xff", 2) + Le32(Strova::Key("Volume").value) + Le32(0) + Le32(0x80000004) + "[V]/",
              TextA(L"[V]/") + Le32(0xFFFFFFF0) + bad32 + bad32, {});
    Tessaline::SoundPackFile bad(Folder("bad.sndpak"));
    // The entry is dropped as a whole; no shortened volume name comes out of it.
    EXPECT_EQ(bad.GetVolumeName().GetSize(), 0u);
    // The first list promises a huge number of entries, but its only one has a text count of 65535
    // and no text, so nothing is returned. The second promises nine and holds one whole entry,
    // which is kept. Passing true selects the older form with its two-part keys.
    EXPECT_EQ(Tessaline::DecodeSoundPackList(View(Le32(0xFFFFFFFF) + Le32(1) + std::string("\xff\xff", 2)), false).size(), 0u);
    EXPECT_EQ(Tessaline::DecodeSoundPackList(View(Le32(9) + Le32(1) + Le32(0) + TextA(L"/p")), true).size(), 1u);
}

namespace
{
// A folder on disk lists a link to a folder among its folders, a link that leads back to the
// folder too (the listing is one level deep), and a broken link or one that leads round to
// itself among its files.
TEST_F(SoundPacks, LinksToFoldersListAsFolders)
{
    namespace fs = std::filesystem;
    // The target of "broken" is never created, while "linked" leads to a real folder outside this
    // one. What a link resolves to, not its being a link, decides which list it belongs in.
    const fs::path top(home.Native("top"));
    fs::create_directories(top / "real");
    std::ofstream(top / "a.wav") << "x";
    fs::create_directory_symlink(home.Native("elsewhere"), top / "broken");
    fs::create_directories(home.Native("elsewhere-real"));
    fs::create_directory_symlink(home.Native("elsewhere-real"), top / "linked");
    fs::create_directory_symlink(top, top / "back");
    fs::create_symlink(top / "self", top / "self");
    const Tessaline::Directory listing(Folder("top/"), false);
    // Links that resolve to a folder get the same trailing slash as "real/", so they cannot be
    // told from true folders here.
    EXPECT_EQ(Names(listing.folders), (std::vector<std::string>{"back/", "linked/", "real/"}));
    EXPECT_EQ(Names(listing.files), (std::vector<std::string>{"a.wav", "broken", "self"}));
}
} // namespace
