/*
 * Pins down the streams over memory: a writer that adds to a ByteArray, a reader over borrowed
 * bytes or over such an array, and the scope that restores a reader. A stream pairs a file, which
 * has the position and the status, with a count of its own, written or remaining. The tests act
 * through the file or the stream and check what the other one shows.
 */
#include "strova/file/stream.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Strova;
using File::ByteArray;

namespace
{
Reference<ByteArray> MakeArray(std::initializer_list<u8> bytes)
{
    Reference<ByteArray> array(new (*Detail::kStandardAllocator) ByteArray());
    array->GetValue() = Array<u8>(bytes);
    return array;
}

TEST(MemoryStream, WriterAlwaysAppendsAtTheEnd)
{
    Reference<ByteArray> array = MakeArray({1, 2, 3, 4, 5});
    File::OutStream out = File::WriteMemory(*array);
    EXPECT_EQ(out.written, 0u);
    const u8 more[3] = {6, 7, 8};
    EXPECT_TRUE(out.Write(more, 3));
    EXPECT_EQ(out.written, 3u);
    EXPECT_EQ(out.file->GetPosition(), 8u);
    EXPECT_EQ(out.file->GetSize(), 8u);
    // Neither the seek nor the truncation touches what is stored: the next byte, a 6, lands ninth,
    // behind the eight already there.
    out.file->SetPosition(0);
    out.file->Truncate();
    EXPECT_TRUE(out.Write(more, 1));
    EXPECT_EQ(array->GetValue(), Array<u8>({1, 2, 3, 4, 5, 6, 7, 8, 6}).GetView());
    EXPECT_TRUE(out.file->IsWritable());
    EXPECT_TRUE(out.file->Status());
}

TEST(MemoryStream, WriterGrowsByTheArrayRule)
{
    Reference<ByteArray> array(new (*Detail::kStandardAllocator) ByteArray());
    File::OutStream out = File::WriteMemory(*array);
    const u8 one = 9;
    out.Write(&one, 1);
    EXPECT_EQ(array->GetValue().GetCapacity(), 6u);
}

TEST(MemoryStream, ReaderSeeksAndReportsItsKind)
{
    const u8 bytes[6] = {10, 11, 12, 13, 14, 15};
    File::InStream in = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 6));
    EXPECT_EQ(in.remaining, 6u);
    EXPECT_TRUE(in.file->Status());
    EXPECT_FALSE(in.file->IsWritable());
    in.file->SetPosition(4);
    EXPECT_EQ(in.file->GetPosition(), 4u);
    u8 two[2] = {};
    EXPECT_EQ(in.file->Read(two, 2), 2u);
    EXPECT_EQ(two[0], 14);
    EXPECT_EQ(two[1], 15);
    EXPECT_TRUE(in.file->Status());

    File::InStream empty = File::ReadMemory(ArrayViewOfType<const u8>());
    EXPECT_EQ(empty.remaining, 0u);
    EXPECT_EQ(empty.file->GetSize(), 0u);
    EXPECT_TRUE(empty.file->Status());
}

// Asking for more than is left must never copy past the end of the borrowed bytes.
TEST(MemoryStream, ReaderStopsAtTheEndAndSaysSo)
{
    const u8 bytes[4] = {1, 2, 3, 4};
    File::InStream in = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 4));
    u8 out[10];
    // The 0xAA fill shows that Read itself zeroes what it cannot supply: from position 2 of 4 it
    // copies two bytes, clears the other eight and turns the status false.
    std::memset(out, 0xAA, sizeof out);
    in.file->SetPosition(2);
    EXPECT_EQ(in.file->Read(out, 10), 2u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 4);
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_FALSE(in.file->Status());

    File::InStream far = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 4));
    // A position past the end is accepted; the read then gives nothing and clears out[0], which
    // held 3 from the read above.
    far.file->SetPosition(1000);
    EXPECT_EQ(far.file->Read(out, 1), 0u);
    EXPECT_EQ(out[0], 0);
}

TEST(MemoryStream, ReaderOfAnArrayObjectKeepsItAlive)
{
    Reference<ByteArray> array = MakeArray({7, 8, 9});
    File::InStream in = File::ReadMemory(*array);
    // The reader must hold a reference of its own, or the array would be gone before ReadAll.
    array = nullptr;
    EXPECT_EQ(in.ReadAll(), Array<u8>({7, 8, 9}).GetView());
    EXPECT_EQ(in.remaining, 0u);
}

TEST(InStream, ReadsNoMoreThanRemainsAndMovesOutEmpty)
{
    const u8 bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    File::InStream in = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 10));
    // Lowered by hand, the count becomes the tighter limit: of ten bytes in the file three are
    // read, and out[3] is cleared.
    in.remaining = 3;
    u8 out[8];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(in.Read(out, 8), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(in.remaining, 0u);
    EXPECT_EQ(in.file->GetPosition(), 3u);

    File::InStream source = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 10));
    File::InStream taken(std::move(source));
    EXPECT_EQ(taken.remaining, 10u);
    EXPECT_EQ(source.remaining, 0u);
    EXPECT_FALSE(source.file->Status());
}

TEST(InStreamScope, PutsFilePositionAndCountBackEvenWhenTheStreamWasTakenOver)
{
    const u8 bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    File::InStream in = File::ReadMemory(ArrayViewOfType<const u8>(bytes, 10));
    u8 out[4];
    in.Read(out, 2);
    const System::File* file = in.file.Get();
    {
        // The scope records position 2 and count 8. Inside, four more bytes are read and the
        // stream is moved away; taken is destroyed before scope, so the file has to survive that
        // for the scope to put it back.
        File::InStreamScope scope(in);
        in.Read(out, 4);
        // A reader that hands the stream on leaves the null file behind.
        File::InStream taken(std::move(in));
        EXPECT_EQ(in.remaining, 0u);
    }
    EXPECT_EQ(in.file.Get(), file);
    EXPECT_EQ(in.remaining, 8u);
    EXPECT_EQ(in.file->GetPosition(), 2u);
    EXPECT_EQ(in.Read(out, 1), 1u);
    EXPECT_EQ(out[0], 3);
}
} // namespace
