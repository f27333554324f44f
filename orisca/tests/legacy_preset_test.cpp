/*
 * Feeds preset bytes written by a script into ImportPreset and checks what reaches the groups,
 * zones, parameters, effects, matrix and polyphony. A test describes a preset as JSON, Payload
 * turns that into bytes, Import decodes them into a Rig, and the result is mostly read through
 * Only, which expects a single group. On the failure side, a refused or truncated payload must
 * leave the engine's Snapshot equal to the one taken before. The OriscaEngineState tests enter
 * through OnDecodeChunk with version 0x501 instead, where several groups can come back.
 */
#include "orisca/tests/import_support.h"
#include "engine/registrations.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <cmath>

namespace OriscaTest
{
namespace
{
// The second argument picks the kind of bytes the script writes: "payload" for ImportPreset,
// "state" for the chunks given to OnDecodeChunk further down.
std::vector<u8> Payload(const std::string& description) { return Generate("legacy_preset.py", "payload", description); }

bool Import(Rig& rig, const std::vector<u8>& payload, u32* consumed = nullptr)
{
    Strova::Data::Decoder decoder(payload.data(), u32(payload.size()));
    const bool ok = rig.engine->ImportPreset(decoder);
    // Written whatever the result was, because the unknown-version check needs the cursor of a
    // refused import as well.
    if (consumed) *consumed = u32(decoder.GetCursor() - payload.data());
    return ok;
}

// The reference points at a group held by the rig, not into the local vector, so it stays good
// until the rig goes away or its groups are replaced.
const Group& Only(const Rig& rig)
{
    const std::vector<const Group*> groups = Groups(rig.Component());
    EXPECT_EQ(groups.size(), 1u);
    return *groups.front();
}

// An engine holding something to lose.
void Fill(Rig& rig)
{
    Group& g = rig.NewGroup(L"Before");
    OriscaX::SetKeyRange(OriscaX::AddZone(g, rig.FileSample(L"before.wav")), 60, 10, 5);
    // 12 is neither 32 nor 64, the polyphonies imports end with when none is taken from the
    // payload, so an import that leaked through would show.
    rig.Component().SetPolyphony(12);
}
} // namespace

TEST(OriscaLegacyPreset, GainMapsOntoTheNormalisedRange)
{
    // The empty entry makes "params" an empty list, so the first case gives the gain of a preset
    // that stores none. 12.0 lands on the top of the range and -50.0 on its bottom.
    const std::pair<const char*, float> cases[] = {{"", 0.7692308f}, {R"(["Gain", "f", 12.0])", 1.0f},
                                                   {R"(["Gain", "f", -50.0])", 0.0f}};
    for (const auto& [param, gain] : cases)
    {
        Rig rig;
        ASSERT_TRUE(Import(rig, Payload(std::string(R"({"version": 257, "params": [)") + param + "]}")));
        EXPECT_FLOAT_EQ(Param(Only(rig), "Gain").AsFloat(), gain) << param;
    }
}

TEST(OriscaLegacyPreset, ZonesTakePathsRangesAndRoots)
{
    Rig rig;
    ASSERT_TRUE(Import(rig, Payload(R"({"version": 131073, "polyphony": 40, "zones": [
        {"path": "a\\b//c", "low": 100, "count": 5, "root": 60, "lowVel": 10, "velCount": 20},
        {"path": "///x", "low": 30, "count": 0, "root": 2}]})")));
    EXPECT_EQ(rig.Component().GetPolyphony(), 40);
    const std::vector<const Zone*> zones = Zones(Only(rig));
    ASSERT_EQ(zones.size(), 2u);
    // Backslashes become slashes and doubled slashes collapse, but a leading pair is kept: "///x"
    // below loses one slash and becomes "//x".
    EXPECT_EQ(W(zones[0]->sample->GetName()), L"a/b/c");
    // The stored root counts from the low key. Here 100 + 60 = 160 is held at 127; the second zone
    // gives 30 + 2 = 32.
    EXPECT_EQ(OriscaX::GetRootKey(*zones[0]), 127);
    // One byte each, from the lowest up: low key, key count, low velocity, velocity count.
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[0]), 100u | 5u << 8 | 10u << 16 | 20u << 24);
    EXPECT_EQ(W(zones[1]->sample->GetName()), L"//x");
    EXPECT_EQ(OriscaX::GetRootKey(*zones[1]), 32);
    // A stored count of 0 comes back as 1. The mask drops the velocity bytes, which this zone's
    // description does not give.
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[1]) & 0xFFFF, 30u | 1u << 8);
    EXPECT_TRUE(zones[1]->sample->missing);
}

TEST(OriscaLegacyPreset, VersionsPickTheirSwitches)
{
    // One payload and what it must switch. The rows below are filled by position, so a new field
    // has to be added to each of them in the same order.
    struct Case
    {
        const char* description;
        bool sustain, ampEnv, mono, enabled;
        unsigned unison;
        u16 polyphony;
    };
    // Rows also pin what absent entries mean: mono off, group enabled, unison 1, and a polyphony
    // of 32 from version 257 on. The 5 stored in the first row must not get through.
    const Case cases[] = {
        // Version 1: "AHDSR" drives sustain, "Sustain" is ignored; polyphony is always 64.
        {R"({"version": 1, "polyphony": 5, "params": [["Sustain", "i", 0]]})", true, true, false, true, 1, 64},
        {R"({"version": 1, "params": [["AHDSR", "i", 0], ["EnvMode", "i", 256]]})", false, false, false, true, 1, 64},
        // Version 257: "Sustain" alone, off when absent.
        {R"({"version": 257, "params": [["AHDSR", "i", 1], ["Mono", "i", 1], ["Unison", "i", 3]]})", false, true,
         true, true, 3, 32},
        {R"({"version": 131329, "params": [["Sustain", "i", 1], ["AEnvOn", "i", 0], ["Enable", "i", 0]]})", true,
         false, false, false, 1, 32},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        ASSERT_TRUE(Import(rig, Payload(c.description))) << c.description;
        const Group& g = Only(rig);
        EXPECT_EQ(g.SustainEnabled(), c.sustain) << c.description;
        EXPECT_EQ(g.AmpEnvEnabled(), c.ampEnv) << c.description;
        EXPECT_EQ(OriscaX::MonoEnabled(g), c.mono) << c.description;
        EXPECT_EQ(OriscaX::Enabled(g), c.enabled) << c.description;
        EXPECT_EQ(OriscaX::GetUnison(g), c.unison) << c.description;
        EXPECT_EQ(rig.Component().GetPolyphony(), c.polyphony) << c.description;
    }
}

TEST(OriscaLegacyPreset, ParametersGoThroughTheRenamesAndUnknownNamesAreLoggedOnce)
{
    Rig rig;
    // Has to exist before Import runs, so that the messages written during the import are there to
    // be counted.
    Testing::CapturedChannel log(Zove::Core::GetLog());
    ASSERT_TRUE(Import(rig, Payload(R"({"version": 257, "params": [["MEnvAtk", "f", 0.25], ["Pitch", "f", 3.0],
        ["Wobble", "f", 1.0], ["Mono", "i", 1], ["Reverse", "i", 1]]})")));
    const Group& g = Only(rig);
    EXPECT_FLOAT_EQ(Param(g, "MEnv1Atk").AsFloat(), 0.25f);
    EXPECT_FLOAT_EQ(Param(g, "Pitch").AsFloat(), 3.0f);
    EXPECT_EQ(Param(g, "Reverse").AsUnsigned(), 1u);
    EXPECT_TRUE(OriscaX::MonoEnabled(g));
    EXPECT_EQ(log.Count("did not import Wobble"), 1);
    // The bare prefix is counted too: a total of 1 means Wobble is the only name reported, so
    // Mono, which ends up as a switch on the group, is not taken for an unknown parameter.
    EXPECT_EQ(log.Count("did not import"), 1);
    EXPECT_EQ(log.Count("*** import params ***"), 1);
}

// Stored words as the parameters' own edits leave them: held to the range, a real that is no
// number (or infinite) at its default, a switch other than 0 on; the shaper's and filter's too.
TEST(OriscaLegacyPreset, ParameterWordsAreHeldToTheirRanges)
{
    Rig rig;
    ASSERT_TRUE(Import(rig, Payload(R"({"version": 257, "params": [["Pitch", "f", 1e9], ["MEnvAtk", "f", NaN],
        ["AEnvAtk", "f", -Infinity], ["Reverse", "i", 5]]})")));
    const Group& g = Only(rig);
    const Zove::Param::Allocation& set = g.parameters->GetStorage();
    // Limits and defaults are looked up by the current name, MEnv1Atk rather than the stored
    // MEnvAtk, so the test does not repeat their numbers.
    const auto properties = [&](const char* name) -> const Zove::Param::Properties& { return set.GetProperties(ParamIndex(g, Strova::Key(name))); };
    EXPECT_FLOAT_EQ(Param(g, "Pitch").AsFloat(), properties("Pitch").max.AsFloat());
    // Backs up the line above: if the declared maximum were 1e9 or more, equality alone would not
    // prove that anything was held.
    EXPECT_LT(Param(g, "Pitch").AsFloat(), 1e9f);
    // Bits are compared, so only the exact default passes, not a value close to it.
    EXPECT_EQ(Param(g, "MEnv1Atk").bits, properties("MEnv1Atk").def.bits);
    EXPECT_EQ(Param(g, "AEnvAtk").bits, properties("AEnvAtk").def.bits);
    EXPECT_EQ(Param(g, "Reverse").AsUnsigned(), 1u);

    Rig effects;
    ASSERT_TRUE(Import(effects, Payload(R"({"version": 1, "params": [["FxOn", "i", 1], ["FltCut", "f", NaN],
        ["ShpDrv", "f", 40.0]]})")));
    const Group& e = Only(effects);
    const u32 page = e.voiceFx->GetPageBase();
    // The effect parameters are addressed as offsets from this page, so without one the reads
    // below would have no valid index.
    ASSERT_NE(page, Zove::VoiceFX::Component::kNoPage);
    const Zove::Param::Allocation& fx = e.parameters->GetStorage();
    // Offset 2 on the page is the filter cutoff and offset 1 the shaper drive. For the NaN only a
    // finite result is asked for, not a particular value.
    EXPECT_TRUE(std::isfinite(fx.GetValue(page + 2).AsFloat())) << "FltCut";
    EXPECT_LE(fx.GetValue(page + 1).AsFloat(), fx.GetProperties(page + 1).max.AsFloat()) << "ShpDrv";
}

TEST(OriscaLegacyPreset, EffectsFromParametersOrFromTheirBlock)
{
    {
        Rig rig;
        ASSERT_TRUE(Import(rig, Payload(R"({"version": 1})")));
        // With nothing stored the effects are on but hold no slots; it takes FxOn, as in the next
        // block, to create them.
        EXPECT_TRUE(Only(rig).voiceFx->Enabled());
        EXPECT_EQ(Only(rig).voiceFx->GetNumSlot(), 0u);
    }
    {
        Rig rig;
        ASSERT_TRUE(Import(rig, Payload(R"({"version": 131073, "params": [["FxOn", "i", 1], ["FltMode", "i", 2],
            ["FltCut", "f", 0.9]]})")));
        const Zove::VoiceFX::Component& fx = *Only(rig).voiceFx;
        // FxOn makes two slots, the shaper first and the filter second; FltMode then picks the
        // type of the second.
        ASSERT_EQ(fx.GetNumSlot(), 2u);
        EXPECT_EQ(fx.GetSlot(0).type, Tessaline::Engine::kFxShape);
        EXPECT_EQ(fx.GetSlot(1).type, Tessaline::Engine::kFxHP12);
        Rig other;
        ASSERT_TRUE(Import(other, Payload(R"({"version": 1, "params": [["FxOn", "i", 1], ["FltMode", "i", 4]]})")));
        // Mode 4 leaves a default-constructed key as the type, where mode 2 gave kFxHP12.
        EXPECT_EQ(Only(other).voiceFx->GetSlot(1).type, Strova::Key());
        const Zove::Param::Allocation& set = Only(rig).parameters->GetStorage();
        const u32 p = fx.GetPageBase();
        // Only FltCut was stored, so offset 2 carries 0.9 and the other three show the 0.5 used
        // for absent words.
        EXPECT_FLOAT_EQ(set.GetValue(p).AsFloat(), 0.5f);
        EXPECT_FLOAT_EQ(set.GetValue(p + 1).AsFloat(), 0.5f);
        EXPECT_FLOAT_EQ(set.GetValue(p + 2).AsFloat(), 0.9f);
        EXPECT_FLOAT_EQ(set.GetValue(p + 3).AsFloat(), 0.5f);
    }
    {
        // Six stored slots: the page holds four.
        Rig rig;
        ASSERT_TRUE(Import(rig, Payload(R"({"version": 257, "fx": {"on": 0, "slots": [["AM", 3, 7], ["SmpR", 0, 0],
            ["Notch", 1, 0], ["BitD", 1, 0], ["LP", 1, 0], ["HP", 1, 0]]}})")));
        const Zove::VoiceFX::Component& fx = *Only(rig).voiceFx;
        EXPECT_FALSE(fx.Enabled());
        ASSERT_EQ(fx.GetNumSlot(), 4u);
        EXPECT_EQ(fx.GetSlot(0).type, Tessaline::Engine::kFxAM);
        // The stored 3 comes back as 1, while the third number, 7, is kept as it is.
        EXPECT_EQ(fx.GetSlot(0).enabled, 1);
        EXPECT_EQ(fx.GetSlot(0).properties, 7);
        EXPECT_EQ(fx.GetSlot(1).type, Tessaline::Engine::kFxSampleRate);
        EXPECT_EQ(fx.GetSlot(1).enabled, 0);
        // Notch has no type here but still takes its place, so BitD stays in slot 3 instead of
        // moving up. LP and HP fall past the fourth slot and are dropped.
        EXPECT_EQ(fx.GetSlot(2).type, Strova::Key());
        EXPECT_EQ(fx.GetSlot(3).type, Tessaline::Engine::kFxBitDepth);
    }
}

TEST(OriscaLegacyPreset, MatrixEntriesAreRenamedOrDropped)
{
    Rig rig;
    ASSERT_TRUE(Import(rig, Payload(R"({"version": 131329, "matrix": [[1, "Note", "Drive", 0.5],
        [1, "Poly3", "Pitch", 0.25], [0, "PB", "Amp", 1.0], [1, "Velocity", "Gain", 1.0], [1, "Nothing", "Pan", 1.0]]})")));
    const Zove::Matrix::Component& m = *Only(rig).matrix;
    // Two of five entries survive and close up in stored order. Dropped are the one whose first
    // field is 0, the one aimed at Gain and the one whose source is Nothing. The count is asserted
    // because the lines below index by it.
    ASSERT_EQ(m.GetNumConnection(), 2u);
    EXPECT_EQ(m.GetConnection(0).source, SamplerV3::kSrcPoly1);
    EXPECT_EQ(m.GetConnection(0).dest, SamplerV3::kDstFX[0]);
    EXPECT_FLOAT_EQ(m.GetConnection(0).amount, 0.5f);
    EXPECT_EQ(m.GetConnection(1).source, SamplerV3::kSrcRandom1);
    EXPECT_EQ(m.GetConnection(1).dest, SamplerV3::kDstPitch);
}

TEST(OriscaLegacyPreset, TheCursorEndsAtTheStoredBodySize)
{
    // The delta shifts the size written in the payload away from the real one. The ten trailing
    // bytes give -3 something to cut that the import can do without.
    for (int delta : {-3, 0, 5})
    {
        Rig rig;
        const std::vector<u8> payload =
            Payload(R"({"version": 257, "trailing": 10, "size_delta": )" + std::to_string(delta) + "}");
        u32 consumed = 0;
        ASSERT_TRUE(Import(rig, payload, &consumed));
        // For a 100-byte payload the three deltas expect 97, 100 and 100. The -3 wraps when
        // converted to size_t, and the sum still comes out three lower.
        EXPECT_EQ(consumed, std::min<size_t>(payload.size(), payload.size() + delta)); // a size past the end stops at it
    }
    // An unknown version reads nothing and changes nothing.
    Rig rig;
    Fill(rig);
    const std::vector<u8> before = Snapshot(*rig.engine);
    const std::vector<u8> payload = Payload(R"({"version": 2})");
    u32 consumed = 0;
    EXPECT_FALSE(Import(rig, payload, &consumed));
    // Although the import is refused, the cursor stands behind the whole body and not at its
    // start.
    EXPECT_EQ(consumed, payload.size());
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

TEST(OriscaLegacyPreset, APayloadCutAnywhereChangesNothing)
{
    // The description has an entry in each section, so the cuts also fall inside zones,
    // parameters, effects and matrix, for each version these tests import.
    for (const char* version : {"1", "257", "131073", "131329"})
    {
        const std::vector<u8> payload = Payload(std::string(R"({"version": )") + version + R"(, "zones": [{"path": "a"}],
            "params": [["Gain", "f", 1.0]], "fx": {"slots": [["AM", 1, 0]]}, "matrix": [[1, "PB", "Pitch", 1.0]]})");
        Rig rig;
        Fill(rig);
        const std::vector<u8> before = Snapshot(*rig.engine);
        for (u32 n = 0; n < payload.size(); ++n)
        {
            // The prefix gets a vector of its own, so the bytes after the cut are not sitting
            // behind it to be read by mistake.
            const std::vector<u8> cut(payload.begin(), payload.begin() + n);
            EXPECT_FALSE(Import(rig, cut)) << version << " cut at " << n;
        }
        // One comparison after the loop is enough because the cuts share this rig: a change made
        // by an earlier one would still be there.
        EXPECT_EQ(Snapshot(*rig.engine), before) << version;
        // Shows that the refusals came from the cutting and not from the description.
        EXPECT_TRUE(Import(rig, payload)) << version;
    }
}

TEST(OriscaLegacyPreset, OneUndoBringsThePreviousInstrumentBack)
{
    Rig rig;
    Fill(rig);
    rig.network->Refresh();
    const std::vector<u8> before = Snapshot(*rig.engine);
    ASSERT_TRUE(Import(rig, Payload(R"({"version": 257, "zones": [{"path": "a"}, {"path": "b"}]})")));
    // Without this check an import that did nothing would pass the comparison after the undo.
    ASSERT_NE(Snapshot(*rig.engine), before);
    rig.network->Undo();
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

TEST(OriscaEngineState, GroupsZonesAndSectionsComeBack)
{
    Rig rig;
    DSP::Sample& tone = rig.FileSample(L"tone.wav", 1000);
    // Copied character by character into the JSON, which holds for plain ASCII paths. The real
    // path is needed so that the zone finds its 1000-frame file.
    const std::string path(tone.GetName().GetData(), tone.GetName().GetData() + tone.GetName().GetSize());
    const std::vector<u8> bytes = Generate("legacy_preset.py", "state", R"({"polyphony": 48, "groups": [
        {"output": 2, "label": "Low", "zones": [{"path": ")" + path + R"(", "start": 10.9, "length": 500.5,
          "fade": 0.25, "loop": 7, "loopStart": 20, "loopLength": 100, "root": 40, "low": 30, "count": 12,
          "lowVel": 5, "velCount": 50, "gain": 0.5}], "params": [["Mono", "i", 1]],
          "fx": {"on": 1, "slots": [["LP", 1, 0]]}, "matrix": [[1, "LFO1", "Pan", 0.5]]},
        {"zones": [{"path": "missing.wav", "start": 10, "length": 20}]}]})");
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(rig.engine->OnDecodeChunk(0x501, decoder, false, error));
    EXPECT_EQ(rig.Component().GetPolyphony(), 48);
    const std::vector<const Group*> groups = Groups(rig.Component());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(W(SamplerV3::GetLabel(*groups[0])), L"Low");
    // rfind with position 0 tests only the start of the string: a group stored without a label
    // gets one beginning with "Group ".
    EXPECT_EQ(W(SamplerV3::GetLabel(*groups[1])).rfind(L"Group ", 0), 0u);
    EXPECT_EQ(groups[0]->GetOutput(), 2);
    EXPECT_TRUE(OriscaX::MonoEnabled(*groups[0]));
    EXPECT_FALSE(OriscaX::MonoEnabled(*groups[1]));
    EXPECT_EQ(groups[0]->voiceFx->GetSlot(0).type, Tessaline::Engine::kFxLP12);
    ASSERT_EQ(groups[0]->matrix->GetNumConnection(), 1u);
    EXPECT_EQ(groups[0]->matrix->GetConnection(0).source, SamplerV3::kSrcLfo[0]);
    const Zone& zone = *groups[0]->zones.GetFirst();
    // Fractions are cut, not rounded: 10.9 becomes 10 and 500.5 becomes 500.
    EXPECT_EQ(zone.GetTrim(), (SamplerV3::FrameRange{10, 500}));
    EXPECT_TRUE(zone.LoopEnabled());
    // The stored loop value 7 turns on all three switches: loop, flip and release.
    EXPECT_TRUE(zone.LoopFlipEnabled());
    EXPECT_TRUE(zone.LoopReleaseEnabled());
    EXPECT_EQ(zone.GetLoop(), (SamplerV3::FrameRange{20, 100}));
    // Unlike in the presets above, the root is a key of its own here: 40 stays 40 and is not added
    // to the low key 30.
    EXPECT_EQ(OriscaX::GetRootKey(zone), 40);
    EXPECT_EQ(OriscaX::GetKeyVelRange(zone), 30u | 12u << 8 | 5u << 16 | 50u << 24);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(zone, OriscaX::kZoneAmp, 0.0f), 0.5f);
    EXPECT_TRUE(groups[1]->zones.GetFirst()->sample->missing);

    // Other versions are not this reader's; cut chunk lists change nothing.
    const std::vector<u8> before = Snapshot(*rig.engine);
    const SamplerV3::Engine::LegacyChunk none[1] = {};
    EXPECT_FALSE(rig.Impl().OnImportLegacy(0x500, Strova::ArrayViewOfType<const SamplerV3::Engine::LegacyChunk>(none, 1),
                                           false, error));
    // Stops one byte short of the full size, since the complete chunk was accepted above. The
    // snapshot is of that loaded state, so the cuts must leave both groups alone.
    for (u32 n = 0; n < bytes.size(); ++n)
    {
        Strova::Data::Decoder cut(bytes.data(), n);
        EXPECT_FALSE(rig.engine->OnDecodeChunk(0x501, cut, false, error)) << n;
    }
    EXPECT_EQ(Snapshot(*rig.engine), before);
}
} // namespace OriscaTest

namespace OriscaTest
{
// An older state names a sample that is not there: its zone keeps the stored trim and loop
// for the file, and a save and reopen bring them back, not the stand-in's lengths.
TEST(OriscaEngineState, AZoneOnAMissingSampleKeepsItsStoredTrimAndLoopThroughASave)
{
    Rig rig;
    const std::vector<u8> bytes = Generate("legacy_preset.py", "state", R"({"groups": [{"zones": [
        {"path": "/nowhere/missing.wav", "start": 1000, "length": 5000, "loop": 1, "loopStart": 1200,
         "loopLength": 300}]}]})");
    Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(rig.engine->OnDecodeChunk(0x501, decoder, false, error));
    Rig reopened;
    ASSERT_TRUE(Reopen(rig, reopened));
    const std::vector<const Group*> groups = Groups(reopened.Component());
    ASSERT_EQ(groups.size(), 1u);
    const Zone& zone = *groups[0]->zones.GetFirst();
    ASSERT_TRUE(SamplerV3::WaitsForFile(*zone.sample));
    // With no file to apply them to, the ranges wait on the zone under these names and must hold
    // the stored numbers after the save. Whether the loop is on is kept on the zone itself.
    EXPECT_EQ(Pending(zone, "MissingTrim"), (SamplerV3::FrameRange{1000, 5000}));
    EXPECT_EQ(Pending(zone, "MissingLoop"), (SamplerV3::FrameRange{1200, 300}));
    EXPECT_TRUE(zone.LoopEnabled());
}
} // namespace OriscaTest
