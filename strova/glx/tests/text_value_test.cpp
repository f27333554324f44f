/*
 * Pins down who owns the characters of a Text value and when its buffer changes. A copying
 * SetValue reuses the buffer and grows it when the text is longer, while a moving one exchanges
 * buffers with the caller. MultiLineText adds a filter on both paths, and Label exposes its text
 * as a stored property.
 */
#include "raz_fixture.h"
#include "strova/data/dynamic.h"
#include "strova/glx/library.h"

#include <string>

namespace
{
using namespace RazTest;
using Text = Strova::RAZ::Text;

Array<wchar_t> Wide(const std::wstring& s) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(s.data(), u32(s.size()))); }
std::wstring Of(const Array<wchar_t>& a) { return std::wstring(a.GetData(), a.GetSize()); }

class TextValueTest : public RazFixture
{
};

TEST_F(TextValueTest, CopyingGrowsToExactlyTheLengthAndNeverShrinks)
{
    Text text;
    EXPECT_EQ(text.value.GetSize(), 0u);
    EXPECT_EQ(text.value.GetCapacity(), 16u);
    EXPECT_EQ(text.value.GetData()[0], 0);
    // Twenty characters exceed the initial 16 and grow the capacity to exactly 20; five then fit
    // and leave it there.
    const Array<wchar_t> twenty = Wide(L"abcdefghijklmnopqrst");
    const Array<wchar_t> five = Wide(L"abcde");
    text.SetValue(twenty);
    EXPECT_EQ(text.value.GetCapacity(), 20u);
    text.SetValue(five);
    EXPECT_EQ(text.value.GetCapacity(), 20u);
    EXPECT_EQ(Of(text.value), L"abcde");
    // The longer text left other characters behind index 4, so the shorter copy has to write its
    // own terminator.
    EXPECT_EQ(text.value.GetData()[5], 0);
}

TEST_F(TextValueTest, MovingHandsTheOldBufferBack)
{
    Text text;
    const Array<wchar_t> old3 = Wide(L"old");
    text.SetValue(old3);
    const wchar_t* old = text.value.GetData();
    Array<wchar_t> incoming = Wide(L"new one");
    const wchar_t* fresh = incoming.GetData();
    text.SetValue(std::move(incoming));
    EXPECT_EQ(text.value.GetData(), fresh);
    // The move is a swap: the source stays usable and holds the previous text.
    EXPECT_EQ(incoming.GetData(), old);
    EXPECT_EQ(Of(incoming), L"old");
}

TEST_F(TextValueTest, MultiLineTextDropsCarriageReturnsAndTextKeepsThem)
{
    const std::wstring value = L"a\r\nb\r";
    const Array<wchar_t> source = Wide(value);
    Text plain;
    plain.SetValue(source);
    EXPECT_EQ(Of(plain.value), value);

    MultiLineText copied;
    copied.SetValue(source);
    EXPECT_EQ(Of(copied.value), L"a\nb");
    // Two of the five characters go, so the terminator has to move up to index 3.
    EXPECT_EQ(copied.value.GetData()[3], 0);

    MultiLineText moved;
    Array<wchar_t> in = Wide(value);
    moved.SetValue(std::move(in));
    EXPECT_EQ(Of(moved.value), L"a\nb");
    EXPECT_TRUE(moved.IsKindOf(Text::kObjectType));
    EXPECT_FALSE(plain.IsKindOf(MultiLineText::kObjectType));

    Text* null = Strova::Detail::NullInstance<Text>::instance;
    ASSERT_NE(null, nullptr);
    // The null instance of Text answers to the derived class as well, so a kind check alone does
    // not tell it from a real MultiLineText.
    EXPECT_TRUE(null->IsKindOf(MultiLineText::kObjectType));
}

TEST_F(TextValueTest, ALabelStoresItsTextAsTheTextProperty)
{
    Reference<Label> fromView(new (*Strova::Detail::kStandardAllocator) Label(MakeView(L"four"), 1));
    EXPECT_EQ(fromView->text.value.GetCapacity(), 4u);
    EXPECT_EQ(fromView->text.clip, 1);
    Strova::Object* stored = nullptr;
    fromView->OnQueryObject(Address(Data::Detail::TypeIndexOf<Text>(), Key()), stored);
    EXPECT_EQ(stored, &fromView->text);

    Array<wchar_t> moved = Wide(L"short");
    Reference<Label> fromArray(new (*Strova::Detail::kStandardAllocator) Label(std::move(moved), 4));
    // Capacity 16 shows that the five characters were copied into the Text's initial buffer
    // instead of the argument's buffer being taken over.
    EXPECT_EQ(fromArray->text.value.GetCapacity(), 16u);
    EXPECT_EQ(Of(moved), L"short") << "the argument is left as it was";
    EXPECT_EQ(Of(fromArray->text.value), L"short");

    // SetClip alone marks nothing for measuring.
    const u8 dirty = fromArray->dirty;
    fromArray->text.SetClip(2);
    EXPECT_EQ(fromArray->dirty, dirty);
}
} // namespace
