/*
 * Shifts the frequencies in four voices by a number of Hz, not by a ratio. Each channel runs
 * through two all-pass chains, whose outputs are multiplied by two oscillators a quarter cycle
 * apart and summed. Update sets the shift and the mix; the process loops advance one phase per
 * lane and call Shift for each channel.
 */
#include "engine/voice_fx/frequency_shifter.h"

#include "dsp/oscillator.h"

#include <cmath>

namespace Tessaline::Engine::VoiceFX
{
using namespace Strova::Vec;

const F4 FrequencyShifter::st_base(-72.0f);
const F4 FrequencyShifter::st_range(108.0f);

namespace
{
// Shift deals these out in turn: even entries serve chain a, odd ones chain b.
constexpr float kCorners[FrequencyShifter::kSections] = {0.3609f,  1.2524f,  2.7412f,  5.5671f,  11.1573f, 23.3423f,
                                                         44.7581f, 89.6271f, 179.624f, 364.791f, 798.458f, 2770.11f};
}

FrequencyShifter::FrequencyShifter(float sampleRate) : period(1.0f / sampleRate)
{
    for (int k = 0; k < kSections; ++k)
        sections[k].SetCorner(DSP::AllPass1P<F4>::Parameters::st_fifteen * kCorners[k], sampleRate);
    increment = frequency * F4(period);
}

void FrequencyShifter::InitVoice(u32 lane)
{
    const int l = static_cast<int>(lane);
    bool finite = true;
    for (int c = 0; c < 2; ++c)
    {
        finite = finite && std::isfinite(previous[c][l]);
        for (const DSP::AllPass1P<F4>& s : sections)
            finite = finite && std::isfinite(s.previous[c][l]);
    }
    // Finite state carries over into the new voice. A NaN or infinity would keep circulating in
    // the recursion, so just then is the lane cleared.
    if (finite) return;
    for (int c = 0; c < 2; ++c)
    {
        previous[c].Set(l, 0.0f);
        for (DSP::AllPass1P<F4>& s : sections)
            s.previous[c].Set(l, 0.0f);
    }
}

void FrequencyShifter::Update(const V4&, const float* params, const V4* mods)
{
    // -72 .. 36 semitones around middle C: a parameter of 2/3 gives 0, a shift of about 262 Hz.
    const F4 s = st_base + st_range * Effective(params, mods, 0);
    frequency = DSP::SemitonesToHz(s);
    increment = frequency * F4(period);
    const F4 d = Effective(params, mods, 1), u = F4(1.0f) - d;
    // This equals 1 - d * d, so at d = 0.5 dry and wet are both 0.75.
    dry = (F4(2.0f) - u) * u;
    wet = (F4(2.0f) - d) * d;
}

F4 FrequencyShifter::Shift(F4 x, int c, F4 sine, F4 cosine)
{
    F4 a = x, aPrevious = previous[c];
    F4 b = x, bPrevious = previous[c];
    for (int k = 0; k < kSections; k += 2)
    {
        a = sections[k].Process(a, aPrevious, c);
        b = sections[k + 1].Process(b, bPrevious, c);
    }
    // Both chains copied the old input at the top, so it can be replaced for the next sample.
    previous[c] = x;
    return wet * (a * sine + b * cosine) + dry * x;
}

void FrequencyShifter::ProcessMono(V4* samples, u32 count)
{
    F4* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        phase = DSP::WrapPhase(phase + increment);
        const F4 sine = DSP::SinP(phase), cosine = DSP::SinP(DSP::WrapPhase(phase - F4(0.25f)));
        x[i] = Shift(x[i], 0, sine, cosine);
    }
}

void FrequencyShifter::ProcessStereo(StereoV4* samples, u32 count)
{
    DSP::Stereo<F4>* x = Lanes(samples);
    for (u32 i = 0; i < count; ++i)
    {
        // One step per frame serves both channels, so they shift equally.
        phase = DSP::WrapPhase(phase + increment);
        const F4 sine = DSP::SinP(phase), cosine = DSP::SinP(DSP::WrapPhase(phase - F4(0.25f)));
        x[i].left = Shift(x[i].left, 0, sine, cosine);
        x[i].right = Shift(x[i].right, 1, sine, cosine);
    }
}
} // namespace Tessaline::Engine::VoiceFX
