// The audio-thread half of the player: the synthesis step, the seek and the render kernels,
// one function per combination of flags so that no sample loop tests them.
#include "drenn/fft_player.h"
#include "dsp/simd_sse2.h"
#include "dsp/vector_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace Drenn
{
namespace
{
using V = DSP::Simd::Sse2;
constexpr u32 kN = FftPlayer::kN;
constexpr float kTwoPi = 6.28318548f;

// Positions far past the sample still pick a frame without overflowing the conversion.
s64 Truncate32(double x)
{
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return static_cast<s32>(x);
}

// One output sample of a channel: every lane of the active groups read at its position
// (those past their grain add nothing) and moved on by its rate.
template <bool kCubic> float SumLanes(const FftPlayer::ActiveGroups& groups)
{
    __m128 sum = V::Zero();
    for (u32 g = 0; g < groups.count; ++g)
    {
        FftPlayer::LaneGroup& lanes = groups.first[g];
        const __m128 p = V::Load(lanes.readPos);
        V::Store(lanes.readPos, V::Add(p, V::Load(lanes.readRate)));
        const __m128 sounding = V::Less(p, V::Load(lanes.frameLength));
        const __m128i whole = V::Truncate(p);
        const __m128 t = V::Sub(p, V::FromInt(whole));
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.mask));
        const __m128i j = V::IntAnd(V::IntAdd(whole, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.laneOffset))),
                                    mask);
        alignas(16) s32 at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
        // Only real parts are read; reads after j stay inside the ring thanks to its two extra entries.
        const float* ring = reinterpret_cast<const float*>(lanes.ring.GetData());
        auto y = [ring](s32 index) { return ring[2 * index]; };
        const __m128 y1 = _mm_setr_ps(y(at[0]), y(at[1]), y(at[2]), y(at[3]));
        const __m128 y2 = _mm_setr_ps(y(at[0] + 1), y(at[1] + 1), y(at[2] + 1), y(at[3] + 1));
        __m128 v;
        if constexpr (kCubic)
        {
            const s32 m = lanes.mask[0];
            const __m128 y0 = _mm_setr_ps(y((at[0] - 1) & m), y((at[1] - 1) & m), y((at[2] - 1) & m), y((at[3] - 1) & m));
            const __m128 y3 = _mm_setr_ps(y(at[0] + 2), y(at[1] + 2), y(at[2] + 2), y(at[3] + 2));
            const __m128 half = V::Set1(0.5f);
            const __m128 c1 = V::Mul(half, V::Sub(y2, y0));
            const __m128 step = V::Sub(y1, y2);
            const __m128 c3 = V::Add(V::Add(V::Mul(half, V::Sub(y3, y1)), V::Mul(V::Set1(2.0f), step)), c1);
            v = V::Add(V::Mul(V::Add(V::Mul(V::Sub(V::Mul(c3, t), V::Add(V::Add(c1, step), c3)), t), c1), t), y1);
        }
        else
            v = V::Add(y1, V::Mul(V::Sub(y2, y1), t));
        sum = V::Add(sum, V::And(v, sounding));
    }
    __m128 pairs = V::Add(sum, _mm_movehl_ps(sum, sum));
    pairs = _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1));
    return _mm_cvtss_f32(pairs);
}

// Moves the lanes of a channel that is built but not heard, so it stays in step.
void SkipLanes(const FftPlayer::ActiveGroups& groups)
{
    for (u32 g = 0; g < groups.count; ++g)
    {
        FftPlayer::LaneGroup& lanes = groups.first[g];
        V::Store(lanes.readPos, V::Add(V::Load(lanes.readPos), V::Load(lanes.readRate)));
    }
}

template <bool kLoop, bool kStereo> bool IsBoundFor(const FftPlayer& player)
{
    // A binding left over from another analysis writes silence instead of misreading this one.
    constexpr u8 expected = FftPlayer::kHasAnalysis | (kLoop ? FftPlayer::kLoop : 0) | (kStereo ? FftPlayer::kStereo : 0);
    return (player.flags & (FftPlayer::kHasAnalysis | FftPlayer::kLoop | FftPlayer::kStereo)) == expected;
}

// Before the first "Quality" there is no lane to play: silence, and no step.
template <bool kLoop, bool kStereo> bool CanPlay(const FftPlayer& player)
{
    return IsBoundFor<kLoop, kStereo>(player) && player.IsReady();
}

template <bool kLoop> bool StillSounding(const FftPlayer& player)
{
    if constexpr (kLoop)
        return true;
    else
        // Until the region's end has passed and the last grains have played out.
        return player.inRegion || player.AnyLaneSounds();
}
} // namespace

template <bool kLoop> void FftPlayer::MovePosition(double distance)
{
    if constexpr (kLoop)
    {
        double x = distance + position - regionStart;
        if (regionLength > 0.0)
        {
            x = x - std::floor(x / regionLength) * regionLength;
            if (x < 0.0) x = x + regionLength;
        }
        else
            x = 0.0;
        position = x + regionStart;
        inRegion = true;
    }
    else
    {
        position = distance + position;
        inRegion = position < regionLength + regionStart;
    }
}

template <bool kLoop, bool kStereo> void FftPlayer::Step()
{
    const FftAnalysis& played = GetAnalysis();
    const s64 r = Truncate32(position) / static_cast<s64>(played.analysisHop);
    s64 f, p;
    if constexpr (kLoop)
    {
        const s64 frames = played.frameCount;
        f = r % frames;
        if (f < 0) f += frames;
        p = (r - 1) % frames;
        if (p < 0) p += frames;
    }
    else
    {
        const s64 first = -static_cast<s64>(played.overlap);
        f = std::max(r, first);
        if (f >= static_cast<s64>(played.frameSpan)) f = static_cast<s64>(played.frameSpan) - 1;
        // Past the last frame the previous one keeps rising.
        p = std::max(r - 1, first);
    }
    const AnalysisFrame& record = played.GetRecord(static_cast<u32>(f + static_cast<s64>(played.overlap)));
    const u16 frameId = record.GetFrameOnset() & 0x7FFF;
    const bool restartAll = frameId != lastFrameId;
    if (restartAll) lastFrameId = frameId;

    const Complex* previous = frameCache.Fetch(played, static_cast<s32>(p));
    const Complex* current = frameCache.Fetch(played, static_cast<s32>(f));

    const float h = static_cast<float>(played.analysisHop) * (1.0f / static_cast<float>(kN));
    const __m128 hv = V::Set1(h);
    const __m128 rv = V::Set1(1.0f / h);
    // Grain samples from one step to the next: the hop that outputHop was made from, a whole
    // number. Bin N - k advances by N - k times q, so with the float error of the product the
    // pair would drift apart by N times that error every step, and a held tone fade away.
    const float spacing = std::nearbyint(frequencyStep * outputHop);
    const __m128 qv = V::Set1(spacing * (1.0f / static_cast<float>(kN)));
    const __m128 half = V::Set1(0.5f);
    const __m128 twoPi = V::Set1(kTwoPi);
    const __m128 kAll = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const u16* onsets = record.GetGroupOnset();
    const float* gains = record.GetGroupGain();
    const BinVector* bins = Detail::GetLibrary().binIndices.GetData();
    const float* synthesis = fftSetup->window.GetRealPartCoefficients();

    constexpr u32 kChannels = kStereo ? 2 : 1;
    for (u32 c = 0; c < kChannels; ++c)
    {
        const ActiveGroups& groups = activeGroups[c];
        const u32 s = stepCount % (4 * groups.count);
        LaneGroup& lanes = groups.first[s / 4];
        const u32 lane = s % 4;
        Complex* grain = lanes.ring.GetData() + lanes.laneOffset[lane];
        float* out = reinterpret_cast<float*>(grain);
        const float* now = reinterpret_cast<const float*>(current + c * kN);
        const float* before = reinterpret_cast<const float*>(previous + c * kN);
        float* phases = phase[c].GetData();
        u16* ids = bandIds[c].GetData();
        const float* gain = gains + c * (kN / 4);

        // Restart decisions of the lower half. Only real parts of the grain are played, so bin
        // N - k restarts with bin k: a mirror left advancing would cancel part of the pair. For
        // the same reason a whole-frame restart takes the lower half with it, also where a
        // group's onset stays (as when a finished analysis publishes its records mid-note).
        bool lower[kBandGroups];
        for (u32 g = 0; g < kBandGroups; ++g)
        {
            lower[g] = restartAll || onsets[g] != ids[g];
            ids[g] = onsets[g];
        }
        for (u32 g = 0; g < kN / 4; ++g)
        {
            __m128 restart;
            if (g < kBandGroups)
                restart = lower[g] ? kAll : V::Zero();
            else
            {
                // Bins 4g + 1 .. 4g + 3 mirror group 511 - g; bin 4g mirrors group 512 - g, or
                // itself at N/2.
                const bool first = restartAll || (g > kBandGroups && lower[kN / 4 - g]);
                const bool rest = restartAll || lower[kN / 4 - 1 - g];
                restart = _mm_castsi128_ps(_mm_setr_epi32(first ? -1 : 0, rest ? -1 : 0, rest ? -1 : 0, rest ? -1 : 0));
            }
            __m128 a, phi, unused, psi;
            V::LoadInterleaved(now + 8 * g, a, phi);
            V::LoadInterleaved(before + 8 * g, unused, psi);
            const __m128 k = V::Load(bins[g].bin);
            __m128 d = V::Sub(phi, V::Add(V::Mul(hv, k), psi));
            d = V::Sub(d, V::FromInt(_mm_cvtps_epi32(d)));
            const __m128 advanced = V::Add(V::Load(phases + 4 * g), V::Mul(V::Add(V::Mul(d, rv), k), qv));
            const __m128 accumulated = V::Select(restart, phi, advanced);
            // Only the fraction is kept, so high bins keep their precision however long they run.
            const __m128 x = V::Sub(accumulated, V::FromInt(V::Truncate(accumulated)));
            V::Store(phases + 4 * g, x);
            const __m128 theta =
                V::Add(V::Mul(twoPi, V::Sub(x, half)), V::And(V::Less(x, V::Zero()), twoPi));
            __m128 sine, cosine;
            DSP::Vec::SinCos(theta, sine, cosine);
            const __m128 m = V::Mul(a, V::Set1(gain[g]));
            V::StoreInterleaved(out + 8 * g, V::Mul(m, cosine), V::Mul(m, sine));
        }
        DSP::FFT::Process(fftSetup->fft, grain, DSP::FFT::kBackward);
        for (u32 i = 0; i < 2 * kN; i += 4)
            V::Store(out + i, V::Mul(V::Load(out + i), V::Load(synthesis + i)));
        if (inRegion)
        {
            lanes.readPos[lane] = 0.0f;
            lanes.readRate[lane] = frequencyStep;
        }
    }
    ++stepCount;
}

template <bool kLoop, bool kStereo> void FftPlayer::SetPosition(Player& player, double x)
{
    FftPlayer& self = static_cast<FftPlayer&>(player);
    if (!IsBoundFor<kLoop, kStereo>(self)) return;
    const FftAnalysis& played = self.GetAnalysis();
    // Every bin restarts at the first step, so the phases do not depend on what played before.
    std::fill(self.bandIds[0].begin(), self.bandIds[0].end(), u16{0xFFFF});
    if (played.channelCount == 2) std::fill(self.bandIds[1].begin(), self.bandIds[1].end(), u16{0xFFFF});
    self.lastFrameId = 0xFFFF;
    const u32 steps = self.IsReady() ? self.preRoll : 0;
    const float lead = steps ? static_cast<float>(steps - 1) * self.outputHop : 0.0f;
    // The grains before x stand where playback at the speed would have left them, but never
    // closer together than one hop of their own content: slower, each of them would have played
    // the audio at x before the note started, and a stretched note would lose its attack. At
    // that spacing x lies where every one of them is read now, so they overlap into it whole.
    const double apart = static_cast<double>(self.outputHop) * self.speedStep;
    const bool closer = apart < static_cast<double>(self.hop);
    const double spacing = closer ? static_cast<double>(self.hop) : apart;
    const double back =
        closer ? static_cast<double>(steps ? steps - 1 : 0) * spacing : static_cast<double>(lead) * self.speedStep;
    self.position = (played.rateRatio * x + self.regionStart) - back;
    self.inRegion = true;
    float remaining = lead + self.outputHop;
    constexpr u32 kChannels = kStereo ? 2 : 1;
    for (u32 i = 0; i < steps; ++i)
    {
        u32 slot[kChannels];
        for (u32 c = 0; c < kChannels; ++c)
            slot[c] = self.stepCount % (4 * self.activeGroups[c].count);
        self.Step<kLoop, kStereo>();
        remaining -= self.outputHop;
        // Each grain stands where continuous playback would have left it.
        for (u32 c = 0; c < kChannels; ++c)
        {
            LaneGroup& lanes = self.activeGroups[c].first[slot[c] / 4];
            lanes.readPos[slot[c] % 4] += lanes.readRate[slot[c] % 4] * remaining;
        }
        // The render advances by the samples it mixes before its first step: the grain at x
        // sounds now, so advancing past it too would make every later grain a hop early.
        if (i + 1 < steps)
        {
            if (closer)
                self.MovePosition<kLoop>(spacing);
            else
                self.AdvancePosition<kLoop>(self.outputHop);
        }
    }
    self.hopCountdown = self.outputHop;
}

template <bool kLoop, bool kStereo, bool kCubic, bool kStride4>
bool FftPlayer::RenderMono(Player& player, u32 count, float* out)
{
    FftPlayer& self = static_cast<FftPlayer&>(player);
    if (!CanPlay<kLoop, kStereo>(self)) return NullRenderMono<kStride4>(player, count, out);
    constexpr u32 kStride = kStride4 ? 4 : 1;
    const float g = self.outputGain * self.amp;
    Detail::DriveRender(
        self.hopCountdown, self.outputHop, count,
        [&](u32 m)
        {
            for (u32 i = 0; i < m; ++i, out += kStride)
            {
                // A stereo analysis decodes to (sum + difference) / 2 and (sum - difference) / 2;
                // their sum is the sum channel.
                *out = SumLanes<kCubic>(self.activeGroups[0]) * g;
                if constexpr (kStereo) SkipLanes(self.activeGroups[1]);
            }
            self.AdvancePosition<kLoop>(m);
        },
        [&] { self.Step<kLoop, kStereo>(); });
    return StillSounding<kLoop>(self);
}

template <bool kLoop, bool kStereo, bool kCubic, bool kStride4>
bool FftPlayer::RenderStereo(Player& player, u32 count, float* left, float* right)
{
    FftPlayer& self = static_cast<FftPlayer&>(player);
    if (!CanPlay<kLoop, kStereo>(self)) return NullRenderStereo<kStride4>(player, count, left, right);
    constexpr u32 kStride = kStride4 ? 8 : 1;
    const float g = kStereo ? self.amp * 0.5f * self.outputGain : self.outputGain * self.amp;
    const float gainLeft = self.panLeft * g;
    const float gainRight = g * self.panRight;
    Detail::DriveRender(
        self.hopCountdown, self.outputHop, count,
        [&](u32 m)
        {
            for (u32 i = 0; i < m; ++i, left += kStride, right += kStride)
            {
                const float sum = SumLanes<kCubic>(self.activeGroups[0]);
                if constexpr (kStereo)
                {
                    const float difference = SumLanes<kCubic>(self.activeGroups[1]);
                    *left = (sum + difference) * gainLeft;
                    *right = (sum - difference) * gainRight;
                }
                else
                {
                    *left = sum * gainLeft;
                    *right = sum * gainRight;
                }
            }
            self.AdvancePosition<kLoop>(m);
        },
        [&] { self.Step<kLoop, kStereo>(); });
    return StillSounding<kLoop>(self);
}

template <bool kStride4> bool FftPlayer::NullRenderMono(Player&, u32 count, float* out)
{
    constexpr u32 kStride = kStride4 ? 4 : 1;
    for (u32 i = 0; i < count; ++i)
        out[i * kStride] = 0.0f;
    return false;
}

template <bool kStride4> bool FftPlayer::NullRenderStereo(Player&, u32 count, float* left, float* right)
{
    constexpr u32 kStride = kStride4 ? 8 : 1;
    for (u32 i = 0; i < count; ++i)
    {
        left[i * kStride] = 0.0f;
        right[i * kStride] = 0.0f;
    }
    return false;
}

template <u32 kFlags> void FftPlayer::DoBind(Bindings& bindings)
{
    constexpr bool kLoop = (kFlags & FftPlayer::kLoop) != 0;
    constexpr bool kStereo = (kFlags & FftPlayer::kStereo) != 0;
    constexpr bool kCubic = (kFlags & FftPlayer::kCubic) != 0;
    constexpr bool kStride4 = (kFlags & FftPlayer::kStride4) != 0;
    if constexpr ((kFlags & kHasAnalysis) == 0)
    {
        // The null player's position operations, with silence in this player's layout.
        Detail::GetLibrary().nullPlayer.Bind(bindings);
        bindings.RenderMono = &NullRenderMono<kStride4>;
        bindings.RenderStereo = &NullRenderStereo<kStride4>;
    }
    else
    {
        bindings.SetPosition = &SetPosition<kLoop, kStereo>;
        bindings.GetPosition = &GetPosition;
        bindings.RenderMono = &RenderMono<kLoop, kStereo, kCubic, kStride4>;
        bindings.RenderStereo = &RenderStereo<kLoop, kStereo, kCubic, kStride4>;
    }
}

namespace
{
using BindFunction = void (*)(Player::Bindings&);

template <u32... kIndex> constexpr auto MakeBinders(std::integer_sequence<u32, kIndex...>)
{
    return std::array<BindFunction, sizeof...(kIndex)>{&FftPlayer::DoBind<kIndex>...};
}

constexpr auto kBinders = MakeBinders(std::make_integer_sequence<u32, 32>{});
} // namespace

void FftPlayer::Bind(Bindings& bindings) { kBinders[flags & 0x1F](bindings); }
} // namespace Drenn
