#pragma once
#include <cstddef>
#include <random>
#include <vector>

namespace Testing
{
// n frames of uniform noise in -amplitude..amplitude, the same for the same seed.
inline std::vector<float> Noise(std::size_t n, float amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}
} // namespace Testing
