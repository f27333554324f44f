/*
 * Turns the raw bytes of an EXS file into zone records and sample paths. The marker at bytes 16 to
 * 19 settles the byte order and then serves as the search pattern for the chunks. One Reader walks
 * forward through the zones, then the groups, then the samples, so the three loops must run in
 * that order. Results are appended to the caller's instrument as they are read, so a failed read
 * can leave some behind.
 */
#include "orisca/exs.h"

#include <cstring>

namespace OriscaX::EXS
{
namespace
{
using Bytes = Strova::ArrayViewOfType<const u8>;
constexpr u8 kLittle[4] = {'T', 'B', 'O', 'S'};
constexpr u8 kBig[4] = {'S', 'O', 'B', 'T'};
// A zone chunk's fields reach to offset 179; a sample chunk's folder starts at 164.
constexpr u32 kZoneChunk = 180, kFolderAt = 164, kNameAt = 20;

struct Reader
{
    // A view, not a copy: the bytes must outlive the reader, and marker points into them.
    Bytes file;
    bool big;
    const u8* marker;
    u32 position = 100;

    // Does no bounds check; callers first make sure that four bytes exist at the offset.
    u32 Word(u32 at) const
    {
        const u8* p = file.data + at;
        return big ? u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]
                   : u32(p[3]) << 24 | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0];
    }
    // The start of the next chunk (its marker lies 16 bytes in), or false when none follows.
    bool Next(u32& chunk)
    {
        // The size test comes first because file.size - 5 would wrap on a shorter file.
        for (; file.size >= 5 && position <= file.size - 5; ++position)
            if (std::memcmp(file.data + position, marker, 4) == 0)
            {
                chunk = position - 16;
                // Steps past this marker so that the next call finds a later one.
                position += 4;
                return true;
            }
        return false;
    }
    // The zero-ended text at the offset.
    bool Text(u32 at, Strova::ArrayViewOfType<const char>& text) const
    {
        if (at >= file.size) return false;
        const void* end = std::memchr(file.data + at, 0, file.size - at);
        if (!end) return false;
        text = Strova::ArrayViewOfType<const char>(reinterpret_cast<const char*>(file.data + at),
                                                   u32(static_cast<const u8*>(end) - (file.data + at)));
        return true;
    }
};

// The code point of a valid UTF-8 sequence at p, with its length, or 0 for none.
u32 Decode(const u8* p, u32 left, u32& cp)
{
    const u8 b = p[0];
    u32 n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (!n || n > left) return 0;
    cp = n == 1 ? b : b & (0x7F >> n);
    for (u32 i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range: C0 AF decodes to 0x2F,
    // below the two-byte minimum of 0x80.
    const u32 least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
} // namespace

Strova::Array<wchar_t> Widen(Strova::ArrayViewOfType<const char> text)
{
    const auto* p = reinterpret_cast<const u8*>(text.data);
    Strova::Array<wchar_t> wide;
    for (u32 i = 0; i < text.size;)
    {
        u32 cp = 0;
        const u32 n = Decode(p + i, text.size - i, cp);
        if (!n)
        {
            // One bad sequence discards what was decoded and widens the whole text byte by byte,
            // so the two readings never mix.
            wide.Clear();
            for (u32 j = 0; j < text.size; ++j)
                wide.Push(wchar_t(p[j]));
            return wide;
        }
        wide.Push(wchar_t(cp));
        i += n;
    }
    return wide;
}

bool IsEXS(Bytes file)
{
    return file.size >= 20 && (std::memcmp(file.data + 16, kLittle, 4) == 0 || std::memcmp(file.data + 16, kBig, 4) == 0);
}

bool Read(Bytes file, Instrument& instrument)
{
    if (!IsEXS(file) || file.size < 100) return false;
    Reader r{file, std::memcmp(file.data + 16, kBig, 4) == 0, file.data + 16};
    const s32 zones = s32(r.Word(88)), groups = s32(r.Word(92)), samples = s32(r.Word(96));
    // Every chunk needs a marker of its own, four bytes at least apart.
    if (zones < 0 || groups < 0 || samples < 0 || u32(zones) > file.size / 4 || u32(samples) > file.size / 4)
        return false;
    for (s32 i = 0; i < zones; ++i)
    {
        u32 c = 0;
        if (!r.Next(c) || file.size - c < kZoneChunk) return false;
        const u8* z = file.data + c;
        Zone zone;
        // The subtraction wraps within a byte: 60 less 254 gives 62.
        zone.rootKey = u8(z[85] - z[164]);
        zone.pan = s8(z[87]);
        zone.lowKey = z[90];
        // Both ends are included: keys 48 to 59 give 12.
        zone.keyCount = s32(z[91]) - s32(z[90]) + 1;
        zone.lowVelocity = z[93];
        zone.velocityCount = s32(z[94]) - s32(z[93]) + 1;
        zone.start = s32(r.Word(c + 96));
        // Subtracted unsigned, so odd offsets wrap instead of overflowing a signed value.
        zone.length = s32(r.Word(c + 100) - r.Word(c + 96) + 1);
        zone.loopStart = s32(r.Word(c + 104));
        zone.loopLength = s32(r.Word(c + 108) - r.Word(c + 104) + 1);
        zone.loopCrossfade = s32(r.Word(c + 112));
        zone.loop = z[117] != 0;
        zone.sampleIndex = r.Word(c + 176);
        instrument.zones.Push(zone);
    }
    // Group contents are not kept, but their markers must be passed to reach the samples.
    for (s32 i = 0; i < groups; ++i)
    {
        u32 c = 0;
        if (!r.Next(c)) return false;
    }
    for (s32 i = 0; i < samples; ++i)
    {
        u32 c = 0;
        Strova::ArrayViewOfType<const char> name, folder;
        if (!r.Next(c) || !r.Text(c + kNameAt, name) || !r.Text(c + kFolderAt, folder)) return false;
        Strova::Array<char> path(folder);
        for (char& ch : path)
            if (ch == ':') ch = '/';
        // Drops one closing separator before adding its own: "Disk:Audio:" and "a.wav" become
        // "Disk/Audio/a.wav".
        if (!path.Empty() && path[path.GetSize() - 1] == '/') path.SetSize(path.GetSize() - 1);
        path.Push('/');
        path.Push(name);
        instrument.samples.Push(Widen(path.GetView()));
    }
    // Checked last, since zones are read before the samples they index.
    for (const Zone& zone : instrument.zones)
        if (zone.sampleIndex >= instrument.samples.GetSize()) return false;
    return true;
}
} // namespace OriscaX::EXS
