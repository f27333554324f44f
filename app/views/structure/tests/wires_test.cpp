#include "app/views/structure/wires.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace Wire = Tessaline::WireGeometry;
using Strova::RAZ::Point;
using Strova::s32;
using Strova::u32;

Strova::Array<Point> Flatten(Point from, Point to)
{
    Strova::Array<Point> points;
    Wire::AddWire(points, from, to);
    return points;
}

TEST(StructureWires, CurveFromOriginToHundredTwoHundred)
{
    const auto points = Flatten({0, 0}, {100, 200});
    ASSERT_EQ(points.GetSize(), 50u);
    EXPECT_FLOAT_EQ(Wire::Bend(100, 200), 0.7051283f);
    // Segment 0 has no length; each segment starts where the last ended.
    EXPECT_EQ(points[0], Point(0, 0));
    EXPECT_EQ(points[1], Point(0, 0));
    for (u32 i = 2; i < 50; i += 2)
        EXPECT_EQ(points[i], points[i - 1]) << i;
    // Segment i ends at P(i / 24).
    EXPECT_FLOAT_EQ(points[2 * 6 + 1].x, 25.0f);
    EXPECT_NEAR(points[2 * 6 + 1].y, 76.44231f, 1e-4f);
    EXPECT_FLOAT_EQ(points[2 * 12 + 1].x, 50.0f);
    EXPECT_FLOAT_EQ(points[2 * 12 + 1].y, 100.0f);
    EXPECT_EQ(points[49], Point(100, 200));
}

TEST(StructureWires, StraightWires)
{
    // Same x: a single segment.
    const auto vertical = Flatten({40, 10}, {40, 300});
    ASSERT_EQ(vertical.GetSize(), 2u);
    EXPECT_EQ(vertical[0], Point(40, 10));
    EXPECT_EQ(vertical[1], Point(40, 300));

    // |dx| = 16 has no bend: 25 segments along the diagonal, whatever dy.
    for (const float dx : {16.0f, -16.0f})
    {
        const Point from(10, 20), to(10 + dx, 220);
        EXPECT_EQ(Wire::Bend(dx, 200), 0.0f);
        const auto points = Flatten(from, to);
        ASSERT_EQ(points.GetSize(), 50u);
        for (u32 i = 1; i < 50; i += 2)
        {
            const float t = (points[i].y - from.y) / 200.0f;
            EXPECT_NEAR(points[i].x, from.x + t * dx, 1e-4f) << i;
        }
        EXPECT_EQ(points[49], to);
    }
}

TEST(StructureWires, BendLimits)
{
    // Across: ramps from |dx| 16 to 64; along: 1 up to |dy| 16, halved from |dy| 328 on.
    EXPECT_NEAR(Wire::Bend(40, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(Wire::Bend(-64, 16), 1.0f, 1e-6f);
    EXPECT_NEAR(Wire::Bend(500, -1000), 0.5f, 1e-6f);
}

struct HitCase
{
    const char* what;
    Point mouse;
    s32 expected;
};

TEST(StructureWires, NearlyStraightWireHitsItsGrownBox)
{
    // Box origin (100, 50), size (8, 100): x in [88, 120), y in [50, 150).
    const Wire::Ends wires[] = {{{100, 50}, {108, 150}}};
    const HitCase cases[] = {
        {"left edge", {88, 60}, 0},
        {"before left edge", {87.9f, 60}, -1},
        {"just before right edge", {119.9f, 60}, 0},
        {"right edge", {120, 60}, -1},
        {"top", {104, 50}, 0},
        {"above", {104, 49.9f}, -1},
        {"bottom", {104, 150}, -1},
        {"inside bottom", {104, 149.9f}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wire::Lookup(wires, 1, c.mouse), c.expected) << c.what;
}

TEST(StructureWires, CurvedWireHitNearItsSamples)
{
    // Two curved wires side by side; samples are taken as the curve gives them.
    const Wire::Ends wires[] = {{{0, 0}, {100, 200}}, {{20, 0}, {120, 200}}};
    const float k = Wire::Bend(100, 200);
    const Point mid0 = Wire::CurvePoint(wires[0].a, wires[0].b, k, 0.5f);
    const HitCase cases[] = {
        {"on the first wire's middle", mid0, 0},
        {"11 px right of the first, 9 left of the second", {mid0.x + 11, mid0.y}, 1},
        {"8 px right of the first", {mid0.x + 8, mid0.y}, 0},
        {"far from both inside the box", {5, 190}, -1},
        {"outside the grown box", {-5, 100}, -1},
        {"below the grown box", {100, 208}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wire::Lookup(wires, 2, c.mouse), c.expected) << c.what;
}

TEST(StructureWires, CurvedHitSamplesEveryPixelOfWideWires)
{
    // A wide flat wire: 32 samples would leave gaps of 39 px; trunc(|dx| + 1) samples do not.
    const Wire::Ends wires[] = {{{0, 0}, {1200, 20}}};
    const float k = Wire::Bend(1200, 20);
    for (float t = 0.0f; t <= 1.0f; t += 0.013f)
    {
        const Point p = Wire::CurvePoint(wires[0].a, wires[0].b, k, t);
        EXPECT_EQ(Wire::Lookup(wires, 1, {p.x, p.y + 6.0f}), 0) << t;
    }
}
} // namespace
