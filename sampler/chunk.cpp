/*
 * Writes a component's settings, zones and groups into a binary body and rebuilds the component
 * from one. Decoding goes over a copy of the reader first, collecting the group ids, outputs and
 * counter, and only a complete walk lets the component be cleared and refilled. Restored groups
 * then get distinct ids, and the id counter is settled last against the largest id in use. Writer,
 * walk and reader each spell out the same field order, so a change to one must be made in all
 * three.
 */
#include "sampler/chunk.h"

#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/data/codec.h"
#include "zove/core_network.h"

#include <vector>

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
// The largest value a u16 holds, which bounds the stored counts, path lengths and group ids alike.
constexpr u32 kCountLimit = 0xFFFF;

// u16 count, then (u32 key, u32 size, bytes) entries.
bool SkipPropertyList(Strova::Data::Decoder& decoder)
{
    const u16 count = decoder.Read<u16>();
    for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
    {
        decoder.Skip(4);
        decoder.Skip(decoder.Read<u32>());
    }
    return !decoder.HasFailed();
}

// What a body holds, read before the component lets go of its own.
struct Walked
{
    std::vector<std::pair<u16, u8>> groups;
    u16 counter = 0;
};

// Takes the decoder by value, so the caller's read position stays at the start of the body.
bool WalkBody(Strova::Data::Decoder decoder, Walked& walked)
{
    // Session flags, output count and polyphony.
    decoder.Skip(4 + 1 + 2);
    const u16 zones = decoder.Read<u16>();
    for (u32 i = 0; i < zones && !decoder.HasFailed(); ++i)
        SkipZoneRecord(decoder, false);
    const u16 groups = decoder.Read<u16>();
    // Each entry takes 3 bytes, a u16 id and a u8 output; checking first keeps a damaged count
    // from growing the vector.
    if (!decoder.CanHold(groups, 3)) return false;
    for (u32 i = 0; i < groups; ++i)
    {
        const u16 id = decoder.Read<u16>();
        walked.groups.emplace_back(id, decoder.Read<u8>());
    }
    walked.counter = decoder.Read<u16>();
    return !decoder.HasFailed();
}
} // namespace

// Keeps the stored id if it is free, otherwise takes the next above `largest` and raises that for
// the caller. With ids 3, 5, 3 and `largest` at 5, the second 3 becomes 6. Returns null when a
// duplicate finds no id left.
GroupImpl* MakeStoredGroup(ComponentImpl& c, u16 stored, u32& largest)
{
    largest = std::max<u32>(largest, stored);
    if (!c.FindGroup(stored)) return new (Heap()) GroupImpl(c, stored);
    // Two groups of one id would share their component keys: the later one moves above the largest.
    if (largest >= kCountLimit) return nullptr;
    const u16 id = static_cast<u16>(++largest);
    WText text(Strova::MakeView(L"Two groups had the id "));
    text.Push(Strova::ToWString(u32(stored)).GetView());
    text.Push(Strova::MakeView(L"; the later one now has "));
    text.Push(Strova::ToWString(u32(id)).GetView());
    Log(text.GetView());
    return new (Heap()) GroupImpl(c, id);
}

// Keeps the stored counter if it lies above every id: with `largest` 6, a stored 9 stays and a
// stored 4 becomes 7. At 65535 it is left alone, as one more would wrap to 0 in a u16.
void SetStoredCounter(ComponentImpl& c, u16 stored, u32 largest)
{
    c.groupIdCounter = stored;
    if (c.groups.Empty() || stored > largest || largest >= kCountLimit) return;
    c.groupIdCounter = static_cast<u16>(largest + 1);
    WText text(Strova::MakeView(L"The stored group counter was at or below a group id; it is now "));
    text.Push(Strova::ToWString(u32(c.groupIdCounter)).GetView());
    Log(text.GetView());
}

void Log(WView text)
{
    Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogMessage, "Sampler:", text);
}

bool SkipZoneRecord(Strova::Data::Decoder& decoder, bool legacy)
{
    // Widened to u64 before the addition, since a u32 length of 0xFFFFFFFF plus 1 would wrap to 0.
    const u64 units = legacy ? u64(decoder.Read<u32>()) + 1 : decoder.Read<u16>();
    if (!decoder.CanHold(units, 2)) return false;
    decoder.Skip(static_cast<u32>(2 * units));
    decoder.Skip(1 + sizeof(Detail::SampleProperties));
    if (!legacy) return SkipPropertyList(decoder);
    const u32 pairs = decoder.Read<u32>();
    if (!decoder.CanHold(pairs, 8)) return false;
    return decoder.Skip(8 * pairs);
}

namespace
{
// A character beyond U+FFFF is stored as two units.
u32 Units16(const Strova::Array<wchar_t>& text)
{
    u32 units;
    Strova::Data::Detail::CharactersIn16(text.GetData(), text.GetSize(), 0xFFFFFFFFu, units);
    return units;
}
} // namespace

bool CheckEncodable(const ComponentImpl& c, Strova::Array<wchar_t>& message)
{
    // Returns false so that a check can report and fail in one statement; text already in the
    // message is kept, with a line break after it.
    auto say = [&](const wchar_t* text)
    {
        if (!message.Empty()) message.Push(L'\n');
        message.Push(Strova::MakeView(text));
        return false;
    };
    if (c.zones.GetCount() > kCountLimit) return say(L"The instrument has more than 65535 zones and cannot be saved.");
    if (c.groups.GetCount() > kCountLimit) return say(L"The instrument has more than 65535 groups and cannot be saved.");
    for (const Zone& zone : c.zones)
        if (Units16(zone.ref.GetSample().GetName()) > kCountLimit)
            return say(L"A sample path is longer than 65535 characters; the instrument cannot be saved.");
    return true;
}

u16 ComponentImpl::OnEncode(Strova::Data::Encoder& encoder) const
{
    // Past the counts' reach only what they count is written, so the body agrees with itself;
    // the engine's save refuses such a model before it gets here.
    encoder.Append(sessionFlags);
    encoder.Append(outputs);
    encoder.Append(static_cast<u16>(polyphony));
    const u16 zoneCount = static_cast<u16>(std::min<u32>(zones.GetCount(), kCountLimit));
    encoder.Append(zoneCount);
    u32 written = 0;
    for (const Zone& zone : zones)
        if (written++ < zoneCount) EncodeZone(zone, encoder);
    const u16 groupCount = static_cast<u16>(std::min<u32>(groups.GetCount(), kCountLimit));
    encoder.Append(groupCount);
    written = 0;
    for (const Group& group : groups)
    {
        if (written++ >= groupCount) break;
        encoder.Append(group.id);
        encoder.Append(static_cast<const GroupImpl&>(group).output);
    }
    encoder.Append(groupIdCounter);
    return 1;
}

void ComponentImpl::OnDecode(u16, Strova::Data::Decoder& body, bool session)
{
    // The whole body is walked first: one cut short leaves the component as it was.
    Walked walked;
    if (!WalkBody(body, walked))
    {
        Log(Strova::MakeView(L"The component data is cut short; nothing was read."));
        body.Fail();
        return;
    }
    const u32 flags = body.Read<u32>();
    // The flags are read either way to move past them, but replace the current ones only for a
    // session.
    if (session) sessionFlags = flags;
    SetNumOutput(body.Read<u8>());
    SetPolyphony(body.Read<u16>());
    Clear();
    const u16 zoneCount = body.Read<u16>();
    for (u32 i = 0; i < zoneCount && !body.HasFailed(); ++i)
        if (!DecodeZone(*this, body)) break;
    // The walk already holds the groups and counter, so their bytes are passed over: two groups
    // take 2 + 6 + 2 = 10.
    body.Skip(2 + 3 * static_cast<u32>(walked.groups.size()) + 2);

    u32 largest = 0;
    // Covers every stored id before any group is made, so a renumbered duplicate cannot take an id
    // that a later entry still needs.
    for (const auto& entry : walked.groups)
        largest = std::max<u32>(largest, entry.first);
    for (const auto& [stored, bus] : walked.groups)
        if (GroupImpl* group = MakeStoredGroup(*this, stored, largest)) group->output = bus;
    SetStoredCounter(*this, walked.counter, largest);
    triggeringGroup = groups.GetFirst();
}
} // namespace Sampler
