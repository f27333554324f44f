#include "ferrisk/tests/support.h"
#include "testing/allocation_guard.h"

#include <cmath>
#include <complex>
#include <random>
#include <thread>

namespace FerriskTest
{
using Ferrisk::VoiceBlock;

namespace
{
// Voice-block stand-ins: a constant, or one peak at the first frame.
float gFill = 1.0f;
void Constant(EngineImpl&, u32 frames, float* l, float* r)
{
    for (u32 i = 0; i < frames; ++i)
        l[i] = r[i] = gFill;
}
void OnePeak(EngineImpl&, u32 frames, float* l, float* r)
{
    for (u32 i = 0; i < frames; ++i)
        l[i] = r[i] = i == 0 ? gFill : 0.0f;
}
void Samples(EngineImpl& e, u32 index, u32 first, u32 frames) { EngineImpl::kSampleRoutines[index](e, first, frames); }

struct Routine : Rig
{
    Routine() : Rig(44100.0f, 64)
    {
        Run(1);
        E().outLeft = left.data();
        E().outRight = right.data();
        E().voiceBlockRoutine = &Constant;
        gFill = 1.0f;
    }
};
} // namespace

TEST(FerriskSampleRoutine, GateStepsAndPartialSteps)
{
    Routine rig;
    EngineImpl& e = rig.E();
    e.level = 0.0f;
    e.attackStep = 0.3f;
    e.releasedFlag = 0;
    const float levels[] = {0.3f, 0.6f, 0.9f, 1.0f, 1.0f};
    for (float expected : levels)
    {
        Samples(e, 0x10, 0, 4);
        EXPECT_FLOAT_EQ(e.level, expected);
    }
    e.releasedFlag = 1;
    e.releaseFactor = 0.5f;
    Samples(e, 0x10, 0, 8);
    EXPECT_FLOAT_EQ(e.level, 0.25f);
    // 3 frames after 8 use the second step's gain, and step nothing.
    e.outputGain.target = 2.0f;
    e.outputGain.current = 0.0f;
    e.outputGain.coefficient = 0.5f;
    Samples(e, 0, 0, 8);
    const float second = rig.left[7];
    EXPECT_FLOAT_EQ(second, 1.5f);
    Samples(e, 0, 8, 3);
    for (u32 i = 8; i < 11; ++i)
        EXPECT_EQ(rig.left[i], second);
    EXPECT_FLOAT_EQ(e.outputGain.current, 1.5f);
    // Nothing for no frames.
    Samples(e, 0, 0, 0);
    EXPECT_FLOAT_EQ(e.outputGain.current, 1.5f);
}

// Steps fall every four frames of the stream, however the calls cut it: a host's blocks of
// one frame glide the gain and open the gate as blocks of 64 do.
TEST(FerriskSampleRoutine, TheStepGridRunsOnAcrossCalls)
{
    constexpr float kTarget = 2.0f, kCoefficient = 0.25f, kAttack = 0.1f;
    // The gate's level and the glided gain of step k, from the step rule alone.
    std::vector<float> model;
    for (float gain = 0.0f, level = 0.0f; model.size() < 64;)
    {
        gain += (kTarget - gain) * kCoefficient;
        level = std::min(level + kAttack, 1.0f);
        model.insert(model.end(), 4, gain * level);
    }
    const std::vector<u32> cuts[] = {{64}, {1}, {3}, {5}, {2, 7, 1, 13}};
    for (const std::vector<u32>& cut : cuts)
    {
        Routine rig;
        EngineImpl& e = rig.E();
        e.stepPhase = 0;
        e.level = 0.0f;
        e.attackStep = kAttack;
        e.releasedFlag = 0;
        e.outputGain.current = 0.0f;
        e.outputGain.target = kTarget;
        e.outputGain.coefficient = kCoefficient;
        for (u32 first = 0, k = 0; first < 64; ++k)
        {
            const u32 frames = std::min(cut[k % cut.size()], 64 - first);
            Samples(e, 0x10, first, frames);
            first += frames;
        }
        for (u32 i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ(rig.left[i], model[i]) << "frame " << i << ", calls of " << cut[0];
    }
}

TEST(FerriskSampleRoutine, SrBitIsTheSameCodeAndMeterAndLimiter)
{
    Routine a, b;
    for (Routine* r : {&a, &b})
        r->E().voiceBlockRoutine = [](EngineImpl&, u32 frames, float* l, float* rr)
        {
            for (u32 i = 0; i < frames; ++i)
                l[i] = rr[i] = std::sin(0.1f * float(i));
        };
    Samples(a.E(), 0, 0, 64);
    Samples(b.E(), 2, 0, 64);
    for (u32 i = 0; i < 64; ++i)
        ASSERT_EQ(a.left[i], b.left[i]);

    // A 1.5 peak reloads the clip hold.
    Routine m;
    EngineImpl& e = m.E();
    e.voiceBlockRoutine = &OnePeak;
    e.outputGain.current = e.outputGain.target = 1.0f;
    e.stepGain = F4(1.0f); // single frames use the last step's gain
    gFill = 1.5f;
    Samples(e, 0, 0, 1);
    EXPECT_FLOAT_EQ(e.meter.peak[0], 1.5f);
    EXPECT_FLOAT_EQ(e.meter.clipHold[0], e.meter.holdLength[0] - 1.0f);
    // The limiter: a driven peak of 2.0 halves the gain at once.
    gFill = 2.0f;
    Samples(e, 0x01, 0, 1);
    EXPECT_FLOAT_EQ(e.shapeGain.target, 0.5f);
    gFill = 0.5f;
    Samples(e, 0x01, 0, 1);
    EXPECT_GT(e.shapeGain.target, 0.5f) << "a smaller peak only lets the gain recover";
    EXPECT_LT(e.shapeGain.target, 0.502f);
}

// The Tone stage as a listener meets it, once its glide has settled: a first-order shelf at
// A x 1046.5 Hz that, for a positive Tone, lowers the lows by 1 / A^2 and keeps the highs, and for
// a negative one keeps the lows and lowers the highs to A^2 (A^2 the gain of 18 x Tone dB). The
// model is the bilinear shelf: x (1 + (A^2 - 1) jt / (g + jt)) / max(A^2, 1), t = tan(pi f / rate)
// and g the same at the corner. Tone 0 passes the sound as it is.
TEST(FerriskSampleRoutine, ToneIsAShelfAtItsCornerWithItsGain)
{
    static double hz;
    static u32 frame;
    auto sine = [](EngineImpl&, u32 frames, float* l, float* r)
    {
        for (u32 i = 0; i < frames; ++i, ++frame)
            l[i] = r[i] = float(std::cos(2.0 * M_PI * hz * frame / 44100.0));
    };
    // The level after a second in which every glide settles: the rms of 70 calls of 64 frames.
    auto level = [sine](Routine& rig, double f)
    {
        hz = f;
        frame = 0;
        EngineImpl& e = rig.E();
        e.voiceBlockRoutine = sine;
        double sum = 0.0;
        for (int call = 0; call < 44100 / 64 + 70; ++call)
        {
            Samples(e, 0x24, 0, 64);
            if (call >= 44100 / 64)
                for (u32 i = 0; i < 64; ++i)
                    sum += double(rig.left[i]) * rig.left[i];
        }
        return std::sqrt(sum / (70.0 * 64.0));
    };
    for (double tone : {0.0, 1.0, 0.5, -1.0})
    {
        const double shelf = std::pow(10.0, 18.0 * tone / 20.0), corner = std::sqrt(shelf) * 1046.5;
        const double g = std::tan(M_PI * corner / 44100.0);
        for (double f : {0.0, corner, 0.5 * corner, 22050.0})
        {
            Routine plain, toned;
            toned.Set(Ferrisk::kFilterTone, float(tone));
            Private::UpdateEffects(toned.E());
            const double t = std::tan(M_PI * std::min(f, 22049.0) / 44100.0);
            const std::complex<double> hp = std::complex<double>(0.0, t) / std::complex<double>(g, t);
            const double model = std::abs(1.0 + (shelf - 1.0) * hp) / std::max(shelf, 1.0);
            EXPECT_NEAR(level(toned, f) / level(plain, f), model, 0.01 * model)
                << "Tone " << tone << " at " << f << " Hz";
        }
    }
}

// Until Filter Tone first leaves 0 the shelf sits at 0 Hz doing nothing; what it held then must
// not come out when the user turns Tone after playing a while (a sample with a DC offset shows it).
TEST(FerriskSampleRoutine, FirstTurnOfFilterToneBringsNoBurst)
{
    for (float tone : {1.0f, -1.0f, 0.3f})
    {
        Rig rig(44100.0f, 512);
        rig.Use(MakeSample(L"dc", 88200, 2, 44100.0f,
                           [](u32 i) { return 0.4f + 0.1f * std::sin(0.05f * float(i)); }));
        rig.Key(2, 0, 60, 1.0f);
        auto peak = [&rig](int blocks)
        {
            float p = 0.0f;
            for (int b = 0; b < blocks; ++b)
            {
                rig.Run(512);
                for (u32 i = 0; i < 512; ++i)
                    p = std::max({p, std::fabs(rig.left[i]), std::fabs(rig.right[i])});
            }
            return p;
        };
        const float before = peak(2 * 44100 / 512);
        ASSERT_GT(before, 0.1f);
        rig.Set(Ferrisk::kFilterTone, tone);
        const float turning = peak(20);
        // A shelf of at most 18 dB that only cuts (scaled back to unity) or only boosts the
        // highs of a mostly steady signal stays within twice the level it was given.
        EXPECT_LT(turning, 2.0f * before)
            << "Filter Tone " << tone << ": " << before << " became " << turning;
        EXPECT_TRUE(std::isfinite(turning));
    }
}

TEST(FerriskActivity, FinishedLanesRetireAndEmptyBlocksGoBack)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    rig.Use(MakeSample(L"/s.wav", 44100, 1, 44100.0f, [](u32) { return 0.1f; }));
    e.triggerActive = 1;
    for (u32 g = 0; g < 3; ++g)
        Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
    auto& b = static_cast<VoiceBlock&>(*e.active.GetFirst());
    ASSERT_EQ(b.GetMask(), 7u);
    b.SetLane(1, false);
    --e.voices.activeCount;
    b.windowPhase.Set(0, 1.0f);
    b.windowPhase.Set(2, 0.5f);
    e.RunActivity();
    EXPECT_EQ(b.GetMask(), 4u);
    EXPECT_EQ(b.laneData[0], Ferrisk::kSilence + 4);
    EXPECT_EQ(b.laneSampleRef[0], nullptr);
    EXPECT_NE(b.laneSampleRef[2], nullptr);
    EXPECT_EQ(e.voices.activeCount, 1u);
    EXPECT_EQ(e.voiceBlockMask & 0x0F, 1u << b.blockIndex);
    // Triggering inactive: every lane ends, the block goes back and is taken first again.
    e.triggerActive = 0;
    e.RunActivity();
    EXPECT_EQ(b.GetMask(), 0u);
    EXPECT_EQ(e.voiceBlockMask & 0x0F, 0u);
    EXPECT_EQ(e.voiceBlockRoutine, EngineImpl::kVoiceBlockRoutines[e.voiceBlockMask]);
    EXPECT_EQ(e.active.GetCount(), 0u);
    EXPECT_EQ(e.voices.freeList.GetFirst(), static_cast<Zove::VoiceManagerBase::AbstractVoiceBlock*>(&b));
}

namespace
{
struct TrackedSample : DSP::Sample
{
    using DSP::Sample::Sample;
    ~TrackedSample() override { *diedOn = std::this_thread::get_id(); }
    std::thread::id* diedOn = nullptr;
};
} // namespace

TEST(FerriskActivity, AReplacedSampleIsFreedOnTheMainThread)
{
    Rig rig(44100.0f);
    EngineImpl& e = rig.E();
    std::thread::id diedOn;
    auto* old = new (Heap()) TrackedSample(Strova::Array<wchar_t>(Strova::MakeView(L"/old.wav")), 44100.0f, 1, 1000);
    old->diedOn = &diedOn;
    e.ApplySample(*old);
    e.triggerActive = 1;
    Private::ProcessGrainTrigger<true>(e, Zove::ControlEvent(EngineImpl::kEventGrain, 0, 0, 0, 0.05f));
    rig.Use(MakeSample(L"/new.wav", 1000, 1, 44100.0f, [](u32) { return 0.0f; }));
    // The lane's grain ends on the audio thread: the sample outlives it there.
    std::thread audio([&e] { e.triggerActive = 0, e.RunActivity(); });
    audio.join();
    EXPECT_EQ(diedOn, std::thread::id());
    e.sample->Sweep();
    EXPECT_EQ(diedOn, std::this_thread::get_id());
}

// Seeded runs over parameters, pitches and sample lengths: nothing read outside the sample
// (AddressSanitizer), no NaN, and no allocation in blocks, kernels or activity.
TEST(FerriskSampleRoutine, RandomRunsStayInsideTheSampleAndAllocateNothing)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const u32 lengths[] = {1, 2, 3, 100, 44100, (1u << 24) + 5};
    for (u32 length : lengths)
    {
        Rig rig(48000.0f, 512);
        EngineImpl& e = rig.E();
        rig.Use(MakeSample(L"/r.wav", length, 2, 44100.0f, [](u32 i) { return (i & 1) ? 0.7f : -0.7f; }));
        for (u32 p = 0; p < Ferrisk::kParameterCount; ++p)
        {
            const Ferrisk::ParameterInfo& info = Ferrisk::kParameters[p];
            if (info.kind == Ferrisk::ParameterInfo::kReal || info.kind == Ferrisk::ParameterInfo::kSpeedParam ||
                info.kind == Ferrisk::ParameterInfo::kPitchParam)
                rig.Set(Ferrisk::Parameter(p), info.min + (info.max - info.min) * unit(random));
            else
                rig.SetInt(Ferrisk::Parameter(p), Strova::s32(unit(random) * (info.max + 1)));
        }
        rig.Set(Ferrisk::kSpace, 0.0f);
        rig.Set(Ferrisk::kDensity, 1.0f);
        rig.Key(Zove::kEventNoteOn, 0, 30 + u32(unit(random) * 60));
        rig.Key(Zove::kEventNoteOn, 5, 100);
        rig.Input(Zove::kEventController, 0, unit(random) * 2 - 1);
        rig.Run(512);
        Testing::AllocationGuard guard;
        for (u32 block = 0; block < 40; ++block)
        {
            if (block == 20) rig.Key(Zove::kEventNoteOff, 7, 100);
            rig.Run(512);
            for (u32 i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(rig.left[i]) && std::isfinite(rig.right[i])) << length << " " << block;
        }
        EXPECT_EQ(guard.GetCount(), 0u) << length;
        EXPECT_GT(e.grainCount, 0u);
    }
}
} // namespace FerriskTest
