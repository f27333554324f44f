/*
 * Exercises splitting, joining, replacing and enclosing on narrow and wide text, first with
 * written-out cases and then with 4000 generated ones whose expected results come from a Python
 * script. Small helpers turn views and wide arrays into std::string, so both widths are compared
 * with the same expected values. The generated cases go to the script in a single run and come
 * back as three lines per case, so the loop that reads the answers must walk the cases in the
 * order in which they were sent.
 */
#include "strova/core/tests/python_oracle.h"
#include "strova/core/text.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
using View = ArrayViewOfType<const char>;
using WView = ArrayViewOfType<const wchar_t>;

// The size is passed along, so zero units inside a view survive the copy.
std::string Str(View v) { return std::string(v.data, v.size); }

std::vector<std::string> Fields(const Array<View>& fields)
{
    std::vector<std::string> out;
    for (View v : fields)
        out.push_back(Str(v));
    return out;
}

std::vector<std::string> Fields(const Array<WView>& fields)
{
    std::vector<std::string> out;
    for (WView v : fields)
    {
        // Each wide unit is cut down to one char, so this suits only texts whose units fit in one.
        std::string s;
        for (wchar_t c : v)
            s += static_cast<char>(c);
        out.push_back(s);
    }
    return out;
}

std::string Narrow(const Array<wchar_t>& text) { return Str(ToCString(text).GetView()); }

using Strings = std::vector<std::string>;
} // namespace

TEST(TextSplit, OneCharacterSeparator)
{
    // A separator at the very end adds no field, but one at the front or beside another does: ",,"
    // gives two empty fields, one ended by each comma, and nothing for the empty rest.
    struct Case
    {
        const char* text;
        Strings fields;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {",", {""}},
        {"", {}},
        {"abc", {"abc"}},
        {",,", {"", ""}},
    };
    for (const Case& c : cases)
    {
        Array<View> fields = Explode(MakeView(c.text), ',');
        EXPECT_EQ(Fields(fields), c.fields) << c.text;
        // The form without an output argument returns a copy made from the view of its fields, so
        // no spare room from growing is left.
        EXPECT_EQ(fields.GetCapacity(), fields.GetSize());
        Array<char> owned(c.text);
        EXPECT_EQ(Fields(Explode(owned, ',')), c.fields);
        Array<wchar_t> wide = ToWString(MakeView(c.text));
        EXPECT_EQ(Fields(Explode(wide, L',')), c.fields);
        EXPECT_EQ(Fields(Explode(wide.GetView(), L',')), c.fields);
    }
    // Fields are views into the text itself.
    Array<char> text("x;y");
    Array<View> fields = Explode(text, ';');
    // The second field begins after "x" and the semicolon, at offset 2 of the array's own buffer,
    // which shows that no text was copied.
    EXPECT_EQ(fields[1].data, text.GetData() + 2);
}

TEST(TextSplit, TextSeparatorAndAppending)
{
    ObjectOf<Array<char>> text(View("x::y::"));
    Array<View> fields;
    // The given output array is also the return value, which lets the checks below nest the call
    // inside Fields.
    EXPECT_EQ(&Explode(text, View("::"), fields), &fields);
    EXPECT_EQ(Fields(fields), (Strings{"x", "y"}));
    fields.Clear();
    // The temporary text lives until the end of this statement, long enough for Fields to copy the
    // views. After that they dangle, so fields has to be cleared before it is read again.
    EXPECT_EQ(Fields(Explode(ObjectOf<Array<char>>(View("::")), View("::"), fields)), (Strings{""}));
    fields.Clear();
    // A separator longer than the text cannot match, so the whole text becomes the single field.
    EXPECT_EQ(Fields(Explode(ObjectOf<Array<char>>(View("ab")), View("abc"), fields)), (Strings{"ab"}));
    // A separator of no units terminates and matches nowhere.
    fields.Clear();
    EXPECT_EQ(Fields(Explode(ObjectOf<Array<char>>(View("a,b")), View(""), fields)), (Strings{"a,b"}));

    // Appending leaves what the output held in front.
    Array<View> out;
    for (const char* earlier : {"p", "q", "r"})
        out.Push(MakeView(earlier));
    Explode(MakeView("s t"), ' ', out);
    EXPECT_EQ(Fields(out), (Strings{"p", "q", "r", "s", "t"}));

    Array<wchar_t> wide = ToWString(View("1<>2<>3"));
    Array<WView> wideFields;
    Explode(wide, WView(L"<>"), wideFields);
    EXPECT_EQ(Fields(wideFields), (Strings{"1", "2", "3"}));
}

TEST(TextSplit, FieldsAsKeysAndNumbers)
{
    ObjectOf<Array<char>> text(View("a,,\xC3"));
    Array<Key> keys;
    Explode(text, ',', keys);
    ASSERT_EQ(keys.GetSize(), 3u);
    // The hash starts at 5381 and each unit makes it hash * 33 + unit, so "a" gives 177573 + 97 =
    // 177670, while the empty field keeps the start value.
    EXPECT_EQ(keys[0].value, 5381u * 33u + 97u);
    EXPECT_EQ(keys[1].value, 5381u);
    // Bytes count as signed values.
    EXPECT_EQ(keys[2].value, 5381u * 33u - 61u);
    EXPECT_EQ(keys[2], Key("\xC3"));

    ObjectOf<Array<char>> numbers(View("12,-3,x"));
    Array<s32> values;
    Explode(numbers, ',', values);
    ASSERT_EQ(values.GetSize(), 3u);
    EXPECT_EQ(values[0], 12);
    EXPECT_EQ(values[1], -3);
    // This fixes no number for a field that is not numeric, only that the field gets whatever
    // ToInt makes of it.
    EXPECT_EQ(values[2], ToInt(View("x")));
}

TEST(TextJoin, MergeEncloseReplaceExamples)
{
    Array<View> parts{View("a"), View("b"), View("c")};
    EXPECT_EQ(Str(Merge(parts, View(", ")).GetView()), "a, b, c");
    EXPECT_EQ(Str(Merge(Array<View>{View("a")}, View("/")).GetView()), "a");
    // With no parts, Merge returns its default-built array before sizing it, hence the default
    // capacity of 16 next to a size of 0.
    Array<char> none = Merge(Array<View>(), View("/"));
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.GetCapacity(), 16u);
    EXPECT_EQ(Str(Merge(Array<View>{View("a"), View(""), View("b")}, View("/")).GetView()), "a//b");
    EXPECT_EQ(Narrow(Merge(Array<WView>{WView(L"x"), WView(L"y")}, WView(L"--"))), "x--y");

    Array<wchar_t> path = ToWString(View("C:/My Files/Drum Loops"));
    Array<wchar_t> quoted = Enclose(std::move(path), L'"', L'"');
    EXPECT_EQ(Narrow(quoted), "\"C:/My Files/Drum Loops\"");
    // The two units are reserved exactly, once.
    EXPECT_EQ(quoted.GetCapacity(), quoted.GetSize());
    // Enclose takes its text by value, so moving path in hands over its contents and leaves it
    // empty.
    EXPECT_EQ(path.GetSize(), 0u);
    EXPECT_EQ(Narrow(Enclose(std::move(quoted), L'"', L'"')), "\"\"C:/My Files/Drum Loops\"\"");
    EXPECT_EQ(Str(Enclose(Array<char>(), '[', ']').GetView()), "[]");

    // Matches are found at 0 and 2. The single "a" left at 4 is too short for another and is kept.
    EXPECT_EQ(Str(Replace(View("aaaaa"), View("aa"), View("b")).GetView()), "bba");
    // Each original "a" is replaced once. Searching the replacement again would find a new "a"
    // every time and never finish.
    EXPECT_EQ(Str(Replace(View("aa"), View("a"), View("aa")).GetView()), "aaaa");
    // Without a match the result is a plain copy of the text, sized to fit it.
    Array<char> unchanged = Replace(View("xy"), View("xyz"), View("q"));
    EXPECT_EQ(Str(unchanged.GetView()), "xy");
    EXPECT_EQ(unchanged.GetCapacity(), 2u);
    EXPECT_EQ(Str(Replace(View("Aa"), View("a"), View("b")).GetView()), "Ab");
    // A pattern of no units terminates and changes nothing.
    EXPECT_EQ(Str(Replace(View("abc"), View(""), View("-")).GetView()), "abc");
    EXPECT_EQ(Narrow(Replace(WView(L"a.b.c"), WView(L"."), WView(L"::"))), "a::b::c");
}

namespace
{
// Random texts over a small alphabet, so separators and patterns occur often and overlap.
std::string RandomText(std::mt19937& random, u32 maxLength)
{
    // The braced list adds no hidden terminator, so sizeof gives exactly the six units. The zero
    // unit shows up code that stops where a C string would end, and '\xC3' exercises a unit beyond
    // ASCII.
    static const char alphabet[] = {'a', 'b', ',', ':', '\xC3', '\0'};
    std::string s;
    // Lengths run from 0 to maxLength inclusive, so empty texts occur as well.
    for (u32 n = random() % (maxLength + 1); n > 0; --n)
        s += alphabet[random() % sizeof alphabet];
    return s;
}

std::vector<std::string> SplitLine(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream words(line);
    // Reading words skips white space, so an empty field would vanish. The script prints "-" for
    // it, which can never be mistaken for hex digits.
    for (std::string w; words >> w;)
        out.push_back(w == "-" ? std::string() : w);
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    // Two digits make one byte. The bound i + 1 keeps a lone last digit from being read as a pair.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

Array<wchar_t> Widen(const std::string& s) { return ToWString(View(s)); }
} // namespace

TEST(TextSplit, MatchesPythonOnGeneratedCases)
{
    // Python's split keeps an empty last field where ours leaves it out; otherwise split,
    // join and replace must agree unit for unit, narrow and wide.
    struct Case
    {
        std::string text, separator, replacement;
        std::vector<std::string> parts;
    };
    std::mt19937 random(21);
    std::vector<Case> cases;
    for (int i = 0; i < 4000; ++i)
    {
        // A braced list is evaluated left to right, so the fixed seed gives each member the same
        // random text on every run.
        Case c{RandomText(random, 12), RandomText(random, 3), RandomText(random, 3), {}};
        // Python refuses to split on an empty separator and its replace would insert between
        // units, so that case is left to the written-out tests above.
        if (c.separator.empty()) c.separator = ",";
        for (u32 n = random() % 5; n > 0; --n)
            c.parts.push_back(RandomText(random, 3));
        cases.push_back(c);
    }
    std::string input;
    for (const Case& c : cases)
    {
        // The order is text, separator, replacement and then the parts, just as the script unpacks
        // them. A case without parts sends three items and expects an empty join.
        input += Testing::ToHex(c.text.data(), c.text.size()) + "." +
                 Testing::ToHex(c.separator.data(), c.separator.size()) + "." +
                 Testing::ToHex(c.replacement.data(), c.replacement.size());
        for (const std::string& p : c.parts)
            input += "." + Testing::ToHex(p.data(), p.size());
        input += "\n";
    }
    // Python splits "," into two empty fields and an empty text into one, so dropping one empty
    // last field leaves one and none, which is the rule Explode follows. An empty list prints as a
    // blank line, so each case still yields three lines.
    const std::string output = Testing::PythonOutput(
        "import sys\n"
        "h = lambda b: b.hex() or '-'\n"
        "for line in sys.stdin:\n"
        "    text, sep, rep, *parts = [bytes.fromhex(x) for x in line.strip().split('.')]\n"
        "    fields = text.split(sep)\n"
        "    if fields[-1] == b'':\n"
        "        fields.pop()\n"
        "    print(' '.join(h(f) for f in fields))\n"
        "    print(h(sep.join(parts)))\n"
        "    print(h(text.replace(sep, rep)))\n",
        input);
    std::istringstream lines(output);
    for (const Case& c : cases)
    {
        std::string splitLine, joinLine, replaceLine;
        // Stopping at the first missing line keeps a failed script run from being reported as
        // thousands of wrong splits.
        ASSERT_TRUE(std::getline(lines, splitLine) && std::getline(lines, joinLine) &&
                    std::getline(lines, replaceLine));
        std::vector<std::string> expected;
        for (const std::string& f : SplitLine(splitLine))
            expected.push_back(Unhex(f));
        const std::string joined = joinLine == "-" ? "" : Unhex(joinLine);
        const std::string replaced = replaceLine == "-" ? "" : Unhex(replaceLine);
        const std::string label = "text " + Testing::ToHex(c.text.data(), c.text.size()) + " separator " +
                                  Testing::ToHex(c.separator.data(), c.separator.size());

        Array<View> fields;
        ObjectOf<Array<char>> object(View(c.text));
        // Separators of one unit take the single-character overload here and longer ones the view
        // overload. The wide run below uses the view overload for both, so it also covers views of
        // one unit.
        if (c.separator.size() == 1)
            Explode(View(c.text), c.separator[0], fields);
        else
            Explode(object, View(c.separator), fields);
        ASSERT_EQ(Fields(fields), expected) << label;
        Array<wchar_t> wideText = Widen(c.text), wideSeparator = Widen(c.separator);
        Array<WView> wideFields;
        Explode(wideText, wideSeparator.GetView(), wideFields);
        ASSERT_EQ(Fields(wideFields), expected) << label;

        Array<View> parts;
        Array<Array<wchar_t>> wideOwned;
        for (const std::string& p : c.parts)
        {
            parts.Push(View(p));
            wideOwned.Push(Widen(p));
        }
        Array<WView> wideParts;
        // The views are taken only once wideOwned is complete, so none of them depends on what a
        // later Push does with the arrays already stored.
        for (const Array<wchar_t>& p : wideOwned)
            wideParts.Push(p.GetView());
        ASSERT_EQ(Str(Merge(parts, View(c.separator)).GetView()), joined) << label;
        ASSERT_EQ(Narrow(Merge(wideParts, wideSeparator.GetView())), joined) << label;

        ASSERT_EQ(Str(Replace(View(c.text), View(c.separator), View(c.replacement)).GetView()), replaced)
            << label;
        ASSERT_EQ(
            Narrow(Replace(wideText.GetView(), wideSeparator.GetView(), Widen(c.replacement).GetView())),
            replaced)
            << label;
    }
}

TEST(TextJoin, ListsTheKeysOfACaseInsensitiveSet)
{
    Sequence<Array<wchar_t>, Detail::Null, CaseInsensitive> keys;
    keys.Insert(WView(L"beta"));
    keys.Insert(WView(L"Alpha"));
    Array<Array<wchar_t>> listed = ToArray(keys);
    ASSERT_EQ(listed.GetSize(), 2u);
    EXPECT_EQ(listed.GetCapacity(), 2u);
    // The set's order decides, not the order of insertion: "beta" went in first, yet "Alpha" leads
    // and keeps its capital.
    EXPECT_EQ(Narrow(listed[0]), "Alpha");
    EXPECT_EQ(Narrow(listed[1]), "beta");
    EXPECT_EQ(ToArray(Sequence<Array<wchar_t>, Detail::Null, CaseInsensitive>()).GetSize(), 0u);
}
