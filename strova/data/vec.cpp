#include "strova/data/vec.h"

#include "strova/system/base/build_kind.h"

#include <emmintrin.h>

namespace Strova::Vec
{
V4 kTrueV4, kFalseV4;
V4 kfMinusOne, kfZero, kfOne;
V4 kiZero, kiOne;
V4 kSignMaskV4;
V4 kSigns[16];
V4 f_m_zero, kfRcp2;
V4 _ps_exp_hi, _ps_exp_lo, _ps_cephes_LOG2EF, _ps_cephes_exp_C1, _ps_cephes_exp_C2;
V4 _ps_cephes_exp_p0, _ps_cephes_exp_p1, _ps_cephes_exp_p2, _ps_cephes_exp_p3, _ps_cephes_exp_p4,
    _ps_cephes_exp_p5;
V4 kExp2_max, kExp2_min;
V4 kExpBase, kLog2_exp, kLog2_mant;

bool Init()
{
    _mm_setcsr(_mm_getcsr() | 0x0040u);
    _mm_setcsr(_mm_getcsr() | 0x8000u);
    return true;
}

namespace
{
// Integer moves keep every pattern exact, denormal ones included, whatever the mode.
V4 Bits(u32 bits) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits))); }

bool Initalise()
{
    // A plug-in build is loaded on a thread of its host's, which keeps computing as it chose;
    // the plug-in flushes denormals in its own blocks only.
    bool done = Strova::System::kApplicationType == 0 ? Init() : true;
    kTrueV4 = Bits(0xFFFFFFFFu);
    kFalseV4 = Bits(0);
    kfMinusOne = Bits(0xBF800000u);
    kfZero = Bits(0);
    kfOne = Bits(0x3F800000u);
    kiZero = Bits(0);
    kiOne = Bits(1);
    kSignMaskV4 = Bits(0x80000000u);
    for (int m = 0; m < 16; ++m)
    {
        auto sign = [m](int lane) { return (m >> lane) & 1 ? -1.0f : 1.0f; };
        kSigns[m] = _mm_setr_ps(sign(0), sign(1), sign(2), sign(3));
    }
    f_m_zero = Bits(0x80000000u);
    kfRcp2 = Bits(0x3F000000u);
    _ps_exp_hi = Bits(0x42B0C0A5u);
    _ps_exp_lo = Bits(0xC2B0C0A5u);
    _ps_cephes_LOG2EF = Bits(0x3FB8AA3Bu);
    _ps_cephes_exp_C1 = Bits(0x3F318000u);
    _ps_cephes_exp_C2 = Bits(0xB95E8083u);
    _ps_cephes_exp_p0 = Bits(0x39506967u);
    _ps_cephes_exp_p1 = Bits(0x3AB743CEu);
    _ps_cephes_exp_p2 = Bits(0x3C088908u);
    _ps_cephes_exp_p3 = Bits(0x3D2AA9C1u);
    _ps_cephes_exp_p4 = Bits(0x3E2AAAAAu);
    _ps_cephes_exp_p5 = Bits(0x3F000000u);
    kExp2_max = Bits(0x43010000u);
    kExp2_min = Bits(0xC2FDFFFFu);
    kExpBase = Bits(127u);
    kLog2_exp = Bits(0x7F800000u);
    kLog2_mant = Bits(0x007FFFFFu);
    return done;
}
} // namespace

bool init = Initalise();
} // namespace Strova::Vec
