#pragma once
#include "dsp/fft_core.h"
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/tuple.h"

#include <xmmintrin.h>

namespace DSP::FFT
{
inline constexpr __m128 kPI2_v4 = {6.28318548f, 6.28318548f, 6.28318548f, 6.28318548f};

// (real part, imaginary part); frames are N of these back to back.
using Complex = Strova::Tuple<float, float>;
static_assert(sizeof(Complex) == 8);

enum FftDirection : int
{
    kForward = 0,
    kBackward = 1
};

// Complex transforms of one size. Immutable, so threads may share a plan.
class Plan : public Strova::Object
{
public:
    explicit Plan(Strova::u32 size);
    ~Plan() override;

    Strova::u32 GetSize() const { return m_size; }
    const Detail::ComplexFFT& GetSetup() const { return m_setup; }

private:
    Strova::u32 m_size;
    Detail::ComplexFFT m_setup;
};

// Window tables for a plan's size: the values, (w, 0) pairs that turn a duplicated real
// sample into a windowed complex one, and (w, 1) pairs that scale only real parts.
class Window : public Strova::Object
{
public:
    Window(const Plan& plan, bool hann);
    ~Window() override;

    Strova::u32 GetSize() const { return m_size; }
    const float* GetCoefficients() const { return m_coefficients.GetData(); }
    const float* GetPackedCoefficients() const { return m_packed.GetData(); }
    const float* GetRealPartCoefficients() const { return m_realPart.GetData(); }

private:
    Strova::u32 m_size;
    Strova::Array<float> m_coefficients;
    Strova::Array<float> m_packed;
    Strova::Array<float> m_realPart;
};

// Transforms N interleaved complex pairs in place, without scaling. Buffers are 16-byte
// aligned. Scratch for N up to 4096 lives on the stack, so this allocates nothing there.
void Process(const Plan& plan, Complex* pairs, FftDirection direction);
// The same with the caller's scratch of N pairs.
void Process(const Plan& plan, Complex* pairs, FftDirection direction, Complex* scratch);

// Windows N real samples and writes N (2 |X|, atan2(im, re) / 2 pi + 0.5) pairs to out,
// which is also the working space; frame and out must not overlap.
void TimeToFrequency(const Plan& plan, const Window& window, const float* frame, Complex* out);

namespace Detail
{
using PolarKernel = void (*)(float* data, Strova::u32 count);
PolarKernel GetAvx2PolarKernel();
} // namespace Detail
} // namespace DSP::FFT
