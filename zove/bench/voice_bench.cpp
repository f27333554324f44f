// Parameter writes from several threads at once, beside the same writes under a mutex; and
// voice starts and ends through the voice manager, beside a plain free list of voices.
#include "testing/bench_ratio.h"
#include "zove/param.h"
#include "zove/voice_manager.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

namespace
{
Zove::Param::Allocation& SharedStorage()
{
    static Zove::Param::Allocation* storage = []
    {
        auto* s = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(8);
        s->RetainAtomic();
        Zove::Core::Access access;
        for (Strova::u32 i = 0; i < 8; ++i)
            s->AddParam(access, static_cast<Strova::u8>(1u << i), Strova::Key(i + 1),
                        new (*Strova::Detail::kStandardAllocator) Zove::Param::Properties());
        return s;
    }();
    return *storage;
}

// Each thread writes its own parameter; all of them mark the same changed byte and counter.
void SetValueMT_Ours(benchmark::State& state)
{
    const Zove::Param::Allocation& storage = SharedStorage();
    const Strova::u32 index = static_cast<Strova::u32>(state.thread_index()) & 7;
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        benchmark::DoNotOptimize(storage.SetValueMT(index, DSP::Integral32(value)));
    }
    state.SetItemsProcessed(state.iterations());
}

struct Locked
{
    std::mutex mutex;
    DSP::Integral32 values[8];
    Strova::u8 changed = 0;
    Strova::u32 counter = 0;
};

void SetValueMT_Mutex(benchmark::State& state)
{
    static Locked shared;
    const Strova::u32 index = static_cast<Strova::u32>(state.thread_index()) & 7;
    float value = 0.0f;
    for (auto _ : state)
    {
        value += 1.0f;
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.values[index] == DSP::Integral32(value)) continue;
        shared.values[index] = value;
        shared.changed = static_cast<Strova::u8>(shared.changed | (1u << index));
        ++shared.counter;
    }
    state.SetItemsProcessed(state.iterations());
}

struct Block : Zove::VoiceManagerBase::AbstractVoiceBlock
{
    void OnEndLane(Strova::u32 lane) { plays[lane] = false; }
    bool OnLanePlays(Strova::u32 lane) const { return plays[lane]; }
    bool plays[4] = {};
};

// A note's worth of work: start a chord of voices under one owner, let them end, and run the
// activity pass that hands their blocks back.
void VoiceManager_Ours(benchmark::State& state)
{
    const Strova::u32 chord = static_cast<Strova::u32>(state.range(0));
    Zove::VoiceManager<Block> manager;
    manager.Allocate(64);
    Zove::VoiceManagerBase::BlockList owner;
    for (auto _ : state)
    {
        for (Strova::u32 i = 0; i < chord; ++i)
        {
            auto* voice = manager.AcquireVoice(owner, 1);
            static_cast<Block*>(voice->block)->plays[voice->lane] = false;
        }
        for (auto* block = owner.GetFirst(); block;)
        {
            auto* next = block->GetNext();
            Zove::VoiceManager<Block>::ProcessActivity<true>::Run(manager, *block);
            block = next;
        }
        benchmark::DoNotOptimize(manager.activeCount);
    }
    state.SetItemsProcessed(state.iterations() * chord);
}

// The same with single voices on a stack of free indices and a list of playing ones.
void VoiceManager_FreeList(benchmark::State& state)
{
    const Strova::u32 chord = static_cast<Strova::u32>(state.range(0));
    std::vector<Strova::u32> free(64), playing;
    playing.reserve(64);
    for (Strova::u32 i = 0; i < 64; ++i)
        free[i] = 63 - i;
    std::vector<bool> plays(64);
    for (auto _ : state)
    {
        for (Strova::u32 i = 0; i < chord; ++i)
        {
            const Strova::u32 voice = free.back();
            free.pop_back();
            plays[voice] = false;
            playing.push_back(voice);
        }
        for (std::size_t i = playing.size(); i-- > 0;)
            if (!plays[playing[i]])
            {
                free.push_back(playing[i]);
                playing[i] = playing.back();
                playing.pop_back();
            }
        benchmark::DoNotOptimize(playing.size());
    }
    state.SetItemsProcessed(state.iterations() * chord);
}
} // namespace

BENCHMARK(SetValueMT_Ours)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(SetValueMT_Mutex)->Threads(1)->Threads(2)->Threads(4);
BENCHMARK(VoiceManager_Ours)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(VoiceManager_FreeList)->Arg(1)->Arg(4)->Arg(16);

int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
