#pragma once
#include "sampler/kernels.h"

#include <atomic>
#include <utility>

namespace Testing
{
// The older sampler's voice start, release, group render and block render tables, recording
// family, index and arguments into fixed room (no allocation), installed for the object's
// lifetime. The group render entries call each block's bound render kernel with the span, as
// the block loop's render path does; the block entries set each lane's alive mask: busy and
// not in `ended` (bit per lane, by block number). Started lanes are in their attack (phase 0,
// output 1). Header only; one instance at a time.
class FakeSamplerV2Kernels
{
public:
    enum class Family : Strova::u8
    {
        Trigger,
        Release,
        Render,
        Block,
    };
    struct Record
    {
        Family family;
        Strova::u32 index;
        const void* group;
        const void* block;
        Strova::u32 lane;
        Strova::u32 frames;
    };
    static constexpr Strova::u32 kRoom = 512;

    FakeSamplerV2Kernels()
    {
        Fill(std::make_integer_sequence<Strova::u32, 256>());
        Current() = this;
        Sampler::InstallKernels(&tables);
    }
    ~FakeSamplerV2Kernels()
    {
        Sampler::InstallKernels(nullptr);
        Current() = nullptr;
    }
    FakeSamplerV2Kernels(const FakeSamplerV2Kernels&) = delete;
    FakeSamplerV2Kernels& operator=(const FakeSamplerV2Kernels&) = delete;

    Strova::u32 Count() const { return count.load(std::memory_order_acquire); }
    const Record& At(Strova::u32 i) const { return records[i]; }
    // The last record of a family, or null.
    const Record* Last(Family family) const
    {
        for (Strova::u32 i = std::min(Count(), kRoom); i-- > 0;)
            if (records[i].family == family) return &records[i];
        return nullptr;
    }
    Strova::u32 CountOf(Family family) const
    {
        Strova::u32 n = 0;
        for (Strova::u32 i = 0; i < std::min(Count(), kRoom); ++i)
            n += records[i].family == family ? 1 : 0;
        return n;
    }
    void Clear() { count.store(0, std::memory_order_release); }

    Sampler::Kernels tables{};
    Record records[kRoom];
    std::atomic<Strova::u32> count{0};
    Strova::u8 ended[64] = {};

private:
    static FakeSamplerV2Kernels*& Current()
    {
        static FakeSamplerV2Kernels* current = nullptr;
        return current;
    }
    void Add(const Record& r)
    {
        const Strova::u32 n = count.load(std::memory_order_relaxed);
        if (n < kRoom) records[n] = r;
        count.store(n + 1, std::memory_order_release);
    }
    template <Strova::u32 kIndex>
    static void OnTrigger(Sampler::GroupImpl& g, Zove::VoiceManagerBase::VoiceRef& voice, const Sampler::SampleRef&,
                          const Sampler::Trigger&)
    {
        auto& b = static_cast<Sampler::VoiceBlock&>(*voice.block);
        const Strova::u32 lane = voice.lane;
        Current()->Add({Family::Trigger, kIndex, &g, &b, lane, 0});
        // A started lane's envelope is in its attack: it sounds until its render ends it.
        b.ampEnv.phase.Set(static_cast<int>(lane), 0.0f);
        b.ampEnv.level.Set(static_cast<int>(lane), 1.0f);
    }
    template <Strova::u32 kIndex> static void OnRelease(Sampler::GroupImpl& g, Sampler::VoiceBlock& b)
    {
        Current()->Add({Family::Release, kIndex, &g, &b, 0, 0});
    }
    template <Strova::u32 kIndex>
    static void OnRender(Sampler::GroupImpl& g, const Sampler::BufferInfo& info, Strova::u32 frames)
    {
        Current()->Add({Family::Render, kIndex, &g, nullptr, 0, frames});
        for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
        {
            auto& block = static_cast<Sampler::VoiceBlock&>(*b);
            Sampler::BufferInfo local = info;
            if (block.renderKernel) block.renderKernel(g, block, local, frames);
        }
    }
    template <Strova::u32 kIndex>
    static void OnBlock(Sampler::GroupImpl& g, Sampler::VoiceBlock& b, Sampler::BufferInfo&, Strova::u32 frames)
    {
        FakeSamplerV2Kernels& self = *Current();
        self.Add({Family::Block, kIndex, &g, &b, 0, frames});
        const Strova::u8 ended = b.index < 64 ? self.ended[b.index] : 0;
        for (Strova::u32 lane = 0; lane < 4; ++lane)
            b.laneAlive[lane] = b.laneBusy[lane] && !((ended >> lane) & 1) ? -1 : 0;
    }
    template <Strova::u32... kIndex> void Fill(std::integer_sequence<Strova::u32, kIndex...>)
    {
        ((tables.trigger[kIndex] = &OnTrigger<kIndex>), ...);
        ((tables.release[kIndex] = &OnRelease<kIndex>), ...);
        ((tables.render[kIndex] = &OnRender<kIndex>), ...);
        ((tables.block[kIndex] = &OnBlock<kIndex>), ...);
    }
};
} // namespace Testing
