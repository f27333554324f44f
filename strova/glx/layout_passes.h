#pragma once
#include "strova/glx/layout_data.h"
#include "strova/glx/object.h"

namespace Strova::RAZ::Detail
{
// The running state of one alignment pass over an object's children.
struct InlineData
{
    float position = 0.0f;
    float leftover = 0.0f;
    float flex = 0.0f;
    float line = 0.0f;
};

// Packs a flag list into its index: the first flag is bit 0.
template <bool... B> inline constexpr unsigned kFlagBits = [] {
    constexpr bool flags[] = {B...};
    unsigned bits = 0;
    for (unsigned k = 0; k < sizeof...(B); ++k)
        bits |= flags[k] ? 1u << k : 0u;
    return bits;
}();

using PlaceFunction = const LayoutData& (*)(const Rect& content, InlineData& run, RAZ::Object& child);

// The measuring pass, one member per layout byte.
template <bool... B> struct OnAccommodateBinder
{
    static void Call(RAZ::Object& object, Strova::Object& layoutData);
};

// The alignment pass and the placements it calls; kSnap picks the pixel-snapped aligner.
template <bool kSnap> struct Aligner
{
    template <bool... B> struct OnAlignBinder
    {
        static void Call(RAZ::Object& object, Strova::Object& layoutData);
    };
    // Index: parent flow bits 0-1, then the child's alignment bits 0-5.
    template <bool... B> struct AlignItemBinder
    {
        static const LayoutData& Call(const Rect& content, InlineData& run, RAZ::Object& child);
    };
    // Index: parent flow bits 0-1; bits 2-3 change nothing.
    template <bool... B> struct WrapInlineItemBinder
    {
        static const LayoutData& Call(const Rect& content, InlineData& run, RAZ::Object& child);
    };

    // Centring offsets and flexible shares: floor(x + 0.0001) when snapping, else x.
    static float Snap(float x);
};

// Puts the passes into the tables GetStandardLayout and GetStandardLayoutNonQuantized read
// (done at start-up; tests that replaced the entries call it again).
void InstallLayoutPasses();
} // namespace Strova::RAZ::Detail
