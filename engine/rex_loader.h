#pragma once
#include "dsp/sample.h"
#include "strova/core/tuple.h"

namespace Tessaline::Engine
{
// A REX loop's slices: (frame position, gain), under the key 5381 of the sample, with the
// source key kREXSource.
using SliceList = DSP::Sample::MetaData<Strova::Array<Strova::Tuple<int, float>>>;
inline constexpr Strova::Key kREXSource{"REX"};

// Renders a REX or RX2 loop at 44100 Hz through the REX library, with the loop's length in
// beats and its slices. The library is loaded on first use from the "REX" folder of the
// maker's shared data folder, and only when no other user can change it; without it every
// load fails. Any thread.
bool LoadREX(Strova::File::InStream& stream, DSP::Sample& sample);

namespace Detail
{
// The same at the loop's tempo divided by the divisor (the slicer renders at half tempo).
bool LoadREX(Strova::File::InStream& stream, DSP::Sample& sample, Strova::u32 divisor);
// The REX error code's name, empty for a code it does not know.
const char* GetREXErrorName(Strova::s32 code);
} // namespace Detail
} // namespace Tessaline::Engine
