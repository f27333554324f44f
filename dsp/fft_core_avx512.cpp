/*
 * Builds the shared FFT template for AVX-512 in a namespace of its own and hands out its entry
 * point, or null when the build lacks AVX-512 or UseAvx512() declines.
 */
#include "dsp/fft_core.h"
#include "dsp/simd_dispatch.h"

#if defined(__AVX512F__)
#include "dsp/simd_avx512.h"

#include <cstddef>
#include <utility>

namespace DSP::Detail
{
namespace
{
namespace Avx512
{
using Traits = DSP::Simd::Avx512;
#include "dsp/fft_kernels.h"
} // namespace Avx512
} // namespace

ComplexFFT::Kernel GetAvx512Kernel()
{
    return DSP::Simd::UseAvx512() ? &Avx512::FftKernels<Avx512::Traits>::Run : nullptr;
}
} // namespace DSP::Detail
#else
namespace DSP::Detail
{
ComplexFFT::Kernel GetAvx512Kernel() { return nullptr; }
} // namespace DSP::Detail
#endif
