#include "strova/glx/geometry.h"

#include "strova/glx/library.h"
#include "strova/glx/constants.h"
#include "strova/glx/log.h"
#include "strova/system/gl/renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Strova::RAZ::Detail
{
const Point kTriangles[9][3] = {
    {{0, 1}, {0, 0}, {1, 0}},    {{0, 1}, {0.5f, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}},
    {{1, 1}, {0, 0.5f}, {1, 0}}, {{0, 0}, {0.5f, 1}, {1, 0}}, {{0, 0}, {1, 0.5f}, {0, 1}},
    {{0, 0}, {0, 1}, {1, 1}},    {{0, 0}, {0.5f, 1}, {1, 0}}, {{1, 0}, {1, 1}, {0, 1}},
};

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kCornerStep = 0.22439948f;

bool IsNormal(const Size& s) { return s.width == 1.0f && s.height == 1.0f; }

template <class A> void Reserve(A& array, u32 more)
{
    const u32 n = array.GetSize() + more;
    if (array.GetCapacity() < n) array.template DoAllocate<false>(n);
}

// (a, b) to (c, d) in rectangle order.
void AddQuad(Points& points, float a, float b, float c, float d)
{
    points.Push(Point(a, b));
    points.Push(Point(a, d));
    points.Push(Point(c, b));
    points.Push(Point(c, b));
    points.Push(Point(c, d));
    points.Push(Point(a, d));
}

float Density() { return library ? library->densityFactor : 1.0f; }

// The four corner fans of a rounded rectangle, top-left, top-right, bottom-left, bottom-right.
void AddCornerFans(Points& points, const Rect& r, const Margin& radii, const Size& scale)
{
    const float x = r.origin.x, y = r.origin.y, R = x + r.size.width, B = y + r.size.height;
    auto fan = [&points](float cx, float cy, float hx, float vy, float from)
    { MakeCircleSegment<true>(points, Rect(cx, cy, 2 * hx, 2 * vy), from, kHalfPi, kCornerStep); };
    const float sx = scale.width, sy = scale.height;
    fan(x, y, radii.left * sx, radii.left * sy, kPi);
    fan(R - 2 * radii.top * sx, y, radii.top * sx, radii.top * sy, kHalfPi);
    fan(x, B - 2 * radii.right * sy, radii.right * sx, radii.right * sy, 4.712389f);
    fan(R - 2 * radii.bottom * sx, B - 2 * radii.bottom * sy, radii.bottom * sx, radii.bottom * sy, 0.0f);
}

Point Unit(Point v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0.0f ? Point(v.x / length, v.y / length) : Point();
}
Point Sub(Point a, Point b) { return Point(a.x - b.x, a.y - b.y); }
Point Add(Point a, Point b) { return Point(a.x + b.x, a.y + b.y); }
Point Mul(Point a, float k) { return Point(a.x * k, a.y * k); }

// The offset at one end of a segment with direction d: mitred against the neighbouring
// direction e, or square when there is none or the two cancel out.
Point Offset(Point d, const Point* e, float h)
{
    const Point n(-d.y, d.x);
    if (e)
    {
        const Point s = Add(d, *e);
        const Point m = Unit(Point(-s.y, s.x));
        const float dot = m.x * n.x + m.y * n.y;
        // A reversal leaves no mitre: the end stays square.
        if (dot > 1e-6f) return Mul(m, h / dot);
    }
    return Mul(n, h);
}

void AddSegment(Points& points, Point a, Point b, const Point* before, const Point* after, float h)
{
    const Point d = Unit(Sub(b, a));
    Point eA, eB;
    if (before) eA = Unit(Sub(a, *before));
    if (after) eB = Unit(Sub(*after, b));
    const Point oa = Offset(d, before ? &eA : nullptr, h);
    const Point ob = Offset(d, after ? &eB : nullptr, h);
    points.Push(Sub(a, oa));
    points.Push(Add(a, oa));
    points.Push(Add(b, ob));
    points.Push(Add(b, ob));
    points.Push(Sub(b, ob));
    points.Push(Sub(a, oa));
}

// The path without coincident neighbours (and, closed, without a last point on the first).
Points& Merged(PointView path, bool closed, const Size& scale, bool scaled)
{
    // One scratch array: strokes run on the UI thread only and keep its capacity.
    static Points out;
    out.Clear();
    Reserve(out, path.size);
    for (u32 i = 0; i < path.size; ++i)
    {
        Point p = path.data[i];
        if (scaled) p = Point(p.x / scale.width, p.y / scale.height);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (out.GetSize() && out[out.GetSize() - 1] == p) continue;
        out.Push(p);
    }
    while (closed && out.GetSize() > 1 && out[0] == out[out.GetSize() - 1]) out.Remove(out.GetSize() - 1);
    return out;
}
} // namespace

Triangle MakeTriangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return Triangle{Point(x1, y1), Point(x2, y2), Point(x3, y3)};
}

Points& TakePointWorkspace() { return library->NextWorkspace(); }

ColourPoints& TakeColourPointWorkspace()
{
    library->colourPointWorkspaceCounter = (library->colourPointWorkspaceCounter + 1) % 4;
    ColourPoints& points = library->colourPointWorkspace[library->colourPointWorkspaceCounter];
    points.Clear();
    return points;
}

float ArcStep(const Rect& rect)
{
    const float extent = std::max(rect.size.width, rect.size.height);
    // Past 6,500 pixels a side more points change nothing seen; a shape of absurd size from a
    // vector file would otherwise make millions.
    return std::max(0.07853982f / std::max(1.0f, extent * Density() * kReciprocal_128), kTwoPi / 4096);
}

void AddRectFill(Points& points, const Rect& rect)
{
    AddQuad(points, rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y + rect.size.height);
}

void AddRoundedFill(Points& points, const Rect& rect, const Margin& radii, const Size& scale)
{
    Reserve(points, 90);
    AddCornerFans(points, rect, radii, scale);
    const float sx = scale.width, sy = scale.height;
    const float x = rect.origin.x, y = rect.origin.y, R = x + rect.size.width, B = y + rect.size.height;
    const float hTL = radii.left * sx, hTR = radii.top * sx, hBL = radii.right * sx, hBR = radii.bottom * sx;
    const float vTL = radii.left * sy, vTR = radii.top * sy, vBL = radii.right * sy, vBR = radii.bottom * sy;
    const float a = x + std::max(hTL, hBL), c = R - std::max(hTR, hBR);
    AddQuad(points, a, y, c, B);
    if (hTL >= hBL)
        AddQuad(points, x + hBL, B - vBL, a, B);
    else
        AddQuad(points, x + hTL, y, a, y + vTL);
    AddQuad(points, x, y + vTL, a, B - vBL);
    if (hTR >= hBR)
        AddQuad(points, c, B - vBR, R - hBR, B);
    else
        AddQuad(points, c, y, R - hTR, y + vTR);
    AddQuad(points, c, y + vTR, R, B - vBR);
}

void AddEllipseFill(Points& points, const Rect& rect)
{
    MakeCircleSegment<true>(points, rect, 0.0f, kTwoPi, std::min(ArcStep(rect), kHalfPi));
}

void AddPieFill(Points& points, const Rect& rect, float start, float sweep)
{
    const float fraction = start - std::floor(start);
    MakeCircleSegment<true>(points, rect, -kTwoPi * fraction, -kTwoPi * sweep,
                            std::min(ArcStep(rect), std::fabs(sweep) * kHalfPi));
}

void AddTriangleFill(Points& points, const Rect& rect, u8 alignment)
{
    for (const Point& u : kTriangles[alignment])
        points.Push(Point(rect.origin.x + u.x * rect.size.width, rect.origin.y + u.y * rect.size.height));
}

void AddRectOutline(Points& points, const Rect& rect, const Margin& widths, const Size& scale)
{
    Reserve(points, 24);
    const float x = rect.origin.x, y = rect.origin.y, R = x + rect.size.width, B = y + rect.size.height;
    const float L = widths.left * scale.width, T = widths.top * scale.height;
    const float Rw = widths.right * scale.width, Bw = widths.bottom * scale.height;
    AddQuad(points, x, y, x + L, B);
    AddQuad(points, R - Rw, y, R, B);
    AddQuad(points, x + L, y, R - Rw, y + T);
    AddQuad(points, x + L, B - Bw, R - Rw, B);
}

void AddRoundedOutline(Points& points, const Rect& rect, const Margin& widths, const Margin& radii, const Size& scale)
{
    const float sx = scale.width, sy = scale.height;
    const float x = rect.origin.x, y = rect.origin.y, R = x + rect.size.width, B = y + rect.size.height;
    if (widths.left == widths.right && widths.top == widths.bottom && widths.left == widths.top)
    {
        const float w = widths.left;
        const Rect inset(x + w * sx / 2, y + w * sy / 2, rect.size.width - w * sx, rect.size.height - w * sy);
        const float iR = inset.origin.x + inset.size.width, iB = inset.origin.y + inset.size.height;
        const bool rounded = 1.5f * (radii.left + radii.right) * sx < rect.size.width - w * sx &&
                             1.5f * (radii.top + radii.bottom) * sy < rect.size.height - w * sy;
        Points path;
        if (rounded)
        {
            Reserve(path, 44);
            auto arc = [&](float radius, float cx, float cy, float from)
            {
                const float q = std::max(radius - w / 2, w / 2);
                const float px = cx < 0 ? inset.origin.x : iR - 2 * q * sx;
                const float py = cy < 0 ? inset.origin.y : iB - 2 * q * sy;
                MakeCircleSegment<false>(path, Rect(px, py, 2 * q * sx, 2 * q * sy), from, kHalfPi, kCornerStep);
            };
            arc(radii.bottom, 1, 1, 0.0f);
            arc(radii.top, 1, -1, kHalfPi);
            arc(radii.left, -1, -1, kPi);
            arc(radii.right, -1, 1, 4.712389f);
        }
        else
        {
            Reserve(path, 4);
            path.Push(inset.origin);
            path.Push(Point(iR, inset.origin.y));
            path.Push(Point(iR, iB));
            path.Push(Point(inset.origin.x, iB));
        }
        AddPath(points, path.GetView(), true, w, scale);
        return;
    }
    Reserve(points, 90);
    AddQuad(points, x, y + radii.left * sy, x + widths.left, B - radii.right * sy);
    AddQuad(points, R - widths.right, y + radii.top * sy, R, B - radii.bottom * sy);
    AddQuad(points, x + radii.left * sx, y, R - radii.top * sx, y + widths.top);
    AddQuad(points, x + radii.right * sx, B - widths.bottom, R - radii.bottom * sx, B);
    AddCornerFans(points, rect, radii, scale);
}

namespace
{
void AddArcOutline(Points& points, const Rect& rect, float width, float start, float sweep, float stepCap,
                   const Size& scale)
{
    const Rect inset(rect.origin.x + width / 2, rect.origin.y + width / 2, rect.size.width - width,
                     rect.size.height - width);
    Points arc;
    Reserve(arc, 20);
    MakeCircleSegment<false>(arc, inset, start, sweep, std::min(ArcStep(inset), stepCap));
    AddPath(points, arc.GetView(), false, width, scale);
}
} // namespace

void AddEllipseOutline(Points& points, const Rect& rect, float width, const Size& scale)
{
    AddArcOutline(points, rect, width, 0.0f, kTwoPi, kHalfPi, scale);
}

void AddPieOutline(Points& points, const Rect& rect, float width, float start, float sweep, const Size& scale)
{
    AddArcOutline(points, rect, width, -kTwoPi * (start - std::floor(start)), -kTwoPi * sweep,
                  std::fabs(sweep) * kHalfPi, scale);
}

void MakeFill(Points& points, Shape shape, const Rect& rect, const void* data, const Size& scale)
{
    switch (shape)
    {
    case kShapeRectangle: AddRectFill(points, rect); break;
    case kShapeRounded: AddRoundedFill(points, rect, *static_cast<const Margin*>(data), scale); break;
    case kShapeEllipse: AddEllipseFill(points, rect); break;
    default: Log(Debug::LogType(1), "Detail::MakeFill shape not implemented"); break;
    }
}

void MakeOutline(Points& points, Shape shape, const Rect& rect, float width, const void* data, const Size& scale)
{
    switch (shape)
    {
    case kShapeRectangle: AddRectOutline(points, rect, Margin(width, width, width, width), scale); break;
    case kShapeRounded:
        AddRoundedOutline(points, rect, Margin(width, width, width, width), *static_cast<const Margin*>(data), scale);
        break;
    case kShapeEllipse: AddPieOutline(points, rect, width, 0.0f, 1.0f, scale); break;
    case kShapePath:
    {
        const auto& path = *static_cast<const OutlinePath*>(data);
        AddPath(points, path.points, path.closed, width, scale);
        break;
    }
    default: Log(Debug::LogType(1), "Detail::MakeOutline shape not implemented"); break;
    }
}

System::Graphic& Triangles(const Points& points, bool smooth)
{
    Array<System::Point<float>> vertices;
    Reserve(vertices, points.GetSize());
    for (const Point& p : points)
        vertices.Push(System::Point<float>{p.x, p.y});
    return library->renderer->CreatePrimitives(System::kPrimitiveTriangles, vertices.GetView(), smooth ? 1 : 0, 1.0f);
}

System::Graphic& ColouredTriangles(const ColourPoints& points, bool smooth)
{
    Array<Tuple<System::Point<float>, System::Colour>> vertices;
    Reserve(vertices, points.GetSize());
    for (const auto& v : points)
    {
        const Point& q = v.Get<0>();
        const Colour& c = v.Get<1>();
        vertices.Push(Tuple<System::Point<float>, System::Colour>(System::Point<float>{q.x, q.y},
                                                                  System::Colour{c.r, c.g, c.b, c.a}));
    }
    return library->renderer->CreatePrimitives(System::kPrimitiveTriangles, vertices.GetView(), smooth ? 1 : 0, 1.0f);
}

System::Graphic& CreateFill(Shape shape, const Rect& rect, const void* data, const Size& scale, bool smooth)
{
    Points& points = TakePointWorkspace();
    MakeFill(points, shape, rect, data, scale);
    return Triangles(points, smooth);
}

System::Graphic& CreateOutline(Shape shape, const Rect& rect, float width, const void* data, const Size& scale,
                               bool smooth)
{
    Points& points = TakePointWorkspace();
    MakeOutline(points, shape, rect, width, data, scale);
    return Triangles(points, smooth);
}

void AddGradient(ColourPoints& points, const Colour& from, const Colour& to, const Rect& rect, bool vertical)
{
    AddGradient(points, from, to, rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                rect.origin.y + rect.size.height, vertical);
}

void AddGradient(ColourPoints& points, const Colour& from, const Colour& to, float x0, float y0, float x1, float y1,
                 bool vertical)
{
    Reserve(points, 6);
    const Colour& c1 = vertical ? to : from;
    const Colour& c2 = vertical ? from : to;
    using P = Tuple<Point, Colour>;
    points.Push(P(Point(x0, y0), from));
    points.Push(P(Point(x0, y1), c1));
    points.Push(P(Point(x1, y0), c2));
    points.Push(P(Point(x1, y0), c2));
    points.Push(P(Point(x1, y1), to));
    points.Push(P(Point(x0, y1), c1));
}

namespace
{
Point Turned(const Point& p, const Point& c, float cs, float sn)
{
    const float dx = p.x - c.x, dy = p.y - c.y;
    return Point(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs);
}
} // namespace

void Rotate(ArrayViewOfType<Point> points, const Point& centre, float turns)
{
    const float a = turns * kTwoPi, cs = std::cos(a), sn = std::sin(a);
    for (u32 i = 0; i < points.size; ++i)
        points.data[i] = Turned(points.data[i], centre, cs, sn);
}

void Rotate(ArrayViewOfType<Tuple<Point, Colour>> points, const Point& centre, float turns)
{
    const float a = turns * kTwoPi, cs = std::cos(a), sn = std::sin(a);
    for (u32 i = 0; i < points.size; ++i)
        points.data[i].Get<0>() = Turned(points.data[i].Get<0>(), centre, cs, sn);
}

template <bool kFilled>
void MakeCircleSegment(Points& points, const Rect& rect, float start, float sweep, float step)
{
    const float w = rect.size.width, h = rect.size.height;
    const float area = w * h;
    if (area == 0.0f || std::isnan(area) || !(step > 0.0f) || !std::isfinite(start) || !std::isfinite(sweep)) return;
    // Past a whole turn a segment covers the same ground again, and far from zero a step no
    // longer moves the angle at all.
    sweep = std::clamp(sweep, -kTwoPi, kTwoPi);
    if (std::fabs(start) > kTwoPi) start = std::fmod(start, kTwoPi);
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

template <bool kClosed, bool kScaled, bool kThird>
void AddPath(Points& points, PointView path, float width, const Size& scale)
{
    const float h = width * 0.5f;
    Points& p = Merged(path, kClosed, scale, kScaled);
    const u32 n = p.GetSize();
    const u32 first = points.GetSize();
    if constexpr (kClosed)
    {
        // Fewer than three distinct points enclose nothing.
        if (n < 3) return;
        Reserve(points, n * 6);
        for (u32 i = 0; i < n; ++i)
            AddSegment(points, p[i], p[(i + 1) % n], &p[(i + n - 1) % n], &p[(i + 2) % n], h);
    }
    else
    {
        if (n < 2) return;
        if (n == 2)
        {
            const Point a = p[0], d = Sub(p[1], p[0]);
            p.Clear();
            p.Push(a);
            p.Push(Add(a, Mul(d, 0.25f)));
            p.Push(Add(a, Mul(d, 0.75f)));
            p.Push(Add(a, d));
        }
        const u32 m = p.GetSize();
        Reserve(points, m * 6);
        for (u32 i = 0; i + 1 < m; ++i)
            AddSegment(points, p[i], p[i + 1], i > 0 ? &p[i - 1] : nullptr, i + 2 < m ? &p[i + 2] : nullptr, h);
    }
    if constexpr (kScaled)
        for (u32 i = first; i < points.GetSize(); ++i)
            points[i] = Point(points[i].x * scale.width, points[i].y * scale.height);
}

template void AddPath<true, true, true>(Points&, PointView, float, const Size&);
template void AddPath<false, true, true>(Points&, PointView, float, const Size&);
template void AddPath<true, false, true>(Points&, PointView, float, const Size&);
template void AddPath<false, false, true>(Points&, PointView, float, const Size&);

void AddPath(Points& points, PointView path, bool closed, float width, const Size& scale)
{
    static constexpr Size kUnit(1.0f, 1.0f);
    if (IsNormal(scale))
    {
        if (closed)
            AddPath<true, false, true>(points, path, width, kUnit);
        else
            AddPath<false, false, true>(points, path, width, kUnit);
    }
    else if (closed)
        AddPath<true, true, true>(points, path, width, scale);
    else
        AddPath<false, true, true>(points, path, width, scale);
}

void AddLine(Points& points, const Point& from, const Point& to, const Size&)
{
    points.Push(from);
    points.Push(to);
}

void AddDottedLine(Points& points, const Point& from, const Point& to, const Size& scale)
{
    const Point d = Sub(to, from);
    const bool alongY = d.y > d.x;
    const float a = alongY ? d.y : d.x;
    const float factor = alongY ? scale.height : scale.width;
    // A factor of zero or less would never reach the end.
    if (!(a > 0.0f) || !(factor > 0.0f)) return;
    const Point step(2.0f * scale.width * d.x / a, 2.0f * scale.height * d.y / a);
    Point p = from;
    while (alongY ? p.y < to.y : p.x < to.x)
    {
        points.Push(p);
        p = Add(p, step);
    }
}

namespace
{
// The polygon's vertices in cells of a grid over its bounds, so that an ear's test asks only the
// vertices near it; a clipped vertex leaves its cell.
struct EarGrid
{
    float x0 = 0.0f, y0 = 0.0f, cellW = 1.0f, cellH = 1.0f;
    int side = 0;
    std::vector<int> start; // per cell, into order
    std::vector<int> end;   // per cell, past its vertices still in the polygon
    std::vector<int> order; // vertices, by cell
    std::vector<int> slot;  // per vertex, its place in order

    template <class P> void Build(ArrayViewOfType<const P> polygon, float x1, float y1)
    {
        const int n = static_cast<int>(polygon.size);
        side = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(n))));
        cellW = std::max((x1 - x0) / static_cast<float>(side), 1e-30f);
        cellH = std::max((y1 - y0) / static_cast<float>(side), 1e-30f);
        start.assign(static_cast<size_t>(side * side) + 1, 0);
        std::vector<int> cells(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            cells[static_cast<size_t>(i)] = Cell(polygon.data[i].x, polygon.data[i].y);
            ++start[static_cast<size_t>(cells[static_cast<size_t>(i)]) + 1];
        }
        for (size_t c = 1; c < start.size(); ++c)
            start[c] += start[c - 1];
        order.resize(static_cast<size_t>(n));
        std::vector<int> fill(start.begin(), start.end() - 1);
        slot.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            const int at = fill[static_cast<size_t>(cells[static_cast<size_t>(i)])]++;
            order[static_cast<size_t>(at)] = i;
            slot[static_cast<size_t>(i)] = at;
        }
        end.assign(start.begin() + 1, start.end());
    }
    // A clipped vertex leaves its cell: the cell's last takes its place.
    template <class P> void Remove(const P& point, int vertex)
    {
        const size_t cell = static_cast<size_t>(Cell(point.x, point.y));
        const int last = --end[cell];
        const int at = slot[static_cast<size_t>(vertex)];
        const int moved = order[static_cast<size_t>(last)];
        order[static_cast<size_t>(at)] = moved;
        slot[static_cast<size_t>(moved)] = at;
        order[static_cast<size_t>(last)] = vertex;
        slot[static_cast<size_t>(vertex)] = last;
    }
    int Column(float x) const { return Clamp((x - x0) / cellW); }
    int Row(float y) const { return Clamp((y - y0) / cellH); }
    int Clamp(float t) const { return !(t > 0.0f) ? 0 : t >= static_cast<float>(side) ? side - 1 : static_cast<int>(t); }
    int Cell(float x, float y) const { return Row(y) * side + Column(x); }
};
} // namespace

// Ear clipping: walks the polygon, cutting off each corner that is convex and holds no other
// vertex. Which vertices could lie in a corner is asked of a grid, over the corner's bounds
// widened by the most that float rounding can move the inside test, so the cut is the one a test
// of every vertex makes.
template <class P> void Triangulate(Array<int>& indices, ArrayViewOfType<const P> polygon, Array<P>& output)
{
    const u32 n = polygon.size;
    if (n < 3) return;
    if (n == 3)
    {
        for (u32 i = 0; i < 3; ++i)
            output.Push(polygon.data[i]);
        return;
    }
    indices.SetSize(n);
    float area = 0.0f;
    float x0 = polygon.data[0].x, x1 = x0, y0 = polygon.data[0].y, y1 = y0;
    bool finite = true;
    for (u32 i = 0; i < n; ++i)
    {
        const P& a = polygon.data[i == 0 ? n - 1 : i - 1];
        const P& b = polygon.data[i];
        area += a.x * b.y - b.x * a.y;
        finite = finite && std::isfinite(b.x) && std::isfinite(b.y);
        x0 = std::min(x0, b.x);
        x1 = std::max(x1, b.x);
        y0 = std::min(y0, b.y);
        y1 = std::max(y1, b.y);
    }
    for (u32 i = 0; i < n; ++i)
        indices[i] = static_cast<int>(area > 0.0f ? i : n - 1 - i);
    // The walk's ring of remaining vertices, by position in indices.
    std::vector<u32> next(n);
    for (u32 i = 0; i < n; ++i)
        next[i] = i + 1 == n ? 0 : i + 1;
    EarGrid grid;
    // Small polygons are quicker tested whole.
    const float magnitude = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1)));
    // Cells far finer than float steps at the polygon's place would not hold their vertices.
    const float cellLimit = 1e-4f * magnitude * std::sqrt(static_cast<float>(n));
    const bool gridded = finite && n >= 64 && x1 - x0 > cellLimit && y1 - y0 > cellLimit;
    std::vector<u32> positionOf;
    if (gridded)
    {
        grid.x0 = x0;
        grid.y0 = y0;
        grid.Build(polygon, x1, y1);
        positionOf.resize(n);
        for (u32 i = 0; i < n; ++i)
            positionOf[static_cast<u32>(indices[i])] = i;
    }
    u32 m = n;
    u32 budget = 2 * m;
    u32 u = n - 1;
    auto at = [&](u32 position) -> const P& { return polygon.data[indices[position]]; };
    while (m > 2)
    {
        --budget;
        const u32 v = next[u];
        const u32 w = next[v];
        const P &A = at(u), &B = at(v), &C = at(w);
        const float corner = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
        bool ear = corner >= 1e-10f;
        auto inside = [&](u32 k) {
            const P& Q = at(k);
            return (C.x - B.x) * (Q.y - B.y) - (C.y - B.y) * (Q.x - B.x) >= 0.0f &&
                   (A.x - C.x) * (Q.y - C.y) - (A.y - C.y) * (Q.x - C.x) >= 0.0f &&
                   (B.x - A.x) * (Q.y - A.y) - (B.y - A.y) * (Q.x - A.x) >= 0.0f;
        };
        auto scanAll = [&] {
            for (u32 k = next[w]; ear && k != u; k = next[k])
                if (inside(k)) ear = false;
        };
        if (ear && gridded)
        {
            // Each inside test is off by at most `slack` (float rounding of differences within
            // the corner's extent times differences within the polygon's), so a vertex it
            // passes has true barycentric weights no less than -t, which bounds it to the
            // corner's box widened by 3 t times its extent.
            const float cx0 = std::min({A.x, B.x, C.x}), cx1 = std::max({A.x, B.x, C.x});
            const float cy0 = std::min({A.y, B.y, C.y}), cy1 = std::max({A.y, B.y, C.y});
            const float extent = std::max(cx1 - cx0, cy1 - cy0);
            constexpr float kEps = 1.0f / 16777216.0f;
            const float slack = 32.0f * kEps * extent * magnitude;
            const float twiceArea = corner - 8.0f * kEps * extent * extent;
            // A sliver's widened box could be any size: its rows are all the grid's.
            const bool boxed = twiceArea > slack;
            const float widen = boxed ? 3.0f * slack / (twiceArea - slack) * extent + 4.0f * kEps * magnitude : 0.0f;
            const double bx0 = boxed ? double(cx0) - widen : -HUGE_VAL, bx1 = boxed ? double(cx1) + widen : HUGE_VAL;
            const double by0 = boxed ? double(cy0) - widen : -HUGE_VAL, by1 = boxed ? double(cy1) + widen : HUGE_VAL;
            const int c0 = boxed ? grid.Column(cx0 - widen) : 0, c1 = boxed ? grid.Column(cx1 + widen) : grid.side - 1;
            const int r0 = boxed ? grid.Row(cy0 - widen) : 0, r1 = boxed ? grid.Row(cy1 + widen) : grid.side - 1;
            bool scanned = false;
            {
                if (static_cast<u64>(r1 - r0 + 1) * 2 < m)
                {
                    scanned = true;
                    const int iu = indices[u], iv = indices[v], iw = indices[w];
                    // Per row of cells, the columns where every test can pass: each test is a
                    // line's side, passed only within `slack` of the side (twice, for safety).
                    const P* from[3] = {&B, &C, &A};
                    const P* to[3] = {&C, &A, &B};
                    const double margin = 2.0 * slack;
                    for (int r = r0; ear && r <= r1; ++r)
                    {
                        // The first and last rows also hold what the grid's bounds clamped in.
                        const double ya = std::max(r == 0 ? -HUGE_VAL : double(grid.y0) + (r - 0.01) * double(grid.cellH), by0);
                        const double yb = std::min(r == grid.side - 1 ? HUGE_VAL : double(grid.y0) + (r + 1.01) * double(grid.cellH), by1);
                        double xa = bx0, xb = bx1;
                        for (int i = 0; i < 3; ++i)
                        {
                            const double a = -(double(to[i]->y) - from[i]->y), b = double(to[i]->x) - from[i]->x;
                            const double best = b > 0.0 ? b * (yb - from[i]->y) : b < 0.0 ? b * (ya - from[i]->y) : 0.0;
                            if (a > 0.0)
                                xa = std::max(xa, from[i]->x + (-margin - best) / a);
                            else if (a < 0.0)
                                xb = std::min(xb, from[i]->x + (-margin - best) / a);
                            else if (best < -margin)
                                xb = xa - 1.0;
                        }
                        if (xb < xa) continue;
                        // Rounded outwards, so that a vertex past the bound is in a column past it.
                        float fa = static_cast<float>(xa), fb = static_cast<float>(xb);
                        if (double(fa) > xa) fa = std::nextafter(fa, -INFINITY);
                        if (double(fb) < xb) fb = std::nextafter(fb, INFINITY);
                        const int ca = std::max(c0, grid.Column(fa));
                        const int cb = std::min(c1, grid.Column(fb));
                        const size_t row = static_cast<size_t>(r * grid.side);
                        for (size_t cell = row + static_cast<size_t>(ca); ear && cell <= row + static_cast<size_t>(cb); ++cell)
                            for (int e = grid.start[cell]; e < grid.end[cell]; ++e)
                            {
                                const int k = grid.order[static_cast<size_t>(e)];
                                if (k == iu || k == iv || k == iw) continue;
                                if (inside(positionOf[static_cast<size_t>(k)]))
                                {
                                    ear = false;
                                    break;
                                }
                            }
                    }
                }
            }
            if (!scanned) scanAll();
        }
        else if (ear)
            scanAll();
        if (ear)
        {
            output.Push(A);
            output.Push(B);
            output.Push(C);
            if (gridded) grid.Remove(B, indices[v]);
            next[u] = w;
            --m;
            budget = 2 * m;
            u = w;
        }
        else
            u = v;
        if (budget == 0) break;
    }
}

template void Triangulate<Point>(Array<int>&, ArrayViewOfType<const Point>, Array<Point>&);

void AddPolygonFill(Points& points, PointView polygon)
{
    static Array<int> indices;
    Triangulate<Point>(indices, polygon, points);
}
} // namespace Strova::RAZ::Detail
