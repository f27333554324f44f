#pragma once

// One switch over every kernel chosen at run time by instruction set (the FFT, its polar conversion,
// the MP3 synthesis window): tests and benchmarks turn AVX2 off to run the SSE2 paths on any machine.
namespace DSP::Simd
{
void SetAvx2Allowed(bool allowed);
bool IsAvx2Allowed();
// The processor has AVX2 and FMA and the switch allows them.
bool UseAvx2();
} // namespace DSP::Simd
