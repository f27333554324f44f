#pragma once
// Which part of the slices the pointer is over: the hit test of the slice markers, on the
// slice map alone (it is benchmarked without the toolkit).
#include "zirv/engine.h"

namespace Zirv
{
// What the pointer is over: part 0 left of the trim, 1 right of it, 2 on the trim start, 3 on
// the trim end, 4 a slice body, 5 a slice's start marker, 6 a slice's end marker; row 0 the
// bottom strip, 1 the middle, 2 the top band (Play mode only); index the slice's place in the
// map, -1 none.
struct MarkerHit
{
    Strova::u8 part = 4;
    Strova::u8 row = 1;
    Strova::s32 index = -1;
};

// The pointer in the markers' units (frames across, y down from the top of the view's range) and
// the view's measures.
struct MarkerPointer
{
    float mx = 0.0f, my = 0.0f;
    float px = 1.0f, py = 1.0f;
    float offsetY = 0.0f;
    float maxHeight = 0.0f;
    bool playMode = false;
};

inline constexpr float kHitTolerance = 4.0f, kBottomStrip = 16.0f, kShiftBand = 32.0f;
// The pointer shape of each part (arrow 1, left-right resize 4).
inline constexpr Strova::u8 kCursors[7] = {1, 1, 4, 4, 1, 4, 4};

// The place in the map of one of its entries, -1 for an entry of no map place.
Strova::s32 PlaceInMap(const Engine::SliceMap& map, const Engine::Slice& slice);
MarkerHit HitTestSlices(const Engine::SliceMap& map, const Engine::Slice* focused, const MarkerPointer& pointer);

} // namespace Zirv
