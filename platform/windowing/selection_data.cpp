#include "platform/windowing/selection_data.h"

namespace Platform::Windowing::Detail
{
std::string Latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
    {
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<unsigned long> OfferedTypes(const long (&words)[5], const unsigned char* list, int format,
                                        unsigned long count)
{
    std::vector<unsigned long> types;
    if (words[1] & 1)
    {
        if (list && format == 32)
        {
            const auto* atoms = reinterpret_cast<const long*>(list);
            types.assign(atoms, atoms + count);
        }
        return types;
    }
    for (int i = 2; i < 5; ++i)
        if (words[i]) types.push_back(static_cast<unsigned long>(words[i]));
    return types;
}

bool AppendPropertyItems(std::string& data, const unsigned char* items, int format, unsigned long count,
                         long& offset)
{
    if (format != 8 && format != 16 && format != 32) return false;
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    if (items) data.append(reinterpret_cast<const char*>(items), count * unit);
    // Offsets count 32-bit units whatever the format.
    offset += static_cast<long>(format == 32 ? count : count * static_cast<unsigned long>(format) / 32);
    return true;
}

bool AppendIncrChunk(std::string& whole, std::string_view chunk, std::size_t cap)
{
    if (chunk.size() > cap || whole.size() > cap - chunk.size()) return false;
    whole += chunk;
    return true;
}
} // namespace Platform::Windowing::Detail
