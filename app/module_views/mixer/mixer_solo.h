#pragma once
// The mixer editor's rules apart from widgets: the meter level of a peak, the solo kept in the
// module's property set (the enables before the solo and the soloed channels) with the badge
// clicks that start, extend, shrink and end it, and the beat count that pulses soloed strips.
// Main thread.
#include "strova/core/key.h"
#include "strova/core/types.h"

#include <optional>

namespace Tessaline
{
namespace Engine
{
class Mixer;
}

namespace MixerSolo
{
inline constexpr Strova::Key kSoloKey{"Solo"};
inline constexpr Strova::u32 kDefaultPPQ = 384;

// 0 dBFS fills the meter, -60 dB leaves it empty; a fast log2 from the float's bits.
float DisplayLevel(float peak);

struct Record
{
    Strova::u64 saved = 0; // enables before the solo, bit i for input i
    Strova::u64 solo = 0;  // soloed inputs
};
std::optional<Record> ReadRecord(const Engine::Mixer& mixer);
// The enables of the inputs as bits; inputs without an enable count as off.
Strova::u64 EnableBits(const Engine::Mixer& mixer);

// True while the record matches the enables; a stale record (channels past the count, or an
// enable changed by other means) is removed and the solo is over.
bool IsSoloing(Engine::Mixer& mixer);
// "Set Solo": adds or removes the input; releasing the last one restores the saved enables.
void FlipSoloBit(Engine::Mixer& mixer, Strova::u32 input);
// "End Solo": the saved enables back, the record gone; nothing without a record.
void EndSolo(Engine::Mixer& mixer);
// A click on an input's badge: right starts or extends a solo, or ends it on an enabled input;
// left mutes or unmutes, or while soloing adds or removes the input.
void ClickBadge(Engine::Mixer& mixer, Strova::u32 input, bool right);

// The beat of the transport's song position while it plays, else of a free clock at its tempo.
struct BeatCounter
{
    explicit BeatCounter(Strova::u32 ppq) : ticksPerBeat(ppq ? ppq : kDefaultPPQ) {}
    // The new beat when it changed since the last step.
    std::optional<Strova::u32> Step(bool playing, Strova::u32 songPosition, float seconds, float beatsPerSecond);

    Strova::u32 ticksPerBeat;
    double elapsed = 0.0;
    Strova::u32 tick = 0;
    Strova::u32 lastBeat = 0;
};
} // namespace MixerSolo
} // namespace Tessaline
