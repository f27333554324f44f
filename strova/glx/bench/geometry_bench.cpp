// Ear clipping beside GLU's tessellator, and path stroking beside cairo's stroker drawing to
// a recording surface.
#include "strova/glx/geometry.h"
#include "testing/bench_ratio.h"

#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Strova;
using namespace Strova::RAZ;

namespace
{
// A simple star-shaped polygon of n points: spiky (each radius drawn anew) or a smooth wavy
// outline (the shapes a user interface fills).
std::vector<Point> Polygon(int n, bool smooth)
{
    // Seeding with n makes the polygon a pure function of its size and shape, so the two
    // triangulators get identical points.
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> radius(50.0f, 100.0f);
    std::vector<Point> p;
    for (int i = 0; i < n; ++i)
    {
        // The angles rise strictly from zero and stay short of a full turn, and each radius is
        // positive. The outline therefore goes round the origin once and cannot cross itself,
        // however much the radii jump.
        const float a = static_cast<float>(i) * 6.2831855f / static_cast<float>(n);
        // The sine gives seven waves between 55 and 95. The random part is scaled down to 0.05 to
        // 0.1, just enough to keep the curve from being perfectly regular.
        const float r = smooth ? 75.0f + 20.0f * std::sin(7.0f * a) + 0.001f * radius(random) : radius(random);
        p.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return p;
}

void Triangulate_Ours(benchmark::State& state)
{
    const std::vector<Point> polygon = Polygon(static_cast<int>(state.range(0)), state.range(1) != 0);
    Array<int> indices;
    RAZ::Detail::Points out;
    for (auto _ : state)
    {
        out.Clear();
        RAZ::Detail::Triangulate<Point>(indices, ArrayViewOfType<const Point>(polygon.data(), static_cast<u32>(polygon.size())), out);
        benchmark::DoNotOptimize(out.GetData());
    }
}

// GLU passes back two pointers: data is the third argument of gluTessVertex, and sink is the one
// given to gluTessBeginPolygon, here the output vector.
void Vertex(void* data, void* sink) { static_cast<std::vector<GLdouble*>*>(sink)->push_back(static_cast<GLdouble*>(data)); }

void Triangulate_GLU(benchmark::State& state)
{
    const std::vector<Point> polygon = Polygon(static_cast<int>(state.range(0)), state.range(1) != 0);
    std::vector<GLdouble> coords;
    // GLU reads three doubles a vertex, so z is filled with 0. The array must be complete before
    // the timed loop takes addresses into it, since growth would move the elements.
    for (const Point& p : polygon)
    {
        coords.push_back(p.x);
        coords.push_back(p.y);
        coords.push_back(0.0);
    }
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Vertex));
    // Triangles only: an edge-flag callback turns off fans and strips.
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(+[](GLboolean) {}));
    std::vector<GLdouble*> out;
    for (auto _ : state)
    {
        // Clearing a std::vector keeps its capacity, so later rounds write into storage the first
        // one allocated.
        out.clear();
        gluTessBeginPolygon(tess, &out);
        gluTessBeginContour(tess);
        // Each vertex gives the same address as its position and as its data, so the output is
        // pointers into coords, which must outlive it. No combine callback is set: GLU needs one
        // only where edges cross or points merge, and these outlines do neither.
        for (size_t i = 0; i < polygon.size(); ++i)
            gluTessVertex(tess, &coords[3 * i], &coords[3 * i]);
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(out.data());
    }
    gluDeleteTess(tess);
}

std::vector<std::vector<Point>> Paths()
{
    // The fixed seed gives both stroke cases the same 1000 paths of eight points.
    std::mt19937 random(1000);
    std::uniform_real_distribution<float> coordinate(0.0f, 500.0f);
    std::vector<std::vector<Point>> paths(1000);
    for (auto& p : paths)
        for (int i = 0; i < 8; ++i)
            p.emplace_back(coordinate(random), coordinate(random));
    return paths;
}

void Stroke_Ours(benchmark::State& state)
{
    const auto paths = Paths();
    RAZ::Detail::Points out;
    for (auto _ : state)
    {
        out.Clear();
        for (const auto& p : paths)
            RAZ::Detail::AddPath(out, ArrayViewOfType<const Point>(p.data(), static_cast<u32>(p.size())), false, 2.0f, Size(1, 1));
        benchmark::DoNotOptimize(out.GetData());
    }
}

void Stroke_Cairo(benchmark::State& state)
{
    const auto paths = Paths();
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // Miter joins turn into bevels only past this ratio of miter length to line width. At 1000
    // that takes an angle below about 0.11 degrees, so nearly every corner keeps its point.
    cairo_set_miter_limit(cr, 1000.0);
    for (auto _ : state)
    {
        for (const auto& p : paths)
        {
            cairo_move_to(cr, p[0].x, p[0].y);
            for (size_t i = 1; i < p.size(); ++i)
                cairo_line_to(cr, p[i].x, p[i].y);
            // Stroking also empties cairo's current path, so the next path starts alone.
            cairo_stroke(cr);
        }
        benchmark::DoNotOptimize(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
} // namespace

int main(int argc, char** argv)
{
    // Three sizes a decade apart, spiky and smooth: the time should grow by about ten each.
    std::vector<Testing::Case> cases;
    for (long smooth : {0L, 1L})
        for (long n : {100L, 1000L, 10000L})
        {
            cases.push_back({"Triangulate_Ours", &Triangulate_Ours, {n, smooth}});
            cases.push_back({"Triangulate_GLU", &Triangulate_GLU, {n, smooth}});
        }
    // The 1000 only labels the result: the stroke cases never read their argument, and Paths fixes
    // the count itself.
    cases.push_back({"Stroke_Ours", &Stroke_Ours, {1000}});
    cases.push_back({"Stroke_Cairo", &Stroke_Cairo, {1000}});
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
