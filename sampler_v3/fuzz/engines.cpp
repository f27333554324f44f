// The spans of spans.cpp through the two playback engines that render their voices themselves:
// the first byte of the input picks the granular or the time-stretch engine, the rest is read
// as spans.cpp reads its input. The time-stretch voices play the finished analysis, so that
// an input plays the same on every run.
#include "drenn/drenn.h"
#include "sampler_v3/engine_drenn.h"
#include "sampler_v3/engine_granular.h"
#include "sampler_v3/fuzz/span_target.h"
#include "sampler_v3/tests/fake_sampler_engine.h"
#include "strova/system/base/thread.h"

#include <cstdint>

namespace
{
struct EngineTarget : Testing::SpanTarget
{
    bool stretched;

    void Refreshed()
    {
        SpanTarget::Refreshed();
        // The time-stretch engine keeps the zone's analysis as its data.
        const Strova::Object* data = zone.engineData.GetObject();
        if (!stretched || !data) return;
        const auto& analysis = static_cast<const Drenn::Analysis&>(*data);
        while (!analysis.GetProgress().IsDone())
            Strova::System::SuspendThread(1);
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::InitializeSpans();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool stretched = data[0] & 1;
    const Strova::Key key = stretched ? SamplerV3::DrennEngine::kKey : SamplerV3::Granular::kKey;
    auto* engine = new (*Strova::Detail::kStandardAllocator) Testing::FakeSamplerEngine(Testing::FuzzNetwork());
    return Testing::SpansInput(engine, data + 1, size - 1,
                               [key, stretched](Testing::FakeSamplerEngine& e)
                               {
                                   SamplerV3::ComponentImpl& c = e.GetComponent();
                                   auto& g = static_cast<SamplerV3::GroupImpl&>(*c.groups.GetFirst());
                                   g.SetEngine(key.value);
                                   auto& zone = static_cast<SamplerV3::ZoneImpl&>(SamplerV3::Zone::Create(g, Testing::FuzzNoise()));
                                   return EngineTarget{{c, g, zone}, stretched};
                               });
}
