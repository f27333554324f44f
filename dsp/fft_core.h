#pragma once
#include "strova/core/types.h"

namespace DSP::Detail
{
// Complex FFT of N points (N a positive multiple of 16): interleaved data in natural order,
// transformed in place, unscaled both ways. Transforming allocates nothing; the caller
// gives N complex values of scratch. Immutable once made, so threads may share one.
class ComplexFFT
{
public:
    explicit ComplexFFT(Strova::u32 size);
    ~ComplexFFT();
    ComplexFFT(const ComplexFFT&) = delete;
    ComplexFFT& operator=(const ComplexFFT&) = delete;

    Strova::u32 GetSize() const { return m_size; }
    // Lanes per vector of the chosen kernels: 4 (SSE2), 8 (AVX2) or 16 (AVX-512).
    Strova::u32 GetLanes() const { return m_lanes; }

    // data and scratch hold 2 * N floats each, 16-byte aligned, and must not overlap.
    void Transform(float* data, float* scratch, bool backward) const;

    struct Stage
    {
        Strova::u32 radix;
        Strova::u32 m; // butterflies per stride
        Strova::u32 s; // stride in vectors
        const float* twiddles;
        const float* roots; // radix-th roots of unity, for radices without a kernel of their own
    };
    static constexpr Strova::u32 kMaxStages = 32;

    struct Layout
    {
        Strova::u32 size;
        Strova::u32 lanes;
        Strova::u32 stageCount;
        Stage stages[kMaxStages];
        const float* finalTwiddles;
    };
    using Kernel = void (*)(const Layout& layout, float* data, float* scratch, bool backward);

    // Forces the portable kernels, for tests that compare the paths (DSP::Simd::SetWidest caps the
    // width more finely).
    static void SetAvx2Allowed(bool allowed);

private:
    Strova::u32 m_size;
    Strova::u32 m_lanes;
    Layout m_layout;
    float* m_block;
    Kernel m_kernel;
};

ComplexFFT::Kernel GetSse2Kernel();
// Null when the processor or the build lacks AVX2 and FMA.
ComplexFFT::Kernel GetAvx2Kernel();
// Null when the processor or the build lacks AVX-512F.
ComplexFFT::Kernel GetAvx512Kernel();
} // namespace DSP::Detail
