/*
 * Checks the byte form of strings, the casts along the class chain and the iteration over an
 * Int32. Fixture makes a fresh Bindings for each test and calls its string type's encode and
 * decode hooks directly, so a case can set the expected bytes against the text, the bytes consumed
 * and the identity of the object returned. Reference counts matter throughout: create and decode
 * hand over objects that nobody holds yet, and the test's Reference adds the first count.
 */
#include "strova/vm/string.h"

#include "strova/core/object_of.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;
using Bytes = std::vector<u8>;

namespace
{
struct Fixture
{
    Reference<Bindings> bindings = Bindings::Create();
    const Type& string = *bindings->stringType;

    Bytes Write(const std::wstring& text) const
    {
        Reference<String> s(new (*Strova::Detail::kStandardAllocator)
                                String(ArrayViewOfType<const wchar_t>(text.data(), static_cast<u32>(text.size()))));
        Array<u8> out;
        Data::Encoder encoder(out);
        string.encode(string, *s, encoder);
        return Bytes(out.begin(), out.end());
    }

    // The decoded object, held, and how many bytes it consumed.
    Reference<Object> Read(const Bytes& bytes, u32& consumed) const
    {
        Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
        Reference<Object> result(string.decode(nullptr, string, GetEmptyString(), decoder));
        // The distance the cursor moved from the first byte, so a decoder left where it began
        // gives 0.
        consumed = static_cast<u32>(decoder.GetCursor() - bytes.data());
        return result;
    }
};

// A failed cast becomes a marker text, so an object of the wrong class shows up as a failed
// comparison and not as a null dereference.
std::wstring TextOf(const Object& object)
{
    const Array<wchar_t>* text = CastString(object);
    return text ? std::wstring(text->GetData(), text->GetSize()) : L"<not a string>";
}

// The String constructor runs first and the body then sets m_class to this class, whose parent is
// String's. A cast to String therefore succeeds only by following the parent link, not by
// comparing the object's own class.
class Derived : public String
{
public:
    static const ObjectClass kObjectType;
    Derived() : String(L"derived") { m_class = &kObjectType; }
};
const ObjectClass Derived::kObjectType(&String::kObjectType, &RunTimeTypeIndex<Derived>::value, "Derived",
                                       Key("Derived"));
} // namespace

TEST(StringForm, WritesACountAndSixteenBitUnits)
{
    Fixture f;
    struct Case
    {
        std::wstring text;
        Bytes bytes;
    };
    // The count comes first and, like each unit, has its low byte first: "abc" gives 3, 0 and then
    // 0x61, 0 for the a. The count is of 16-bit units, not characters, so the single U+1F600 is
    // written with count 2, as 0xD83D and 0xDE00.
    const Case kCases[] = {
        {L"abc", {3, 0, 0x61, 0, 0x62, 0, 0x63, 0}},
        {L"", {0, 0}},
        {L"\u00e9\uffff", {2, 0, 0xE9, 0, 0xFF, 0xFF}},
        // Above the basic plane: one surrogate pair.
        {L"\U0001F600", {2, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {L"a\U0010FFFFb", {4, 0, 0x61, 0, 0xFF, 0xDB, 0xFF, 0xDF, 0x62, 0}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(f.Write(c.text), c.bytes);
        u32 consumed = 0;
        Reference<Object> back = f.Read(c.bytes, consumed);
        if (c.bytes.size() < 3) continue; // a lone empty form reads as the shared string
        EXPECT_EQ(consumed, c.bytes.size());
        EXPECT_EQ(TextOf(*back), c.text);
        EXPECT_EQ(static_cast<String&>(*back).GetKey(), Key(Djb2(std::wstring_view(c.text))));
    }
}

TEST(StringForm, KeepsTheFirst65535UnitsOfALongText)
{
    Fixture f;
    std::wstring text(70000, L'a');
    Bytes bytes = f.Write(text);
    // Two bytes of count and 65535 units of two bytes make 131072; the last 4465 characters are
    // dropped.
    ASSERT_EQ(bytes.size(), 2u + 2u * 65535u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFF);
    u32 consumed = 0;
    EXPECT_EQ(TextOf(*f.Read(bytes, consumed)), std::wstring(65535, L'a'));

    // Pairs count as two units towards the limit.
    std::wstring wide(40000, L'\U0001F600');
    bytes = f.Write(wide);
    ASSERT_EQ(bytes.size(), 2u + 2u * 65535u);
    // 65535 is odd: 32767 whole pairs take 65534 units and the last unit is the first half of a
    // cut pair. The comparison stops before that half.
    EXPECT_EQ(TextOf(*f.Read(bytes, consumed)).substr(0, 32767), std::wstring(32767, L'\U0001F600'));
}

TEST(StringForm, ShortOrDamagedInputGivesTheSharedEmptyStringAndConsumesNothing)
{
    Fixture f;
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool shared;
        u32 consumed;
    };
    // The shared string comes back when two bytes or fewer are left or when the count asks for
    // more than is there. With one byte more, an empty form gives a new object and consumes its
    // two count bytes, leaving the 7 unread.
    const Case kCases[] = {
        {"empty form alone", {0, 0}, true, 0},
        {"empty form and one more byte", {0, 0, 7}, false, 2},
        {"count 3 with four character bytes", {3, 0, 0x61, 0, 0x62, 0}, true, 0},
        {"nothing", {}, true, 0},
        {"one byte", {1}, true, 0},
        {"count 1 and one byte", {1, 0, 0x61}, true, 0},
        {"count 1 and two bytes", {1, 0, 0x61, 0}, false, 4},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        u32 consumed = 99;
        Reference<Object> back = f.Read(c.bytes, consumed);
        EXPECT_EQ(back.Get() == &GetEmptyString(), c.shared);
        EXPECT_EQ(consumed, c.consumed);
        ASSERT_NE(CastString(*back), nullptr);
    }
    u32 consumed = 0;
    Reference<Object> fresh = f.Read({0, 0, 7}, consumed);
    // 5381 is the start value of Djb2 and so the hash of a text without characters.
    EXPECT_EQ(static_cast<String&>(*fresh).GetKey(), Key(5381u));
    EXPECT_EQ(fresh->GetRetainCount(), 1u); // only this holder: the decoder hands it over unreferenced
}

TEST(StringForm, AnUnpairedHalfReadsAsItself)
{
    Fixture f;
    u32 consumed = 0;
    // The literal is in two parts because a hex escape takes every hex digit that follows, and the
    // a would become part of the number.
    EXPECT_EQ(TextOf(*f.Read({2, 0, 0x3D, 0xD8, 0x61, 0}, consumed)), std::wstring(L"\xD83D" L"a"));
    EXPECT_EQ(TextOf(*f.Read({1, 0, 0x00, 0xDE}, consumed)), std::wstring(L"\xDE00"));
}

TEST(String, CreateMakesAnEmptyUnreferencedString)
{
    Fixture f;
    Object* made = f.string.create(nullptr, f.string);
    Reference<Object> held(made);
    EXPECT_EQ(made->GetRetainCount(), 1u);
    EXPECT_EQ(CastString(*made)->GetSize(), 0u);
    EXPECT_GE(CastString(*made)->GetCapacity(), 16u);
    EXPECT_EQ(static_cast<String*>(made)->GetKey(), Key(5381u));
    EXPECT_NE(made, &GetEmptyString());
}

TEST(String, CastsFollowTheClassChain)
{
    Reference<Derived> derived(new (*Strova::Detail::kStandardAllocator) Derived());
    EXPECT_EQ(TextOf(*derived), L"derived");
    Reference<ObjectOf<u8>> flag(new (*Strova::Detail::kStandardAllocator) ObjectOf<u8>(u8(1)));
    EXPECT_EQ(CastString(*flag), nullptr);
    // The cast gives the address of the value inside the object, not of a copy.
    ASSERT_EQ(CastBool(*flag), &flag->GetValue());
    EXPECT_EQ(*CastBool(*flag), 1);
    EXPECT_EQ(CastBool(*derived), nullptr);
    EXPECT_EQ(CastString(Strova::Detail::gNullObject), nullptr);
    Reference<ObjectOf<s32>> number(new (*Strova::Detail::kStandardAllocator) ObjectOf<s32>(1));
    EXPECT_EQ(CastBool(*number), nullptr);
}

TEST(Int32Iterator, CountsFromZeroBelowTheLimit)
{
    struct Case
    {
        s32 n;
        std::vector<s32> values;
    };
    const Case kCases[] = {{3, {0, 1, 2}}, {1, {0}}, {0, {}}, {-5, {}}};
    Reference<Bindings> bindings = Bindings::Create();
    const ExternalFunction& begin = bindings->GetExternalFunctions(MakeKey(kGlobal, "opBegin"))[0];
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.n);
        // The fast entry replaces the Int32 on the stack by the iterator's reference.
        Array<u8> stack;
        // A marker byte below the argument shows that the entry leaves the rest of the stack
        // alone. It also puts the Int32 at offset 1, unaligned, hence the memcpy here and for the
        // pointer below. The size goes from 1 + 4 to 1 + 8.
        stack.Push(0xAA);
        stack.SetSizeForOverwrite(5);
        std::memcpy(stack.GetData() + 1, &c.n, 4);
        begin.GetFastEntry()(stack);
        ASSERT_EQ(stack.GetSize(), 9u);
        EXPECT_EQ(stack[0], 0xAA);
        Int32Iterator* iterator;
        std::memcpy(&iterator, stack.GetData() + 1, 8);
        ASSERT_TRUE(iterator->IsKindOf(Int32Iterator::kObjectType));
        EXPECT_EQ(iterator->GetRetainCount(), 1u);

        s32 variable = 42;
        std::vector<s32> seen;
        // Next writes the variable only when it has a value to give: for 3 it ends at 2, and for 0
        // or -5 it keeps 42. Asking again after the end still gives 0.
        while (iterator->Next(variable))
            seen.push_back(variable);
        EXPECT_EQ(seen, c.values);
        EXPECT_EQ(variable, c.values.empty() ? 42 : c.values.back());
        EXPECT_EQ(iterator->Next(variable), 0);
        // The stack's reference was taken out as a plain pointer, so no holder gives it back and
        // the test must do so itself.
        iterator->ReleasePlain();
    }
    const Type& type = *bindings->int32IteratorType;
    Reference<Int32Iterator> made(static_cast<Int32Iterator*>(type.create(nullptr, type)));
    EXPECT_EQ(made->limit, 0);
    EXPECT_EQ(made->position, 0);
}
