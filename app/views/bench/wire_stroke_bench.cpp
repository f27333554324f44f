// The wires of a structure view with 500 connections as its graphic layer redraws them: every
// curve flattened into the line list, made into one graphic of width 2 and drawn, on Mesa's
// llvmpipe under a private Xvfb; beside cairo stroking the same curves (each is a cubic, given
// to cairo as its Bezier form, which cairo flattens itself) into an image of the same size.
#include "app/views/structure/wires.h"
#include "strova/core/reference.h"
#include "strova/system/gl/osx_opengl.h"
#include "testing/bench_ratio.h"
#include "testing/gl_bench_world.h"

#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::System;
namespace Wire = Tessaline::WireGeometry;
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

struct World : Testing::GlBenchWorld
{
    std::vector<Wire::Ends> wires;
};
World* g_world = nullptr;

void Wires_Ours(benchmark::State& state)
{
    World& w = *g_world;
    Array<RAZ::Point> points;
    const Colour colour{1, 1, 1, 56.0f / 255.0f};
    for (auto _ : state)
    {
        w.renderer->BeginAccess();
        w.canvas->SetCurrent();
        w.renderer->Clear(Colour{0, 0, 0, 1});
        points.Clear();
        for (const Wire::Ends& ends : w.wires)
            Wire::AddWire(points, ends.a, ends.b);
        const ArrayViewOfType<const Point<float>> vertices(
            reinterpret_cast<const Point<float>*>(points.GetData()), points.GetSize());
        Reference<Graphic> lines(&w.renderer->CreatePrimitives(kPrimitiveLines, vertices, 1, 2.0f));
        lines->Render(Transform{{0, 0}, {1, 1}, 0, 1}, colour);
        w.canvas->Flush();
        glFinish();
        w.renderer->EndAccess();
    }
}

void Wires_Cairo(benchmark::State& state)
{
    World& w = *g_world;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 2.0);
    for (auto _ : state)
    {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_paint(cr);
        for (const Wire::Ends& ends : w.wires)
        {
            const double dx = ends.b.x - ends.a.x, dy = ends.b.y - ends.a.y;
            cairo_move_to(cr, ends.a.x, ends.a.y);
            if (dx == 0.0)
            {
                cairo_line_to(cr, ends.b.x, ends.b.y);
                continue;
            }
            // y(t) = a.y + dy (4k t^3 - 6k t^2 + (1 + 2k) t): Bezier ordinates 0, (1 + 2k)/3, (2 - 2k)/3, 1.
            const double k = Wire::Bend(float(dx), float(dy));
            cairo_curve_to(cr, ends.a.x + dx / 3.0, ends.a.y + dy * (1.0 + 2.0 * k) / 3.0,
                           ends.a.x + 2.0 * dx / 3.0, ends.a.y + dy * (2.0 - 2.0 * k) / 3.0, ends.b.x,
                           ends.b.y);
        }
        cairo_set_source_rgba(cr, 1, 1, 1, 56.0 / 255.0);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

bool Start(World& w)
{
    if (!w.Start("1920x1280x24", kWidth, kHeight)) return false;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(0.0f, float(kWidth)), y(0.0f, float(kHeight) / 2.0f);
    for (int i = 0; i < 500; ++i)
    {
        const RAZ::Point a(x(random), y(random));
        w.wires.push_back({a, RAZ::Point(x(random), a.y + 16.0f + y(random))});
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    World world;
    g_world = &world;
    if (!Start(world)) return 1;
    Testing::Alternate({{"Wires_Ours", Wires_Ours, {500}}, {"Wires_Cairo", Wires_Cairo, {500}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    const int result = Testing::RunWithRatios(argc, argv);
    world.Stop();
    return result;
}
