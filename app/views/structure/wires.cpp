/*
 * Lays out a wire as an S-shaped curve and finds the wire under the mouse. Bend turns the offset
 * between two pins into a strength, and CurvePoint adds that much curve to the straight line.
 * AddWire and Lookup both go through this pair, so a change to either function moves the drawn
 * wire and its hit area together.
 */
#include "app/views/structure/wires.h"

#include <algorithm>
#include <cmath>

namespace Tessaline::WireGeometry
{
namespace
{
using Strova::u32;
constexpr u32 kSegments = 25;
constexpr float kStep = 1.0f / 24.0f;
constexpr float kReach = 12.0f;
} // namespace

float Bend(float dx, float dy)
{
    // Rises from 0 at |dx| = 16 to 1 at |dx| = 64; an offset of 40 gives 0.5.
    const float across = std::clamp(std::fabs(dx) * 0.020833334f - 0.33333334f, 0.0f, 1.0f);
    // Stays 1 up to |dy| = 16, then falls to 0.5 at about 328.
    const float along = std::clamp(std::fabs(dy) * -0.0016025641f + 1.0256411f, 0.5f, 1.0f);
    return across * along;
}

Point CurvePoint(const Point& from, const Point& to, float k, float t)
{
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float w = t - 0.5f;
    // The cubic is 0 at t = 0, 0.5 and 1, so k moves neither the ends nor the middle. With k = 1
    // and t = 0.25 the height fraction is 0.4375 instead of 0.25.
    return Point(from.x + t * dx, from.y + dy * (t + k * (4.0f * w * w * w - w)));
}

void AddWire(Strova::Array<Point>& points, const Point& from, const Point& to)
{
    if (from.x == to.x)
    {
        points.Push(from);
        points.Push(to);
        return;
    }
    const float k = Bend(to.x - from.x, to.y - from.y);
    Point previous = from;
    for (u32 i = 0; i < kSegments; ++i)
    {
        // The last point is the pin itself, whatever the rounding of t on the way.
        const Point next = i + 1 == kSegments ? to : CurvePoint(from, to, k, float(i) * kStep);
        points.Push(previous);
        points.Push(next);
        previous = next;
    }
}

s32 Lookup(const Ends* wires, u32 count, const Point& mouse)
{
    s32 best = -1;
    float bestDistance = kReach;
    for (u32 i = 0; i < count; ++i)
    {
        const Point& a = wires[i].a;
        const Point& b = wires[i].b;
        const float dx = b.x - a.x;
        const Point o(std::min(a.x, b.x), std::min(a.y, b.y));
        const Point s(std::fabs(dx), std::fabs(b.y - a.y));
        if (std::fabs(dx) <= 8.0f)
        {
            const float y = mouse.y - o.y;
            const float x = mouse.x + kReach - o.x;
            if (y >= 0.0f && y < s.y && x >= 0.0f && x < s.x + 2.0f * kReach)
            {
                return s32(i);
            }
            continue;
        }
        const float gx = mouse.x + 4.0f - o.x;
        const float gy = mouse.y + 8.0f - o.y;
        // Skips the sampling unless the mouse is in the wire's box, widened by 4 pixels sideways
        // and 8 up and down.
        if (gx < 0.0f || gy < 0.0f || gx >= s.x + 8.0f || gy >= s.y + 16.0f)
        {
            continue;
        }
        const float k = Bend(dx, b.y - a.y);
        // About one sample per pixel of width, and at least 32, which also keeps n - 1 above zero.
        const u32 n = std::max(32u, u32(std::fabs(dx) + 1.0f));
        const float step = 1.0f / float(n - 1);
        for (u32 j = 0; j < n; ++j)
        {
            const Point p = CurvePoint(a, b, k, float(j) * step);
            const float distance = std::hypot(p.x - mouse.x, p.y - mouse.y);
            if (distance < bestDistance)
            {
                best = s32(i);
                bestDistance = distance;
            }
        }
    }
    return best;
}
} // namespace Tessaline::WireGeometry
