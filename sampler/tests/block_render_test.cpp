#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "sampler/tests/support.h"
#include "testing/allocation_guard.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Sampler::GroupImpl;
using Sampler::VoiceBlock;
using F4 = Strova::Vec::F4;
using Zove::VoiceFX::StereoV4;
using Zove::VoiceFX::V4;

// What a test gives one lane of the block, in the kernel's own terms.
struct Lane
{
    float lower, upper, fadeOut, loopStart, loopLength, crossfade;
    bool forward, loops;
    double position, increment;
    float rate, holdEnd, multiplier, range, target, leftGain, rightGain;
};

// Two effects in a block's chain: halve (the right side a quarter), then add 0.001.
struct EffectLog
{
    u32 calls = 0;
    u32 lastCount = 99;
};
EffectLog g_effects;
void Scale(void*, V4* x, u32 n)
{
    ++g_effects.calls;
    g_effects.lastCount = n;
    for (u32 i = 0; i < n; ++i)
        x[i] = _mm_mul_ps(x[i], _mm_set1_ps(0.5f));
}
void ScaleStereo(void*, StereoV4* x, u32 n)
{
    ++g_effects.calls;
    g_effects.lastCount = n;
    for (u32 i = 0; i < n; ++i)
    {
        x[i].left = _mm_mul_ps(x[i].left, _mm_set1_ps(0.5f));
        x[i].right = _mm_mul_ps(x[i].right, _mm_set1_ps(0.25f));
    }
}
void Offset(void*, V4* x, u32 n)
{
    for (u32 i = 0; i < n; ++i)
        x[i] = _mm_add_ps(x[i], _mm_set1_ps(0.001f));
}
void OffsetStereo(void*, StereoV4* x, u32 n)
{
    for (u32 i = 0; i < n; ++i)
    {
        x[i].left = _mm_add_ps(x[i].left, _mm_set1_ps(0.001f));
        x[i].right = _mm_add_ps(x[i].right, _mm_set1_ps(0.001f));
    }
}
void NoInit(void*, u32) {}
void NoUpdate(void*, const V4&, const float*, const V4*) {}
void NoDestruct(void*) {}

constexpr u32 kBusFrames = 320;
// Buses start off zero so that the sums must add.
float BusStart(u32 bus, u32 n) { return static_cast<float>(n % 7) * 0.01f + static_cast<float>(bus); }
} // namespace

// The core's own block render kernels on a block filled by hand, beside one group at 44.1 kHz.
class SamplerV2BlockRender : public ::testing::Test
{
protected:
    SamplerV2BlockRender()
    {
        c.SetSampleRate(44100.0f);
        rig.Run();
        // An empty processor whose effect count the tests set, over a chain of their own.
        fx = new (Heap()) Zove::VoiceFX::Processor(*c.access, *g.voiceFx, c.voices.blockCount, 44100.0f);
        g.voiceFxRt = Strova::Reference<Strova::Object, false>(fx);
        using Entry = Zove::VoiceFX::Processor::Entry;
        constexpr u16 kSize = Zove::VoiceFX::Processor::kEntryOverhead + 16;
        auto* first = ::new (chain) Entry{{&NoInit, &NoUpdate, &Scale, &ScaleStereo}, &NoDestruct, kSize, 0};
        ::new (chain + kSize) Entry{{&NoInit, &NoUpdate, &Offset, &OffsetStereo}, &NoDestruct, kSize, 0};
        b.effectChain = first;
        g_effects = {};
    }
    ~SamplerV2BlockRender() override
    {
        fx->activeEntryCount = 0;
        g.voiceFxRt = nullptr;
        b.effectChain = nullptr;
    }

    void Put(u32 lane, const Lane& l, const float* left, const float* right)
    {
        const int j = static_cast<int>(lane);
        DSP::SamplePlayerV4& p = b.player;
        p.dataLeft[lane] = left;
        p.dataRight[lane] = right;
        p.lower[lane] = l.lower;
        p.upper[lane] = l.upper;
        p.forward[lane] = l.forward ? 0xFFFFFFFFu : 0u;
        p.reverse[lane] = l.forward ? 0 : 1; // as the voice start leaves a lane
        p.position[lane] = l.position;
        p.increment[lane] = l.increment;
        b.laneBusy[lane] = -1;
        b.laneAlive[lane] = -1;
        b.fadeStep.Set(j, 1.0f / (l.fadeOut + 1.0f));
        b.loopStart.Set(j, l.loopStart);
        b.modulatedLoopLength.Set(j, l.loopLength);
        b.loopEnd.Set(j, l.loopStart + l.loopLength - 1.0f);
        b.crossfadeLength.Set(j, l.crossfade + 1.0f);
        b.crossfadeStep.Set(j, 1.0f / (l.crossfade + 1.0f));
        b.loopMask[lane] = l.loops ? -1 : 0;
        b.ampEnvParams.attackIncrement.Set(j, l.rate);
        b.ampEnvParams.holdEnd.Set(j, l.holdEnd);
        b.ampEnv.phase.Set(j, 0.0f);
        b.ampEnv.multiplier.Set(j, l.multiplier);
        b.ampEnv.factor.Set(j, 1.0f);
        b.ampEnv.range.Set(j, l.range);
        b.ampEnv.target.Set(j, l.target);
        b.ampEnv.level.Set(j, 1.0f);
        b.laneLeftGain.Set(j, l.leftGain);
        b.laneRightGain.Set(j, l.rightGain);
    }
    void Call(u32 variant, u32 frames)
    {
        Sampler::OwnKernels().block[variant](g, b, info, frames);
    }
    void ResetBuses()
    {
        for (u32 k = 0; k < 6; ++k)
            for (u32 n = 0; n < kBusFrames; ++n)
                bus[k][n] = BusStart(k, n);
        info = {F4(2.0f), c.effectScratch, bus[0], bus[1], bus[2], bus[3], bus[4], bus[5]};
    }

    // Lane 0 alone from a silent block, `frames` frames into zeroed main buses, 32 at a call.
    void RenderAlone(const Lane& l, const float* data, u32 variant, u32 frames)
    {
        b.player.Silence();
        Put(0, l, data, data);
        for (u32 k = 0; k < 2; ++k)
            std::fill(std::begin(bus[k]), std::end(bus[k]), 0.0f);
        info = {F4(2.0f), c.effectScratch, bus[0], bus[1], bus[2], bus[3], bus[4], bus[5]};
        for (u32 n = 0; n < frames; n += 32)
            Call(variant, std::min<u32>(32, frames - n));
    }

    EngineRig<> rig;
    Sampler::ComponentImpl& c = rig.Component();
    GroupImpl& g = rig.GroupAt(0);
    VoiceBlock& b = c.voices.blocks[0];
    Zove::VoiceFX::Processor* fx = nullptr;
    alignas(16) u8 chain[2 * (Zove::VoiceFX::Processor::kEntryOverhead + 16)] = {};
    float bus[6][kBusFrames] = {};
    Sampler::BufferInfo info{};
};

namespace
{
// Lanes meant to meet every stage: loops ahead, wraps past several lengths, both turns, a
// bound with its fade (the lane ends there), reverse play, decays and a release-like level
// that falls below the floor (that lane ends too).
const Lane kLanes[4] = {
    {100, 40000, 100, 2000, 500, 40, true, true, 2400.3, 1.37, 0.02f, 1.5f, 0.999f, 0.6f, 0.4f, 0.9f, 0.5f},
    {50, 3200, 50, 2900, 150, 30, false, true, 3100.7, -0.83, 0.1f, 1.0f, 0.99f, 0.5f, 0.5f, 1.1f, 0.2f},
    {10, 44099, 120, 44060, 30, 8, true, false, 43950.0, 1.0, 1.0f, 3.0f, 0.995f, 1.0f, 0.0f, 0.3f, 1.2f},
    {9000, 12000, 20, 10000, 7, 3, false, true, 10020.5, -11.3, 0.005f, 1.0f, 0.9f, 0.2f, 0.0f, 0.7f, 0.8f},
};
// Calls of every size a span can hand over, 0 among them.
const u32 kCalls[] = {32, 7, 0, 4, 32, 32, 1, 3, 32, 32, 32, 32, 32, 29};

const char* const kModel = R"(
import sys, numpy as np
f = np.float32
tok = iter(sys.stdin.read().split())
nx = lambda: next(tok)
path = nx(); ch = int(nx()); frames = int(nx())
raw = np.fromfile(path, dtype='<f4').reshape(-1, ch)[:frames]
PAD = 16
planes = [np.concatenate([np.zeros(PAD, f), raw[:, k].astype(f), np.zeros(PAD, f)]) for k in range(ch)]
right = planes[1] if ch > 1 else planes[0]
F4 = lambda: np.array([f(float(nx())) for _ in range(4)], dtype=f)
D4 = lambda: np.array([float(nx()) for _ in range(4)], dtype=np.float64)
B4 = lambda: np.array([nx() == '1' for _ in range(4)])
names = ['lower', 'upper', 'fade', 'ls', 'le', 'L', 'xs', 'xr', 'rate', 'hold', 'mult', 'range', 'target', 'gl', 'gr']
init = {k: F4() for k in names}
init['fwd'] = B4(); init['loops'] = B4(); init['pos'] = D4(); init['inc'] = D4()
send1 = f(float(nx())); send2 = f(float(nx()))
calls = [int(nx()) for _ in range(int(nx()))]
variants = [int(nx()) for _ in range(int(nx()))]
total = sum(calls)
one = f(1); zero = f(0)

def taps(plane, idx):
    return [np.array([plane[PAD + idx[j] + k] for j in range(4)], dtype=f) for k in (-1, 0, 1, 2)]

def hermite(t, x):
    ym1, y0, y1, y2 = t
    c = (y1 - ym1) * f(0.5); v = y0 - y1; w = c + v
    a = w + v + (y2 - y0) * f(0.5); b = w + a
    return (((a * x) - b) * x + c) * x + y0

def H(a):
    return (a[0] + a[2]) + (a[1] + a[3])

def run(bits):
    s = {k: v.copy() for k, v in init.items()}
    stereo = bits & 1; fade = bits & 2; loop = (bits >> 2) & 3; engine = bits & 16; fx = bits & 32
    buses = [np.array([f(n % 7) * f(0.01) + f(k) for n in range(total + 1)], dtype=f) for k in range(6)]
    phase = np.zeros(4, f); factor = np.ones(4, f); level = np.ones(4, f)
    live = np.ones(4, bool)
    # A flip loop fades and ends towards the end its lane plays to, however it moves.
    heading = lambda: init['fwd'] if loop == 3 else s['fwd']
    within = lambda: np.where(heading(), s['pos'].astype(f) < s['upper'], s['lower'] < s['pos'].astype(f)) | s['loops']
    at = 0
    for count in calls:
        for n in range(count):
            if engine:
                l = np.zeros(4, f); r = l
            else:
                p = np.minimum(np.maximum(s['pos'].astype(f), s['lower']), s['upper'])
                i = p.astype(np.int32); x = p - i.astype(f)
                l = hermite(taps(planes[0], i), x)
                r = hermite(taps(right, i), x) if stereo else l
                fw = s['fwd']
                if fade:
                    d = np.where(heading(), s['upper'] - p, p - s['lower'])
                    g = np.minimum(d * s['fade'], one)
                    l = l * g; r = r * g if stereo else l
                if loop == 2:
                    t = np.where(fw, (p + s['xs']) - s['le'], (s['ls'] + s['xs']) - p)
                    w = np.minimum(np.maximum(t * s['xr'], zero), one)
                    q = np.minimum(np.maximum(np.where(fw, p - s['L'], p + s['L']), zero), s['upper'])
                    m = q.astype(np.int32)
                    ta = taps(planes[0], m); pl = ta[0] + (ta[1] - ta[0]) * x
                    l = pl * w + l * (one - w)
                    if stereo:
                        tb = taps(right, m); pr = tb[0] + (tb[1] - tb[0]) * x
                        r = pr * w + r * (one - w)
                    else:
                        r = l
                nxp = s['pos'] + s['inc']
                if loop == 0:
                    s['pos'] = nxp
                else:
                    step = s['inc'].astype(f)
                    s['fwd'] = zero < step
                    nn = nxp.astype(f)
                    if loop in (1, 2):
                        inside = np.where(s['fwd'], nn <= s['le'], s['ls'] <= nn)
                        d = nn - s['ls']
                        k = (d / s['L']).astype(np.int32).astype(f)
                        rem = d - k * s['L']
                        rem = np.where(rem < zero, rem + s['L'], rem)
                        s['pos'] = np.where(inside, nn, s['ls'] + rem).astype(np.float64)
                    else:
                        te = s['fwd'] & (s['le'] < nn)
                        ts = (step <= zero) & (nn < s['ls'])
                        e = np.where(te, nn - s['le'], np.where(ts, nn - s['ls'], zero)).astype(f)
                        s['pos'] = nxp + (e * f(-2)).astype(np.float64)
                        turned = np.where(te | ts, -step, step)
                        landed = s['pos'].astype(f)
                        # A step longer than the loop turns at every bound it passes.
                        for j in np.nonzero((te | ts) & ((landed < s['ls']) | (s['le'] < landed)))[0]:
                            first = float(s['ls'][j]); last = float(s['le'][j]); span = last - first
                            rising = zero < step[j]
                            x = nxp[j] - first if rising else last - nxp[j]
                            u = np.fmod(x, 2.0 * span) if span > 0 else 0.0
                            along = 2.0 * span - u if u > span else u
                            s['pos'][j] = first + along if rising else last - along
                            turned[j] = -step[j] if (u > span or span <= 0) else step[j]
                        s['inc'] = turned.astype(np.float64)
            if fx:
                l = l * f(0.5) + f(0.001)
                r = (r * f(0.25) + f(0.001)) if stereo else l
            phase = phase + s['rate']
            factor = factor * np.where(s['hold'] <= phase, s['mult'], one)
            level = np.minimum(phase, one) * (factor * s['range'] + s['target'])
            gain = level if engine else np.where(live, level, zero)
            if not engine:
                live = live & within() & ((phase < s['hold']) | (level > f(0.001)))
            ol = l * gain; orr = r * gain if stereo else ol
            j = at + n
            outs = [(0, 1, ol * s['gl'], orr * s['gr'])]
            if bits & 64: outs.append((2, 3, (ol * send1) * s['gl'], (orr * send1) * s['gr']))
            if bits & 128: outs.append((4, 5, (ol * send2) * s['gl'], (orr * send2) * s['gr']))
            for a, b, vl, vr in outs:
                buses[a][j] = H(vl) + buses[a][j]
                buses[b][j] = H(vr) + buses[b][j]
        at += count
    alive = np.zeros(4, bool) if engine else live & within()
    for k in range(6):
        print(' '.join(repr(float(v)) for v in buses[k][:total]))
    print(' '.join(repr(float(v)) for v in np.concatenate([s['pos'], s['inc']])))
    print(' '.join(str(int(v)) for v in np.concatenate([s['fwd'], alive])))
    print(' '.join(repr(float(v)) for v in np.concatenate([phase, factor, level])))

for v in variants:
    run(v)
)";

std::string Floats(const F4& v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.9g %.9g %.9g %.9g ", v[0], v[1], v[2], v[3]);
    return text;
}

// The model's input: the file, the lanes as the block holds them, sends, calls, variants.
std::string ModelInput(const std::string& raw, u32 channels, u32 frames, const VoiceBlock& b,
                       const std::vector<u32>& variants)
{
    std::ostringstream in;
    in.precision(17);
    const DSP::SamplePlayerV4& p = b.player;
    in << raw << ' ' << channels << ' ' << frames << '\n';
    in << Floats(F4(p.lower[0], p.lower[1], p.lower[2], p.lower[3]))
       << Floats(F4(p.upper[0], p.upper[1], p.upper[2], p.upper[3])) << Floats(b.fadeStep) << Floats(b.loopStart)
       << Floats(b.loopEnd) << Floats(b.modulatedLoopLength) << Floats(b.crossfadeLength) << Floats(b.crossfadeStep)
       << Floats(b.ampEnvParams.attackIncrement) << Floats(b.ampEnvParams.holdEnd) << Floats(b.ampEnv.multiplier)
       << Floats(b.ampEnv.range) << Floats(b.ampEnv.target) << Floats(b.laneLeftGain) << Floats(b.laneRightGain) << '\n';
    for (u32 i = 0; i < 4; ++i)
        in << (p.forward[i] ? 1 : 0) << ' ';
    for (u32 i = 0; i < 4; ++i)
        in << (b.loopMask[i] ? 1 : 0) << ' ';
    for (u32 i = 0; i < 4; ++i)
        in << p.position[i] << ' ';
    for (u32 i = 0; i < 4; ++i)
        in << p.increment[i] << ' ';
    char sends[64];
    std::snprintf(sends, sizeof(sends), "%.9g %.9g\n", b.amplitudeSmoothed[2], b.amplitudeSmoothed[3]);
    in << sends << std::size(kCalls) << ' ';
    for (u32 n : kCalls)
        in << n << ' ';
    in << variants.size() << ' ';
    for (u32 v : variants)
        in << v << ' ';
    in << '\n';
    return in.str();
}

std::vector<float> ReadRaw(const std::string& path)
{
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(path);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}
} // namespace

// Every stage, mono and stereo, against a float32 model on sox white noise, bit for bit: the six
// buses, positions and increments, direction and alive masks, envelope state.
TEST_F(SamplerV2BlockRender, MatchesTheFloat32ModelOnWhiteNoise)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Testing::TempFolder folder("sampler-block");
    // Variants: every block bit with both sends, then each group bit on its own and all together.
    std::vector<u32> variants;
    for (u32 v = 0; v < 16; ++v)
        variants.push_back(v | 0xC0);
    for (u32 v : {0x10u, 0x20u, 0x40u, 0x80u, 0x2Fu, 0xEEu})
        variants.push_back(v);
    b.amplitudeSmoothed = F4(1.0f, 0.0f, 0.7f, 0.35f);
    fx->activeEntryCount = 2;

    for (u32 channels : {1u, 2u})
    {
        SCOPED_TRACE(channels);
        const std::string wav = folder / ("s" + std::to_string(channels) + ".wav");
        const std::string raw = folder / ("s" + std::to_string(channels) + ".raw");
        ASSERT_EQ(Testing::RunTool("sox -R -n -r 44100 -b 32 -e floating-point -c " + std::to_string(channels) + " " + wav +
                                   " synth 1 whitenoise"),
                  0);
        ASSERT_EQ(Testing::RunTool("sox " + wav + " -t raw -e floating-point -b 32 " + raw), 0);
        const std::vector<float> noise = ReadRaw(raw);
        const u32 frames = static_cast<u32>(noise.size() / channels);
        ASSERT_EQ(frames, 44100u);
        Strova::Reference<DSP::Sample, false> sample(MakeSample(frames, channels));
        for (u32 ch = 0; ch < channels; ++ch)
            for (u32 i = 0; i < frames; ++i)
                sample->GetChannel(ch)[i] = noise[i * channels + ch];

        auto load = [&] {
            for (u32 lane = 0; lane < 4; ++lane)
                Put(lane, kLanes[lane], sample->GetChannel(0), sample->GetChannel(channels - 1));
        };
        load();
        std::istringstream model(Testing::PythonOutput(kModel, ModelInput(raw, channels, frames, b, variants)));
        u32 total = 0;
        for (u32 n : kCalls)
            total += n;
        for (u32 v : variants)
        {
            SCOPED_TRACE(v);
            load();
            ResetBuses();
            for (u32 n : kCalls)
                Call(v, n);
            EXPECT_EQ(info.mainLeft, bus[0] + total);
            EXPECT_EQ(info.aux1Left, (v & 0x40) ? bus[2] + total : bus[2]);
            EXPECT_EQ(info.aux2Right, (v & 0x80) ? bus[5] + total : bus[5]);
            for (u32 k = 0; k < 6; ++k)
                for (u32 n = 0; n < total; ++n)
                {
                    double want = 0;
                    model >> want;
                    ASSERT_EQ(std::bit_cast<u32>(bus[k][n]), std::bit_cast<u32>(static_cast<float>(want)))
                        << "bus " << k << " frame " << n << ": " << bus[k][n] << " vs " << want;
                }
            for (u32 i = 0; i < 8; ++i)
            {
                double want = 0;
                model >> want;
                const double got = i < 4 ? b.player.position[i] : b.player.increment[i - 4];
                EXPECT_EQ(std::bit_cast<u64>(got), std::bit_cast<u64>(want)) << "position/increment " << i;
            }
            for (u32 i = 0; i < 8; ++i)
            {
                int want = 0;
                model >> want;
                const bool got = i < 4 ? b.player.forward[i] != 0 : b.laneAlive[i - 4] != 0;
                EXPECT_EQ(got, want != 0) << "forward/alive " << i;
            }
            for (u32 i = 0; i < 12; ++i)
            {
                double want = 0;
                model >> want;
                const F4& v4 = i < 4 ? b.ampEnv.phase : i < 8 ? b.ampEnv.factor : b.ampEnv.level;
                EXPECT_EQ(std::bit_cast<u32>(v4[static_cast<int>(i % 4)]), std::bit_cast<u32>(static_cast<float>(want)))
                    << "envelope " << i;
            }
        }
    }
}
} // namespace SamplerV2Test

namespace SamplerV2Test
{
namespace
{
// A lane of flat gain: envelope at 1 from the first frame on, unit pan gains, no loop geometry.
Lane Plain(float lower, float upper, bool forward, double position, double increment, float fadeOut = 0.0f,
           bool loops = false)
{
    return {lower, upper, fadeOut, 0, 1, 0, forward, loops, position, increment, 1.0f, 1e9f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
}
} // namespace

TEST_F(SamplerV2BlockRender, BoundsFadeEffectsAndIdleLanes)
{
    Strova::Reference<DSP::Sample, false> flat(MakeSample(1000)); // every frame 0.5
    const float* data = flat->GetChannel(0);

    // Alive after the call: strictly inside in the lane's direction, or looping.
    {
        struct Case
        {
            const char* name;
            bool forward;
            double position, increment;
            bool loops, alive;
        } const cases[4] = {
            {"forward onto its end bound", true, 899.0, 1.0, false, false},
            {"reverse onto its start bound", false, 101.0, -1.0, false, false},
            {"forward just inside", true, 898.5, 1.0, false, true},
            {"past its bound, looping", true, 950.0, 1.0, true, true},
        };
        ResetBuses();
        for (u32 l = 0; l < 4; ++l)
            Put(l, Plain(100, 900, cases[l].forward, cases[l].position, cases[l].increment, 0, cases[l].loops), data, data);
        Call(0, 1);
        for (u32 l = 0; l < 4; ++l)
            EXPECT_EQ(b.laneAlive[l] != 0, cases[l].alive) << cases[l].name;
    }

    // Fade-out: min(d / (F + 1), 1), d the distance to the bound ahead, one lane at a time.
    {
        struct Case
        {
            bool forward;
            double position;
            float want;
        } const cases[] = {{true, 900.0, 0.0f}, {true, 895.0, 0.25f}, {true, 890.0, 0.5f}, {true, 880.0, 0.5f},
                           {false, 100.0, 0.0f}, {false, 105.0, 0.25f}, {false, 130.0, 0.5f}};
        for (const Case& k : cases)
        {
            b.player.Silence();
            Put(0, Plain(100, 900, k.forward, k.position, 0.0, 9.0f), data, data);
            ResetBuses();
            Call(0x02, 1);
            EXPECT_EQ(bus[0][0], BusStart(0, 0) + k.want) << k.position;
        }
    }

    // Count 0 moves nothing, still recomputes the alive mask and hands the effects 0 frames.
    // A lane that starts past its bound reads the edge frame, not silence, for that one frame:
    // then it has ended, and neither the edge nor an effect's tail sounds on until it is freed.
    {
        b.player.Silence();
        for (Strova::s32& alive : b.laneAlive)
            alive = 0; // freed lanes, as the activity step leaves them
        Put(0, Plain(100, 900, true, 905.0, 1.0), data, data);
        fx->activeEntryCount = 2;
        ResetBuses();
        Call(0x20, 0);
        EXPECT_EQ(info.mainLeft, bus[0]);
        EXPECT_EQ(g_effects.calls, 1u);
        EXPECT_EQ(g_effects.lastCount, 0u);
        EXPECT_EQ(b.laneAlive[0], 0);
        for (u32 v : {0x20u, 0x00u})
        {
            b.laneAlive[0] = -1;
            ResetBuses();
            Call(v, 2);
            EXPECT_GT(bus[0][0], BusStart(0, 0) + 0.25f) << v; // the edge frame (halved with effects)
            EXPECT_EQ(bus[0][1], BusStart(0, 1)) << v;
            EXPECT_EQ(b.laneAlive[0], 0) << v;
            ResetBuses();
            Call(v, 1);
            EXPECT_EQ(bus[0][0], BusStart(0, 0)) << v;
        }
    }

    // Engine render: the fade and loop bits change nothing, the engine's mask is the answer.
    {
        fx->activeEntryCount = 0;
        Put(0, Plain(100, 900, true, 500.0, 1.0, 9.0f, true), data, data);
        for (u32 v : {0x10u, 0x1Eu, 0x1Au})
        {
            ResetBuses();
            Call(v, 8);
            EXPECT_EQ(b.player.position[0], 500.0) << v;
            EXPECT_EQ(b.laneAlive[0], 0) << v;
            EXPECT_EQ(bus[0][3], BusStart(0, 3)) << v;
            EXPECT_EQ(info.mainLeft, bus[0] + 8) << v;
        }
    }

    // Idle lanes add nothing to any bus in any variant.
    {
        fx->activeEntryCount = 0;
        b.player.Silence();
        for (u32 v = 0; v < 256; ++v)
        {
            ResetBuses();
            Call(v, 32);
            for (u32 k = 0; k < 6; ++k)
                for (u32 n = 0; n < 32; ++n)
                    ASSERT_EQ(bus[k][n], BusStart(k, n)) << "variant " << v << " bus " << k;
        }
    }
}

// Unit gain, a flat envelope and increment 1 give back the input bit for bit; a mono sample in a
// block forced to stereo reads the same on both sides.
TEST_F(SamplerV2BlockRender, UnitPlaybackReturnsTheInput)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Strova::Reference<DSP::Sample, false> noise(MakeSample(1000, 2));
    for (u32 ch = 0; ch < 2; ++ch)
        for (u32 i = 0; i < 1000; ++i)
            noise->GetChannel(ch)[i] = value(random);
    for (u32 variant : {0x00u, 0x01u, 0x41u})
    {
        const bool stereo = (variant & 1) != 0;
        b.player.Silence();
        Put(0, Plain(0, 999, true, 10.0, 1.0), noise->GetChannel(0), noise->GetChannel(stereo ? 1 : 0));
        for (u32 k = 0; k < 6; ++k)
            std::fill(std::begin(bus[k]), std::end(bus[k]), 0.0f);
        info = {F4(2.0f), c.effectScratch, bus[0], bus[1], bus[2], bus[3], bus[4], bus[5]};
        b.amplitudeSmoothed = F4(1.0f, 0.0f, 1.0f, 1.0f);
        for (u32 n = 0; n < 200; n += 32)
            Call(variant, std::min<u32>(32, 200 - n));
        for (u32 n = 0; n < 200; ++n)
        {
            ASSERT_EQ(std::bit_cast<u32>(bus[0][n]), std::bit_cast<u32>(noise->GetChannel(0)[10 + n])) << n;
            ASSERT_EQ(std::bit_cast<u32>(bus[1][n]), std::bit_cast<u32>(noise->GetChannel(stereo ? 1 : 0)[10 + n])) << n;
        }
        if (variant & 0x40)
        {
            EXPECT_EQ(std::memcmp(bus[0], bus[2], sizeof(bus[0])), 0);
        }
    }
    // Mono forced to stereo: both sides read the one plane.
    b.player.Silence();
    Put(0, Plain(0, 999, true, 3.25, 0.7), noise->GetChannel(0), noise->GetChannel(0));
    ResetBuses();
    for (u32 k = 0; k < 2; ++k)
        std::fill(std::begin(bus[k]), std::end(bus[k]), 0.0f);
    Call(0x01, 32);
    EXPECT_EQ(std::memcmp(bus[0], bus[1], 32 * sizeof(float)), 0);
}

// A ramp through a crossfaded loop: the output never steps by more than two frames' worth,
// where the plain loop jumps back by its length.
TEST_F(SamplerV2BlockRender, ACrossfadedRampIsSmoothAtTheSeam)
{
    Strova::Reference<DSP::Sample, false> ramp(MakeSample(1000));
    for (u32 i = 0; i < 1000; ++i)
        ramp->GetChannel(0)[i] = static_cast<float>(i);
    float largest[2] = {};
    for (u32 pass = 0; pass < 2; ++pass)
    {
        b.player.Silence();
        Lane l = Plain(0, 999, true, 100.0, 1.0, 0.0f, true);
        l.loopStart = 200;
        l.loopLength = 100;
        l.crossfade = 99;
        Put(0, l, ramp->GetChannel(0), ramp->GetChannel(0));
        for (u32 k = 0; k < 2; ++k)
            std::fill(std::begin(bus[k]), std::end(bus[k]), 0.0f);
        info = {F4(2.0f), c.effectScratch, bus[0], bus[1], bus[2], bus[3], bus[4], bus[5]};
        for (u32 n = 0; n < 300; n += 30)
            Call(pass == 0 ? 0x08 : 0x04, 30);
        for (u32 n = 1; n < 300; ++n)
            largest[pass] = std::max(largest[pass], std::fabs(bus[0][n] - bus[0][n - 1]));
    }
    EXPECT_LE(largest[0], 2.0f);
    EXPECT_GE(largest[1], 99.0f);
}

// A crossfade longer than the loop would still be mixing when the wrap lands on the loop's start,
// a jump back by about a loop at every turn; it plays as the longest one the loop holds.
TEST_F(SamplerV2BlockRender, ACrossfadeLongerThanTheLoopPlaysAsLongAsTheLoop)
{
    Strova::Reference<DSP::Sample, false> ramp(MakeSample(1000));
    for (u32 i = 0; i < 1000; ++i)
        ramp->GetChannel(0)[i] = static_cast<float>(i);
    std::vector<float> longest;
    for (const float crossfade : {99.0f, 100.0f, 150.0f, 5000.0f})
    {
        Lane l = Plain(0, 999, true, 100.0, 1.0, 0.0f, true);
        l.loopStart = 200;
        l.loopLength = 100;
        l.crossfade = crossfade;
        RenderAlone(l, ramp->GetChannel(0), 0x08, 300);
        const std::vector<float> out(bus[0], bus[0] + 300);
        float largest = 0.0f;
        for (u32 n = 1; n < out.size(); ++n)
            largest = std::max(largest, std::fabs(out[n] - out[n - 1]));
        EXPECT_LE(largest, 2.0f) << crossfade;
        if (longest.empty()) longest = out;
        EXPECT_EQ(out, longest) << crossfade;
    }
}

// A step longer than a flip loop turns more than once within one frame; a single reflection
// would leave the loop and walk further off at every turn.
TEST_F(SamplerV2BlockRender, AFlipLoopShorterThanAStepStaysInItsLoop)
{
    Strova::Reference<DSP::Sample, false> ramp(MakeSample(2000));
    for (u32 i = 0; i < 2000; ++i)
        ramp->GetChannel(0)[i] = static_cast<float>(i);
    const struct
    {
        float loopLength;
        double start, increment;
    } cases[] = {{5, 100.0, 1.5}, {5, 100.0, 7.25}, {5, 102.0, 16.0}, {2, 100.0, 4.0}, {2, 101.0, -3.0}, {1, 100.0, 1.5}};
    constexpr float kLoopStart = 100;
    for (const auto& k : cases)
    {
        Lane l = Plain(0, 1999, k.increment > 0, k.start, k.increment, 0.0f, true);
        l.loopStart = kLoopStart;
        l.loopLength = k.loopLength;
        RenderAlone(l, ramp->GetChannel(0), 0x0C, 40);
        // The position bounces between the bounds like a ball: a triangle wave of the unturned one.
        const double span = k.loopLength - 1;
        for (u32 n = 0; n < 40; ++n)
        {
            const double y = k.start - kLoopStart + n * k.increment;
            const double u = span > 0 ? y - 2 * span * std::floor(y / (2 * span)) : 0;
            const double expected = kLoopStart + (u > span ? 2 * span - u : u);
            EXPECT_NEAR(bus[0][n], expected, 1e-3) << k.loopLength << " " << k.increment << " frame " << n;
        }
    }
}

// The fade-out belongs to the end the lane plays to; a flip loop moving back towards the other
// end must not fade, or its level would step at every turn.
TEST_F(SamplerV2BlockRender, AFlipLoopFadesTowardsTheEndItPlaysTo)
{
    Strova::Reference<DSP::Sample, false> flat(MakeSample(2000)); // every frame 0.5
    const struct
    {
        bool forward;
        float loopStart;
        double start;
    } cases[] = {{true, 50, 140.0}, {true, 1800, 1890.0}, {false, 50, 60.0}, {false, 1800, 1810.0}};
    constexpr float kFadeOut = 200.0f;
    for (const auto& k : cases)
    {
        const double increment = k.forward ? 1.0 : -1.0;
        Lane l = Plain(0, 1999, k.forward, k.start, increment, kFadeOut, true);
        l.loopStart = k.loopStart;
        l.loopLength = 101;
        RenderAlone(l, flat->GetChannel(0), 0x0E, 40);
        for (u32 n = 0; n < 40; ++n)
        {
            // Ten frames to the turn, then back the other way.
            const double p = n <= 10 ? k.start + n * increment : k.start + (20.0 - n) * increment;
            const double d = k.forward ? 1999.0 - p : p;
            EXPECT_NEAR(bus[0][n], 0.5 * std::min(d / (kFadeOut + 1.0), 1.0), 1e-5)
                << k.forward << " " << k.loopStart << " frame " << n;
        }
    }
}

// Let go while moving back, a flip lane still turns at its loop's start, also when that is the
// range's first frame (a whole-sample loop): standing on it is no end.
TEST_F(SamplerV2BlockRender, AReleasedFlipLoopTurnsAtTheRangesFirstFrame)
{
    Strova::Reference<DSP::Sample, false> flat(MakeSample(2000)); // every frame 0.5
    for (const bool forward : {true, false})
    {
        b.player.Silence();
        // Forward: the loop starts at the trim's first frame; reversed, it ends at its last.
        // The lane moves against its direction of play.
        Lane l = Plain(0, 1999, forward, forward ? 5.0 : 1994.0, forward ? -1.0 : 1.0, 0.0f, true);
        l.loopStart = forward ? 0 : 1899;
        l.loopLength = 101;
        Put(0, l, flat->GetChannel(0), flat->GetChannel(0));
        b.player.forward[0] = forward ? 0u : 0xFFFFFFFFu;
        Sampler::OwnKernels().release[0x18](g, b); // lane 0's loop let go
        ASSERT_EQ(b.loopMask[0], 0);
        for (u32 n = 0; n < 12; ++n)
        {
            ResetBuses();
            Call(0x0C, 1);
            EXPECT_EQ(bus[0][0], BusStart(0, 0) + 0.5f) << forward << " frame " << n;
            EXPECT_EQ(b.laneAlive[0], -1) << forward << " frame " << n;
        }
        EXPECT_EQ(b.player.position[0], forward ? 7.0 : 1992.0) << forward;
    }
}
} // namespace SamplerV2Test
