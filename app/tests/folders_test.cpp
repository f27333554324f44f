/*
 * Checks which folders the product derives for its content, presets, projects and exports, and how
 * the editable folder lists are stored, decoded and merged. The tests first open the library,
 * mostly by creating an instance, because the settings and the product they query belong to it.
 * Expected paths are put together from the fixture's home folders, so a change in any level of a
 * path shows. Preset folders also depend on a module's metadata, which a scoped replacement of the
 * patch library supplies. The last test writes the preferences file itself to play a second
 * process that saves in between.
 */
#include "app/constants.h"
#include "app/folders.h"
#include "app_support.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "engine/effects/gate.h"
#include "engine/groups/module_type.h"
#include "quib/settings.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/system/files/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace AppTest;
using Tessaline::FolderList;

namespace
{
using Folders = Fixture;

FolderList List(std::initializer_list<const wchar_t*> folders)
{
    FolderList list;
    for (const wchar_t* folder : folders)
        list.Push(WText(folder));
    return list;
}

// Goes through the current library, so a test must have created an instance before calling this.
Strova::File::PropertySet& Settings() { return Quib::Library::Get()->GetSettings(); }

// Metadata the patch library would give a module, for the presets folder.
struct MetaData
{
    MetaData(std::initializer_list<std::pair<const char*, std::string>> fields)
    {
        // The replacement function captures nothing and finds the values through Current(), so
        // this must be set before the library is installed.
        Current() = this;
        for (const auto& field : fields)
            values.emplace_back(Strova::Key(std::string_view(field.first)), field.second);
        // Starts from a copy of the installed table and replaces one entry, so the other functions
        // of the patch library keep working during the test.
        Tessaline::Engine::PatchLibrary library = Tessaline::Engine::GetPatchLibrary();
        library.getMetaData = [](Zove::Module&)
        {
            // Builds a new object on every call, so nothing a caller does to the result reaches
            // the stored values or a later call.
            Strova::Reference<Strova::Data::Dynamic> metadata(new (Heap()) Strova::Data::Dynamic());
            for (const auto& [key, text] : Current()->values)
                Quib::Detail::StoreTextSetting(*metadata, key, Strova::ArrayViewOfType<const char>(text.data(), u32(text.size())));
            return metadata;
        };
        previous = Tessaline::Engine::InstallPatchLibrary(library);
    }
    // Puts back the table found at construction. Objects of this type therefore have to end before
    // the next one starts, or in reverse order.
    ~MetaData() { Tessaline::Engine::InstallPatchLibrary(previous); }
    static MetaData*& Current()
    {
        static MetaData* current = nullptr;
        return current;
    }
    std::vector<std::pair<Strova::Key, std::string>> values;
    Tessaline::Engine::PatchLibrary previous;
};
} // namespace

TEST_F(Folders, FolderListsDefaultRoundTripAndStayWithinTheirBytes)
{
    Create(AddHost());
    Strova::File::PropertySet& settings = Settings();
    // Nothing is stored yet, so this is the default: documents, then desktop. The plug-in list has
    // no default and starts empty.
    EXPECT_EQ(Tessaline::GetUserFolders(settings, false), List({Folder("documents/").GetData(), Folder("desktop/").GetData()}));
    EXPECT_TRUE(Tessaline::GetUserFolders(settings, true).Empty());
    // The keys are pinned by value because stored lists are found under them. A renamed key would
    // make lists in existing settings files disappear without any error.
    EXPECT_EQ(u32(Tessaline::kUserPaths[0]), 0x2F859544u);
    EXPECT_EQ(u32(Tessaline::kUserPaths[1]), 0x6745A5ABu);
    EXPECT_EQ(u32(Strova::Key("VstPaths64")), 0xEBDB4D4Cu) << "the key without the underscore is not used";

    // On a store nobody rebuilds from, the flag stays set, whether the list changed or not.
    Strova::File::PropertySet other;
    Tessaline::g_pathschanged = false;
    Tessaline::SetUserFolders(other, false, FolderList());
    EXPECT_TRUE(Tessaline::g_pathschanged);
    // A stored empty list differs from one that was not stored: the latter would give the two
    // default folders here.
    EXPECT_TRUE(Tessaline::GetUserFolders(other, false).Empty()) << "a stored empty list stays empty";

    FolderList folders = List({L"/a/", L"/b\u00e9/"});
    folders.Push(WText(L"/\U0001F600/"));
    Tessaline::SetUserFolders(settings, true, folders);
    const FolderList back = Tessaline::GetUserFolders(settings, true);
    ASSERT_EQ(back.GetSize(), 3u);
    EXPECT_EQ(back[0], WText(L"/a/"));
    EXPECT_EQ(back[1], WText(L"/b\u00e9/"));
    // Index 1 is the character after the slash. 0x1F600 & 0xFFFF is 0xF600, so such a folder does
    // not come back as it went in.
    EXPECT_EQ(back[2][1], wchar_t(0xF600)) << "characters above U+FFFF keep their low 16 bits";

    // A count past the bytes ends the list at the last whole folder.
    const u8 bytes[] = {3, 0, 0, 0, 1, 0, 'x', 0, 5, 0, 'y', 0};
    // The bytes announce three folders. The first has length 1 and holds x; the second claims five
    // characters, ten bytes, but two bytes are left, so decoding stops and keeps x alone.
    const FolderList cut = Tessaline::DecodeFolderList(Strova::ArrayViewOfType<const u8>(bytes, sizeof(bytes)));
    EXPECT_EQ(cut, List({L"x"}));
    EXPECT_TRUE(Tessaline::DecodeFolderList({}).Empty());
}

TEST_F(Folders, ProductFoldersLieBelowTheMakersFolder)
{
    Create(AddHost());
    velmo::Product& product = Quib::Library::Get()->GetProduct();
    const std::string shared = home.Native("shared/");
    const std::string documents = home.Native("documents/");
    EXPECT_EQ(Narrow(Tessaline::GetAppFolder(product, Strova::System::kPathSharedSupport)), shared + "Morvaine/Tessaline/");
    EXPECT_EQ(Narrow(Tessaline::GetFactoryPresetsFolder(product)), shared + "Morvaine/Tessaline/Factory Library/");
    // Sound packs, projects and user presets lie directly below the maker's name, without the
    // product level, and under the documents instead of the shared folder.
    EXPECT_EQ(Narrow(Tessaline::GetSoundPacksFolder()), documents + "Morvaine/SoundPacks/");
    EXPECT_EQ(Narrow(Tessaline::GetUserProjectsFolder()), documents + "Morvaine/User Projects/");
    EXPECT_TRUE(std::filesystem::is_directory(documents + "Morvaine/User Projects")) << "made by the call";
    EXPECT_EQ(Narrow(Tessaline::GetDefaultUserPath(false)), documents + "Morvaine/User Presets/");
    EXPECT_EQ(Narrow(Tessaline::GetDefaultUserPath(true)), std::string(getenv("HOME")) + "/.vst/");
    {
        // A home with accents names the same folder.
        const std::string kept = getenv("HOME");
        // The kept value is a copy, since setenv may invalidate what getenv returned. HOME is put
        // back before the comparison, so a failing check leaves the environment as it was for
        // later tests.
        setenv("HOME", "/home/Jos\xc3\xa9", 1);
        const WText vst = Tessaline::GetDefaultUserPath(true);
        setenv("HOME", kept.c_str(), 1);
        EXPECT_EQ(std::wstring(vst.begin(), vst.end()), L"/home/Jos\u00e9/.vst/");
    }

    // Another product's folder; one without a vendor has no vendor level.
    velmo::Product& other = velmo::Product::Register(77, "", "Other", Strova::Key("Standard"));
    EXPECT_EQ(Narrow(Tessaline::GetAppFolder(other, Strova::System::kPathSharedSupport)), shared + "Other/");

    // A stored folder wins over the default, and storing an empty text brings the default back.
    // That default ends in the product's name, which differs between the effect and the instrument
    // build.
    Tessaline::SetAudioExportFolder(product, L"/exports/");
    EXPECT_EQ(Narrow(Tessaline::GetAudioExportFolder(product)), "/exports/");
    Tessaline::SetAudioExportFolder(product, L"");
    const std::string name = Tessaline::Engine::kVSTfx ? "TessalineFX" : "Tessaline";
    EXPECT_EQ(Narrow(Tessaline::GetAudioExportFolder(product)), documents + "Morvaine/Exported Audio/" + name + "/");
    // The first argument fills the low 32 bits, the second the high 32 bits.
    EXPECT_EQ(Tessaline::MakePluginHeader(1, 2), 0x0000000200000001ull);
}

TEST_F(Folders, FactoryContentIsEmbeddedPackedOrBelowTheSharedFolder)
{
    std::string shared = home.Native("shared/");
    std::string upper = shared;
    // The whole path is raised, not just the maker's part, to show that the comparison ignores
    // case. The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // What counts is how the path begins: with a colon, with a bracketed volume, or with the
    // shared folder in either case. The shared folder without its final slash is not below itself,
    // and an empty path is not factory content.
    struct Case
    {
        WText path;
        bool factory;
    } cases[] = {
        {WText(L":x"), true},
        {WText(L"[p]/x"), true},
        {Wide(shared + "Morvaine/a.oz"), true},
        {Wide(upper + "Morvaine/a.oz"), true},
        {Wide(shared.substr(0, shared.size() - 1)), false},
        {WText(L""), false},
        {WText(L"/elsewhere/a.oz"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaline::IsFactoryFolder(c.path.GetView()), c.factory) << Narrow(c.path);
}

TEST_F(Folders, PresetFoldersFollowTheMetaDataButNeverLeaveTheirLevel)
{
    Tessaline::Instance& instance = Create(AddHost());
    Strova::Reference<Tessaline::Engine::Gate, false> module(new (Heap()) Tessaline::Engine::Gate(instance.GetNetwork()));
    const std::string root = home.Native("documents/") + "Morvaine/User Presets/";
    // Company, product and bank become one level each. The maker's own name is left out, but only
    // in its exact spelling, so morvaine stays. A part that is a dot or two dots, or holds a
    // slash, backslash or zero character, is dropped while the others remain: Acme, ".", "b\c"
    // gives Acme/. With no part left, the result is the root plus one more slash. The text with
    // the zero needs its length given, or it would end at x.
    struct Case
    {
        std::string company, product, bank, folder;
    } cases[] = {
        {"Acme", "Keys", "One", "Acme/Keys/One/"},
        {"Morvaine", "Keys", "One", "Keys/One/"},
        {"morvaine", "", "", "morvaine/"},
        {"Morvaine", "", "", "/"},
        {"..", "../..", "a/b", "/"},
        {"Acme", ".", "b\\c", "Acme/"},
        {std::string("x\0y", 3), "Keys", "..", "Keys/"},
    };
    for (const Case& c : cases)
    {
        // Declared inside the loop so that the patch library is restored before the next case
        // installs its own values.
        MetaData metadata({{"Company", c.company}, {"Product", c.product}, {"Bank", c.bank}});
        EXPECT_EQ(Narrow(Tessaline::GetUserPresetsFolder(*module)), root + c.folder) << c.company << "|" << c.product;
    }
    // The metadata's texts are UTF-8: the folders carry the same letters.
    MetaData accented({{"Company", "Soci\xc3\xa9t\xc3\xa9"}, {"Product", "Cr\xc3\xa8me"}, {"Bank", "\xe2\x99\xaa"}});
    const WText folder = Tessaline::GetUserPresetsFolder(*module);
    // The root is widened byte by byte, which is right as long as the home path is plain ASCII.
    // The metadata's letters must have been decoded: the two bytes c3 a9 come back as one
    // character.
    EXPECT_EQ(std::wstring(folder.begin(), folder.end()), std::wstring(root.begin(), root.end()) + std::wstring(L"Soci\u00e9t\u00e9/Cr\u00e8me/\u266a/"));
}

TEST_F(Folders, LabelsAndPlayerMode)
{
    Tessaline::Instance& instance = Create(AddHost());
    Strova::Reference<Tessaline::Engine::Gate, false> module(new (Heap()) Tessaline::Engine::Gate(instance.GetNetwork()));
    // A given text is used as it stands; an empty one gives way to the module's default label.
    EXPECT_EQ(Tessaline::GetLabel(*module, L"Fallback"), WText(L"Fallback"));
    EXPECT_EQ(Tessaline::GetLabel(*module, L""), Tessaline::GetDefaultLabel(*module));

    EXPECT_FALSE(Tessaline::IsPlayer());
    // The flag is stored after IsPlayer was already asked once, so this also shows that the answer
    // is read from the settings at each call and not kept.
    Quib::Detail::StoreFlag(Settings(), Tessaline::kPlayer, true);
    EXPECT_TRUE(Tessaline::IsPlayer());
    Quib::Detail::StoreFlag(Settings(), Tessaline::kPlayer, false);
    EXPECT_FALSE(Tessaline::IsPlayer());
}

// The program and a host's plug-in share the settings file and both edit these lists. Here this
// process read the file, another one saved its own edit of a list meanwhile, then this one saves
// its edit: both stay, in this process's order with the other's additions after.
TEST_F(Folders, FolderListsEditedByAnotherProcessMeanwhileKeepBothEdits)
{
    const std::string prefs = "support/Morvaine/Tessaline/prefs";
    const auto write = [&](const Strova::File::PropertySet& settings)
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        settings.Encode(encoder);
        home.Write(prefs, std::string(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    };
    // A file that is missing or empty yields no bytes, skips decoding and counts as success,
    // leaving the settings empty. Cases that store nothing rely on this.
    const auto read = [&](Strova::File::PropertySet& settings)
    {
        const Strova::Array<u8> bytes = Strova::File::Open(Wide(PrefsPath()).GetView());
        Strova::Data::Decoder decoder(bytes.GetView());
        if (bytes.GetSize()) settings.Decode(decoder);
        return !decoder.HasFailed();
    };
    const WText docs = Folder("documents/"), desk = Folder("desktop/");
    struct Case
    {
        const char* name;
        bool vst;
        bool stored;         // whether the file held the list when both read it
        FolderList start;    // ... and what it held
        FolderList theirs;   // the other process's list, saved first
        FolderList ours;     // this process's list, saved last
        FolderList expected; // what the file holds then
    };
    // Both edits are measured against what the file held at the start. In the second case that is
    // x, y: the other process drops y and adds b, this one adds a, and the result is x, a, b. In
    // the third nothing was stored, so the defaults are the starting point, and the desktop stays
    // removed although the other list still has it.
    const Case cases[] = {
        {"each adds one to the defaults", false, false, {}, {docs, desk, WText(L"/b/")}, {docs, desk, WText(L"/a/")},
         {docs, desk, WText(L"/a/"), WText(L"/b/")}},
        {"they add and remove, we add", false, true, List({L"/x/", L"/y/"}), List({L"/x/", L"/b/"}),
         List({L"/x/", L"/y/", L"/a/"}), List({L"/x/", L"/a/", L"/b/"})},
        {"we take a default away, they add", false, false, {}, {docs, desk, WText(L"/b/")}, {docs},
         {docs, WText(L"/b/")}},
        {"both add the same folder", false, true, List({L"/x/"}), List({L"/x/", L"/c/"}), List({L"/c/", L"/x/"}),
         List({L"/c/", L"/x/"})},
        {"plug-in folders, each adds one", true, false, {}, List({L"/vb/"}), List({L"/va/"}), List({L"/va/", L"/vb/"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(PrefsPath());
        if (c.stored)
        {
            Strova::File::PropertySet start;
            Tessaline::SetUserFolders(start, c.vst, c.start);
            // Stands for a setting neither process edits, which has to survive both saves.
            Quib::Detail::StoreFlag(start, Strova::Key("Untouched"), true);
            write(start);
        }
        // The library opens while the file still holds the starting state. If it opened after the
        // other process's save, there would be no conflict left to merge.
        const Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::File::PropertySet other;
        ASSERT_TRUE(read(other));
        Tessaline::SetUserFolders(other, c.vst, c.theirs);
        write(other);

        // This list does not contain the other process's addition. Simply writing it over the file
        // would lose that edit.
        Tessaline::SetUserFolders(library->GetSettings(), c.vst, c.ours);
        ASSERT_TRUE(library->SaveSettings());
        // Judged by decoding the file afresh, since the library's own settings could differ from
        // what was written.
        Strova::File::PropertySet saved;
        ASSERT_TRUE(read(saved));
        const FolderList got = Tessaline::GetUserFolders(saved, c.vst);
        // Compares joined text so that a failure prints the folders themselves.
        const auto text = [](const FolderList& list)
        {
            std::string joined;
            for (const WText& folder : list) joined += Narrow(folder) + " ";
            return joined;
        };
        EXPECT_EQ(text(got), text(c.expected));
        EXPECT_EQ(Quib::Detail::GetFlag(saved, Strova::Key("Untouched"), false), c.stored);
    }
}
