#pragma once
#include "sampler_v3/engine_granular.h"

#include <utility>

namespace SamplerV3
{
// Each start draws the lane's next random number, places the grain at the scan position
// scattered by the jitter and clamped to the sample, and points both readers of the grain
// there, reading forwards at the voice's pitch up to the sample's last frame.
template <bool... kFlags> void Granular::VoiceBlockX::Trigger(VoiceBlockX& b)
{
    static_assert(sizeof...(kFlags) == 8);
    constexpr bool flags[8] = {kFlags...};
    if constexpr (!(kFlags || ...)) return;
    alignas(16) float scan[4], last[4], rate[4], pitch[4], jitter[4];
    b.scanPosition.Store(scan);
    b.lastFrame.Store(last);
    b.sourceRate.Store(rate);
    b.pitch.Store(pitch);
    b.jitterAmount.Store(jitter);
    [&]<std::size_t... kIndex>(std::index_sequence<kIndex...>)
    {
        auto start = [&](u32 flag)
        {
            const u32 lane = flag & 3;
            DSP::SamplePlayerV4& left = b.readers[flag < 4 ? 0 : 2];
            DSP::SamplePlayerV4& right = b.readers[flag < 4 ? 1 : 3];
            b.seeds[lane] = b.seeds[lane] * 1103515245u + 12345u;
            const float r = static_cast<float>(static_cast<Strova::s32>(b.seeds[lane])) * 2.32835e-10f;
            float s = (r * static_cast<float>(b.grainLength[lane])) * jitter[lane] + scan[lane];
            s = s > 0.0f ? s : 0.0f;
            s = s < last[lane] ? s : last[lane];
            DSP::SamplePlayerV4* both[2] = {&left, &right};
            for (u32 side = 0; side < 2; ++side)
            {
                DSP::SamplePlayerV4& reader = *both[side];
                reader.rate[lane] = rate[lane];
                reader.dataLeft[lane] = b.channels[lane][side];
                reader.dataRight[lane] = b.channels[lane][side];
                reader.lower[lane] = s;
                reader.upper[lane] = last[lane];
                reader.reverse[lane] = 0;
                reader.forward[lane] = 0xFFFFFFFFu;
                reader.increment[lane] = pitch[lane] * rate[lane] * reader.rateReciprocal;
                reader.position[lane] = s;
            }
        };
        ((flags[kIndex] ? start(kIndex) : void()), ...);
    }(std::make_index_sequence<8>());
}
} // namespace SamplerV3
