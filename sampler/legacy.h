#pragma once
#include "sampler/engine.h"

namespace Sampler
{
// A list of (u32 key, u32 value) pairs after a u32 count, stored as 4-byte values: into the
// module's own set, or into the group's properties (neither is emptied first).
void ImportPropertySet(Engine& engine, Strova::Data::Decoder& decoder);
void ImportPropertySet(Group& group, Strova::Data::Decoder& decoder);

struct Engine::Decoder
{
    // Reads a chunk of the older version into the engine; false when it is cut short (the
    // caller puts the previous state back).
    template <u32 kVersion> static bool DecodeChunkOfVersion(Engine& engine, Strova::Data::Decoder& decoder, bool session);
};
} // namespace Sampler
