#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace Testing
{
// The largest absolute difference between two renderings, over the length of the first.
inline float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
} // namespace Testing
