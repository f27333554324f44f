#pragma once
#include "engine/groups/class_registry.h"
#include "engine/module.h"

namespace Tessaline::Engine
{
// Divides one stereo signal into two, three or four bands, one stereo output pin each, lowest
// first; the bands always add up to the input. Configuration (split count 1 to 3, slope) and
// the split frequencies are edited on the main thread; the audio thread sees a new
// configuration at the recompile that follows the edit.
class BandSplit : public Module
{
public:
    static inline const Class& kClass = kBandSplitClass;
    enum Slope : Strova::u8
    {
        k6db = 0,  // lower band: what the 12 dB/octave high-pass leaves
        k12db = 1, // lower band: the 12 dB/octave low-pass
    };

    using Module::Module;

    // Undoable edits; a slope above 1 is taken as 1, a count of 0 as 1, one above 3 ignored.
    virtual void SetSlope(Slope slope) = 0;
    virtual Slope GetSlope() const = 0;
    virtual void SetNumSplit(Strova::u32 count) = 0;
    virtual Strova::u32 GetNumSplit() const = 0;
    // The split in Hz as the bands use it (ordered and spaced); past the count, the last.
    virtual float GetSplit(Strova::u32 index) const = 0;

    static BandSplit* Create(Zove::Core::Network& network);
    static float FreqToNormal(float hz);
    static float NormalToFreq(float normal);
    static void ClipSplits(const float* source, float* destination, Strova::u32 count);
};
} // namespace Tessaline::Engine
