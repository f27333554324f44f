#pragma once
#include "strova/core/array.h"
#include "strova/data/decoder.h"

// The sampler records of the slicer's older states (versions 0x601 and 0x4601), read within
// their bytes before anything of the engine changes.
namespace Zirv
{
using namespace Strova;

inline constexpr u32 kLegacyVersion601 = 0x601;
inline constexpr u32 kLegacyVersion4601 = 0x4601;

// The parameter codes of the 0x601 group switches: up to eight letters, lowest byte first.
inline constexpr u64 kAmpEnvOn = 0x00006E4F766E4541ull;     // "AEnvOn"
inline constexpr u64 kAmpEnvGate = 0x65746147766E4541ull;   // "AEnvGate"
inline constexpr u64 kModEnvGate = 0x65746147766E454Dull;   // "MEnvGate"

struct LegacyGroup601
{
    u8 output = 0;
    s32 position = 0;
};

struct LegacyState601
{
    u8 rootKey = 0;
    // The one zone's bytes in the older zone layout.
    Data::Decoder zone;
    u8 outputs = 0;
    u16 polyphony = 0;
    Array<LegacyGroup601> groups;
};

struct LegacyState4601
{
    u8 outputs = 0;
    u16 polyphony = 0;
    // Each zone's bytes in the older zone layout, in order.
    Array<Data::Decoder> zones;
    Array<u8> groupOutputs;
};

// One zone of the older layout: u32 path count, the 16-bit units, 2 + 1 bytes, the 28-byte
// settings, u32 pair count and the 8-byte pairs. False, nothing taken, when it is cut short.
bool SkipLegacyZone(Data::Decoder& decoder, Data::Decoder& zone);

// False when the record ends before the fields it announces.
bool ReadLegacyState(Data::Decoder record, LegacyState601& state);
bool ReadLegacyState(Data::Decoder record, LegacyState4601& state);

// How many sub-chunks a state of this version with that many groups needs.
u32 LegacyChunkCount(u32 version, u32 groups);

// The three 0x601 switches of a group's parameter chunk (u32 size, u16 version, then u16 n,
// n codes and n values), each on when the lowest byte of its value is not 0. A switch the list
// lacks, or every switch of a list cut short, is absent: the group keeps its own setting.
struct LegacySwitches
{
    enum State : u8
    {
        kAbsent,
        kOff,
        kOn,
    };
    State ampEnv = kAbsent;
    State ampSustain = kAbsent;
    State modSustain = kAbsent;
};
LegacySwitches ReadLegacySwitches(Data::Decoder chunk);
} // namespace Zirv
