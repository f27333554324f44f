/*
 * Tests that a device's chunk and metadata survive a trip through preset files, archives and
 * session blobs, and that bad input is reported. Most tests start from Saved, which builds a
 * device with known values, writes it out and opens the file into another device. A Python script
 * reads the current layout from outside, and OlderFile builds version 0 and 1 files around bodies
 * put together by hand. Damaged files are made by changing or cutting bytes; the read must then
 * either fail with a reason or load the state and report the metadata. The tests need python3 with
 * its lzo module, and POSIX fork and file limits.
 */
#include "module_support.h"
#include "testing/temp_folder.h"
#include "testing/captured_channel.h"
#include "zove/tests/legacy_fakes.h"
#include "testing/tool_runner.h"
#include "zove/core_network.h"
#include "zove/preset.h"
#include "zove/session.h"

#include "strova/data/compression.h"
#include "strova/file/path.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace ZoveTest;
using Strova::u8;

namespace
{
// The view does not own the characters, so the string has to outlive it. View(Wide(path)) as a
// call argument is fine, since the temporary lives until the full expression ends.
Strova::ArrayViewOfType<const wchar_t> View(const std::wstring& text)
{
    return {text.data(), static_cast<Strova::u32>(text.size())};
}

// Replaces any file at that path. The stream is a temporary and closes at the end of the
// statement, so the next line can already read the file.
void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty vector.
std::vector<u8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two lower-case digits for each byte, high half first, as Python's bytes.hex() prints them: 0x1F
// becomes "1f".
std::string Hex(const Strova::Array<u8>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes)
        out += digits[b >> 4], out += digits[b & 15];
    return out;
}

// Takes the digits in pairs. Empty input gives no bytes, a last odd digit is dropped, and stoi
// throws when a pair does not start with a hex digit.
std::vector<u8> FromHex(const std::string& hex)
{
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

void Tag(Strova::File::PropertySet& set, const char* name, std::vector<u8> bytes)
{
    auto* value = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(
        Strova::ArrayViewOfType<const u8>(bytes.data(), static_cast<Strova::u32>(bytes.size())));
    // Entries are stored under type and key together, so a lookup has to ask for a ByteArray with
    // this name.
    set.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(name)),
                      Strova::Reference<Strova::Object>(value));
}

// A device with two values and a metadata entry, as every test here saves it.
struct Saved
{
    Patch patch;
    // Members are initialised in this order, so the patch exists before the device and the device
    // before its values. The references do not own what they name.
    Device& device = patch.AddDevice();
    Value& a = device.Add("a");
    Value& b = device.Add("b");
    Testing::TempFolder held{"zove"};
    std::string folder = held();

    Saved()
    {
        // Four different bytes, so a swapped or shifted read could not give the same number.
        a.value = 0x11223344;
        b.value = 5;
        Tag(device.GetMetaData(), "author", {'m', 'e'});
    }
    std::string Write(const std::string& name)
    {
        // Joined without a separator, so folder has to end in one.
        const std::string path = folder + name;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(Zove::Detail::SavePreset(device, device.GetMetaData(), View(Wide(path))));
        return path;
    }
    // Reads into the device and its own metadata. Whether the file was an archive is passed on
    // only when the caller gives a place for it.
    bool Open(Device& into, const std::string& path, Strova::Array<wchar_t>& error, bool* monolith = nullptr)
    {
        bool archive = false;
        const bool ok = Zove::Detail::OpenPreset(*patch.files, into, View(Wide(path)), archive, into.GetMetaData(), error);
        if (monolith) *monolith = archive;
        return ok;
    }
};

// A python3 stand-in for the older writers: compresses the body with its own LZO and puts
// the header of the given version and 64-bit key in front.
std::vector<u8> OlderFile(int version, Strova::u64 key, const std::vector<u8>& body)
{
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(body.data(), static_cast<Strova::u32>(body.size())));
    // The body travels as hex both ways, as the script uses text streams. The older header has an
    // 8-byte key, so the packed block begins at byte 20 (8 + 8 + 4); in the current layout it
    // begins at 16. The block itself starts with the body's unpacked size.
    const std::string script = "import sys, lzo, struct\n"
                               "body = bytes.fromhex(sys.stdin.read())\n"
                               "packed = struct.pack('<I', len(body)) + lzo.compress(body, 1, False)\n"
                               "head = b'ZovE' + bytes([" + std::to_string(version) + ", 1, 1, 1]) + struct.pack('<Q', " +
                               std::to_string(key) + ")\n"
                               "sys.stdout.write((head + struct.pack('<I', len(packed)) + packed).hex())\n";
    Testing::PythonRun run = Testing::RunPython(script, Hex(bytes));
    EXPECT_EQ(run.status, 0) << "python3 with the lzo module is needed (python3-lzo): " << run.err;
    return FromHex(run.out);
}

// Returns the bare chunk; the size and version that stand before it in a body are added by the
// callers.
std::vector<u8> ChunkOf(const Device& device)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    device.OnEncodeChunk(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Writes the low byte first: the value 4 gives 04 00 00 00, and 1 with width 2 gives 01 00. Width
// may be at most 4, since a shift by 32 bits or more is undefined.
void Append(std::vector<u8>& out, Strova::u32 value, int width = 4)
{
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<u8>(value >> (8 * i)));
}

// A registry entry with the four bytes older files carry after each key.
const std::vector<u8> kOlderRegistry{1, 0, 0x63, 0, 0, 0, 9, 9, 9, 9, 2, 0, 0, 0, 'o', 'k'};

// A version 1 body: the device's chunk (size, version 2, bytes), then the first `kept` bytes of
// the registry.
std::vector<u8> V1Body(const Device& device, size_t kept = kOlderRegistry.size())
{
    const std::vector<u8> chunk = ChunkOf(device);
    std::vector<u8> v1;
    Append(v1, static_cast<Strova::u32>(chunk.size()));
    Append(v1, 2);
    v1.insert(v1.end(), chunk.begin(), chunk.end());
    // kept must not exceed the registry's 16 bytes, or the end iterator would lie past the vector.
    v1.insert(v1.end(), kOlderRegistry.begin(), kOlderRegistry.begin() + std::ptrdiff_t(kept));
    return v1;
}

// A version 0 file's sub-chunk: size 4, an 8-byte key, 4 bytes.
std::vector<u8> V0SubChunk()
{
    std::vector<u8> sub;
    // The size counts only the 4 bytes after the key, so the whole sub-chunk takes 16 bytes.
    Append(sub, 4);
    sub.insert(sub.end(), 8, 0);
    Append(sub, 0xCAFE);
    return sub;
}

// A version 0 body: chunk version 4, one sub-chunk as it lies, then the first `kept` bytes of the
// registry.
std::vector<u8> V0Body(size_t kept = kOlderRegistry.size())
{
    std::vector<u8> v0;
    // No total size comes first here, unlike version 1, so the registry's start is known only
    // after the sub-chunks have been walked.
    Append(v0, 4);
    // The count takes two bytes, the version before it four.
    Append(v0, 1, 2);
    const std::vector<u8> sub = V0SubChunk();
    v0.insert(v0.end(), sub.begin(), sub.end());
    v0.insert(v0.end(), kOlderRegistry.begin(), kOlderRegistry.begin() + std::ptrdiff_t(kept));
    return v0;
}

// Gate's 64-bit key in older files.
constexpr Strova::u64 kLegacyGate = 0x000000017C85AA66ull;
} // namespace

TEST(Preset, TheBytesAreWhatAnOutsideReaderExpects)
{
    Saved saved;
    const std::string path = saved.Write("look.dev");
    // The script checks the magic, the version and flag bytes, and that the stored length is the
    // file less its 16-byte header. It then unpacks the body and prints the key, the chunk
    // version, the chunk and what is left, which is the metadata.
    const std::string script = "import sys, lzo, struct\n"
                               "d = sys.stdin.buffer.read()\n"
                               "assert d[:8] == b'ZovE' + bytes([2, 1, 1, 1]), d[:8]\n"
                               "key, c = struct.unpack_from('<II', d, 8)\n"
                               "assert c == len(d) - 16\n"
                               "block = d[16:]\n"
                               "body = lzo.decompress(block[4:], False, struct.unpack_from('<I', block)[0])\n"
                               "s, version = struct.unpack_from('<II', body)\n"
                               "print(key, version, body[8:8 + s].hex(), body[8 + s:].hex())\n";
    const std::vector<u8> file = ReadFile(path);
    Testing::PythonRun run = Testing::RunPython(script, std::string(file.begin(), file.end()));
    ASSERT_EQ(run.status, 0) << "python3 with the lzo module is needed (python3-lzo): " << run.err;

    // Chunk and metadata are encoded apart here, so the comparison also shows where one ends and
    // the other begins in the body.
    Strova::Array<u8> chunk, metadata;
    Strova::Data::Encoder chunkEncoder(chunk), metadataEncoder(metadata);
    saved.device.OnEncodeChunk(chunkEncoder);
    saved.device.GetMetaData().Encode(metadataEncoder);
    EXPECT_EQ(run.out, std::to_string(Device::kClass.value) + " 7 " + Hex(chunk) + " " + Hex(metadata) + "\n");
}

TEST(Preset, AFileReadsBackToTheSameChunkAndMetadata)
{
    Saved saved;
    const std::string path = saved.Write("back.dev");
    Device& copy = saved.patch.AddDevice();
    // The copy gets values with the same names as the saved device, to receive what the chunk
    // holds.
    Value& a = copy.Add("a");
    Value& b = copy.Add("b");
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(saved.Open(copy, path, error));
    EXPECT_EQ(a.value, 0x11223344u);
    EXPECT_EQ(b.value, 5u);
    EXPECT_EQ(copy.chunkVersion, 7u);
    // Opening a preset must not look like a session restore to the values.
    EXPECT_FALSE(a.lastSession);
    Strova::Array<u8> mine, theirs;
    Strova::Data::Encoder m(mine), t(theirs);
    saved.device.GetMetaData().Encode(m);
    copy.GetMetaData().Encode(t);
    // Metadata is compared in its encoded form, which covers names and contents together.
    EXPECT_EQ(mine, theirs.GetView());
}

TEST(Preset, UnreadableFilesSayWhy)
{
    Saved saved;
    const std::vector<u8> good = ReadFile(saved.Write("good.dev"));
    std::vector<u8> version3 = good;
    // Byte 4, right after the magic, holds the format version.
    version3[4] = 3;
    std::vector<u8> oversized = good;
    // Byte 12 is the low byte of the packed length; raising it makes the header promise more bytes
    // than the file has.
    oversized[12] = 0xFF;
    std::vector<u8> damaged = good;
    // Header and unpacked size take bytes 0 to 19. Two bytes of packed data stay as they were and
    // the rest is overwritten, so the header passes and the unpacking must fail.
    for (size_t i = 22; i < damaged.size(); ++i)
        damaged[i] = 0xFF;
    struct Case
    {
        const char* name;
        std::vector<u8> bytes;
        // False leaves the file out, which tests a missing path; an empty file must give the same
        // error.
        bool write;
        const wchar_t* error;
        // How often the device must be asked to import the file. Only one without the preset magic
        // is offered to it; a preset that cannot be read is not.
        int imports;
    };
    const Case cases[] = {
        {"missing", {}, false, L"File not found", 0},
        {"empty", {}, true, L"File not found", 0},
        {"foreign", {'N', 'o', 't', 'P', 'r', 'e', 's', 'e', 't', '!'}, true, L"Unknown fileformat", 1},
        {"version 3", version3, true, L"Unknown fileformat", 0},
        {"size beyond the file", oversized, true, L"Unknown fileformat", 0},
        {"damaged body", damaged, true, L"Unknown fileformat", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = saved.folder + c.name;
        if (c.write) WriteFile(path, c.bytes);
        Device& target = saved.patch.AddDevice();
        target.Add("a");
        Strova::Array<wchar_t> error;
        EXPECT_FALSE(saved.Open(target, path, error));
        EXPECT_EQ(error, Strova::Array<wchar_t>(c.error));
        EXPECT_EQ(target.imports, c.imports);
    }
}

TEST(Preset, OlderVersionsAreRead)
{
    Saved saved;
    const std::string v1Path = saved.folder + "chorus.v1";
    WriteFile(v1Path, OlderFile(1, Zove::Detail::LegacyLetters("Chorus"), V1Body(saved.device)));

    // This device has the class the file names, so the state loads directly and nothing is
    // imported.
    Device& chorus = saved.patch.AddDevice(nullptr, Strova::Key("Chorus"));
    Value& a = chorus.Add("a");
    chorus.Add("b");
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(saved.Open(chorus, v1Path, error));
    EXPECT_EQ(a.value, 0x11223344u);
    EXPECT_TRUE(chorus.imported.empty());
    EXPECT_EQ(chorus.GetMetaData().GetSize(), 1u);

    // The same file given to a device of another class must go through its import, which is told
    // the file's class, Chorus.
    Device& other = saved.patch.AddDevice();
    other.Add("a");
    other.Add("b");
    ASSERT_TRUE(saved.Open(other, v1Path, error));
    EXPECT_EQ(other.imported, (std::vector<Strova::Key>{Strova::Key("Chorus")}));

    // Version 0: chunk version, sub-chunk count, sub-chunks as they lie, then the registry.
    const std::vector<u8> v0 = V0Body();
    const std::vector<u8> sub = V0SubChunk();
    const std::string v0Path = saved.folder + "gate.v0";
    WriteFile(v0Path, OlderFile(0, kLegacyGate, v0));
    // PresetFile reads the file without a device, so the sub-chunk can be compared byte for byte
    // as it was written.
    Zove::Detail::PresetFile gate;
    ASSERT_TRUE(gate.Open(*saved.patch.files, View(Wide(v0Path)), true));
    EXPECT_EQ(gate.classKey, Strova::Key("Gate"));
    EXPECT_EQ(gate.chunkVersion, 4u);
    EXPECT_EQ(std::vector<u8>(gate.chunk.begin(), gate.chunk.end()), sub);
    EXPECT_EQ(gate.metadata.GetSize(), 1u);

    const std::string ferrisk = saved.folder + "ferrisk.v0";
    WriteFile(ferrisk, OlderFile(0, Zove::Detail::LegacyLetters("Ferrisk"), v0));
    Device& synth = saved.patch.AddDevice();
    // The class differs again, but here one import is tried and the open still fails.
    EXPECT_FALSE(saved.Open(synth, ferrisk, error));
    EXPECT_EQ(synth.imports, 1);
}

// An older file's registry after the chunk (version 1) or the sub-chunks (version 0), cut
// anywhere: the state still loads, and the read says the metadata is damaged, as the current
// layout's does; whole, or with nothing at all after the chunk (older writers' files without
// metadata), it leaves no error.
TEST(Preset, AnOlderRegistryCutShortLoadsTheStateAndSaysSo)
{
    Saved saved;
    for (const int version : {0, 1})
        for (size_t kept = 0; kept <= kOlderRegistry.size(); ++kept)
        {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(kept) + " bytes kept");
            const bool v0 = version == 0;
            const std::string path = saved.folder + "cut.old";
            WriteFile(path, v0 ? OlderFile(0, kLegacyGate, V0Body(kept))
                               : OlderFile(1, Zove::Detail::LegacyLetters("Chorus"), V1Body(saved.device, kept)));
            Device& copy = saved.patch.AddDevice(nullptr, Strova::Key(v0 ? "Gate" : "Chorus"));
            // The version 0 chunk is no device state: that device has no values to read it into.
            Value* a = v0 ? nullptr : &copy.Add("a");
            if (!v0) copy.Add("b");
            // A new capture in each round, so the count below starts from zero.
            Testing::CapturedChannel log(Zove::Core::GetLog());
            Strova::Array<wchar_t> error;
            // Keeping nothing counts as whole in the older versions; the current layout reports
            // the same cut as damage.
            const bool whole = kept == kOlderRegistry.size() || kept == 0;
            ASSERT_TRUE(saved.Open(copy, path, error));
            if (a)
            {
                EXPECT_EQ(a->value, 0x11223344u);
            }
            EXPECT_EQ(copy.chunkVersion, v0 ? 4u : 2u);
            EXPECT_EQ(std::wstring(error.GetData(), error.GetSize()), whole ? L"" : L"Damaged metadata");
            EXPECT_EQ(log.Count("Preset metadata damaged: the state is loaded without it"), whole ? 0 : 1);
        }
}

TEST(Preset, LegacyClassKeysMapBothWays)
{
    using Zove::Detail::FromLegacyClassKey;
    using Zove::Detail::LegacyLetters;
    using Zove::Detail::ToLegacyClassKey;
    // Old class names can map to new ones: the letters "VST" give the key of Plugin.
    EXPECT_EQ(FromLegacyClassKey(LegacyLetters("VST")), Strova::Key("Plugin"));
    EXPECT_EQ(FromLegacyClassKey(0x321409DACEB463FEull), Strova::Key("KeySplit"));
    EXPECT_EQ(FromLegacyClassKey((0x0000D0A9ull << 32) | Strova::Djb2("Ferrisk")), Strova::Key("Ferrisk"));
    // The mapping need not return where it began: "quiFvkX" reads as 0xC084E45A, but that key is
    // written back as the letters of Ferrisk.
    EXPECT_EQ(FromLegacyClassKey(LegacyLetters("quiFvkX")).value, 0xC084E45Au);
    EXPECT_EQ(ToLegacyClassKey(Strova::Key(0xC084E45Au)), LegacyLetters("Ferrisk"));
    // A key the mapping does not know keeps its low 32 bits, so 0x1234567800ABCDEF gives
    // 0x00ABCDEF. The other way, an unknown key gets a zero upper half.
    EXPECT_EQ(FromLegacyClassKey(0x1234567800ABCDEFull).value, 0x00ABCDEFu);
    EXPECT_EQ(ToLegacyClassKey(Strova::Key(0x89ABCDEFu)), 0x89ABCDEFull);
}

TEST(Preset, AnArchiveOpensItsResourcesOnlyWhileItIsRead)
{
    Saved saved;
    const std::string path = saved.folder + "old.dev";
    {
        // The archive is held only inside this block, so it is closed before the file is opened
        // for reading.
        auto archive = Zove::Detail::GetLegacyServices().openMonolith(View(Wide(path)), true);
        ASSERT_TRUE(Zove::Detail::SavePreset(saved.device, saved.device.GetMetaData(), *archive));
        const std::vector<u8> sample{1, 2, 3};
        archive->WritePartition(L"res/kick.wav", Strova::ArrayViewOfType<const u8>(sample.data(), 3), true);
    }
    Device& copy = saved.patch.AddDevice();
    Value& a = copy.Add("a");
    // Names the resource the device looks for during the load; probeFound tells whether it was
    // there.
    copy.probe = L"res/kick.wav";
    Strova::Array<wchar_t> error;
    bool monolith = false;
    ASSERT_TRUE(saved.Open(copy, path, error, &monolith));
    EXPECT_TRUE(monolith);
    EXPECT_TRUE(copy.probeFound);
    EXPECT_EQ(a.value, 0x11223344u);
    // Open on the file system takes a held lock. The name that was found during the load must now
    // have no bytes left to read, since the archive's contents are no longer mounted.
    Strova::File::FileSystem::Lock lock(*saved.patch.files);
    Strova::Array<wchar_t> probe(L"res/kick.wav");
    Strova::u64 time = 0;
    Strova::Key key;
    EXPECT_EQ(saved.patch.files->Open(lock, probe, time, key).remaining, 0u);
}

TEST(Preset, APresetFileIsInspectedAndSavedWithoutItsModule)
{
    Saved saved;
    const std::string path = saved.Write("copy.dev");
    WriteFile(saved.folder + "text.txt", {'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e'});
    // A file that is no preset still gives a key, a fixed one; the real preset gives its device's
    // class.
    EXPECT_EQ(Zove::Detail::PresetFile::Check(*saved.patch.files, View(Wide(saved.folder + "text.txt"))).value, 5381u);
    EXPECT_EQ(Zove::Detail::PresetFile::Check(*saved.patch.files, View(Wide(path))), Device::kClass);

    Zove::Detail::PresetFile inspected;
    // With false the file is only inspected, so there is nothing to write and Save must refuse.
    // With true, below, the contents are kept and saving gives the same bytes again.
    ASSERT_TRUE(inspected.Open(*saved.patch.files, View(Wide(path)), false));
    EXPECT_FALSE(inspected.Save(View(Wide(saved.folder + "never.dev"))));
    Zove::Detail::PresetFile kept;
    ASSERT_TRUE(kept.Open(*saved.patch.files, View(Wide(path)), true));
    EXPECT_EQ(kept.chunkVersion, 7u);
    ASSERT_TRUE(kept.Save(View(Wide(saved.folder + "again.dev"))));
    EXPECT_EQ(ReadFile(saved.folder + "again.dev"), ReadFile(path));
}

TEST(Preset, ASaveThatCannotFinishKeepsTheOldFile)
{
    Saved saved;
    const std::string path = saved.Write("kept.dev");
    const std::vector<u8> old = ReadFile(path);
    // Makes the new state differ from the one on disk, so a save that touched the old file would
    // show.
    saved.a.value = 99;
    saved.b.padding = 300;
    EXPECT_FALSE(Zove::Detail::SavePreset(saved.device, saved.device.GetMetaData(),
                                          View(Wide(saved.folder + "no/such/folder/x.dev"))));
    // Limits that stop the write at once, inside the header, right after the header and the
    // unpacked size (16 + 4), and one byte short of the old file's length.
    for (rlim_t limit : {rlim_t(0), rlim_t(8), rlim_t(20), rlim_t(old.size() - 1)})
    {
        SCOPED_TRACE(limit);
        // The limit is set in a child process, because it would otherwise hold for all later
        // writes of the test program.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Going past the limit raises SIGXFSZ, which by default kills the process. Ignored,
            // the write fails with an error that the save has to report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit cap{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            // The child leaves through _exit, which runs no destructors, so it cannot tear down
            // the fixture the parent still uses. Exit code 0 means the save reported failure, as
            // it should.
            const bool saved_ok = Zove::Detail::SavePreset(saved.device, saved.device.GetMetaData(), View(Wide(path)));
            ::_exit(saved_ok ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit code below means something only when the child ended by itself and not by a
        // signal.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a capped save reported success";
        EXPECT_EQ(ReadFile(path), old);
    }
}

// A body whose metadata is cut short still gives the module its state, but the read says the
// tail is damaged (in the error text and in the log); a whole file leaves no error behind.
TEST(Preset, AMetadataTailCutShortLoadsTheStateAndSaysSo)
{
    Saved saved;
    Strova::Array<u8> body;
    Strova::Data::Encoder encoder(body);
    Zove::Detail::EncodeBody(saved.device, saved.device.GetMetaData(), encoder);
    // The chunk ends after the 8 bytes of size and version plus the size itself, read low byte
    // first. The top byte is cast before its shift, as an int could overflow there.
    const Strova::u32 chunkEnd = 8 + (body[0] | body[1] << 8 | body[2] << 16 | Strova::u32(body[3]) << 24);
    ASSERT_GT(body.GetSize(), chunkEnd + 8);
    // The first round keeps no metadata at all, which counts as damage in this layout; only the
    // last round has the whole body.
    for (Strova::u32 size = chunkEnd; size <= body.GetSize(); ++size)
    {
        SCOPED_TRACE(size);
        const Strova::Array<u8> packed =
            Strova::Data::Compress(*Strova::Data::kLZO, Strova::ArrayViewOfType<const u8>(body.GetData(), size));
        // The header is made afresh with the right packed length, so the file is sound and only
        // the body inside it is short.
        std::vector<u8> file{'Z', 'o', 'v', 'E', 2, 1, Zove::Detail::kPlatformCode, 1};
        Append(file, saved.device.OnGetClassID().value);
        Append(file, packed.GetSize());
        file.insert(file.end(), packed.begin(), packed.end());
        const std::string path = saved.folder + "cut.dev";
        WriteFile(path, file);

        Device& copy = saved.patch.AddDevice();
        Value& a = copy.Add("a");
        copy.Add("b");
        Testing::CapturedChannel log(Zove::Core::GetLog());
        const bool whole = size == body.GetSize();
        ASSERT_TRUE(copy.Open(View(Wide(path))));
        EXPECT_EQ(a.value, 0x11223344u);
        // Earlier rounds leave an error on the network, so the last one also shows that a whole
        // file clears it.
        EXPECT_EQ(std::wstring(saved.patch.network->lastError.GetData(), saved.patch.network->lastError.GetSize()),
                  whole ? L"" : L"Damaged metadata");
        EXPECT_EQ(log.Count("Preset metadata damaged: the state is loaded without it"), whole ? 0 : 1);
    }

    // A session blob cut in its metadata restores the same way.
    Strova::Array<u8> blob;
    Strova::Data::Encoder sessionEncoder(blob);
    Zove::Detail::StoreSession(saved.device, saved.device.GetMetaData(), View(L"p.dev"), false, 3, sessionEncoder);
    // The metadata comes last in the blob, so cutting up to this many bytes from the end leaves
    // the chunk whole.
    const Strova::u32 metadataSize = body.GetSize() - chunkEnd;
    for (Strova::u32 cut = 0; cut <= metadataSize; ++cut)
    {
        SCOPED_TRACE(cut);
        Device& copy = saved.patch.AddDevice();
        Value& a = copy.Add("a");
        copy.Add("b");
        Testing::CapturedChannel log(Zove::Core::GetLog());
        // The cut is made by giving the decoder a shorter length; the blob itself stays the same
        // for every round.
        Strova::Data::Decoder decoder(blob.GetData(), blob.GetSize() - cut);
        ASSERT_TRUE(copy.Decode(decoder));
        EXPECT_EQ(a.value, 0x11223344u);
        EXPECT_EQ(std::wstring(saved.patch.network->lastError.GetData(), saved.patch.network->lastError.GetSize()),
                  cut ? L"Damaged metadata" : L"");
        EXPECT_EQ(log.Count("Session metadata damaged: the state is loaded without it"), cut ? 1 : 0);
    }
}
