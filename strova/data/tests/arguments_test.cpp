/*
 * Checks how argument lists and single values become bytes. The lists have no header or
 * separators, so a reader must ask for the same types in the same order. The packers are tested in
 * two modes: the raw one stores bare text units and lets the view's length say where they end,
 * while the other writes the counts of the usual forms.
 */
#include "strova/data/arguments.h"

#include "strova/glx/point.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Strova;
using Bytes = std::vector<u8>;

namespace
{
Bytes Of(const Array<u8>& array) { return Bytes(array.begin(), array.end()); }
} // namespace

TEST(Arguments, RecordIsTheFormsBackToBack)
{
    Array<u8> record = Data::EncodeArguments(Key(258u), true, u64(5), u16(9));
    // Key 258 is 0x0102, so its low byte 2 comes first. The forms take 4 + 1 + 8 + 2 = 15 bytes,
    // past the 12 reserved, while the lone u8 below stays within them.
    EXPECT_EQ(Of(record), (Bytes{2, 1, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0}));
    EXPECT_EQ(record.GetCapacity(), 30u); // 12 reserved, then grown by the appending rule
    EXPECT_EQ(Data::EncodeArguments(u8(1)).GetCapacity(), 12u);
}

TEST(Arguments, ListsInUseReadBackInOrder)
{
    using Span = Tuple<u16, u16>;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Detail::EncodeArgumentsR(encoder, Array<wchar_t>(L"before"), u16(3), Span(u16(1), u16(4)),
                                   Array<wchar_t>(L"after"), u16(5), Span(u16(2), u16(6)));
    Data::Detail::EncodeArgumentsR(encoder, u32(11), RAZ::Point(1.5f, 2.5f));
    Data::Detail::EncodeArgumentsR(encoder, Tuple<Array<char>, Array<char>, bool, bool>(
                                                Array<char>("a"), Array<char>("b"), true, false));

    Array<wchar_t> before, after;
    u16 at = 0, at2 = 0;
    Span span, span2;
    u32 index = 0;
    RAZ::Point point;
    Tuple<Array<char>, Array<char>, bool, bool> filter;
    Data::Decoder decoder(bytes);
    Data::Detail::DecodeArgumentsR(decoder, before, at, span, after, at2, span2);
    Data::Detail::DecodeArgumentsR(decoder, index, point);
    // The tuple was written as one argument and is read here by TupleStreamer directly, so both
    // routes must agree on its bytes.
    Data::Detail::TupleStreamer<decltype(filter), 0, false>::Stream(decoder, filter);
    EXPECT_FALSE(decoder.HasFailed());
    EXPECT_TRUE(decoder.IsAtEnd());
    EXPECT_EQ(before, MakeView(L"before"));
    EXPECT_EQ(after, MakeView(L"after"));
    EXPECT_EQ(at + at2, 8);
    EXPECT_EQ(span.Get<1>(), 4u);
    EXPECT_EQ(span2.Get<0>(), 2u);
    EXPECT_EQ(index, 11u);
    EXPECT_EQ(point, RAZ::Point(1.5f, 2.5f));
    EXPECT_EQ(filter.Get<1>(), MakeView("b"));
    EXPECT_TRUE(filter.Get<2>());
    EXPECT_FALSE(filter.Get<3>());
}

TEST(Arguments, RawPackerOfWideText)
{
    using Raw = Data::Detail::Packer<Array<wchar_t>, true>;
    EXPECT_EQ(Of(Raw::Pack(Array<wchar_t>(L"A\u00E9"))), (Bytes{0x41, 0, 0xE9, 0}));
    // Above U+FFFF: a surrogate pair, joined again when read.
    const Array<u8> pair = Raw::Pack(Array<wchar_t>(L"\U0001F600"));
    // 0x1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(Of(pair), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
    Array<wchar_t> joined;
    EXPECT_TRUE(Raw::Unpack(pair.GetView(), joined));
    EXPECT_EQ(joined, MakeView(L"\U0001F600"));
    Array<u8> empty = Raw::Pack(Array<wchar_t>());
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetData(), nullptr);

    // Three bytes hold one whole unit; the odd last byte is dropped and the call still succeeds.
    const u8 odd[] = {0x41, 0, 0xE9};
    Array<wchar_t> text(L"previous content");
    EXPECT_TRUE(Raw::Unpack(odd, text));
    EXPECT_EQ(text, MakeView(L"A"));
    EXPECT_EQ(text.GetData()[1], 0);
    EXPECT_TRUE(Raw::Unpack({}, text));
    EXPECT_TRUE(text.Empty());
}

TEST(Arguments, EncodedPackerOfLists)
{
    using Texts = Array<Array<wchar_t>>;
    using Packer = Data::Detail::Packer<Texts, false>;
    Texts texts{Array<wchar_t>(L"a"), Array<wchar_t>()};
    Array<u8> packed = Packer::Pack(texts);
    // A 32-bit count, then each text with its own 16-bit count. The first text ends at byte 8, so
    // the 7-byte view below cuts its only unit in half.
    EXPECT_EQ(Of(packed), (Bytes{2, 0, 0, 0, 1, 0, 0x61, 0, 0, 0}));
    Texts back;
    EXPECT_TRUE(Packer::Unpack(packed, back));
    ASSERT_EQ(back.GetSize(), 2u);
    EXPECT_EQ(back[0], MakeView(L"a"));
    EXPECT_TRUE(back[1].Empty());
    // A view shorter than the value it announces is a failure, never a read beyond it.
    EXPECT_FALSE(Packer::Unpack(packed.GetView().Sub(0, 7), back));

    using Pairs = Array<Tuple<Array<wchar_t>, u8>>;
    Pairs pairs{Tuple<Array<wchar_t>, u8>(Array<wchar_t>(L"reg"), u8(3))};
    Array<u8> bytes = Data::Detail::Packer<Pairs, false>::Pack(pairs);
    EXPECT_EQ(Of(bytes), (Bytes{1, 0, 0, 0, 3, 0, 'r', 0, 'e', 0, 'g', 0, 3}));
    Pairs pairsBack;
    // Kept out of the macro because the comma between the template arguments would split the
    // expression into two macro arguments.
    bool unpacked = Data::Detail::Packer<Pairs, false>::Unpack(bytes, pairsBack);
    EXPECT_TRUE(unpacked);
    EXPECT_EQ(pairsBack[0].Get<1>(), 3u);
}
