/*
 * Fills the sampler's kernel tables with function templates stamped out once per index, so a call
 * through slot 37 of a table logs index 37 and the addresses of its arguments. Construction
 * empties the log and installs the tables, and destruction installs null. Log and tables are
 * function-local statics shared by all instances, so recorded calls outlive the object until the
 * next one is built. The entries do no sampler work of their own.
 */
#pragma once
#include "sampler_v3/kernels.h"

#include <array>
#include <utility>
#include <vector>

namespace Testing
{
// The six kernel tables of the sampler core, each entry recording its family, its index and
// its arguments. Installed for a scope; main thread only (the audio-thread tests run the
// blocks on the test's thread).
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
    // The arguments are kept as bare addresses in parameter order, with null in the unused places.
    // They serve to tell which object was passed; what they point to may have changed or ended
    // since the call.
    struct Call
    {
        Family family;
        Strova::u32 index;
        const void* args[4];
    };

    // Keep one alive at a time: a second would wipe the first one's log, and whichever ended first
    // would install null for both.
    FakeVoiceKernels()
    {
        log().clear();
        SamplerV3::InstallKernels(&Tables());
    }
    ~FakeVoiceKernels() { SamplerV3::InstallKernels(nullptr); }
    FakeVoiceKernels(const FakeVoiceKernels&) = delete;
    FakeVoiceKernels& operator=(const FakeVoiceKernels&) = delete;

    // This is the live log, which grows with later calls; Of returns a copy that stays as it was.
    const std::vector<Call>& Calls() const { return log(); }
    std::vector<Call> Of(Family family) const
    {
        std::vector<Call> out;
        for (const Call& call : log())
            if (call.family == family) out.push_back(call);
        return out;
    }

private:
    static std::vector<Call>& log()
    {
        static std::vector<Call> calls;
        return calls;
    }
    template <Strova::u32 I> static void Trigger(SamplerV3::GroupImpl& g, SamplerV3::VoiceRef& v, const SamplerV3::Zone& z,
                                                 const SamplerV3::Trigger& t)
    {
        log().push_back({kTrigger, I, {&g, &v, &z, &t}});
    }
    template <Strova::u32 I> static void Process(SamplerV3::GroupImpl& g, SamplerV3::Slice& s)
    {
        log().push_back({kProcess, I, {&g, &s, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Parameters(SamplerV3::GroupImpl& g)
    {
        log().push_back({kParameters, I, {&g, nullptr, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Release(SamplerV3::VoiceBlockImpl& b)
    {
        log().push_back({kRelease, I, {&b, nullptr, nullptr, nullptr}});
    }
    template <Strova::u32 I> static void Block(SamplerV3::GroupImpl& g, SamplerV3::VoiceBlockImpl& b, SamplerV3::Slice& s)
    {
        log().push_back({kBlock, I, {&g, &b, &s, nullptr}});
    }
    // Keeps every lane: the lanes stay until a test ends them.
    template <Strova::u32 I> static Strova::u32 Activity(SamplerV3::VoiceManager& m, SamplerV3::VoiceBlockImpl& b)
    {
        log().push_back({kActivity, I, {&m, &b, nullptr, nullptr}});
        // The caller gets back the value it used as the index: entry 5 returns 5, binary 0101.
        return I;
    }

    // The pack expands in order, so element k holds the entry built with I = k; the recorded index
    // relies on this.
    template <std::size_t... I> static constexpr auto MakeTrigger(std::index_sequence<I...>)
    {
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

    // Kernels receives bare data pointers, so the arrays are static to outlive it and stand before
    // it to be built first. No sizes go along: an index must stay below 128 for parameters, 16 for
    // activity and 256 for the others.
    static const SamplerV3::Kernels& Tables()
    {
        static const auto trigger = MakeTrigger(std::make_index_sequence<256>());
        static const auto process = MakeProcess(std::make_index_sequence<256>());
        static const auto parameters = MakeParameters(std::make_index_sequence<128>());
        static const auto release = MakeRelease(std::make_index_sequence<256>());
        static const auto block = MakeBlock(std::make_index_sequence<256>());
        static const auto activity = MakeActivity(std::make_index_sequence<16>());
        static const SamplerV3::Kernels kernels{trigger.data(), process.data(), parameters.data(),
                                                release.data(), block.data(),   activity.data()};
        return kernels;
    }
};
} // namespace Testing
