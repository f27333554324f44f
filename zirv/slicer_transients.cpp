/*
 * Finds attacks in a mono signal by first reducing it to one slowly falling envelope value per 64
 * frames and then scanning that table for rises. Slice runs the steps in order: CreatePeakTable
 * reads the signal and returns its peak, Detect turns the table into transients, SnapXCs may move
 * them, and only then are they filtered to the region. The block size rounded by CreatePeakTable
 * is passed on to SnapXCs; nothing is kept between calls. A peak of 0, from silence or a failed
 * fetch, skips detection, yet the region start is still delivered.
 */
#include "zirv/slicer_transients.h"

#include "dsp/fft.h"
#include "dsp/sample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>

namespace Slicer
{
namespace
{
using Strova::s64;

// Must stay a power of two, because block sizes are rounded with the mask ~(kChunk - 1). The
// factor 0.015625 in CreatePeakTable is 1 / 64 and has to change with it.
constexpr u32 kChunk = 64;
// A table value must exceed 1 % of the peak to start an attack.
constexpr float kFloor = std::bit_cast<float>(0x3C23D4A3u);
constexpr float kSensitivitySlope = std::bit_cast<float>(0xC0DF3C7Au);
constexpr float kSensitivityOffset = std::bit_cast<float>(0xBF7F208Bu);

// Frames and windows come from the sample's rate, which outside files set: a rate that gives no finite,
// non-negative frame count makes a window of 0 (or of the largest count) instead of an undefined conversion
// or a window reaching backwards.
s32 Truncate(float value)
{
    // Written as a negated test so that NaN, which fails every ordering comparison, also returns
    // 0.
    if (!(value > 0.0f)) return 0;
    return value < 2147483648.0f ? static_cast<s32>(value) : 0x7FFFFFFF;
}

// The largest absolute value of n frames, four lanes at a time.
float ChunkMax(const float* frames, u32 n)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 lanes = _mm_setzero_ps();
    u32 i = 0;
    for (; i + 4 <= n; i += 4)
        lanes = _mm_max_ps(lanes, _mm_and_ps(_mm_loadu_ps(frames + i), magnitude));
    // Swapping halves and then neighbours leaves the largest of the four lanes in lane 0.
    lanes = _mm_max_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_max_ps(lanes, _mm_shuffle_ps(lanes, lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    float m = _mm_cvtss_f32(lanes);
    for (; i < n; ++i)
        m = std::max(m, std::fabs(frames[i]));
    return m;
}

// The largest of T[from .. to - 1], eight at a time.
float RangeMax(const float* table, u32 from, u32 to)
{
    // Seeded from the first entry, so from must be a valid index even when the range is empty.
    __m128 a = _mm_set1_ps(table[from]), b = a;
    u32 k = from;
    for (; k + 8 <= to; k += 8)
    {
        a = _mm_max_ps(a, _mm_loadu_ps(table + k));
        b = _mm_max_ps(b, _mm_loadu_ps(table + k + 4));
    }
    a = _mm_max_ps(a, b);
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    float m = _mm_cvtss_f32(a);
    for (; k < to; ++k)
        m = std::max(m, table[k]);
    return m;
}

// d counts down the table entries in which a new rise can only replace the last attack. At 44100
// Hz the table runs at about 689 entries a second, so w25 is 17 and w50 is 34: after an attack at
// entry 100, entries up to 133 compete with it and entry 134 may start a new one.
void Detect(const Strova::Array<float>& table, float peak, float tableRate, Strova::Array<Transient>& transients)
{
    const u32 n = table.GetSize();
    const s32 w25 = Truncate(0.025f * tableRate), w50 = Truncate(0.05f * tableRate);
    const float* t = table.GetData();
    s32 d = 0;
    float prev = 0.0f;
    for (u32 i = 0; i < n; ++i)
    {
        const float v = t[i] / peak;
        if (v > kFloor && v > prev)
        {
            // The first entry has no predecessor and is its own base, so a signal that opens at
            // full level gets strength 0 there.
            const float base = t[i == 0 ? 0 : i - 1];
            // Summed in 64 bits because w25 can be the largest s32. At the last entry end equals
            // i, which leaves the strength at 0.
            const u32 end = static_cast<u32>(std::min<s64>(s64(i) + w25, s64(n) - 1));
            float strength = 0.0f;
            if (end != i) strength = std::max(0.0f, RangeMax(t, i, end) - base) / peak;
            const Transient found{static_cast<s32>(kChunk * i), strength};
            if (d <= 0)
            {
                transients.Push(found);
                d = w50;
            }
            else if (strength > transients.GetLast().strength)
            {
                // The replacement also restarts the 50 ms, so a chain of ever stronger rises ends
                // as one attack at the last of them.
                transients.GetLast() = found;
                d = w50;
            }
        }
        prev = v;
        --d;
    }
}
} // namespace

template <>
float CreatePeakTable<NullFilter>(const Input& input, u32& blockSize, float& tableRate, Strova::Array<float>& table)
{
    // Whole chunks per block keep a chunk from straddling two fetches: 0 and 100 both become 64,
    // 200 becomes 192.
    blockSize = std::max(blockSize, kChunk) & ~(kChunk - 1);
    tableRate = 0.015625f * input.rate;
    table.DoAllocate<false>(table.GetSize() + input.frames / kChunk + 1);

    const s32 hold = Truncate(0.04f * tableRate);
    // The exponent is ln(0.01) converted to base 2, so the envelope falls to 1 % in 0.1 *
    // tableRate - 1 entries, about 68 at 44100 Hz. The inner maximum keeps the divisor positive at
    // very low rates.
    const float release = std::exp2(1.442695f * -4.6051702f / std::max(0.1f * tableRate - 1.0f, 1.0f));
    float env = 0.001f, peak = 0.0f;
    s32 c = 0;

    const u32 step = blockSize < input.frames ? blockSize : input.frames;
    u32 first = 0;
    do
    {
        const u32 count = std::min(step, input.frames - first);
        const float* block = input.fetch(input.user, first, count);
        if (!block) return 0.0f;
        for (u32 at = 0; at < count; at += kChunk)
        {
            const float m = ChunkMax(block + at, std::min(kChunk, count - at));
            peak = std::max(peak, m);
            if (m > 0.65f * env)
            {
                env = std::max(env, m);
                c = hold;
            }
            else
            {
                // A chunk above 65 % of the envelope restarts the hold even when it does not raise
                // it; decay begins once hold quieter chunks have passed.
                if (c <= 0) env *= release;
                --c; // signed: keeps falling below zero
            }
            table.Push(env);
        }
        first += count;
    } while (first < input.frames);
    return peak;
}

const float* Fetch(const Input& input, u32, s32 position, s32 span, u32& first, u32& count)
{
    // At position 1000 with span 661 this gives first 338 and count 663; near the signal's start
    // the window is cut at frame 0.
    const s64 from = s64(position) - span - 1;
    first = from < 0 ? 0u : static_cast<u32>(from);
    count = static_cast<u32>(s64(position) - first + 1);
    return input.fetch(input.user, first, count);
}

void SnapXCs(const Input& input, u32 blockSize, Strova::Array<Transient>& transients)
{
    const s32 span = Truncate(0.015f * input.rate);
    // A signal that fits one block is fetched once for all transients. Otherwise each gets its own
    // window, provided the span is below the block size; if not, or if the fetch fails, positions
    // stay as they are.
    if (input.frames <= blockSize)
    {
        const float* frames = input.fetch(input.user, 0, input.frames);
        if (!frames) return;
        for (Transient& t : transients)
            t.position = DSP::FindZeroX(frames, input.frames, t.position, span, 0);
    }
    else if (static_cast<u32>(span) < blockSize)
    {
        for (Transient& t : transients)
        {
            u32 first = 0, count = 0;
            const float* window = Fetch(input, 0, t.position, span, first, count);
            if (window)
                t.position = static_cast<s32>(first) +
                             DSP::FindZeroX(window, count, t.position - static_cast<s32>(first), span, 0);
        }
    }
}

void Slice(const Input& input, const Output& output, u32 blockSize, u32 flags)
{
    Strova::Array<Transient> transients;
    transients.DoAllocate<false>(128);
    u32 used = blockSize;
    float peak = 0.0f;
    {
        Strova::Array<float> table;
        float tableRate = 0.0f;
        peak = CreatePeakTable<NullFilter>(input, used, tableRate, table);
        if (peak > 0.0f) Detect(table, peak, tableRate, transients);
    }
    if (peak > 0.0f && (flags & kSnapToZeroCrossing)) SnapXCs(input, used, transients);

    // Tested after snapping, so the moved position decides: with start 0 at 44100 Hz the bound is
    // 1102, and an attack snapped from 1150 to 1090 is dropped.
    const s64 low = s64(input.start) + Truncate(0.025f * input.rate);
    const s64 high = s64(input.start) + std::min(input.length, input.frames);
    u32 kept = 0;
    for (const Transient& t : transients)
        if (low <= t.position && t.position < high) transients[kept++] = t;
    transients.SetSize(kept);
    // Inserted after the filter, whose lower bound would otherwise remove the start itself at
    // ordinary rates.
    transients.Insert(0, Transient{static_cast<s32>(input.start), 1.0f});
    output.deliver(output.user, transients.GetData(), transients.GetSize());
}

float ScaleSensitivity(float s)
{
    // The exponent is linear in s, so equal steps change the threshold by equal decibels: 0.5
    // gives about -27 dB.
    return std::exp2(kSensitivitySlope * s + kSensitivityOffset);
}

Strova::Array<Transient> SpectralSlice(const Input& input, u32)
{
    // The whole signal, one 2048-point frame plan and its window: groundwork without detection yet.
    if (!input.fetch(input.user, 0, input.frames)) return {};
    DSP::FFT::Plan plan(2048);
    DSP::FFT::Window window(plan, true);
    return {};
}
} // namespace Slicer
