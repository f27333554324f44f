#include "orisca/export_sfz.h"
#include "orisca/tests/sfz_support.h"
#include "orisca/words.h"

#include "engine/utilities.h"
#include "zove/param.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace OriscaTest
{
namespace
{
struct ExportRig : SfzRig
{
    bool Export(const std::string& name)
    {
        return OriscaX::ExportSFZ(Component(), *files, folder.Wide(name).GetView());
    }
    static void SetEnvelope(Group& g, std::initializer_list<float> values)
    {
        const u32 first = u32(g.GetAmpEnvPage().values - g.GetMainPage().values);
        u32 i = 0;
        for (float v : values)
            Zove::SetReal(*g.parameters, first + i++, v);
    }
};

TEST(SfzExport, EmptyEngineWritesTheGlobalSectionOnly)
{
    ExportRig rig;
    rig.Component().SetPolyphony(32);
    rig.NewGroup();
    ASSERT_TRUE(rig.Export("out/e.sfz"));
    EXPECT_EQ(rig.folder.Read("out/e.sfz"), "<global>\npolyphony=32\n\n");
    EXPECT_TRUE(std::filesystem::is_directory(rig.folder.Native("out/samples")));
}

TEST(SfzExport, WritesNumbersInTheirFixedFormsAndOnlyWhatDiffersFromTheDefaults)
{
    ExportRig rig;
    rig.Component().SetPolyphony(16);
    Group& g = rig.NewGroup();
    Zove::SetReal(*g.parameters, 0, 2.5f);
    Zove::SetReal(*g.parameters, 2, Tessaline::Engine::AmplitudeToNormal(1.0f));
    Zove::SetReal(*g.parameters, 3, -0.5f);
    g.EnableAmpEnv(true);
    OriscaX::EnableSustain(g, true);
    ExportRig::SetEnvelope(g, {0.5f, 0.0f, 1.0f, 0.5f, 0.5f});
    DSP::Sample& s = rig.FileSample(L"s.wav", 1000);
    Zone& a = OriscaX::AddZone(g, s);
    OriscaX::SetKeyRange(a, 60, 1);
    OriscaX::SetRootKey(a, 60);
    OriscaX::SetVelRange(a, 0, 127);
    a.SetTrim({100, 100});
    OriscaX::SetFloatProperty(a, OriscaX::kZoneAmp, 0.5f);
    OriscaX::SetFloatProperty(a, OriscaX::kZonePitch, 2.5f);
    a.EnableLoop(true);
    a.SetLoopMode(true, true);
    a.SetLoop({120, 30});
    Zone& b = OriscaX::AddZone(g, s);
    b.EnableLoop(true);
    b.SetLoopMode(false, false);
    b.SetLoop({0, 1000});

    ASSERT_TRUE(rig.Export("out/i.sfz"));
    EXPECT_EQ(rig.folder.Read("out/i.sfz"), "<global>\npolyphony=16\n\n"
                                                "<group>\ntune=250.00\nvolume=0.00\npan=-50.00\n"
                                                "ampeg_attack=0.6250\nampeg_hold=0.0000\nampeg_decay=10.0000\n"
                                                "ampeg_sustain=50.0000\nampeg_release=0.6250\nampeg_veltrack=50.0000\n\n"
                                                "<region>\nsample=samples/s.wav\npitch_keycenter=60\nlokey=60\n"
                                                "hikey=60\nlovel=0\nhivel=126\nvolume=-6.02\ntune=250.00\noffset=100\nend=199\n"
                                                "loop_start=120\nloop_end=149\nloopmode=loop_sustain\n\n"
                                                "<region>\nsample=samples/s.wav\npitch_keycenter=0\nlokey=0\n"
                                                "hikey=127\nloop_start=0\nloop_end=999\nloopmode=loop_continuous\n\n");
    EXPECT_EQ(rig.folder.Read("out/samples/s.wav"), ExportRig::WavBytes(1000));

    // Sustain off writes a level of 0; the envelope off writes no envelope at all.
    OriscaX::EnableSustain(g, false);
    ASSERT_TRUE(rig.Export("out/i.sfz"));
    EXPECT_NE(rig.folder.Read("out/i.sfz").find("\nampeg_sustain=0\n"), std::string::npos);
    g.EnableAmpEnv(false);
    ASSERT_TRUE(rig.Export("out/i.sfz"));
    EXPECT_EQ(rig.folder.Read("out/i.sfz").find("ampeg"), std::string::npos);
}

TEST(SfzExport, ImportingTheExportGivesBackGroupsAndZones)
{
    ExportRig rig;
    rig.Component().SetPolyphony(24);
    Group& g = rig.NewGroup();
    Zove::SetReal(*g.parameters, 0, -3.25f);
    Zove::SetReal(*g.parameters, 2, Tessaline::Engine::AmplitudeToNormal(0.5f));
    Zove::SetReal(*g.parameters, 3, 0.3f);
    g.EnableAmpEnv(true);
    OriscaX::EnableSustain(g, true);
    ExportRig::SetEnvelope(g, {0.2f, 0.1f, 0.4f, 0.7f, 0.6f, 0.3f});
    rig.PutWav("src/one/a.wav", 2000);
    rig.PutWav("src/two/a.wav", 3000);
    DSP::Sample& one = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("src/one/a.wav")));
    DSP::Sample& two = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("src/two/a.wav")));
    Zone& a = OriscaX::AddZone(g, one);
    OriscaX::SetKeyVelRange(a, 36, 12, 20, 40);
    OriscaX::SetRootKey(a, 40);
    a.SetTrim({10, 1500});
    a.EnableLoop(true);
    a.SetLoop({100, 400});
    Zone& b = OriscaX::AddZone(g, two);
    OriscaX::SetRootKey(b, 72);
    Zone& c = OriscaX::AddZone(g, one);
    OriscaX::SetKeyRange(c, 100, 28);
    // A zone's own level and tuning (an imported region's volume and tune) travel as well.
    OriscaX::SetFloatProperty(a, OriscaX::kZoneAmp, 0.5f);
    OriscaX::SetFloatProperty(b, OriscaX::kZonePitch, -1.25f);
    OriscaX::SetFloatProperty(c, OriscaX::kZoneAmp, 0.0f);
    rig.NewGroup();

    ASSERT_TRUE(rig.Export("out/r.sfz"));
    const std::string text = rig.folder.Read("out/r.sfz");
    // One name each, the clash numbered, each copied once.
    EXPECT_NE(text.find("sample=samples/a.wav\n"), std::string::npos);
    EXPECT_NE(text.find("sample=samples/a_2.wav\n"), std::string::npos);
    EXPECT_EQ(rig.folder.Read("out/samples/a.wav"), ExportRig::WavBytes(2000));
    EXPECT_EQ(rig.folder.Read("out/samples/a_2.wav"), ExportRig::WavBytes(3000));

    struct Values
    {
        float main[4];
        float env[6];
        std::vector<std::array<int, 9>> zones;
        std::vector<std::array<float, 2>> levels;
        u16 polyphony;
    };
    auto capture = [&rig]()
    {
        Values v{};
        Group& group = *rig.Groups()[0];
        for (u32 i = 0; i < 4; ++i)
            v.main[i] = group.GetMainPage().values[i].AsFloat();
        for (u32 i = 0; i < 6; ++i)
            v.env[i] = group.GetAmpEnvPage().values[i].AsFloat();
        // A loop that is off is not written, so only a loop that is on is compared.
        for (Zone* z : SfzRig::Zones(group))
        {
            const bool on = z->LoopEnabled();
            v.zones.push_back({int(OriscaX::GetKeyVelRange(*z)), OriscaX::GetRootKey(*z), z->GetTrim().start,
                               z->GetTrim().length, on, on ? z->GetLoop().start : -1, on ? z->GetLoop().length : -1,
                               on ? int(z->LoopReleaseEnabled()) : -1, int(z->sample->GetFrameCount())});
            // Silence as the level the reader takes for it, -144 dB.
            v.levels.push_back({std::max(OriscaX::GetFloatProperty(*z, OriscaX::kZoneAmp, 1.0f), 6.3096e-8f),
                                OriscaX::GetFloatProperty(*z, OriscaX::kZonePitch, 0.0f)});
        }
        v.polyphony = rig.Component().GetPolyphony();
        return v;
    };
    const Values before = capture();
    const std::string bytes = rig.folder.Read("out/r.sfz");
    rig.Import("out/r.sfz", bytes);
    ASSERT_EQ(rig.Groups().size(), 1u);
    const Values after = capture();
    EXPECT_EQ(after.polyphony, before.polyphony);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_NEAR(after.main[i], before.main[i], 2e-3) << i;
    for (u32 i = 0; i < 6; ++i)
        EXPECT_NEAR(after.env[i], before.env[i], 2e-3) << i;
    EXPECT_EQ(after.zones, before.zones);
    ASSERT_EQ(after.levels.size(), before.levels.size());
    for (std::size_t i = 0; i < before.levels.size(); ++i)
    {
        // Decibels to two places: a relative error under 1e-3.
        EXPECT_NEAR(after.levels[i][0] / before.levels[i][0], 1.0f, 1e-3f) << i;
        EXPECT_NEAR(after.levels[i][1], before.levels[i][1], 1e-6f) << i;
    }
}

// An instrument at the edges of its ranges, its samples in folders with blanks, other scripts
// and ".." in their paths, exported to such a folder and read back: every zone plays as before.
// A zone's own pan comes back in its group's pan, the reader keeping one pan a group.
TEST(SfzExport, ZonesAtTheEdgesOfTheirRangesComeBackAsTheySounded)
{
    ExportRig rig;
    auto utf8 = [&rig](const std::string& name)
    {
        const std::string path = rig.folder.Native(name);
        Strova::Array<wchar_t> wide;
        Strova::DecodeUTF8(Strova::ArrayViewOfType<const char>(path.data(), u32(path.size())), wide);
        return wide;
    };
    const std::string names[3] = {"src/a b/é ü 日本.wav", "src/x/../y/z.wav", "src/c.wav"};
    const u32 frames[3] = {2000, 500, 3};
    DSP::Sample* samples[3];
    for (u32 i = 0; i < 3; ++i)
    {
        rig.PutWav(names[i], frames[i]);
        samples[i] = &const_cast<DSP::Sample&>(DSP::Sample::Retrieve(utf8(names[i])));
        ASSERT_EQ(samples[i]->GetFrameCount(), frames[i]) << names[i];
    }
    struct GroupValues
    {
        float pitch, gain, pan, env[6];
    } groups[2] = {{36.0f, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f}},
                   {-36.0f, 0.0f, -1.0f, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f}}};
    rig.Component().SetPolyphony(128);
    for (const GroupValues& v : groups)
    {
        Group& g = rig.NewGroup();
        Zove::SetReal(*g.parameters, 0, v.pitch);
        Zove::SetReal(*g.parameters, 2, v.gain);
        Zove::SetReal(*g.parameters, 3, v.pan);
        g.EnableAmpEnv(true);
        OriscaX::EnableSustain(g, true);
        ExportRig::SetEnvelope(g, {v.env[0], v.env[1], v.env[2], v.env[3], v.env[4], v.env[5]});
        struct
        {
            int lowKey, keys, lowVel, vels, root;
            float amp, pitch, pan;
        } const zones[3] = {{0, 128, 0, 1, 0, 3.98f, 36.0f, 1.0f}, // about +12 dB, the editor's top
                            {127, 1, 127, 1, 127, 0.001f, -36.0f, -0.5f},
                            {60, 1, 0, 128, 127, 1.0f, 0.25f, 0.0f}};
        for (u32 i = 0; i < 3; ++i)
        {
            Zone& z = OriscaX::AddZone(g, *samples[i]);
            OriscaX::SetKeyVelRange(z, zones[i].lowKey, zones[i].keys, zones[i].lowVel, zones[i].vels);
            OriscaX::SetRootKey(z, zones[i].root);
            OriscaX::SetFloatProperty(z, OriscaX::kZoneAmp, zones[i].amp);
            OriscaX::SetFloatProperty(z, OriscaX::kZonePitch, zones[i].pitch);
            OriscaX::SetFloatProperty(z, OriscaX::kZonePan, zones[i].pan);
            z.EnableLoop(true);
            z.SetLoopMode(false, v.pitch < 0);
        }
        const int last = int(frames[0]) - 1;
        SfzRig::Zones(g)[0]->SetTrim({1, last});
        SfzRig::Zones(g)[0]->SetLoop({last - 1, 1});
        SfzRig::Zones(g)[1]->SetLoop({0, int(frames[1])});
        SfzRig::Zones(g)[2]->SetTrim({0, 1});
    }

    // What a zone plays with: its own values and its group's, the pans summed as a voice sums them.
    struct Played
    {
        std::array<int, 10> exact;
        std::array<float, 11> near;
        bool operator<(const Played& o) const { return std::tie(exact, near[0]) < std::tie(o.exact, o.near[0]); }
    };
    auto capture = [&rig]()
    {
        std::vector<Played> out;
        for (Group* g : rig.Groups())
            for (Zone* z : SfzRig::Zones(*g))
            {
                const SamplerV3::Group::PageView main = g->GetMainPage(), env = g->GetAmpEnvPage();
                const float pan = std::clamp(main.values[3].AsFloat() + OriscaX::GetFloatProperty(*z, OriscaX::kZonePan, 0.0f), -1.0f, 1.0f);
                out.push_back({{int(z->sample->GetFrameCount()), int(OriscaX::GetKeyVelRange(*z)), OriscaX::GetRootKey(*z),
                                z->GetTrim().start, z->GetTrim().length, z->LoopEnabled(), z->GetLoop().start,
                                z->GetLoop().length, z->LoopReleaseEnabled(), g->AmpEnvEnabled()},
                               {main.values[0].AsFloat(), main.values[2].AsFloat(), pan,
                                20.0f * std::log10(OriscaX::GetFloatProperty(*z, OriscaX::kZoneAmp, 1.0f)),
                                OriscaX::GetFloatProperty(*z, OriscaX::kZonePitch, 0.0f), env.values[0].AsFloat(),
                                env.values[1].AsFloat(), env.values[2].AsFloat(), env.values[3].AsFloat(),
                                env.values[4].AsFloat(), env.values[5].AsFloat()}});
            }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<Played> before = capture();
    ASSERT_TRUE(OriscaX::ExportSFZ(rig.Component(), *rig.files, utf8("out dir/é/r.sfz").GetView()));
    {
        const std::unique_ptr<SFZ> sfz = rig.ReadFile(rig.folder.Native("out dir/é/r.sfz"));
        rig.Convert(*sfz);
    }
    EXPECT_EQ(rig.Component().GetPolyphony(), 128);
    for (Group* g : rig.Groups())
        for (Zone* z : SfzRig::Zones(*g))
            EXPECT_FALSE(z->sample->missing);
    const std::vector<Played> after = capture();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(after[i].exact, before[i].exact) << i;
        // Two decimals of decibels, cents and percent; the group's silence as -144 dB.
        const float tolerance[11] = {1e-4f, 2e-3f, 1e-4f, 6e-3f, 1e-4f, 2e-3f, 2e-3f, 2e-3f, 1e-4f, 2e-3f, 1e-4f};
        for (u32 k = 0; k < 11; ++k)
            EXPECT_NEAR(after[i].near[k], before[i].near[k], tolerance[k]) << i << " " << k;
    }
}

// File names whose characters an SFZ line cannot carry (a header's "<" or ">", an "=" after a
// blank, which starts another opcode, a backslash, read as a folder stroke, tabs and line ends,
// read as blanks, a leading "*", which after "samples/" opens a comment, trailing blanks, which
// the reader trims) are copied under a name
// that reads back; names that read back keep theirs.
TEST(SfzExport, SampleNamesTheTextCannotCarryAreCopiedUnderNamesThatReadBack)
{
    const std::pair<std::string, std::string> cases[] = {
        {"x y=z.wav", "x y_z.wav"}, {"c<d>.wav", "c_d_.wav"}, {"p\tq\r.wav", "p_q_.wav"},
        {"k\\l.wav", "k_l.wav"},   {"*x.wav", "_x.wav"},     {"a=b.wav", "a=b.wav"},
        {"e f.wav", "e f.wav"},    {"t.wav  ", "t.wav__"},
    };
    for (const auto& [name, written] : cases)
    {
        ExportRig rig;
        Group& g = rig.NewGroup();
        rig.PutWav("src/" + name, 500);
        OriscaX::AddZone(g, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("src/" + name))));
        ASSERT_TRUE(rig.Export("out/o.sfz")) << name;
        const std::string text = rig.folder.Read("out/o.sfz");
        EXPECT_NE(text.find("\nsample=samples/" + written + "\n"), std::string::npos) << text;
        EXPECT_TRUE(rig.folder.Read("out/samples/" + written) == ExportRig::WavBytes(500)) << name;
        rig.Import("out/o.sfz", text);
        const Zone& z = *SfzRig::Zones(*rig.Groups()[0])[0];
        EXPECT_FALSE(z.sample->missing) << name;
        EXPECT_EQ(z.sample->GetFrameCount(), 500u) << name;
    }
}

// A missing sample is not copied, but its zone's trim and loop, pending until the file is found,
// are written, so the export opens as the instrument was once the file is put in place. A sample
// that is there but unreadable (cut off before its data) is copied and its ranges wait the same way.
TEST(SfzExport, MissingOrUnreadableSamplesKeepTheirPendingTrimAndLoop)
{
    for (const bool unreadable : {false, true})
    {
        ExportRig rig;
        if (unreadable)
            for (const char* name : {"in/later.wav", "in/later2.wav", "in/later3.wav"})
                rig.Put(name, SfzRig::WavBytes(1000).substr(0, 40));
        rig.Import("in/t.sfz", "<region> sample=later.wav offset=10 end=509 loop_mode=loop_continuous loop_start=20 "
                               "loop_end=119\n<region> sample=later2.wav offset=5\n<region> sample=later3.wav\n");
        auto pending = [&rig]()
        {
            std::vector<SamplerV3::FrameRange> ranges;
            for (Zone* z : SfzRig::Zones(*rig.Groups()[0]))
                ranges.insert(ranges.end(), {Pending(*z, "MissingTrim"), Pending(*z, "MissingLoop")});
            return ranges;
        };
        const std::vector<SamplerV3::FrameRange> before = pending();
        ASSERT_EQ(before.size(), 6u);
        EXPECT_EQ(before[0], (SamplerV3::FrameRange{10, 500})) << unreadable;
        EXPECT_EQ(before[1], (SamplerV3::FrameRange{20, 100})) << unreadable;
        ASSERT_TRUE(rig.Export("out/o.sfz"));
        const std::string text = rig.folder.Read("out/o.sfz");
        EXPECT_NE(text.find("sample=samples/later.wav\npitch_keycenter=60\nlokey=0\nhikey=127\noffset=10\nend=509\n"
                            "loop_start=20\nloop_end=119\nloopmode=loop_continuous\n\n"),
                  std::string::npos)
            << text;
        // A trim to the end of a file not yet readable has no end to write.
        EXPECT_NE(text.find("sample=samples/later2.wav\npitch_keycenter=60\nlokey=0\nhikey=127\noffset=5\n\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("sample=samples/later3.wav\npitch_keycenter=60\nlokey=0\nhikey=127\n\n"), std::string::npos)
            << text;
        EXPECT_EQ(std::filesystem::exists(rig.folder.Native("out/samples/later.wav")), unreadable);
        rig.Import("out/o.sfz", text);
        EXPECT_EQ(pending(), before) << unreadable;
    }
}

// An instrument opened from an export and exported to the same file again: its samples are
// already in place, and the export succeeds with them untouched, even when a sample of the same
// name from elsewhere comes first (it takes the numbered name).
TEST(SfzExport, ExportingOverTheFileItsSamplesCameFromLeavesThemInPlace)
{
    ExportRig rig;
    rig.PutWav("out/samples/a.wav", 700);
    rig.PutWav("out/other/a.wav", 300);
    rig.Import("out/o.sfz", "<region> sample=other/a.wav lokey=30\n<region> sample=samples/a.wav lokey=40\n");
    for (Zone* z : SfzRig::Zones(*rig.Groups()[0]))
        ASSERT_FALSE(z->sample->missing);
    ASSERT_TRUE(rig.Export("out/o.sfz"));
    EXPECT_TRUE(rig.folder.Read("out/samples/a.wav") == ExportRig::WavBytes(700));
    EXPECT_TRUE(rig.folder.Read("out/samples/a_2.wav") == ExportRig::WavBytes(300));
    const std::string text = rig.folder.Read("out/o.sfz");
    EXPECT_NE(text.find("\nsample=samples/a_2.wav\npitch_keycenter=60\nlokey=30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsample=samples/a.wav\npitch_keycenter=60\nlokey=40\n"), std::string::npos) << text;
}

// Two instruments exported into one folder whose samples share a name (every freeze names its
// samples by key and velocity): the second must not copy over what the first one plays. The
// same sample exported again keeps its name.
TEST(SfzExport, ASecondInstrumentInTheFolderLeavesTheFirstOnesSamplesAlone)
{
    ExportRig rig;
    Group& g = rig.NewGroup();
    rig.PutWav("src/one/a.wav", 2000);
    rig.PutWav("src/two/a.wav", 3000);
    Zone& first = OriscaX::AddZone(g, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("src/one/a.wav"))));
    ASSERT_TRUE(rig.Export("out/first.sfz"));
    first.Discard();
    OriscaX::AddZone(g, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("src/two/a.wav"))));
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE(rig.Export("out/second.sfz"));
        EXPECT_TRUE(rig.folder.Read("out/samples/a.wav") == ExportRig::WavBytes(2000)) << pass;
        EXPECT_TRUE(rig.folder.Read("out/samples/a_2.wav") == ExportRig::WavBytes(3000)) << pass;
        EXPECT_NE(rig.folder.Read("out/second.sfz").find("\nsample=samples/a_2.wav\n"), std::string::npos) << pass;
        EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("out/samples/a_3.wav"))) << pass;
    }
    EXPECT_NE(rig.folder.Read("out/first.sfz").find("\nsample=samples/a.wav\n"), std::string::npos);
}

// Sample paths that name no file are each written as the samples folder itself: a numbered
// name for the second would read back as a file that is not there.
TEST(SfzExport, PathsThatNameNoFileAreNotNumbered)
{
    ExportRig rig;
    Group& g = rig.NewGroup();
    rig.NewZone(g, 0, 128, 60, L"/one/");
    rig.NewZone(g, 0, 128, 61, L"/two/");
    rig.Export("out/n.sfz");
    const std::string text = rig.folder.Read("out/n.sfz");
    EXPECT_NE(text.find("sample=samples/\npitch_keycenter=60\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sample=samples/\npitch_keycenter=61\n"), std::string::npos) << text;
}

TEST(SfzExport, ReportsWhatCouldNotBeWrittenAndKeepsNoHalfFile)
{
    ExportRig rig;
    Group& g = rig.NewGroup();
    rig.PutWav("a.wav", 100);
    OriscaX::AddZone(g, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("a.wav"))));
    // A folder that cannot be made: a file stands in its way.
    rig.Put("blocker", "x");
    EXPECT_FALSE(rig.Export("blocker/i.sfz"));

    // A sample whose file cannot be read fails the export; the file itself is still written.
    rig.NewZone(g, 0, 128, 60, L"/nowhere/tone.wav");
    rig.Put("out/i.sfz", "old");
    EXPECT_FALSE(rig.Export("out/i.sfz"));
    EXPECT_NE(rig.folder.Read("out/i.sfz").find("<global>"), std::string::npos);
    EXPECT_EQ(rig.folder.Read("out/samples/a.wav"), ExportRig::WavBytes(100));

    // A missing sample keeps its line and is not copied.
    Group& h = rig.NewGroup();
    OriscaX::AddZone(h, const_cast<DSP::Sample&>(DSP::Sample::Retrieve(rig.folder.Wide("gone.wav"))));
    for (Zone* z : SfzRig::Zones(g))
        if (z->sample->GetName() == Strova::MakeView(L"/nowhere/tone.wav")) z->Discard();
    EXPECT_TRUE(rig.Export("out/i.sfz"));
    EXPECT_NE(rig.folder.Read("out/i.sfz").find("sample=samples/gone.wav\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(rig.folder.Native("out/samples/gone.wav")));
}

} // namespace
} // namespace OriscaTest
