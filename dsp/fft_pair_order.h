#pragma once

namespace DSP::Detail
{
// The pair each lane of an eight-lane vector holds after the FFT's two-shuffle deinterleave
// (Simd::Avx2::LoadPairs); the transform's last twiddles follow the same order.
inline constexpr int kEightLanePairOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
} // namespace DSP::Detail
