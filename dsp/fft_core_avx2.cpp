/*
 * Builds the FFT and polar kernels for AVX2 and hands out pointers to them, or null where the
 * build or the processor lacks AVX2 or FMA.
 */
#include "dsp/fft.h"
#include "dsp/fft_core.h"

#if defined(__AVX2__) && defined(__FMA__)
#include "dsp/simd_avx2.h"

#include <cstddef>
#include <utility>

namespace DSP::Detail
{
namespace
{
namespace Avx2
{
using Traits = DSP::Simd::Avx2;
#include "dsp/fft_kernels.h"
} // namespace Avx2
} // namespace

static bool HasAvx2()
{
    // The build flags say only what the compiler may emit; running these kernels on a processor
    // without the instructions would fault.
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}

ComplexFFT::Kernel GetAvx2Kernel() { return HasAvx2() ? &Avx2::FftKernels<Avx2::Traits>::Run : nullptr; }
} // namespace DSP::Detail

namespace DSP::FFT::Detail
{
namespace
{
namespace Avx2
{
#include "dsp/vector_math_kernels.h"
#include "dsp/fft_polar_kernels.h"
void ToPolar(float* data, Strova::u32 count)
{
    PolarKernels<DSP::Simd::Avx2>::ToPolar(data, count, _mm256_set1_ps(6.28318548f));
}
} // namespace Avx2
} // namespace

PolarKernel GetAvx2PolarKernel() { return DSP::Detail::HasAvx2() ? &Avx2::ToPolar : nullptr; }
} // namespace DSP::FFT::Detail
#else
namespace DSP::Detail
{
// Keeps the symbol defined in builds without AVX2, where the null makes ComplexFFT choose another
// kernel.
ComplexFFT::Kernel GetAvx2Kernel() { return nullptr; }
} // namespace DSP::Detail

namespace DSP::FFT::Detail
{
PolarKernel GetAvx2PolarKernel() { return nullptr; }
} // namespace DSP::FFT::Detail
#endif
