/*
 * Runs the text alignment, truncation and wrapping functions against fonts whose widths can be
 * worked out by hand, and compares positions, cut strings and line lists with tables. UnitFont
 * makes a width equal to a character count; AdvanceFont and OverhangFont replace that measure to
 * check cuts against a slow reference, Scanned. Truncation rewrites its array in place, while
 * wrapping returns lines and changes the width it was given.
 */
#include "strova/glx/text_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using Strova::RAZ::Detail::AlignText;
using Strova::RAZ::Detail::TruncateLeft;
using Strova::RAZ::Detail::TruncatePath;
using Strova::RAZ::Detail::TruncateRight;
using Strova::RAZ::Detail::WrapText;

// Every character one point wide, height 10 and tail 3.
class UnitFont : public RAZ::Detail::Font
{
public:
    Tuple<float, float> GetHeightAndTail() const override { return {10.0f, 3.0f}; }
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override
    {
        ++measures;
        return static_cast<float>(text.GetSize());
    }
    // The fitting functions have to work from measurements alone: a call that tried to create a
    // drawable text would end the test program.
    RAZ::Detail::Font::Text& CreateText(const ArrayViewOfType<const wchar_t>&, const Point&, const Size&) const override { std::abort(); }
    void OnDelete() const override {}
    mutable int measures = 0;
};

std::wstring Of(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
Array<wchar_t> Wide(const std::wstring& text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), static_cast<u32>(text.size()))); }

TEST(TextFit, AlignTextPlacesTheBaselineByTheAlignmentOrigin)
{
    UnitFont font;
    struct Case
    {
        const wchar_t* text;
        Alignment alignment;
        Size box;
        Point expected;
    };
    // The baseline is the free height times the vertical fraction, plus the font height; the tail
    // takes no part. Centred in 30 that is (30 - 10) / 2 + 10 = 20. Free width is not clamped at
    // zero, so eight characters right-aligned in 4 start at 4 - 8 = -4.
    const Case cases[] = {
        {L"", kAlignmentTopLeft, Size(40, 30), Point(0, 10)},
        {L"", kAlignmentCenter, Size(41, 30), Point(20, 20)},  // 20.5 rounds to even
        {L"abcd", kAlignmentCenter, Size(40, 30), Point(18, 20)},
        {L"abc", kAlignmentRight, Size(40, 31), Point(37, 20)}, // 20.5 + 0 -> 20
        {L"abcdefgh", kAlignmentBottomRight, Size(4, 30), Point(-4, 30)},
        {L"ab", kAlignmentBottom, Size(7, 15), Point(2, 15)},    // 2.5 rounds to 2
    };
    for (const Case& c : cases)
    {
        const Point p = AlignText(font, MakeView(c.text), c.box, c.alignment);
        EXPECT_EQ(p.x, c.expected.x) << static_cast<int>(c.alignment);
        EXPECT_EQ(p.y, c.expected.y) << static_cast<int>(c.alignment);
    }
}

TEST(TextFit, TruncationsCutAtTheRightCharacter)
{
    using Fn = void (*)(const RAZ::Detail::Font&, float, Array<wchar_t>&);
    struct Case
    {
        Fn fn;
        const wchar_t* text;
        float limit;
        const wchar_t* expected;
    };
    // The ellipsis counts against the limit: at 7.5 four characters fit because 4 + 3 is 7. When
    // even the ellipsis is too wide, it is still the whole result. TruncatePath keeps the longest
    // tail that starts at a slash: at 10, "/f/g.txt" would need 11 with the dots, so "/g.txt" is
    // kept with 9.
    const Case cases[] = {
        {&TruncateRight, L"abcdefgh", 6, L"abc..."},
        {&TruncateRight, L"abcdefgh", 8, L"abcdefgh"},
        {&TruncateRight, L"abcdefgh", 7.5f, L"abcd..."},
        {&TruncateLeft, L"abcdefgh", 6, L"...fgh"},
        {&TruncateRight, L"abcdefgh", 2, L"..."},
        {&TruncateLeft, L"abcdefgh", 2, L"..."},
        {&TruncateRight, L"", -1, L"..."},
        {&TruncateLeft, L"", -1, L"..."},
        {&TruncateRight, L"ab cdef", 6, L"ab ..."},
        {&TruncatePath, L"a/b/c/d/e/f/g.txt", 10, L".../g.txt"},
        {&TruncatePath, L"aaaa/b/c.txt", 11, L".../b/c.txt"},
        {&TruncatePath, L"aaaa/bb/c.txt", 10, L".../c.txt"},
        {&TruncatePath, L"a/b/c.txt", 8, L"...c.txt"}, // no tail fits: cut from the left
        {&TruncatePath, L"abcdefgh", 6, L"...fgh"},
        {&TruncatePath, L"a/b/cdefghij", 6, L"...hij"},
        {&TruncatePath, L"abcdefgh/", 5, L".../"},
        {&TruncatePath, L"a/b", 3, L"a/b"},
    };
    for (const Case& c : cases)
    {
        UnitFont font;
        Array<wchar_t> text = Wide(c.text);
        const wchar_t* before = text.GetData();
        c.fn(font, c.limit, text);
        EXPECT_EQ(Of(text), c.expected) << std::wstring(c.text).size() << " at " << c.limit;
        // The element just past the counted size must be a null character, so the cut text can
        // also be read as a plain wide C string.
        EXPECT_EQ(text.GetData()[text.GetSize()], 0);
        // A text that fits keeps its buffer.
        if (std::wstring(c.expected) == c.text)
        {
            EXPECT_EQ(text.GetData(), before);
        }
    }
}

// Widths as our fonts measure them: each character's own advance, summed from the left.
class AdvanceFont : public UnitFont
{
public:
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override
    {
        float w = 0.0f;
        for (wchar_t c : text)
            w += 0.1f + 0.37f * static_cast<float>(c % 5);
        return w;
    }
};

// Not a sum of characters: every measure carries one point more.
class OverhangFont : public UnitFont
{
public:
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override
    {
        return text.Empty() ? 0.0f : static_cast<float>(text.GetSize()) + 1.0f;
    }
};

// The longest part that fits, found by measuring every part from the whole text down.
std::wstring Scanned(const RAZ::Detail::Font& font, float limit, const std::wstring& text, bool fromLeft)
{
    auto width = [&](const std::wstring& t) { return font.GetTextWidth(ArrayViewOfType<const wchar_t>(t.data(), u32(t.size()))); };
    if (width(text) <= limit) return text;
    // The ellipsis and the part are measured apart and added, which is the sum the truncations
    // have to match. With OverhangFont the dots cost 4 and n characters n + 1, so a limit of 10
    // leaves 5 characters; measuring the joined string would allow 6.
    const float e = width(L"...");
    size_t n = text.size();
    auto part = [&](size_t count) { return fromLeft ? text.substr(text.size() - count) : text.substr(0, count); };
    while (n > 0 && width(part(n)) + e > limit)
        --n;
    return fromLeft ? L"..." + part(n) : part(n) + L"...";
}

TEST(TextFit, TruncationsKeepTheLongestPartThatFitsForAnyMeasure)
{
    const AdvanceFont advances;
    const OverhangFont overhang;
    const RAZ::Detail::Font* fonts[] = {&advances, &overhang};
    // The 200 letters measure about 168 points with AdvanceFont and 201 with OverhangFont, both
    // beyond the largest limit, so each step of the loop really cuts.
    std::wstring text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<wchar_t>(L'a' + (i * 7) % 26);
    for (const RAZ::Detail::Font* font : fonts)
        for (float limit = -1.0f; limit < 90.0f; limit += 0.73f)
            for (bool fromLeft : {false, true})
            {
                Array<wchar_t> cut = Wide(text);
                (fromLeft ? TruncateLeft : TruncateRight)(*font, limit, cut);
                ASSERT_EQ(Of(cut), Scanned(*font, limit, text, fromLeft)) << limit << (fromLeft ? " left" : " right");
            }
}

struct Wrapped
{
    std::vector<std::wstring> lines;
    float width;
};

Wrapped Wrap(const wchar_t* text, float width)
{
    UnitFont font;
    Array<Array<wchar_t>> lines = WrapText(font, width, MakeView(text));
    Wrapped out{{}, width};
    for (const Array<wchar_t>& line : lines)
        out.lines.push_back(Of(line));
    return out;
}

TEST(TextFit, WrapTextBreaksAtSpacesAndReportsTheRecordedWidth)
{
    struct Case
    {
        const wchar_t* text;
        float width;
        std::vector<std::wstring> lines;
        float widthAfter;
    };
    // A word that does not fit closes the current line even when that line is empty, so a lone
    // long word comes after an empty line. The recorded width can exceed the given one: "aa bb" at
    // 5 records 5 plus the breaking space, 6. A width of zero or less gives no lines, while an
    // empty text gives one.
    const std::vector<Case> cases = {
        {L"aaa bb", 3, {L"aaa", L"bb"}, 4},             // the space at the break still counts
        {L"abcdefgh", 5, {L"", L"abcdefgh"}, 8},
        {L"abcdefgh ", 5, {L"", L"abcdefgh "}, 5},      // a last line ending in a space is not recorded
        {L"aaa bb", 0, {}, 0},
        {L"aaa bb", -2, {}, -2},
        {L"", 5, {L""}, 5},
        {L"ab cd", 10, {L"ab cd"}, 10},
        {L"  ab", 10, {L"  ab"}, 10},
        {L"a\tb\nc d", 3, {L"", L"a\tb\nc", L"d"}, 6},      // tabs and breaks are parts of words
        {L"aa bb cc", 5, {L"aa bb", L"cc"}, 6},
    };
    for (const Case& c : cases)
    {
        const Wrapped w = Wrap(c.text, c.width);
        EXPECT_EQ(w.lines, c.lines) << std::wstring(c.text).size() << " at " << c.width;
        EXPECT_EQ(w.width, c.widthAfter) << std::wstring(c.text).size() << " at " << c.width;
    }
}

TEST(TextFit, WrapTextMeasuresTheSpaceOnceAndEveryWordOnce)
{
    UnitFont font;
    float width = 4;
    (void)WrapText(font, width, MakeView(L"aa bb cc dd"));
    // One measurement for a space and one for each of the four words; measuring the growing line
    // instead would repeat earlier words.
    EXPECT_EQ(font.measures, 1 + 4);
}
} // namespace
