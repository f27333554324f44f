/*
 * Checks the conversions between note numbers and names against tables, then against each other.
 */
#include "app/ui/note_names.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::wstring Text(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
int Parse(const std::wstring& text)
{
    return Tessaline::TextToNoteNumber(Strova::ArrayViewOfType<const wchar_t>(text.data(), static_cast<Strova::u32>(text.size())));
}

TEST(NoteNames, NamesNotesWithMiddleCAsC3)
{
    // Octaves turn over at C and start at -2: 60 / 12 - 2 gives C3, while 11 is still B-2 and 12
    // is C-1.
    const struct
    {
        unsigned note;
        const wchar_t* name;
    } cases[] = {{60, L"C3"}, {61, L"C#3"}, {0, L"C-2"}, {11, L"B-2"}, {12, L"C-1"}, {23, L"B-1"}, {24, L"C0"},
                 {127, L"G8"}, {128, L"N/A"}, {1000, L"N/A"}};
    for (const auto& c : cases)
        EXPECT_EQ(Text(Tessaline::NoteNumberToText(c.note)), c.name) << c.note;
    // Fractions go to the nearest note; cutting them off would turn 59.6 into B2.
    EXPECT_EQ(Text(Tessaline::NoteNumberToText(59.6f)), L"C3");
    EXPECT_EQ(Text(Tessaline::NoteNumberToText(60.4f)), L"C3");
    EXPECT_EQ(Text(Tessaline::NoteNumberToText(-3.0f)), L"N/A");
}

TEST(NoteNames, ParsesNamesInAnyCaseSharpsFirstAndPlainNumbers)
{
    // Out-of-range results clamp: G9 would be 139 and reads 127, C-3 would be -12 and reads 0. A
    // flat sign does not lower the note, so Db3 reads as D3.
    const struct
    {
        const wchar_t* text;
        int note;
    } cases[] = {
        {L"C3", 60}, {L"c3", 60}, {L"C 3", 60}, {L"C#3", 61}, {L"c#3", 61}, {L"Db3", 62}, {L"C-2", 0}, {L"B-2", 11},
        {L"G8", 127}, {L"G9", 127}, {L"C-3", 0}, {L"64", 64}, {L"200", 127}, {L"-5", 0}, {L"C", 0}, {L"", 0},
        {L"A#4", 82}, {L"F#-1", 18}, {L"x", 0}, {L"C99999999999", 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.text), c.note) << std::string(c.text, c.text + std::wcslen(c.text));
    EXPECT_EQ(Tessaline::TextToNoteNumberAsFloat(Strova::ArrayViewOfType<const wchar_t>(L"Db3")), 62.0f);
}

TEST(NoteNames, EveryNameReadsBackAsItsNote)
{
    // Stops at 127, since higher numbers read "N/A".
    for (unsigned n = 0; n < 128; ++n)
        EXPECT_EQ(Parse(Text(Tessaline::NoteNumberToText(n))), static_cast<int>(n)) << n;
}
} // namespace
