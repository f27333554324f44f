/*
 * Pins the stored byte forms and checks that reading undoes writing. Encoded gives a value's bytes
 * for comparison with lists written by hand, which catch a change that alters writer and reader
 * together. RoundTrip reads a value back, compares it through Same and then tries every shorter
 * cut of its bytes. Other tests feed hand-made input to the decoder: odd terminators, repeated
 * keys, counts far beyond the data, and reads past the end, where zeros must come out and the
 * failure must stick.
 */
#include "strova/data/codec.h"

#include "engine/players/event_player.h"
#include "strova/glx/point.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Strova;
using Data::Legacy;
using Event = Tessaline::Engine::EventPlayer::Event;
using Bytes = std::vector<u8>;

namespace
{
template <class T> Bytes Encoded(const T& value)
{
    Array<u8> out;
    Data::Encoder encoder(out);
    Data::Encode(encoder, value);
    return Bytes(out.begin(), out.end());
}

// Picks the comparison by the kind of type, and the order of the cases matters: a Tuple<u32, u32>
// is both a plain image and a tuple and is settled by the first. Containers recurse down to their
// elements.
template <class T> bool Same(const T& a, const T& b)
{
    // Bytes, not ==: 0.0f and -0.0f are equal numbers but different images, so a lost sign is
    // caught.
    if constexpr (Data::PlainImage<T>)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else if constexpr (IsTuple<T>)
        return [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            return (Same(a.template Get<I>(), b.template Get<I>()) && ...);
        }
    (std::make_index_sequence<T::kSize>());
    else if constexpr (Data::Detail::IsSequence<T>::value)
    {
        if (a.GetSize() != b.GetSize()) return false;
        for (u32 i = 0; i < a.GetSize(); ++i)
            if (!Same(a.GetKey(i), b.GetKey(i)) || !Same(a.GetValue(i), b.GetValue(i))) return false;
        return true;
    }
    else if constexpr (Data::Detail::IsValueReference<T>::value) return Same(a->GetValue(), b->GetValue());
    else if constexpr (requires { a.GetView(); }) return Same(a.GetView(), b.GetView());
    else if constexpr (requires {
                           a.size;
                           a.data;
                       })
    {
        if (a.size != b.size) return false;
        for (u32 i = 0; i < a.size; ++i)
            if (!Same(a.data[i], b.data[i])) return false;
        return true;
    }
    else return a == b;
}

// Writes the value, reads it back whole, and reads every proper prefix of its bytes, each of
// which must leave the decoder failed rather than read past the end.
template <class T> void RoundTrip(const T& value, const char* what)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, value);
    // For a fixed array T is the array type itself, since the value comes by reference, and the
    // braces zero it.
    T back{};
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, back);
    EXPECT_FALSE(decoder.HasFailed()) << what;
    EXPECT_TRUE(decoder.IsAtEnd()) << what;
    EXPECT_TRUE(Same(value, back)) << what;
    // A u32 is tried with 0, 1, 2 and 3 bytes. The last byte of each form has to be required for
    // this to hold, so older text without its full terminator must fail too.
    for (u32 n = 0; n < bytes.GetSize(); ++n)
    {
        T partial{};
        // The bytes after n are still in memory, so an over-read would show as a decoder that has
        // not failed.
        Data::Decoder shorter(bytes.GetData(), n);
        Data::Decode(shorter, partial);
        EXPECT_TRUE(shorter.HasFailed()) << what << ": " << n << " of " << bytes.GetSize() << " bytes";
    }
}

Array<wchar_t> W(const wchar_t* text) { return Array<wchar_t>(text); }
Array<char> T(const char* text) { return Array<char>(text); }
} // namespace

TEST(Codec, TextForms)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        Bytes expected;
    };
    // The count is in 16-bit units, not characters: U+1F600 counts 2. U+10FFFF less 0x10000 is
    // 0xFFFFF, whose two halves of ten bits give 0xDBFF and 0xDFFF; with a and b around it the
    // count is 4. 0x110041 lies past the last code point and keeps 0x0041, the letter A.
    const Case cases[] = {
        {"empty narrow", Encoded(T("")), {0, 0}},
        {"empty wide", Encoded(W(L"")), {0, 0}},
        {"narrow", Encoded(T("ab")), {2, 0, 'a', 'b'}},
        {"U+00E9", Encoded(W(L"\u00E9")), {1, 0, 0xE9, 0}},
        {"U+1F600 as a surrogate pair", Encoded(W(L"\U0001F600")), {2, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"U+10FFFF and a name around it", Encoded(W(L"a\U0010FFFFb")),
         {4, 0, 'a', 0, 0xFF, 0xDB, 0xFF, 0xDF, 'b', 0}},
        {"outside Unicode keeps its low half", Encoded(W(L"\x00110041")), {1, 0, 0x41, 0}},
        {"older wide pair", Encoded(Legacy<Array<wchar_t>>(W(L"\U0001F600"))), {2, 0, 0, 0, 0x3D, 0xD8, 0, 0xDE, 0, 0}},
        {"older narrow", Encoded(Legacy<Array<char>>(T("ab"))), {2, 0, 0, 0, 'a', 'b', 0}},
        {"older wide, empty", Encoded(Legacy<Array<wchar_t>>()), {0, 0, 0, 0, 0, 0}},
        {"older wide", Encoded(Legacy<Array<wchar_t>>(W(L"\u00E9"))), {1, 0, 0, 0, 0xE9, 0, 0, 0}},
        {"view of narrow", Encoded(ArrayViewOfType<const char>("xy")), {2, 0, 'x', 'y'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, c.expected) << c.what;

    // Pairs join; a lone surrogate, or two in the wrong order, read as themselves.
    struct Read
    {
        Bytes bytes;
        std::wstring text;
    };
    // 0xF600 lies above the surrogate range, 0xD800 to 0xDFFF, and stands for itself. 0xD83D joins
    // only with a low half right after it; before an x, at the end or after its low half it stays
    // as it is.
    const Read reads[] = {
        {{2, 0, 0x3D, 0xD8, 0x00, 0xDE}, L"\U0001F600"},
        {{1, 0, 0x00, 0xF6}, L"\uF600"},
        {{2, 0, 0x3D, 0xD8, 'x', 0}, std::wstring(1, wchar_t(0xD83D)) + L"x"},
        {{1, 0, 0x3D, 0xD8}, std::wstring(1, wchar_t(0xD83D))},
        {{2, 0, 0x00, 0xDE, 0x3D, 0xD8}, std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}},
    };
    for (const Read& r : reads)
    {
        Data::Decoder decoder(ArrayViewOfType<const u8>(r.bytes.data(), static_cast<u32>(r.bytes.size())));
        // Longer old content would show through if the size or the terminator were not set anew.
        Array<wchar_t> text(L"longer text first");
        Data::Decode(decoder, text);
        EXPECT_TRUE(decoder.IsAtEnd());
        EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()), r.text);
        EXPECT_EQ(text.GetData()[text.GetSize()], 0);
    }
    // A sample path with a character above U+FFFF reads back equal, in both text forms.
    const Array<wchar_t> path(L"/home/u/\U0001F3B9 keys/\U0002000B.wav");
    RoundTrip(path, "path");
    RoundTrip(Legacy<Array<wchar_t>>(path), "older path");

    Bytes empty = {0, 0};
    Array<char> narrow("something");
    Data::Decoder emptyDecoder(ArrayViewOfType<const u8>(empty.data(), 2));
    Data::Decode(emptyDecoder, narrow);
    EXPECT_TRUE(narrow.Empty());
    EXPECT_EQ(narrow.GetData()[0], 0);
}

TEST(Codec, OlderTextTerminatorIsSkippedUnseen)
{
    // Both terminators, 0x7F and 0xFFFF, are nonzero: the reader must step over them by position,
    // without testing or keeping them. The texts take 6 and 8 bytes, and the second would be
    // misread if the first terminator were left in the stream.
    Bytes bytes = {1, 0, 0, 0, 'q', 0x7F, 1, 0, 0, 0, 0x41, 0, 0xFF, 0xFF};
    Data::Decoder decoder(ArrayViewOfType<const u8>(bytes.data(), static_cast<u32>(bytes.size())));
    Legacy<Array<char>> narrow;
    Legacy<Array<wchar_t>> wide;
    Data::Decode(decoder, narrow);
    Data::Decode(decoder, wide);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(narrow, MakeView("q"));
    EXPECT_EQ(wide, MakeView(L"A"));
}

TEST(Codec, TextOverItsCountKeepsWhatTheCountSays)
{
    Array<wchar_t> wide;
    Array<char> narrow;
    for (int i = 0; i < 70000; ++i)
    {
        wide.Push(static_cast<wchar_t>(L'a' + i % 26));
        narrow.Push(static_cast<char>('a' + i % 26));
    }
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    // The count can say at most 65535, so the other 4465 of the 70000 units must not be written:
    // they would be taken for the next value.
    Data::Encode(encoder, wide);
    Data::Encode(encoder, narrow);
    encoder.Append(u32(0xC0FFEE));
    EXPECT_EQ(bytes.GetSize(), 2u + 2u * 65535u + 2u + 65535u + 4u);
    Data::Decoder decoder(bytes);
    Array<wchar_t> wideBack;
    Array<char> narrowBack;
    Data::Decode(decoder, wideBack);
    Data::Decode(decoder, narrowBack);
    EXPECT_EQ(decoder.Read<u32>(), 0xC0FFEEu); // the stream stays in step
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_EQ(wideBack.GetSize(), 65535u);
    EXPECT_EQ(narrowBack.GetSize(), 65535u);
    EXPECT_EQ(wideBack[65534], wide[65534]);
}

TEST(Codec, ArraysSequencesAndScalars)
{
    Sequence<u32, bool> flags;
    // Inserted as 7, then 3, yet written in key order, 3 first.
    flags.Insert(7u, true);
    flags.Insert(3u, false);
    const u8 fixed[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    struct Case
    {
        const char* what;
        Bytes bytes;
        Bytes expected;
    };
    // Arrays and sequences start with a 32-bit count; fixed blocks, points and plain tuples have
    // none, as their type gives the size. 1.0f is 0x3F800000, stored as 0, 0, 0x80, 0x3F. The
    // default event is not all zeros: byte 8 is 1.
    const Case cases[] = {
        {"empty array", Encoded(Array<u16>()), {0, 0, 0, 0}},
        {"empty sequence", Encoded(Sequence<Key, u32>()), {0, 0, 0, 0}},
        {"sequence", Encoded(flags), {2, 0, 0, 0, 3, 0, 0, 0, 0, 7, 0, 0, 0, 1}},
        {"array of u16", Encoded(Array<u16>{0x0102, 0x0304}), {2, 0, 0, 0, 2, 1, 4, 3}},
        {"array of texts", Encoded(Array<Array<wchar_t>>{W(L"a"), W(L"")}), {2, 0, 0, 0, 1, 0, 'a', 0, 0, 0}},
        {"fixed bytes", Encoded(fixed), Bytes(fixed, fixed + 20)},
        {"bool", Encoded(true), {1}},
        {"key", Encoded(Key(258u)), {2, 1, 0, 0}},
        {"point", Encoded(RAZ::Point(1.0f, -2.0f)), {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"event", Encoded(Event{}), {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"tuple of two u16", Encoded(Tuple<u16, u16>(u16(1), u16(2))), {1, 0, 2, 0}},
        {"tuple of text and byte", Encoded(Tuple<Array<wchar_t>, u8>(W(L"z"), u8(9))), {1, 0, 'z', 0, 9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, c.expected) << c.what;
}

TEST(Codec, BoolReadsTheLowestBit)
{
    // 2 reads as false and 0xFF as true. Copying such bytes straight into a bool would give it a
    // value the language does not allow.
    const u8 bytes[] = {0, 1, 2, 0xFF};
    Data::Decoder decoder(bytes);
    bool values[4];
    for (bool& v : values)
        Data::Decode(decoder, v);
    EXPECT_FALSE(values[0]);
    EXPECT_TRUE(values[1]);
    EXPECT_FALSE(values[2]);
    EXPECT_TRUE(values[3]);
}

// The input order is 5 a, 5 b, 1 c and the result 1 c, 5 b, 5 a: keys are sorted, and a repeated
// key goes in before its equal. The old entry 9 is gone, as the size of 3 shows.
TEST(Codec, SequenceReadIsSortedKeepsRepeatsAndReplacesContent)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(u32(3));
    for (auto [key, text] : {std::pair{5u, "a"}, std::pair{5u, "b"}, std::pair{1u, "c"}})
    {
        encoder.Append(key);
        Data::Encode(encoder, ArrayViewOfType<const char>(MakeView(text)));
    }
    Sequence<u32, Array<char>> sequence;
    sequence.Insert(9u, T("old"));
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, sequence);
    ASSERT_EQ(sequence.GetSize(), 3u);
    EXPECT_EQ(sequence.GetKey(0), 1u);
    EXPECT_EQ(sequence.GetValue(1), MakeView("b"));
    EXPECT_EQ(sequence.GetValue(2), MakeView("a"));
}

TEST(Codec, EncoderAppendsAfterExistingBytesAndGrowsByTheRule)
{
    Array<u8> out{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(out.GetCapacity(), 10u);
    Data::Encoder encoder(out);
    // The array is full at 10, so Extend asks for 12 and gets 28, which leaves room for 16 more
    // bytes.
    encoder.Append(u16(0xBBAA));
    EXPECT_EQ(out.GetCapacity(), 28u);
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xAA, 0xBB}));
}

TEST(Codec, ByteViewPointsIntoTheInput)
{
    u8 input[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ArrayViewOfType<const u8> view;
    Data::Decoder decoder(input);
    // The view owns nothing: it starts after the 4-byte count, at input + 4, and is valid only as
    // long as the input. The write to input[5] shows up at view[1].
    Data::Decode(decoder, view);
    ASSERT_EQ(view.size, 3u);
    EXPECT_EQ(view.data, input + 4);
    input[5] = 'X';
    EXPECT_EQ(view[1], 'X');
}

TEST(Codec, EveryValueTypeRoundTrips)
{
    const u8 fixed[20] = {9, 8, 7};
    Array<u8> block{1, 2, 250};
    auto bytesObject =
        Reference<ObjectOf<Array<u8>>>(new (*Detail::kStandardAllocator) ObjectOf<Array<u8>>(block));

    RoundTrip(true, "bool");
    RoundTrip(u8(200), "u8");
    RoundTrip(s8(-3), "s8");
    RoundTrip(u16(65000), "u16");
    RoundTrip(s16(-30000), "s16");
    RoundTrip(0xDEADBEEFu, "u32");
    RoundTrip(s32(-123456789), "s32");
    RoundTrip(u64(0x0123456789ABCDEFull), "u64");
    RoundTrip(std::numeric_limits<s64>::min(), "s64");
    RoundTrip(-1.5f, "float");
    RoundTrip(2.25, "double");
    RoundTrip(Key("name"), "key");
    RoundTrip(Key64(77ull), "64-bit key");
    RoundTrip(RAZ::Point(3.0f, 4.0f), "point");
    RoundTrip(Event{1, 60, {0, 0}, 384, 96, 0.75f}, "event");
    RoundTrip(fixed, "fixed bytes");
    RoundTrip(T("narrow \xC3\xA9"), "narrow text");
    RoundTrip(W(L"wide \u00E9\u4E2D"), "wide text");
    RoundTrip(Legacy<Array<char>>(T("older")), "older narrow text");
    RoundTrip(Legacy<Array<wchar_t>>(W(L"older wide")), "older wide text");
    RoundTrip(block, "byte array");
    RoundTrip(Array<u16>{1, 65535}, "array of u16");
    RoundTrip(Array<float>{0.5f, -0.0f}, "array of float");
    RoundTrip(Array<Key>{Key("a"), Key("b")}, "array of keys");
    RoundTrip(Array<Array<wchar_t>>{W(L"one"), W(L"")}, "array of wide texts");
    {
        // An array of compound elements cut short is left empty, as a plain one is.
        Bytes cut = Encoded(Array<Array<wchar_t>>{W(L"one"), W(L"two")});
        // The first text is whole and the second lacks its last byte; the result must be empty,
        // with neither the first text nor the old content left.
        cut.pop_back();
        Data::Decoder decoder(ArrayViewOfType<const u8>(cut.data(), static_cast<u32>(cut.size())));
        Array<Array<wchar_t>> texts{W(L"old")};
        Data::Decode(decoder, texts);
        EXPECT_TRUE(decoder.HasFailed());
        EXPECT_TRUE(texts.Empty());
    }
    RoundTrip(Tuple<u32, u32>(7u, 8u), "tuple of u32");
    RoundTrip(Tuple<Key, Array<u8>>(Key("chunk"), block), "tuple of key and bytes");
    RoundTrip(Tuple<Array<char>, Array<char>, bool, bool>(T("x"), T("yz"), true, false), "tuple of texts");
    RoundTrip(Array<Tuple<Array<wchar_t>, u8>>{Tuple<Array<wchar_t>, u8>(W(L"p"), u8(1))}, "array of tuples");
    RoundTrip(bytesObject, "value object");

    auto fill = [](auto& sequence, auto key, auto value) { sequence.Insert(key, value); };
    Sequence<u16, u32> a;
    fill(a, u16(2), 20u), fill(a, u16(1), 10u);
    RoundTrip(a, "(u16, u32)");
    Sequence<Key, Key> b;
    fill(b, Key("x"), Key("y"));
    RoundTrip(b, "(key, key)");
    Sequence<Key, Array<wchar_t>> c;
    fill(c, Key("x"), W(L"text"));
    RoundTrip(c, "(key, wide text)");
    Sequence<Key, Array<u8>> d;
    fill(d, Key("x"), block);
    RoundTrip(d, "(key, bytes)");
    Sequence<Key> e;
    e.Insert(Key("m")), e.Insert(Key("n"));
    RoundTrip(e, "(key, nothing)");
    Sequence<u32, Tuple<Array<char>, Array<char>>> f;
    fill(f, 4u, Tuple<Array<char>, Array<char>>(T("k"), T("v")));
    RoundTrip(f, "(u32, two texts)");
    Sequence<u32, Event> g;
    fill(g, 384u, Event{});
    RoundTrip(g, "(u32, event)");
    Sequence<u64, Legacy<Array<wchar_t>>> h;
    // 1 << 40 does not fit in 32 bits, so a key cut to its low half would read back as 0.
    fill(h, u64(1) << 40, Legacy<Array<wchar_t>>(W(L"old")));
    RoundTrip(h, "(u64, older wide text)");
    Sequence<u64, Legacy<Array<char>>> i;
    fill(i, u64(3), Legacy<Array<char>>(T("old")));
    RoundTrip(i, "(u64, older narrow text)");
    Sequence<Legacy<Array<wchar_t>>, Array<u8>> j;
    fill(j, Legacy<Array<wchar_t>>(W(L"b")), block);
    // Inserted after b but sorted before it, and with an empty value, so a zero count is followed
    // directly by the next entry.
    fill(j, Legacy<Array<wchar_t>>(W(L"a")), Array<u8>());
    RoundTrip(j, "(older wide text, bytes)");
    Sequence<Array<wchar_t>> k;
    k.Insert(MakeView(L"zeta")), k.Insert(MakeView(L"alpha"));
    RoundTrip(k, "(wide text, nothing)");
    Sequence<u64, ArrayViewOfType<const u8>> l;
    // The sequence holds views, not bytes: here they point into block, and the ones read back
    // point into RoundTrip's own buffer, so both must stay alive until the comparison.
    fill(l, u64(5), block.GetView());
    RoundTrip(l, "(u64, byte view)");
}

TEST(Codec, ReadsPastTheEndYieldZerosAndHoldAtTheEnd)
{
    const u8 bytes[] = {0x11, 0x22};
    Data::Decoder decoder(bytes);
    // Two of the four bytes are there, yet neither comes out: the result is 0, not 0x2211, and the
    // position goes to the end.
    EXPECT_EQ(decoder.Read<u32>(), 0u);
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(decoder.Read<u8>(), 0u); // nothing more comes out once it has failed
    // A fresh decoder over the same bytes: reading exactly up to the end is no failure.
    Data::Decoder copy(bytes);
    EXPECT_EQ(copy.Read<u16>(), 0x2211u);
    EXPECT_FALSE(copy.HasFailed());
}

TEST(Codec, CountsBeyondTheInputReserveNothing)
{
    Testing::CountingAllocator allocator;
    struct Case
    {
        const char* what;
        Bytes input;
    };
    // The array announces 0x0FFFFFFF numbers with 4 bytes behind the count. The older text's
    // 0xFFFFFFFF units of 2 bytes and the sequence's 0x40000000 entries of 5 come to totals that
    // 32 bits cannot hold, so a size check done in 32 bits would wrap.
    const Case cases[] = {
        {"array", {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4}},
        {"text", {0xFF, 0xFF, 'a'}},
        {"older text", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"sequence", {0x00, 0x00, 0x00, 0x40, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        Data::Decoder decoder(ArrayViewOfType<const u8>(c.input.data(), static_cast<u32>(c.input.size())));
        std::size_t before = allocator.GetSizes().size();
        std::string what = c.what;
        if (what == "array")
        {
            Array<u32> array(allocator);
            Data::Decode(decoder, array);
            EXPECT_EQ(array.GetSize(), 0u);
        }
        else if (what == "text")
        {
            Array<char> text(allocator);
            // Counted again here because building the text may itself allocate; only what Decode
            // adds matters.
            before = allocator.GetSizes().size();
            Data::Decode(decoder, text);
            EXPECT_EQ(text.GetCapacity(), 16u);
        }
        else if (what == "older text")
        {
            Legacy<Array<wchar_t>> text;
            Data::Decode(decoder, text);
            // This text does not use the counting allocator, so its capacity carries the check.
            EXPECT_EQ(text.GetCapacity(), 16u);
        }
        else
        {
            Sequence<u32, u8> sequence(allocator);
            Data::Decode(decoder, sequence);
            EXPECT_EQ(sequence.GetSize(), 0u);
        }
        EXPECT_TRUE(decoder.HasFailed()) << c.what;
        EXPECT_EQ(allocator.GetSizes().size(), before) << c.what;
    }
}

TEST(Codec, DecodingAReferenceMakesANewObjectEachTime)
{
    Array<u8> block{4, 5};
    Bytes bytes = Encoded(block);
    Reference<ObjectOf<Array<u8>>> reference;
    Data::Decoder first(ArrayViewOfType<const u8>(bytes.data(), 6));
    Data::Decode(first, reference);
    // A second holder keeps the first object alive. Decode must put a new object into the
    // reference instead of refilling the old one, or kept would change too; its count of 1 shows
    // that the reference let go of it.
    Reference<ObjectOf<Array<u8>>> kept = reference;
    Data::Decoder second(ArrayViewOfType<const u8>(bytes.data(), 6));
    Data::Decode(second, reference);
    EXPECT_NE(kept.Get(), reference.Get());
    EXPECT_EQ(kept->GetRetainCount(), 1u);
    EXPECT_EQ(reference->GetValue(), block.GetView());
}
