// The older states' records read by themselves, on states python builds byte by byte.
#include "zirv/legacy_state.h"

#include "sampler_v3/shared.h"
#include "zirv/tests/legacy_states.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Bytes = std::vector<u8>;

using State = ZirvTest::LegacyStateBytes;

// EXPECT_FALSE only records a failure, so when the script fails an empty map is returned and the
// later lookup in Get throws std::out_of_range.
std::map<std::string, State> States()
{
    auto states = ZirvTest::MakeLegacyStates("loop.wav");
    EXPECT_FALSE(states.empty()) << "python3 could not build the states";
    return states;
}

// Callers pass bytes owned by the suite's map, so whatever the parts refer to outlives the decoder
// that is local here. A failed split is recorded, but the array is still returned as it stands.
Array<SamplerV3::Shared::LegacyChunk> Split(const Bytes& bytes)
{
    Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    Array<SamplerV3::Shared::LegacyChunk> parts;
    EXPECT_TRUE(SamplerV3::Shared::SplitLegacyChunks(decoder, parts));
    return parts;
}

// Takes the decoder by value, so reading the length and the units leaves the caller's zone at its
// start. Each 16-bit unit is narrowed to a char, which is enough for the ASCII paths used here.
std::string Path(Data::Decoder zone)
{
    const u32 n = zone.Read<u32>();
    std::string path;
    for (u32 i = 0; i < n; ++i)
        path += char(zone.Read<u16>());
    return path;
}

// The script runs once for the whole suite; the tests share the resulting map and only read from
// it.
class LegacyState : public testing::Test
{
protected:
    static void SetUpTestSuite() { states = new std::map<std::string, State>(States()); }
    static void TearDownTestSuite() { delete states; }
    static const State& Get(const char* name) { return states->at(name); }
    static inline std::map<std::string, State>* states = nullptr;
};

TEST_F(LegacyState, TheOlderRecordReadsItsGroupsWithTheirTexts)
{
    const auto parts = Split(Get("v601").bytes);
    ASSERT_EQ(parts.GetSize(), Zirv::LegacyChunkCount(Zirv::kLegacyVersion601, 3));
    Zirv::LegacyState601 state;
    ASSERT_TRUE(Zirv::ReadLegacyState(parts[1].body, state));
    EXPECT_EQ(state.rootKey, 48);
    EXPECT_EQ(Path(state.zone), "loop.wav");
    // Path worked on a copy, so the zone still counts its 4-byte length and the 16 bytes of
    // "loop.wav" (8 units of 2 bytes), then 35 more bytes: 55 in all.
    EXPECT_EQ(state.zone.GetRemaining(), 4u + 16u + 3u + 28u + 4u);
    EXPECT_EQ(state.outputs, 4);
    EXPECT_EQ(state.polyphony, 7);
    ASSERT_EQ(state.groups.GetSize(), 3u);
    EXPECT_EQ(state.groups[0].position, 0);
    EXPECT_EQ(state.groups[1].output, 3) << "the output's low byte";
    EXPECT_EQ(state.groups[1].position, 300) << "after a record with a 4-unit text";
    EXPECT_EQ(state.groups[2].position, 600) << "after one with none";

    Zirv::LegacyState601 empty;
    ASSERT_TRUE(Zirv::ReadLegacyState(Split(Get("v601empty").bytes)[1].body, empty));
    EXPECT_TRUE(empty.groups.Empty());
    // With no groups two chunks remain, so index 1 still holds the state record.
    EXPECT_EQ(Zirv::LegacyChunkCount(Zirv::kLegacyVersion601, 0), 2u);
}

TEST_F(LegacyState, TheNewerRecordReadsEveryZoneAndGroup)
{
    const auto parts = Split(Get("v4601").bytes);
    ASSERT_EQ(parts.GetSize(), Zirv::LegacyChunkCount(Zirv::kLegacyVersion4601, 2));
    Zirv::LegacyState4601 state;
    ASSERT_TRUE(Zirv::ReadLegacyState(parts[1].body, state));
    EXPECT_EQ(state.outputs, 3);
    EXPECT_EQ(state.polyphony, 9);
    ASSERT_EQ(state.zones.GetSize(), 2u);
    EXPECT_EQ(Path(state.zones[0]), "first.wav");
    EXPECT_EQ(Path(state.zones[1]), "loop.wav");
    ASSERT_EQ(state.groupOutputs.GetSize(), 2u);
    EXPECT_EQ(state.groupOutputs[0], 1);
    EXPECT_EQ(state.groupOutputs[1], 2) << "after a record with a 1-unit text";

    Zirv::LegacyState4601 none;
    ASSERT_TRUE(Zirv::ReadLegacyState(Split(Get("v4601nogroups").bytes)[1].body, none));
    EXPECT_TRUE(none.groupOutputs.Empty());
    // This read goes into the object the previous one filled, so anything that read left in zones
    // must be gone for the check below to pass.
    ASSERT_TRUE(Zirv::ReadLegacyState(Split(Get("v4601nozones").bytes)[1].body, none));
    EXPECT_TRUE(none.zones.Empty());
    EXPECT_EQ(none.groupOutputs.GetSize(), 1u);
}

TEST_F(LegacyState, RecordsCutShortAreRefusedAtEveryLength)
{
    for (const char* name : {"v601", "v4601"})
    {
        const State& s = Get(name);
        const auto parts = Split(s.bytes);
        const Data::Decoder& whole = parts[1].body;
        // The older record's last two bytes are never read.
        const u32 needed = whole.GetRemaining() - (s.version == Zirv::kLegacyVersion601 ? 2 : 0);
        // Tries 0 up to needed - 1 bytes. The length needed itself is left out, since a record
        // that long lacks nothing the reader uses.
        for (u32 n = 0; n < needed; ++n)
        {
            // Same start as the whole record with a smaller size, so the reader meets valid
            // content up to the cut and has only the length to go by.
            Data::Decoder cut(whole.GetCursor(), n);
            bool ok;
            if (s.version == Zirv::kLegacyVersion601)
            {
                Zirv::LegacyState601 state;
                ok = Zirv::ReadLegacyState(cut, state);
            }
            else
            {
                Zirv::LegacyState4601 state;
                ok = Zirv::ReadLegacyState(cut, state);
            }
            EXPECT_FALSE(ok) << name << " cut to " << n;
        }
    }
}

TEST_F(LegacyState, SwitchesComeFromTheParameterListAndAbsentOnesStayAbsent)
{
    const auto parts = Split(Get("v601").bytes);
    using S = Zirv::LegacySwitches;
    const S first = Zirv::ReadLegacySwitches(parts[2].body);
    EXPECT_EQ(first.ampEnv, S::kOn);
    EXPECT_EQ(first.ampSustain, S::kOff);
    EXPECT_EQ(first.modSustain, S::kOff) << "only the lowest byte counts";
    const S second = Zirv::ReadLegacySwitches(parts[5].body);
    EXPECT_EQ(second.ampEnv, S::kOff);
    EXPECT_EQ(second.ampSustain, S::kOn);
    EXPECT_EQ(second.modSustain, S::kAbsent);
    // ReadLegacySwitches returns no success flag, so a list too short to read has to show in the
    // values: kAbsent, which stays distinct from a stored kOff.
    const S none = Zirv::ReadLegacySwitches(Data::Decoder(parts[2].body.GetCursor(), 10));
    EXPECT_EQ(none.ampEnv, S::kAbsent) << "a list cut short";
}
} // namespace
