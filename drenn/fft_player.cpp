/*
 * Holds the player's state between renders: the attached analysis and its region, the stretch and
 * pitch steps, the frame cache and the synthesis lanes. SetSample and SetParameter write fields
 * and flags, and Bind picks the render functions from those flags, so Bind has to run again after
 * a flag changes. The constructors give the buffers their full size, and later calls change only
 * counts, keys and positions. No lane is active until a Quality parameter arrives.
 */
#include "drenn/fft_player.h"

#include <algorithm>
#include <cmath>

namespace Drenn
{
const Strova::ObjectClass FftPlayer::kObjectType{&Strova::Object::kObjectType,
                                                 &Strova::RunTimeTypeIndex<FftPlayer>::value, "FftPlayer",
                                                 Strova::Key("FftPlayer")};
// Indexed by the quality row, as are the two tables below. With N = 2048 the hops give 4, 8 and 16
// overlapping lanes.
const u32 FftPlayer::kHopSizes[3] = {512, 256, 128};
const u32 FftPlayer::kPreRolls[3] = {4, 6, 10};
// -0.75, -1.5 and -3 dB.
const float FftPlayer::kGainCorrection[3] = {0.9172752f, 0.8413936f, 0.7079433f};

namespace
{
// A rate or ratio that is no positive finite number would make the steps infinite or endless.
bool IsUsable(float v) { return v > 0.0f && std::isfinite(v); }

// Taking a type index locks, so the audio thread compares with this copy.
const Strova::Address g_hopAddress(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<float>::value),
                                   Strova::Key("PlaybackHopSize"));
} // namespace

Player* Player::Create(const Properties& properties)
{
    CollectAnalyses();
    // Only exactly 4 interleaves: any other stride would write past a contiguous buffer.
    const DSP::Integral32* stride = properties.SearchValue(kPlayerStride.key);
    const bool stride4 = stride && stride->AsInt() == 4;
    return new (*Strova::Detail::kStandardAllocator) FftPlayer(stride4);
}

FftPlayer::FrameCache::FrameCache() : work(2 * kN)
{
    for (Slot& slot : slots)
    {
        slot.entries.SetSize(2 * kN);
        std::fill(slot.entries.begin(), slot.entries.end(), Complex{0.0f, 0.0f});
    }
}

const FftPlayer::Complex* FftPlayer::FrameCache::Fetch(const FftAnalysis& analysis, s32 frame)
{
    for (Slot& slot : slots)
        if (slot.frame == frame) return slot.entries.GetData();
    // On a miss the slots are overwritten in turn, 0 to 3 and round again.
    Slot& slot = slots[next];
    slot.frame = frame;
    analysis.GenerateFrame2(frame, work.GetData(), slot.entries.GetData(), end);
    next = static_cast<u8>((next + 1) & 3);
    return slot.entries.GetData();
}

void FftPlayer::FrameCache::Empty()
{
    // Dropping the keys is enough: the old spectra stay in memory but can no longer be found.
    for (Slot& slot : slots)
        slot.frame = kEmptySlot;
}

// The mask wraps indices at 4N = 8192, which works only because that is a power of two. Cubic
// reads reach two past the last index, 8191 + 2 = 8193, hence the ring's 4N + 2 entries.
FftPlayer::LaneGroup::LaneGroup()
    : laneOffset{0, static_cast<s32>(kN), static_cast<s32>(2 * kN), static_cast<s32>(3 * kN)},
      mask{4 * kN - 1, 4 * kN - 1, 4 * kN - 1, 4 * kN - 1},
      frameLength{static_cast<float>(kN), static_cast<float>(kN), static_cast<float>(kN), static_cast<float>(kN)},
      readPos{0.0f, 0.0f, 0.0f, 0.0f}, readRate{1.0f, 1.0f, 1.0f, 1.0f}, ring(4 * kN + 2)
{
    std::fill(ring.begin(), ring.end(), Complex{0.0f, 0.0f});
}

// Starts on the null analysis, so the pointer is valid from the beginning and always carries one
// reference. Lane groups are built for the smallest hop, though none is active yet.
FftPlayer::FftPlayer(bool stride4) : fftSetup(&Detail::GetLibrary().plan), analysis(&Detail::GetLibrary().nullAnalysis)
{
    m_class = &kObjectType;
    analysis->RetainAtomic();
    for (u32 c = 0; c < 2; ++c)
    {
        laneGroups[c].SetSize(kLaneGroups);
        bandIds[c].SetSize(kBandGroups);
        std::fill(bandIds[c].begin(), bandIds[c].end(), u16{0});
        phase[c].SetSize(kN);
        std::fill(phase[c].begin(), phase[c].end(), 0.0f);
        activeGroups[c] = {laneGroups[c].GetData(), 0};
    }
    flags = stride4 ? kStride4 : 0;
}

FftPlayer::~FftPlayer() { Detail::ReleaseFromPlayer(*analysis); }

void FftPlayer::Hold(Analysis& next)
{
    if (&next == analysis) return;
    // The new reference is taken and the pointer switched before the old one is given up, so the
    // player never points at an analysis it does not hold.
    next.RetainAtomic();
    Analysis* old = analysis;
    analysis = &next;
    Detail::ReleaseFromPlayer(*old);
}

// Leaves the loop and stereo flags alone, since Bind chooses the null functions by kHasAnalysis
// only. Attaching the same analysis again later still empties the frame cache, because the null
// analysis stands in between.
void FftPlayer::ClearSample()
{
    Hold(Detail::GetLibrary().nullAnalysis);
    regionStart = 0.0;
    regionLength = 1.0;
    flags &= static_cast<u8>(~kHasAnalysis);
}

void FftPlayer::SetSample(Analysis& next, double start, double length)
{
    if (!next.Is<FftAnalysis>())
    {
        Hold(Detail::GetLibrary().nullAnalysis);
        flags &= static_cast<u8>(~kHasAnalysis);
        return;
    }
    const FftAnalysis& played = static_cast<const FftAnalysis&>(next);
    // The region is kept in whole analysis samples: start 100.5 and length 301 at ratio 0.5 become
    // 50 and 150, so the end is 200.
    const double first = std::floor(start * played.rateRatio), frames = std::floor(length * played.rateRatio);
    // A region that does not loop ends in silence, as a sample ending there would.
    const double last = first + frames;
    // The negated test also catches NaN, which like a huge end would not fit the conversion to
    // s64.
    const s64 end = played.loop || !(std::fabs(last) < 9.0e18) ? FrameCache::kNoEnd : static_cast<s64>(std::ceil(last));
    // Frames are found by number alone: another analysis' frames, or frames cut at another
    // end, must not play on.
    if (&next != analysis || end != frameCache.end) frameCache.Empty();
    frameCache.end = end;
    Hold(next);
    regionStart = first;
    regionLength = frames;
    // Cubic and stride belong to the pitch and the output layout and survive; loop and stereo are
    // taken afresh from the analysis.
    flags = static_cast<u8>((flags & (kCubic | kStride4)) | kHasAnalysis | (played.loop ? kLoop : 0) |
                            (played.channelCount == 2 ? kStereo : 0));
    // 8192 lies past the grain length of 2048, so grains of the previous sample stop sounding at
    // once.
    for (u32 c = 0; c < 2; ++c)
        for (u32 g = 0; g < activeGroups[c].count; ++g)
            std::fill(activeGroups[c].first[g].readPos, activeGroups[c].first[g].readPos + 4, 8192.0f);
}

// Order matters. SampleRate resets the speed and pitch steps, so Speed and Frequency must follow
// it. outputHop is computed only under Frequency, so that must also follow Quality for a new hop
// to count.
void FftPlayer::SetParameter(Strova::Key key, DataType type, const void* value)
{
    if (!value) return;
    if (type == kFloat32)
    {
        const float v = *static_cast<const float*>(value);
        if (key == Strova::Key("SampleRate"))
        {
            if (!IsUsable(v)) return;
            outputRateRatio = 44100.0f / v;
            speedStep = outputRateRatio;
            frequencyStep = outputRateRatio;
        }
        else if (key == Strova::Key("Speed"))
            speedStep = outputRateRatio * v;
        else if (key == Strova::Key("SpeedNormalised"))
        {
            // NaN would pass through the clamp and reach the conversion to int.
            if (std::isnan(v)) return;
            const float s = 2.0f * v - 1.0f;
            // Past 2^200 the float product is infinite anyway; the bound keeps the exponent an int.
            const float e = std::clamp(4.0f * s * std::fabs(s), -200.0f, 200.0f);
            // Two to the power e, split into an exact power of two and a cubic for the fraction in
            // -0.5 to 0.5. For v = 0.9, e = 2.56, i = 3 and f = -0.44: 8 * 0.737 = 5.90. An input
            // of 0.5 gives normal speed, 0 a sixteenth and 1 sixteen times.
            const float i = std::nearbyint(e);
            const float f = e - i;
            speedStep = std::ldexp(1.0f, static_cast<int>(i)) * outputRateRatio *
                        (((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f);
        }
        else if (key == Strova::Key("Frequency"))
        {
            // More than one step per output sample would hold the audio thread for ever as the
            // ratio grows (the countdown stops moving once outputHop vanishes beside it).
            const float step = outputRateRatio * v;
            if (!IsUsable(v) || !IsUsable(step) || static_cast<float>(hop) / step < 1.0f) return;
            frequencyStep = step;
            if (v > 1.1f)
                flags |= kCubic;
            else
                flags &= static_cast<u8>(~kCubic);
            // Lanes read faster run out sooner, so grains must start more often: hop 256 at step 2
            // gives 128 output samples. The product of step and outputHop stays the hop, which
            // Step relies on.
            outputHop = static_cast<float>(hop) / frequencyStep;
        }
        else if (key == Strova::Key("Amp"))
            amp = v;
        else if (key == Strova::Key("Pan"))
        {
            // Centre gives 1 on both sides; v = 1 gives 0 left and 4/3 right, and v = -1 the
            // reverse.
            panLeft = (1.0f / 3.0f - v / 3.0f) * (v + 3.0f);
            panRight = (v / 3.0f + 1.0f / 3.0f) * (3.0f - v);
        }
    }
    else if (type == kFloat64)
    {
        if (key == Strova::Key("Speed")) speedStep = static_cast<double>(outputRateRatio) * *static_cast<const double*>(value);
    }
    else if (type == kInt32 && key == Strova::Key("Quality"))
    {
        // The sampler sends its setting minus one unchecked; there are three rows.
        const u32 row = static_cast<u32>(std::clamp(*static_cast<const s32*>(value), -1, 1) + 1);
        hop = kHopSizes[row];
        preRoll = kPreRolls[row];
        // The divisor grows with the overlap: 2N at hop 512, 4N at 256 and 8N at 128.
        outputGain = kGainCorrection[row] / static_cast<float>(((kN / 2) / hop) * kN);
        // One, two or four groups, at most the kLaneGroups already built, so nothing is allocated
        // here.
        for (u32 c = 0; c < 2; ++c)
            activeGroups[c] = {laneGroups[c].GetData(), (kN / hop) / 4};
    }
}

void FftPlayer::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == g_hopAddress) *static_cast<float*>(value) = outputHop;
}

// The second channel counts only in stereo: mono rendering never moves its lanes, so one resting
// at position 0 would seem to sound for ever.
bool FftPlayer::AnyLaneSounds() const
{
    const u32 channels = (flags & kStereo) ? 2 : 1;
    for (u32 c = 0; c < channels; ++c)
        for (u32 g = 0; g < activeGroups[c].count; ++g)
            for (u32 l = 0; l < 4; ++l)
                if (activeGroups[c].first[g].readPos[l] < activeGroups[c].first[g].frameLength[l]) return true;
    return false;
}

// Undoes the mapping of SetPosition: position 150 with region start 50 and ratio 0.5 reads as 200.
double FftPlayer::GetPosition(const Player& player)
{
    const FftPlayer& self = static_cast<const FftPlayer&>(player);
    // Bound for an analysis that has since been detached.
    if (!(self.flags & kHasAnalysis)) return 0.0;
    return (self.position - self.regionStart) / self.GetAnalysis().rateRatio;
}
} // namespace Drenn
