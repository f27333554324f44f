#pragma once
#include "engine/class.h"
#include "strova/core/types.h"

namespace Tessaline::Engine
{
class EventPlayer
{
public:
    static const Class kClass;

    // One event of a pattern. Chunks store its 16-byte image as it lies in memory.
    struct Event
    {
        static constexpr bool kPlainImage = true;

        Strova::u8 kind = 0; // 0 for every event this system makes
        Strova::u8 note = 0;
        Strova::u8 reserved[2] = {0, 0}; // carried unchanged
        Strova::u32 time = 0;            // ticks from the start of the pattern
        Strova::u32 length = 1;          // ticks
        float value = 0.0f;              // velocity 0..1 for notes

        friend bool operator<(const Event& a, const Event& b) { return a.time < b.time; }
    };
    static_assert(sizeof(Event) == 16);
};
} // namespace Tessaline::Engine
