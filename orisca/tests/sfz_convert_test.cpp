#include "orisca/tests/sfz_support.h"

#include "engine/utilities.h"
#include "sampler_v3/global.h"
#include "testing/tool_runner.h"
#include "zove/stream.h"
#include "zove/matrix.h"
#include "zove/param.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace OriscaTest
{
namespace
{
TEST(SfzConvert, GroupsAndZonesTakeTheirValuesWithinTheEnginesRanges)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    rig.Import("t.sfz", "<global> polyphony=12\n"
                        "<group> transpose=-1 volume=-6 pan=25 ampeg_attack=0.1 ampeg_sustain=40\n"
                        "<region> sample=a.wav lokey=c4 hikey=e4 pitch_keycenter=d4 lovel=10 hivel=99 volume=-6\n"
                        "<region> sample=a.wav key=200 offset=5000 end=9000\n"
                        "<region> sample=a.wav offset=100 end=199 loop_mode=loop_sustain loop_start=150 loop_end=170\n"
                        "<region> sample=a.wav loop_mode=loop_continuous\n");
    EXPECT_EQ(rig.Component().GetPolyphony(), 12);
    const std::vector<Group*> groups = rig.Groups();
    ASSERT_EQ(groups.size(), 1u);
    Group& g = *groups[0];
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 0), -1.0f, 1e-4);
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 2), Tessaline::Engine::AmplitudeToNormal(0.501f), 1e-3);
    EXPECT_NEAR(Zove::GetReal(*g.parameters, 3), 0.25f, 1e-4);
    const SamplerV3::Group::PageView env = g.GetAmpEnvPage();
    ASSERT_GE(env.count, 5u);
    EXPECT_NEAR(env.values[0].AsFloat(), 0.3162f, 1e-3);
    EXPECT_NEAR(env.values[3].AsFloat(), 0.4f, 1e-4);

    const std::vector<Zone*> zones = SfzRig::Zones(g);
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[0]), 60u | 5u << 8 | 10u << 16 | 90u << 24);
    EXPECT_EQ(OriscaX::GetRootKey(*zones[0]), 62);
    EXPECT_NEAR(OriscaX::GetFloatProperty(*zones[0], OriscaX::kZoneAmp, 0.0f), 0.501f, 1e-3);
    // Key and root kept to the keyboard; a trim past the sample's end stays inside it.
    EXPECT_EQ(OriscaX::GetKeyVelRange(*zones[1]) & 0xFFFF, 127u | 1u << 8);
    EXPECT_EQ(OriscaX::GetRootKey(*zones[1]), 127);
    const SamplerV3::FrameRange outside = zones[1]->GetTrim();
    EXPECT_GE(outside.start, 0);
    EXPECT_GE(outside.length, 1);
    EXPECT_LE(outside.start + outside.length, 1000);
    EXPECT_EQ(zones[2]->GetTrim(), (SamplerV3::FrameRange{100, 100}));
    EXPECT_TRUE(zones[2]->LoopEnabled());
    EXPECT_TRUE(zones[2]->LoopReleaseEnabled());
    EXPECT_EQ(zones[2]->GetLoop(), (SamplerV3::FrameRange{150, 21}));
    // A loop without points over a sample without a loop of its own: the whole trim, not one frame.
    EXPECT_TRUE(zones[3]->LoopEnabled());
    EXPECT_FALSE(zones[3]->LoopReleaseEnabled());
    EXPECT_EQ(zones[3]->GetLoop(), (SamplerV3::FrameRange{0, 1000}));
}

// A region's own transpose and tune (sound-font exports tune each region to its sample) go to
// its zone's pitch on top of the group's; a region without them keeps no pitch of its own.
TEST(SfzConvert, ARegionsTransposeAndTuneBecomeItsZonesPitch)
{
    SfzRig rig;
    rig.PutWav("a.wav", 1000);
    rig.Import("t.sfz", "<group> tune=-20\n"
                        "<region> sample=a.wav tune=41\n"
                        "<region> sample=a.wav transpose=-1 tune=50\n"
                        "<region> sample=a.wav\n");
    const std::vector<Group*> groups = rig.Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NEAR(Zove::GetReal(*groups[0]->parameters, 0), -0.2f, 1e-4);
    const std::vector<Zone*> zones = SfzRig::Zones(*groups[0]);
    ASSERT_EQ(zones.size(), 3u);
    const float expected[] = {0.41f, -0.5f, 99.0f};
    for (std::size_t i = 0; i < zones.size(); ++i)
        EXPECT_NEAR(OriscaX::GetFloatProperty(*zones[i], OriscaX::kZonePitch, 99.0f), expected[i], 1e-4) << i;
}

TEST(SfzConvert, MissingSamplesKeepTheirTrimAndLoopPendingUntilFound)
{
    SfzRig rig;
    rig.Import("t.sfz", "<region> sample=later.wav offset=10 end=509 loop_mode=loop_continuous loop_start=20 "
                        "loop_end=119\n<region> sample=later2.wav\n");
    const std::vector<Zone*> zones = SfzRig::Zones(*rig.Groups()[0]);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_TRUE(zones[0]->sample->missing);
    EXPECT_EQ(Pending(*zones[0], "MissingTrim"), (SamplerV3::FrameRange{10, 500}));
    EXPECT_EQ(Pending(*zones[0], "MissingLoop"), (SamplerV3::FrameRange{20, 100}));

    // Found later: the file's length decides what "to the end" means.
    rig.PutWav("later2.wav", 800);
    DSP::Sample& found = rig.FileSample(L"later2.wav", 800);
    Zone& resolved = SamplerV3::ResolveMissing(*zones[1], found);
    EXPECT_EQ(resolved.GetTrim(), (SamplerV3::FrameRange{0, 800}));
}

// A range left open at the end ("offset" without "end", a loop start without its end) waits for
// the file's length; once found, or saved and reopened with the file there, the zone matches the
// import with the file present.
TEST(SfzConvert, OpenEndedRangesOfAMissingSampleKeepTheirStartOnceFound)
{
    const char* regions[] = {
        "<region> sample=%s offset=300\n",
        "<region> sample=%s offset=300 loop_mode=loop_continuous loop_start=400\n",
        "<region> sample=%s offset=300 loop_mode=loop_continuous\n",
        "<region> sample=%s offset=100 end=899 loop_mode=loop_continuous loop_start=400\n",
    };
    for (const char* region : regions)
    {
        char present[160], missing[160];
        std::snprintf(present, sizeof present, region, "there.wav");
        std::snprintf(missing, sizeof missing, region, "later.wav");
        SamplerV3::FrameRange trim, loop;
        {
            SfzRig rig;
            rig.PutWav("there.wav", 1000);
            rig.Import("a.sfz", present);
            const Zone& model = *rig.Component().groups.GetFirst()->zones.GetFirst();
            trim = model.GetTrim(), loop = model.GetLoop();
        }
        Strova::Array<u8> saved;
        {
            SfzRig rig;
            rig.Import("b.sfz", missing);
            Zone& waiting = *rig.Component().groups.GetFirst()->zones.GetFirst();
            ASSERT_TRUE(waiting.sample->missing) << missing;
            Strova::Data::Encoder encoder(saved);
            rig.engine->OnEncodeChunk(encoder);
            Zone& resolved = SamplerV3::ResolveMissing(waiting, rig.FileSample(L"later.wav", 1000));
            EXPECT_EQ(resolved.GetTrim(), trim) << missing;
            EXPECT_EQ(resolved.GetLoop(), loop) << missing;
        }
        // Saved while missing, reopened where the file is.
        SfzRig rig;
        rig.PutWav("later.wav", 1000);
        Strova::Array<wchar_t> folder = rig.folder.Wide();
        folder.Push(L'/');
        const Strova::Reference<Strova::File::FileSystem::Locator> here =
            Strova::File::CreateSearchPath(folder.GetView(), Strova::Key());
        const Strova::File::FileSystem::Lock lock(*rig.files);
        const Strova::File::FileSystem::ScopedLocator scope(lock, *here, true);
        Strova::Data::Decoder decoder(saved.GetView());
        Strova::Array<wchar_t> error;
        ASSERT_TRUE(rig.engine->OnDecodeChunk(SamplerV3::Class::kChunkVersion, decoder, false, error));
        const Zone& reopened = *rig.Component().groups.GetFirst()->zones.GetFirst();
        ASSERT_FALSE(reopened.sample->missing) << missing;
        EXPECT_EQ(reopened.GetTrim(), trim) << missing;
        EXPECT_EQ(reopened.GetLoop(), loop) << missing;
    }
}

// The main output's left channel over that many blocks, `during` called before each block's run.
template <typename During> std::vector<float> Take(SfzRig& rig, u32 blocks, During during)
{
    std::vector<float> left;
    for (u32 block = 0; block < blocks; ++block)
    {
        during(block);
        rig.Run();
        const auto& out = static_cast<const Zove::StereoStream&>(rig.engine->GetOutputs().GetFirst()->GetStream());
        left.insert(left.end(), out.left, out.left + out.frames);
    }
    return left;
}

// Hertz from the rising zero crossings in [from, to); 0 with fewer than ten.
double Hertz(const std::vector<float>& left, std::size_t from, std::size_t to)
{
    std::vector<double> rises;
    for (std::size_t i = from; i < to && i < left.size(); ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) rises.push_back(i - 1 + left[i - 1] / (left[i - 1] - left[i]));
    return rises.size() < 10 ? 0.0 : 44100.0 * double(rises.size() - 1) / (rises.back() - rises.front());
}

void WriteSine(SfzRig& rig, const char* name, const char* hertz)
{
    ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", rig.folder.Native(name), "synth", "2",
                                   "sine", hertz, "vol", "0.5"})
                  .status,
              0);
}
} // namespace
// Imported instruments played on the real voice kernels: a 441 Hz sine (sox) sounds at the
// key's distance from the region's root plus its group's transpose and tune, and a region's
// or group volume scales it. Pitch from the rising zero crossings of the left channel, level from
// its peak, both after the envelope's attack.
TEST(SfzConvert, AnImportedInstrumentSoundsAtItsKeysPitchWithItsTuningAndVolume)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    const struct
    {
        const char* text;
        int key;
        double semitones, gain;
    } cases[] = {
        {"<region> sample=sine.wav pitch_keycenter=60", 60, 0.0, 1.0},
        {"<region> sample=sine.wav pitch_keycenter=60", 72, 12.0, 1.0},
        // SFZ's middle C is c4.
        {"<region> sample=sine.wav pitch_keycenter=C4 lokey=60 hikey=80", 67, 7.0, 1.0},
        {"<group> transpose=1 tune=50 <region> sample=sine.wav pitch_keycenter=60", 62, 3.5, 1.0},
        {"<region> sample=sine.wav pitch_keycenter=60 volume=-6", 60, 0.0, std::pow(10.0, -6.0 / 20.0)},
        {"<group> volume=-12 <region> sample=sine.wav pitch_keycenter=60", 60, 0.0, std::pow(10.0, -12.0 / 20.0)},
    };
    double reference = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " key " << c.key);
        SfzRig rig;
        ASSERT_EQ(Testing::RunProgram({"sox", "-n", "-r", "44100", "-b", "16", "-c", "1", rig.folder.Native("sine.wav"), "synth", "1",
                                       "sine", "441", "vol", "0.5"})
                      .status,
                  0);
        rig.Import("i.sfz", c.text);
        rig.Run();
        // The first note after the import: it starts at the group's values, not its defaults.
        rig.Component().PlayNote(c.key, 1.0f);
        const std::vector<float> left = Take(rig, 300, [](u32) {});
        ASSERT_GT(left.size(), 12000u);
        // From 50 ms on: past the attack, before the sine's end at any of these pitches.
        const std::size_t from = 2205, to = 2205 + 8820;
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i)
            peak = std::max(peak, std::abs(left[i]));
        const double hertz = Hertz(left, from, to);
        ASSERT_GT(hertz, 0.0) << "it sounds";
        EXPECT_NEAR(hertz / (441.0 * std::pow(2.0, c.semitones / 12.0)), 1.0, 0.002) << hertz << " Hz";
        if (reference == 0.0) reference = peak;
        EXPECT_NEAR(peak / reference, c.gain, 0.01);
    }
}

// A user's pitch bend on an imported instrument, on the real voice kernels. The import routes
// nothing from the wheel (an SFZ gives no modulation), so the note keeps its pitch; once the
// group's matrix takes "PitchBend" to "Pitch" by 2 semitones, a full bend moves a held A4 by
// that much, whether it came before the note or while it sounds, and down as well as up.
TEST(SfzConvert, PitchBendMovesAnImportedNoteOnlyThroughTheGroupsMatrix)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    const struct
    {
        bool routed, beforeNote;
        float bend;
        double semitones;
    } cases[] = {
        {false, true, 1.0f, 0.0}, {false, false, 1.0f, 0.0}, {true, true, 1.0f, 2.0},
        {true, false, 1.0f, 2.0}, {true, false, -1.0f, -2.0}, {true, true, 0.5f, 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "routed " << c.routed << " before " << c.beforeNote << " bend " << c.bend);
        SfzRig rig;
        WriteSine(rig, "a4.wav", "440");
        rig.Import("i.sfz", "<region> sample=a4.wav pitch_keycenter=69");
        if (c.routed)
            rig.Groups()[0]->matrix->AddConnection(Zove::Matrix::Connection{1, SamplerV3::kSrcPB, SamplerV3::kDstPitch, 2.0f});
        rig.Run();
        // Straight to the engine's handlers, as a block's events reach them; no frames outside a block.
        auto bend = [&rig, &c] { rig.Feed({Zove::ControlEvent(Zove::kEventController, 0, 0, 0, c.bend)}, 0); };
        if (c.beforeNote) bend();
        rig.Component().PlayNote(69, 1.0f);
        const std::vector<float> left = Take(rig, 400, [&](u32 block) {
            if (!c.beforeNote && block == 20) bend();
        });
        // Before the bend while the note sounds, then from 0.2 s on (the wheel's smoothing settled).
        if (!c.beforeNote)
        {
            EXPECT_NEAR(Hertz(left, 200, 1200) / 440.0, 1.0, 0.003);
        }
        const double hertz = Hertz(left, 8820, 8820 + 8820);
        EXPECT_NEAR(hertz / (440.0 * std::pow(2.0, c.semitones / 12.0)), 1.0, 0.002) << hertz << " Hz";
    }
}
} // namespace OriscaTest
