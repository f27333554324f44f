#pragma once
#include "sampler/voice_pool.h"
#include "sampler/tests/fake_sampler_v2_kernels.h"
#include "zirv/phrase_player.h"
#include "zirv/tests/support.h"

#include <vector>

namespace ZirvTest
{
using Family = Testing::FakeSamplerV2Kernels::Family;
using Zirv::EngineImpl;

// A slicer whose voice kernels record each start: notes go through the sampler's command ring
// and event handlers to the note map, one block each.
struct MapRig
{
    Testing::FakeSamplerV2Kernels kernels;
    Rig rig;

    Zirv::Engine& Engine() const { return *rig.engine; }
    Sampler::GroupImpl& Slice(u32 i) const { return static_cast<Sampler::GroupImpl&>(rig.GroupAt(i)); }
    // Slice numbers (from 1) of the voices started since the last call.
    std::vector<u32> Started()
    {
        std::vector<u32> out;
        for (u32 i = 0; i < std::min(kernels.Count(), Testing::FakeSamplerV2Kernels::kRoom); ++i)
            if (kernels.At(i).family == Family::Trigger)
                for (u32 s = 0; s < rig.Component().groups.GetCount(); ++s)
                    if (kernels.At(i).group == &Slice(s)) out.push_back(s + 1);
        kernels.Clear();
        return out;
    }
    // Release kernel calls for the slice's blocks since the last Started or Released.
    u32 Released(const Sampler::GroupImpl& g)
    {
        u32 n = 0;
        for (u32 i = 0; i < std::min(kernels.Count(), Testing::FakeSamplerV2Kernels::kRoom); ++i)
            n += kernels.At(i).family == Family::Release && kernels.At(i).group == &g ? 1 : 0;
        kernels.Clear();
        return n;
    }
    // Lanes of the slice still in their attack: started, neither released nor choked.
    static u32 Sounding(const Sampler::GroupImpl& g)
    {
        u32 n = 0;
        for (auto* b = g.blocks.GetFirst(); b; b = b->GetNext())
        {
            const auto& block = static_cast<const Sampler::VoiceBlock&>(*b);
            for (u32 lane = 0; lane < 4; ++lane)
                n += block.laneBusy[lane] && block.ampEnv.phase[int(lane)] < block.ampEnvParams.holdEnd[int(lane)] ? 1 : 0;
        }
        return n;
    }
    void Note(u8 key, float velocity = 0.8f)
    {
        rig.engine->PlayNote(key, velocity);
        rig.Run();
    }
    void Off(u8 key)
    {
        rig.engine->ReleaseNote(key);
        rig.Run();
    }
    // Slice numbers the keys from..to start, one key at a time (0: none).
    std::vector<u32> Keys(u8 from, u8 to)
    {
        std::vector<u32> out;
        Started();
        for (u32 k = from; k <= to; ++k)
        {
            Note(u8(k));
            const std::vector<u32> s = Started();
            out.push_back(s.empty() ? 0 : s.back());
            Off(u8(k));
        }
        return out;
    }
    // The current note map, built by the last block's refresh.
    Sampler::Map& Current() const { return rig.Component().GetCurrentMap(); }
    template <class T> T& CurrentAs() const { return dynamic_cast<T&>(Current()); }
};
} // namespace ZirvTest
