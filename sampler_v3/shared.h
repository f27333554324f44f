#pragma once
#include "engine/module.h"
#include "sampler_v3/global.h"
#include "strova/file/property_set.h"
#include "zove/property_set.h"

// Small pieces both sampler generations use alike: stereo output access for the block loops,
// the group label's stored form, 4-byte values kept in property sets.
namespace SamplerV3::Shared
{
// Zeroes a stereo stream; anything else is left.
void ZeroStereo(Zove::Core::Stream* stream);
// The left or right channel of output stream `index`, or null past the streams or for a stream
// that is not stereo.
float* StereoChannel(const Tessaline::Engine::iComponent::ProcessInfo& info, u32 index, bool right);
// Stores the label as 16-bit units (low byte first) under the label key, inside one record on
// the set labelled `step`; an empty text removes the entry.
void StoreLabel(Zove::PropertySet& set, WView text, WView step);
void RemoveLabel(Zove::PropertySet& set, WView step);
// The first 4 bytes stored under the key; the default when absent or shorter.
DSP::Integral32 ReadValue(const Strova::File::PropertySet& set, Strova::Key key, DSP::Integral32 def);
} // namespace SamplerV3::Shared
