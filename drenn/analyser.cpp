/*
 * Finds the onsets in a sample's spectra, derives gains that sharpen them, and packs both into the
 * records of the analysis. The stages share one set of per-record flags and counts: detection sets
 * flags, the next steps force onsets at both ends, gather neighbouring flags into one frame and
 * fill frames that are mostly flagged, so each stage needs the results of those before it.
 * Enhancement then reads the final flags and writes gains into a growing pool, and folding
 * compresses flags and gains by groups of four and publishes them. Spectra are made on demand from
 * the audio, one frame at a time, through small caches.
 */
#include "drenn/analyser.h"

#include "dsp/moving_average.h"
#include "strova/core/convert.h"
#include "strova/system/base/time.h"

#include <algorithm>
#include <cstring>

namespace Drenn
{
namespace
{
constexpr u32 kN = FftAnalysis::kN;
// The groups span the first kN / 2 flags of a record, which is why the divisor is 8 and not 4.
constexpr u32 kGroups = kN / 8;     // onset groups of four bins
constexpr u32 kGainGroups = kN / 4; // gain groups of four entries per channel
// The gain pool is one array, indexed by 32-bit offsets.
constexpr u64 kMaxPool = 0x7FFFFFFFull;

double Seconds() { return Strova::System::GetHighResTime() / 1000.0; }

inline float Magnitude(const FftAnalysis::Complex& entry) { return entry.Get<0>(); }

// count samples from position from; places at or past length read as zeros. copy(from,
// count, out) reads only inside the signal.
template <class Copy> void CopyClipped(const Copy& copy, s64 length, s64 from, u32 count, float* out)
{
    // A start at or past length gives a negative difference, which the clamp turns into 0, so the
    // output is all zeros. With length 100, from 90 and count 30, ten samples are copied and
    // twenty zeros follow.
    const s64 available = std::clamp<s64>(length - from, 0, count);
    if (available > 0) copy(from, available, out);
    std::fill(out + available, out + count, 0.0f);
}

// The block of frame start s of one channel: silence before sample 0, the loop's start or
// silence past the end, and never a read past length samples.
template <class Copy> void FillBlock(const Copy& copy, s64 length, s64 s, bool loop, float* out)
{
    const s64 n = kN;
    if (length <= 0)
        std::fill(out, out + kN, 0.0f);
    else if (s < 0)
    {
        // A start at or before -kN makes the whole block zeros and leaves nothing to copy. The
        // part before sample 0 stays silent for a looped sample too.
        const s64 zeros = std::min(n, -s);
        std::fill(out, out + zeros, 0.0f);
        CopyClipped(copy, length, 0, static_cast<u32>(n - zeros), out + zeros);
    }
    else if (s + n <= length)
        copy(s, n, out);
    else if (loop)
    {
        // The start may lie beyond the end, so it is folded into the loop first. The block wraps
        // once only: with 2048 samples per block, length 1000 and s = 900, it takes 100 samples to
        // the end, 1000 from the start and then 948 zeros.
        const s64 o = s % length;
        const s64 m = std::min(n, length - o);
        copy(o, m, out);
        CopyClipped(copy, length, 0, static_cast<u32>(n - m), out + m);
    }
    else
        CopyClipped(copy, length, s, kN, out);
}

// A NaN or an infinity in the audio would spread through every bin of its frames and stay in
// the player's running phases for the rest of the note: it counts as a silent sample.
void ZeroNonFinite(float* block)
{
    for (u32 i = 0; i < kN; ++i)
    {
        u32 bits;
        std::memcpy(&bits, block + i, 4);
        // All exponent bits set means an infinity or a NaN. Testing the bits keeps working under
        // compiler options that assume floats are finite, and memcpy reads them without breaking
        // the aliasing rules.
        if ((bits & 0x7F800000u) == 0x7F800000u) block[i] = 0.0f;
    }
}
} // namespace

// Builds the block of one frame and transforms it. The caller provides room for kN floats and kN
// spectrum entries per channel. Samples at or past position end are replaced by zeros, so a caller
// can cut the audio short without changing the sample.
void FftAnalysis::GenerateFrame2(s32 frame, float* buffers, Complex* spectrum, s64 end) const
{
    const s64 s = static_cast<s64>(frame) * analysisHop;
    // Number of leading samples that lie before end: with s = 1280 and end = 2000 it is 720.
    // Taking kN from end in the comparison means that end - s is evaluated only when end is near
    // or below s, so a huge end with a negative s cannot overflow.
    const s64 kept = end - static_cast<s64>(kN) >= s ? static_cast<s64>(kN) : std::max<s64>(0, end - s);
    const s64 length = length44;
    float* first = buffers;
    float* second = buffers + kN;
    auto fill = [this, length, s](u32 c, float* out)
    {
        if (IsConverted())
        {
            const float* source = workingSample.channels[c];
            FillBlock([source](s64 from, s64 count, float* to)
                      { std::memcpy(to, source + from, static_cast<std::size_t>(count) * sizeof(float)); },
                      length, s, loop, out);
        }
        else
            // The worker has not converted yet (it may be waiting for a slot): the same samples
            // from the caller's audio.
            FillBlock([this, c](s64 from, s64 count, float* to) { ConvertedRange(c, from, count, to); }, length, s,
                      loop, out);
    };
    fill(0, first);
    std::fill(first + kept, first + kN, 0.0f);
    // This has to come before the sum and difference below, where one bad sample of either channel
    // would reach both.
    ZeroNonFinite(first);
    if (workingSample.stereo)
    {
        fill(1, second);
        std::fill(second + kept, second + kN, 0.0f);
        ZeroNonFinite(second);
        // Stereo is analysed as sum and difference, without halving: 0.5 and 0.25 become 0.75 and
        // 0.25. Both inputs are saved first because the results overwrite them.
        for (u32 i = 0; i < kN; ++i)
        {
            const float left = first[i], right = second[i];
            first[i] = left + right;
            second[i] = left - right;
        }
    }
    DSP::FFT::TimeToFrequency(plan->fft, plan->window, first, spectrum);
    if (workingSample.stereo) DSP::FFT::TimeToFrequency(plan->fft, plan->window, second, spectrum + kN);
}

FftAnalysis::Analyser::RawFrameBuffer::RawFrameBuffer(const FftAnalysis& owner)
    : analysis(owner), time(2 * kN), spectrum(kN * owner.channelCount)
{
}

// The returned pointer refers to this buffer's own storage, so its contents last only until
// another frame is asked for. The initial frame number is one that no caller uses, which makes the
// first call generate.
const FftAnalysis::Complex* FftAnalysis::Analyser::RawFrameBuffer::Get(s32 wanted)
{
    if (wanted != frame)
    {
        frame = wanted;
        ++generated;
        analysis.GenerateFrame2(wanted, time.GetData(), spectrum.GetData());
    }
    return spectrum.GetData();
}

FftAnalysis::Analyser::Analyser(FftAnalysis& owner)
    : analysis(owner), fft(&owner.plan->fft), flagStore(kBins * owner.GetRecordCount()),
      syncInfos(owner.GetRecordCount())
{
    // Each record keeps a raw pointer to its own run of kBins flags, so flagStore must not be
    // resized after this. The offset kUnityGains marks a record that has no gains in the pool yet.
    for (u32 r = 0; r < syncInfos.GetSize(); ++r)
        syncInfos[r] = {flagStore.GetData() + r * kBins, 0, kUnityGains, 0};
    stages.DoAllocate<false>(8);
}

FftAnalysis::Analyser::~Analyser() { analysis.MarkDone(); }

// The bin must not be flagged already, or it would be counted twice and full could be set too
// early; callers test the flag first. flaggedFrames counts the records that have at least one
// flag.
void FftAnalysis::Analyser::Flag(SyncInfo& record, u32 bin)
{
    record.flags[bin] = 1;
    if (record.flagCount++ == 0) ++flaggedFrames;
    if (record.flagCount == binCount) record.full = 1;
}

// The bin must be flagged: the count is unsigned and would wrap below zero. Losing any one flag
// also ends the full state.
void FftAnalysis::Analyser::Unflag(SyncInfo& record, u32 bin)
{
    record.flags[bin] = 0;
    record.full = 0;
    if (--record.flagCount == 0) --flaggedFrames;
}

void FftAnalysis::Analyser::FlagAll(SyncInfo& record)
{
    if (record.flagCount == 0) ++flaggedFrames;
    std::fill(record.flags, record.flags + kBins, u16(1));
    record.flagCount = static_cast<u16>(binCount);
    record.full = 1;
}

void FftAnalysis::Analyser::ClearAll(SyncInfo& record)
{
    if (record.flagCount != 0) --flaggedFrames;
    std::fill(record.flags, record.flags + kBins, u16(0));
    record.flagCount = 0;
    record.full = 0;
}

// Gives a record its own gains on first use, taken from the end of the pool. The pointer returned
// may go stale at the next call that grows the pool, which is why records store offsets.
float* FftAnalysis::Analyser::GainsOf(SyncInfo& record)
{
    if (record.gains == kUnityGains)
    {
        const u32 n = kN * analysis.channelCount;
        record.gains = gainPool.GetSize();
        // Grows by doubling: onsets keep adding arrays.
        if (gainPool.GetCapacity() < record.gains + n) gainPool.DoAllocate<true>(record.gains + n);
        gainPool.SetSize(record.gains + n);
        // New gains start at 1, so entries that no onset touches leave the spectrum unchanged.
        std::fill(gainPool.begin() + record.gains, gainPool.end(), 1.0f);
    }
    return gainPool.GetData() + record.gains;
}

// Flags a bin where its magnitude, averaged over neighbouring bins, exceeds threshold times the
// running mean of the same bin in earlier frames. Only the first channel's entries are read, which
// for stereo is the sum of both sides.
void FftAnalysis::Analyser::Detect(s32 horizontal, s32 vertical, float threshold)
{
    const s32 overlap = static_cast<s32>(analysis.overlap);
    const s32 last = static_cast<s32>(analysis.frameSpan) - 2;
    const u32 examined = analysis.frameSpan + analysis.overlap - 2;
    RawFrameBuffer buffer(analysis);
    Strova::Array<DSP::MovingAverage<float>> averages(kBins);
    // The first frame only seeds the averages, so the loop starts one frame later. That is also
    // why examined is frameSpan + overlap - 2.
    const Complex* m = buffer.Get(-overlap);
    for (u32 k = 0; k < kBins; ++k)
        averages[k].SetSize(static_cast<u32>(horizontal), Magnitude(m[k]));

    // Running sums over the entries that a vertical window can reach.
    const u32 reach = std::min<u32>(kN, kBins + static_cast<u32>(vertical));
    Strova::Array<double> sums(reach + 1);
    u32 done = 0;
    for (s32 j = 1 - overlap; j <= last; ++j)
    {
        m = buffer.Get(j);
        for (u32 i = 0; i < reach; ++i)
            sums[i + 1] = sums[i] + Magnitude(m[i]);
        SyncInfo& record = Record(j);
        for (u32 k = 0; k < kBins; ++k)
        {
            // The window shrinks at the edges and the division uses its true size. With vertical
            // 2, bin 5 averages entries 3 to 7, while bin 0 averages entries 0 to 2.
            const u32 lo = static_cast<u32>(std::max<s32>(0, static_cast<s32>(k) - vertical));
            const u32 hi = std::min<u32>(reach, k + static_cast<u32>(vertical) + 1);
            const float v = static_cast<float>((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
            DSP::MovingAverage<float>& average = averages[k];
            // With kTiny on both sides, silence after silence gives a ratio of 1 and not 0 / 0.
            if ((v + kTiny) / (average.mean + kTiny) > threshold)
            {
                if (!record.flags[k]) Flag(record, k);
                // Of a run of rising frames only the latest keeps the onset.
                for (s32 f = std::max(0, j - horizontal + 1); f < j; ++f)
                {
                    // With horizontal 4 and j 10, frames 7, 8 and 9 lose this bin. Testing the
                    // flag first keeps Unflag's count from wrapping.
                    SyncInfo& earlier = Record(f);
                    if (earlier.flags[k]) Unflag(earlier, k);
                }
            }
            // The frame joins the average only after its test, so an onset does not raise the
            // level it is measured against.
            average.Add(v);
        }
        analysis.SetFraction(0.6f * static_cast<float>(++done) / static_cast<float>(examined));
        if (!analysis.IsRunning()) return;
    }
}

// Leaves exactly one complete onset around each end of the sample. With overlap 16, frames -8 to 7
// are cleared and -8 is flagged in full, and the same is done from frameCount - 8. Clearing must
// come first, as it would wipe the new onset.
void FftAnalysis::Analyser::InsertFirst()
{
    const s32 overlap = static_cast<s32>(analysis.overlap);
    const s32 h = overlap / 2;
    const s32 end = static_cast<s32>(analysis.frameCount) - h;
    for (s32 first : {-h, end})
    {
        for (s32 f = first; f < first + overlap; ++f)
            ClearAll(Record(f));
        FlagAll(Record(first));
    }
}

void FftAnalysis::Analyser::HorizontalSnap(s32 width)
{
    const s32 span = static_cast<s32>(analysis.frameSpan);
    // Starting at width keeps the window at or above frame 0, so the onset placed before the
    // sample's start is not moved.
    s32 c = width;
    while (c < span - width)
    {
        if (Record(c).flagCount == 0)
        {
            ++c;
            continue;
        }
        const s32 lo = std::max(0, c - width), hi = std::min(c + width + 1, span);
        s32 target = lo;
        for (s32 f = lo; f < hi; ++f)
            if (Record(f).flagCount > Record(target).flagCount) target = f;
        // The search keeps the earliest of equal maxima, but a tie with the centre goes to the
        // centre, so flags move only towards a frame that has strictly more.
        if (Record(c).flagCount == Record(target).flagCount) target = c;
        SyncInfo& into = Record(target);
        for (s32 f = lo; f < hi; ++f)
        {
            if (f == target) continue;
            SyncInfo& from = Record(f);
            // The scan stops as soon as the source has no flags left. A bin flagged in both frames
            // is removed from one and not counted again in the other.
            for (u32 k = 0; k < kBins && from.flagCount; ++k)
                if (from.flags[k])
                {
                    Unflag(from, k);
                    if (!into.flags[k]) Flag(into, k);
                }
        }
        c = hi;
    }
}

// Turns a frame into a full onset once enough bins are flagged: with kN 2048 and divisor 8, from
// 256 bins on. Fullness matters later, since Enhance then treats the entries from kBins up as
// flagged and Fold moves its last full onset. The divisor must not be zero.
void FftAnalysis::Analyser::MonoFill(s32 divisor)
{
    const u32 needed = kN / static_cast<u32>(divisor);
    for (s32 f = 0; f < static_cast<s32>(analysis.frameSpan); ++f)
        if (Record(f).flagCount >= needed) FlagAll(Record(f));
}

// An onset's energy leaks into the earlier frames whose blocks overlap it. For each flagged entry
// this lowers the gains of up to d frames before the onset and raises the onset's own gain by what
// was taken away. The stereo form reads a second channel, so the analysis must have one.
template <bool kStereo> void FftAnalysis::Analyser::Enhance()
{
    const double start = Seconds();
    constexpr u32 kChannels = kStereo ? 2 : 1;
    const s32 d = static_cast<s32>(kN / analysis.analysisHop);
    const s32 span = static_cast<s32>(analysis.frameSpan);
    const u32 arrayLength = kN * analysis.channelCount;

    // Buffer l % d holds frame l, so moving on by one frame regenerates one block.
    Strova::Array<RawFrameBuffer*> ring;
    for (s32 i = 0; i < d; ++i)
        ring.Push(new RawFrameBuffer(analysis));
    // Frame j needs a buffer of its own, because it would share a ring slot with frame j - d,
    // which is still in use. With d = 16, frames 4 and 20 both map to slot 4.
    RawFrameBuffer onsetBuffer(analysis);
    const u64 hint = std::min<u64>(4ull * flaggedFrames, syncInfos.GetSize()) * arrayLength;
    const u32 room = static_cast<u32>(std::min(hint, kMaxPool / 2));
    if (room > gainPool.GetCapacity()) gainPool.DoAllocate<false>(room);

    Strova::Array<const Complex*> spectra(static_cast<u32>(d));
    Strova::Array<u32> offsets(static_cast<u32>(d));
    for (s32 j = 0; j < span; ++j)
    {
        SyncInfo& onset = Record(j);
        const s32 l0 = std::max(0, j - d);
        const u32 before = static_cast<u32>(j - l0);
        // Counts the gain arrays this onset would add, before any is taken, so that an onset gets
        // either all of them or none.
        u32 fresh = onset.gains == kUnityGains ? 1 : 0;
        for (s32 l = l0; l < j; ++l)
            fresh += Record(l).gains == kUnityGains ? 1 : 0;
        // A pool that cannot grow leaves this onset undesmeared.
        if (onset.flagCount != 0 && gainPool.GetSize() + static_cast<u64>(fresh) * arrayLength <= kMaxPool)
        {
            const Complex* mj = onsetBuffer.Get(j);
            for (u32 i = 0; i < before; ++i)
            {
                const s32 l = l0 + static_cast<s32>(i);
                spectra[i] = ring[static_cast<u32>(l % d)]->Get(l);
                GainsOf(Record(l));
                offsets[i] = Record(l).gains;
            }
            GainsOf(onset);
            // The pool's address is taken after the last GainsOf, which may have moved it; until
            // then only offsets are kept.
            float* pool = gainPool.GetData();
            float* gj = pool + onset.gains;
            for (u32 c = 0; c < kChannels; ++c)
                for (u32 k = 0; k < kN; ++k)
                {
                    const bool flagged = k < kBins ? onset.flags[k] != 0 : onset.full != 0;
                    if (!flagged) continue;
                    const u32 e = c * kN + k;
                    float excess = 0.0f;
                    if (before)
                    {
                        // The limit comes from the oldest frame of the group, the one that
                        // overlaps the onset least.
                        const float ref = gj[e] * Magnitude(spectra[0][e]);
                        for (u32 i = 0; i < before; ++i)
                        {
                            float& g = pool[offsets[i] + e];
                            const float x = g * Magnitude(spectra[i][e]);
                            // Example with a gain of 1: a limit of 2 and a magnitude of 5 keep 2,
                            // set the gain to 0.4 and add 3 to the excess.
                            const float kept = std::min(ref, x);
                            g = x == 0.0f ? 0.0f : kept / x;
                            excess += x - kept;
                        }
                    }
                    // The added constant is half of kTiny, so without excess the ratio is at most
                    // 0.5 and the gain becomes 1.5. An excess of 3 over a magnitude of 0.5 gives
                    // about 3. A zero entry gets gain 0, as no gain could raise it.
                    const float mag = Magnitude(mj[e]);
                    gj[e] = mag == 0.0f ? 0.0f
                                        : std::clamp((excess * 0.5f + 7.629511e-6f) / (mag + kTiny), 1.5f, 8.0f);
                }
        }
        analysis.SetFraction(0.6f + 0.4f * static_cast<float>(j + 1) / static_cast<float>(span));
        // This leaves the loop without returning, because the ring's buffers are owned by raw
        // pointers and are deleted below.
        if (!analysis.IsRunning()) break;
    }
    u32 generated = 0;
    for (RawFrameBuffer* buffer : ring)
    {
        generated += buffer->generated;
        delete buffer;
    }
    Strova::Debug::Print(log, "ngen", generated);
    Strova::Debug::Print(log, "Enhance", Strova::ToCString(Seconds() - start, 3));
}

// The template's body is in this file alone, so both forms are instantiated here for callers
// elsewhere to link against.
template void FftAnalysis::Analyser::Enhance<true>();
template void FftAnalysis::Analyser::Enhance<false>();

// Stores for each group of four bins the index of the latest record with an onset there. Records
// without flags share the array of the record before them, so only flagged ones take space.
void FftAnalysis::Analyser::Fold()
{
    const double start = Seconds();
    FftAnalysis& a = analysis;
    const u32 records = syncInfos.GetSize();
    u32 flagged = 0;
    for (const SyncInfo& record : syncInfos)
        flagged += record.flagCount != 0 ? 1 : 0;
    // Both stores get their final size before any pointer into them is taken, since a later resize
    // could leave the results dangling.
    a.onsetStore.SetSize(flagged * kGroups);
    a.gainStore.SetSize(gainPool.GetSize() / 4);

    struct Result
    {
        const u16* onsets;
        u16 frame;
        const float* gains;
    };
    Strova::Array<Result> results(records);
    u16* onsetOut = a.onsetStore.GetData();
    float* gainOut = a.gainStore.GetData();
    const u16* previous = a.silentOnsets.GetData();
    u16 last = 0;
    for (u32 r = 0; r < records; ++r)
    {
        SyncInfo& record = syncInfos[r];
        Result& result = results[r];
        if (record.flagCount != 0)
        {
            for (u32 g = 0; g < kGroups; ++g)
            {
                const u16* f = record.flags + 4 * g;
                // The value is a record index, which is the frame plus overlap. If record 5 flags
                // only bin 9, group 2 becomes 5 and the other groups keep their previous values.
                onsetOut[g] = (f[0] | f[1] | f[2] | f[3]) ? static_cast<u16>(r) : previous[g];
            }
            previous = onsetOut;
            onsetOut += kGroups;
            if (record.full) last = static_cast<u16>(r);
        }
        result.onsets = previous;
        result.frame = last;
        result.gains = a.unityGains.GetData();
        if (record.gains != kUnityGains)
        {
            result.gains = gainOut;
            const float* source = gainPool.GetData() + record.gains;
            for (u32 c = 0; c < a.channelCount; ++c)
                for (u32 g = 0; g < kGainGroups; ++g)
                {
                    const float* x = source + c * kN + 4 * g;
                    *gainOut++ = (x[0] + x[1] + x[2] + x[3]) * 0.25f;
                }
        }
    }
    // The stores are complete before the first record points into them.
    for (u32 r = 0; r < records; ++r)
        a.frameRecords[r].Publish(results[r].onsets, results[r].frame, results[r].gains);
    Strova::Debug::Print(log, "Fold", Strova::ToCString(Seconds() - start, 3));
}
} // namespace Drenn
