#pragma once
#include "sampler/config.h"
#include "strova/core/array.h"
#include "strova/core/object.h"

namespace Sampler
{
using ByteView = Strova::ArrayViewOfType<const u8>;

// A group of the instrument: the parameter pages of its voices, its output bus and sends.
// Least form so far: its id, which the component's counter hands out, and its bus.
class Group : public Strova::Object
{
public:
    explicit Group(u16 groupId) : id(groupId) {}

    static constexpr u8 kLastOutput = 7;
    void SetOutput(u8 bus) { output = bus < kLastOutput ? bus : kLastOutput; }
    u8 GetOutput() const { return output; }

    u16 id;
    u8 output = 0;
};

inline u16 GetGroupId(const Group& group) { return group.id; }

// The group properties, read from their stored entries. One reader for getters, setters and
// the refresh: an entry shorter than its layout reads as absent (its default).
namespace GroupProperties
{
inline constexpr Strova::Key kAux{"Aux"};
inline constexpr Strova::Key kEnvelopeOptions{u32(0x1E5FFF10u)};
inline constexpr Strova::Key kLfoSyncModes{u32(0x538F433Eu)};

// [0] auxes enabled, [1] aux 1 on, [2] its bus, [3] aux 2 on, [4] its bus.
struct Aux
{
    u8 bytes[5] = {1, 0, 6, 0, 7};

    // Low byte on, high byte bus; 0 for an aux past the second.
    u16 Get(u32 aux) const { return aux < 2 ? u16(bytes[1 + 2 * aux] | (bytes[2 + 2 * aux] << 8)) : 0; }
    // False, changing nothing, for an aux past the second.
    bool Set(u32 aux, bool on, u8 bus);
};

Aux ReadAux(ByteView entry);
u32 ReadEnvelopeOptions(ByteView entry, const Config& config);
u32 ReadLfoSyncModes(ByteView entry);

// Mod envelope i's sustain bit (i below 30); LFO i's sync mode (i below 4). Past the
// ranges: false, 0, and setters change nothing.
bool ModEnvSustain(u32 options, u32 envelope);
u32 SetModEnvSustain(u32 options, u32 envelope, bool on);
u32 LfoSyncMode(u32 modes, u32 lfo);
u32 SetLfoSyncMode(u32 modes, u32 lfo, u32 mode);
} // namespace GroupProperties

// The label of a group without a stored one: the class noun, a space, the id + 1 in at
// least two digits.
Strova::Array<wchar_t> GetDefaultLabel(const Config& config, u16 id);
// The display name of an output bus pair, by bus modulo 8.
WView GetOutputLabel(u32 bus);
} // namespace Sampler
