/*
 * Turns note numbers into text and text back into a float; the float overload rounds, then leaves
 * naming and the upper limit to the unsigned one.
 */
#include "app/ui/note_names.h"

#include <cmath>
#include <string>

namespace Tessaline
{
const wchar_t* const kNoteNames[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};

Strova::Array<wchar_t> NoteNumberToText(unsigned note)
{
    if (note > 127) return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(L"N/A"));
    std::wstring text = kNoteNames[note % 12];
    // The cast comes before the subtraction, as unsigned arithmetic would wrap for notes below 24.
    // Note 61 gives index 1 and 5 - 2, so "C#3".
    text += std::to_wstring(static_cast<int>(note / 12) - 2);
    return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(text.data(), static_cast<Strova::u32>(text.size())));
}

Strova::Array<wchar_t> NoteNumberToText(float note)
{
    // The range is tested before the cast to unsigned, which is undefined for values that type
    // cannot hold.
    const float nearest = std::rint(note);
    // Below zero (or not a number) names no note, as past 127 does.
    return NoteNumberToText(nearest >= 0.0f && nearest <= 255.0f ? static_cast<unsigned>(nearest) : 128u);
}

float TextToNoteNumberAsFloat(Strova::ArrayViewOfType<const wchar_t> text)
{
    return static_cast<float>(TextToNoteNumber(text));
}
} // namespace Tessaline
