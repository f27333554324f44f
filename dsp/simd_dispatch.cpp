/*
 * Gates kernel choices on two things: a process-wide cap that can change at run time, and
 * processor features probed once, on first use.
 */
#include "dsp/simd_dispatch.h"

#include <atomic>

namespace DSP::Simd
{
namespace
{
std::atomic<int> g_widest{kAvx512};

struct Processor
{
    bool avx2 = false, avx512 = false;
    Processor()
    {
#if defined(__x86_64__)
        __builtin_cpu_init();
        // FMA is demanded too, because this width promises it. AVX-512 builds on this result, so
        // the wider set never passes without the narrower.
        avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        avx512 = avx2 && __builtin_cpu_supports("avx512f");
#endif
    }
};

const Processor& GetProcessor()
{
    static const Processor processor;
    return processor;
}
} // namespace

void SetWidest(Width widest) { g_widest.store(widest, std::memory_order_relaxed); }
Width GetWidest() { return static_cast<Width>(g_widest.load(std::memory_order_relaxed)); }
void SetAvx2Allowed(bool allowed) { SetWidest(allowed ? kAvx512 : kSse2); }
bool UseAvx2() { return GetWidest() >= kAvx2 && GetProcessor().avx2; }
bool UseAvx512() { return GetWidest() >= kAvx512 && GetProcessor().avx512; }
} // namespace DSP::Simd
