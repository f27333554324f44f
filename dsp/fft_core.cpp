#include "dsp/fft_core.h"

#include "dsp/fft_pair_order.h"
#include "dsp/simd_dispatch.h"
#include "dsp/simd_sse2.h"
#include "strova/core/allocator.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace DSP::Detail
{
namespace
{
namespace Sse2
{
using Traits = DSP::Simd::Sse2;
#include "dsp/fft_kernels.h"
} // namespace Sse2

[[noreturn]] void RefuseSize(Strova::u32 size)
{
    std::fprintf(stderr, "DSP::FFT: %u points is not a positive multiple of 16\n", size);
    std::abort();
}

// Odd factors first (their pass cannot run in place), then powers of two: radix 8 for fewer
// passes over the data, a 4 or a 2 for what is left (radix 16 spills even with 32 registers and
// was slower than the extra pass at every size measured). With 16 registers a radix-8 pass is
// cheapest last, where it has no twiddles; with 32 the 8s stay first.
Strova::u32 Factorise(Strova::u32 n, Strova::u32* radices, bool eightLast)
{
    Strova::u32 count = 0, twos = 0;
    while (n % 2 == 0)
    {
        n /= 2;
        ++twos;
    }
    for (Strova::u32 f = 3; n > 1; f += 2)
    {
        if (f * f > n) f = n;
        while (n % f == 0)
        {
            radices[count++] = f;
            n /= f;
        }
    }
    const Strova::u32 first = count;
    for (; twos >= 3 && twos != 4; twos -= 3)
        radices[count++] = 8;
    for (; twos >= 2; twos -= 2)
        radices[count++] = 4;
    if (twos) radices[count++] = 2;
    // A power-of-two part of 512 with 16 registers: 4, 4, 4, 8 ran 12 % faster than 8, 8, 8 (AVX2 at
    // 4096 points; no slower with SSE2 at 2048). Other parts keep their 8s: 8, 8, 4, 8 beat
    // 4, 4, 4, 4, 8 by 15 % at 16384 points, and 8, 8 or 8, 4, 8 tied with 4s only.
    if (eightLast && count == first + 3 && radices[first] == 8 && radices[first + 1] == 8 &&
        radices[count - 1] == 8)
    {
        radices[first] = radices[first + 1] = radices[first + 2] = 4;
        radices[count++] = 8;
        return count;
    }
    if (eightLast && count > first && radices[first] == 8 && radices[count - 1] != 8)
    {
        for (Strova::u32 i = first; i + 1 < count; ++i)
            radices[i] = radices[i + 1];
        radices[count - 1] = 8;
    }
    return count;
}

// e^(-2 pi i k / n), reduced first so large products lose no accuracy.
void Root(Strova::u64 k, Strova::u64 n, float* out)
{
    double a = 2.0 * M_PI * static_cast<double>(k % n) / static_cast<double>(n);
    out[0] = static_cast<float>(std::cos(a));
    out[1] = static_cast<float>(-std::sin(a));
}
} // namespace

ComplexFFT::Kernel GetSse2Kernel() { return &Sse2::FftKernels<Sse2::Traits>::Run; }

void ComplexFFT::SetAvx2Allowed(bool allowed) { DSP::Simd::SetAvx2Allowed(allowed); }

ComplexFFT::ComplexFFT(Strova::u32 size) : m_size(size), m_layout(), m_block(nullptr)
{
    if (size == 0 || size % 16 != 0) RefuseSize(size);
    // Each width needs N / lanes to be a multiple of the lanes for its final step.
    Kernel avx512 = DSP::Simd::UseAvx512() && size % 256 == 0 ? GetAvx512Kernel() : nullptr;
    Kernel avx2 = DSP::Simd::UseAvx2() && size % 64 == 0 ? GetAvx2Kernel() : nullptr;
    m_lanes = avx512 ? 16 : avx2 ? 8 : 4;
    m_kernel = avx512 ? avx512 : avx2 ? avx2 : GetSse2Kernel();

    const Strova::u32 l = size / m_lanes;
    Strova::u32 radices[kMaxStages];
    const Strova::u32 count = Factorise(l, radices, m_lanes < 16);

    // Stage twiddles, roots of the generic radices, then the final step's vectors.
    std::size_t floats = 2 * std::size_t(l) * (m_lanes - 1);
    for (Strova::u32 i = 0, n = l; i < count; n /= radices[i], ++i)
        floats += 2 * std::size_t(n / radices[i]) * (radices[i] - 1) + 2 * radices[i];
    // Room to start the vector table on a 64-byte boundary, as the block does.
    m_block = static_cast<float*>(
        Strova::Detail::AllocateOrDie(*Strova::Detail::kStandardAllocator, (floats + 32) * sizeof(float)));
    float* cursor =
        reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(m_block) + 63) & ~std::uintptr_t(63));

    m_layout.size = size;
    m_layout.lanes = m_lanes;
    m_layout.stageCount = count;
    for (Strova::u32 i = 0, n = l, s = 1; i < count; ++i)
    {
        Stage& st = m_layout.stages[i];
        st.radix = radices[i];
        st.m = n / st.radix;
        st.s = s;
        st.twiddles = cursor;
        for (Strova::u32 p = 0; p < st.m; ++p)
            for (Strova::u32 j = 1; j < st.radix; ++j, cursor += 2)
                Root(Strova::u64(p) * j, n, cursor);
        st.roots = cursor;
        for (Strova::u32 t = 0; t < st.radix; ++t, cursor += 2)
            Root(t, st.radix, cursor);
        n = st.m;
        s *= st.radix;
    }
    cursor = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(cursor) + 63) & ~std::uintptr_t(63));
    m_layout.finalTwiddles = cursor;
    // Lane j of the last step holds pair order[j] of its group.
    for (Strova::u32 g = 0; g < l / m_lanes; ++g)
        for (Strova::u32 k = 1; k < m_lanes; ++k, cursor += 2 * m_lanes)
            for (Strova::u32 j = 0; j < m_lanes; ++j)
            {
                const Strova::u32 pair = m_lanes == 8 ? static_cast<Strova::u32>(kEightLanePairOrder[j]) : j;
                float root[2];
                Root(Strova::u64(k) * (g * m_lanes + pair), size, root);
                cursor[j] = root[0];
                cursor[m_lanes + j] = root[1];
            }
}

ComplexFFT::~ComplexFFT() { Strova::Detail::kStandardAllocator->OnFree(m_block); }

void ComplexFFT::Transform(float* data, float* scratch, bool backward) const
{
    m_kernel(m_layout, data, scratch, backward);
}
} // namespace DSP::Detail
