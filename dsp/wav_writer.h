#pragma once
#include "dsp/riff_writer.h"
#include "strova/core/array.h"

namespace DSP
{
using WavWriter = Detail::RiffWriter;

// Creates (or empties) the file and writes the header and format chunk; releasing the writer
// completes the file. Bits of 32 write IEEE floats, others integers. The caller may add
// chunks of its own before the data chunk.
Strova::Reference<WavWriter> CreateWavWriter(const Strova::Array<wchar_t>& path, unsigned channels,
                                             float rate, unsigned bits);
// The same on a stream the caller opened.
Strova::Reference<WavWriter> CreateWavWriter(Strova::System::File& file, unsigned channels, float rate,
                                             unsigned bits);
// The "data" chunk, which becomes the writer's current one.
Strova::Reference<WavWriter::Chunk> CreateWavDataWriter(WavWriter& writer);

// Scales the values by gain (kept within [0.000001, 1]) in place, converts them in the same
// buffer and appends them. Integers are rounded to nearest even and clipped to the format's
// symmetric range, so no value wraps around.
using WriteSamplesFn = void (*)(WavWriter::Chunk& chunk, float gain, Strova::ArrayViewOfType<float> values);
// Null for widths other than 16, 24 and 32.
WriteSamplesFn GetWavWriteSamplesFn(unsigned bits, bool stereo);
} // namespace DSP
