#pragma once
#include <string>
#include <string_view>
#include <vector>

// What other programs hand over through X selections and drops, read apart from the X
// connection so that any bytes can be tried on it.
namespace Platform::Windowing::Detail
{
// STRING data, which X defines as Latin-1, as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// The types an XdndEnter message offers: with bit 0 of its second word, the source's
// XdndTypeList property (32-bit items, as Xlib hands them over in longs); otherwise the
// three atoms of its words 2 to 4 that are not None.
std::vector<unsigned long> OfferedTypes(const long (&words)[5], const unsigned char* list, int format,
                                        unsigned long count);

// One piece of a property read: appends count items of the format (8, 16 or 32 bits; Xlib
// hands 32-bit items over in longs) and moves offset on in the 32-bit units requests count.
// False, with nothing appended, for any other format.
bool AppendPropertyItems(std::string& data, const unsigned char* items, int format, unsigned long count,
                         long& offset);

// One chunk of an INCR transfer: appends it to what came before, unless the whole would grow
// past cap bytes; then nothing is appended and the paste is to be refused, not cut.
bool AppendIncrChunk(std::string& whole, std::string_view chunk, std::size_t cap);
} // namespace Platform::Windowing::Detail
