// The wire under the pointer on every drag-over of a structure view with 500 wires, beside
// boost::geometry's point-to-linestring distance over the same curves. The peer is given its
// best case: each wire's samples as a linestring and its box grown by the reach, made once.
#include "app/views/structure/wires.h"
#include "testing/bench_ratio.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
namespace Wire = Tessaline::WireGeometry;
namespace bg = boost::geometry;
using Wire::Point;
using XY = bg::model::d2::point_xy<float>;
using Line = bg::model::linestring<XY>;
using Box = bg::model::box<XY>;
// Serves the peer twice, as the growth of the boxes and as the starting best distance. The two
// have to agree: a point outside a grown box is more than 12 from that wire, so skipping it cannot
// lose a hit.
constexpr float kReach = 12.0f;

// Wires between pins of a 1600 x 1200 patch, sources above destinations, and pointer positions
// along a drag across it.
struct Patch
{
    // lines[i] and boxes[i] belong to wires[i]; the fixed seed gives both benchmarks and repeated
    // runs the same patch.
    std::vector<Wire::Ends> wires;
    std::vector<Point> pointer;
    std::vector<Line> lines;
    std::vector<Box> boxes;

    explicit Patch(int count)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> x(0.0f, 1600.0f), y(0.0f, 600.0f);
        for (int i = 0; i < count; ++i)
        {
            const Point a(x(random), y(random));
            // The destination lies at least 16 below its source, while it may be on either side of
            // it horizontally.
            wires.push_back({a, Point(x(random), a.y + 16.0f + y(random))});
        }
        for (int i = 0; i < 256; ++i)
            pointer.emplace_back(x(random), 2.0f * y(random));
        for (const Wire::Ends& ends : wires)
        {
            const float dx = ends.b.x - ends.a.x;
            const float k = Wire::Bend(dx, ends.b.y - ends.a.y);
            // About one sample per horizontal unit, but at least 32 for steep wires: dx = -500
            // gives 501 points, dx = 10 gives 32. Dividing by n - 1 below puts the first and last
            // samples at parameters 0 and 1.
            const unsigned n = std::max(32u, unsigned(std::fabs(dx) + 1.0f));
            Line line;
            for (unsigned j = 0; j < n; ++j)
            {
                const Point p = Wire::CurvePoint(ends.a, ends.b, k, float(j) / float(n - 1));
                line.emplace_back(p.x, p.y);
            }
            Box box;
            bg::envelope(line, box);
            box.min_corner() = XY(box.min_corner().x() - kReach, box.min_corner().y() - kReach);
            box.max_corner() = XY(box.max_corner().x() + kReach, box.max_corner().y() + kReach);
            lines.push_back(std::move(line));
            boxes.push_back(box);
        }
    }
};

// The patch is built once, with the first caller's count; later counts are ignored, so all
// registrations have to use the same one.
const Patch& Shared(int count)
{
    static const Patch patch(count);
    return patch;
}

void HitTest_Ours(benchmark::State& state)
{
    const Patch& patch = Shared(int(state.range(0)));
    for (auto _ : state)
    {
        int found = 0;
        for (const Point& mouse : patch.pointer)
            found += Wire::Lookup(patch.wires.data(), Strova::u32(patch.wires.size()), mouse) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(patch.pointer.size()));
}

void HitTest_BoostGeometry(benchmark::State& state)
{
    const Patch& patch = Shared(int(state.range(0)));
    for (auto _ : state)
    {
        int found = 0;
        for (const Point& mouse : patch.pointer)
        {
            const XY at(mouse.x, mouse.y);
            float best = kReach;
            int index = -1;
            for (std::size_t i = 0; i < patch.lines.size(); ++i)
            {
                if (!bg::covered_by(at, patch.boxes[i])) continue;
                const float distance = float(bg::distance(at, patch.lines[i]));
                // Strictly less, so a wire at exactly 12 is no hit and the first of two equally
                // near wires wins.
                if (distance < best)
                {
                    best = distance;
                    index = int(i);
                }
            }
            found += index >= 0;
        }
        benchmark::DoNotOptimize(found);
    }
    // One item is one pointer position, as in the other benchmark, so the rates compare per
    // lookup.
    state.SetItemsProcessed(state.iterations() * std::int64_t(patch.pointer.size()));
}
} // namespace

int main(int argc, char** argv)
{
    Testing::Alternate(
        {{"HitTest_Ours", HitTest_Ours, {500}}, {"HitTest_BoostGeometry", HitTest_BoostGeometry, {500}}},
        [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
