#pragma once
// The sections of older presets and older engine states, read whole before anything changes:
// a section that ends before its counts say fails the read, and the engine stays as it was.
// Private to this folder.
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "sampler_v3/engine.h"
#include "zove/matrix.h"
#include "zove/param.h"
#include "zove/voice_fx.h"

namespace OriscaX::Legacy
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using WText = Strova::Array<wchar_t>;

// Older names: eight ASCII bytes taken as one little-endian number.
constexpr u64 Name(const char* text)
{
    u64 key = 0;
    for (u32 i = 0; i < 8 && text[i]; ++i)
        key |= u64(static_cast<u8>(text[i])) << (8 * i);
    return key;
}

// Payload versions of older presets; 0x501 is the older engine state.
inline constexpr u32 kVersion10 = 1, kVersion11 = 257, kVersion1002 = 131073, kVersion112 = 131329;
inline constexpr u32 kEngineState = 0x501;

struct Zone
{
    WText path;
    // Key and velocity ranges; in a preset the root counts from the low key.
    u8 root = 0, lowKey = 0, keyCount = 0, lowVel = 0, velCount = 0;
    // Engine states only.
    float trimStart = 0, trimLength = 0, fade = 0, loopStart = 0, loopLength = 0, gain = 1;
    u8 loopFlags = 0;
};

struct Effects
{
    bool present = false;
    bool on = true;
    Strova::Array<Zove::VoiceFX::Slot> slots;
    Strova::Array<u64> codes;
};

struct Group
{
    u8 output = 0;
    Strova::Array<Zone> zones;
    WText label;
    Zove::Param::Component::Legacy params;
    Effects effects;
    Zove::Matrix::Component::Exported matrix;
};

// A u32 count of 16-bit units, each one character.
bool ReadText(Strova::Data::Decoder& decoder, WText& text);
// Steps over one registry block.
bool SkipRegistry(Strova::Data::Decoder& decoder);
bool ReadParams(Strova::Data::Decoder& decoder, Zove::Param::Component::Legacy& params);
bool ReadEffects(Strova::Data::Decoder& decoder, Effects& effects);
bool ReadMatrix(Strova::Data::Decoder& decoder, Zove::Matrix::Component::Exported& matrix);

// An older preset's payload: (version, polyphony, its one group); false when the version is
// unknown or a section is cut short. The decoder ends at the header end plus the stored body
// size, or at its end when that lies beyond.
struct Preset
{
    u32 version = 0;
    u16 polyphony = 64;
    Group group;
};
bool ReadPreset(Strova::Data::Decoder& decoder, Preset& preset);

// An older engine state from its chunk list (component chunk, then three per group).
struct EngineState
{
    u16 polyphony = 0;
    Strova::Array<Group> groups;
};
bool ReadEngineState(Strova::ArrayViewOfType<const SamplerV3::Engine::LegacyChunk> chunks, EngineState& state);
} // namespace OriscaX::Legacy
