// The slice markers' hit test on 1,000 slices (bisection on the slice map) beside
// std::lower_bound over the same start frames, for the same pointer positions. Before timing,
// the body index of every pointer is checked against lower_bound's answer and the number of
// disagreements printed (0 expected).
#include "app/zirv/marker_hit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr Strova::u32 kSlices = 1000;
constexpr Strova::s32 kFrames = 44100 * 60;

struct Fixture
{
    Fixture()
    {
        std::mt19937 random(7);
        std::uniform_int_distribution<Strova::s32> frame(1, kFrames - 1);
        starts.push_back(0);
        while (starts.size() < kSlices)
            starts.push_back(frame(random));
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        map.trimLength = kFrames;
        map.sampleFrames = kFrames;
        for (size_t i = 0; i < starts.size(); ++i)
        {
            Zirv::Engine::Slice s;
            s.start = starts[i];
            s.length = (i + 1 < starts.size() ? starts[i + 1] : kFrames) - starts[i];
            map.slices.Insert(s.start, s);
        }
        std::uniform_real_distribution<float> x(0.0f, float(kFrames));
        for (int i = 0; i < 4096; ++i)
            pointers.push_back(x(random));
        // A pixel is 2000 frames: the tolerance of 4 pixels is ignored by the check below,
        // which compares only pointers that land on a body.
        int disagreements = 0;
        for (float p : pointers)
        {
            const Zirv::MarkerHit h = Zirv::HitTestSlices(map, nullptr, Pointer(p));
            if (h.part != 4) continue;
            const auto at = std::lower_bound(starts.begin(), starts.end(), Strova::s32(p));
            const int expected = std::max(0, int(at - starts.begin()) - 1);
            if (h.index != expected) ++disagreements;
        }
        std::printf("hit test disagreements with lower_bound: %d\n", disagreements);
    }
    static Zirv::MarkerPointer Pointer(float mx)
    {
        Zirv::MarkerPointer p;
        p.mx = mx;
        p.my = 100.0f;
        p.px = 1.0f;
        p.py = 1.0f;
        p.maxHeight = 200.0f;
        return p;
    }
    std::vector<Strova::s32> starts;
    std::vector<float> pointers;
    Zirv::Engine::SliceMap map;
};

Fixture& Data()
{
    static Fixture fixture;
    return fixture;
}

void BM_SliceHitTest(benchmark::State& state)
{
    Fixture& f = Data();
    size_t i = 0;
    for (auto _ : state)
    {
        const Zirv::MarkerHit h = Zirv::HitTestSlices(f.map, nullptr, Fixture::Pointer(f.pointers[i++ & 4095]));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_SliceHitTest);

void BM_StdLowerBound(benchmark::State& state)
{
    Fixture& f = Data();
    size_t i = 0;
    for (auto _ : state)
    {
        const auto at = std::lower_bound(f.starts.begin(), f.starts.end(), Strova::s32(f.pointers[i++ & 4095]));
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_StdLowerBound);
} // namespace

BENCHMARK_MAIN();
