#pragma once
#include "dsp/sample.h"

namespace Tessaline::Engine
{
// The largest MP3 stream that is read into memory.
inline constexpr Strova::u64 kMaxMP3Bytes = 33554432;

// Decodes a whole MPEG-1 Layer III stream into two channels. A frame that does not decode
// keeps its place as silence, so later audio stays in time; a stream without one decodable
// frame is refused, and the sample library gives its silent fallback. An MPEG-2 or MPEG-2.5
// stream is refused by a thrown text saying so, and so is one longer than the longest sample
// the file readers take (DSP::Sample::kMaxValues, both channels counted). Any thread.
bool LoadMP3(Strova::File::InStream& stream, DSP::Sample& sample);
} // namespace Tessaline::Engine
