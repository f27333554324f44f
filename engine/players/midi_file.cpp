/*
 * Converts between MIDI file bytes and sequences of message words keyed by tick. Writing builds
 * the whole track first and then puts the headers before it, since the chunk header needs the
 * track's size. Reading walks the track chunks through a bounded Reader, splits each by channel
 * and rescales the ticks. In a word the status is the low byte, followed by the data bytes; the
 * writer takes the message length from the top byte, which the reader leaves at 0.
 */
#include "engine/players/midi_file.h"

namespace Tessaline
{
using Strova::u32;
using Strova::u8;

namespace
{
void PutBig32(Strova::Array<u8>& out, u32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.Push(static_cast<u8>(value >> shift));
}

// A delta time holds at most four groups of seven bits.
constexpr u32 kLargestDelta = 0x0FFFFFFF;

// Groups are collected lowest first and written highest first, with the top bit set on all but the
// last: 300 becomes 0x82 0x2C. Four groups hold 28 bits, so the value must not exceed
// kLargestDelta.
void PutQuantity(Strova::Array<u8>& out, u32 value)
{
    u8 groups[4];
    int n = 0;
    do
    {
        groups[n++] = static_cast<u8>(value & 0x7F);
        value >>= 7;
    } while (value && n < 4);
    while (n-- > 1)
        out.Push(static_cast<u8>(groups[n] | 0x80));
    out.Push(groups[0]);
}

// A longer gap is bridged by empty text events, which every reader passes over.
void PutDelta(Strova::Array<u8>& out, u32 delta)
{
    for (; delta > kLargestDelta; delta -= kLargestDelta)
    {
        PutQuantity(out, kLargestDelta);
        for (u8 b : {u8(0xFF), u8(0x01), u8(0x00)})
            out.Push(b);
    }
    PutQuantity(out, delta);
}

// Reads within [cursor, end): a read past the end leaves the cursor at the end and says so.
struct Reader
{
    const u8* cursor;
    const u8* end;

    bool More() const { return cursor < end; }
    bool Byte(u8& value)
    {
        if (cursor >= end) return false;
        value = *cursor++;
        return true;
    }
    bool Skip(unsigned long long count)
    {
        // Compared with what is left before the cursor moves, so a huge count cannot carry it past
        // the end.
        if (count > static_cast<unsigned long long>(end - cursor))
        {
            cursor = end;
            return false;
        }
        cursor += count;
        return true;
    }
    // Up to six groups count; a seventh byte after a sixth that still continues is skipped.
    bool Quantity(u32& value)
    {
        // Six groups make 42 bits, hence the wider sum; the low 32 are returned. The bytes 0x82
        // 0x2C give 2 * 128 + 44 = 300.
        unsigned long long sum = 0;
        for (int i = 0; i < 6; ++i)
        {
            u8 b;
            if (!Byte(b)) return false;
            sum = (sum << 7) | (b & 0x7F);
            if (!(b & 0x80))
            {
                value = static_cast<u32>(sum);
                return true;
            }
        }
        u8 ignored;
        if (!Byte(ignored)) return false;
        value = static_cast<u32>(sum);
        return true;
    }
};

u32 Big32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

u32 Rescale(u32 tick, float wanted, float reciprocal)
{
    // Tick 128 in a file of division 256 becomes 192 at a wanted resolution of 384; fractions are
    // cut off.
    const float scaled = static_cast<float>(tick) * wanted * reciprocal;
    // Past the 32-bit range the conversion would be undefined.
    if (!(scaled < 4294967040.0f)) return 0xFFFFFF00u;
    return static_cast<u32>(scaled);
}
} // namespace

Strova::Array<u8> PackMidiFile(unsigned int ticksPerBeat, const MidiSequence& sequence)
{
    Strova::Array<u8> track;
    u32 previous = 0;
    for (const auto& item : sequence)
    {
        bool first = true;
        for (u32 word : item.value)
        {
            // The first word at a tick carries the whole gap and the others 0, so two words at
            // tick 96 after one at 0 get deltas 96 and 0.
            PutDelta(track, first ? item.key - previous : 0);
            first = false;
            // The top byte says how many of the low bytes to write: 0x03403C90 gives 90 3C 40.
            const u32 n = word >> 24;
            for (u32 i = 0; i < n && i < 4; ++i)
                track.Push(static_cast<u8>(word >> (8 * i)));
        }
        // A tick without words leaves previous alone, so its gap is counted into the next event's
        // delta.
        if (!first) previous = item.key;
    }
    // A delta of 0 and the end-of-track event, which closes the track.
    for (u8 b : {u8(0x00), u8(0xFF), u8(0x2F), u8(0x00)})
        track.Push(b);

    Strova::Array<u8> file;
    for (char c : {'M', 'T', 'h', 'd'})
        file.Push(static_cast<u8>(c));
    PutBig32(file, 6);
    // Format 0, one track, and the low 16 bits of the division.
    for (u8 b : {u8(0), u8(0), u8(0), u8(1), static_cast<u8>(ticksPerBeat >> 8), static_cast<u8>(ticksPerBeat)})
        file.Push(b);
    for (char c : {'M', 'T', 'r', 'k'})
        file.Push(static_cast<u8>(c));
    PutBig32(file, track.GetSize());
    for (u8 b : track)
        file.Push(b);
    return file;
}

bool IsMidiFile(Strova::ArrayViewOfType<const unsigned char> file)
{
    const u8* data = file.GetData();
    // The size is tested first, so the bytes up to index 13 exist when they are read.
    if (file.GetSize() < 16 || data[0] != 'M' || data[1] != 'T' || data[2] != 'h' || data[3] != 'd') return false;
    return (data[12] | data[13]) != 0;
}

Strova::Array<MidiSequence> UnpackMidiFile(Strova::ArrayViewOfType<const unsigned char> file, unsigned int ticksPerBeat)
{
    Strova::Array<MidiSequence> result;
    const u8* data = file.GetData();
    const u32 size = file.GetSize();
    // This also ensures that the division is not 0 before its reciprocal is taken.
    if (!IsMidiFile(file)) return result;
    const u32 division = u32(data[12]) << 8 | data[13];
    const u32 tracks = u32(data[10]) << 8 | data[11];
    const float reciprocal = 1.0f / static_cast<float>(division);
    const float wanted = static_cast<float>(ticksPerBeat);

    u32 offset = 14;
    for (u32 t = 0; t < tracks; ++t)
    {
        // The offset is kept at or below the size, so the subtraction cannot wrap.
        if (size - offset < 8 || data[offset] != 'M' || data[offset + 1] != 'T' || data[offset + 2] != 'r' ||
            data[offset + 3] != 'k')
            break;
        const u32 length = Big32(data + offset + 4);
        offset += 8;
        const u32 available = size - offset;
        // A chunk that claims more than the file holds is read as far as the bytes go, and the
        // next pass then stops.
        const u32 span = length < available ? length : available;
        Reader in{data + offset, data + offset + span};
        offset = length < available ? offset + length : size;
        if (span == 0) continue;

        // Channel sequences of this track, made on first use; appended in channel order.
        MidiSequence channels[16];
        bool used[16] = {};
        u32 tick = 0;
        u8 running = 0;
        while (in.More())
        {
            u32 delta;
            if (!in.Quantity(delta)) break;
            tick += delta;
            u8 b;
            if (!in.Byte(b)) break;
            if (b == 0x00) continue;
            if (b == 0xFF)
            {
                u8 type;
                u32 metaLength;
                if (!in.Byte(type) || !in.Quantity(metaLength) || !in.Skip(metaLength)) break;
                continue;
            }
            // System exclusive (a reset at the start of many files): its length, then its bytes.
            if (b == 0xF0 || b == 0xF7)
            {
                u32 sysexLength;
                if (!in.Quantity(sysexLength) || !in.Skip(sysexLength)) break;
                continue;
            }
            // Running status: a byte below 0x80 is itself the first data byte of another message
            // with the last status, as when 90 3C 40 is followed by a delta and 3E 40.
            u8 first;
            if (b & 0x80)
            {
                running = b;
                if (!in.Byte(first)) break;
            }
            else
                first = b;
            const u8 kind = running & 0xF0;
            // Program change and channel pressure have one data byte, so the second stays 0.
            u8 second = 0;
            if (kind != 0xC0 && kind != 0xD0 && !in.Byte(second)) break;
            // Status 0x93 with data 3C 40 goes to channel index 3 as the word 0x00403C93.
            const u32 channel = running & 0x0F;
            used[channel] = true;
            channels[channel].Retrieve(Rescale(tick, wanted, reciprocal))
                .Push(u32(running) | u32(first) << 8 | u32(second) << 16);
        }
        for (u32 c = 0; c < 16; ++c)
            if (used[c]) result.Push(std::move(channels[c]));
    }
    return result;
}
} // namespace Tessaline
