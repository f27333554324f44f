/*
 * Checks how the sampler's state is written to binary chunks and read back from three layouts,
 * against literal bytes and against Python scripts that pack and unpack the same records on their
 * own. A test sets up an engine in a Loader, writes it with Chunk, Body or ZoneRecord, and reads
 * bytes back through Loader::Load. Fixtures supplies ready-made chunks, named by layout and case,
 * to the tests of loading and of cut-off input. The Loader's constructor attaches the disk and
 * registers the tsmp file type, so a Loader has to exist before a sample is retrieved by path.
 */
#include "sampler/chunk.h"
#include "sampler/engine.h"
#include "sampler/tests/support.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Bytes = std::vector<u8>;
using Strova::s32;

// Two lowercase digits for each byte, high half first, so 0x2A becomes 2a. The expected literals
// are in this form, and the scripts turn it back with bytes.fromhex.
std::string Hex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes)
    {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Takes digits in pairs, the reverse of Hex. A single digit left at the end is dropped, and a pair
// such as zz makes std::stoi throw.
Bytes FromHex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Copies into a standard vector, which the EXPECT macros can compare and print.
Bytes ToBytes(const Strova::Array<u8>& a) { return Bytes(a.GetData(), a.GetData() + a.GetSize()); }

// The sampler component's body alone, without the size and version that precede it in a chunk. The
// expected 1 is the body's version, the same number the tests hand to OnDecode when they read such
// a body.
Bytes Body(const Sampler::ComponentImpl& c)
{
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    EXPECT_EQ(c.OnEncode(encoder), 1u);
    return ToBytes(out);
}

// The whole engine as a save writes it: a run of frames, each a 32-bit size, a 16-bit version and
// then that many bytes of body.
Bytes Chunk(const Sampler::Engine& engine)
{
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    EXPECT_EQ(engine.OnEncodeChunk(encoder), Sampler::kFileVersion);
    return ToBytes(out);
}

// One zone as it stands in a component body: a 16-bit unit count, the path in 16-bit units, one
// byte, 28 bytes of settings and the property list. For a path of n units the settings start at 2
// + 2 * n + 1, an offset that several tests compute.
Bytes ZoneRecord(const Sampler::Zone& zone)
{
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    Sampler::EncodeZone(zone, encoder);
    return ToBytes(out);
}

// Files of this kind load as 1000 silent mono frames.
bool LoadThousand(Strova::File::InStream&, DSP::Sample& sample)
{
    sample.SetSampleRate(44100.0f);
    return sample.Allocate(1, 1000);
}

// One sample file on disk, for zones read back by path; the folder goes at exit.
const Testing::TempFolder& Files()
{
    static const Testing::TempFolder folder;
    // The comma expression turns the write into an initialiser, so it runs once, on the first
    // call, and after the folder above it has been created.
    static const bool written = (folder.Write("a.tsmp", "frames"), true);
    (void)written;
    return folder;
}

// An engine rig that can also find files on disk and decode chunks. Tests that compare a state
// before and after a load use two of these, so nothing in the second engine can be left over from
// the first.
struct Loader : EngineRig<>
{
    Loader() : sample(MakeNamed(L"a.wav", 1000))
    {
        // The file system's lock is taken first because Attach asks for it as an argument.
        Strova::File::FileSystem::Lock lock(*files);
        disk->Attach(lock, true);
        DSP::Sample::RegisterFormat(Strova::MakeView(L"tsmp"), &LoadThousand);
    }
    // Retrieves the one file that Files writes, which loads through LoadThousand. A Loader has to
    // be alive by then, since its constructor makes the tsmp type known.
    static const DSP::Sample& OnDisk()
    {
        const std::string path = Files().Native("a.tsmp");
        // Widens byte by byte, which gives the right path as long as the temporary folder's name
        // is plain ASCII.
        const std::wstring wide(path.begin(), path.end());
        return DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(wide.c_str())));
    }
    // The default initialiser runs before the constructor's body, which attaches this locator.
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    // A sample with its frames in memory and the path as a mere name. No file has to exist, so a
    // zone can be given a trim that fits, be saved, and then be read back where its path leads
    // nowhere or to a bad file.
    static DSP::Sample* MakeNamed(const wchar_t* path, u32 frames)
    {
        return new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(path)), 44100.0f, 1, frames);
    }
    // Decodes a chunk into this rig's engine and returns what the engine reports. The version
    // chooses the layout, and session tells whether the stored session flags are taken over.
    bool Load(const Bytes& chunk, u32 version, bool session)
    {
        Strova::Data::Decoder decoder(chunk.data(), static_cast<u32>(chunk.size()));
        // Cleared first, so text found here afterwards belongs to this load. The test of cut
        // chunks reuses one rig and counts on that.
        messages = Strova::Array<wchar_t>();
        return engine->OnDecodeChunk(version, decoder, session, messages);
    }
    // Ids in list order, not sorted, so comparing them checks the order of the groups too.
    std::vector<u32> Ids() const
    {
        std::vector<u32> ids;
        for (const Sampler::Group& g : Component().groups)
            ids.push_back(g.id);
        return ids;
    }
    // Reads a property that holds two 32-bit numbers, such as a missing zone's trim. An absent
    // property gives -1 and -1, which no test expects, so it shows up as a mismatch. A property
    // that is present must hold at least eight bytes.
    std::pair<s32, s32> Pair(const Sampler::Zone& zone, Strova::Key key) const
    {
        Strova::Object* found = nullptr;
        zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), found);
        if (!found) return {-1, -1};
        s32 v[2];
        std::memcpy(v, static_cast<Strova::File::ByteArray*>(found)->GetValue().GetData(), 8);
        return {v[0], v[1]};
    }
    Strova::Reference<DSP::Sample, false> sample;
    Strova::Array<wchar_t> messages;
};

// Builds chunks of the three layouts, the current one from the parts of a fresh engine's chunk
// (its standard component and its group's four component chunks), one "name hex" line each.
const char* kFixtures = R"PY(
import struct, sys
ref = bytes.fromhex(sys.stdin.read().strip())
A = sys.argv[1]
frames, at = [], 0
while at < len(ref):
    size, version = struct.unpack_from('<IH', ref, at)
    frames.append(ref[at:at + 6 + size]); at += 6 + size
std_frame, parts = frames[0], frames[2:6]
# Version-0 bodies, as the older layouts hold them: the standard component without a label,
# properties of one entry, no parameters, no voice effects, no connections.
KEY = 0x0B88A9A8
std_body = b'\0' * 12
part_bodies = [struct.pack('<HII', 1, KEY, 1) + b'\1', b'\0\0', b'\0' * 4, b'\0\0']

def units(text): return b''.join(struct.pack('<H', ord(c)) for c in text)
def settings(trim, loop): return struct.pack('<iifIiif', trim[0], trim[1], 0.0, 0, loop[0], loop[1], 0.0)
def zone(path, trim=(0, 1000), loop=(0, 1000), props=()):
    out = struct.pack('<H', len(path)) + units(path) + b'\0' + settings(trim, loop) + struct.pack('<H', len(props))
    for key, value in props: out += struct.pack('<II', key, 4) + struct.pack('<I', value)
    return out
def legacy_zone(path, trim=(0, 1000), loop=(0, 1000), pairs=()):
    out = struct.pack('<I', len(path)) + units(path) + b'\0\0' + b'\0' + settings(trim, loop)
    out += struct.pack('<I', len(pairs)) + b''.join(struct.pack('<II', k, v) for k, v in pairs)
    return out
def head(flags, outputs=6, polyphony=12): return struct.pack('<IBH', flags, outputs, polyphony)
def current(zones, groups, counter, version=1, flags=0x55):
    body = head(flags) + struct.pack('<H', len(zones)) + b''.join(zones)
    body += struct.pack('<H', len(groups)) + b''.join(struct.pack('<HB', i, b) for i, b in groups)
    body += struct.pack('<H', counter)
    return std_frame + struct.pack('<IH', len(body), version) + body + b''.join(b''.join(parts) for _ in groups)
def v2004(zones, groups, counter, flags=0x55):
    out = b'\0' * 4 + std_body + struct.pack('<I', flags) + b'\0' + struct.pack('<BH', 6, 12)
    out += struct.pack('<H', len(zones)) + b''.join(zones) + struct.pack('<H', len(groups))
    for i, b in groups: out += struct.pack('<HB', i, b) + b''.join(part_bodies)
    return out + struct.pack('<H', counter)
def v2000(zones, groups, counter, pairs=(), flags=0x55):
    out = b'\0' * 12 + std_body + b'\0' * 12 + struct.pack('<I', flags) + b'\0' + struct.pack('<BH', 6, 12)
    out += struct.pack('<H', len(zones)) + b''.join(zones) + struct.pack('<H', len(groups))
    for i, b, label in groups:
        entry = struct.pack('<HBI', i, b, len(label)) + units(label) + b'\0\0'
        assert len(entry) == 9 + 2 * len(label)
        out += entry
    out += struct.pack('<H', counter) + b'\0' * 12 + struct.pack('<I', len(pairs))
    out += b''.join(struct.pack('<II', k, v) for k, v in pairs)
    for _ in groups:
        out += b'\0' * 12 + struct.pack('<I', 0)
        for body in part_bodies[1:]: out += struct.pack('<I', len(body)) + b'\0' * 8 + body
    return out
KEY = 0x0B88A9A8
assert len(legacy_zone('abc')) == 45
cases = {
  'v3': current([zone(A, (10, 100), (20, 50), [(KEY, 7)])], [(4, 2), (9, 9)], 10, version=7),
  'v3missing': current([zone('gone.wav', (10, 500), (20, 100))], [(0, 0)], 1),
  'v3trim': current([zone(A, (-5, 0), (0, 0))], [(0, 0)], 1),
  'v3dupe': current([], [(4, 0), (4, 1), (5, 0)], 2),
  'v2004': v2004([zone(A, (10, 100), (20, 50))], [(0, 0), (3, 9)], 4),
  'v2004dupe': v2004([], [(2, 0), (2, 1)], 1),
  'v2000': v2000([legacy_zone(A, (10, 100), (20, 50), [(KEY, 1), (KEY, 2)])],
                 [(0, 1, ''), (1, 2, 'Kick')], 2, [(KEY, 5)]),
  'v2000missing': v2000([legacy_zone('gone.wav', (10, 500), (20, 100))], [(0, 0, '')], 1),
}
for name, data in cases.items(): print(name, data.hex())
)PY";

// Runs the script above and collects its chunks by name. In the current layout it frames each
// component with size and version. The 2004 layout puts a group's four parts right behind that
// group's entry, while the 2000 layout keeps labels in the entries, counts path units in 32 bits
// and puts the parts after the engine's properties.
std::map<std::string, Bytes> Fixtures()
{
    Loader fresh;
    // The script cuts the fresh chunk into frames and reuses frame 0, the standard component, and
    // frames 2 to 5, the group's parts. Frame 1 is the sampler's own body, which the script builds
    // itself.
    const Testing::PythonRun run = Testing::RunPython(kFixtures, Hex(Chunk(*fresh.engine)), {Files().Native("a.tsmp")});
    EXPECT_EQ(run.status, 0) << run.err;
    // A failed run is reported above but does not stop here; it leaves the map short, so callers
    // that need all the chunks check its size.
    const std::string& out = run.out;
    std::map<std::string, Bytes> fixtures;
    std::istringstream lines(out);
    std::string name, hex;
    while (lines >> name >> hex)
        fixtures[name] = FromHex(hex);
    return fixtures;
}

// Has to equal KEY in the script, which stores its test properties under this number.
constexpr Strova::Key kKey{u32(0x0B88A9A8)};
} // namespace

// Our bytes, read back by a reader of their own.
TEST(SamplerV2Chunk, BodiesAndRecordsAsAStructReaderSeesThem)
{
    // A Loader also provides the in-memory sample a.wav, whose five-character name gives the sizes
    // expected below.
    Loader rig;
    Sampler::ComponentImpl& c = rig.Component();
    c.SetPolyphony(32);
    // Field by field: flags 00000000, outputs 08, polyphony 2000 (32, low byte first), no zones
    // 0000, one group 0100 with id 0000 and bus 00, and the id counter 0100.
    EXPECT_EQ(Hex(Body(c)), "00000000082000000001000000000100");
    auto* zone = new (Heap()) Sampler::Zone(c, *rig.sample);
    zone->SetTrim(10, 100);
    const Bytes record = ZoneRecord(*zone);
    // 2 for the count, 10 for the five units of a.wav, 1 byte, 28 of settings and 2 for an empty
    // property list make 43.
    EXPECT_EQ(record.size(), 43u);
    const std::string read = Testing::PythonOutput(R"PY(
import struct, sys
body = bytes.fromhex(sys.stdin.read().strip())
n, = struct.unpack_from('<H', body, 0)
path = ''.join(chr(c) for c in struct.unpack_from('<%dH' % n, body, 2))
at = 2 + 2 * n + 1
ts, tl, fade, flags, ls, ll, xf = struct.unpack_from('<iifIiif', body, at)
count, = struct.unpack_from('<H', body, at + 28)
print(path, ts, tl, ls, ll, count, len(body) - (at + 30))
)PY", Hex(record));
    // SetLoop was not called, yet the loop reads start 10 and length 1: setting the trim has moved
    // it to the trimmed start. The last 0 says that no bytes follow the properties.
    EXPECT_EQ(read, "a.wav 10 100 10 1 0 0\n");

    // Takes away the groups and brings the id counter to 0, while outputs and polyphony keep their
    // 8 and 32.
    c.Clear();
    const Bytes empty = Body(c);
    EXPECT_EQ(Hex(empty), "00000000082000000000000000");
    EXPECT_EQ(Testing::PythonOutput("import struct,sys\nb=bytes.fromhex(sys.stdin.read().strip())\n"
                                    "print(len(b), *struct.unpack('<IBHHHH', b))\n",
                                    Hex(empty)),
              "13 0 8 32 0 0 0\n");
    // Every body written reads back to the same bytes.
    Loader other;
    // The other engine starts with one group and the body holds none, so equal bytes also show
    // that decoding replaces the groups and does not add to them.
    Strova::Data::Decoder decoder(empty.data(), static_cast<u32>(empty.size()));
    other.Component().OnDecode(1, decoder, true);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_EQ(Body(other.Component()), empty);
}

// Loads each fixture into a fresh engine, runs the checks for that case, and then saves and
// reloads the result in the current layout.
TEST(SamplerV2Chunk, LayoutsLoad)
{
    const std::map<std::string, Bytes> fixtures = Fixtures();
    // The script defines eight chunks. Stopping here on a short map keeps fixtures.at below from
    // throwing.
    ASSERT_EQ(fixtures.size(), 8u);
    // The same fixture can appear twice, once as a preset and once as a session, because the two
    // differ in what becomes of the session flags.
    struct Case
    {
        const char* fixture;
        u32 version;
        bool session;
        std::function<void(Loader&)> check;
    };
    // The counter is compared before Create uses it up: it reads 10, the new group gets id 10.
    // That group stays, so the save made after these checks holds three groups.
    const auto idsAndCounter = [](Loader& rig)
    {
        EXPECT_EQ(rig.Ids(), (std::vector<u32>{4, 9}));
        EXPECT_EQ(rig.Component().groupIdCounter, 10u);
        EXPECT_EQ(rig.GroupAt(1).output, 9u); // as read, even above 7
        EXPECT_EQ(Sampler::Group::Create(*rig.engine).id, 10u);
        EXPECT_EQ(rig.Component().GetPolyphony(), 12u);
    };
    // A trim of 10 and 100 lies within the 1000 frames that the file loads with, so it has to
    // arrive unchanged.
    const auto zoneOnA = [](Loader& rig)
    {
        ASSERT_EQ(rig.Component().zones.GetCount(), 1u);
        const Sampler::Zone& z = *rig.Component().zones.GetFirst();
        EXPECT_EQ(z.ref.GetTrim(), (std::pair<s32, s32>(10, 100)));
    };
    // Shared by the current and the 2000 layout: with no file to be found, the stored trim and
    // loop have to survive as properties of the zone, whichever reader produced it.
    const auto missingKept = [](Loader& rig)
    {
        const Sampler::Zone& z = *rig.Component().zones.GetFirst();
        EXPECT_TRUE(z.IsMissing());
        EXPECT_EQ(rig.Pair(z, Sampler::kMissingTrim), (std::pair<s32, s32>(10, 500)));
        EXPECT_EQ(rig.Pair(z, Sampler::kMissingLoop), (std::pair<s32, s32>(20, 100)));
        // The save writes the file's values, not the placeholder's.
        Bytes record = ZoneRecord(z);
        // Six 32-bit values in file order: trim start, trim length, fade, flags, loop start, loop
        // length. That is why the loop is found at 4 and 5.
        s32 stored[6];
        // The path gone.wav has 8 units, so the settings start at 2 + 16 + 1 = 19.
        std::memcpy(stored, record.data() + 2 + 2 * 8 + 1, sizeof stored);
        EXPECT_EQ(stored[0], 10);
        EXPECT_EQ(stored[1], 500);
        EXPECT_EQ(stored[4], 20);
        EXPECT_EQ(stored[5], 100);
    };
    // The v3 chunk carries 7 as the version of its component frame and still loads. In v3trim a
    // start of -5 is raised to 0 and a length of 0 to 1, the shortest trim.
    const std::vector<Case> cases = {
        {"v3", Sampler::kFileVersion, false, [&](Loader& rig)
         {
             idsAndCounter(rig);
             zoneOnA(rig);
             EXPECT_EQ(rig.Component().sessionFlags, 0u); // a preset keeps the session's flags
             EXPECT_EQ(rig.Component().zones.GetFirst()->GetProperty(kKey, DSP::Integral32(0)).AsInt(), 7);
         }},
        {"v3", Sampler::kFileVersion, true, [](Loader& rig) { EXPECT_EQ(rig.Component().sessionFlags, 0x55u); }},
        {"v3missing", Sampler::kFileVersion, false, missingKept},
        {"v3trim", Sampler::kFileVersion, false, [](Loader& rig)
         { EXPECT_EQ(rig.Component().zones.GetFirst()->ref.GetTrim(), (std::pair<s32, s32>(0, 1))); }},
        {"v3dupe", Sampler::kFileVersion, false, [](Loader& rig)
         {
             // The stored ids are 4, 4 and 5 with a counter of 2. The first 4 stays; the second
             // becomes 6 and not 5, because a later group already has 5. The counter then moves
             // past the highest id, to 7.
             EXPECT_EQ(rig.Ids(), (std::vector<u32>{4, 6, 5}));
             EXPECT_EQ(rig.Component().groupIdCounter, 7u);
         }},
        {"v2004", 0x2004000, false, [&](Loader& rig)
         {
             EXPECT_EQ(rig.Ids(), (std::vector<u32>{0, 3}));
             EXPECT_EQ(rig.Component().groupIdCounter, 4u);
             EXPECT_EQ(rig.GroupAt(1).output, 9u);
             EXPECT_EQ(rig.Component().sessionFlags, 0u);
             zoneOnA(rig);
         }},
        {"v2004", 0x2004000, true, [](Loader& rig) { EXPECT_EQ(rig.Component().sessionFlags, 0x55u); }},
        {"v2004dupe", 0x2004000, false, [](Loader& rig)
         {
             // The second 2 becomes 3, and the stored counter of 1, which is too low, ends at 4.
             EXPECT_EQ(rig.Ids(), (std::vector<u32>{2, 3}));
             EXPECT_EQ(rig.Component().groupIdCounter, 4u);
         }},
        {"v2000", 0x2000000, true, [&](Loader& rig)
         {
             EXPECT_EQ(rig.Ids(), (std::vector<u32>{0, 1}));
             EXPECT_EQ(rig.Component().groupIdCounter, 2u);
             EXPECT_EQ(rig.Component().sessionFlags, 0x55u);
             zoneOnA(rig);
             // Two pairs of one key keep the second.
             EXPECT_EQ(rig.Component().zones.GetFirst()->GetProperty(kKey, DSP::Integral32(0)).AsInt(), 2);
             // A label stored with length 0 leaves the group with no label bytes.
             EXPECT_TRUE(rig.GroupAt(0).GetProperty(Sampler::kGroupLabel).GetSize() == 0);
             const Sampler::ByteView label = rig.GroupAt(1).GetProperty(Sampler::kGroupLabel);
             // Four characters at two bytes each; the terminator in the file is not part of the
             // property.
             ASSERT_EQ(label.GetSize(), 8u);
             EXPECT_EQ(std::memcmp(label.GetData(), "K\0i\0c\0k\0", 8), 0);
             EXPECT_EQ(rig.GroupAt(1).output, 2u);
             Strova::Object* found = nullptr;
             // The pair that stands after the id counter in this layout belongs to the engine, not
             // to a zone or group, so it is looked up there.
             rig.engine->OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), kKey), found);
             ASSERT_NE(found, nullptr);
             // The value is stored low byte first, so byte 0 holds the 5.
             EXPECT_EQ(static_cast<Strova::File::ByteArray*>(found)->GetValue()[0], 5u);
         }},
        {"v2000missing", 0x2000000, false, missingKept},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::string(k.fixture) + (k.session ? " session" : " preset"));
        Loader rig;
        ASSERT_TRUE(rig.Load(fixtures.at(k.fixture), k.version, k.session)) << W(rig.messages);
        k.check(rig);
        // Whatever was read, the next save is the current layout and reads back unchanged.
        const Bytes saved = Chunk(*rig.engine);
        // Read back as a session, so that the flags return as well; as a preset, a saved 0x55
        // would be left out and the bytes would differ.
        Loader again;
        ASSERT_TRUE(again.Load(saved, Sampler::kFileVersion, true)) << W(again.messages);
        EXPECT_EQ(Chunk(*again.engine), saved);
    }
}

// Feeds each proper prefix of a chunk to one engine that already has content. A load must
// therefore either succeed as a whole or leave nothing behind, since remains of one failed cut
// would spoil the comparison for the next.
TEST(SamplerV2Chunk, EveryCutFailsAndKeepsTheModel)
{
    const std::map<std::string, Bytes> fixtures = Fixtures();
    const std::pair<const char*, u32> layouts[] = {
        {"v3", Sampler::kFileVersion}, {"v2004", 0x2004000}, {"v2000", 0x2000000}};
    Loader rig;
    (new (Heap()) Sampler::Zone(rig.Component(), const_cast<DSP::Sample&>(Loader::OnDisk())))->SetTrim(10, 100);
    // Differs from the 0x55 in the fixtures, so flags taken over from a failed session load would
    // show.
    rig.Component().sessionFlags = 3;
    const Bytes before = Chunk(*rig.engine);
    for (const auto& [name, version] : layouts)
    {
        const Bytes& whole = fixtures.at(name);
        // Starts with an empty chunk and ends one byte short of the whole, so the complete chunk
        // is not among the inputs.
        for (std::size_t cut = 0; cut < whole.size(); ++cut)
        {
            const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_FALSE(rig.Load(part, version, true)) << name << " cut at " << cut;
            EXPECT_FALSE(rig.messages.Empty());
            const Bytes after = Chunk(*rig.engine);
            // Finds the first differing byte for the failure message; the comparison itself is the
            // assertion below.
            std::size_t d = 0;
            while (d < after.size() && d < before.size() && after[d] == before[d]) ++d;
            ASSERT_EQ(after, before) << name << " cut at " << cut << " differs at " << d << " of " << before.size();
        }
    }
    EXPECT_EQ(rig.Component().sessionFlags, 3u);

    // The component body alone: cut short, it leaves the component as it was.
    Bytes body = Body(rig.Component());
    // The body ends with the two-byte id counter, so the cut is met after the zones and groups
    // have been read, the latest point at which decoding can still fail.
    body.pop_back();
    Strova::Data::Decoder decoder(body.data(), static_cast<u32>(body.size()));
    rig.Component().OnDecode(1, decoder, true);
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_EQ(Chunk(*rig.engine), before);
}

// A file that is there but that no loader reads is waited for as a missing one: the zone's
// trim and loop survive the read, and written as read the chunk is the stored one.
TEST(SamplerV2Chunk, AnUnreadableSampleKeepsWhatItRead)
{
    Testing::TempFolder folder("sampler-unreadable");
    // 64 letters x have no header that a wave reader would accept, though the file exists and can
    // be opened.
    folder.Write("bad.wav", std::string(64, 'x'));
    const std::string native = folder.Native("bad.wav");
    const std::wstring path(native.begin(), native.end());
    Loader rig;
    // Carries the bad file's path but has 1000 frames in memory, which leaves room for the trim
    // and loop set below.
    Strova::Reference<DSP::Sample, false> sample(Loader::MakeNamed(path.c_str(), 1000));
    auto* zone = new (Heap()) Sampler::Zone(rig.Component(), *sample);
    zone->SetTrim(10, 500);
    zone->SetLoop(20, 100);
    const Bytes saved = Chunk(*rig.engine);

    Loader read;
    ASSERT_TRUE(read.Load(saved, Sampler::kFileVersion, true)) << W(read.messages);
    const Sampler::Zone& z = *read.Component().zones.GetFirst();
    // Tells this case from a file that is absent: here the load was tried and has failed.
    ASSERT_NE(z.ref.GetSample().GetLoadFailure(), nullptr);
    EXPECT_TRUE(z.IsMissing());
    {
        // Lives until the closing brace, so the chunk inside is written as read. The save further
        // down is made without it and must still carry the trim and loop.
        const DSP::Sample::AsRead asRead;
        EXPECT_EQ(Chunk(*read.engine), saved);
    }
    Loader again;
    ASSERT_TRUE(again.Load(Chunk(*read.engine), Sampler::kFileVersion, true)) << W(again.messages);
    const Bytes record = ZoneRecord(*again.Component().zones.GetFirst());
    s32 stored[6];
    // Skips the count, the path's units and one byte to reach the settings.
    std::memcpy(stored, record.data() + 2 + 2 * path.size() + 1, sizeof stored);
    EXPECT_EQ((std::vector<s32>{stored[0], stored[1], stored[4], stored[5]}), (std::vector<s32>{10, 500, 20, 100}));
}

// A missing file found again as one that no loader reads: the zone still waits, with what it was
// saved with, for a file that reads.
TEST(SamplerV2Chunk, AMissingSampleFoundUnreadableKeepsWaitingForAReadableOne)
{
    Testing::TempFolder folder("sampler-unreadable");
    folder.Write("bad.wav", std::string(64, 'x'));
    Loader rig;
    // No file of this name is written, so the first read finds nothing.
    Strova::Reference<DSP::Sample, false> sample(Loader::MakeNamed(L"gone.wav", 1000));
    auto* zone = new (Heap()) Sampler::Zone(rig.Component(), *sample);
    zone->SetTrim(10, 500);
    zone->SetLoop(20, 100);

    Loader read;
    ASSERT_TRUE(read.Load(Chunk(*rig.engine), Sampler::kFileVersion, true)) << W(read.messages);
    ASSERT_TRUE(read.Component().zones.GetFirst()->IsMissing());
    // Retrieve returns a const reference, while ResolveMissing takes a sample it may change.
    auto& bad = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(folder.Wide("bad.wav")));
    ASSERT_NE(bad.GetLoadFailure(), nullptr);
    Sampler::ResolveMissing(*read.Component().zones.GetFirst(), bad);
    // The zone now refers to the unreadable sample, yet the values it is waiting with must not be
    // used up by that.
    ASSERT_EQ(&read.Component().zones.GetFirst()->ref.GetSample(), &bad);

    // With 1000 frames, a trim of 10 and 500 and a loop of 20 and 100 fit, so they can be compared
    // exactly as they were set.
    Strova::Reference<DSP::Sample, false> good(Loader::MakeNamed(L"good.wav", 1000));
    Sampler::ResolveMissing(*read.Component().zones.GetFirst(), *good);
    const Sampler::Zone& found = *read.Component().zones.GetFirst();
    EXPECT_EQ(found.ref.GetTrim(), (std::pair<s32, s32>(10, 500)));
    EXPECT_EQ(found.ref.GetLoop(), (std::pair<s32, s32>(20, 100)));
}

// A sample path is stored as UTF-16 units: a character beyond U+FFFF as its surrogate pair, read
// back as that character, so the file is found again; a path of the basic plane keeps its units,
// and an older file's lone surrogate reads back as itself.
TEST(SamplerV2Chunk, SamplePathsComeBackAsTheyWereNamed)
{
    Testing::TempFolder folder("sampler-names");
    // The same characters as in the first case below, spelled as UTF-8 bytes for the file's name
    // on disk.
    folder.Write("emoji \xF0\x9F\x8E\xB9\xF0\x9F\xA5\x81 kick.tsmp", "frames");
    const std::string base = folder.Native() + "/";
    const std::wstring dir(base.begin(), base.end());
    struct Case
    {
        std::wstring path;
        Bytes units; // after the folder's
        bool found;
    };
    const Case cases[] = {
        {dir + L"emoji \U0001F3B9\U0001F941 kick.tsmp",
         {'e', 0, 'm', 0, 'o', 0, 'j', 0, 'i', 0, ' ', 0, 0x3C, 0xD8, 0xB9, 0xDF, 0x3E, 0xD8, 0x41, 0xDD, ' ', 0, 'k', 0,
          'i', 0, 'c', 0, 'k', 0, '.', 0, 't', 0, 's', 0, 'm', 0, 'p', 0},
         true},
        {dir + L"\u00E9\uFFFF.wav", {0xE9, 0, 0xFF, 0xFF, '.', 0, 'w', 0, 'a', 0, 'v', 0}, false},
        {dir + L"\xDC00.wav", {0x00, 0xDC, '.', 0, 'w', 0, 'a', 0, 'v', 0}, false},
    };
    for (const Case& k : cases)
    {
        Loader rig;
        // Follows the Loader, since the emoji file is read through the disk and the file type that
        // it sets up.
        auto& sample = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(Strova::Array<wchar_t>(k.path.c_str())));
        auto* zone = new (Heap()) Sampler::Zone(rig.Component(), sample);
        const Bytes record = ZoneRecord(*zone);
        // The folder's characters take one unit each and the table lists two bytes a unit, so a
        // surrogate pair counts as two.
        const u32 units = static_cast<u32>(dir.size() + k.units.size() / 2);
        ASSERT_GE(record.size(), 2 + 2 * units);
        EXPECT_EQ(record[0] | (record[1] << 8), units) << W(sample.GetName());
        EXPECT_EQ(Bytes(record.begin() + 2 + 2 * dir.size(), record.begin() + 2 + 2 * units), k.units);

        Loader read;
        ASSERT_TRUE(read.Load(Chunk(*rig.engine), Sampler::kFileVersion, true)) << W(read.messages);
        const Sampler::Zone& z = *read.Component().zones.GetFirst();
        EXPECT_EQ(W(z.ref.GetSample().GetName()), k.path);
        EXPECT_EQ(z.IsMissing(), !k.found) << W(z.ref.GetSample().GetName());
        const Bytes again = ZoneRecord(z);
        // The lower bound keeps the range inside a record that came back too short, which then
        // fails the comparison.
        EXPECT_EQ(Bytes(again.begin(), again.begin() + std::min(again.size(), 2 + 2 * std::size_t(units))),
                  Bytes(record.begin(), record.begin() + 2 + 2 * units));
    }
}

TEST(SamplerV2Chunk, OtherVersionsGoToTheHookAsParts)
{
    Loader rig;
    EXPECT_FALSE(rig.Load({}, 0x1000000, false)); // an empty list still asks the hook
    EXPECT_EQ(rig.engine->importCalls, 1u);
    EXPECT_EQ(rig.engine->importParts, 0u);
    // Two parts, each with a 32-bit size and eight more bytes ahead of its body: the first has
    // size 2 and the body AA BB, the second has size 0 and ends with its header.
    Bytes two = {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(rig.Load(two, 0x1000000, false));
    EXPECT_EQ(rig.engine->importCalls, 2u);
    EXPECT_EQ(rig.engine->importParts, 2u);
    two.pop_back(); // a part that runs past the end never reaches the hook
    EXPECT_FALSE(rig.Load(two, 0x1000000, false));
    // Still 2: the list is cut apart completely before the hook is called, so the intact first
    // part is not handed over either.
    EXPECT_EQ(rig.engine->importCalls, 2u);
}

TEST(SamplerV2Chunk, TheSaveRefusesWhatItsCountsCannotHold)
{
    Loader rig;
    // A path's units are counted in 16 bits, which reach 65535. Wrapped around, 70000 would be
    // stored as 4464 and the reader would take the rest of the path for settings.
    std::wstring longPath(70000, L'p');
    Strova::Reference<DSP::Sample, false> sample(
        new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(longPath.c_str())), 44100.0f, 1, 10));
    new (Heap()) Sampler::Zone(rig.Component(), *sample);
    Strova::Array<wchar_t> message;
    EXPECT_FALSE(Sampler::CheckEncodable(rig.Component(), message));
    EXPECT_FALSE(message.Empty());
    Testing::TempFolder folder;
    const std::wstring target = std::wstring(folder.Path().begin(), folder.Path().end()) + L"/x.tsl";
    // The same condition has to stop a save to a file, not just the check called directly.
    EXPECT_FALSE(rig.engine->Save(Strova::MakeView(target.c_str()), false));
}
} // namespace SamplerV2Test
