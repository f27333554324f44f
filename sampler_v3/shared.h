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

// Stores a group's display name under its parameter component's key (id << 16 | 1): its label
// when the set holds one, else the noun, a space and id + 1.
void StoreSetName(Strova::Data::Dynamic& table, Strova::u16 id, const Strova::File::PropertySet& set, WView noun);

// Adds "the data is damaged" on a line of its own.
void SayDamaged(Strova::Array<wchar_t>& error);

// The older stored forms both generations read.
// u32 count, then (u32 key, u32 value) pairs stored as 4-byte values (the set is not emptied).
void ReadPairs(Strova::Data::Decoder& decoder, Strova::Data::Dynamic& set);
// A component chunk of the older form (u32 size, 8 more header bytes, the body), read by the
// component within its own bounds; the decoder fails when the body runs past its end or the
// component found it damaged.
void ReadOlderChunk(Zove::Component& component, Strova::Data::Decoder& decoder);
// A group label of the oldest form (u32 count, 16-bit units), kept as the label entry; an
// empty one stores nothing. False, the decoder failed, when it is cut short.
bool ReadOldLabel(Strova::Data::Decoder& decoder, Strova::Data::Dynamic& set);
// One part of a chunk of a version no reader knows: its key and its body.
struct LegacyChunk
{
    Strova::u64 key;
    Strova::Data::Decoder body;
};
// Cuts the chunk into (u32 size, u64 key, body) parts; false when a part runs past the end.
bool SplitLegacyChunks(Strova::Data::Decoder& decoder, Strova::Array<LegacyChunk>& parts);
// Keeps the module's chunk, runs `read`, and when it fails (or the decoder did) reads the kept
// chunk back at the version `current` and adds the damaged-data message: the module keeps what
// it had. Messages `read` added are taken back with what they said was mended.
template <class F>
bool DecodeKeeping(Tessaline::Engine::Module& module, Strova::u32 current, Strova::Data::Decoder& decoder,
                   Strova::Array<wchar_t>& error, F&& read)
{
    Strova::Array<Strova::u8> saved;
    Strova::Data::Encoder keep(saved);
    module.OnEncodeChunk(keep);
    const Strova::u32 said = error.GetSize();
    if (read() && !decoder.HasFailed()) return true;
    error.SetSize(said);
    Strova::Data::Decoder back(saved.GetView());
    module.Tessaline::Engine::Module::OnDecodeChunk(current, back, true, error);
    SayDamaged(error);
    return false;
}
} // namespace SamplerV3::Shared
