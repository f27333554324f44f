// What other programs hand over through selections and drops. Latin-1 text comes out as UTF-8
// that decodes to the same characters; the offered types are as many as were given; property
// pieces add up to every byte read and to the units asked for; INCR chunks stop at the cap.
#include "platform/windowing/input_map.h"
#include "platform/windowing/selection_data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Platform::Windowing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u32string text = DecodeUtf8(Detail::Latin1ToUtf8(bytes));
    if (text.size() != size) __builtin_trap();
    for (std::size_t i = 0; i < size; ++i)
        if (text[i] != data[i]) __builtin_trap();

    if (size < 2) return 0;
    // The first byte says how the rest is handed over, as the server would.
    const int formats[] = {8, 16, 32, 0};
    const int format = formats[data[0] & 3];
    // Xlib hands property data over in memory aligned for longs.
    const std::size_t restSize = size - 2;
    std::vector<long> aligned(restSize / sizeof(long) + 1);
    std::memcpy(aligned.data(), data + 2, restSize);
    const auto* rest = reinterpret_cast<const std::uint8_t*>(aligned.data());
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    const unsigned long count = format ? restSize / unit : 0;

    long words[5] = {};
    std::memcpy(words, rest, std::min(restSize, sizeof words));
    words[1] = (words[1] & ~1L) | (data[1] & 1);
    const std::vector<unsigned long> types = Detail::OfferedTypes(words, rest, format, count);
    if ((data[1] & 1) ? types.size() != (format == 32 ? count : 0) : types.size() > 3) __builtin_trap();
    for (unsigned long type : types)
        if (!(data[1] & 1) && type == 0) __builtin_trap();

    // The pieces of a property read in as many requests as the second byte says; the server
    // cuts every piece but the last at a whole 32-bit unit.
    std::string read;
    long offset = 0;
    const unsigned long pieces = 1 + (data[1] >> 1) % 8;
    const unsigned long perUnit = format ? 32 / format : 1;
    unsigned long done = 0;
    for (unsigned long piece = 0; piece < pieces; ++piece)
    {
        const unsigned long n = piece + 1 == pieces ? count - done : count / pieces / perUnit * perUnit;
        if (!Detail::AppendPropertyItems(read, rest + done * unit, format, n, offset))
        {
            if (format) __builtin_trap();
            return 0;
        }
        done += n;
        if (piece + 1 < pieces && static_cast<unsigned long>(offset) * perUnit != done) __builtin_trap();
    }
    if (read.size() != count * unit || std::memcmp(read.data(), rest, read.size()) != 0) __builtin_trap();

    // The same bytes as the chunks of an INCR transfer under a cap the first byte sets: the
    // paste never grows past the cap, and what it took is the chunks in order.
    const std::size_t cap = static_cast<std::size_t>(data[0]) * 4;
    std::string whole;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < restSize;)
    {
        const std::size_t n = std::min<std::size_t>(restSize - at, 1 + data[1] % 16);
        if (!Detail::AppendIncrChunk(whole, std::string_view(reinterpret_cast<const char*>(data + 2 + at), n), cap))
        {
            if (taken + n <= cap) __builtin_trap();
            break;
        }
        taken += n;
        at += n;
    }
    if (whole.size() != taken || whole.size() > cap || std::memcmp(whole.data(), data + 2, taken) != 0)
        __builtin_trap();
    return 0;
}
