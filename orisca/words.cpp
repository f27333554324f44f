/*
 * Packs the settings of groups and zones into 32-bit words and unpacks them again. A group setter
 * reads the current word, or its default when none is stored, changes its own bits and writes the
 * whole word back, so flags sharing a word survive each other's edits. Zone ranges work the same
 * way through PackRange, which clamps before it packs. The fade setter depends on the range
 * already stored, so the range has to be set first.
 */
#include "orisca/words.h"

#include "sampler_v3/component.h"

#include <algorithm>
#include <cstring>

namespace OriscaX
{
namespace
{
// Group words are filed as byte arrays, so the address joins that type with the key; the cast in
// ReadGroupWord relies on it.
Strova::Address GroupWordAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

// Returns false and leaves the word untouched when the setting is absent or shorter than four
// bytes. Of a longer array the first four bytes count.
bool ReadGroupWord(const SamplerV3::Group& group, Strova::Key key, u32& word)
{
    Strova::Object* found = nullptr;
    group.settings->GetSet().OnQueryObject(GroupWordAddress(key), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() < 4) return false;
    // Copied rather than read through a cast pointer, since a byte array promises no alignment for
    // a u32. The bytes are in the machine's own order, as WriteGroupWord leaves them.
    std::memcpy(&word, bytes.GetData(), 4);
    return true;
}

u32 GroupWord(const SamplerV3::Group& group, Strova::Key key, u32 fallback)
{
    u32 word = fallback;
    return ReadGroupWord(group, key, word) ? word : fallback;
}

// A null label passes an empty view on to StoreSetting; SetVoiceGroups writes that way.
void WriteGroupWord(SamplerV3::Group& group, Strova::Key key, u32 word, const wchar_t* label)
{
    u8 bytes[4];
    std::memcpy(bytes, &word, 4);
    static_cast<SamplerV3::GroupImpl&>(group).StoreSetting(
        key, Strova::ArrayViewOfType<const u8>(bytes, 4),
        label ? Strova::MakeView(label) : Strova::ArrayViewOfType<const wchar_t>());
}

int Clamp(int v, int low, int high) { return std::min(std::max(v, low), high); }

u32 ZoneWord(const SamplerV3::Zone& zone, Strova::Key key, u32 fallback)
{
    return zone.GetProperty(key.value, DSP::Integral32(fallback)).AsUnsigned();
}

void SetZoneWord(SamplerV3::Zone& zone, Strova::Key key, u32 word) { zone.SetProperty(key.value, DSP::Integral32(word)); }

// Replaces the two bytes at the shift and keeps the other 16 bits. The low end is clamped first
// because the widest allowed width depends on it: low 120 with width 40 becomes 120 and 8, packed
// as 0x0878. The width is at least 1, so a range is never empty, and at most 128, which still fits
// its byte.
u32 PackRange(u32 word, int low, int width, u32 shift)
{
    const int l = Clamp(low, 0, 127);
    const int w = Clamp(width, 1, 128 - l);
    word &= ~(0xFFFFu << shift);
    return word | (u32(l) << shift) | (u32(w) << (shift + 8));
}
} // namespace

u32 GetGroupProperties(const SamplerV3::Group& group) { return GroupWord(group, kGroupPropertiesKey, kGroupPropertiesDefault); }

void Enable(SamplerV3::Group& group, bool on)
{
    // Starting from the default matters for a group with no stored word: switching it off writes
    // 0x100, which keeps the unison count of 1.
    const u32 word = GetGroupProperties(group);
    WriteGroupWord(group, kGroupPropertiesKey, (word & ~1u) | (on ? 1u : 0u), L"Enable Group");
}

bool Enabled(const SamplerV3::Group& group) { return (GetGroupProperties(group) & 1u) != 0; }

void EnableMono(SamplerV3::Group& group, bool on)
{
    const u32 word = GetGroupProperties(group);
    WriteGroupWord(group, kGroupPropertiesKey, (word & ~2u) | (on ? 2u : 0u), L"Enable Mono");
}

bool MonoEnabled(const SamplerV3::Group& group) { return (GetGroupProperties(group) & 2u) != 0; }

// The mask clears the count in bits 8 to 15 and the flag in bit 2, then both are written together
// so that they agree. From the default 0x101, a count of 3 gives 0x305 and a count of 0 is raised
// to 1, giving 0x101 again.
void SetUnison(SamplerV3::Group& group, unsigned count)
{
    const u32 n = std::clamp<u32>(count, 1, kMaxUnison);
    const u32 word = GetGroupProperties(group);
    WriteGroupWord(group, kGroupPropertiesKey, (word & 0xFFFF00FBu) | (n << 8) | (n > 1 ? 4u : 0u), L"Set Unison");
}

unsigned GetUnison(const SamplerV3::Group& group) { return (GetGroupProperties(group) >> 8) & 0xFF; }

void EnableSustain(SamplerV3::Group& group, bool on)
{
    // Has to be declared before the setters and live to the end of the function, so that all four
    // changes fall inside it.
    Zove::Transaction transaction(group.component.GetModule(), Strova::MakeView(L"Toggle Sustain"));
    group.EnableSustain(on);
    for (u32 e = 0; e < 3; ++e)
        group.EnableModEnvSustain(e, on);
}

void SetVoiceGroups(SamplerV3::Group& group, u16 choke, u16 cycle)
{
    // A cycle number above the limit becomes 8 rather than 0; the choke number is stored as given.
    const u32 c = std::min<u32>(cycle, kMaxCycleGroup);
    WriteGroupWord(group, kVoiceGroups, u32(choke) | (c << 16), nullptr);
}

u32 GetVoiceGroups(const SamplerV3::Group& group) { return GroupWord(group, kVoiceGroups, 0); }

SamplerV3::Zone& AddZone(SamplerV3::Group& group, DSP::Sample& sample) { return SamplerV3::Zone::Create(group, sample); }

// The value is stored as given, without a range check, unlike the key and velocity setters.
void SetFloatProperty(SamplerV3::Zone& zone, Strova::Key key, float value)
{
    zone.SetProperty(key.value, DSP::Integral32(value));
}

float GetFloatProperty(const SamplerV3::Zone& zone, Strova::Key key, float fallback)
{
    return zone.GetProperty(key.value, DSP::Integral32(fallback)).AsFloat();
}

void SetKeyRange(SamplerV3::Zone& zone, int low, int width)
{
    SetZoneWord(zone, kZoneRegion, PackRange(GetKeyVelRange(zone), low, width, 0));
}

void SetVelRange(SamplerV3::Zone& zone, int low, int width)
{
    SetZoneWord(zone, kZoneRegion, PackRange(GetKeyVelRange(zone), low, width, 16));
}

void SetKeyVelRange(SamplerV3::Zone& zone, int lowKey, int keyWidth, int lowVel, int velWidth)
{
    // Starts from 0 instead of the stored word, since the two calls overwrite all four bytes.
    SetZoneWord(zone, kZoneRegion, PackRange(PackRange(0, lowKey, keyWidth, 0), lowVel, velWidth, 16));
}

u32 GetKeyVelRange(const SamplerV3::Zone& zone) { return ZoneWord(zone, kZoneRegion, kZoneRegionDefault); }

// Limits each fade to the width stored at this moment: with a key width of 12, a fade of 20
// becomes 12. The range setters write only the region word and leave the fades as they are.
void SetKeyVelFade(SamplerV3::Zone& zone, int lowKeyFade, int highKeyFade, int lowVelFade, int highVelFade)
{
    const u32 region = GetKeyVelRange(zone);
    const int keyWidth = int((region >> 8) & 0xFF);
    const int velWidth = int(region >> 24);
    const u32 word = u32(Clamp(lowKeyFade, 0, keyWidth)) | u32(Clamp(highKeyFade, 0, keyWidth)) << 8 |
                     u32(Clamp(lowVelFade, 0, velWidth)) << 16 | u32(Clamp(highVelFade, 0, velWidth)) << 24;
    SetZoneWord(zone, kZoneRegionFade, word);
}

u32 GetKeyVelFade(const SamplerV3::Zone& zone) { return ZoneWord(zone, kZoneRegionFade, 0); }

void SetRootKey(SamplerV3::Zone& zone, int key) { SetZoneWord(zone, kZoneRoot, u32(Clamp(key, 0, 127))); }

// A zone without a stored root reads 0, while the XML import writes 60 when the document names
// none.
u8 GetRootKey(const SamplerV3::Zone& zone) { return u8(ZoneWord(zone, kZoneRoot, 0) & 0xFF); }
} // namespace OriscaX
