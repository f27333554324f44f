#pragma once

// One switch over every kernel chosen at run time by instruction set (the FFT, its polar conversion,
// the MP3 synthesis window): tests and benchmarks cap the width to run the narrower paths on any
// machine.
namespace DSP::Simd
{
enum Width : int
{
    kSse2 = 0,
    kAvx2 = 1,   // with FMA
    kAvx512 = 2, // AVX-512F
};

// The widest instruction set kernels may choose from now on (kernels already made keep theirs).
void SetWidest(Width widest);
Width GetWidest();
// kAvx512 when allowed, else kSse2.
void SetAvx2Allowed(bool allowed);
// The processor has the instruction set and the switch allows it.
bool UseAvx2();
bool UseAvx512();
} // namespace DSP::Simd
