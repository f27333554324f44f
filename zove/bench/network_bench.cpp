// A chain of N modules, each adding into its stereo output, run once per block by the
// compiled processor, beside the same work as a plain array of function calls; and the cost
// of compiling such a network.
#include "testing/bench_ratio.h"
#include "zove/core_network.h"
#include "zove/event_stream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// The network's buffer size variable, the frame count passed to Process and the buffers of the
// plain calls all use this value, so both sides handle the same amount of data.
constexpr unsigned kFrames = 128;

// Overwrites out. Each frame is read before it is written, so in and out may be the same buffer.
// Fed back on itself the value climbs 0, 0.25, 0.375 and settles at 0.5, so long runs stay
// bounded.
void Mix(const float* in, float* out, unsigned frames)
{
    for (unsigned f = 0; f < frames; ++f)
        out[f] = in[f] * 0.5f + 0.25f;
}

class Stage : public Zove::Core::Module
{
public:
    explicit Stage(Zove::Core::Network& network) : Zove::Core::Module(network) {}
    void OnSetMainThread() override {}
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override { info.processFunction = &Run; }

    static void Run(unsigned frames, TProcessInfo<false>& info)
    {
        auto* out = static_cast<Zove::StereoStream*>(info.outputs[0]);
        // The first stage has no input and reads its own left channel. The first Mix then works in
        // place and the second reads its result: from 0, left becomes 0.25 and right 0.375.
        const float* in = info.numInputs ? static_cast<Zove::StereoStream*>(info.inputs[0])->left : out->left;
        Mix(in, out->left, frames);
        Mix(in, out->right, frames);
    }
};

class Chain : public Zove::Core::Network
{
public:
    explicit Chain(int n)
    {
        // Registration comes first: SetVariable reaches the default streams registered by then,
        // and the pin constructor dereferences the class entry it looks up.
        RegisterStream<Zove::EventStream>();
        RegisterStream<Zove::StereoStream>();
        SetVariable(Zove::kBufferSize, DSP::Integral32(kFrames));
        Zove::Core::Pin* previous = nullptr;
        for (int i = 0; i < n; ++i)
        {
            auto* stage = new (*Strova::Detail::kStandardAllocator) Stage(*this);
            stages.emplace_back(stage);
            Zove::Core::Access& access = stage->GetOwnAccess();
            if (previous)
            {
                auto* in = new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(access, true);
                previous->AddDestination(access, *in);
            }
            previous = new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(access, false);
        }
        // Parsing walks from forced modules back through their sources, so forcing the last stage
        // reaches the whole chain. Needs n of at least 1, since back() on an empty vector is
        // undefined.
        stages.back()->ForceActive(true);
        Refresh();
    }
    std::vector<Strova::Reference<Stage, false>> stages;
};

void Network_Ours(benchmark::State& state)
{
    Strova::Reference<Chain, false> chain(new (*Strova::Detail::kStandardAllocator) Chain(int(state.range(0))));
    for (auto _ : state)
        chain->Process(kFrames);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same work with nothing between the calls: buffers in an array, one call each.
void Network_Calls(benchmark::State& state)
{
    const int n = int(state.range(0));
    // Left takes floats 0 to 127 of a buffer and right 128 to 255.
    std::vector<std::vector<float>> buffers(size_t(n), std::vector<float>(2 * kFrames));
    using Fn = void (*)(const float*, float*, float*, unsigned);
    std::vector<Fn> calls(size_t(n), [](const float* in, float* l, float* r, unsigned frames)
                          {
                              Mix(in, l, frames);
                              Mix(in, r, frames);
                          });
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            // Call 0 works in place on its own left half, like a stage without input; call 3 reads
            // the left half of buffer 2.
            const float* in = buffers[size_t(i ? i - 1 : 0)].data();
            calls[size_t(i)](in, buffers[size_t(i)].data(), buffers[size_t(i)].data() + kFrames, kFrames);
        }
        benchmark::DoNotOptimize(buffers.back().data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Ordering and compiling: every stage asks for a new processor.
void Compile_Ours(benchmark::State& state)
{
    Strova::Reference<Chain, false> chain(new (*Strova::Detail::kStandardAllocator) Chain(int(state.range(0))));
    for (auto _ : state)
    {
        // Sets the network's mark but no stage's. The stream hashes stay equal, so the loop times
        // parsing, ordering and building entries without OnConnect calls.
        chain->updateFlags |= 1;
        chain->Refresh();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(Network_Ours)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Network_Calls)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(Compile_Ours)->Arg(10)->Arg(100)->Arg(1000);

int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
