/*
 * Swaps the sampler's kernel tables for functions that log their calls, so a test can check which
 * kernel ran, in what order and on which objects. A table slot holds its own instance of a
 * template, so the slot's number is compiled into the function and ends up in the log. Push writes
 * the log and Calls copies it out, both going by one shared counter. The kernels are plain
 * functions with no object behind them, so the log and the switch are static: keep one instance
 * alive at a time, whose constructor resets what the last one left.
 */
#pragma once
#include "sampler_v3/voice_block.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace Testing
{
// The six kernel tables of the sampler core, each entry recording its family, its index and
// its arguments, without allocating (the first kCapacity calls are kept). Installed for a
// scope. Lanes play until a test ends them: clear a lane's `alive`, or EndEveryLane. The
// activity entries run the real lane retirement with every envelope held in its attack.
class FakeVoiceKernels
{
public:
    enum Family
    {
        kTrigger,
        kProcess,
        kParameters,
        kRelease,
        kBlock,
        kActivity,
    };
    struct Call
    {
        Family family;
        Strova::u32 index;
        // Addresses of the arguments in parameter order, the rest null. Use them to compare
        // identity: a slice or trigger may be gone by the time a test reads the log.
        const void* args[4];
    };

    static constexpr std::size_t kCapacity = 4096;

    FakeVoiceKernels()
    {
        count().store(0);
        endEvery().store(false);
        SamplerV3::InstallKernels(&Tables());
    }
    // Removes whichever tables are installed, so with two instances alive the first to end would
    // take the other's tables away too.
    ~FakeVoiceKernels() { SamplerV3::InstallKernels(nullptr); }
    FakeVoiceKernels(const FakeVoiceKernels&) = delete;
    FakeVoiceKernels& operator=(const FakeVoiceKernels&) = delete;

    std::vector<Call> Calls() const
    {
        // The count runs on past the capacity, hence the clamp: after 5000 calls the first 4096
        // come back. The acquire pairs with the release in Push, which makes the entries below n
        // visible here.
        const std::size_t n = std::min<std::size_t>(count().load(std::memory_order_acquire), kCapacity);
        return std::vector<Call>(log().begin(), log().begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::vector<Call> Of(Family family) const
    {
        std::vector<Call> out;
        for (const Call& call : Calls())
            if (call.family == family) out.push_back(call);
        return out;
    }
    // Resets the count and leaves old entries to be overwritten. Call it while no kernel runs,
    // since a Push under way would store its n + 1 over the zero.
    void Forget() { count().store(0); }
    // From now on (until told otherwise) every activity pass ends every lane it sees.
    static void EndEveryLane(bool on) { endEvery().store(on, std::memory_order_release); }

private:
    static std::array<Call, kCapacity>& log()
    {
        static std::array<Call, kCapacity> calls;
        return calls;
    }
    static std::atomic<std::size_t>& count()
    {
        static std::atomic<std::size_t> n{0};
        return n;
    }
    static std::atomic<bool>& endEvery()
    {
        static std::atomic<bool> on{false};
        return on;
    }
    static void Push(const Call& call)
    {
        // The separate load and store assume one pushing thread at a time. The entry is written
        // before the count is released, so a reader that sees the new count also sees the entry.
        const std::size_t n = count().load(std::memory_order_relaxed);
        if (n < kCapacity) log()[n] = call;
        count().store(n + 1, std::memory_order_release);
    }
    template <Strova::u32 I> static void Trigger(SamplerV3::GroupImpl& g, SamplerV3::VoiceRef& v, const SamplerV3::ZoneImpl& z,
                                                 const SamplerV3::Trigger& t)
    {
        Push({kTrigger, I, {&g, &v, &z, &t}});
    }
    template <Strova::u32 I> static void Process(SamplerV3::GroupImpl& g, const SamplerV3::Slice& s)
    {
        Push({kProcess, I, {&g, &s, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Parameters(SamplerV3::GroupImpl& g)
    {
        Push({kParameters, I, {&g, nullptr, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Release(SamplerV3::VoiceBlockImpl& b)
    {
        Push({kRelease, I, {&b, nullptr, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Block(SamplerV3::GroupImpl& g, SamplerV3::VoiceBlockImpl& b, SamplerV3::Slice& s)
    {
        Push({kBlock, I, {&g, &b, &s, nullptr}});
    }
    // Lane retirement: lanes end once a test cleared their `alive`.
    template <Strova::u32 I> static Strova::u32 Activity(SamplerV3::VoiceManager& m, SamplerV3::VoiceBlockImpl& b)
    {
        Push({kActivity, I, {&m, &b, nullptr, nullptr}});
        // Done before the retirement below, so the lanes end in this same pass.
        if (endEvery().load(std::memory_order_acquire))
            for (Strova::s32& alive : b.alive)
                alive = 0;
        // Phase 0 against a hold end of 1 keeps the envelopes in their attack. Both are rewritten
        // at each pass, which undoes whatever a test set here.
        b.ampEnv.phase = Strova::Vec::F4(0.0f);
        b.ampEnvParams.holdEnd = Strova::Vec::F4(1.0f);
        return SamplerV3::RetireLanesRt(m, b);
    }

    template <std::size_t... I> static constexpr auto MakeTrigger(std::index_sequence<I...>)
    {
        // Expands to &Trigger<0>, &Trigger<1> and so on, so entry i logs index i.
        return std::array<SamplerV3::Kernels::TriggerFn, sizeof...(I)>{&Trigger<I>...};
    }
    template <std::size_t... I> static constexpr auto MakeProcess(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::ProcessFn, sizeof...(I)>{&Process<I>...};
    }
    template <std::size_t... I> static constexpr auto MakeParameters(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::ParametersFn, sizeof...(I)>{&Parameters<I>...};
    }
    template <std::size_t... I> static constexpr auto MakeRelease(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::ReleaseFn, sizeof...(I)>{&Release<I>...};
    }
    template <std::size_t... I> static constexpr auto MakeBlock(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::BlockFn, sizeof...(I)>{&Block<I>...};
    }
    template <std::size_t... I> static constexpr auto MakeActivity(std::index_sequence<I...>)
    {
        return std::array<SamplerV3::Kernels::ActivityFn, sizeof...(I)>{&Activity<I>...};
    }

    static const SamplerV3::Kernels& Tables()
    {
        static const auto trigger = MakeTrigger(std::make_index_sequence<256>());
        static const auto process = MakeProcess(std::make_index_sequence<256>());
        // 128 entries cover what the render tests' 0x7F mask can yield when they index their own
        // parameter table.
        static const auto parameters = MakeParameters(std::make_index_sequence<128>());
        static const auto release = MakeRelease(std::make_index_sequence<256>());
        static const auto block = MakeBlock(std::make_index_sequence<256>());
        static const auto activity = MakeActivity(std::make_index_sequence<16>());
        // The struct keeps bare pointers into the six arrays, so they are static as well and are
        // built before it.
        static const SamplerV3::Kernels kernels{trigger.data(), process.data(), parameters.data(),
                                                release.data(), block.data(),   activity.data()};
        return kernels;
    }
};
} // namespace Testing
