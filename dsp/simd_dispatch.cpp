#include "dsp/simd_dispatch.h"

#include <atomic>

namespace DSP::Simd
{
namespace
{
std::atomic<bool> g_avx2Allowed{true};

bool HasAvx2()
{
#if defined(__x86_64__)
    static const bool supported = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return supported;
#else
    return false;
#endif
}
} // namespace

void SetAvx2Allowed(bool allowed) { g_avx2Allowed.store(allowed, std::memory_order_relaxed); }
bool IsAvx2Allowed() { return g_avx2Allowed.load(std::memory_order_relaxed); }
bool UseAvx2() { return IsAvx2Allowed() && HasAvx2(); }
} // namespace DSP::Simd
