// Outside bytes named as a WAV file, through the sample library.
#include "load_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 22)) return 0;
    FuzzSample::Check(std::vector<unsigned char>(data, data + size), L"input.wav");
    return 0;
}
