#include "ferrisk/tests/support.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include "testing/source_dir.h"
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace FerriskTest
{
namespace
{
// Writes the five older layouts into the folder, compressed with python3-lzo (LZO1X-1).
const char* kFixtures = R"(
import lzo, struct, sys
folder = sys.argv[1]
def tag(t): return t.encode().ljust(8, b'\0')
def block(d): return struct.pack('<I', len(d)) + lzo.compress(d, 1, False)
# Each layout also as "-cut": its payload ends two thirds in, in a sound compressed block.
def save(name, wrap, d):
    open(folder + '/' + name + '.fvk', 'wb').write(wrap(d))
    open(folder + '/' + name + '-cut.fvk', 'wb').write(wrap(d[:len(d) * 2 // 3]))
def path(p): return struct.pack('<I', len(p)) + p.encode('utf-16-le') + b'\0\0'
def params(names, pad):
    out = struct.pack('<H', len(names)) + (b'\0\0' if pad else b'')
    out += b''.join(tag(n) for n, v in names)
    out += b''.join(struct.pack('<f', v) if isinstance(v, float) else struct.pack('<i', v) for n, v in names)
    return out
def notes(pairs, count):
    out = b''.join(struct.pack('<If', k, v) for k, v in pairs)
    out += b''.join(struct.pack('<If', 60, 0.5) for _ in range(16 - len(pairs)))
    return out + struct.pack('<I', count)
row = struct.pack('<BfIifif', 1, 1.0, 2, -2147483647, 0.0, 383, 0.5)
rows = row * 21
cycles = b''.join(struct.pack('<BIff', 1, 2, 0.5, 0.25) for _ in range(10))
P = [('GlobGain', -6.0), ('GrnDens', 0.75), ('GrnWrap', 2), ('Unknown', 1.0)]
# v100: tagged sections, more cycle records than cycles, a key out of range. Each set's count
# is over 255: all its entries come first, then as many records as its low byte says.
d = tag('Params') + params(P, False) + b'\0' * 4 + path('C:\\s\\a.wav') + struct.pack('<6i', 100, 400, 0, 0, 0, 0)
d += tag('ModSet') + struct.pack('<H', 257) + b'\1' * 8 * 257 + row
d += tag('CycleSet') + struct.pack('<H', 268) + b'\1' * 8 * 268 + struct.pack('<BIff', 1, 9, 0.25, 0.5) * 12
d += struct.pack('<I', 2) + struct.pack('<ffff', 64, 0.8, 300, 0.9)
def v100(d):
    c = block(d)
    return tag('Ferrisk') + b'\0' * 8 + struct.pack('<I', len(c) - 4) + c
save('v100', v100, d)
# v120: "CmpI", "FerriskX" at 28.
d = b'CmpI' + b'\0' * 24 + tag('FerriskX') + notes([(62, 0.7), (65, 0.6)], 2) + path('/b.wav')
d += struct.pack('<7i', 0, 250, 500, 0, 0, 0, 0) + b'\0' * 8 + rows + b'\0' * 8 + cycles + b'\0' * 8 + params(P, True)
def v120(d):
    c = block(d)
    return tag('FerriskX') + struct.pack('<I', len(c) - 4) + c
save('v120', v120, d)
# v130: a note count over sixteen.
d = b'\0' * 36 + notes([(70, 1.0)], 40) + path('/c.wav') + struct.pack('<6i', 10, 20, 0, 0, 0, 0)
d += b'\0' * 20 + params(P, True) + b'\0' * 20 + rows + b'\0' * 20 + cycles
save('v130', lambda d: tag('quiFvkX') + block(d), d)
# v140 and v150 inside "ZovE".
registry = struct.pack('<H', 0)
def chunk(body, version): return struct.pack('<IH', len(body), version) + body
pbody = struct.pack('<H', 1) + struct.pack('<I', 0x85898e88) + struct.pack('<f', -12.0)
inner = b'\0' * 4 + notes([(72, 0.5)], 1) + path('/d.wav') + registry + chunk(pbody, 1) + registry
inner += chunk(rows, 1) + registry + chunk(cycles, 1) + registry
# The size counts from after the four bytes not read: the block ends 8 + S bytes in.
d = struct.pack('<I', len(inner) - 4) + inner
def zove(name):
    def wrap(d):
        c = block(d)
        return b'ZovE' + b'\0' * 4 + tag(name) + struct.pack('<I', len(c)) + c
    return wrap
save('v140', zove('Ferrisk'), d)
head = b'\0' * 5 + struct.pack('<H', 0)
body = b'\0' * 8 + notes([(74, 0.5), (76, 0.5)], 2) + path('/e.wav')
legacy = lambda: struct.pack('<I', 0) + b'\0' * 8
rest = legacy() * 3 + struct.pack('<I', 2) + registry
payload = struct.pack('<II', 1281, len(head)) + b'\0' * 8 + head + struct.pack('<I', len(body) - 8) + body + rest
d = struct.pack('<I', len(payload) - 4) + payload
save('v150', zove('FerriskX'), d)
open(folder + '/other.fvk', 'wb').write(b'ZovE' + b'\0' * 4 + tag('quiFvkX') + b'\0' * 16)
open(folder + '/short.fvk', 'wb').write(b'Ferrisk\0' + b'\0' * 7)
)";

std::wstring Name(const DSP::Sample& s) { return std::wstring(s.GetName().GetData(), s.GetName().GetSize()); }

// Runs `read` with the path while the network's files reach the disk, as the program's do.
template <class F> bool FromDisk(EngineImpl& e, const std::string& file, F&& read)
{
    Strova::File::FileSystem& files = static_cast<Zove::Network&>(e.GetTopNetwork()).GetFileSystem();
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    {
        Strova::File::FileSystem::Lock lock(files);
        disk->Attach(lock, false);
    }
    const std::wstring wide(file.begin(), file.end());
    const bool done = read(Strova::ArrayViewOfType<const wchar_t>(wide.data(), u32(wide.size())));
    Strova::File::FileSystem::Lock lock(files);
    disk->Detach(lock);
    return done;
}

// Older presets are read through the network's files, from disk here.
bool Import(EngineImpl& e, const std::string& file)
{
    Strova::Array<wchar_t> name;
    return FromDisk(e, file, [&](Strova::ArrayViewOfType<const wchar_t> path) { return e.OnImport(path, name); });
}
} // namespace

TEST(FerriskImport, OlderPresetLayoutsImportClampedAndOthersAreRefused)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    Testing::TempFolder folder;
    const Testing::PythonRun made = Testing::RunPython(kFixtures, {}, {folder.Path()});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string dir = folder.Path() + "/";

    {
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Import(e, dir + "v100.fvk"));
        const Zove::Param::Allocation& p = e.GetParameters().GetStorage();
        EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kGain).AsFloat(), -6.0f);
        EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kDensity).AsFloat(), 0.75f);
        EXPECT_EQ(p.GetValue(Ferrisk::kWrap).AsInt(), 2);
        EXPECT_EQ(p.GetValue(Ferrisk::kFilterMode).AsInt(), 1);
        EXPECT_EQ(p.GetValue(Ferrisk::kShapeEnable).AsInt(), 1);
        EXPECT_EQ(Name(e.GetSample()), L"C:/s/a.wav") << "backslashes become slashes";
        EXPECT_EQ(e.chord.noteCount, 2u);
        EXPECT_EQ(e.chord.notes[0].key, 64u);
        EXPECT_EQ(e.chord.notes[1].key, 127u) << "a key out of range is held to 127";
        EXPECT_EQ(e.GetModulatorSet().Get(0).length, 384);
        EXPECT_EQ(e.GetCycleSet().Get(9).GetTableIndex(), Ferrisk::Cycle::kRandom) << "stored shape 9 plays Random";
        EXPECT_FLOAT_EQ(e.GetCycleSet().Get(0).speed, 0.25f) << "shape, speed, amount";
        EXPECT_FLOAT_EQ(e.GetCycleSet().Get(0).amount, 0.5f);
        // One undo step takes it all back.
        rig.network->Undo();
        EXPECT_EQ(e.GetCycleSet().Get(0).shape, u32(Ferrisk::Cycle::kBi));
    }
    {
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Import(e, dir + "v120.fvk"));
        EXPECT_EQ(Name(e.GetSample()), L"/b.wav");
        EXPECT_EQ(e.chord.notes[1].key, 65u);
        EXPECT_EQ(e.GetCycleSet().Get(4).shape, 2u);
        EXPECT_FLOAT_EQ(e.GetParameters().GetStorage().GetValue(Ferrisk::kGain).AsFloat(), -6.0f);
    }
    {
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Import(e, dir + "v130.fvk"));
        EXPECT_EQ(Name(e.GetSample()), L"/c.wav");
        EXPECT_EQ(e.chord.noteCount, 16u) << "a count over sixteen is held to sixteen";
        EXPECT_GE(e.chord.cycleLength, 1u);
    }
    {
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Import(e, dir + "v140.fvk"));
        EXPECT_EQ(Name(e.GetSample()), L"/d.wav");
        EXPECT_EQ(e.chord.notes[0].key, 72u);
        EXPECT_FLOAT_EQ(e.GetParameters().GetStorage().GetValue(Ferrisk::kGain).AsFloat(), -12.0f);
        EXPECT_EQ(e.GetParameters().GetStorage().GetValue(Ferrisk::kFilterMode).AsInt(), 1);
    }
    {
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Import(e, dir + "v150.fvk"));
        EXPECT_EQ(Name(e.GetSample()), L"/e.wav");
        EXPECT_EQ(e.chord.noteCount, 2u);
        EXPECT_EQ(e.chord.notes[1].key, 76u);
    }
    Rig rig;
    EXPECT_FALSE(Import(rig.E(), dir + "other.fvk")) << "\"ZovE\" with \"quiFvkX\"";
    EXPECT_FALSE(Import(rig.E(), dir + "short.fvk")) << "under 16 bytes";
}
} // namespace FerriskTest

namespace FerriskTest
{
namespace
{
std::wstring W(const Strova::Array<wchar_t>& v) { return std::wstring(v.GetData(), v.GetSize()); }

Strova::Array<u8> Chunk(const EngineImpl& e)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    e.OnEncodeChunk(encoder);
    return bytes;
}

// Opened as the program opens a file: through the module.
bool Open(EngineImpl& e, const std::string& file)
{
    return FromDisk(e, file, [&](Strova::ArrayViewOfType<const wchar_t> path) { return e.Open(path); });
}
} // namespace

// A payload that ends before its sections do, in a block that decompresses soundly, is no
// preset: the open fails with the reader's reason, and the engine keeps what it had.
TEST(FerriskImport, AnOlderPresetCutShortIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    Testing::TempFolder folder;
    ASSERT_EQ(Testing::RunPython(kFixtures, {}, {folder.Path()}).status, 0);
    const std::string dir = folder.Path() + "/";
    for (const char* layout : {"v100", "v120", "v130", "v140", "v150"})
    {
        SCOPED_TRACE(layout);
        Rig rig;
        EngineImpl& e = rig.E();
        ASSERT_TRUE(Open(e, dir + layout + ".fvk")) << W(rig.network->lastError);
        const Strova::Array<u8> before = Chunk(e);
        EXPECT_FALSE(Open(e, dir + layout + "-cut.fvk"));
        EXPECT_EQ(W(rig.network->lastError), L"Could not open " + std::wstring(layout, layout + 4) + L"-cut.fvk [Unknown fileformat]");
        const Strova::Array<u8> after = Chunk(e);
        EXPECT_TRUE(before.GetSize() == after.GetSize() &&
                    std::memcmp(before.GetData(), after.GetData(), before.GetSize()) == 0)
            << "the engine's state changed";
    }
}
} // namespace FerriskTest

namespace FerriskTest
{
namespace
{
// A kept fuzz input of the older layouts (its first byte picks the reader), read by the first
// layout's reader into the rig's engine; false when the file is not there.
bool ImportFirstLayoutFinding(Rig& rig, const char* name, bool& read)
{
    std::ifstream in(std::string(Testing::SourceDir()) + "/ferrisk/fuzz/corpus/components/" + name, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 2) return false;
    Strova::Data::Decoder decoder(reinterpret_cast<const u8*>(file.data()) + 1, u32(file.size() - 1));
    read = rig.E().ImportChunk_v100(decoder);
    return true;
}
} // namespace

// The fuzz reproducer: the first layout's chord with NaN keys. They take the low end of the
// keys' range (the conversion to an unsigned key is undefined for NaN).
TEST(FerriskImport, NaNChordKeysTakeTheLowestKey)
{
    Rig rig;
    EngineImpl& e = rig.E();
    bool read = false;
    ASSERT_TRUE(ImportFirstLayoutFinding(rig, "older_4_nan_keys", read));
    ASSERT_TRUE(read);
    EXPECT_EQ(e.chord.noteCount, 2u);
    EXPECT_EQ(e.chord.notes[0].key, 0u);
    EXPECT_EQ(e.chord.notes[1].key, 0u);
    EXPECT_FLOAT_EQ(e.chord.notes[0].velocity, 0.8f);
}
} // namespace FerriskTest

namespace FerriskTest
{
// The first layout's parameters as raw words: a value that is no number, or past its range,
// reads as the parameter's own edits leave it, and the engine plays numbers afterwards.
TEST(FerriskImport, OlderParametersAreHeldToTheirRanges)
{
    std::vector<u8> bytes;
    const auto put = [&](const void* p, size_t n) { bytes.insert(bytes.end(), (const u8*)p, (const u8*)p + n); };
    const auto tag = [&](const char* text) { char t[8] = {}; std::memcpy(t, text, std::strlen(text)); put(t, 8); };
    const auto word = [&](u32 v) { put(&v, 4); };
    tag("Params");
    const Strova::u16 count = 5;
    put(&count, 2);
    for (const char* name : {"GlobGain", "GrnDens", "GrnWrap", "GrnPan", "GlobAtt"})
        tag(name);
    const float big = 1e9f, low = -5.0f, half = 0.25f;
    word(0xFFFFFFFFu);
    put(&big, 4);
    word(7);
    put(&low, 4);
    put(&half, 4);
    word(0);                        // skipped
    word(0);                        // an empty path and its end
    bytes.push_back(0), bytes.push_back(0);
    for (int i = 0; i < 6; ++i)
        word(0);
    Rig rig;
    EngineImpl& e = rig.E();
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    ASSERT_TRUE(e.ImportChunk_v100(decoder));
    const Zove::Param::Allocation& p = e.GetParameters().GetStorage();
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kGain).AsFloat(), -3.0f) << "no number: the default";
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kDensity).AsFloat(), 1.0f);
    EXPECT_EQ(p.GetValue(Ferrisk::kWrap).AsInt(), 3);
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kPan).AsFloat(), -1.0f);
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kGlobalAttack).AsFloat(), 0.25f) << "a value in range stays";
}

namespace
{
// A v100 preset of no parameters whose loop (frames 1000, 2000) lies over `path`.
std::vector<u8> OlderLoopPreset(const std::u16string& path)
{
    std::vector<u8> bytes;
    const auto put = [&](const void* p, size_t n) { bytes.insert(bytes.end(), (const u8*)p, (const u8*)p + n); };
    const auto word = [&](u32 v) { put(&v, 4); };
    put("Params\0\0", 8);
    bytes.push_back(0), bytes.push_back(0); // no parameters
    word(0);
    word(u32(path.size()));
    put(path.data(), 2 * path.size());
    bytes.push_back(0), bytes.push_back(0);
    for (const u32 v : {1000u, 2000u, 0u, 0u, 0u, 0u})
        word(v);
    return bytes;
}
// A silent mono 16-bit file of 4000 frames.
std::string SilentWav()
{
    std::string wav = "RIFF";
    const auto le = [&wav](u32 v, u32 n) { for (u32 i = 0; i < n; ++i) wav.push_back(char((v >> (8 * i)) & 0xFF)); };
    le(36 + 2 * 4000, 4);
    wav += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
    wav += "data";
    le(2 * 4000, 4);
    wav.append(2 * 4000, '\0');
    return wav;
}
void Find(EngineImpl& e, const std::wstring& missing, const std::string& found)
{
    Zove::Module::Relocation map;
    map.Retrieve(Strova::Array<wchar_t>(missing.c_str())) = Strova::Array<wchar_t>(std::wstring(found.begin(), found.end()).c_str());
    FromDisk(e, found, [&](auto) { e.OnRelocateResources(map); return true; });
}
void ExpectTheOlderLoop(const EngineImpl& e, const char* when)
{
    ASSERT_EQ(e.GetSample().GetFrameCount(), 4000u) << when;
    const Zove::Param::Allocation& p = const_cast<EngineImpl&>(e).GetParameters().GetStorage();
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kStart).AsFloat(), 0.25f) << when;
    EXPECT_FLOAT_EQ(p.GetValue(Ferrisk::kLength).AsFloat(), 0.5f) << when;
}

} // namespace

// An older preset's loop over a sample whose file is missing: the frames wait for the file, and
// the find that brings it back gives the loop as fractions of the file's length.
TEST(FerriskImport, AnOlderLoopOverAMissingSampleComesBackWhenTheFileIsFound)
{
    const std::vector<u8> bytes = OlderLoopPreset(u"/nowhere/loop.wav");
    Testing::TempFolder folder;
    folder.Write("loop.wav", SilentWav());

    Rig rig;
    EngineImpl& e = rig.E();
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    ASSERT_TRUE(e.ImportChunk_v100(decoder));
    ASSERT_TRUE(e.GetSample().missing);
    Find(e, L"/nowhere/loop.wav", folder.Native("loop.wav"));
    ExpectTheOlderLoop(e, "found");
}

// Saved while the file is still missing, the waiting loop goes with the session: a reopen then a
// find applies it, and so does a reopen that finds the file back in its place.
TEST(FerriskImport, AnOlderLoopOverAMissingSampleOutlivesASessionSave)
{
    Testing::TempFolder folder;
    const std::string file = folder.Native("loop.wav");
    const std::u16string path(file.begin(), file.end());
    const std::vector<u8> bytes = OlderLoopPreset(path);
    Strova::Array<u8> session;
    u32 version = 0;
    {
        Rig rig;
        Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
        ASSERT_TRUE(rig.E().ImportChunk_v100(decoder));
        ASSERT_TRUE(rig.E().GetSample().missing);
        Strova::Data::Encoder encoder(session);
        version = rig.E().OnEncodeChunk(encoder);
    }
    const auto reopen = [&](EngineImpl& e) {
        Strova::Data::Decoder decoder(session.GetData(), session.GetSize());
        Strova::Array<wchar_t> error;
        return FromDisk(e, file, [&](auto) { return e.OnDecodeChunk(version, decoder, true, error); });
    };
    {
        Rig rig;
        ASSERT_TRUE(reopen(rig.E()));
        ASSERT_TRUE(rig.E().GetSample().missing);
        folder.Write("elsewhere.wav", SilentWav());
        Find(rig.E(), std::wstring(file.begin(), file.end()), folder.Native("elsewhere.wav"));
        ExpectTheOlderLoop(rig.E(), "reopened, then found");
    }
    folder.Write("loop.wav", SilentWav());
    Rig rig;
    ASSERT_TRUE(reopen(rig.E()));
    ExpectTheOlderLoop(rig.E(), "reopened with the file in place");
}

// The fuzz finding behind it: a note after such an import sounds only numbers.
TEST(FerriskImport, ANoteAfterAnImportOfWordsThatAreNoNumbersPlaysNumbers)
{
    Rig rig;
    bool read = false;
    ASSERT_TRUE(ImportFirstLayoutFinding(rig, "older_4_nan_params", read));
    rig.Key(Zove::kEventNoteOn, 0, 60);
    for (int block = 0; block < 8; ++block)
    {
        rig.Run(256);
        for (u32 i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(rig.left[i]) && std::isfinite(rig.right[i])) << "block " << block << " frame " << i;
    }
}
} // namespace FerriskTest

namespace FerriskTest
{
// Every layout that brings rows and cycles counts a change of both sets: the editor learns of
// new rows by that count alone, so its rings would otherwise keep showing the rows before.
TEST(FerriskImport, OlderPresetsCountAChangeOfTheRowsAndCycles)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    Testing::TempFolder folder;
    const Testing::PythonRun made = Testing::RunPython(kFixtures, {}, {folder.Path()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* file : {"v100.fvk", "v120.fvk", "v130.fvk", "v140.fvk", "v150.fvk"})
    {
        SCOPED_TRACE(file);
        Rig rig;
        EngineImpl& e = rig.E();
        const u32 rowsSeen = e.GetModulatorSet().GetChangeCount(), cyclesSeen = e.GetCycleSet().GetChangeCount();
        ASSERT_TRUE(Import(e, folder.Path() + "/" + file));
        EXPECT_NE(e.GetModulatorSet().GetChangeCount(), rowsSeen);
        EXPECT_NE(e.GetCycleSet().GetChangeCount(), cyclesSeen);
    }
}
} // namespace FerriskTest
