#pragma once
#include "strova/core/array.h"
#include "strova/file/riff.h"

namespace DSP
{
// Creates (or empties) the file and writes the header and format chunk; releasing the writer
// completes the file. Bits of 32 write IEEE floats, others integers. The caller may add
// chunks of its own before the data chunk.
Strova::Reference<Strova::File::Detail::RIFF_Writer>
CreateWavWriter(const Strova::Array<wchar_t>& path, unsigned channels, float rate, unsigned bits);
// The same on a stream the caller opened.
Strova::Reference<Strova::File::Detail::RIFF_Writer>
CreateWavWriter(Strova::Reference<Strova::System::File> file, unsigned channels, float rate, unsigned bits);
// The "data" chunk, which becomes the writer's current one.
Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk>
CreateWavDataWriter(Strova::File::Detail::RIFF_Writer& writer);

// Scales the values by gain (kept within [0.000001, 1]) in place, converts them in the same
// buffer and appends them. Integers are rounded to nearest even and clipped to the format's
// symmetric range, so no value wraps around.
using WriteSamplesFn = void (*)(Strova::File::Detail::RIFF_Writer::Chunk& chunk, float gain,
                                Strova::ArrayViewOfType<float> values);
// Null for widths other than 16, 24 and 32.
WriteSamplesFn GetWavWriteSamplesFn(unsigned bits, bool stereo);
} // namespace DSP
