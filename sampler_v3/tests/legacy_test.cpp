/*
 * Builds chunks in three older layouts with a Python script and loads them into a sampler, to
 * check that groups, zones, labels and counters arrive as stored. Each scenario adds its own lines
 * to a shared script, whose hex output becomes the bytes given to the rig's Load. The version
 * number passed along must fit those bytes, as 0x3000000, 0x2004000 and 0x2000000 go with
 * differently laid out bodies. Where a load must fail, a save taken before it is compared with one
 * taken after, since the instrument has to come through unchanged.
 */
#include "sampler_v3/legacy.h"
#include "sampler_v3/registrations.h"
#include "sampler_v3/tests/support.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SamplerTest
{
namespace
{
using SamplerV3::GroupImpl;
using SamplerV3::ZoneImpl;

// The older layouts, written from their tables; each scenario prints its chunk in hex.
const char* const kWriter = R"(
import struct, sys
def djb2(s):
    h = 5381
    for c in s.encode(): h = (h * 33 + c) & 0xFFFFFFFF
    return h
def units(s): return b''.join(struct.pack('<H', ord(c)) for c in s)
def props(ts, tl, fade, flags, ls, ll, xf): return struct.pack('<iifIiif', ts, tl, fade, flags, ls, ll, xf)
def reg(entries):
    b = struct.pack('<H', len(entries))
    for k, v in sorted(entries): b += struct.pack('<II', k, len(v)) + v
    return b
def group_of(n): return [(djb2('Group'), struct.pack('<I', n))]
def zone(path, p, entries): return struct.pack('<H', len(path)) + units(path) + b'\0' + p + reg(entries)
def zone_oldest(path, p, pairs):
    b = struct.pack('<I', len(path)) + units(path) + b'\0' + p + struct.pack('<I', len(pairs))
    return b + b''.join(struct.pack('<II', k, v) for k, v in pairs)
def chunk(version, body): return struct.pack('<IH', len(body), version) + body
def older(body): return struct.pack('<I', len(body)) + b'\0' * 8 + body
# Version-0 bodies: the standard component (no label), an empty parameter list, no voice
# effects, no connections.
STANDARD0 = b'\0\0' + b'\0' * 4 + b'\0' * 4 + b'\0\0'
PARAMS0, FX0, MATRIX0 = b'\0\0', b'\0' * 4, b'\0\0'
P = props(10, 500, 0.0, 5, 20, 100, 0.0)
def out(b): print(b.hex())
)";

// Takes two digits a byte, so "0a1f" gives 0x0a and 0x1f. The bound i + 1 leaves out an odd last
// character, such as the line end that print adds.
ByteList FromHex(const std::string& hex)
{
    ByteList bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<u8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The scenario runs after the shared script and can use its helpers. It must call out just once: a
// line end between two outputs would shift the digit pairs.
ByteList Write(const std::string& scenario) { return FromHex(Testing::PythonOutput(std::string(kWriter) + scenario)); }

// Keeps the order of the group list and does not sort, so comparisons check the order of the
// groups as well as their identifiers.
std::vector<u16> Ids(const SamplerV3::ComponentImpl& c)
{
    std::vector<u16> ids;
    for (const SamplerV3::Group& g : c.groups)
        ids.push_back(g.id);
    return ids;
}

// Gives 0xFFFFFFFF when the set has no entry of that name. An entry shorter than four bytes fills
// the first bytes of the value and the rest stay zero.
u32 Word(const Strova::Data::Dynamic& set, const char* name)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(Strova::Djb2(name))), found);
    if (!found) return 0xFFFFFFFFu;
    const auto& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    u32 value = 0;
    std::memcpy(&value, bytes.GetData(), std::min<u32>(bytes.GetSize(), 4));
    return value;
}

// The stored trim and loop of a zone as its next save writes them.
SamplerV3::Detail::SampleProperties Saved(const SamplerV3::Zone& zone)
{
    // The properties must be the first thing Store writes, because the copy below starts at byte 0
    // of the encoded zone.
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    zone.Store(encoder);
    SamplerV3::Detail::SampleProperties p;
    std::memcpy(&p, bytes.GetData(), sizeof p);
    return p;
}

// Groups 5, 0 and 2; a zone without "Group", one of group 5 and one naming group 7, which the
// chunk lacks.
const char* const kThreeGroups = R"(
zones = struct.pack('<H', 3) + zone('a.wav', P, []) + zone('b.wav', P, group_of(5)) + zone('c.wav', P, group_of(0x10007))
body = struct.pack('<IBH', 0x1234, 4, 16) + zones + struct.pack('<H', 3)
body += struct.pack('<HB', 5, 3) + struct.pack('<HB', 0, 1) + struct.pack('<HB', 2, 0) + struct.pack('<H', 3)
group = chunk(0, reg([])) + chunk(0, PARAMS0) + chunk(0, FX0) + chunk(0, MATRIX0)
out(chunk(0, STANDARD0) + chunk(2, body) + group * 3)
)";
} // namespace

TEST(SamplerLegacy, TheOldComponentLayoutGivesEachGroupTheZonesThatNameIt)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // Only the standard component precedes the sampler's in the module.
    ASSERT_EQ(rig.engine->GetComponents().GetFirst()->GetNext(), &c);
    // Differs from the 0x1234 in the chunk, so the check after the load can tell flags that were
    // kept from flags that were read.
    c.sessionFlags = 0x55;
    ASSERT_TRUE(rig.Load(Write(kThreeGroups), false, 0x3000000)) << W(rig.messages);
    EXPECT_EQ(c.sessionFlags, 0x55u);
    EXPECT_EQ(c.numOutputs, 4u);
    EXPECT_EQ(c.GetPolyphony(), 16u);
    // Stored order, then the group the orphan named; the counter above every identifier.
    EXPECT_EQ(Ids(c), (std::vector<u16>{5, 0, 2, 7}));
    // The chunk stores a counter of 3, but the groups go up to 7, so the counter has to end at 7 +
    // 1.
    EXPECT_EQ(c.nextGroupId, 8u);
    EXPECT_NE(W(rig.messages).find(L"group 8"), std::wstring::npos) << W(rig.messages);
    // Takes a position in the list, not an identifier: group(3) is the group with identifier 7.
    // The walk has no end check, so the position must be below the number of groups.
    auto group = [&](u32 i) -> GroupImpl&
    {
        SamplerV3::Group* g = c.groups.GetFirst();
        while (i--)
            g = g->GetNext();
        return static_cast<GroupImpl&>(*g);
    };
    // By position: group 5 has b.wav, group 0 has a.wav, which names no group, and group 2 stays
    // empty. The last group was made for c.wav, whose entry 0x10007 counts as 7 because
    // identifiers keep 16 bits.
    ASSERT_EQ(group(0).zones.GetCount(), 1u);
    ASSERT_EQ(group(1).zones.GetCount(), 1u);
    EXPECT_EQ(group(2).zones.GetCount(), 0u);
    ASSERT_EQ(group(3).zones.GetCount(), 1u);
    const SamplerV3::Zone& b = *group(0).zones.GetFirst();
    EXPECT_EQ(W(b.sample->GetName()), L"b.wav");
    // The "Group" entry stays with the zone.
    EXPECT_EQ(Word(b.properties, "Group"), 5u);
    // The files are missing: their trim and loop survive into the next save.
    const SamplerV3::Detail::SampleProperties p = Saved(*group(1).zones.GetFirst());
    EXPECT_EQ(p.trimStart, 10);
    EXPECT_EQ(p.trimLength, 500);
    EXPECT_EQ(p.loopStart, 20);
    EXPECT_EQ(p.loopLength, 100);
    EXPECT_EQ(p.loopFlags, 5u);

    // With the session bool the flags are taken.
    ASSERT_TRUE(rig.Load(Write(kThreeGroups), true, 0x3000000));
    EXPECT_EQ(c.sessionFlags, 0x1234u);
    // And what was read saves and reads back in the current layout.
    const ByteList current = rig.Chunk();
    ChunkRig other;
    ASSERT_TRUE(other.Load(current));
    EXPECT_EQ(Ids(other.Component()), (std::vector<u16>{5, 0, 2, 7}));
}

TEST(SamplerLegacy, TheEngineLayoutReadsEachGroupsComponentBodies)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // Here a group's settings, parameters, effects and matrix follow its identifier and output
    // byte directly, without the length and version that chunk() puts before each body in the
    // newer layout. A body read at the wrong length would therefore shift all that comes after it.
    const ByteList chunk = Write(R"(
zones = struct.pack('<H', 2) + zone('a.wav', P, group_of(2)) + zone('b.wav', P, group_of(5))
settings = reg([(djb2('Output'), b'\x02')])
body = b'\0' * 4 + STANDARD0 + struct.pack('<IBBH', 0x99, 0, 6, 20) + zones + struct.pack('<H', 2)
body += struct.pack('<HB', 5, 1) + settings + PARAMS0 + FX0 + MATRIX0
body += struct.pack('<HB', 2, 4) + reg([(djb2('Output'), b'\x04')]) + PARAMS0 + FX0 + MATRIX0
out(body + struct.pack('<H', 9))
)");
    ASSERT_TRUE(rig.Load(chunk, true, 0x2004000)) << W(rig.messages);
    EXPECT_EQ(c.sessionFlags, 0x99u);
    EXPECT_EQ(c.numOutputs, 6u);
    EXPECT_EQ(c.GetPolyphony(), 20u);
    EXPECT_EQ(Ids(c), (std::vector<u16>{5, 2}));
    // The stored counter is already above the highest identifier, 5, and is taken as it stands.
    EXPECT_EQ(c.nextGroupId, 9u);
    // Both zones name a group the chunk has, so no group had to be added and there is nothing to
    // report.
    EXPECT_TRUE(rig.messages.Empty());
    // The settings body comes after the output byte and is what the group keeps.
    EXPECT_EQ(static_cast<GroupImpl&>(*c.groups.GetFirst()).GetOutput(), 2u);
    // The zones are stored in the opposite order to their groups, so matching them by position
    // instead of by identifier would fail here.
    EXPECT_EQ(W(c.groups.GetFirst()->zones.GetFirst()->sample->GetName()), L"b.wav");
    EXPECT_EQ(W(c.groups.GetLast()->zones.GetFirst()->sample->GetName()), L"a.wav");
}

TEST(SamplerLegacy, TheOldestLayoutKeepsLabelsAndPropertyListsAndEmptiesTheModuleLabel)
{
    ChunkRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    // Set beforehand so that the empty label after the load is an effect of the load and not the
    // starting state.
    rig.engine->GetStandard().SetLabel(Tessaline::Engine::WText(Strova::MakeView(L"mine")));
    // Label lengths count characters, not bytes: 3 is followed by the six bytes of 'abc'. Property
    // lists are a count and then pairs of key and 32-bit value, and a value comes back as a
    // four-byte array, so 42 is expected as 42, 0, 0, 0.
    const ByteList chunk = Write(R"(
zones = struct.pack('<H', 2) + zone_oldest('a.wav', P, []) + zone_oldest('b.wav', P, [(djb2('Group'), 3), (77, 5)])
body = b'\0' * 12 + STANDARD0 + b'\0' * 12 + struct.pack('<IBBH', 7, 0, 2, 8) + zones + struct.pack('<H', 2)
body += struct.pack('<HBI', 0, 1, 0) + struct.pack('<HBI', 3, 2, 3) + units('abc')
body += struct.pack('<H', 4) + b'\0' * 12 + struct.pack('<III', 1, 1234, 42)
for g in range(2):
    body += b'\0' * 12 + struct.pack('<III', 1, 555, 10 + g) + older(PARAMS0) + older(FX0) + older(MATRIX0)
out(body)
)");
    ASSERT_TRUE(rig.Load(chunk, false, 0x2000000)) << W(rig.messages);
    EXPECT_TRUE(rig.engine->GetStandard().GetLabel().Empty());
    EXPECT_EQ(Ids(c), (std::vector<u16>{0, 3}));
    EXPECT_EQ(c.nextGroupId, 4u);
    auto& first = static_cast<GroupImpl&>(*c.groups.GetFirst());
    auto& second = static_cast<GroupImpl&>(*c.groups.GetLast());
    // An empty label stores nothing; three characters store six bytes.
    EXPECT_EQ(first.GetSetting(SamplerV3::kGroupLabel), nullptr);
    const Strova::File::ByteArray* label = second.GetSetting(SamplerV3::kGroupLabel);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(ToBytes(label->GetValue()), (ByteList{'a', 0, 'b', 0, 'c', 0}));
    EXPECT_EQ(W(SamplerV3::GetLabel(second)), L"abc");
    // Property lists: the module's and each group's.
    Strova::Object* found = nullptr;
    rig.engine->OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(1234u)), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(ToBytes(static_cast<Strova::File::ByteArray*>(found)->GetValue()), (ByteList{42, 0, 0, 0}));
    // Cleared so that a failed second query cannot pass on the object the first one found.
    found = nullptr;
    second.settings->GetSet().OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(555u)), found);
    ASSERT_NE(found, nullptr);
    // The script stores 10 + g for group g, so 11 shows that the second group got its own list and
    // not the first one's.
    EXPECT_EQ(ToBytes(static_cast<Strova::File::ByteArray*>(found)->GetValue()), (ByteList{11, 0, 0, 0}));
    ASSERT_EQ(second.zones.GetCount(), 1u);
    EXPECT_EQ(second.zones.GetFirst()->GetProperty(77, DSP::Integral32(0)).AsInt(), 5);
    EXPECT_EQ(Saved(*second.zones.GetFirst()).trimLength, 500);
}

TEST(SamplerLegacy, EveryTruncationOfAnOlderChunkFailsAndKeepsTheInstrument)
{
    // One complete chunk for each layout, in the order of the versions array below, since both are
    // indexed by v.
    const ByteList chunks[3] = {Write(kThreeGroups), Write(R"(
zones = struct.pack('<H', 1) + zone('a.wav', P, [])
body = b'\0' * 4 + STANDARD0 + struct.pack('<IBBH', 1, 0, 2, 8) + zones + struct.pack('<H', 1)
out(body + struct.pack('<HB', 0, 1) + reg([(djb2('Output'), b'\x01')]) + PARAMS0 + FX0 + MATRIX0 + struct.pack('<H', 1))
)"),
                                Write(R"(
zones = struct.pack('<H', 1) + zone_oldest('a.wav', P, [(5, 6)])
body = b'\0' * 12 + STANDARD0 + b'\0' * 12 + struct.pack('<IBBH', 7, 0, 2, 8) + zones + struct.pack('<H', 1)
body += struct.pack('<HBI', 0, 1, 1) + units('x') + struct.pack('<H', 1) + b'\0' * 12 + struct.pack('<III', 1, 9, 9)
out(body + b'\0' * 12 + struct.pack('<III', 1, 555, 1) + older(PARAMS0) + older(FX0) + older(MATRIX0))
)")};
    const u32 versions[3] = {0x3000000, 0x2004000, 0x2000000};
    for (u32 v = 0; v < 3; ++v)
    {
        ChunkRig rig;
        // The whole chunk has to load first; otherwise the failures below could come from a bad
        // script rather than from the cut.
        ASSERT_TRUE(rig.Load(chunks[v], true, versions[v])) << std::hex << versions[v];
        // The instrument is loaded from its own save, so the reference bytes come from a state
        // that the current layout has already carried once.
        ASSERT_TRUE(rig.Load(rig.Chunk()));
        const ByteList before = rig.Chunk();
        // Runs from the empty chunk to the one that lacks just its last byte. The full length is
        // left out because it loads.
        for (std::size_t cut = 0; cut < chunks[v].size(); ++cut)
        {
            const ByteList part(chunks[v].begin(), chunks[v].begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(rig.Load(part, true, versions[v])) << std::hex << versions[v] << std::dec << " cut " << cut;
            // Stops the test at the first change, because later cuts would be compared with a
            // state that is already lost.
            ASSERT_EQ(rig.Chunk(), before) << std::hex << versions[v] << std::dec << " cut " << cut;
        }
    }
}

TEST(SamplerLegacy, DuplicateGroupIdentifiersFail)
{
    ChunkRig rig;
    const ByteList before = rig.Chunk();
    // Both groups are called 4. The rest is complete, with bodies for two groups and a counter of
    // 5, so the repeated identifier is what the load has to refuse.
    const ByteList chunk = Write(R"(
body = struct.pack('<IBH', 0, 8, 32) + struct.pack('<H', 0) + struct.pack('<H', 2)
body += struct.pack('<HB', 4, 0) + struct.pack('<HB', 4, 0) + struct.pack('<H', 5)
group = chunk(0, reg([])) + chunk(0, PARAMS0) + chunk(0, FX0) + chunk(0, MATRIX0)
out(chunk(0, STANDARD0) + chunk(2, body) + group * 2)
)");
    EXPECT_FALSE(rig.Load(chunk, true, 0x3000000));
    EXPECT_EQ(rig.Chunk(), before);
}

// The record's own "Group" entry says 9, yet the zone must land in the group passed in: the
// decoder does no lookup by identifier, which leaves the sorting of zones to its caller.
TEST(SamplerLegacy, AnOldestZoneRecordGoesStraightIntoTheGroupItIsGiven)
{
    ChunkRig rig;
    SamplerV3::Group& group = *rig.Component().groups.GetFirst();
    const ByteList bytes = Write("out(zone_oldest('a.wav', P, [(djb2('Group'), 9), (77, 5)]))");
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    SamplerV3::Zone* zone = SamplerV3::LegacyDecodeZone(group, decoder);
    ASSERT_NE(zone, nullptr);
    // The whole record must be consumed, or a following zone would be read from the wrong place.
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(&zone->group, &group);
    EXPECT_EQ(zone->GetProperty(77, DSP::Integral32(0)).AsInt(), 5);
    EXPECT_EQ(Saved(*zone).loopLength, 100);
    // Cut short: no zone.
    Strova::Data::Decoder cut(bytes.data(), 5);
    EXPECT_EQ(SamplerV3::LegacyDecodeZone(group, cut), nullptr);
    // Still the one zone decoded before: the failed attempt must not leave a half-read zone in the
    // group.
    EXPECT_EQ(group.zones.GetCount(), 1u);
}
} // namespace SamplerTest
