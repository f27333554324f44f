#pragma once
#include "strova/core/types.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DspTest
{
struct StereoOut
{
    std::vector<float> left, right;
};

// Feeds the two channels to process(frames, inL, inR, outL, outR) in blocks of `block` frames.
template <class Process>
StereoOut RunBlocks(Process&& process, const std::vector<float>& left, const std::vector<float>& right,
                    Strova::u32 block)
{
    StereoOut out{std::vector<float>(left.size()), std::vector<float>(left.size())};
    for (std::size_t i = 0; i < left.size(); i += block)
    {
        const Strova::u32 n = static_cast<Strova::u32>(std::min<std::size_t>(block, left.size() - i));
        process(n, &left[i], &right[i], &out.left[i], &out.right[i]);
    }
    return out;
}
// The largest difference between two renderings of the same length, over both channels.
inline float WorstDifference(const StereoOut& a, const StereoOut& b)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return worst;
}
} // namespace DspTest
