/*
 * Wraps the complex FFT with scratch handling, window tables and a path from real samples to polar
 * spectra. TimeToFrequency windows the samples into complex pairs, transforms them in place, then
 * converts the same buffer to magnitude and phase. The kernel for that conversion is picked at
 * each call, while the transform's own kernel is fixed when its plan is built.
 */
#include "dsp/fft.h"

#include "dsp/simd_dispatch.h"
#include "dsp/simd_sse2.h"
#include "strova/core/allocator.h"

#include <cmath>

namespace DSP::FFT
{
namespace
{
namespace Sse2
{
#include "dsp/vector_math_kernels.h"
#include "dsp/fft_polar_kernels.h"
void ToPolar(float* data, Strova::u32 count) { PolarKernels<DSP::Simd::Sse2>::ToPolar(data, count, kPI2_v4); }
} // namespace Sse2

constexpr Strova::u32 kStackPoints = 4096;

Detail::PolarKernel ChoosePolarKernel()
{
    // The pointer is fetched once, but UseAvx2 is asked on every call, so the choice is not frozen
    // at first use.
    static const Detail::PolarKernel avx2 = Detail::GetAvx2PolarKernel();
    return avx2 && DSP::Simd::UseAvx2() ? avx2 : &Sse2::ToPolar;
}

void Transform(const Plan& plan, float* pairs, bool backward)
{
    const Strova::u32 n = plan.GetSize();
    // 4096 points take 32 KiB of stack; larger plans allocate and free on each call, which the
    // overload of Process with caller's scratch avoids.
    if (n <= kStackPoints)
    {
        alignas(64) float scratch[2 * kStackPoints];
        plan.GetSetup().Transform(pairs, scratch, backward);
        return;
    }
    auto* scratch = static_cast<float*>(Strova::Detail::AllocateOrDie(*Strova::Detail::kStandardAllocator,
                                                                      sizeof(float) * 2 * std::size_t(n)));
    plan.GetSetup().Transform(pairs, scratch, backward);
    Strova::Detail::kStandardAllocator->OnFree(scratch);
}
} // namespace

Plan::Plan(Strova::u32 size) : m_size(size), m_setup(size) {}
Plan::~Plan() = default;

Window::Window(const Plan& plan, bool hann) : m_size(plan.GetSize())
{
    m_coefficients.SetSize(m_size);
    m_packed.SetSize(2 * m_size);
    m_realPart.SetSize(2 * m_size);
    for (Strova::u32 i = 0; i < m_size; ++i)
    {
        // Periodic form: w[N/2] = 1 and the last value equals the second.
        float w = hann ? static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / m_size)) : 1.0f;
        m_coefficients[i] = w;
        m_packed[2 * i] = w;
        m_packed[2 * i + 1] = 0.0f;
        m_realPart[2 * i] = w;
        m_realPart[2 * i + 1] = 1.0f;
    }
}
Window::~Window() = default;

void Process(const Plan& plan, Complex* pairs, FftDirection direction)
{
    Transform(plan, reinterpret_cast<float*>(pairs), direction == kBackward);
}

void Process(const Plan& plan, Complex* pairs, FftDirection direction, Complex* scratch)
{
    plan.GetSetup().Transform(reinterpret_cast<float*>(pairs), reinterpret_cast<float*>(scratch),
                              direction == kBackward);
}

void TimeToFrequency(const Plan& plan, const Window& window, const float* frame, Complex* pairs)
{
    float* out = reinterpret_cast<float*>(pairs);
    const Detail::PolarKernel toPolar = ChoosePolarKernel();
    const Strova::u32 n = plan.GetSize();
    const float* packed = window.GetPackedCoefficients();
    // Plan sizes are multiples of 16, so steps of four leave no tail.
    for (Strova::u32 i = 0; i < n; i += 4)
    {
        __m128 x = _mm_load_ps(frame + i);
        // Multiplying x0, x0, x1, x1 by w0, 0, w1, 0 gives windowed real parts with zero imaginary
        // parts.
        _mm_store_ps(out + 2 * i, _mm_mul_ps(_mm_unpacklo_ps(x, x), _mm_load_ps(packed + 2 * i)));
        _mm_store_ps(out + 2 * i + 4, _mm_mul_ps(_mm_unpackhi_ps(x, x), _mm_load_ps(packed + 2 * i + 4)));
    }
    Transform(plan, out, false);
    toPolar(out, n);
}
} // namespace DSP::FFT
