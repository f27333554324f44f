#include "strova/vm/library/tests/core_fixture.h"
#include "strova/vm/library/tuple.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace VMLibraryTesting;

// The compiler does not exist yet: these drive the registered natives on the value stack, as
// the interpreter will.
namespace
{
using TextArray = GenericDynamicArray<NonCircularObject>;

class Strings : public CoreFixture
{
protected:
    Type* Texts() { return Instance("Array", {b().stringType}); }
    std::vector<std::wstring> Elements(TextArray& array)
    {
        std::vector<std::wstring> out;
        for (u32 i = 0; i < array.size; ++i)
            out.push_back(W(*static_cast<String*>(array.At(i))));
        return out;
    }
    std::vector<std::wstring> Split(const wchar_t* text, const wchar_t* separator)
    {
        Run(Native("Split", {b().stringType, b().stringType}), S(text), S(separator));
        Reference<TextArray> array = Made<TextArray>();
        EXPECT_EQ(&array->GetClass(), Texts()->objectClass);
        return Elements(*array);
    }
    std::wstring Text()
    {
        Reference<String> s = Made<String>();
        return W(s);
    }
    TextArray* ArrayOf(std::initializer_list<const wchar_t*> texts)
    {
        for (const wchar_t* t : texts)
            PushObject(context.stack, *S(t));
        Run(Native("opCreateArray", {b().stringType}, b().stringType), static_cast<s32>(texts.size()));
        return static_cast<TextArray*>(Result<Object*>());
    }
};

TEST_F(Strings, SplitFollowsExplodeAndAnEmptySeparatorNeverMatches)
{
    using Pieces = std::vector<std::wstring>;
    struct Case
    {
        const wchar_t* text;
        const wchar_t* separator;
        Pieces pieces;
    };
    const Case cases[] = {
        {L"a,,b", L",", {L"a", L"", L"b"}}, {L"a,b,", L",", {L"a", L"b"}}, {L",a", L",", {L"", L"a"}},
        {L"", L",", {}},                    {L"abc", L"x", {L"abc"}},      {L"a--b", L"--", {L"a", L"b"}},
        {L"abc", L"", {L"abc"}},            {L"", L"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text, c.separator), c.pieces) << std::wstring(c.text) << " at " << c.separator;
}

TEST_F(Strings, MergePutsTheSeparatorBetweenNeighboursOnly)
{
    const ExternalFunction& merge = Native("Merge", {Texts(), b().stringType});
    EXPECT_TRUE(merge.fast);
    struct Case
    {
        std::initializer_list<const wchar_t*> pieces;
        const wchar_t* separator;
        const wchar_t* merged;
    };
    const Case cases[] = {{{L"a", L"b", L"c"}, L", ", L"a, b, c"}, {{L"x"}, L", ", L"x"}};
    for (const Case& c : cases)
    {
        TextArray* pieces = ArrayOf(c.pieces);
        Run(merge, pieces, S(c.separator));
        pieces->ReleasePlain();
        EXPECT_EQ(Text(), c.merged);
    }
    // No elements: the shared empty string.
    TextArray* empty = static_cast<TextArray*>(Texts()->create(context.Get(), *Texts()));
    empty->RetainPlain();
    Run(merge, empty, S(L","));
    empty->ReleasePlain();
    Reference<String> merged = Made<String>();
    EXPECT_EQ(merged.Get(), &GetEmptyString());
}

TEST_F(Strings, CuttingTable)
{
    struct Case
    {
        const char* what;
        const wchar_t* text;
        s32 first;
        s32 second;
        const wchar_t* result;
    };
    const Case cases[] = {
        {"Left", L"hello", 2, 0, L"he"},   {"Left", L"hi", 10, 0, L"hi"},    {"Left", L"hi", -1, 0, L"hi"},
        {"Right", L"hello", 3, 0, L"llo"}, {"Right", L"hi", 10, 0, L"hi"},   {"Right", L"hi", -1, 0, L"hi"},
        {"Mid", L"hello", 1, 3, L"ell"},   {"Mid", L"hello", 3, 10, L"lo"},  {"Mid", L"hello", 9, 2, L""},
        {"Mid", L"hello", -1, 2, L""},     {"Trim", L"  a b\t\n", 0, 0, L"a b"}, {"Trim", L"   ", 0, 0, L""},
        {"Trim", L"\x01x\x20", 0, 0, L"x"},
    };
    for (const Case& c : cases)
    {
        const std::string what = c.what;
        if (what == "Mid")
            Run(Native("Mid", {b().stringType, b().int32Type, b().int32Type}), S(c.text), c.first, c.second);
        else if (what == "Trim")
            Run(Native("Trim", {b().stringType}), S(c.text));
        else
            Run(Native(c.what, {b().stringType, b().int32Type}), S(c.text), c.first);
        Reference<String> s = Made<String>();
        EXPECT_EQ(W(s), c.result) << c.what << " " << std::wstring(c.text) << " " << c.first;
        EXPECT_EQ(s->GetKey().value, Djb2(std::wstring_view(c.result))) << c.what;
    }
}

TEST_F(Strings, SpliceMakesATupleOfTheTwoHalves)
{
    Type* const pair[2] = {b().stringType, b().stringType};
    Type* halves = InstantiateTuple(*environment, ArrayViewOfType<Type* const>(pair, 2));
    ASSERT_NE(halves, nullptr);
    struct Case
    {
        const wchar_t* text;
        s32 position;
        const wchar_t* a;
        const wchar_t* b;
    };
    const Case cases[] = {{L"hello", 2, L"he", L"llo"}, {L"hi", 9, L"hi", L""}, {L"hi", -1, L"hi", L""}};
    for (const Case& c : cases)
    {
        Run(Native("Splice", {b().stringType, b().int32Type}), S(c.text), c.position);
        Reference<Object> tuple = Made<Object>();
        EXPECT_EQ(&tuple->GetClass(), halves->objectClass);
        EXPECT_EQ(tuple->GetContextId(), context.id);
        for (u32 i = 0; i < 2; ++i)
        {
            Object* half;
            std::memcpy(&half, reinterpret_cast<const u8*>(tuple.Get()) + static_cast<u16>(halves->members[i].variable.GetOffset()), 8);
            EXPECT_EQ(W(static_cast<String&>(*half)), i == 0 ? c.a : c.b);
        }
    }
}

TEST_F(Strings, SearchAndCastTable)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* pattern;
        s32 start;
        u8 found;
    };
    const Case cases[] = {
        {L"hello", L"ll", 0, 1}, {L"hello", L"ll", 3, 0}, {L"hello", L"", 5, 1}, {L"hello", L"", 6, 0},
        {L"hello", L"o", -1, 0}, {L"hi", L"hello", 0, 0}, {L"hello", L"o", 4, 1},
    };
    const ExternalFunction& search = Native("Search", {b().stringType, b().stringType, b().int32Type});
    for (const Case& c : cases)
    {
        Run(search, S(c.text), S(c.pattern), c.start);
        EXPECT_EQ(Result<u8>(), c.found) << std::wstring(c.pattern) << " from " << c.start;
    }

    const ExternalFunction& toBool = Native("opCast", {b().stringType}, b().uint8Type);
    Run(toBool, S(L""));
    EXPECT_EQ(Result<u8>(), 0);
    Run(toBool, S(L"0"));
    EXPECT_EQ(Result<u8>(), 1);
    Run(Native("opCast", {b().stringType}, b().key32Type), S(L"abc"));
    EXPECT_EQ(Result<Key>().value, Djb2("abc"));
}

TEST_F(Strings, ConversionTable)
{
    const ExternalFunction& toInt = Native("ToInt32", {b().stringType});
    const std::pair<const wchar_t*, s32> ints[] = {{L"12a3", 123}, {L"-7", -7}, {L"3.9", 3}, {L"1.2.3", 1},
                                                   {L"", 0},       {L"-", 0}};
    for (auto [text, value] : ints)
    {
        Run(toInt, S(text));
        EXPECT_EQ(Result<s32>(), value) << std::wstring(text);
    }
    Run(Native("ToFloat32", {b().stringType}), S(L"-2.25"));
    EXPECT_FLOAT_EQ(Result<float>(), -2.25f);

    Run(Native("ToString", {b().uint8Type}), u8{200});
    EXPECT_EQ(W(Made<String>()), L"200");
    Run(Native("ToString", {b().int32Type}), s32{-42});
    EXPECT_EQ(W(Made<String>()), L"-42");
    Run(Native("ToString", {b().float32Type, b().int32Type}), 1.5f, s32{3});
    EXPECT_EQ(W(Made<String>()), L"1.500");

    // Key texts keep the key itself, so the cast gives it back.
    for (auto [key, text] : {std::pair<u32, const wchar_t*>{1, L"01000000"}, {258, L"02010000"}})
    {
        Run(Native("ToString", {b().key32Type}), Key(key));
        Reference<String> s = Made<String>();
        EXPECT_EQ(W(s), text);
        Run(Native("opCast", {b().stringType}, b().key32Type), s.Get());
        EXPECT_EQ(Result<Key>().value, key);
    }
}

TEST_F(Strings, JoinConcatenatesAnyNumberOfStrings)
{
    const ExternalFunction& join = Native("Join", {b().stringType});
    EXPECT_EQ(join.subType, ExternalFunction::kVariadic);
    for (const wchar_t* t : {L"a", L"b", L"c"})
        PushObject(context.stack, *S(t));
    Run(join, s32{3});
    EXPECT_EQ(W(Made<String>()), L"abc");
    Run(join, s32{0});
    EXPECT_EQ(W(Made<String>()), L"");
}

TEST_F(Strings, SourcesAsTheExecutableRecordsThem)
{
    host.current = 1;
    Run(Native("GetSource", {}));
    EXPECT_EQ(W(Made<String>()), L"/scripts/lib/util.txt");
    Run(Native("GetSources", {}));
    Reference<TextArray> all = Made<TextArray>();
    EXPECT_EQ(Elements(*all), (std::vector<std::wstring>{L"/scripts/main.txt", L"/scripts/lib/util.txt"}));
}

TEST_F(Strings, PrintLinesCarryTheFirstSourcesFileName)
{
    CapturedScriptLog log;
    Run(Native("Print", {b().stringType}), S(L"hi"));
    Run(Native("Print", {b().float32Type}), 1.5f);
    Run(Native("Print", {b().int32Type}), s32{-3});
    Run(Native("Print", {b().uint8Type}), u8{255});
    // Characters above U+00FF are left out.
    Run(Native("Print", {b().stringType}), S(L"a\x263A" L"b\xE9"));
    EXPECT_EQ(context.stack.GetSize(), 0u);
    EXPECT_EQ(log.Get(), (std::vector<std::string>{"[main.txt] hi", "[main.txt] 1.50", "[main.txt] -3",
                                                   "[main.txt] 255", "[main.txt] ab\xE9"}));
}

TEST_F(Strings, ArgumentsAreReleasedAndResultsOwnOneReference)
{
    String* text = S(L"a,b");
    const u32 before = text->GetRetainCount();
    Run(Native("Left", {b().stringType, b().int32Type}), text, s32{1});
    Object* made = Result<Object*>();
    EXPECT_EQ(made->GetRetainCount(), 1u);
    made->ReleaseAtomic();
    EXPECT_EQ(text->GetRetainCount(), before);
}
} // namespace
