// One group's render over spans of any length, as hosts and events cut them, through any of
// the 256 render variants (the input's reading in fuzz_spans.h): besides the outputs' bounds
// and values, every block of the group keeps one step phase below 4, the grid it renders pairs by.
#include "sampler_v3/fuzz/span_target.h"
#include "sampler_v3/tests/fake_sampler_engine.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::InitializeSpans();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto* engine = new (*Strova::Detail::kStandardAllocator) Testing::FakeSamplerEngine(Testing::FuzzNetwork());
    return Testing::SpansInput(engine, data, size,
                               [](Testing::FakeSamplerEngine& e)
                               {
                                   SamplerV3::ComponentImpl& c = e.GetComponent();
                                   auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
                                   return Testing::SpanTarget{c, g, static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(g, Testing::FuzzNoise()))};
                               });
}
