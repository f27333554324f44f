/*
 * Renders the same four lanes twice, once with the C++ voice kernel and once with a numpy script,
 * and compares the output bits. sox writes a noise file that both sides read: the test copies it
 * into the rig's sample, and the script opens it itself. Once four voices have started, their lane
 * state goes out as text for the script's input, and then the kernel renders. Channel count, fade
 * and loop mode pick the kernel variant from a table and go to the script as arguments, so both
 * sides follow the same path.
 */
#include "sampler_v3/tests/kernel_support.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace SamplerTest
{
namespace
{
using Block = SamplerV3::VoiceBlockImpl;
using F4 = Strova::Vec::F4;

// The single-pass render of one block as numpy float32 arithmetic, in the kernel's order. Reads
// the lane state (hex floats) from stdin and prints each frame's main left and right in hex.
const char* const kModel = R"(
import sys, struct, numpy as np
f32 = np.float32
path, mode, fade, stereo, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

raw = open(path, 'rb').read()
at, fmt, data = 12, None, None
while at + 8 <= len(raw):
    cid, size = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
    if cid == b'fmt ': fmt = struct.unpack('<HHIIHH', raw[at + 8:at + 24])
    if cid == b'data': data = np.frombuffer(raw[at + 8:at + 8 + size], dtype='<f4')
    at += 8 + size + (size & 1)
channels = fmt[1]
pad = np.zeros(16, dtype=f32)
chan = [np.concatenate([pad, data[c::channels].astype(f32), pad]) for c in range(channels)]
chan.append(chan[0])

st = {}
for line in sys.stdin.read().split('\n'):
    if line.strip():
        words = line.split()
        st[words[0]] = [float.fromhex(w) for w in words[1:]]
F = lambda k: np.array(st[k], dtype=f32)
position = np.array(st['position'], dtype=np.float64)
increment = np.array(st['increment'], dtype=np.float64)
forward = np.array([w != 0 for w in st['forward']])
loopOn = np.array([w != 0 for w in st['loopOn']])
startPos, endPos, fadeScale = F('startPos'), F('endPos'), F('fadeScale')
loopStart, loopLength, loopEnd = F('loopStart'), F('loopLength'), F('loopEnd')
cfl, cfs = F('crossfadeLength'), F('crossfadeScale')
panL, panR = F('panGainLeft'), F('panGainRight')
ai, hold = F('attackIncrement'), F('holdEnd')
phase, mult, factor, target, rng = F('phase'), F('multiplier'), F('factor'), F('target'), F('range')
one, zero, half = f32(1), f32(0), f32(0.5)
# A crossfade longer than the loop plays as long as the loop.
over = loopLength < cfl
cfl, cfs = np.where(over, loopLength, cfl), np.where(over, one / loopLength, cfs)

def interp(s, i, t):
    ym1, y0, y1, y2 = (s[16 + i - 1 + k] for k in range(4))
    c = (y1 - ym1) * half
    v = y0 - y1
    w = c + v
    a = ((y2 - y0) * half + v) + w
    b = w + a
    return ((a * t - b) * t + c) * t + y0

def lanesum(x):
    return f32(x[0] + x[2]) + f32(x[1] + x[3])

out = []
for f in range(frames):
    p = np.minimum(np.maximum(position.astype(f32), startPos), endPos)
    i = np.trunc(p).astype(np.int32)
    t = p - i.astype(f32)
    left = interp(chan[0], i, t)
    right = interp(chan[1], i, t) if stereo else left
    if fade:
        d = np.where(forward, endPos - p, p - startPos)
        fd = np.maximum(np.minimum(d * fadeScale, one), zero)
    if mode == 2:
        if fade:
            left = left * fd
            right = right * fd
        depth = np.where(forward, (cfl + p) - loopEnd, (cfl - p) + loopStart)
        m = np.minimum(np.maximum(depth * cfs, zero), one)
        q = np.minimum(np.maximum(np.where(forward, p - loopLength, p + loopLength), zero), endPos)
        j = np.trunc(q).astype(np.int32)
        def partner(s): return s[16 + j] + (s[16 + j + 1] - s[16 + j]) * t
        keep = one - m
        left = partner(chan[0]) * m + keep * left
        right = partner(chan[1]) * m + keep * right if stereo else left
    cur = position.astype(f32)
    silent = np.where(forward, endPos <= cur, cur <= startPos) & ~loopOn
    left = np.where(silent, zero, left)
    right = np.where(silent, zero, right)
    nxt = position + increment
    if mode == 0:
        position = nxt
    else:
        pf = nxt.astype(f32)
        inc = increment.astype(f32)
        forward = zero < inc
        d = pf - loopStart
        rcp = one / loopLength
        x = d * rcp
        qq = (d - loopLength * x) * rcp + x
        n = np.trunc(qq).astype(np.int32).astype(f32)
        f64 = np.float64
        r = (nxt - loopStart.astype(f64)) - n.astype(f64) * loopLength.astype(f64)
        wrapped = (r + loopStart.astype(f64)) + np.where(r.astype(f32) < zero, loopLength, zero).astype(f64)
        inside = np.where(forward, pf <= loopEnd, loopStart <= pf)
        position = np.where(inside, nxt, wrapped)
    phase = phase + ai
    factor = np.where(hold <= phase, factor * mult, factor)
    level = np.minimum(phase, one) * (factor * rng + target)
    if fade and mode != 2:
        level = level * fd
    vl = left * level
    vr = right * level if stereo else vl
    out.append((f32(zero + lanesum(vl * panL)), f32(zero + lanesum(vr * panR))))
for l, r in out:
    print(float(l).hex(), float(r).hex())
)";

// The 32-bit float frames of a WAV file's data chunk (interleaved).
std::vector<float> ReadFloatWav(const std::string& path, u32& channels)
{
    // Chunks start at byte 12, after the RIFF header, and each has a four-byte id and a four-byte
    // size before its body. A file without a data chunk gives an empty vector and one without a
    // fmt chunk leaves channels at 0, which the caller's two checks catch.
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(path);
    std::vector<float> frames;
    channels = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        u32 size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) channels = bytes[at + 10] | (bytes[at + 11] << 8);
        // A data chunk whose stated size runs past the end of the file is skipped, so a truncated
        // file gives no frames.
        if (std::memcmp(&bytes[at], "data", 4) == 0 && at + 8 + size <= bytes.size())
        {
            frames.resize(size / 4);
            std::memcpy(frames.data(), &bytes[at + 8], frames.size() * 4);
        }
        // Chunk bodies are padded to an even length and the size does not count the pad byte: a
        // 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return frames;
}

// %a writes the exact binary value, and widening a float to double is exact too, so nothing is
// rounded on the way to the script.
std::string Hex(float x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(x));
    return text;
}
// For position and increment, which are float64 in the model as well; passing them through Hex
// would cut them to float.
std::string HexD(double x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Writes one line of the script's input: the key, then four lane values. The script splits at
// whitespace and looks values up by key, so the name must hold no space and must match the one
// used in kModel.
void Line(std::ostringstream& out, const char* name, const F4& v)
{
    out << name;
    for (int l = 0; l < 4; ++l)
        out << ' ' << Hex(v[l]);
    out << '\n';
}
} // namespace

// Runs 2 channel counts x 4 loop cases x 2 fade settings, which makes 16 renders. Each has a fresh
// rig, so no lane state carries over from the case before.
TEST(SamplerVoiceRenderModel, SinglePassRenderEqualsTheFloat32ModelBitForBit)
{
    if (!Testing::ExpectTool("sox", "sox") || !Testing::ExpectPythonModule("numpy", "python3-numpy")) return;
    Testing::TempFolder folder("sv3render");
    for (u32 channels : {1u, 2u})
    {
        const std::string wav = folder / ("s" + std::to_string(channels) + ".wav");
        // One second of 32-bit float noise gives 44100 frames that both sides read without
        // conversion. -R makes sox's random numbers repeatable, so a failure can be run again on
        // the same input.
        ASSERT_EQ(Testing::RunTool("sox -R -n -r 44100 -c " + std::to_string(channels) + " -b 32 -e floating-point " +
                                   wav + " synth 1 whitenoise"),
                  0);
        u32 stored = 0;
        const std::vector<float> noise = ReadFloatWav(wav, stored);
        ASSERT_EQ(stored, channels);
        ASSERT_EQ(noise.size(), 44100u * channels);

        // Case 3 is mode 2 with a crossfade longer than the loop.
        for (u32 loopCase = 0; loopCase < 4; ++loopCase)
            for (u32 fade = 0; fade < 2; ++fade)
            {
                const u32 mode = std::min(loopCase, 2u);
                const float crossfade = loopCase == 3 ? 2000.0f : mode == 2 ? 100.0f : 0.0f;
                const std::string name = std::to_string(channels) + " channels, mode " + std::to_string(mode) +
                                         (loopCase == 3 ? ", long crossfade" : "") + (fade ? ", fade" : "");
                KernelRig rig(44100, channels);
                DSP::Sample& sample = *rig.sample;
                for (u32 c = 0; c < channels; ++c)
                    for (u32 i = 0; i < 44100; ++i)
                        sample.GetChannelPointers()[c][i] = noise[i * channels + c];
                // Modes 1 and 2 both turn the loop on and differ here only in the crossfade. The
                // loop is 777 frames long, so the 100 of case 2 fits in it and the 2000 of case 3
                // does not.
                rig.SetProperties(1000, 30000, mode ? 1u : 0u, 5000, 777, fade ? 200.0f : 0.0f, crossfade);
                SamplerV3::GroupImpl& g = rig.Group();
                g.ampEnvDurations = F4(0.06f, 0.04f, 0.3f, 0.3f);
                g.ampEnvSustain = 0.6f;
                g.ampEnvVelocity = 0.5f;
                const float pitches[4] = {-7.3f, 0.0f, 5.5f, 12.2f}, pans[4] = {-0.7f, 0.0f, 0.4f, 1.0f};
                Block* block = nullptr;
                for (u32 k = 0; k < 4; ++k)
                {
                    SamplerV3::Trigger t;
                    t.pitch = pitches[k];
                    t.pan = pans[k];
                    t.gain = 0.8f;
                    t.velocity = 0.3f + 0.2f * static_cast<float>(k);
                    SamplerV3::VoiceRef* v = rig.Start(t);
                    // Set again for each voice, so the last voice's block is the one rendered. The
                    // four voices must therefore share one block, whose four lanes are set and
                    // written out together below.
                    block = &KernelRig::BlockOf(v);
                    // Holds the amp destination at 1 and the others at 0. Restart comes after
                    // these writes, so whatever it derives from the destinations uses these
                    // values.
                    for (u32 d = 0; d < SamplerV3::kDestSlots; ++d)
                        block->Dest(d).Set(static_cast<int>(v->lane), d == Block::kSlotAmp ? 1.0f : 0.0f);
                    rig.Restart(2, *v, t);
                }
                // Lanes near the end (fade), before and inside the loop, and one backwards.
                const double starts[4] = {30500.0, 4700.0, 5300.0, 29000.0};
                // Overwrites the positions the voices started with. In the loop modes lane 0 at
                // 30500 is far past the loop, so its first step wraps: 30500 - 5000 = 25500 holds
                // 32 whole loops of 777 (24864), which puts it near 5000 + 636 = 5636.
                for (u32 k = 0; k < 4; ++k)
                    block->position[k] = starts[k];
                // Sign and flag must change together: in the loop modes the model takes the
                // direction from the increment's sign after the first frame, while in mode 0 it
                // keeps reading the flag.
                block->increment[3] = -block->increment[3];
                block->forward[3] = 0;

                // Taken before the first kernel call, because rendering moves the position and the
                // envelope. Loop ends, scales and gains are read as the engine worked them out, so
                // the test covers the render and not how those values were derived.
                std::ostringstream state;
                auto doubles = [&](const char* key, const double* d)
                {
                    state << key;
                    for (u32 l = 0; l < 4; ++l)
                        state << ' ' << HexD(d[l]);
                    state << '\n';
                };
                doubles("position", block->position);
                doubles("increment", block->increment);
                state << "forward";
                for (u32 l = 0; l < 4; ++l)
                    state << ' ' << (block->forward[l] ? "0x1p+0" : "0x0p+0");
                state << '\n';
                state << "loopOn";
                for (u32 l = 0; l < 4; ++l)
                    state << ' ' << (block->loopOn[l] ? "0x1p+0" : "0x0p+0");
                state << '\n';
                Line(state, "startPos", block->startPos);
                Line(state, "endPos", block->endPos);
                Line(state, "fadeScale", block->fadeScale);
                Line(state, "loopStart", block->loopStart);
                Line(state, "loopLength", block->loopLength);
                Line(state, "loopEnd", block->loopEnd);
                // In case 3 the script replaces these two with the loop's own: a length of 777
                // instead of 2000, and a scale of 1 / 777.
                Line(state, "crossfadeLength", block->crossfadeLength);
                Line(state, "crossfadeScale", block->crossfadeScale);
                Line(state, "panGainLeft", block->panGainLeft);
                Line(state, "panGainRight", block->panGainRight);
                Line(state, "attackIncrement", block->ampEnvParams.attackIncrement);
                Line(state, "holdEnd", block->ampEnvParams.holdEnd);
                Line(state, "phase", block->ampEnv.phase);
                Line(state, "multiplier", block->ampEnv.multiplier);
                Line(state, "factor", block->ampEnv.factor);
                Line(state, "target", block->ampEnv.target);
                Line(state, "range", block->ampEnv.range);

                constexpr u32 kFrames = 2048;
                // The outputs start at zero to match the model, which adds each lane sum to zero.
                // That addition turns -0 into +0, which counts when bits are compared.
                std::vector<float> left(kFrames, 0.0f), right(kFrames, 0.0f), unused(kFrames, 0.0f);
                // Flag 0 is stereo, flag 1 the fade, flags 2 and 3 the mode: stereo with fade in
                // mode 2 is 1 | 2 | 8 = 11. The upper four of the eight flags stay off.
                const u32 variant = (channels == 2 ? 1u : 0u) | (fade << 1) | (mode << 2);
                alignas(16) float scratch[256];
                SamplerV3::Slice slice{left.data(), right.data(), unused.data(), unused.data(), unused.data(), unused.data(), 0, scratch};
                // Makes 64 calls of 32 frames against one run of 2048 in the model, so lane state
                // has to carry over between calls. The output pointers are not moved here; the
                // kernel must advance them in the slice, or frames from 32 on would not match.
                for (u32 done = 0; done < kFrames; done += 32)
                {
                    slice.frames = 32;
                    Strova::Detail::TBinder<SamplerV3::OnProcessVoiceBlockRtBinder, 8>::kFunctions[variant](g, *block, slice);
                }

                const Testing::PythonRun run =
                    Testing::RunPython(kModel, state.str(),
                                       {wav, std::to_string(mode), std::to_string(fade), channels == 2 ? "1" : "0",
                                        std::to_string(kFrames)});
                ASSERT_EQ(run.status, 0) << run.err;
                std::istringstream lines(run.out);
                u32 f = 0, mismatches = 0;
                for (std::string l, r; lines >> l >> r && f < kFrames; ++f)
                {
                    // strtod reads hex floats exactly and the printed value came from a float32,
                    // so the cast back loses nothing.
                    const float ml = static_cast<float>(std::strtod(l.c_str(), nullptr));
                    const float mr = static_cast<float>(std::strtod(r.c_str(), nullptr));
                    if (std::bit_cast<u32>(ml) != std::bit_cast<u32>(left[f]) ||
                        std::bit_cast<u32>(mr) != std::bit_cast<u32>(right[f]))
                    {
                        if (++mismatches <= 3)
                            ADD_FAILURE() << name << ": frame " << f << " model " << ml << ", " << mr << " kernel "
                                          << left[f] << ", " << right[f];
                    }
                }
                // The loop above ends quietly when the script prints too few lines, so the count
                // has to be checked.
                EXPECT_EQ(f, kFrames) << name;
                EXPECT_EQ(mismatches, 0u) << name;
                // The lanes did reach the end, the loop and the crossfade.
                EXPECT_NE(left[kFrames - 1], 0.0f) << name;
            }
    }
}
} // namespace SamplerTest
