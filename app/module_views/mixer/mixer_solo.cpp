/*
 * Turns peaks into meter levels, keeps a solo on top of the mixer's channel enables and counts
 * beats. A solo is a stored pair of bit masks; ClickBadge has IsSoloing drop a record that no
 * longer fits the enables before it toggles an enable, flips a solo bit or ends the solo. Enables
 * and record change within one transaction, because later checks compare the two. DisplayLevel and
 * BeatCounter touch no mixer state.
 */
#include "app/module_views/mixer/mixer_solo.h"

#include "app/interface/structure.h"
#include "engine/effects/mixer/mixer.h"
#include "strova/file/property_set.h"
#include "zove/transaction.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Tessaline::MixerSolo
{
using Strova::u32;
using Strova::u64;
using Channel = Engine::Mixer::Channel;

namespace
{
u32 EnableIndex(Engine::Mixer& mixer, u32 input)
{
    Channel* channel = mixer.GetChannel(input);
    return channel ? channel->GetParameterIndex(Channel::kEnable) : Channel::kNone;
}

void RemoveRecord(Engine::Mixer& mixer)
{
    mixer.GetMetaData().OnRemoveObject(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::File::ByteArray>(), kSoloKey));
}

void StoreRecord(Engine::Mixer& mixer, const Record& record)
{
    // Both masks go out lowest byte first, saved in bytes 0 to 7 and solo in 8 to 15; ReadRecord
    // relies on this layout.
    Strova::u8 bytes[16];
    for (u32 i = 0; i < 8; ++i)
    {
        bytes[i] = Strova::u8(record.saved >> (8 * i));
        bytes[8 + i] = Strova::u8(record.solo >> (8 * i));
    }
    StoreBytes(mixer.GetMetaData(), kSoloKey, Strova::ArrayViewOfType<const Strova::u8>(bytes, 16));
}

void SetEnables(Engine::Mixer& mixer, u64 bits)
{
    // Channels without an enable parameter are skipped. With three channels and bits 0b010, only
    // channel 1 stays on.
    for (u32 i = 0; i < mixer.GetNumChannels(); ++i)
        if (const u32 at = EnableIndex(mixer, i); at != Channel::kNone)
            Zove::SetBool(mixer.GetParameters(), at, (bits >> i) & 1);
}
} // namespace

float DisplayLevel(float peak)
{
    // The exponent bits give the whole part of log2 and a quadratic approximates the rest. A peak
    // of 0.5 has e = -1 and m = 0, so about -6.02 dB and a level near 0.9. A peak of 0 gives e =
    // -127, which the clamp turns into 0. The sign bit is masked away.
    const u32 bits = std::bit_cast<u32>(peak);
    const float e = float(int((bits >> 23) & 0xFF) - 127);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    const float log2 = e + m * (1.34625f - 0.346247f * m);
    const float db = 8.685785f / 1.4426950f * log2;
    return std::clamp(1.0f + db / 60.0f, 0.0f, 1.0f);
}

std::optional<Record> ReadRecord(const Engine::Mixer& mixer)
{
    const Strova::Array<Strova::u8>* stored = QueryBytes(mixer.GetMetaData(), kSoloKey);
    if (!stored || stored->GetSize() < 16) return std::nullopt;
    Record record;
    for (u32 i = 0; i < 8; ++i)
    {
        record.saved |= u64((*stored)[i]) << (8 * i);
        record.solo |= u64((*stored)[8 + i]) << (8 * i);
    }
    return record;
}

u64 EnableBits(const Engine::Mixer& mixer)
{
    auto& m = const_cast<Engine::Mixer&>(mixer);
    u64 bits = 0;
    for (u32 i = 0; i < m.GetNumChannels() && i < 64; ++i)
        if (const u32 at = EnableIndex(m, i); at != Channel::kNone && Zove::GetBool(m.GetParameters(), at))
            bits |= u64(1) << i;
    return bits;
}

bool IsSoloing(Engine::Mixer& mixer)
{
    const std::optional<Record> record = ReadRecord(mixer);
    if (!record) return false;
    const u32 n = mixer.GetNumChannels();
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. Three channels give
    // 0b111, so a solo mask of 0b1000 counts as stale.
    const u64 all = n >= 64 ? ~u64(0) : (u64(1) << n) - 1;
    bool stale = record->solo > all;
    for (u32 i = 0; i < n && !stale; ++i)
    {
        const bool soloed = (record->solo >> i) & 1;
        const u32 at = EnableIndex(mixer, i);
        stale = at == Channel::kNone ? soloed : soloed != Zove::GetBool(mixer.GetParameters(), at);
    }
    // This query can write: dropping a stale record leaves the enables as they are and does not
    // bring back the saved ones.
    if (stale) RemoveRecord(mixer);
    return !stale;
}

void FlipSoloBit(Engine::Mixer& mixer, u32 input)
{
    Zove::Transaction step(mixer, Strova::MakeView(L"Set Solo"));
    const std::optional<Record> stored = ReadRecord(mixer);
    // The first flip saves the current enables; later flips carry the same saved mask along. From
    // enables 0b111, flipping input 1 stores solo 0b010, and flipping input 2 makes it 0b110. The
    // input must be below 64, which ClickBadge checks.
    const Record record = stored ? *stored : Record{EnableBits(mixer), 0};
    const u64 bit = u64(1) << input;
    const u64 flipped = record.solo ^ bit;
    if (record.solo == bit)
    {
        SetEnables(mixer, record.saved);
        RemoveRecord(mixer);
        return;
    }
    SetEnables(mixer, flipped);
    StoreRecord(mixer, Record{record.saved, flipped});
}

void EndSolo(Engine::Mixer& mixer)
{
    Zove::Transaction step(mixer, Strova::MakeView(L"End Solo"));
    const std::optional<Record> record = ReadRecord(mixer);
    if (!record) return;
    SetEnables(mixer, record->saved);
    RemoveRecord(mixer);
}

void ClickBadge(Engine::Mixer& mixer, u32 input, bool right)
{
    if (input >= mixer.GetNumChannels() || input >= 64) return;
    // Must run before FlipSoloBit, which trusts whatever record it finds.
    const bool soloing = IsSoloing(mixer);
    const u32 at = EnableIndex(mixer, input);
    if (right)
    {
        if (soloing && at != Channel::kNone && Zove::GetBool(mixer.GetParameters(), at))
            EndSolo(mixer);
        else
            FlipSoloBit(mixer, input);
    }
    else if (soloing)
        FlipSoloBit(mixer, input);
    else if (at != Channel::kNone)
        Zove::ToggleBool(mixer.GetParameters(), at);
}

std::optional<u32> BeatCounter::Step(bool playing, u32 songPosition, float seconds, float beatsPerSecond)
{
    if (playing)
        tick = songPosition;
    else
    {
        elapsed += seconds;
        // At 384 ticks and 2 beats per second, half a second gives tick 384, beat 1. Elapsed time
        // is kept while the transport plays, so the free clock later resumes from there.
        tick = u32(double(ticksPerBeat) * elapsed * double(beatsPerSecond));
    }
    const u32 beat = tick / ticksPerBeat;
    // lastBeat starts at 0, so beat 0 of a new counter is not reported. Several beats passed in
    // one step are reported once, as the latest.
    if (beat == lastBeat) return std::nullopt;
    lastBeat = beat;
    return beat;
}
} // namespace Tessaline::MixerSolo
