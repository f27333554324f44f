// The effect plug-in's replacing process, 256-frame stereo blocks, beside Debian's 3BandEQ
// (flat) called the same way by the same host. Custom main (no BENCHMARK_MAIN): the ratios.
#include "platform/vst/vst2.h"
#include "testing/bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

// The plug-in builds are left out with -DTESSALINE_VST=OFF, and what loads them with them.
#ifdef TESSALINE_VST_PRODUCT_FX
namespace
{
using namespace Platform::Vst2;

// The host's answer, effSetBlockSize, the buffers and each processReplacing call share this
// length; a longer call would run past the vectors.
constexpr std::int32_t kFrames = 256;

// Answers from constants alone, so a plug-in may call it from inside its entry, before `effect` is
// set.
intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void*, float)
{
    switch (opcode)
    {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return kFrames;
    default:
        return 0;
    }
}

struct Loaded
{
    explicit Loaded(const char* path)
    {
        // The handle is never closed, because `effect` needs the library's code mapped for the
        // rest of the run.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain")) : nullptr;
        // Older plug-ins export the entry as "main" only.
        if (library && !entry) entry = reinterpret_cast<EntryProc>(dlsym(library, "main"));
        effect = entry ? entry(&Host) : nullptr;
        if (!effect)
        {
            std::fprintf(stderr, "cannot load %s (install dpf-plugins-vst, scripts/setup)\n", path);
            std::abort();
        }
        Call(effOpen);
        // The rate travels in the float argument, which Call fixes at 0, hence the direct
        // dispatch. Rate and block size are set before the plug-in is switched on.
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Call(effSetBlockSize, kFrames);
        Call(effMainsChanged, 1);
        Call(effStartProcess);
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(kFrames, 0.0f);
            out[c].assign(kFrames, 0.0f);
            // A repeatable signal from -1.0 to 0.99, the same for both plug-ins: frame 6 gives 222
            // % 200 = 22, so -0.78 on the left, and 33, so -0.67, on the right.
            for (std::int32_t i = 0; i < kFrames; ++i)
                in[c][i] = float((i * 37 + c * 11) % 200) / 100.0f - 1.0f;
        }
    }
    void Call(std::int32_t opcode, intptr_t value = 0) { effect->dispatcher(effect, opcode, 0, value, nullptr, 0.0f); }
    void Block()
    {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        effect->processReplacing(effect, inputs, outputs, kFrames);
    }
    AEffect* effect = nullptr;
    std::vector<float> in[2], out[2];
};

Loaded& Ours()
{
    // Built on the first call, before the timed loop starts, and never deleted, so no plug-in
    // teardown runs at exit.
    static Loaded* loaded = new Loaded(TESSALINE_VST_PRODUCT_FX);
    return *loaded;
}

Loaded& Theirs()
{
    static Loaded* loaded = new Loaded("/usr/lib/vst/3BandEQ-vst.so");
    return *loaded;
}

void EffectBlock_Ours(benchmark::State& state)
{
    Loaded& plugin = Ours();
    for (auto _ : state)
    {
        plugin.Block();
        benchmark::DoNotOptimize(plugin.out[0][0]);
    }
}

void EffectBlock_ThreeBandEQ(benchmark::State& state)
{
    Loaded& plugin = Theirs();
    for (auto _ : state)
    {
        plugin.Block();
        benchmark::DoNotOptimize(plugin.out[0][0]);
    }
}

// Its initializer runs before main, so the cases are registered by the time RunWithRatios starts.
const bool registered = []
{
    std::vector<Testing::Case> cases{{"EffectBlock_Ours", &EffectBlock_Ours, {kFrames}},
                                     {"EffectBlock_ThreeBandEQ", &EffectBlock_ThreeBandEQ, {kFrames}}};
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->MinTime(0.1); });
    return true;
}();
} // namespace
#endif

// Stays outside the #ifdef so that the program still links when the plug-in builds are left out.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
