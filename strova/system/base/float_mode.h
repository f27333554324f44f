#pragma once
#include "strova/system/base/types.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// The calling thread's floating-point control word. Each thread has its own: a thread that
// someone else made (a plug-in host's render thread) starts with whatever its maker had.
namespace Strova::System
{
using FloatMode = u64;

#if defined(__SSE__)
// MXCSR: flush-to-zero (results) and denormals-are-zero (operands).
inline constexpr FloatMode kFlushDenormals = 0x8000u | 0x0040u;
inline FloatMode GetFloatMode() { return _mm_getcsr(); }
inline void SetFloatMode(FloatMode mode) { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
// FPCR.FZ flushes both results and operands.
inline constexpr FloatMode kFlushDenormals = FloatMode(1) << 24;
inline FloatMode GetFloatMode()
{
    FloatMode mode;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(mode));
    return mode;
}
inline void SetFloatMode(FloatMode mode) { __asm__ __volatile__("msr fpcr, %0" : : "r"(mode)); }
#else
inline constexpr FloatMode kFlushDenormals = 0;
inline FloatMode GetFloatMode() { return 0; }
inline void SetFloatMode(FloatMode) {}
#endif

inline bool FlushesDenormals() { return (GetFloatMode() & kFlushDenormals) == kFlushDenormals; }

// Flushes denormal floats to zero for its scope and gives the caller back its own mode.
// Opens every entry through which a host hands the audio thread a block: decaying tails
// would otherwise run the kernels on denormals, many times slower. Thread: any thread.
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() : m_saved(GetFloatMode()) { SetFloatMode(m_saved | kFlushDenormals); }
    ~ScopedFlushDenormals() { SetFloatMode(m_saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    FloatMode m_saved;
};
} // namespace Strova::System
