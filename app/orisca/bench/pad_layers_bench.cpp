// The pad page's update works out the layers of all sixteen pads, one pass over every group
// and zone per pad; beside it a single pass that buckets one-key zones by key, so that the
// per-pad form shows if its cost grows past the bucketed one.
#include "app/orisca/editor/pad_view.h"
#include "orisca/tests/support.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace
{
using SamplerV3::Group;
using SamplerV3::Zone;

// 128 groups of 8 one-key zones spread over the keys 30..61, half of them on the pads.
struct Kit
{
    Kit()
    {
        for (int g = 0; g < 128; ++g)
        {
            Group& group = rig.NewGroup();
            for (int z = 0; z < 8; ++z)
            {
                const int key = 30 + (g * 8 + z) % 32;
                rig.NewZone(group, key, 1, key);
            }
        }
    }
    OriscaTest::Rig rig;
};

Kit& TheKit()
{
    static Kit kit;
    return kit;
}

void PerPadPasses(benchmark::State& state)
{
    const SamplerV3::Component& component = TheKit().rig.Component();
    for (auto _ : state)
    {
        Strova::u32 layers = 0;
        for (Strova::u32 pad = 0; pad < 16; ++pad)
            layers += OriscaX::CollectPadLayers(component, 36, pad).GetSize();
        benchmark::DoNotOptimize(layers);
    }
}
BENCHMARK(PerPadPasses);

void OneBucketedPass(benchmark::State& state)
{
    const SamplerV3::Component& component = TheKit().rig.Component();
    for (auto _ : state)
    {
        std::unordered_map<int, std::vector<const Group*>> byKey;
        for (const Group& group : component.groups)
            for (const Zone* z = group.zones.GetFirst(); z; z = z->GetNext())
            {
                const Strova::u32 range = OriscaX::GetKeyVelRange(*z);
                if (((range >> 8) & 0xFF) != 1) continue;
                auto& groups = byKey[int(range & 0xFF)];
                if (groups.empty() || groups.back() != &group) groups.push_back(&group);
            }
        Strova::u32 layers = 0;
        for (int pad = 0; pad < 16; ++pad)
            if (auto found = byKey.find(36 + pad); found != byKey.end()) layers += Strova::u32(found->second.size());
        benchmark::DoNotOptimize(layers);
    }
}
BENCHMARK(OneBucketedPass);
} // namespace
