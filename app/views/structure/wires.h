#pragma once
// The curve of a wire between two pins and the test that finds the wire under the mouse. Both
// are plain arithmetic in float32, so the drawn curve and the hit test sample the same points.
#include "strova/core/array.h"
#include "strova/core/types.h"
#include "strova/glx/point.h"

namespace Tessaline::WireGeometry
{
using Strova::RAZ::Point;
using Strova::s32;
using Strova::u32;

// How far the curve bends: 0 for a short horizontal offset (a straight diagonal), up to 1 for wide
// offsets, halved at most for tall ones.
float Bend(float dx, float dy);
// The point at t in [0, 1] of the wire from `from` to `to` with bend k.
Point CurvePoint(const Point& from, const Point& to, float k, float t);

// Appends the wire's line segments as (start, end) pairs: one segment when both ends share x,
// else 25, the first of zero length and the last ending exactly at `to`.
void AddWire(Strova::Array<Point>& points, const Point& from, const Point& to);

// The ends of one wire, source first.
struct Ends
{
    Point a;
    Point b;
};

// The index of the wire under `mouse`, or -1. A nearly straight wire (|dx| <= 8) is hit anywhere
// within 12 pixels across its box and answers at once; a curved one within 12 pixels of one of
// its samples, the closest such wire winning.
s32 Lookup(const Ends* wires, u32 count, const Point& mouse);
} // namespace Tessaline::WireGeometry
