#pragma once
#include "sampler_v3/group.h"
#include "sampler_v3/zone.h"

// The engine's own settings of a group and of a zone. Groups keep 4-byte words in their
// settings store, zones 32-bit properties; every writer and reader goes through here, so
// these fix the stored forms. Main thread.
namespace OriscaX
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

inline constexpr Strova::Key kGroupPropertiesKey{"Properties"};
inline constexpr Strova::Key kVoiceGroups{"ChokeGroup"};
inline constexpr Strova::Key kZoneRoot{"Root"};
inline constexpr Strova::Key kZoneRegion{"Region"};
inline constexpr Strova::Key kZoneRegionFade{"RegionFade"};
inline constexpr Strova::Key kZonePitch{"Pitch"};
inline constexpr Strova::Key kZoneAmp{"Amp"};
inline constexpr Strova::Key kZonePan{"Pan"};

// Bit 0 enabled, bit 1 mono, bit 2 unison on, bits 8 to 15 the unison voice count.
inline constexpr u32 kGroupPropertiesDefault = 0x101;
// Low key, key width, low velocity, velocity width: every key and velocity.
inline constexpr u32 kZoneRegionDefault = 0x80008000u;
// Counters exist for cycle groups 1 to 8 and the unison table for 1 to 8 voices.
inline constexpr u32 kMaxCycleGroup = 8;
inline constexpr u32 kMaxUnison = 8;

// ---- groups ----
void Enable(SamplerV3::Group& group, bool on);
bool Enabled(const SamplerV3::Group& group);
void EnableMono(SamplerV3::Group& group, bool on);
bool MonoEnabled(const SamplerV3::Group& group);
// The count is kept to 1..8.
void SetUnison(SamplerV3::Group& group, unsigned count);
unsigned GetUnison(const SamplerV3::Group& group);
// The group's sustain and its three modulation envelopes' in one step "Toggle Sustain".
void EnableSustain(SamplerV3::Group& group, bool on);
// Choke number in the low 16 bits, cycle number (kept to 0..8) in the high 16 bits.
void SetVoiceGroups(SamplerV3::Group& group, u16 choke, u16 cycle);
u32 GetVoiceGroups(const SamplerV3::Group& group);
// The group property word, or the default.
u32 GetGroupProperties(const SamplerV3::Group& group);
// A zone for the sample with the default region ("Add Zone").
SamplerV3::Zone& AddZone(SamplerV3::Group& group, DSP::Sample& sample);

// ---- zones ----
void SetFloatProperty(SamplerV3::Zone& zone, Strova::Key key, float value);
float GetFloatProperty(const SamplerV3::Zone& zone, Strova::Key key, float fallback);
// Low kept to 0..127, then the width to 1..128 - low; the velocity bytes are kept.
void SetKeyRange(SamplerV3::Zone& zone, int low, int width);
void SetVelRange(SamplerV3::Zone& zone, int low, int width);
void SetKeyVelRange(SamplerV3::Zone& zone, int lowKey, int keyWidth, int lowVel, int velWidth);
u32 GetKeyVelRange(const SamplerV3::Zone& zone);
// Each fade kept to 0..the width of its range.
void SetKeyVelFade(SamplerV3::Zone& zone, int lowKeyFade, int highKeyFade, int lowVelFade, int highVelFade);
u32 GetKeyVelFade(const SamplerV3::Zone& zone);
// Negative keys store 0, keys above 127 store 127.
void SetRootKey(SamplerV3::Zone& zone, int key);
u8 GetRootKey(const SamplerV3::Zone& zone);
} // namespace OriscaX
