#include "engine/note_names.h"

#include "strova/core/compare.h"
#include "strova/core/convert.h"

#include <algorithm>

namespace Tessaline
{
namespace
{
constexpr const wchar_t* kNoteNames[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};
// Sharps first, so "C#3" is not read as C followed by "#3".
constexpr int kNoteNameOrdered[12] = {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};

// Whether the text is longer than the name and begins with it, letters without case.
bool StartsWithName(Strova::ArrayViewOfType<const wchar_t> text, const wchar_t* name, Strova::u32& length)
{
    length = 0;
    while (name[length])
        ++length;
    if (text.size <= length) return false;
    for (Strova::u32 i = 0; i < length; ++i)
        if (Strova::Detail::FoldCase(text[i]) != Strova::Detail::FoldCase(name[i])) return false;
    return true;
}
} // namespace

namespace Detail
{
int ReadNoteNumber(Strova::ArrayViewOfType<const wchar_t> text, bool& named)
{
    for (int index : kNoteNameOrdered)
    {
        Strova::u32 length = 0;
        if (!StartsWithName(text, kNoteNames[index], length)) continue;
        named = true;
        // A huge octave saturates: the note stays far out of range instead of overflowing.
        const int octave = std::clamp(Strova::ToInt(text.Sub(length, text.size - length)), -(1 << 24), 1 << 24);
        return index + 12 * octave + 24;
    }
    named = false;
    return Strova::ToInt(text);
}
} // namespace Detail

int TextToNoteNumber(Strova::ArrayViewOfType<const wchar_t> text)
{
    bool named = false;
    return std::clamp(Detail::ReadNoteNumber(text, named), 0, 127);
}
} // namespace Tessaline
