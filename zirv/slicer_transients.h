#pragma once
// Attack detection on a mono signal: an envelope follower over a table of 64-frame peaks (hold, then
// exponential release), normalised to the loudest frame. A rising table value above 1 % of that peak is an
// attack; its strength is the largest rise over the next 25 ms, and within 50 ms of an attack only a stronger
// rise may take its place. Knows nothing of samples or engines: frames come from a fetch callback, the list
// goes to a delivery callback. Runs on the calling thread; allocates, so not on the audio thread.
#include "strova/core/array.h"
#include "strova/core/types.h"

namespace Slicer
{
using Strova::s32;
using Strova::u32;

struct Input
{
    void* user = nullptr;
    // count consecutive frames from first, valid until the next call; null when not available.
    const float* (*fetch)(void* user, u32 first, u32 count) = nullptr;
    u32 frames = 0;
    float rate = 0.0f;
    u32 start = 0;  // first frame of the region to slice
    u32 length = 0; // frames of the region
};

struct Transient
{
    s32 position = 0;      // frame in the signal
    float strength = 0.0f; // rise relative to the loudest frame; 1.0 for the region start
};

struct Output
{
    void* user = nullptr;
    // Called exactly once with the final list.
    void (*deliver)(void* user, const Transient* first, u32 count) = nullptr;
};

// The signal goes into the peak table unfiltered.
struct NullFilter
{
};

// Flag bit 0 of Slice: move each attack back to the nearest sign change within 15 ms.
inline constexpr u32 kSnapToZeroCrossing = 1;

// Delivers (start, 1.0) followed by the attacks in start + 25 ms <= position < start + min(length, frames),
// ascending. blockSize is the most frames asked of fetch at once (0xFFFFFFFF: the whole signal).
void Slice(const Input& input, const Output& output, u32 blockSize, u32 flags);

// Appends one envelope value per 64 frames (the last chunk may be shorter) to table. blockSize comes back
// as the block size used (at least 64, a multiple of 64), tableRate as rate / 64. Returns the largest
// absolute frame value, or 0 when a fetch failed.
template <class Filter>
float CreatePeakTable(const Input& input, u32& blockSize, float& tableRate, Strova::Array<float>& table);

// Moves each transient back to the nearest sign change within 15 ms before it.
void SnapXCs(const Input& input, u32 blockSize, Strova::Array<Transient>& transients);

// The frames from max(0, position - span - 1) up to and including position; first and count say which.
const float* Fetch(const Input& input, u32 unused, s32 position, s32 span, u32& first, u32& count);

// The strength an attack must exceed at sensitivity s (0..1): -6 dB at 0 down to -48 dB at 1.
float ScaleSensitivity(float s);

// Frequency-domain detection: prepares its transform and finds nothing yet.
Strova::Array<Transient> SpectralSlice(const Input& input, u32 blockSize);
} // namespace Slicer
