/*
 * Levels a voice with a compressor, then drives it into a soft clipper, with a separate state in
 * each lane. Update turns the parameters into coefficients; for every frame Gain moves the
 * envelope and the gliding gain on by one step, and the process routine applies that gain, clips
 * and mixes. Gain must run exactly once per frame, so stereo feeds it the louder channel and
 * shares the result.
 */
#include "engine/voice_fx/shape.h"

#include "dsp/param_glide.h"

namespace Tessaline::Engine::VoiceFX
{
using namespace Strova::Vec;

namespace
{
// 0.01^(1 / max(time x rate, 1)).
F4 Decay(float seconds, float rate) { return Exp2(F4(DSP::kLog2OneHundredth / std::max(seconds * rate, 1.0f))); }

F4 SoftClip(F4 t)
{
    // The parabola peaks at 8 with an output of 4 and would fall again beyond, so the input is
    // held there.
    t = Clamp(t, F4(-8.0f), F4(8.0f));
    return t * (F4(1.0f) - Abs(t) * F4(1.0f / 16.0f));
}
} // namespace

Shape::Shape(float rate) : sampleRate(rate)
{
    release = Decay(releaseTime, rate);
    smoothing = F4(1.0f) - Decay(smoothingTime, rate);
}

void Shape::InitVoice(u32 lane)
{
    envelope.Set(static_cast<int>(lane), 0.75f);
    targetGain.Set(static_cast<int>(lane), 0.75f);
    gain.Set(static_cast<int>(lane), 0.75f);
}

void Shape::Update(const V4&, const float* params, const V4* mods)
{
    compress = F4(params[0]);
    const F4 c1 = F4(1.0f) - compress;
    K = F4(0.5f) * c1 * c1 * c1 + F4(0.5f);
    const F4 a = Effective(params, mods, 1);
    // 60 dB at full drive: 2^(9.966 a) is 10^(3 a), 1 at a = 0 and about 1000 at a = 1.
    drive = Exp2(F4(60.0f * 1.44269504f * 0.11513064f) * a);
    const F4 w = Min(F4(8.0f) * a, F4(1.0f));
    const F4 a1 = F4(1.0f) - a, a2 = a1 * a1;
    dry = F4(1.0f) - w;
    wet = w * (F4(0.85f) * a2 * a2 * a2 + F4(0.15f));
}

F4 Shape::Gain(F4 level)
{
    envelope = Select(level <= envelope, level, envelope * release);
    // The offset keeps the division below finite in silence, where the target gain comes to about
    // 8 at full compression (0.5 x 16) and to 1 at none.
    const F4 e = envelope + F4(0.0001f);
    // Above full level the curve goes on along its tangent, 1 + (1 - c) (e - 1): its powers of
    // 1 - e would blow the gain up, flip its sign and, from about 256 up, overflow to NaN.
    const F4 q = F4(1.0f) - e, below = Max(q, F4(0.0f));
    const F4 q2 = below * below, p4 = q2 * q2, p16 = (p4 * p4) * (p4 * p4);
    const F4 c2 = compress * compress;
    const F4 curve = e + compress * ((q - p4) + c2 * c2 * (p4 - p16));
    targetGain = K * curve * Rcp(e);
    gain += (targetGain - gain) * smoothing;
    return gain;
}

void Shape::ProcessMono(V4* samples, u32 count)
{
    F4* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        const F4 y = x[i] * Gain(Abs(x[i]));
        x[i] = wet * SoftClip(y * drive) + dry * y;
    }
}

void Shape::ProcessStereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        const F4 g = Gain(Max(Abs(x[i].left), Abs(x[i].right)));
        const F4 l = x[i].left * g, r = x[i].right * g;
        x[i].left = wet * (SoftClip(l * drive) - l) + dry * l;
        x[i].right = wet * (SoftClip(r * drive) - r) + dry * r;
    }
}
} // namespace Tessaline::Engine::VoiceFX
