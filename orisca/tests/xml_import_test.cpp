/*
 * Feeds short XML documents to ImportXML and checks the groups, zones, parameters, effects and
 * connections that come out. A test builds a Rig, passes its text through ImportText, then reads
 * the component back with the same accessors that the rest of the code uses. The later tests also
 * save and reopen the rig, so they cover what is stored for a zone whose sample file is absent as
 * well as what is live after the import. Refused documents are checked by comparing engine
 * snapshots taken before and after.
 */
#include "orisca/tests/import_support.h"
#include "orisca/xml_import.h"

#include <gtest/gtest.h>

namespace OriscaTest
{
namespace
{
// Besides passing on the result, this checks with every import, accepted or refused, that the
// stream ends up where it started: the remaining count is unchanged and the position is back at 0.
bool ImportText(Rig& rig, const std::string& text)
{
    Strova::File::InStream stream = Strova::File::ReadMemory(
        Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
    const Strova::u64 remaining = stream.remaining;
    const bool ok = OriscaX::ImportXML(rig.engine->GetOwnAccess(), stream);
    EXPECT_EQ(stream.remaining, remaining);
    EXPECT_EQ(stream.file->GetPosition(), 0u);
    return ok;
}

// Puts a group, a zone and a polyphony of 12 in place, so that a refused import that cleared the
// groups or wrote its default of 32 would show in the snapshot.
void Fill(Rig& rig)
{
    Group& g = rig.NewGroup(L"Before");
    OriscaX::AddZone(g, rig.FileSample(L"before.wav"));
    rig.Component().SetPolyphony(12);
}
} // namespace

TEST(OriscaXmlImport, GroupsAndZonesTakeTheirAttributes)
{
    Rig rig;
    const DSP::Sample& tone = rig.FileSample(L"tone.wav", 500);
    // The sample's own name becomes the path attribute, which is the text ImportZones hands to
    // Sample::Retrieve.
    const std::string path(tone.GetName().GetData(), tone.GetName().GetData() + tone.GetName().GetSize());
    // The values sit on or past the limits on purpose: numbers too wide for their fields, a root
    // key above 127, a key range running past the last key, a switch in the wrong case, an element
    // that is not a group, and an empty group for the defaults.
    ASSERT_TRUE(ImportText(rig, R"(<Orisca polyphony="65600">
  <Other label="skipped"/>
  <Group label="Keys" choke="3" cycle="2" output="258" sustain="On" amp-env="on" unison="3" mono="on">
    <Zones>
      <Zone path=")" + path + R"(" root="50" key-start="20" vel-start="10" vel-range="30" start="100" range="300"
            loop="on" loop-release="on" tune="1.5" amp="0.5" pan="-0.25"/>
    </Zones>
    <Zones><Zone root="200" key-start="120" key-range="40" range="7"/></Zones>
  </Group>
  <Group/>
</Orisca>)"));
    EXPECT_EQ(rig.Component().GetPolyphony(), 64); // 16 bits of it
    const std::vector<const Group*> groups = Groups(rig.Component());
    ASSERT_EQ(groups.size(), 2u);
    const Group& g = *groups[0];
    EXPECT_EQ(W(SamplerV3::GetLabel(g)), L"Keys");
    // Choke 3 fills the low half and cycle 2 the high half, giving 0x20003.
    EXPECT_EQ(OriscaX::GetVoiceGroups(g), 3u | 2u << 16);
    // The output is cut to 8 bits: 258 is 256 + 2, so 2 is left.
    EXPECT_EQ(g.GetOutput(), 2u);
    // Only the exact text "on" counts as on, so "On" switches sustain off although an absent
    // attribute would leave it on, as the second group shows below.
    EXPECT_FALSE(g.SustainEnabled());
    EXPECT_TRUE(g.AmpEnvEnabled());
    EXPECT_EQ(OriscaX::GetUnison(g), 3u);
    EXPECT_TRUE(OriscaX::MonoEnabled(g));
    EXPECT_TRUE(groups[1]->SustainEnabled());
    EXPECT_FALSE(OriscaX::MonoEnabled(*groups[1]));

    const std::vector<const Zone*> zones = Zones(g);
    ASSERT_EQ(zones.size(), 2u);
    const Zone& z = *zones[0];
    EXPECT_EQ(OriscaX::GetRootKey(z), 50);
    // A start without its range keeps the full key range.
    EXPECT_EQ(OriscaX::GetKeyVelRange(z), 0u | 128u << 8 | 10u << 16 | 30u << 24);
    EXPECT_EQ(z.GetTrim(), (SamplerV3::FrameRange{100, 300}));
    EXPECT_TRUE(z.LoopEnabled());
    EXPECT_TRUE(z.LoopReleaseEnabled());
    EXPECT_FALSE(z.LoopFlipEnabled());
    // The document gives no loop range, so the importer passes {0, 0}; the zone holds that inside
    // its trim of {100, 300}, which leaves one frame at 100.
    EXPECT_EQ(z.GetLoop().start, 100);
    EXPECT_EQ(z.GetLoop().length, 1);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(z, OriscaX::kZonePitch, 0), 1.5f);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(z, OriscaX::kZoneAmp, 0), 0.5f);
    EXPECT_FLOAT_EQ(OriscaX::GetFloatProperty(z, OriscaX::kZonePan, 0), -0.25f);
    const Zone& n = *zones[1];
    EXPECT_EQ(OriscaX::GetRootKey(n), 127);
    // Key 120 leaves room for 128 - 120 = 8 keys, so the asked width of 40 is cut to 8.
    EXPECT_EQ(OriscaX::GetKeyVelRange(n) & 0xFFFF, 120u | 8u << 8);
    // A zone without a path is still created, on the engine's null sample.
    EXPECT_EQ(n.sample.Get(), &Tessaline::Engine::GetNullSampler().GetSample());
}

TEST(OriscaXmlImport, ParametersEffectsAndModulation)
{
    Rig rig;
    // Lfo2Spd carries its value under "v" because the importer takes the first text of the element
    // whatever the attribute is called. The empty M and the empty FX check what missing attributes
    // and children turn into.
    ASSERT_TRUE(ImportText(rig, R"(<Orisca><Group>
  <Params><Gain value="0.75" type="9"/><Reverse value="1"/><Glide value="0.5"/><AEnvAtk/><Lfo2Spd v="0.125"/></Params>
  <FX enabled="off"><Chorus/></FX>
  <Modulation><M src="Velocity" dest="Pitch" value="0.5"/><M enabled="off" src="CC1" dest="Amp"/><M/></Modulation>
</Group><Group><FX/></Group></Orisca>)"));
    // No polyphony attribute, so the importer's default applies.
    EXPECT_EQ(rig.Component().GetPolyphony(), 32);
    const std::vector<const Group*> groups = Groups(rig.Component());
    ASSERT_EQ(groups.size(), 2u);
    const Group& g = *groups[0];
    EXPECT_NEAR(Param(g, "Gain").AsFloat(), 0.75f, 1e-4f);
    EXPECT_EQ(Param(g, "Reverse").AsUnsigned(), 1u);
    // Only the core's parameter names are settable; an element without attributes reads its tag.
    EXPECT_NE(Param(g, "Glide").AsFloat(), 0.5f);
    // With no attribute to read, the text converted is the tag "AEnvAtk" itself, which is no
    // number and gives 0.
    EXPECT_FLOAT_EQ(Param(g, "AEnvAtk").AsFloat(), 0.0f);
    EXPECT_FLOAT_EQ(Param(g, "Lfo2Spd").AsFloat(), 0.125f);
    // The switch on FX covers the whole chain, while Chorus has its own and stays on because it
    // names none.
    EXPECT_FALSE(g.voiceFx->Enabled());
    ASSERT_EQ(g.voiceFx->GetNumSlot(), 1u);
    EXPECT_EQ(g.voiceFx->GetSlot(0).type, Strova::Key("Chorus"));
    EXPECT_EQ(g.voiceFx->GetSlot(0).enabled, 1);
    EXPECT_EQ(groups[1]->voiceFx->GetNumSlot(), 0u);
    const Zove::Matrix::Component& m = *g.matrix;
    ASSERT_EQ(m.GetNumConnection(), 3u);
    EXPECT_EQ(m.GetConnection(0).source, SamplerV3::kSrcVelocity);
    EXPECT_EQ(m.GetConnection(0).dest, SamplerV3::kDstPitch);
    EXPECT_EQ(m.GetConnection(0).enabled, 1);
    EXPECT_EQ(m.GetConnection(1).enabled, 0);
    // A connection without src and dest is kept, with default keys on both ends.
    EXPECT_EQ(m.GetConnection(2).source, Strova::Key());
    EXPECT_EQ(m.GetConnection(2).dest, Strova::Key());
}

// Texts as the parameters' own edits leave them: held to the range, an infinite real at its
// default, a switch other than 0 on.
TEST(OriscaXmlImport, ParameterTextsAreHeldToTheirRanges)
{
    Rig rig;
    // Sixty nines are far beyond the largest float, about 3.4e38, so the speed becomes infinite
    // before it is checked.
    ASSERT_TRUE(ImportText(rig, "<Orisca><Group><Params><Gain value=\"7\"/><Reverse value=\"5\"/><Lfo2Spd value=\"" +
                                    std::string(60, '9') + "\"/></Params></Group></Orisca>"));
    const Group& g = *Groups(rig.Component()).at(0);
    const Zove::Param::Allocation& set = g.parameters->GetStorage();
    EXPECT_FLOAT_EQ(Param(g, "Gain").AsFloat(), set.GetProperties(ParamIndex(g, "Gain")).max.AsFloat());
    EXPECT_LT(Param(g, "Gain").AsFloat(), 7.0f);
    EXPECT_EQ(Param(g, "Reverse").AsUnsigned(), 1u);
    EXPECT_EQ(Param(g, "Lfo2Spd").bits, set.GetProperties(ParamIndex(g, "Lfo2Spd")).def.bits);
}

TEST(OriscaXmlImport, OtherTextsAndDamagedDocumentsChangeNothing)
{
    // The first five fail the opening test, either because "<Orisca" is not at byte 0 or because
    // the text is shorter than seven bytes. The last two pass it and are refused by the XML
    // reader, so both ways out are covered.
    const char* texts[] = {"\xEF\xBB\xBF<Orisca/>", "<?xml version=\"1.0\"?><Orisca/>", "<orisca/>", "<Oris", "",
                           "<Orisca><Group><Zones></Group></Orisca>", "<Orisca><Group label=\"x\"/"};
    Rig rig;
    Fill(rig);
    const std::vector<u8> before = Snapshot(*rig.engine);
    for (const char* text : texts)
        EXPECT_FALSE(ImportText(rig, text)) << text;
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

TEST(OriscaXmlImport, ASecondImportReusesTheTables)
{
    Rig rig;
    // Params has to be present, since the parameter table is only made and filled when a Params
    // element is handled.
    const std::string text = R"(<Orisca><Group><Params><Pitch value="2"/></Params><Zones/></Group></Orisca>)";
    ASSERT_TRUE(ImportText(rig, text));
    // Looks up the address that Table uses, the type with a default key; the result stays null
    // when nothing is stored there.
    auto find = [&rig](u32 type) {
        Strova::Object* found = nullptr;
        rig.engine->OnQueryObject(Strova::Address(type, Strova::Key()), found);
        return found;
    };
    Strova::Object* handlers = find(OriscaX::XML::HandlerTable::GetTypeIndex());
    Strova::Object* params = find(OriscaX::XML::ParamTable::GetTypeIndex());
    ASSERT_NE(handlers, nullptr);
    ASSERT_NE(params, nullptr);
    // The six-name lists give 6 + 6 + 3 × 6 = 30 names, and the three LFO lists the other 12.
    EXPECT_EQ(static_cast<OriscaX::XML::ParamTable*>(params)->GetValue().GetSize(), 42u);
    ASSERT_TRUE(ImportText(rig, text));
    // The same pointers and the same count show that the second import neither replaced the tables
    // nor filled them again.
    EXPECT_EQ(find(OriscaX::XML::HandlerTable::GetTypeIndex()), handlers);
    EXPECT_EQ(find(OriscaX::XML::ParamTable::GetTypeIndex()), params);
    EXPECT_EQ(static_cast<OriscaX::XML::ParamTable*>(params)->GetValue().GetSize(), 42u);
    EXPECT_FLOAT_EQ(Param(*Groups(rig.Component())[0], "Pitch").AsFloat(), 2.0f);
}
} // namespace OriscaTest

namespace OriscaTest
{
// A zone on a sample that is not there keeps the document's trim and loop for the file, and
// a save and reopen bring them back rather than the stand-in's lengths.
TEST(OriscaXmlImport, AZoneOnAMissingSampleKeepsTheDocumentsTrimAndLoopThroughASave)
{
    Rig rig;
    ASSERT_TRUE(ImportText(rig, R"(<Orisca><Group><Zones>
  <Zone path="/nowhere/missing.wav" start="100" range="3000" loop="on" loop-start="150" loop-range="500"/>
  <Zone path="/nowhere/other.wav"/>
</Zones></Group></Orisca>)"));
    Rig reopened;
    ASSERT_TRUE(Reopen(rig, reopened));
    const std::vector<const Group*> groups = Groups(reopened.Component());
    ASSERT_EQ(groups.size(), 1u);
    const std::vector<const Zone*> zones = Zones(*groups[0]);
    ASSERT_EQ(zones.size(), 2u);
    // The pending ranges below only mean something while the reopened zone still waits for its
    // file.
    ASSERT_TRUE(SamplerV3::WaitsForFile(*zones[0]->sample));
    EXPECT_EQ(Pending(*zones[0], "MissingTrim"), (SamplerV3::FrameRange{100, 3000}));
    EXPECT_EQ(Pending(*zones[0], "MissingLoop"), (SamplerV3::FrameRange{150, 500}));
    EXPECT_TRUE(zones[0]->LoopEnabled());
    // Without values of its own a zone waits for none in the document: the whole file plays.
    EXPECT_EQ(Pending(*zones[1], "MissingTrim").start, 0);
}

// Without "range" a zone plays to the end of its file, however long the file turns out to be:
// found after the import or after a save and reopen.
TEST(OriscaXmlImport, AZoneOnAMissingSampleWithoutARangePlaysToTheEndOfTheFoundFile)
{
    Rig rig;
    // Neither zone has a range, so the importer stores the largest s32 as the pending length, and
    // the real length has to come from the file found later.
    ASSERT_TRUE(ImportText(rig, R"(<Orisca><Group><Zones>
  <Zone path="/nowhere/whole.wav"/>
  <Zone path="/nowhere/late.wav" start="300"/>
</Zones></Group></Orisca>)"));
    Rig reopened;
    ASSERT_TRUE(Reopen(rig, reopened));
    // The first rig resolves straight after the import, the second from what the save kept; both
    // must agree.
    for (Rig* r : {&rig, &reopened})
    {
        // The zones are gathered before any is resolved, so the list is not walked while
        // ResolveMissing works on its zones.
        std::vector<Zone*> zones;
        for (Zone& z : r->Component().groups.GetFirst()->zones)
            zones.push_back(&z);
        ASSERT_EQ(zones.size(), 2u);
        DSP::Sample& found = r->FileSample(L"found.wav", 1000);
        EXPECT_EQ(SamplerV3::ResolveMissing(*zones[0], found).GetTrim(), (SamplerV3::FrameRange{0, 1000}));
        // A start of 300 in a file of 1000 frames leaves 700 to play.
        EXPECT_EQ(SamplerV3::ResolveMissing(*zones[1], found).GetTrim(), (SamplerV3::FrameRange{300, 700}));
    }
}
} // namespace OriscaTest

namespace OriscaTest
{
// With the file there, a start without "range" plays from the start to the file's end, through
// a save and reopen; a start past the end still leaves a valid trim.
TEST(OriscaXmlImport, AZoneOnAFoundSampleWithoutARangePlaysFromItsStartToTheEnd)
{
    Rig rig;
    const DSP::Sample& tone = rig.FileSample(L"tone.wav", 1000);
    const std::string path(tone.GetName().GetData(), tone.GetName().GetData() + tone.GetName().GetSize());
    // The four zones take a start inside the file, no start, a start past its 1000 frames, and a
    // start with a loop inside the remaining part.
    ASSERT_TRUE(ImportText(rig, R"(<Orisca><Group><Zones>
  <Zone path=")" + path + R"(" start="300"/>
  <Zone path=")" + path + R"("/>
  <Zone path=")" + path + R"(" start="5000"/>
  <Zone path=")" + path + R"(" start="300" loop="on" loop-start="400" loop-range="100"/>
</Zones></Group></Orisca>)"));
    Rig reopened;
    ASSERT_TRUE(Reopen(rig, reopened));
    for (Rig* r : {&rig, &reopened})
    {
        const std::vector<const Zone*> zones = Zones(*Groups(r->Component()).at(0));
        ASSERT_EQ(zones.size(), 4u);
        EXPECT_EQ(zones[0]->GetTrim(), (SamplerV3::FrameRange{300, 700}));
        EXPECT_EQ(zones[1]->GetTrim(), (SamplerV3::FrameRange{0, 1000}));
        // For 5000 the importer asks for the whole length of 1000, and the zone's own limits then
        // bring the start back to 0.
        EXPECT_EQ(zones[2]->GetTrim(), (SamplerV3::FrameRange{0, 1000}));
        EXPECT_EQ(zones[3]->GetTrim(), (SamplerV3::FrameRange{300, 700}));
        EXPECT_EQ(zones[3]->GetLoop(), (SamplerV3::FrameRange{400, 100}));
    }
}
} // namespace OriscaTest
