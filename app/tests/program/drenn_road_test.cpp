// The program's sampler instrument with its group switched to time-stretched playback: a note
// lasts as long as the group's speed asks, sounds at its key's pitch whatever the speed, and
// at the level of the quality the group's setting names.
#include "drenn/drenn.h"
#include "instrument.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine.h"
#include "sampler_v3/engine_drenn.h"
#include "sampler_v3/engine_granular.h"
#include "sampler_v3/group.h"
#include "sampler_v3/zone.h"
#include "sound_rig.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace SoundTest
{
namespace
{
SamplerV3::GroupImpl* FirstGroup(Tessaline::Instance& instance)
{
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
        if (auto* engine = dynamic_cast<SamplerV3::Engine*>(&static_cast<Tessaline::Engine::Module&>(child)))
            return static_cast<SamplerV3::GroupImpl*>(engine->GetComponent().groups.GetFirst());
    return nullptr;
}

struct TimeStretchRoad : Rig
{
    // The program at 44.1 kHz with a sampler instrument on `seconds` of a 441 Hz sine at key 69
    // (`format`: sox's output options), its group time-stretched and its sample analysed; null
    // when any of that did not come about.
    SamplerV3::GroupImpl* StretchedSine(std::vector<std::string> format, const std::string& seconds)
    {
        return Stretched(std::move(format), {"synth", seconds, "sine", "441", "vol", "0.5"});
    }
    // The same on the sound of sox's `effects` (after the output file), the region's opcodes
    // followed by `region`; sox makes the sound at the output's rate.
    SamplerV3::GroupImpl* Stretched(std::vector<std::string> format, std::vector<std::string> effects,
                                    const std::string& region = "")
    {
        const std::string folder = home.Native("samples");
        std::filesystem::create_directories(folder);
        if (!Testing::ExpectTool("sox", "sox")) return nullptr;
        std::vector<std::string> command = {Testing::ToolPath("sox", "sox")};
        // The output's rate for the input too, so that sox does not resample what it made.
        for (std::size_t i = 0; i + 1 < format.size(); ++i)
            if (format[i] == "-r") command.insert(command.end(), {"-r", format[i + 1]});
        command.push_back("-n");
        command.insert(command.end(), format.begin(), format.end());
        command.push_back(folder + "/s.wav");
        command.insert(command.end(), effects.begin(), effects.end());
        if (Testing::RunProgram(command).status != 0) return nullptr;
        std::ofstream(folder + "/s.sfz") << "<group> ampeg_release=0.05\n<region> sample=s.wav pitch_keycenter=69 "
                                         << region << "\n";
        Tessaline::Instance& instance = Launch();
        if (!AddInstrument(instance, folder + "/s.sfz")) return nullptr;
        ChooseDevices(instance, "Test Out", 44100.f);
        Tick(4);
        SamplerV3::GroupImpl* group = FirstGroup(instance);
        if (!group) return nullptr;
        group->SetEngine(SamplerV3::DrennEngine::kKey.value);
        Tick(4);
        const auto& zone = static_cast<const SamplerV3::ZoneImpl&>(*group->zones.GetFirst());
        if (!zone.engineData.GetObject()) return nullptr;
        const auto& analysis = static_cast<const Drenn::Analysis&>(*zone.engineData);
        if (!Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                                [&] { return analysis.GetProgress().IsDone(); }))
            return nullptr;
        return group;
    }
};

struct Take
{
    double seconds = 0; // from the note-on to the last frame above 1% of the loudest
    double hz = 0;      // zero crossings of the left channel over the middle half of the sound
    double rms = 0;     // over the same span
};

Take Measure(const Frames& frames, float rate, std::size_t on)
{
    Take take;
    const std::size_t n = frames.size() / 2;
    double peak = 0;
    for (std::size_t i = on; i < n; ++i)
        peak = std::max(peak, double(std::fabs(frames[2 * i])));
    std::size_t last = on;
    for (std::size_t i = on; i < n; ++i)
        if (std::fabs(frames[2 * i]) > 0.01 * peak) last = i;
    take.seconds = double(last - on) / rate;
    const std::size_t from = on + (last - on) / 4, to = on + 3 * (last - on) / 4;
    std::size_t crossings = 0;
    double energy = 0;
    for (std::size_t i = from + 1; i < to; ++i)
    {
        crossings += (frames[2 * (i - 1)] < 0) != (frames[2 * i] < 0);
        energy += double(frames[2 * i]) * frames[2 * i];
    }
    if (to > from + 1)
    {
        take.hz = crossings / 2.0 / (double(to - from) / rate);
        take.rms = std::sqrt(energy / double(to - from - 1));
    }
    return take;
}
} // namespace

TEST_F(TimeStretchRoad, NotesLastAsTheSpeedAsksAtTheirKeysPitchAndTheQualitysLevel)
{
    // One second of 441 Hz at 48 kHz, played at 44.1 kHz.
    SamplerV3::GroupImpl* group = StretchedSine({"-r", "48000", "-b", "24"}, "1");
    ASSERT_NE(group, nullptr);

    auto play = [&](float speed, int note, Strova::s32 quality)
    {
        group->parameters->GetStorage().SetValueMT(static_cast<u32>(group->enginePage.values - group->values),
                                                   DSP::Integral32(speed));
        group->settings->SetIntegral(Strova::Key("Quality"), quality);
        Tick(2);
        Run(4);
        Send({0x90, u8(note), 100});
        // Held past the longest take (two seconds), then released.
        Frames frames = Run(u32(3 * 44100 / 512));
        Send({0x80, u8(note), 0});
        Run(20);
        return Measure(frames, 44100.f, 0);
    };
    // Speed 0.25 plays at half the rate, 0.5 at the recorded one, 0.75 at twice it.
    const struct
    {
        float speed;
        int note;
        double seconds, hz;
    } cases[] = {{0.25f, 69, 2.0, 441.0}, {0.5f, 81, 1.0, 882.0}, {0.75f, 57, 0.5, 220.5}, {0.75f, 69, 0.5, 441.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " note " << c.note);
        const Take take = play(c.speed, c.note, 1);
        // The last grains play out past the end: a grain lasts 2048 samples at the pitch ratio.
        EXPECT_GT(take.seconds, c.seconds - 0.01);
        EXPECT_LT(take.seconds, c.seconds + 0.01 + 2048.0 / (c.hz / 441.0) / 44100.0);
        EXPECT_NEAR(1200.0 * std::log2(take.hz / c.hz), 0.0, 10.0) << take.hz << " Hz";
    }
    // A steady tone comes out at each quality's own correction: -0.75, -1.5 and -3 dB.
    const double draft = play(0.5f, 69, 0).rms, standard = play(0.5f, 69, 1).rms, high = play(0.5f, 69, 2).rms;
    ASSERT_GT(high, 0.01);
    EXPECT_NEAR(draft / high, 0.9172752 / 0.7079433, 0.03);
    EXPECT_NEAR(standard / high, 0.8413936 / 0.7079433, 0.03);
}

// A sample that opens on a click (four samples of a square wave): stretched, the note still
// opens on it, as loud as at the recorded speed.
TEST_F(TimeStretchRoad, AStretchedNoteOpensOnTheClickItsSampleOpensOn)
{
    SamplerV3::GroupImpl* group =
        Stretched({"-r", "44100", "-b", "24"}, {"synth", "4s", "square", "100", "vol", "0.5", "pad", "0", "1"});
    ASSERT_NE(group, nullptr);
    // The loudest of the note's first 100 frames.
    auto opening = [&](float speed)
    {
        group->parameters->GetStorage().SetValueMT(static_cast<u32>(group->enginePage.values - group->values),
                                                   DSP::Integral32(speed));
        Tick(2);
        Run(4);
        Send({0x90, 69, 100});
        const Frames frames = Run(2);
        Send({0x80, 69, 0});
        Run(20);
        float peak = 0;
        for (std::size_t i = 0; i < 100; ++i)
            peak = std::max(peak, std::fabs(frames[2 * i]));
        return peak;
    };
    const float unit = opening(0.5f);
    ASSERT_GT(unit, 0.05f);
    // Half and three quarters of the recorded speed.
    for (float speed : {0.25f, 0.34f})
        EXPECT_NEAR(opening(speed), unit, 0.05f * unit) << "Speed " << speed;
}

// A zone that ends on the frame before a click: at any speed its note ends without it, while
// a zone on the whole sample (the next key) plays it.
TEST_F(TimeStretchRoad, AZoneEndingBeforeAClickEndsWithoutIt)
{
    // Half a second of silence, then the click (four samples of a square wave).
    SamplerV3::GroupImpl* group =
        Stretched({"-r", "44100", "-b", "24"}, {"synth", "4s", "square", "100", "vol", "0.5", "pad", "22050s", "1"},
                  "lokey=69 hikey=69 end=22049\n<region> sample=s.wav pitch_keycenter=70 lokey=70 hikey=70");
    ASSERT_NE(group, nullptr);
    auto loudest = [&](int note, float speed)
    {
        group->parameters->GetStorage().SetValueMT(static_cast<u32>(group->enginePage.values - group->values),
                                                   DSP::Integral32(speed));
        Tick(2);
        Run(4);
        Send({0x90, u8(note), 100});
        const Frames frames = Run(u32(2 * 44100 / 512));
        Send({0x80, u8(note), 0});
        Run(20);
        float peak = 0;
        for (float v : frames)
            peak = std::max(peak, std::fabs(v));
        return peak;
    };
    for (float speed : {0.25f, 0.5f, 0.75f})
    {
        EXPECT_LT(loudest(69, speed), 1e-4f) << "Speed " << speed;
        EXPECT_GT(loudest(70, speed), 0.05f) << "Speed " << speed;
    }
}

// A note held on a time-stretched group plays on when the group switches to granular playback;
// a note played after the switch sounds through the granular engine, not the held one's.
TEST_F(TimeStretchRoad, ANotePlayedAfterSwitchingToGranularSoundsBesideTheHeldOne)
{
    // Stereo, so that both engines render through one kernel and the held note plays on.
    SamplerV3::GroupImpl* group = StretchedSine({"-r", "44100", "-b", "24", "-c", "2"}, "3");
    ASSERT_NE(group, nullptr);
    Run(4);
    Send({0x90, 69, 100});
    Run(20);
    group->SetEngine(SamplerV3::Granular::kKey.value);
    Tick(2);
    Run(4);
    Send({0x90, 81, 100});
    Run(10);
    // The held note goes; what sounds after its release is the new note alone.
    Send({0x80, 69, 0});
    Run(20);
    const Frames frames = Run(40);
    const Take take = Measure(frames, 44100.f, 0);
    EXPECT_GT(take.rms, 0.05);
    EXPECT_NEAR(1200.0 * std::log2(take.hz / 882.0), 0.0, 25.0) << take.hz << " Hz";
    Send({0x80, 81, 0});
    Run(20);
}
} // namespace SoundTest
