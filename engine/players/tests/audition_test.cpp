#include "engine/tests/support.h"
#include "engine/players/audition.h"
#include "engine/missing_module.h"
#include "quib/settings.h"
#include "quib/tests/library_fixture.h"
#include "strova/system/osx/osx_app.h"
#include "testing/allocation_guard.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Strova::u32;
using Tessaline::Engine::Audition;

namespace
{
void Tick() { Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify(); }

// A sample whose frames hold their own index + 1 (left) and its negative (right), or a constant.
Strova::Reference<DSP::Sample, false> Ramp(float rate, u32 frames, u32 channels = 2, float constant = 0.0f)
{
    Strova::Reference<DSP::Sample, false> sample(
        new (EngineTest::Heap()) DSP::Sample(Strova::Array<wchar_t>(L"ramp"), rate, channels, frames));
    for (u32 i = 0; i < frames; ++i)
    {
        sample->GetChannel(0)[i] = constant != 0.0f ? constant : float(i + 1);
        if (channels > 1) sample->GetChannel(1)[i] = -sample->GetChannel(0)[i];
    }
    return sample;
}

struct Rig
{
    Rig()
    {
        audition = new (EngineTest::Heap()) Tessaline::Engine::Detail::ModuleOfType<Audition>(*patch.network);
        audition->Attach(patch.network->GetRoot().GetOwnAccess());
        audition->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        for (auto* stream : {&in, &out})
            stream->OnSetVariable(Zove::kBufferSize, DSP::Integral32(256u));
        for (u32 i = 0; i < 256; ++i)
            in.left[i] = in.right[i] = 0.5f;
    }
    // One block through whatever the last connection handed out; false when idle.
    bool Run(u32 frames = 256)
    {
        Zove::Core::Module::TProcessInfo<true> connect{audition, nullptr, 0, nullptr, 0, nullptr, nullptr};
        audition->OnConnect(Strova::Flags<Strova::u8>(), connect);
        if (!connect.processFunction) return false;
        Zove::Core::Stream* ins[1] = {&in};
        Zove::Core::Stream* outs[1] = {&out};
        Zove::Core::Module::TProcessInfo<false> info{audition, ins, 1, outs, 1, connect.processData, nullptr};
        connect.processFunction(frames, info);
        return true;
    }
    // The output's left samples with the volume's gain taken out.
    std::vector<float> Left(u32 frames, float gain)
    {
        std::vector<float> values;
        for (u32 i = 0; i < frames; ++i)
            values.push_back(out.left[i] / gain);
        return values;
    }

    EngineTest::Patch patch;
    Audition* audition;
    Zove::StereoStream in, out;
};

// Loads as a sample at 44.1 kHz that has no frames at all.
bool LoadNothing(Strova::File::InStream&, DSP::Sample& sample)
{
    sample.SetSampleRate(44100.0f);
    return true;
}

class AuditionSettings : public QuibTest::LibraryFixture
{
};

// The gain of the default volume, 0.19349106 × (2^(3.5 × 0.70805) - 1).
constexpr float kGain = 0.885f;
} // namespace

TEST(Audition, RegionsAreClampedIntoTheSample)
{
    struct Case
    {
        u32 start, count, first, frames;
    } cases[] = {{0, 0xFFFFFFFF, 0, 1000}, {900, 500, 500, 500}, {0, 0, 0, 1}, {990, 5, 990, 5}};
    for (const Case& c : cases)
    {
        Rig rig;
        auto sample = Ramp(44100.0f, 1000);
        EXPECT_FALSE(rig.audition->Playing());
        EXPECT_FLOAT_EQ(rig.audition->GetProgress(), 1.0f) << "the placeholder stands at its end";
        ASSERT_TRUE(rig.audition->Start(*sample, true, Audition::Region(c.start, c.count)));
        std::vector<float> left, right;
        for (int block = 0; block < 5; ++block)
        {
            rig.Run();
            left.insert(left.end(), rig.out.left, rig.out.left + 256);
            right.insert(right.end(), rig.out.right, rig.out.right + 256);
        }
        // Region frame k sounds at output frame k, at full level from the first; then silence.
        const float gain = left[0] / float(c.first + 1);
        EXPECT_NEAR(gain, kGain, 1e-3);
        for (u32 i = 0; i < left.size(); ++i)
        {
            const float want = i < c.frames ? float(c.first + i + 1) * gain : 0.0f;
            ASSERT_NEAR(left[i], want, 1e-3f * (want + 1)) << c.start << "," << c.count << " at " << i;
            ASSERT_EQ(right[i], -left[i]);
        }
        EXPECT_FALSE(rig.audition->Playing());
    }
}

TEST(Audition, RateRatioAndInterpolation)
{
    Rig rig;
    auto sample = Ramp(48000.0f, 100, 1);
    ASSERT_TRUE(rig.audition->Start(*sample, false, Audition::Region(0, 0xFFFFFFFF)));
    rig.Run(64);
    const float gain = (rig.out.left[0] - 0.5f) / 1.0f;
    // 1.0884354 frames on per output frame, between the frame below and the next; mono on both.
    for (u32 i = 0; i < 64; ++i)
    {
        EXPECT_NEAR(rig.out.left[i] - 0.5f, (1.0f + float(i) * 48000.0f / 44100.0f) * gain, 2e-3f * (i + 1)) << i;
        EXPECT_EQ(rig.out.left[i], rig.out.right[i]);
    }
    // Past the last frame: it plays the last frame up to the end and reads nothing beyond.
    rig.Run(64);
    u32 sounding = 64;
    for (u32 i = 0; i < 64; ++i)
        sounding += rig.out.left[i] != 0.5f;
    EXPECT_EQ(sounding, 92u) << "ceil(100 / 1.0884354) frames";
}

// A long preview keeps its pitch: the read position must still move by 1.0884 frames per
// output frame millions of frames in, where a float position no longer can.
TEST(Audition, LongSamplesKeepTheirRateToTheEnd)
{
    Rig rig;
    const u32 frames = 2500000; // 52 s at 48 kHz
    auto sample = Ramp(48000.0f, frames, 1);
    ASSERT_TRUE(rig.audition->Start(*sample, false, Audition::Region(0, 0xFFFFFFFF)));
    const double ratio = 48000.0 / 44100.0;
    float gain = 0.0f;
    u32 sounding = 0, checked = 0;
    for (u32 block = 0; block < frames / 256 && rig.audition->Playing(); ++block)
    {
        rig.Run(256);
        if (block == 0) gain = rig.out.left[0] - 0.5f;
        for (u32 i = 0; i < 256; ++i)
        {
            if (rig.out.left[i] == 0.5f) continue;
            const double at = double(sounding++) * ratio;
            if (sounding % 65536 != 1) continue;
            ++checked;
            ASSERT_NEAR((rig.out.left[i] - 0.5f) / gain, 1.0 + at, 1.0) << "output frame " << sounding - 1;
        }
    }
    EXPECT_GT(checked, 30u);
    EXPECT_FALSE(rig.audition->Playing());
    EXPECT_NEAR(double(sounding), std::ceil(frames / ratio), 1.0);
}

// The output rate changing mid-preview (the device's rate set anew) keeps the preview's pitch
// and its 75 ms fade at the new rate, from the frame it had reached.
TEST(Audition, AnOutputRateChangeMidPreviewKeepsItsPitch)
{
    Rig rig;
    auto sample = Ramp(44100.0f, 44100, 1);
    ASSERT_TRUE(rig.audition->Start(*sample, false, Audition::Region(0, 0xFFFFFFFF)));
    rig.Run(64);
    const float gain = rig.out.left[0] - 0.5f;
    rig.patch.network->SetVariable(Zove::kSampleRate, DSP::Integral32(48000.0f));
    rig.Run(64);
    for (u32 i = 0; i < 64; ++i)
        ASSERT_NEAR((rig.out.left[i] - 0.5f) / gain, 65.0 + i * 44100.0 / 48000.0, 2e-3 * (65 + i)) << i;

    rig.audition->Stop();
    u32 frames = 0;
    for (; rig.audition->Playing() && frames < 48000; ++frames)
        rig.Run(1);
    // 0.05 per 75 ms reaches 0.001 after 172.9 ms, counted in frames of the new rate.
    EXPECT_NEAR(frames / 48.0, 172.9, 0.5);
}

TEST(Audition, NewPreviewFadesTheOldOneAndIdleReturns)
{
    Rig rig;
    auto loud = Ramp(44100.0f, 44100, 2, 1.0f);
    auto quiet = Ramp(44100.0f, 44100, 2, 1e-9f);
    EXPECT_FALSE(rig.Run()) << "idle costs nothing";
    ASSERT_TRUE(rig.audition->Start(*loud, true, Audition::Region(0, 0xFFFFFFFF)));
    rig.Run();
    const float gain = rig.out.left[0];
    ASSERT_TRUE(rig.audition->Start(*quiet, true, Audition::Region(0, 0xFFFFFFFF)));
    {
        Testing::AllocationGuard guard;
        rig.Run(0);
        EXPECT_EQ(guard.GetCount(), 0u) << "the routine allocates nothing";
    }
    u32 frames = 0;
    for (bool done = false; !done && frames < 44100;)
    {
        rig.Run();
        for (u32 i = 0; i < 256 && !done; ++i, ++frames)
            done = rig.out.left[i] / gain <= 0.001f;
    }
    // 0.05 per 75 ms reaches 0.001 after 172.9 ms.
    EXPECT_NEAR(frames / 44.1, 172.9, 0.2);
    EXPECT_TRUE(rig.audition->Playing());

    rig.audition->Stop();
    Tick();
    EXPECT_FALSE(rig.audition->IsIdle()) << "still fading";
    for (int i = 0; i < 40; ++i)
        rig.Run();
    EXPECT_FALSE(rig.audition->Playing());
    Tick();
    EXPECT_TRUE(rig.audition->IsIdle());
    EXPECT_EQ(rig.audition->GetOutput().GetSource(), &rig.audition->GetInput());
    EXPECT_FALSE(rig.Run());

    // A sample that did not load changes nothing.
    auto failed = Ramp(1.0f, 10);
    EXPECT_FALSE(rig.audition->Start(*failed, false, Audition::Region(0, 10)));
    EXPECT_TRUE(rig.audition->IsIdle());
}

TEST(Audition, SamplesWithoutFramesOrChannelsPlaySilence)
{
    // Every constructor keeps at least one frame; a loader that fills nothing gives none.
    Rig rig;
    auto library = DSP::AquireLibrary(*rig.patch.pool, &DSP::Sample::Create);
    DSP::Sample::RegisterFormat(L"nothing", &LoadNothing);
    Testing::TempFolder folder;
    folder.Write("empty.nothing", "nothing here");
    const auto path = folder.Wide("empty.nothing");
    const DSP::Sample& empty = DSP::Sample::Retrieve(path);
    ASSERT_EQ(empty.GetFrameCount(), 0u);
    auto silent = Ramp(44100.0f, 10);
    silent->SetChannelCount(0);
    for (const DSP::Sample* sample : {&empty, static_cast<const DSP::Sample*>(silent.Get())})
    {
        ASSERT_TRUE(rig.audition->Start(*sample, false, Audition::Region(0, 0xFFFFFFFF)));
        rig.Run();
        for (u32 i = 0; i < 256; ++i)
            ASSERT_EQ(rig.out.left[i], 0.5f) << "the input passes alone, at " << i;
        EXPECT_FALSE(rig.audition->Playing());
    }
}

TEST_F(AuditionSettings, TheVolumeSetInOneRunIsTheNextStartsVolume)
{
    {
        auto library = OpenLibrary();
        Rig rig;
        EXPECT_FLOAT_EQ(rig.audition->GetVolume(), Audition::kDefaultVolume);
        rig.audition->SetVolume(0.25f);
    }
    EXPECT_EQ(Quib::Library::Get(), nullptr);
    auto library = OpenLibrary();
    Rig rig;
    EXPECT_FLOAT_EQ(rig.audition->GetVolume(), 0.25f);
}

// A damaged settings file must not turn the preview into a blast: only a volume the knob can
// set is taken over, anything else leaves the default.
TEST_F(AuditionSettings, AStoredVolumeOutsideTheKnobsRangeIsNotTaken)
{
    const struct
    {
        float stored, expected;
    } cases[] = {{0.0f, 0.0f},
                 {1.0f, 1.0f},
                 {4.0f, Audition::kDefaultVolume},
                 {-0.5f, Audition::kDefaultVolume},
                 {std::nanf(""), Audition::kDefaultVolume},
                 {INFINITY, Audition::kDefaultVolume}};
    for (const auto& c : cases)
    {
        auto library = OpenLibrary();
        Quib::Detail::StoreSetting(library->GetSettings(), Audition::kVolumeSetting,
                                   Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(&c.stored), 4));
        Rig rig;
        EXPECT_EQ(rig.audition->GetVolume(), c.expected) << "stored " << c.stored;
        // The preview's level stays within the curve's range whatever was stored.
        auto sample = Ramp(44100.0f, 64, 2, 0.25f);
        ASSERT_TRUE(rig.audition->Start(*sample, true, Audition::Region(0, 0xFFFFFFFF)));
        rig.Run(64);
        EXPECT_TRUE(std::isfinite(rig.out.left[32]) && std::fabs(rig.out.left[32]) <= 0.25f * 1.996f) << "stored " << c.stored;
    }
}
