// The library's keys, its cloud paths opened through the locator, and the metadata of the
// user's own files written back to presets and side files.
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "lirrow/locator.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace NimbrelTest;
using Tessaline::Lirrow::Locator;
namespace Lirrow = Tessaline::Lirrow;

// The schema of most tests here. GetFileTypes splits the types attribute at the semicolon, while
// items may have a type outside that list, such as the "oz" used below.
const char kSounds[] = R"(<Properties types="wav;aif"/>
<Structure>
  <CString id="Path"/>
  <CString id="Name"/>
  <Enum id="FileType"/>
  <UInt32 id="Pins"/>
  <UInt32 id="VSTs"/>
</Structure>)";
// Without the types attribute and the FileType column, this schema covers the empty type list and
// the cloud path of three fields.
const char kBare[] = R"(<Properties/>
<Structure>
  <CString id="Name"/>
</Structure>)";

std::string NarrowOf(const Array<wchar_t>& text) { return Narrow(text.GetView()); }

Array<wchar_t> WideOf(const std::string& text) { return ToWString(View(text)); }

// A file that is missing reads as an empty vector, not as an error, so a comparison with a
// non-empty snapshot also shows that the file is still there.
std::vector<u8> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Adds the Lirrow namespace to the fixture's session and holds the steps the tests share: making
// databases and items, writing a preset, opening a path. The session is opened by the first
// OpenDatabase, so a test calls that before anything that needs the session.
class LirrowTest : public NimbrelFixture
{
protected:
    Reference<TestDB> OpenDatabase(u32 classKey, const char* schema)
    {
        // Only the first database of a test opens the session and registers the namespace; further
        // ones, with other class keys, share both.
        if (session.IsNull())
        {
            Open();
            session->RegisterNamespace("Lirrow", &Nimbrel::EnumNull, &Nimbrel::Create<TestDB>);
        }
        // The schema has to be in place before Retrieve, which makes the database through the
        // factory registered above.
        TestDB::schemas[classKey] = schema;
        Reference<Nimbrel::Database> database = session->Retrieve(Lirrow::kDomain, Key(classKey));
        // The cast holds because the factory registered for this namespace makes nothing but
        // TestDB.
        return Reference<TestDB>(static_cast<TestDB*>(database.Get()));
    }

    // A record with its unique id and the columns the schema has.
    Nimbrel::ConstRecord AddItem(TestDB& database, u32 id, const char* name, const char* type, u32 pins, u32 vsts)
    {
        Nimbrel::Record record = database.GetTable().AddRecord();
        Data::Dynamic metadata;
        Nimbrel::SetMetaData(metadata, Nimbrel::CString, Lirrow::kName, Array<char>(name), false);
        // A null type leaves the field out, for schemas without a FileType column.
        if (type) Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Lirrow::kFileType, Array<char>(type), false);
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kPins, pins, false);
        Nimbrel::SetMetaData(metadata, Nimbrel::UInt32, Lirrow::kVstID, vsts, false);
        Nimbrel::MetaDataToRecord(metadata, record);
        // The unique id sits in the first four bytes of the record. It is written after the
        // metadata, so that the conversion above cannot replace it.
        std::memcpy(record.GetData(), &id, 4);
        return Nimbrel::ConstRecord(database.GetTable(), record.GetData(), true);
    }

    // A preset "Pad.oz" in the folder: the preload preset is one.
    void WritePreset(TestDB& database, const std::string& folder)
    {
        const Nimbrel::ConstRecord item = AddItem(database, 5, "Pad", "oz", 0, 0);
        // Only the extension of this path enters the chunk; the folder "x/" and the name play no
        // part.
        Reference<File::ByteArray> preset = Locator::PreparePreload(database, item, MakeView(L"x/Pad.oz"));
        // The unnamed stream closes at the end of the statement, so the file is complete on
        // return. The length is passed on its own because the preset may hold zero bytes. The
        // folder has to end with its stroke.
        std::ofstream(folder + "Pad.oz", std::ios::binary)
            << std::string(reinterpret_cast<const char*>(preset->GetValue().GetData()), preset->GetValue().GetSize());
    }

    // What the locator gives for the path: handled, and the bytes of the stream.
    std::pair<bool, std::string> OpenPath(const std::string& path)
    {
        // The locator is called directly, without a file system around it, so the result shows its
        // own answer.
        Locator locator;
        Array<wchar_t> wide = WideOf(path);
        File::InStream stream;
        u64 time = 0;
        const bool handled = locator.OnOpen(wide, stream, time);
        std::string bytes;
        // A refused path sets no stream, so there is nothing to read. The flag is returned beside
        // the bytes because an unknown item is handled and yet gives none.
        if (handled)
        {
            const Array<u8> all = stream.ReadAll();
            bytes.assign(reinterpret_cast<const char*>(all.GetData()), all.GetSize());
        }
        return {handled, bytes};
    }
};

// The byte order in which the expected chunks and side-file headers are spelled out: Le32(3) is 03
// 00 00 00.
std::string Le32(u32 value)
{
    std::string b;
    for (int i = 0; i < 4; ++i)
        b.push_back(char(value >> (8 * i)));
    return b;
}
} // namespace

TEST(LirrowKeys, TheClientIsTheKeyOfTheProductsName)
{
    // A literal rather than a Key computed here, so that a change of the name or of the way it is
    // hashed shows up.
    EXPECT_EQ(Lirrow::GetClient().value, 145585613u);
    const Key fields[] = {Key("Name"), Key("Type"), Key("Company"), Key("Product"), Key("Category"), Key("Tags")};
    // An ASSERT, since the loop below indexes six fields and must not run on a shorter list. The
    // order of the fields is checked as well as their keys.
    ASSERT_EQ(Lirrow::GetStandardFields().size, 6u);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(Lirrow::GetStandardFields()[i], fields[i]);
}

TEST(LirrowFromHex, ReadsTheDigitsByteByByteFromTheLeastSignificant)
{
    const struct
    {
        const wchar_t* token;
        u32 value;
    } cases[] = {
        {L"78563412", 0x12345678u},
        {L"12345678", 0x78563412u},
        {L"785634129A", 0x12345678u}, // bytes past the fourth are not read
        {L"7856", 0x5678u},           // fewer bytes: the missing ones are zero
        {L"", 0u},
    };
    for (const auto& c : cases)
    {
        const Lirrow::FromHex hex(MakeView(c.token));
        EXPECT_EQ(hex.value, c.value) << ToCString(MakeView(c.token)).GetData();
        // The text keeps the whole token: "785634129A" stays ten characters long, though the value
        // is made from the first eight.
        EXPECT_EQ(std::string(hex.text.GetData(), hex.text.GetSize()),
                  ToCString(MakeView(c.token)).GetData());
    }
}

TEST_F(LirrowTest, CloudPathsNameTheDatabaseTheItemAndTheChunk)
{
    Reference<TestDB> sounds = OpenDatabase(1, kSounds);
    const Nimbrel::ConstRecord pad = AddItem(*sounds, 0x12345678u, "Soft Pad", "oz", 0, 0);
    // Each number is written lowest byte first: class key 1 is 01000000 and the id 0x12345678 is
    // 78563412. The third field, 809979d3, is therefore the key 0xd3799980.
    EXPECT_EQ(NarrowOf(Locator::MakeCloudPath(*sounds, pad, Lirrow::kContent)),
              ":cld/01000000/78563412/809979d3/Soft Pad.oz");
    Reference<TestDB> bare = OpenDatabase(2, kBare);
    // The item is given no type, and its name alone is not enough for a fourth field.
    const Nimbrel::ConstRecord plain = AddItem(*bare, 7, "Plain", nullptr, 0, 0);
    EXPECT_EQ(NarrowOf(Locator::MakeCloudPath(*bare, plain, Lirrow::kPreview)), ":cld/02000000/07000000/47758cc2")
        << "no FileType column: three fields";
    EXPECT_EQ(Lirrow::GetFileTypes(*sounds).GetSize(), 2u);
    // The second type stands without the semicolon before it.
    EXPECT_EQ(std::string(Lirrow::GetFileTypes(*sounds)[1].GetData(), 3), "aif");
    EXPECT_TRUE(Lirrow::GetFileTypes(*bare).Empty());
}

TEST_F(LirrowTest, TheLocatorOpensCachedChunksAndStandsInForMissingOnes)
{
    Reference<TestDB> sounds = OpenDatabase(1, kSounds);
    // Pins and VSTs are 3 and 0x64667232, different and not zero, so that a swapped or dropped
    // field would show in the chunk.
    AddItem(*sounds, 0x12345678u, "Soft Pad", "oz", 3, 0x64667232u);
    // The chunk key is derived from kContent, so the path follows that constant. The name is left
    // off here and added only where it is wanted, as the locator finds the chunk without it.
    const std::string content = ":cld/01000000/78563412/" + NarrowOf(Nimbrel::UidToWString(Lirrow::kContent.value));

    // Each path fails at another check in OnOpen: no field after the prefix, too short, a
    // different prefix, only two fields, and last the preview key 47758cc2 where the content key
    // is required.
    const struct
    {
        const char* path;
        bool handled;
    } refused[] = {{":cld/", false},
                   {":cld", false},
                   {"/tmp/x.wav", false},
                   {":cld/01000000/78563412", false},
                   {":cld/01000000/78563412/47758cc2/Soft Pad.oz", false}};
    for (const auto& c : refused)
        EXPECT_EQ(OpenPath(c.path).first, c.handled) << c.path;

    // A known item without its chunk: the preset that names it.
    const auto [handled, preset] = OpenPath(content + "/Soft Pad.oz");
    // The preset is parsed only if the path was handled; otherwise there would be no bytes to
    // write.
    ASSERT_TRUE(handled);
    // The bytes go through a real file because PresetFile opens a path in a file system, not a
    // block of memory.
    const std::string file = Home("preload.oz");
    std::ofstream(file, std::ios::binary) << preset;
    Zove::Detail::PresetFile read;
    // A file system of its own, with just the standard locator attached, so reading the preset
    // back does not go through the locator under test.
    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    {
        // The block ends the lock before read.Open uses the same file system.
        File::FileSystem::Lock lock(*files);
        File::CreateStandardLocator()->Attach(lock, false);
    }
    ASSERT_TRUE(read.Open(*files, WideOf(file).GetView(), true));
    EXPECT_EQ(read.classKey, Key("Preload"));
    // The length 6 is given because the literal holds zero bytes, at the first of which a plain C
    // string would end. The order is the one PreparePreload writes: extension, class key, unique
    // id, Pins, VSTs.
    const std::string expected = std::string("\x02\x00o\x00z\x00", 6) + Le32(1) + Le32(0x12345678u) + Le32(3) +
                                 Le32(0x64667232u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.chunk.GetData()), read.chunk.GetSize()), expected);

    // An unknown item is handled, and reads nothing.
    const auto [unknownHandled, nothing] = OpenPath(":cld/01000000/99999999/" +
                                                    NarrowOf(Nimbrel::UidToWString(Lirrow::kContent.value)));
    // Both values matter: an empty string alone would also be the result of a refused path.
    EXPECT_TRUE(unknownHandled);
    EXPECT_TRUE(nothing.empty());

    // Once the chunk is cached, the path opens it; an empty one counts as missing.
    const Array<wchar_t> cache = sounds->GetChunkPath(0x12345678u, Lirrow::kContent);
    // Opening an ofstream creates the file but no folders, so the chunk's folder has to be made
    // first.
    File::CreatePath(Get<0>(File::SplitFilename(cache.GetView())));
    std::ofstream(Narrow(cache.GetView()), std::ios::binary) << "";
    // The item is known, so the locator falls back to the preset instead of giving the empty file.
    EXPECT_NE(OpenPath(content).second, "") << "an empty cache file is no content";
    // Opening the file again for output truncates it, so the cache then holds just these bytes.
    std::ofstream(Narrow(cache.GetView()), std::ios::binary) << "the pad";
    EXPECT_EQ(OpenPath(content).second, "the pad");
}

TEST_F(LirrowTest, AFileThatIsNoPresetReadsAsItsPathNameAndType)
{
    // Class key 2, not 1: the database with key 1 keeps to side files, while this one also looks
    // for a preset in the file.
    Reference<TestDB> sounds = OpenDatabase(2, kSounds);
    const std::string folder = Home("sounds") + "/";
    std::filesystem::create_directories(folder);
    // The upper-case extension and the space are deliberate input: both have to come through
    // unchanged below.
    std::ofstream(folder + "Kick 01.WAV") << "not a preset";
    Array<u8> bytes;
    ASSERT_TRUE(Lirrow::ReadMetaData(*sounds, library->GetFileSystem(), WideOf(folder + "Kick 01.WAV"), bytes));
    Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(bytes.GetView());
    // The path is the folder with its stroke, without the file name. Comparing hex checks the
    // exact bytes, so an added terminator would fail.
    EXPECT_EQ(Hex(Nimbrel::GetField(*metadata, Lirrow::kPath)->GetView()), Hex(Bytes(folder).GetView()));
    EXPECT_EQ(Hex(Nimbrel::GetField(*metadata, Lirrow::kName)->GetView()), Hex(Bytes("Kick 01").GetView()));
    EXPECT_EQ(Hex(Nimbrel::GetField(*metadata, Lirrow::kFileType)->GetView()), Hex(Bytes("WAV").GetView()));
    // Exactly the three fields taken from the path: no empty Category or other field is made up
    // for a file without metadata.
    EXPECT_EQ(metadata->GetSize(), 3u);
}

TEST_F(LirrowTest, EditsGoIntoThePresetOrTheSideFile)
{
    // Two databases over one folder: the one with class key 2 writes into presets, the one with
    // class key 1 into the side file. The same edit is given to both.
    Reference<TestDB> patches = OpenDatabase(2, kSounds);
    Reference<TestDB> samples = OpenDatabase(1, kSounds);
    const std::string folder = Home("patches") + "/";
    std::filesystem::create_directories(folder);
    WritePreset(*patches, folder);

    Data::Dynamic edit;
    // Path, Name and FileType together lead back to Pad.oz. The name is the one the file already
    // has, so this edit renames nothing.
    Nimbrel::SetMetaData(edit, Nimbrel::CString, Lirrow::kPath, Array<char>(folder.c_str()), false);
    Nimbrel::SetMetaData(edit, Nimbrel::CString, Lirrow::kName, Array<char>("Pad"), false);
    Nimbrel::SetMetaData(edit, Nimbrel::Enum, Lirrow::kFileType, Array<char>("oz"), false);
    // kSounds has no Category column, so the value can reach the file only through the packed
    // metadata, not through the record.
    Nimbrel::SetMetaData(edit, Nimbrel::CString, Lirrow::kCategory, Array<char>("Pads"), false);
    const Array<u8> packed = Nimbrel::EncodeMetaData(edit);
    Nimbrel::Record record = patches->GetTable().AddRecord();
    Nimbrel::MetaDataToRecord(edit, record);
    // The record says which file is meant, the packed bytes what to store for it.
    const Nimbrel::ConstRecord edited(patches->GetTable(), record.GetData(), true);

    ASSERT_TRUE(Lirrow::UpdateMetaData(*patches, library->GetFileSystem(), edited, packed.GetView()));
    // The preset must give back the very bytes it was handed, not just equal fields.
    EXPECT_EQ(Hex(Lirrow::GetPresetMetaData(library->GetFileSystem(), WideOf(folder + "Pad.oz").GetView()).GetView()),
              Hex(packed.GetView()));
    EXPECT_FALSE(std::filesystem::exists(folder + ".metadata")) << "a preset keeps its own metadata";

    // Class key 1 keeps metadata in side files only, and ignores the preset's own.
    ASSERT_TRUE(Lirrow::UpdateMetaData(*samples, library->GetFileSystem(), edited, packed.GetView()));
    Lirrow::SideFileEntries entries;
    Lirrow::ReadFolderMetaData(WideOf(folder).GetView(), entries);
    // For a lower-case extension the key of the whole file name equals GetSideFileKey, so a plain
    // Key finds the entry.
    ASSERT_NE(entries.SearchValue(Key("Pad.oz").value), nullptr);
    Array<u8> read;
    Lirrow::ReadMetaData(*samples, library->GetFileSystem(), WideOf(folder + "Pad.oz"), read);
    // "Pads" is stored as its four characters, without a terminator.
    EXPECT_EQ(Nimbrel::GetField(*Nimbrel::DecodeMetaData(read.GetView()), Lirrow::kCategory)->GetSize(), 4u);

    // A new name there renames no file (projects find their samples by path), so the edit is
    // refused: taken, it would read as done and the next scan would show the file's name again.
    const std::vector<u8> sideFile = ReadBytes(folder + ".metadata");
    Nimbrel::SetMetaData(edit, Nimbrel::CString, Lirrow::kName, Array<char>("Renamed"), false);
    // The category changes along with the name, so an edit written in part would alter the side
    // file compared below.
    Nimbrel::SetMetaData(edit, Nimbrel::CString, Lirrow::kCategory, Array<char>("Keys"), false);
    // The record still says "Pad", since it was filled before the edit changed; the difference
    // between the two names is what makes this a rename.
    EXPECT_FALSE(Lirrow::UpdateMetaData(*samples, library->GetFileSystem(), edited, Nimbrel::EncodeMetaData(edit).GetView()));
    EXPECT_TRUE(std::filesystem::exists(folder + "Pad.oz"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Renamed.oz"));
    EXPECT_EQ(ReadBytes(folder + ".metadata"), sideFile) << "nothing of the refused edit is written";
}

TEST_F(LirrowTest, SideFilesKeepTheOtherEntriesAndSurviveACutWrite)
{
    const std::string folder = Home("loops") + "/";
    std::filesystem::create_directories(folder);
    // Version 1 reads as empty; the next write makes a version 0 file of one entry.
    std::ofstream(folder + ".metadata", std::ios::binary) << "\x15\xBA\x56\xEA" + Le32(1) + Le32(0);
    // The first write finds no entries in the version 1 file, the second finds that of A.wav.
    ASSERT_TRUE(Lirrow::WriteSideFileEntry(WideOf(folder + "A.wav").GetView(), Bytes("aa").GetView()));
    ASSERT_TRUE(Lirrow::WriteSideFileEntry(WideOf(folder + "B.wav").GetView(), Bytes("bbb").GetView()));
    Lirrow::SideFileEntries entries;
    Lirrow::ReadFolderMetaData(WideOf(folder).GetView(), entries);
    // Two entries show that the second write carried the first over.
    EXPECT_EQ(entries.GetSize(), 2u);

    std::ifstream in(folder + ".metadata", std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The limits cut before the first byte, inside the 12-byte header and near the end. Entries of
    // 8 + 2 and 8 + 3 bytes bring the file to 33, and C.wav would add 9 more, so even a limit of
    // 32 falls short of the new file.
    for (rlim_t limit : {rlim_t(0), rlim_t(9), rlim_t(before.size() - 1)})
    {
        // The limit holds for a whole process, and an unprivileged one cannot raise its hard limit
        // again, so each cut write gets its own child.
        const pid_t child = fork();
        if (child == 0)
        {
            // By default this signal ends the process. Ignored, it lets the write fail with an
            // error that WriteSideFileEntry can report.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit cut{limit, limit};
            setrlimit(RLIMIT_FSIZE, &cut);
            const bool written = Lirrow::WriteSideFileEntry(WideOf(folder + "C.wav").GetView(), Bytes("c").GetView());
            // Exit code 0 means that the failure was reported, 1 that the write claimed success.
            // _exit leaves without running the test program's exit handlers or flushing buffers
            // copied from the parent.
            _exit(written ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a cut write is reported, at " << limit;
        std::ifstream again(folder + ".metadata", std::ios::binary);
        // The old file must remain byte for byte, even at limit 0, where truncating it in place
        // would have left it empty.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
    }
}

TEST_F(LirrowTest, ANewNameRenamesTheFileSoTheNextScanAndEditFindIt)
{
    // Class key 2 again, because the database with class key 1 refuses new names.
    Reference<TestDB> patches = OpenDatabase(2, kSounds);
    const std::string folder = Home("named") + "/";
    std::filesystem::create_directories(folder);
    WritePreset(*patches, folder);
    // This file is no preset, so its metadata goes to the side file and the loop below covers both
    // ways of storing.
    std::ofstream(folder + "Kick.wav") << "not a preset";

    // What the browser does: the record as scanned, then the editor's whole metadata on it.
    const auto scanned = [&](const std::string& file) {
        Array<u8> bytes;
        Lirrow::ReadMetaData(*patches, library->GetFileSystem(), WideOf(folder + file), bytes);
        Nimbrel::Record record = patches->GetTable().AddRecord();
        Nimbrel::MetaDataToRecord(bytes.GetView(), record);
        return record;
    };
    const auto edit = [&](Nimbrel::Record& record, const char* name, const char* category) {
        // Starts from all the record's fields, so that Path and FileType stay in the packed
        // metadata beside the new name and category.
        Reference<Data::Dynamic> metadata =
            Nimbrel::RecordToMetaData(Nimbrel::ConstRecord(patches->GetTable(), record.GetData(), true));
        Nimbrel::SetMetaData(*metadata, Nimbrel::CString, Lirrow::kName, Array<char>(name), false);
        Nimbrel::SetMetaData(*metadata, Nimbrel::CString, Lirrow::kCategory, Array<char>(category), false);
        const Array<u8> packed = Nimbrel::EncodeMetaData(*metadata);
        const bool written = Lirrow::UpdateMetaData(*patches, library->GetFileSystem(),
                                                    Nimbrel::ConstRecord(patches->GetTable(), record.GetData(), true),
                                                    packed.GetView());
        // The record takes the new name only when the files did. After a refusal it still names
        // the file that is on disk.
        if (written) Nimbrel::MetaDataToRecord(packed.GetView(), record);
        return written;
    };
    // Reads the field from the files on each call, not from a record, so it shows what was really
    // stored. A missing field gives an empty string.
    const auto field = [&](const std::string& file, Key key) {
        Array<u8> bytes;
        Lirrow::ReadMetaData(*patches, library->GetFileSystem(), WideOf(folder + file), bytes);
        const Reference<Data::Dynamic> metadata = Nimbrel::DecodeMetaData(bytes.GetView());
        const Array<u8>* value = Nimbrel::GetField(*metadata, key);
        return value ? std::string(reinterpret_cast<const char*>(value->GetData()), value->GetSize()) : std::string();
    };

    for (const char* file : {"Pad.oz", "Kick.wav"})
    {
        SCOPED_TRACE(file);
        // The extension keeps its dot: "Kick.wav" splits into "Kick" and ".wav", and the new file
        // is "Warm Kick.wav".
        const std::string extension = std::string(file).substr(std::string(file).find('.'));
        const std::string old = std::string(file).substr(0, std::string(file).find('.'));
        Nimbrel::Record record = scanned(file);
        ASSERT_TRUE(edit(record, ("Warm " + old).c_str(), "First"));
        EXPECT_FALSE(std::filesystem::exists(folder + file));
        ASSERT_TRUE(std::filesystem::exists(folder + "Warm " + old + extension));
        // The name is read through the renamed file. Had the metadata kept the old name, or stayed
        // under the old side-file key, this would differ.
        EXPECT_EQ(field("Warm " + old + extension, Lirrow::kName), "Warm " + old) << "a rescan keeps the new name";
        // A second edit before any rescan reaches the renamed file.
        ASSERT_TRUE(edit(record, ("Warm " + old).c_str(), "Second"));
        EXPECT_EQ(field("Warm " + old + extension, Lirrow::kCategory), "Second");
    }
    // Just the sample is looked up here, as the preset carries its metadata along when it is
    // renamed.
    Lirrow::SideFileEntries entries;
    Lirrow::ReadFolderMetaData(WideOf(folder).GetView(), entries);
    EXPECT_EQ(entries.SearchValue(Lirrow::GetSideFileKey(MakeView(L"Kick.wav"))), nullptr) << "the old entry goes";

    // Names that would leave the folder, or take another file's place, are refused untouched.
    std::ofstream(folder + "Taken.oz") << "another file";
    // The first two are folder entries, the third holds a stroke, and "Taken" meets Taken.oz
    // because the extension is carried over from the edited file.
    for (const char* name : {".", "..", "sub/Pad", "Taken"})
    {
        SCOPED_TRACE(name);
        // A fresh scan for each name, so no case depends on the record of the one before.
        Nimbrel::Record record = scanned("Warm Pad.oz");
        EXPECT_FALSE(edit(record, name, "Refused"));
        // Reading through "Warm Pad.oz" checks two things at once: the file kept its name, and
        // "Refused" was not stored.
        EXPECT_EQ(field("Warm Pad.oz", Lirrow::kCategory), "Second");
    }
    // The file in the way must keep its content too; a rename over it would have replaced it.
    std::ifstream taken(folder + "Taken.oz");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(taken)), std::istreambuf_iterator<char>()), "another file");

    // A new name whose metadata cannot be written (the disk full: writes cut in a child) fails
    // with the file under its old name, the preset's and the sample's alike.
    for (const char* file : {"Warm Pad.oz", "Warm Kick.wav"})
    {
        SCOPED_TRACE(file);
        // Scanned before the fork, so the child has the record in its own copy of memory and needs
        // only to edit.
        Nimbrel::Record record = scanned(file);
        const pid_t child = fork();
        if (child == 0)
        {
            signal(SIGXFSZ, SIG_IGN);
            // A limit of 0 stops data from being written to files but not a rename, so the new
            // name alone could succeed. The checks below make sure that it does not remain.
            const rlimit cut{0, 0};
            setrlimit(RLIMIT_FSIZE, &cut);
            _exit(edit(record, "Cold", "Cut") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut edit is reported";
        // The parent looks at the disk that the child worked on: the old file is there, the new
        // one is not, and the category is the last one stored.
        EXPECT_TRUE(std::filesystem::exists(folder + file));
        EXPECT_FALSE(
            std::filesystem::exists(folder + "Cold" + std::string(file).substr(std::string(file).find('.'))));
        EXPECT_EQ(field(file, Lirrow::kCategory), "Second");
    }
}

// The program and a plug-in in a host edit tags in the same folder: each writer reads the
// side file, changes its entry and writes the file whole, so the other's edit must be in
// what it reads.
TEST_F(LirrowTest, ConcurrentSideFileWritersInTwoProcessesKeepEachOthersEntries)
{
    const std::string folder = Home("shared") + "/";
    std::filesystem::create_directories(folder);
    // Each process writes 80 entries under names of its own, A0.wav to A79.wav and B0.wav to
    // B79.wav, so 160 different keys should be left at the end.
    constexpr int kEdits = 80;
    // The pipe is a starting gate: each child waits in read until the parent, having forked both,
    // writes. Otherwise the first could be done before the second began.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"A", "B"})
    {
        const pid_t child = fork();
        if (child == 0)
        {
            // The child closes its copy of the write end; held open, it would keep read from
            // seeing the end of the pipe if the parent went away.
            close(go[1]);
            char start;
            // Exit code 2 means that no start signal came, and 1 below that a write failed.
            if (read(go[0], &start, 1) != 1) _exit(2);
            for (int i = 0; i < kEdits; ++i)
            {
                const std::string file = folder + prefix + std::to_string(i) + ".wav";
                if (!Lirrow::WriteSideFileEntry(WideOf(file).GetView(), Bytes(prefix).GetView())) _exit(1);
            }
            _exit(0);
        }
        // Zero is the child, which has left by now, and a negative value is a failed fork.
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    close(go[0]);
    // One byte for each child, as each reads exactly one.
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[1]);
    for (pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    Lirrow::SideFileEntries entries;
    Lirrow::ReadFolderMetaData(WideOf(folder).GetView(), entries);
    // No name is written twice, so fewer than 160 entries means that one writer put back a file it
    // had read before the other's change.
    EXPECT_EQ(entries.GetSize(), u32(2 * kEdits));
    // The count tells how many entries were lost, this loop which ones.
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kEdits; ++i)
            EXPECT_NE(entries.SearchValue(
                          Lirrow::GetSideFileKey(WideOf(prefix + std::to_string(i) + ".wav").GetView())),
                      nullptr)
                << prefix << i;
}
