// The older sampler's group render over spans of any length, as hosts and events cut them,
// through any of the 256 render variants (the input's reading in fuzz_spans.h): besides the
// outputs' bounds and values, every block keeps a step phase below 4.
#include "sampler/engine.h"
#include "sampler/kernels.h"
#include "sampler/tests/support.h"
#include "sampler_v3/fuzz/fuzz_spans.h"

#include <cstdint>

namespace
{
using F4 = Strova::Vec::F4;

struct Target
{
    Sampler::ComponentImpl& c;
    const Sampler::SampleRef& ref;
    Sampler::GroupImpl& g = static_cast<Sampler::GroupImpl&>(*c.groups.GetFirst());

    void Refreshed()
    {
        g.matrixRt = nullptr;
        g.flags.modEnvsUsed = g.flags.lfosUsed = 3;
    }

    void Start(std::uint8_t op, float pitch)
    {
        Sampler::Trigger t;
        t.pitch = pitch;
        g.CreateVoice(*g.access, op, ref, t);
    }
    void Edit(const Testing::SpanEdit& e) { e.To(g.pitch, g.amplitude, g.effectValues); }
    void Glide(float pitch)
    {
        if (!g.blocks.Empty()) static_cast<Sampler::VoiceBlock&>(*g.blocks.GetFirst()).ChangePitchRt(*g.access, F4(pitch));
    }
    void Render(Strova::u32 frames, Strova::u32 variant, float* const* out)
    {
        const Sampler::BufferInfo info{F4(2.0f), c.effectScratch, out[0], out[1], out[2], out[3], out[4], out[5]};
        Sampler::GetKernels().render[variant](g, info, frames);
        for (auto* item = g.blocks.GetFirst(); item; item = item->GetNext())
            Testing::FuzzCheck(static_cast<const Sampler::VoiceBlock&>(*item).stepPhase < 4);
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
    Sampler::Class& kind = SamplerV2Test::ClassOf<&Testing::FakeSlicerEngine::ConfigureFull>();
    auto* engine = new (*Strova::Detail::kStandardAllocator) Testing::FakeSlicer(Testing::FuzzNetwork(), kind);
    static const Sampler::SampleRef ref(Testing::FuzzNoise());
    return Testing::SpansInput(engine, data, size, [](Testing::FakeSlicer& e) { return Target{e.GetComponent(), ref}; });
}
