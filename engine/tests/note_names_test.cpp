#include "engine/note_names.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(NoteNames, ReadsNamesSharpsFirstAndNumbersWithinTheKeyboard)
{
    const std::pair<const wchar_t*, int> cases[] = {
        {L"C3", 60},  {L"c3", 60},  {L"C 3", 60}, {L"C#3", 61}, {L"c#3", 61},
        // The name D matches and the rest, "b3", reads as 3.
        {L"Db3", 62}, {L"C-2", 0},  {L"B-2", 11}, {L"G8", 127},
        // Limited: G9 would be 139, C-3 would be -12.
        {L"G9", 127}, {L"C-3", 0},  {L"64", 64},  {L"200", 127}, {L"-5", 0},
        // The text must be longer than the name: a lone letter is read as a number.
        {L"C", 0},    {L"", 0},     {L"a4", 81},
    };
    for (const auto& [text, note] : cases)
        EXPECT_EQ(Tessaline::TextToNoteNumber(Strova::MakeView(text)), note) << std::wstring(text);
}

TEST(NoteNames, UnlimitedFormSaysWhetherANameWasRead)
{
    bool named = false;
    EXPECT_EQ(Tessaline::Detail::ReadNoteNumber(Strova::MakeView(L"G9"), named), 139);
    EXPECT_TRUE(named);
    EXPECT_EQ(Tessaline::Detail::ReadNoteNumber(Strova::MakeView(L"300"), named), 300);
    EXPECT_FALSE(named);
    // Octaves far past any key stay out of range on their side.
    EXPECT_LT(Tessaline::Detail::ReadNoteNumber(Strova::MakeView(L"c-802189313"), named), 0);
    EXPECT_TRUE(named);
    EXPECT_EQ(Tessaline::TextToNoteNumber(Strova::MakeView(L"C900000000")), 127);
}
} // namespace
