/*
 * Scripts append shapes to arrays of points, three points to a triangle, and emit coordinates or
 * counts that the tests compare with worked values. Where the split into triangles is left open,
 * the tests add up the triangles' areas and compare the sum with a known area or with another
 * triangulator's. A graphic's construction is checked through the calls a recording renderer
 * keeps. Small helpers write the script text for filling and printing arrays and format the
 * expected floats as Emit does.
 */
#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/value_types.h"

#include <cmath>
#include <cstdio>

namespace CompilerTesting
{
namespace
{
// Scripts over the value types and the geometry.
struct GeometryScripts : BoundScripts
{
    GeometryScripts()
    {
        // BindGeometry takes the number returned here, so the value types must be bound before it.
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindGeometry(*environment, space);
        Strova::GLXVM::BindColourObjectForm(*environment);
    }
};

// The toolkit's library on the recording renderer (its workspaces and renderer), and scripts.
class Geometry : public RazScripts<GeometryScripts>
{
protected:
    // The program's lines after the declarations of the point arrays a and b.
    std::vector<std::string> Points(const std::string& body)
    {
        // Each call is a program of its own with empty arrays and a zero rectangle. The body must
        // not declare a, b or r again, and any size it leaves unset is 0.
        return Outcome("Array@RAZ::Point a; Array@RAZ::Point b; RAZ::Rect r; " + body);
    }
    // Two lines a point, x and then y, so a triangle takes six lines of the output.
    static std::string Print(const char* array) { return std::string("foreach (p : ") + array + ") { Emit(p.x); Emit(p.y); }"; }
};

// Statements pushing the points onto the array.
std::string Fill(const char* array, std::initializer_list<std::pair<float, float>> points)
{
    std::string text;
    // The braces give each q its own scope, so one name serves for all the points.
    for (const auto& [x, y] : points)
        text += std::string("{ RAZ::Point q; q.x = ") + std::to_string(x) + "f; q.y = " + std::to_string(y) + "f; " + array +
                ".Push(q); }";
    return text;
}

std::vector<std::string> Floats(std::initializer_list<float> values)
{
    std::vector<std::string> lines;
    for (float v : values)
    {
        char text[32];
        // Six significant digits, as Emit prints them: 0.501960814 becomes 0.501961f, so expected
        // floats agree only to that precision.
        std::snprintf(text, sizeof text, "%gf", static_cast<double>(v));
        lines.push_back(text);
    }
    return lines;
}

TEST_F(Geometry, RectanglesAppendTheirQuadsInOrder)
{
    // The rectangle runs from (1, 2) to (4, 6). Its first triangle is (1, 2), (1, 6), (4, 2) and
    // its second (4, 2), (4, 6), (1, 6), so both share the diagonal. Other tests rely on this
    // order when they index points.
    EXPECT_EQ(Points("r.point.x = 1.0f; r.point.y = 2.0f; r.size.w = 3.0f; r.size.h = 4.0f; RAZ::AddRect(a, r);" + Print("a")),
              Floats({1, 2, 1, 6, 4, 2, 4, 2, 4, 6, 1, 6}));
    // The second rectangle goes behind the first six points, so index 6 is its first corner, at x
    // 10.
    EXPECT_EQ(Points("r.size.w = 3.0f; r.size.h = 4.0f; RAZ::AddRect(a, r); r.point.x = 10.0f; RAZ::AddRect(a, r);"
                     "Emit(a.GetSize()); Emit(a[6].x);"),
              (std::vector<std::string>{"12", "10f"}));
    // The outline's four bands: left and right full height, top and bottom between them.
    EXPECT_EQ(Points("r.size.w = 10.0f; r.size.h = 8.0f; RAZ::Margin m; m.near.w = 1.0f; m.near.h = 2.0f; m.far.w = 3.0f;"
                     "m.far.h = 1.0f; RAZ::AddRect(a, m, r); Emit(a.GetSize()); Emit(a[4].x); Emit(a[4].y); Emit(a[6].x);"
                     "Emit(a[13].y); Emit(a[12].x);"),
              (std::vector<std::string>{"24", "1f", "8f", "7f", "2f", "1f"}));
}

TEST_F(Geometry, PiesEllipsesPolygonsAndPaths)
{
    // Angles are in turns, and whole turns drop out: a start of 1.25 gives the same points as
    // 0.25, and -0.25 the same as 0.75. A sweep of 0 appends nothing.
    const std::string pie = "r.size.w = 20.0f; r.size.h = 10.0f; RAZ::AddPie(a, r, 1.25f, 0.5f); RAZ::AddPie(b, r, 0.25f, 0.5f);"
                            "UInt8 same = a == b; Emit(a.GetSize() > 0); Emit(same);"
                            "a.SetSize(0); b.SetSize(0); RAZ::AddPie(a, r, 0.0f - 0.25f, 0.3f); RAZ::AddPie(b, r, 0.75f, 0.3f);"
                            "same = a == b; Emit(same); a.SetSize(0); RAZ::AddPie(a, r, 0.1f, 0.0f); Emit(a.GetSize());";
    EXPECT_EQ(Points(pie), (std::vector<std::string>{"1ub", "1ub", "1ub", "0"}));
    // With the height still 0 the ellipse appends nothing. The 240 points after the second call
    // are thus all from that call: 80 triangles.
    EXPECT_EQ(Points("r.size.w = 20.0f; RAZ::AddEllipse(a, r); Emit(a.GetSize()); r.size.h = 10.0f; RAZ::AddEllipse(a, r);"
                     "Emit(a.GetSize());"),
              (std::vector<std::string>{"0", "240"}));
    // Three corners give one triangle; cut down to two corners, the polygon gives none.
    EXPECT_EQ(Points("Array@RAZ::Point tri;" + Fill("tri", {{0, 0}, {4, 0}, {0, 3}}) + "RAZ::AddPolygon(a, tri);"
                     "Emit(a.GetSize()); tri.SetSize(2); RAZ::AddPolygon(b, tri); Emit(b.GetSize());"),
              (std::vector<std::string>{"3", "0"}));
    // An open two-point path: the toolkit's quads together cover the line's band, length 4 by
    // width 2, and a single point appends nothing.
    const std::vector<std::string> band =
        Points("Array@RAZ::Point line;" + Fill("line", {{0, 0}, {4, 0}}) + "RAZ::AddPath(a, 2.0f, 0ub, line);" + Print("a"));
    // An empty list would also pass the divisibility check below, so it is ruled out first.
    ASSERT_FALSE(band.empty());
    // Twelve lines are six points, the two triangles of one quad.
    ASSERT_EQ(band.size() % 12, 0u);
    double area = 0;
    for (size_t t = 0; t < band.size() / 6; ++t)
    {
        float v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = std::stof(band[t * 6 + k]);
        // Half the absolute cross product of two sides, so the winding has no effect. Since every
        // area counts as positive, overlapping triangles would push the sum above 8.
        area += std::fabs((v[2] - v[0]) * (v[5] - v[1]) - (v[4] - v[0]) * (v[3] - v[1])) / 2;
    }
    EXPECT_NEAR(area, 8.0, 1e-4);
    // The flag before the points is given as 0ub and then 1ub; a single point yields nothing with
    // either.
    EXPECT_EQ(Points("Array@RAZ::Point one;" + Fill("one", {{1, 1}}) + "RAZ::AddPath(a, 2.0f, 0ub, one); RAZ::AddPath(a, 2.0f, 1ub, one);"
                     "Emit(a.GetSize());"),
              std::vector<std::string>{"0"});
}

// A concave polygon's triangles cover its area: n - 2 of them, summing to the shoelace area.
TEST_F(Geometry, AConcavePolygonsTrianglesSumToItsArea)
{
    // The same corners appear here, in the script text and in the Python command below, and must
    // be changed in all three.
    const std::vector<std::pair<float, float>> polygon{{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}};
    std::string list = Fill("poly", {{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}});
    double shoelace = 0;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto& [x0, y0] = polygon[i];
        // The index wraps, so the last corner is joined to the first.
        const auto& [x1, y1] = polygon[(i + 1) % polygon.size()];
        // The five edges give 0, 100, -10, 50 and 0, together 140, which halves to an area of 70.
        shoelace += x0 * y1 - x1 * y0;
    }
    shoelace = std::fabs(shoelace) / 2;
    const std::vector<std::string> lines =
        Points("Array@RAZ::Point poly; " + list + "RAZ::AddPolygon(a, poly); Emit(a.GetSize());" + Print("a"));
    // One line for the count and two for each of nine points, 19 in all; checked before the lines
    // are indexed.
    ASSERT_EQ(lines.size(), 1u + 2 * 9);
    EXPECT_EQ(lines[0], "9");
    double area = 0;
    for (size_t t = 0; t < 3; ++t)
    {
        float v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = std::stof(lines[1 + t * 6 + k]);
        area += std::fabs((v[2] - v[0]) * (v[5] - v[1]) - (v[4] - v[0]) * (v[3] - v[1])) / 2;
    }
    // The equality shows that the notch at (5, 4) stays uncovered. A plain fan from (0, 0) would
    // have areas 50, 5 and 25, together 80 instead of 70.
    EXPECT_NEAR(area, shoelace, 1e-4);

    // Debian's earcut, triangulating the same polygon, covers the same area.
    const std::string command =
        "/usr/bin/python3 -c \"import mapbox_earcut as e, numpy as n; v = n.array([[0,0],[10,0],[10,10],[5,4],[0,10]],"
        "dtype=n.float32); t = e.triangulate_float32(v, n.array([5], dtype=n.uint32)); p = [v[i] for i in t];"
        "print(sum(abs((b[0]-a[0])*(c[1]-a[1])-(c[0]-a[0])*(b[1]-a[1]))/2 for a, b, c in zip(p[0::3], p[1::3], p[2::3])))\"";
    const std::string line = Shell(command);
    // Has to be fatal, because std::stod throws on an empty string. The newline after the number
    // does it no harm.
    ASSERT_FALSE(line.empty()) << "python3-mapbox-earcut and python3-numpy are needed (scripts/setup)";
    EXPECT_NEAR(area, std::stod(line), 1e-4);
}

TEST_F(Geometry, HelpersColoursAndRotation)
{
    // Each row is a separate program with its emitted lines. Indent does not clamp: 10 - 8 - 8
    // gives -6. Rectangles that touch at x 10 intersect, and at 10.5 they no longer do. A rotation
    // of 0.25 is a quarter turn and takes (1, 0) to (0, 1), with x compared by its square because
    // rounding leaves a trace. Position numbers above 8, such as 9 and 255, give the same result
    // as 8.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"r.size.w = 10.0f; r.size.h = 10.0f; RAZ::Margin m; m.near.w = 8.0f; m.near.h = 8.0f; m.far.w = 8.0f; m.far.h = 8.0f;"
         "RAZ::Rect i = RAZ::Indent(r, m);"
         "Emit(i.size.w); Emit(i.size.h);",
         Floats({-6, -6})},
        {"RAZ::Rect q; q.point.x = 10.0f; q.size.w = 5.0f; q.size.h = 5.0f; r.size.w = 10.0f; r.size.h = 5.0f;"
         "Emit(RAZ::Intersects(r, q)); q.point.x = 10.5f; Emit(RAZ::Intersects(r, q)); q.point.x = 0.0f;"
         "Data::Restore(Data::HexToBytes(\"0000c07f\"), q.size.w); Emit(RAZ::Intersects(r, q));",
         {"1ub", "0ub", "0ub"}},
        {"Array@RAZ::Point p;" + Fill("p", {{1, 0}}) + "RAZ::Point c; RAZ::ApplyRotate(p, c, 0.25f); Emit((p[0].x * p[0].x) < 0.000001f); Emit(p[0].y);",
         {"1ub", "1f"}},
        {"RAZ::Colour w = RAZ::RGB(255ub); Emit(w.r); Emit(w.a); RAZ::Colour h = RAZ::RGB(0ub, 128ub); Emit(h.a);"
         "RAZ::Colour red = RAZ::RGB(255ub, 0ub, 0ub); Emit(red.r); Emit(red.g); Emit(red.a);",
         Floats({1, 1, 0.501960814f, 1, 0, 1})},
        {"RAZ::Colour c; Emit(c.r); Emit(c.a); RAZ::ColourPoint cp; Emit(cp.colour.a); ObjectOf@RAZ::Colour o; Emit(o.value.a);",
         Floats({0, 1, 0, 1})},
        {"r.size.w = 10.0f; r.size.h = 20.0f; RAZ::Size s; RAZ::Point p8 = RAZ::GetPoint(r, 8ub); RAZ::Point p9 = RAZ::GetPoint(r, 9ub);"
         "RAZ::Point pf = RAZ::GetPoint(r, 255ub); Emit(p9.x == p8.x); Emit(pf.y == p8.y); Emit(p8.y);"
         "RAZ::Rect a8 = RAZ::Align(r, s, 8ub); RAZ::Rect a9 = RAZ::Align(r, s, 255ub); Emit(a9.point.y == a8.point.y);",
         {"1ub", "1ub", "20f", "1ub"}},
    };
    for (const auto& [program, lines] : cases)
        EXPECT_EQ(Points(program), lines) << program;
}

TEST_F(Geometry, GradientsReadTheAxisBitAndASizeOfAtLeastOne)
{
    const std::string setup = "Array@RAZ::ColourPoint c; Array@RAZ::Point s;" + Fill("s", {{2, 1}}) + "RAZ::Colour from;"
                              "RAZ::Colour to = RAZ::RGB(255ub); RAZ::Size size; size.w = 4.0f; size.h = 2.0f;";
    // The point (2, 1) lies halfway along a size of 4 by 2 on either axis, so the first two
    // colours are 0.5. The zero width is then taken as 1, and 2 / 1 gives 2: the blend is not cut
    // off at the end colour.
    EXPECT_EQ(Outcome(setup + "RAZ::AddGradient(c, from, to, 2ub, size, s); RAZ::AddGradient(c, from, to, 3ub, size, s);"
                              "size.w = 0.0f; RAZ::AddGradient(c, from, to, 0ub, size, s);"
                              "Emit(c[0].colour.r); Emit(c[1].colour.r); Emit(c[2].colour.r); Emit(c[0].colour.a);"),
              Floats({0.5f, 0.5f, 2, 1}));
}

TEST_F(Geometry, AGraphicIsMadeFromACopyOfThePoints)
{
    // The list of calls is shared by the whole process, so what was recorded before must go first.
    Testing::RecordingRenderer::Calls().clear();
    // The script changes the first point and appends six more after the graphic is made; neither
    // may show in the recorded call.
    EXPECT_EQ(Points("r.size.w = 2.0f; r.size.h = 3.0f; RAZ::AddRect(a, r); RAZ::Graphic g = new RAZ::Graphic(a);"
                     "RAZ::Point z; z.x = 50.0f; a[0] = z; RAZ::AddRect(a, r); Emit(a.GetSize());"),
              std::vector<std::string>{"12"});
    std::vector<Testing::RenderCall> made;
    for (const Testing::RenderCall& call : Testing::RecordingRenderer::Calls())
        if (call.what == "CreatePrimitives") made.push_back(call);
    // Fatal, since the lines below index the first entry.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, 2u);
    EXPECT_EQ(made[0].effects, 1u);
    EXPECT_EQ(made[0].width, 1.0f);
    ASSERT_EQ(made[0].points.size(), 6u);
    EXPECT_EQ(made[0].points[0].x, 0.0f);
    // Index 4 is the far corner in the order AddRect writes, here (2, 3).
    EXPECT_EQ(made[0].points[4].y, 3.0f);
}

TEST_F(Geometry, AppendingLeavesAnotherArrayOverTheSameBlockAlone)
{
    // b starts over a's points and is cut to one, so an append written in place would overwrite
    // a's second and third points. The rectangle has width 9 and height 0 but still appends six
    // points, which makes 7.
    EXPECT_EQ(Points(Fill("a", {{1, 1}, {2, 2}, {3, 3}}) + "b = new Array@RAZ::Point(a); b.SetSize(1);"
                     "r.size.w = 9.0f; RAZ::AddRect(b, r);" + Print("a") + "Emit(b.GetSize());"),
              (std::vector<std::string>{"1f", "1f", "2f", "2f", "3f", "3f", "7"}));
}
} // namespace
} // namespace CompilerTesting
