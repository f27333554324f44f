#include "strova/glx/geometry.h"

#include <algorithm>
#include <cmath>

namespace Strova::RAZ::Detail
{
const Point kTriangles[9][3] = {
    {{0, 1}, {0, 0}, {1, 0}},    {{0, 1}, {0.5f, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}},
    {{1, 1}, {0, 0.5f}, {1, 0}}, {{0, 0}, {0.5f, 1}, {1, 0}}, {{0, 0}, {1, 0.5f}, {0, 1}},
    {{0, 0}, {0, 1}, {1, 1}},    {{0, 0}, {0.5f, 1}, {1, 0}}, {{1, 0}, {1, 1}, {0, 1}},
};

void AddRectFill(Points& points, const Rect& rect)
{
    const float x = rect.origin.x, y = rect.origin.y;
    const float r = x + rect.size.width, b = y + rect.size.height;
    const Point p(x, y), q(r, y), s(r, b), t(x, b);
    points.Push(p);
    points.Push(q);
    points.Push(s);
    points.Push(s);
    points.Push(t);
    points.Push(p);
}

void AddTriangleFill(Points& points, const Rect& rect, u8 alignment)
{
    for (const Point& u : kTriangles[alignment])
        points.Push(Point(rect.origin.x + u.x * rect.size.width, rect.origin.y + u.y * rect.size.height));
}

template <bool kFilled>
void MakeCircleSegment(Points& points, const Rect& rect, float start, float sweep, float step)
{
    const float w = rect.size.width, h = rect.size.height;
    const float area = w * h;
    if (area == 0.0f || std::isnan(area)) return;
    const float cx = rect.origin.x + w * 0.5f, cy = rect.origin.y + h * 0.5f;
    auto at = [&](float t) { return Point(cx + w * 0.5f * std::sin(t), cy + h * 0.5f * std::cos(t)); };
    const float lo = std::min(start, start + sweep), hi = std::max(start, start + sweep);
    const float limit = hi - 0.0001f;
    float t = lo;
    if constexpr (kFilled)
    {
        if (lo >= limit) return;
        Point p = at(t);
        do
        {
            points.Push(Point(cx, cy));
            points.Push(p);
            t = std::min(t + step, hi);
            p = at(t);
            points.Push(p);
        } while (t < limit);
    }
    else
    {
        points.Push(at(lo));
        while (t < limit)
        {
            t = std::min(t + step, hi);
            points.Push(at(t));
        }
    }
}

template void MakeCircleSegment<true>(Points&, const Rect&, float, float, float);
template void MakeCircleSegment<false>(Points&, const Rect&, float, float, float);
} // namespace Strova::RAZ::Detail
