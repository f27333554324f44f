/*
 * Checks the point lists that the shape builders make: fills, pies, outlines, stroked paths, arcs,
 * dotted lines and triangulated polygons. Simple shapes are compared point by point, and curved
 * ones by count and a few known positions. Triangulation is held against a plain model written
 * here, which must agree exactly, and against an external checker reached through a text file and
 * a pipe. Fills are lists of triangles, three points each, so the expected counts are multiples of
 * three.
 */
#include "strova/glx/tests/raz_fixture.h"

#include "strova/glx/log.h"
#include "testing/captured_channel.h"
#include "testing/source_dir.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

constexpr float kPi = std::numbers::pi_v<float>;
const Size kUnit(1, 1);

std::vector<Point> Of(const Points& p) { return std::vector<Point>(p.begin(), p.end()); }
// True for an empty list as well, so the tests that use it also check the size.
bool AllFinite(const Points& p)
{
    for (const Point& q : p)
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    return true;
}
// The tolerance applies to each axis on its own and includes the limit.
bool Near(Point a, Point b, float e = 1e-5f) { return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e; }

struct Geometry : RazFixture
{
};

TEST_F(Geometry, RectanglesAndTrianglesKeepTheirPointOrder)
{
    Points p;
    AddRectFill(p, Rect(0, 0, 10, 20));
    // Two triangles that share the diagonal from (0, 20) to (10, 0), six points in all.
    EXPECT_EQ(Of(p), (std::vector<Point>{{0, 0}, {0, 20}, {10, 0}, {10, 0}, {10, 20}, {0, 20}}));
    // A rectangle without width is not dropped: it adds its six points, hence 12.
    AddRectFill(p, Rect(5, 5, 0, 3));
    EXPECT_EQ(p.GetSize(), 12u);
    Points centre, bottom;
    AddTriangleFill(centre, Rect(1, 2, 10, 20), kAlignmentCenter);
    AddTriangleFill(bottom, Rect(1, 2, 10, 20), kAlignmentBottom);
    EXPECT_EQ(Of(centre), Of(bottom));
    // The tip lies at half the width and the full height: 1 + 10 / 2 = 6 and 2 + 20 = 22.
    EXPECT_EQ(Of(centre), (std::vector<Point>{{1, 2}, {6, 22}, {11, 2}}));
}

TEST_F(Geometry, EllipsesStepByTheirSizeAndTheDensity)
{
    struct Case
    {
        float density, size;
        u32 triangles;
    };
    // Doubling either the density or the size turns 80 triangles into 160, while halving the size
    // to 64 stays at 80.
    for (const Case& c : {Case{1, 128, 80}, Case{2, 128, 160}, Case{1, 256, 160}, Case{1, 64, 80}})
    {
        lib->densityFactor = c.density;
        Points p;
        AddEllipseFill(p, Rect(0, 0, c.size, c.size));
        EXPECT_EQ(p.GetSize(), c.triangles * 3) << c.density << " " << c.size;
    }
    // Put back by hand so that the shapes below are built at density 1.
    lib->densityFactor = 1;
    Points none;
    AddEllipseFill(none, Rect(0, 0, 0, 10));
    AddPieFill(none, Rect(0, 0, 10, 0), 0, 0.5f);
    // No width, no height or no sweep each leave the list untouched.
    AddPieFill(none, Rect(0, 0, 10, 10), 0.3f, 0);
    EXPECT_TRUE(none.Empty());
}

TEST_F(Geometry, PiesTurnClockwiseFromTheBottom)
{
    Points a, b;
    // Angles are in turns, not radians. Start 1.25 loses its whole turn and must give the same
    // points as 0.25, compared without tolerance.
    AddPieFill(a, Rect(0, 0, 10, 10), 1.25f, 0.1f);
    AddPieFill(b, Rect(0, 0, 10, 10), 0.25f, 0.1f);
    EXPECT_EQ(Of(a), Of(b));
    Points q;
    // A quarter turn from the bottom ends at the left, with y growing downwards. In a box of 10
    // all points must therefore have x up to 5 and y from 5, and the arc must touch both (5, 10)
    // and (0, 5).
    AddPieFill(q, Rect(0, 0, 10, 10), 0, 0.25f);
    ASSERT_FALSE(q.Empty());
    bool bottom = false, left = false;
    for (u32 i = 0; i < q.GetSize(); ++i)
    {
        // Each triangle starts at the centre, so the arc points are the other two of every three.
        if (i % 3 == 0)
        {
            EXPECT_EQ(q[i], Point(5, 5));
            continue;
        }
        EXPECT_LE(q[i].x, 5.0001f);
        EXPECT_GE(q[i].y, 4.9999f);
        bottom = bottom || Near(q[i], Point(5, 10));
        left = left || Near(q[i], Point(0, 5));
    }
    EXPECT_TRUE(bottom && left);
    Points r;
    r.Push(Point(1, 0));
    Rotate(ArrayViewOfType<Point>(r.GetData(), 1), Point(0, 0), 0.25f);
    EXPECT_TRUE(Near(r[0], Point(0, 1), 1e-6f));
}

TEST_F(Geometry, RoundedFillsAndGradients)
{
    Points four, none;
    AddRoundedFill(four, Rect(0, 0, 40, 20), Margin(2, 3, 4, 5), kUnit);
    // The corners account for the difference to the plain case below: 114 - 30 = 84, or 4 times 21
    // points.
    EXPECT_EQ(four.GetSize(), 114u);
    AddRoundedFill(none, Rect(0, 0, 40, 20), Margin(), kUnit);
    // Five rectangles of six points are made even without any radius. Asserted, because the next
    // check reads the first six.
    ASSERT_EQ(none.GetSize(), 30u);
    // The centre band covers everything.
    EXPECT_EQ(std::vector<Point>(none.begin(), none.begin() + 6),
              (std::vector<Point>{{0, 0}, {0, 20}, {40, 0}, {40, 0}, {40, 20}, {0, 20}}));
    ColourPoints g;
    const Colour from(1, 0, 0, 1), to(0, 0, 1, 1);
    AddGradient(g, from, to, Rect(0, 0, 4, 2), false);
    AddGradient(g, from, to, Rect(0, 0, 4, 2), true);
    for (u32 i = 0; i < 12; ++i)
    {
        // Both gradients go into one list: points 0 to 5 run across and 6 to 11 run down.
        const bool vertical = i >= 6;
        const Point p = g[i].Get<0>();
        // Points on the starting edge must have exactly the first colour and the others exactly
        // the second, with nothing in between.
        const bool nearSide = vertical ? p.y == 0 : p.x == 0;
        EXPECT_EQ(g[i].Get<1>(), nearSide ? from : to) << i;
    }
}

TEST_F(Geometry, OutlinesPickTheirCase)
{
    Points uniform, square, mixed;
    // Radii 0 still round the middle line by half the width.
    AddRoundedOutline(uniform, Rect(0, 0, 40, 20), Margin(2, 2, 2, 2), Margin(), kUnit);
    EXPECT_EQ(uniform.GetSize(), 32u * 6);
    AddRoundedOutline(square, Rect(0, 0, 40, 20), Margin(2, 2, 2, 2), Margin(20, 20, 20, 20), kUnit);
    // 24 points are four sides of six points with no corner pieces.
    ASSERT_EQ(square.GetSize(), 24u);
    EXPECT_TRUE(Near(square[0], Point(0, 0)) || Near(square[1], Point(0, 0)));
    AddRoundedOutline(mixed, Rect(0, 0, 40, 20), Margin(1, 2, 1, 2), Margin(3, 3, 3, 3), kUnit);
    // Unequal widths give the four sides, 24 points, plus 21 for each of the four corners.
    EXPECT_EQ(mixed.GetSize(), 24u + 4 * 21);
    Points frame;
    AddRectOutline(frame, Rect(0, 0, 10, 10), Margin(1, 2, 3, 4), Size(2, 1));
    // The left side is 1 wide and the horizontal scale is 2, so it reaches from x 0 to 2 over the
    // full height.
    EXPECT_EQ(std::vector<Point>(frame.begin(), frame.begin() + 6),
              (std::vector<Point>{{0, 0}, {0, 10}, {2, 0}, {2, 0}, {2, 10}, {0, 10}}));
    Testing::CapturedChannel captured(RAZ::log);
    Testing::RecordingRenderer::Calls().clear();
    // A shape the fill cannot build is logged, yet a graphic is still created, with no points, so
    // the caller gets an object to hold.
    Reference<System::Graphic> graphic(&CreateFill(kShapePath, Rect(0, 0, 4, 4), nullptr, kUnit, true));
    EXPECT_EQ(captured.Get(), std::vector<std::string>{"Detail::MakeFill shape not implemented"});
    ASSERT_FALSE(Testing::RecordingRenderer::Calls().empty());
    const auto& made = Testing::RecordingRenderer::Calls().back();
    EXPECT_EQ(made.what, "CreatePrimitives");
    EXPECT_EQ(made.kind, 2u);
    EXPECT_EQ(made.effects, 1u);
    EXPECT_TRUE(made.points.empty());
    Points ring;
    MakeOutline(ring, kShapeEllipse, Rect(0, 0, 20, 20), 2, nullptr, kUnit);
    EXPECT_FALSE(ring.Empty());
    EXPECT_TRUE(AllFinite(ring));
}

TEST_F(Geometry, ClosedAndOpenPathsMitreTheirJoints)
{
    const Point squarePath[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Points square;
    AddPath(square, PointView(squarePath), true, 2, kUnit);
    // Four sides of six points: the mitred joints are shared by neighbouring sides and add no
    // triangles.
    ASSERT_EQ(square.GetSize(), 24u);
    // Every corner has one point a unit outside it and one a unit inside.
    for (const Point& corner : squarePath)
    {
        // Half of the width 2 goes to each side, so the corner (0, 0) needs (-1, -1) outside and
        // (1, 1) inside, and (10, 10) needs (11, 11) and (9, 9).
        const Point out(corner.x == 0 ? -1.0f : 11.0f, corner.y == 0 ? -1.0f : 11.0f);
        const Point in(corner.x == 0 ? 1.0f : 9.0f, corner.y == 0 ? 1.0f : 9.0f);
        bool hasOut = false, hasIn = false;
        for (const Point& p : square)
        {
            hasOut = hasOut || Near(p, out);
            hasIn = hasIn || Near(p, in);
        }
        EXPECT_TRUE(hasOut && hasIn) << corner.x << "," << corner.y;
    }
    const Point line[] = {{0, 0}, {8, 0}};
    Points open;
    AddPath(open, PointView(line), false, 2, kUnit);
    // A single open segment is cut into three pieces of six points, at x 0 to 2, 2 to 6 and 6 to
    // 8.
    ASSERT_EQ(open.GetSize(), 18u);
    std::set<float> xs;
    for (const Point& p : open)
    {
        EXPECT_TRUE(p.y == -1.0f || p.y == 1.0f);
        xs.insert(p.x);
    }
    EXPECT_EQ(xs, (std::set<float>{0, 2, 6, 8}));
    // A 170-degree turn: the mitre grows as 1 / cos(85 degrees).
    const float a = 170.0f * kPi / 180.0f;
    // With legs of 10 the square ends lie about 10.05 from the origin. The mitre reaches 1 /
    // cos(85 degrees), about 11.47, so the longest distance found is the joint and not an end.
    const Point turn[] = {{-10, 0}, {0, 0}, {10 * std::cos(a), 10 * std::sin(a)}};
    Points spike;
    AddPath(spike, PointView(turn), false, 2, kUnit);
    float longest = 0;
    for (const Point& p : spike)
        longest = std::max(longest, std::hypot(p.x, p.y));
    EXPECT_NEAR(longest, 1.0f / std::cos(85.0f * kPi / 180.0f), 1e-3f);
    // Scaled: stroked in unscaled space, then stretched.
    Points wide;
    AddPath(wide, PointView(line), false, 2, Size(1, 3));
    // The half width of 1 becomes 3 through the vertical scale.
    for (const Point& p : wide)
        EXPECT_TRUE(p.y == -3.0f || p.y == 3.0f);
}

TEST_F(Geometry, DegeneratePathsGiveFiniteVerticesOnly)
{
    // Repeats in a row count once, which leaves three corners: two segments, 12 points, when open
    // and three, 18 points, when closed.
    const Point repeated[] = {{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}};
    // Going back over a segment is kept, although the point at 0, 0 comes twice: three segments
    // open, four closed.
    const Point reversal[] = {{0, 0}, {5, 0}, {0, 0}, {0, 5}};
    // Two points cannot be closed into an outline, so nothing is made.
    const Point two[] = {{0, 0}, {5, 0}};
    const Point one[] = {{1, 1}};
    struct Case
    {
        PointView path;
        bool closed;
        u32 expected;
    };
    for (const Case& c : {Case{PointView(repeated), false, 12}, Case{PointView(repeated), true, 18},
                          Case{PointView(reversal), false, 18}, Case{PointView(reversal), true, 24},
                          Case{PointView(two), true, 0}, Case{PointView(one), true, 0}, Case{PointView(one), false, 0}})
    {
        Points p;
        AddPath(p, c.path, c.closed, 2, kUnit);
        EXPECT_EQ(p.GetSize(), c.expected) << c.path.size << " " << c.closed;
        EXPECT_TRUE(AllFinite(p));
    }
}

TEST_F(Geometry, ArcsAndDottedLines)
{
    Points filled, row, zero, zeroRow;
    MakeCircleSegment<true>(filled, Rect(0, 0, 10, 10), 0, kPi / 2, 0.22439948f);
    MakeCircleSegment<false>(row, Rect(0, 0, 10, 10), 0, kPi / 2, 0.22439948f);
    MakeCircleSegment<true>(zero, Rect(0, 0, 10, 10), 1, 0, 0.1f);
    MakeCircleSegment<false>(zeroRow, Rect(0, 0, 10, 10), 1, 0, 0.1f);
    // The sweep divided by the step is 7: seven triangles give 21 points, and the unfilled row has
    // one point more than it has steps, 8.
    EXPECT_EQ(filled.GetSize(), 21u);
    EXPECT_EQ(row.GetSize(), 8u);
    EXPECT_TRUE(zero.Empty());
    // Without a sweep the row still holds its starting point, while the fill has no triangle to
    // make.
    EXPECT_EQ(zeroRow.GetSize(), 1u);
    // Sheets are outside input: a range of many turns, an angle far from zero or an endless
    // sweep makes at most one turn's points.
    Points many, far, endless, turn;
    MakeCircleSegment<true>(many, Rect(0, 0, 10, 10), 0, 1e7f, 0.1f);
    MakeCircleSegment<true>(far, Rect(0, 0, 10, 10), 1e9f, kPi / 2, 0.22439948f);
    MakeCircleSegment<false>(endless, Rect(0, 0, 10, 10), 0, INFINITY, 0.1f);
    MakeCircleSegment<true>(turn, Rect(0, 0, 10, 10), 0, 2 * kPi, 0.1f);
    EXPECT_EQ(many.GetSize(), turn.GetSize());
    EXPECT_EQ(far.GetSize(), 21u);
    EXPECT_TRUE(endless.Empty());
    Points huge;
    AddEllipseFill(huge, Rect(0, 0, 1e9f, 1e9f));
    // Caps the work for any size: no more than 4097 triangles, however large the ellipse.
    EXPECT_LE(huge.GetSize(), 3u * 4097);
    struct Case
    {
        Point from, to;
        Size scale;
        std::vector<float> along;
    };
    // Dots come every 2 units times the scale, starting at the first point and stopping before the
    // end: 0, 2, 4, 6, 8 for a length of 10. A line running backwards, or a scale of zero or less,
    // gives none.
    for (const Case& c : {Case{{0, 0}, {10, 0}, kUnit, {0, 2, 4, 6, 8}}, Case{{10, 0}, {0, 0}, kUnit, {}},
                          Case{{0, 0}, {10, 0}, Size(2, 2), {0, 4, 8}}, Case{{0, 0}, {0, 5}, kUnit, {0, 2, 4}},
                          Case{{0, 0}, {10, 0}, Size(0, 1), {}}, Case{{0, 0}, {10, 0}, Size(-1, 1), {}}})
    {
        Points p;
        AddDottedLine(p, c.from, c.to, c.scale);
        std::vector<float> along;
        for (const Point& q : p)
            along.push_back(c.to.y > c.to.x ? q.y : q.x);
        EXPECT_EQ(along, c.along) << c.to.x << " " << c.scale.width;
    }
    Points line;
    AddLine(line, Point(1, 2), Point(3, 4), Size(5, 5));
    // The two ends come back as given; the scale of 5 does not move them.
    EXPECT_EQ(Of(line), (std::vector<Point>{{1, 2}, {3, 4}}));
}

std::vector<std::array<Point, 3>> TrianglesOf(const Points& p)
{
    std::vector<std::array<Point, 3>> out;
    // Written as i + 2 < size because size - 2 would wrap round for an empty list.
    for (u32 i = 0; i + 2 < p.GetSize(); i += 3)
        out.push_back({p[i], p[i + 1], p[i + 2]});
    return out;
}

TEST_F(Geometry, TriangulationOfConvexAndReversedPolygons)
{
    std::vector<Point> pentagon;
    for (int i = 0; i < 5; ++i)
        pentagon.emplace_back(10 * std::cos(i * 2 * kPi / 5), 10 * std::sin(i * 2 * kPi / 5));
    std::vector<Point> reversed(pentagon.rbegin(), pentagon.rend());
    // Handed to one call after another, so each run also has to cope with what the previous one
    // left in it.
    Array<int> indices;
    Points a, b;
    Triangulate<Point>(indices, PointView(pentagon.data(), 5), a);
    Triangulate<Point>(indices, PointView(reversed.data(), 5), b);
    EXPECT_EQ(a.GetSize(), 9u);
    // The same pentagon in either direction must give the same triangles in the same order, so the
    // direction is evened out before cutting.
    EXPECT_EQ(TrianglesOf(a), TrianglesOf(b));
    const Point cw[] = {{0, 0}, {0, 5}, {5, 0}};
    Points t;
    Triangulate<Point>(indices, PointView(cw), t);
    EXPECT_EQ(Of(t), (std::vector<Point>{{0, 0}, {0, 5}, {5, 0}}));
    // A bow-tie has no ear at its crossing and ends within its budget.
    const Point bowtie[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    Points tie;
    Triangulate<Point>(indices, PointView(bowtie), tie);
    // Four vertices can give at most two triangles; fewer are accepted, since the cut may stop
    // early.
    EXPECT_LE(tie.GetSize(), 6u);
}

// Ear clipping that tests every remaining vertex against each corner, as a model of the cut.
std::vector<Point> ClippedByTestingEveryVertex(const std::vector<Point>& polygon)
{
    const size_t n = polygon.size();
    std::vector<Point> out;
    float area = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const Point& a = polygon[i == 0 ? n - 1 : i - 1];
        const Point& b = polygon[i];
        // Sums twice the signed area in float. Its sign decides the direction of the ring below,
        // and zero counts as reversed.
        area += a.x * b.y - b.x * a.y;
    }
    std::vector<size_t> ring(n);
    for (size_t i = 0; i < n; ++i)
        ring[i] = area > 0.0f ? i : n - 1 - i;
    // Starting v at the last position makes the first corner tested the one at ring position 0,
    // with neighbours m - 1 and 1. For fewer than three points the loop does not run and the
    // result is empty.
    size_t m = n, budget = 2 * m, v = m - 1;
    while (m > 2)
    {
        --budget;
        const size_t u = v >= m ? 0 : v;
        v = u + 1 >= m ? 0 : u + 1;
        const size_t w = v + 1 >= m ? 0 : v + 1;
        const Point &A = polygon[ring[u]], &B = polygon[ring[v]], &C = polygon[ring[w]];
        // The corner must turn by more than a tiny amount, so straight and inward corners are
        // refused.
        bool ear = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x) >= 1e-10f;
        for (size_t k = 0; ear && k < m; ++k)
        {
            // Skips the three corners by position, not by value: a repeated vertex elsewhere in
            // the ring still counts as lying on the triangle and blocks the ear, as the limits
            // include the edges.
            if (k == u || k == v || k == w) continue;
            const Point& Q = polygon[ring[k]];
            if ((C.x - B.x) * (Q.y - B.y) - (C.y - B.y) * (Q.x - B.x) >= 0.0f &&
                (A.x - C.x) * (Q.y - C.y) - (A.y - C.y) * (Q.x - C.x) >= 0.0f &&
                (B.x - A.x) * (Q.y - A.y) - (B.y - A.y) * (Q.x - A.x) >= 0.0f)
                ear = false;
        }
        if (ear)
        {
            out.insert(out.end(), {A, B, C});
            // After the removal v points at the vertex that followed the ear, so the next round
            // begins there. If the ear was last in the ring, v equals m and u wraps to 0.
            ring.erase(ring.begin() + static_cast<long>(v));
            --m;
            budget = 2 * m;
        }
        // Two rounds of the ring without an ear end the cut, and the triangles found so far are
        // returned.
        if (budget == 0) break;
    }
    return out;
}

// Large polygons are asked of a grid of their vertices: the cut must be the one testing every
// vertex makes, also where rounding decides (collinear runs, repeated vertices, slivers far from
// the origin, concave combs and self-crossing rings).
TEST_F(Geometry, TriangulationOfLargePolygonsCutsAsTestingEveryVertexDoes)
{
    // A fixed seed repeats the same sequence, so a failing polygon number can be looked at again.
    std::mt19937 random(134);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::vector<Point>> polygons;
    for (int n : {64, 200, 1500})
    {
        // Around 30000 neighbouring floats are 1/512 apart, so the jitter of up to 0.01 in the
        // second one covers about five steps and rounding shapes its corners.
        std::vector<Point> star, far, repeated, comb, crossing;
        for (int i = 0; i < n; ++i)
        {
            const float a = static_cast<float>(i) * 2 * kPi / static_cast<float>(n);
            const float r = 50.0f + 50.0f * unit(random);
            star.emplace_back(r * std::cos(a), r * std::sin(a));
            // Nearly on a circle, far from the origin: thin corners everywhere.
            far.emplace_back(30000.0f + (100.0f + 0.01f * unit(random)) * std::cos(a), -20000.0f + 100.0f * std::sin(a));
            repeated.push_back(star.back());
            // Every third vertex follows itself directly: 64 becomes 64 + 22 = 86 points.
            if (i % 3 == 0) repeated.push_back(star.back());
            crossing.emplace_back(r * std::cos(3 * a), r * std::sin(2 * a));
        }
        // A comb: teeth along the bottom, a straight run of collinear points along the top.
        for (int t = 0; t < n / 4; ++t)
        {
            comb.emplace_back(static_cast<float>(2 * t), 0.0f);
            comb.emplace_back(static_cast<float>(2 * t) + 0.5f, 10.0f + unit(random));
            comb.emplace_back(static_cast<float>(2 * t) + 1.0f, 0.0f);
        }
        // Runs back from right to left at height 20, clear of the teeth, which end at 11 or below.
        // For n = 64 there are 16 teeth, 48 points, and 33 points along the top.
        for (int t = n / 2; t >= 0; --t)
            comb.emplace_back(static_cast<float>(t), 20.0f);
        for (auto* p : {&star, &far, &repeated, &comb, &crossing})
            polygons.push_back(*p);
        polygons.emplace_back(star.rbegin(), star.rend());
    }
    Array<int> indices;
    for (size_t i = 0; i < polygons.size(); ++i)
    {
        Points tris;
        Triangulate<Point>(indices, PointView(polygons[i].data(), static_cast<u32>(polygons[i].size())), tris);
        // Exact equality, including the order of the triangles and of their corners; an equally
        // good but different cut fails.
        EXPECT_EQ(Of(tris), ClippedByTestingEveryVertex(polygons[i])) << "polygon " << i << " of " << polygons[i].size();
    }
}

TEST_F(Geometry, RandomSimplePolygonsMatchShapelyAndEarcut)
{
    std::mt19937 random(80);
    std::uniform_real_distribution<float> radius(2.0f, 10.0f);
    // A folder of its own: two runs at once must not share the file.
    const Testing::TempFolder folder("raz-polygons");
    const std::string data = folder / "polygons.txt";
    std::ofstream out(data);
    u32 polygons = 0;
    Array<int> indices;
    // Six sizes with four variants each make 24 polygons. Odd k turns the polygon by half a step,
    // and k of 2 or more reverses it, so both directions appear with both placements.
    for (int n : {5, 8, 13, 21, 34, 55})
        for (int k = 0; k < 4; ++k)
        {
            // Star-shaped about the origin: simple whatever the radii.
            std::vector<Point> poly;
            for (int i = 0; i < n; ++i)
            {
                const float angle = (i + 0.5f * (k % 2)) * 2 * kPi / n;
                const float r = radius(random);
                poly.emplace_back(r * std::cos(angle), r * std::sin(angle));
            }
            if (k >= 2) std::reverse(poly.begin(), poly.end());
            Points tris;
            Triangulate<Point>(indices, PointView(poly.data(), static_cast<u32>(poly.size())), tris);
            // A block is the vertex count, the vertices, the triangle count and then three points
            // per triangle, the layout the checker script is fed.
            out << "polygon " << poly.size() << "\n";
            for (const Point& p : poly)
                out << p.x << " " << p.y << "\n";
            out << "triangles " << tris.GetSize() / 3 << "\n";
            for (const Point& p : tris)
                out << p.x << " " << p.y << "\n";
            ++polygons;
        }
    // Closed before the checker starts, so that everything written is in the file.
    out.close();
    // The system interpreter, which has the Debian packages.
    const std::string command = "/usr/bin/python3 " + std::string(Testing::SourceDir()) + "/strova/glx/tests/geometry_check.py " + data;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    // The exit status is checked before the text is parsed, and the output collected so far goes
    // into the message.
    ASSERT_EQ(pclose(pipe), 0) << "the checker needs python3 with shapely, mapbox_earcut and numpy:\n" << text;
    std::istringstream lines(text);
    u32 seen = 0;
    double difference;
    int ours, theirs;
    // Reading stops at the first thing that is not a number, so short or garbled output would pass
    // silently if the count were not compared after the loop.
    while (lines >> difference >> ours >> theirs)
    {
        EXPECT_LT(difference, 1e-4) << "polygon " << seen;
        EXPECT_EQ(ours, theirs) << "polygon " << seen;
        ++seen;
    }
    EXPECT_EQ(seen, polygons);
}
} // namespace
} // namespace RazTest
