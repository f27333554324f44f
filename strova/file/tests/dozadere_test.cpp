/*
 * Tests the Dozadere archive, a container of keyed partitions in one file, through its own calls
 * and against its bytes on disk. A typical test reserves space with Retrieve, fills it through
 * Write, puts the change in force with Commit and then reopens or inspects the file. The raw
 * checks lean on one layout: a 24-byte header pointing to a table of partitions and free regions.
 * Later tests cut a change short, by restoring the old header or capping the file's growth, and
 * expect the old state or the new one, not a mixture.
 */
#include "strova/file/dozadere.h"
#include "strova/system/files/native_path.h"

#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Strova;
using File::Dozadere;
using FileTesting::Bytes;
using Testing::TempFolder;

namespace
{
// Its eight bytes all differ, so a wrong byte order shows in the header, and so do its halves,
// which matters for older archives that store only the low 32 bits.
constexpr u64 kClient = 0x1122334455667788ull;

// The archive closes and gives up its lock when the last reference goes, so tests end a scope or
// assign nullptr before they open the same file for writing again.
Reference<Dozadere> Open(const TempFolder& folder, const char* name, bool writable, u64 client = kClient)
{
    return Reference<Dozadere>(new (*Detail::kStandardAllocator)
                                   Dozadere(folder.W(name).GetView(), client, writable));
}

// Byte i is seed + 13 * i modulo 256. Two seeds differ at every position, so mixed-up partitions
// are noticed, and a shorter pattern is the start of a longer one with the same seed, which the
// resizing tests rely on.
Bytes Pattern(u32 size, u8 seed)
{
    Bytes bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(seed + i * 13);
    return bytes;
}

// Makes or resizes the partition, fills it and commits. The assertion leaves only this helper, so
// a caller goes on after a failure here.
void Put(Dozadere& archive, u64 key, const Bytes& bytes)
{
    const Dozadere::PartitionInfo* p = archive.Retrieve(key, static_cast<u32>(bytes.size()));
    ASSERT_NE(p, nullptr);
    File::OutStream out = archive.Write(p);
    EXPECT_TRUE(out.Write(bytes.data(), static_cast<u32>(bytes.size())));
    EXPECT_TRUE(archive.Commit());
}

Bytes Get(const Dozadere& archive, u64 key)
{
    File::InStream in = archive.Read(key);
    Array<u8> bytes = in.ReadAll();
    return Bytes(bytes.begin(), bytes.end());
}

// Reads a little-endian number from raw file bytes. The header has the table's offset at 16 and
// its room at 20. The caller must make sure that at + 3 lies within the bytes, as the index is not
// checked.
u32 U32(const Bytes& b, u32 at)
{
    return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

TEST(Dozadere, ANewArchiveIsExactly152Bytes)
{
    TempFolder folder;
    {
        auto archive = Open(folder, "new.dat", true);
        EXPECT_TRUE(archive->IsWritable());
        EXPECT_TRUE(archive->ClientHeaderMatches());
        // The lock lives in a folder named after the archive with a tilde added; it exists while
        // the writer is open and must be gone once the writer closes.
        EXPECT_TRUE(folder.Has("new.dat~/lock"));
    }
    // In order: the four magic bytes, version 1 and generation 0 in two bytes each, the client
    // number, the table's offset 24 and its room 128. The table itself is all zero, meaning no
    // partitions and no free regions, and 24 + 128 gives the 152 bytes.
    Bytes expected = {0xB3, 0x65, 0x59, 0xC1, 0x01, 0x00, 0x00, 0x00, 0x88, 0x77, 0x66, 0x55,
                      0x44, 0x33, 0x22, 0x11, 0x18, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
    expected.resize(152, 0);
    EXPECT_EQ(folder.ReadBytes("new.dat"), expected);
    EXPECT_FALSE(folder.Has("new.dat~"));

    auto reader = Open(folder, "new.dat", false);
    EXPECT_FALSE(reader->IsWritable());
    EXPECT_TRUE(reader->ClientHeaderMatches());
    EXPECT_EQ(reader->GetPartitions().GetSize(), 0u);
}

TEST(Dozadere, PartitionsGoWhereTheyFitBest)
{
    TempFolder folder;
    auto archive = Open(folder, "a.dat", true);
    // Nothing is free in a new archive: the partition goes to the end, and the new table
    // after it, since the table in force must stay whole until the header points away.
    const Dozadere::PartitionInfo* ten = archive->Retrieve(1, 10);
    EXPECT_EQ(ten->offset, 152u);
    EXPECT_EQ(U32(folder.ReadBytes("a.dat"), 16), 24u) << "nothing is committed yet";
    ASSERT_TRUE(archive->Commit());
    // The partition fills 152 to 162 and the new table's 128 bytes follow, 290 in all. The old
    // table's 128 bytes at 24 are then listed free; the list is searched by size and gives the
    // offset.
    EXPECT_EQ(archive->GetSize(), 162u + 128u);
    EXPECT_EQ(U32(folder.ReadBytes("a.dat"), 16), 162u);
    EXPECT_EQ(*archive->GetFreeRegions().SearchValue(128), 24u);

    // A freed region is reused from its start; what is left stays free behind it.
    const u32 hundred = archive->Retrieve(3, 100)->offset;
    archive->Retrieve(4, 1);
    EXPECT_TRUE(archive->Remove(3));
    // Of the freed 100 bytes 60 are taken, which leaves a region of 40 that starts 60 bytes
    // further on.
    EXPECT_EQ(archive->Retrieve(5, 60)->offset, hundred);
    EXPECT_EQ(*archive->GetFreeRegions().SearchValue(40), hundred + 60);

    // Of two regions of one size the one freed last is used first.
    const u32 first = archive->Retrieve(6, 64)->offset;
    archive->Retrieve(7, 1);
    const u32 second = archive->Retrieve(8, 64)->offset;
    archive->Retrieve(9, 1);
    archive->Remove(6);
    archive->Remove(8);
    EXPECT_EQ(archive->Retrieve(10, 64)->offset, second);
    EXPECT_EQ(archive->Retrieve(11, 64)->offset, first);

    // Without a free region a partition of no bytes sits at the end and adds nothing.
    TempFolder other;
    auto fresh = Open(other, "a.dat", true);
    // The empty partition takes offset 152 without using it up, so the new table begins at 152 too
    // and the file ends at 280.
    EXPECT_EQ(fresh->Retrieve(1, 0)->offset, 152u);
    ASSERT_TRUE(fresh->Commit());
    EXPECT_EQ(fresh->GetSize(), 152u + 128u);
}

// A partition the table in force names is never written over: resizing or rewriting it
// moves it, with its first bytes, and its old region is free once a commit has replaced
// that table. One made since the last commit is resized where it lies.
TEST(Dozadere, ResizingKeepsTheBytes)
{
    TempFolder folder;
    auto archive = Open(folder, "a.dat", true);
    Put(*archive, 1, Pattern(10, 1));
    const u32 old = archive->Search(1)->offset;
    Put(*archive, 2, Pattern(1, 2));
    const Dozadere::PartitionInfo* entry = archive->Search(1);
    // The table in force names partition 1, so growing it from 10 to 20 bytes must copy it
    // elsewhere. Callers may hold the entry's pointer across the call: its offset changes, its
    // address does not.
    const Dozadere::PartitionInfo* grown = archive->Retrieve(1, 20);
    EXPECT_EQ(grown, entry) << "the entry keeps its address";
    EXPECT_NE(grown->offset, old);
    Bytes content = Get(*archive, 1);
    EXPECT_EQ(Bytes(content.begin(), content.begin() + 10), Pattern(10, 1));
    EXPECT_EQ(archive->GetFreeRegions().Search(10), -1) << "held back until the commit";
    ASSERT_TRUE(archive->Commit());
    EXPECT_EQ(*archive->GetFreeRegions().SearchValue(10), old);

    // The same size, or a smaller one: moved too, keeping what fits.
    Put(*archive, 1, Pattern(20, 2));
    // Each pass begins just after a commit, so the table in force names the partition and even an
    // unchanged size moves it. At size 5 the expected pattern is the first five of the twenty
    // bytes.
    for (u32 size : {20u, 5u})
    {
        const u32 at = archive->Search(1)->offset;
        const Dozadere::PartitionInfo* moved = archive->Retrieve(1, size);
        EXPECT_NE(moved->offset, at) << size;
        EXPECT_EQ(Get(*archive, 1), Pattern(size, 2)) << size;
        ASSERT_TRUE(archive->Commit());
    }

    // Made since the last commit: shrunk in place, its tail free at once; the same size
    // again changes nothing, not even the file.
    const Dozadere::PartitionInfo* fresh = archive->Retrieve(3, 20);
    const u32 at = fresh->offset;
    archive->Write(fresh).Write(Pattern(20, 3).data(), 20);
    // No commit has named partition 3 yet, so 20 bytes become 5 at the same offset and the other
    // 15 are listed free from at + 5, without waiting for a commit.
    const Dozadere::PartitionInfo* shrunk = archive->Retrieve(3, 5);
    EXPECT_EQ(shrunk->offset, at);
    EXPECT_EQ(Get(*archive, 3), Pattern(5, 3));
    EXPECT_EQ(*archive->GetFreeRegions().SearchValue(15), at + 5);
    Bytes before = folder.ReadBytes("a.dat");
    EXPECT_EQ(archive->Retrieve(3, 5), shrunk);
    EXPECT_EQ(folder.ReadBytes("a.dat"), before);
    // Removing an unknown key must not even write a new table, so the whole file is compared.
    EXPECT_FALSE(archive->Remove(99));
    EXPECT_EQ(folder.ReadBytes("a.dat"), before);
}

// The table's room doubles from 128 bytes until the table fits, counting the region of the
// table it replaces, which the new table lists free.
TEST(Dozadere, AFullTableGetsTwiceTheRoom)
{
    TempFolder folder;
    auto archive = Open(folder, "a.dat", true);
    u32 capacity = 128, offset = 24;
    // Runs until the room has doubled twice, from 128 to 256 to 512. The bound on the key ends the
    // test if the table's room stops growing.
    for (u64 key = 1; capacity < 512; ++key)
    {
        ASSERT_LT(key, 100u);
        archive->Retrieve(key, 4);
        ASSERT_TRUE(archive->Commit());
        const Bytes file = folder.ReadBytes("a.dat");
        const u32 at = U32(file, 16), room = U32(file, 20);
        const u32 parts = U32(file, at), free = U32(file, at + 4 + 16 * parts);
        // A table is a count, 16 bytes for each partition, a second count and 8 bytes for each
        // free region. Seven partitions and one free region take 4 + 112 + 4 + 8 = 128, exactly
        // the first room.
        const u32 length = 4 + 16 * parts + 4 + 8 * free;
        ASSERT_LE(at + room, file.size());
        EXPECT_LE(length, room) << key;
        EXPECT_TRUE(room == capacity || room == 2 * capacity) << key;
        if (room != capacity)
        {
            // Only as large as needed: the table before taking its own region is at most
            // one free entry longer.
            EXPECT_GT(length + 8, capacity) << key;
            // The region of the outgrown table must show up as free at its full old size.
            EXPECT_NE(archive->GetFreeRegions().Search(capacity), -1) << key;
        }
        // The table in force may not be overwritten, so each commit has to put the new one at
        // another offset.
        EXPECT_NE(at, offset) << key;
        capacity = room;
        offset = at;
    }
}

TEST(Dozadere, AnotherOwnersContentIsDroppedOnlyForWriting)
{
    TempFolder folder;
    {
        auto archive = Open(folder, "a.dat", true, 1);
        Put(*archive, 5, Pattern(30, 5));
    }
    {
        // A reader with another client number is told of the mismatch but still gets the content;
        // only the writer below drops it.
        auto reader = Open(folder, "a.dat", false, 2);
        EXPECT_FALSE(reader->ClientHeaderMatches());
        EXPECT_EQ(Get(*reader, 5), Pattern(30, 5));
    }
    {
        auto writer = Open(folder, "a.dat", true, 2);
        EXPECT_TRUE(writer->ClientHeaderMatches());
        EXPECT_EQ(writer->Search(5), nullptr);
        EXPECT_TRUE(writer->Commit());
    }
    auto again = Open(folder, "a.dat", false, 2);
    EXPECT_TRUE(again->ClientHeaderMatches());
    EXPECT_EQ(again->GetPartitions().GetSize(), 0u);
    // The dropped partition was the first in a new archive and so lay at 152; its 30 bytes are
    // free once the new owner has committed.
    EXPECT_EQ(*again->GetFreeRegions().SearchValue(30), 152u);
}

TEST(Dozadere, OneWriterOrManyReaders)
{
    TempFolder folder;
    auto writer = Open(folder, "a.dat", true);
    Put(*writer, 1, Pattern(8, 1));
    // A refused writer is still an object that can be called: Retrieve gives null, and Write gives
    // a stream whose file reports failure, so callers need not test the stream for a missing file.
    auto second = Open(folder, "a.dat", true);
    EXPECT_FALSE(second->IsWritable());
    EXPECT_EQ(second->Retrieve(2, 4), nullptr);
    EXPECT_FALSE(second->Write(1).file->Status());
    // While the writer lives a reader gets an empty archive, even though partition 1 is already
    // committed.
    auto reader = Open(folder, "a.dat", false);
    EXPECT_EQ(reader->Search(1), nullptr);
    // Dropping the only reference closes the writer and ends its lock, which the readers below
    // need.
    writer = nullptr;
    auto r1 = Open(folder, "a.dat", false);
    auto r2 = Open(folder, "a.dat", false);
    EXPECT_EQ(Get(*r1, 1), Pattern(8, 1));
    EXPECT_EQ(Get(*r2, 1), Pattern(8, 1));
    // The two readers are still open here, and they keep a writer out.
    EXPECT_FALSE(Open(folder, "a.dat", true)->IsWritable());
}

// The refusal's log line names the archive as a UTF-8 reader sees it, letters past U+00FF too.
TEST(Dozadere, TheLogNamesTheArchiveInUtf8)
{
    TempFolder folder;
    const std::string name = "Kl\xC3\xA4nge \xE6\x97\xA5\xE6\x9C\xAC.dat";
    const Array<wchar_t> path = System::Detail::FromNativePath(folder(name));
    Reference<Dozadere> writer(new (*Detail::kStandardAllocator) Dozadere(path.GetView(), kClient, true));
    ASSERT_TRUE(writer->IsWritable());
    // Captured only after the first archive is open, so the one expected line comes from the
    // second.
    Testing::CapturedChannel log(Strova::File::log);
    Reference<Dozadere> second(new (*Detail::kStandardAllocator) Dozadere(path.GetView(), kClient, true));
    EXPECT_FALSE(second->IsWritable());
    EXPECT_EQ(log.Count("held elsewhere or cannot be made " + folder(name)), 1);
}

// A database or freeze whose name is as long as the system allows is written like any other.
TEST(Dozadere, NamesAtTheLimitCanBeWritten)
{
    TempFolder folder;
    // The usual lock folder adds a tilde, which would make 256 bytes, one more than common file
    // systems take. The archive must still be writable and must still keep a second writer out.
    const std::string name(255, 'd');
    {
        auto writer = Open(folder, name.c_str(), true);
        ASSERT_TRUE(writer->IsWritable());
        Put(*writer, 1, Pattern(8, 1));
        EXPECT_FALSE(Open(folder, name.c_str(), true)->IsWritable());
    }
    EXPECT_EQ(Get(*Open(folder, name.c_str(), false), 1), Pattern(8, 1));
}

// Streams must stop at their partition's end, or the next partition is overwritten.
TEST(Dozadere, StreamsStayInsideTheirPartition)
{
    TempFolder folder;
    auto archive = Open(folder, "a.dat", true);
    Put(*archive, 1, Pattern(10, 1));
    Put(*archive, 2, Pattern(10, 2));
    File::OutStream out = archive->Write(1);
    Bytes big = Pattern(15, 9);
    // The write reports failure, but the ten bytes that fit are written, as the comparison with
    // Pattern(10, 9) shows; the other five must not reach partition 2.
    EXPECT_FALSE(out.Write(big.data(), 15));
    EXPECT_FALSE(out.file->Status());
    EXPECT_EQ(Get(*archive, 2), Pattern(10, 2));
    EXPECT_EQ(Get(*archive, 1), Pattern(10, 9));

    File::InStream in = archive->Read(1);
    u8 buffer[20];
    // Reads through the file itself and not through the InStream, whose own count would stop the
    // read at 10. This shows that the file knows the partition's end as well, zeroes the rest and
    // turns its status to failed.
    EXPECT_EQ(in.file->Read(buffer, 20), 10u);
    EXPECT_EQ(buffer[10], 0);
    EXPECT_FALSE(in.file->Status());
    EXPECT_FALSE(archive->Write(nullptr).file->Status());
    EXPECT_EQ(archive->Read(nullptr).remaining, 0u);
}

// A file that is not an archive, or an archive whose table does not hold up, is never
// written over.
TEST(Dozadere, RefusesToWriteOverWhatItCannotRead)
{
    TempFolder folder;
    {
        auto archive = Open(folder, "good.dat", true);
        Put(*archive, 1, Pattern(40, 1));
        Put(*archive, 2, Pattern(40, 2));
    }
    const Bytes good = folder.ReadBytes("good.dat");
    const u32 table = U32(good, 16);
    // Returns a copy of the good archive with one 32-bit number replaced, so each case below has a
    // single thing wrong.
    auto patch = [&](u32 at, u32 value)
    {
        Bytes b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    Bytes truncated(good.begin(), good.begin() + 20);
    Bytes shortTable = good;
    shortTable.resize(table + 20);
    // Within a table, the first partition entry starts at 4 with its key, its offset is 8 bytes
    // further and its size 12; the next entry follows after 16. The overlap case thus puts
    // partition 2 ten bytes into partition 1. The count 0x10000000 times 16 is 2 to the power 32,
    // which would wrap to 0 in 32-bit arithmetic and pass a careless length check.
    const Case cases[] = {
        {"text", Bytes(300, 'x')},
        {"short header", truncated},
        {"table past the end", patch(16, 100000)},
        {"table in the header", patch(16, 8)},
        {"capacity past the end", patch(20, 0x7FFFFFFF)},
        {"table cut off", shortTable},
        {"count too large", patch(table, 0x10000000)},
        {"partitions overlap", patch(table + 4 + 16 + 8, U32(good, table + 4 + 8) + 10)},
        {"partition over the table", patch(table + 4 + 8, table)},
    };
    for (const Case& c : cases)
    {
        folder.Write("bad.dat", c.bytes);
        {
            auto writer = Open(folder, "bad.dat", true);
            EXPECT_FALSE(writer->IsWritable()) << c.what;
            EXPECT_EQ(writer->GetPartitions().GetSize(), 0u) << c.what;
            EXPECT_EQ(writer->Retrieve(3, 10), nullptr) << c.what;
        }
        // The refused file must be the same byte for byte, and the lock folder must be gone
        // although the open failed.
        EXPECT_EQ(folder.ReadBytes("bad.dat"), c.bytes) << c.what;
        EXPECT_FALSE(folder.Has("bad.dat~")) << c.what;
        EXPECT_EQ(Open(folder, "bad.dat", false)->GetPartitions().GetSize(), 0u) << c.what;
    }
    // A file of no bytes holds nothing that could be lost, so it is taken as a new archive.
    folder.Write("empty.dat", "");
    EXPECT_TRUE(Open(folder, "empty.dat", true)->IsWritable());
}

// Space a failed write never added may still be listed by archives older than that check:
// those entries go, the rest stays, also for writing.
TEST(Dozadere, EntriesPastTheEndAreDropped)
{
    TempFolder folder;
    {
        auto archive = Open(folder, "a.dat", true);
        Put(*archive, 1, Pattern(40, 1));
        Put(*archive, 2, Pattern(40, 2));
        archive->Retrieve(3, 40);
        archive->Remove(3);
    }
    Bytes file = folder.ReadBytes("a.dat");
    const u32 table = U32(file, 16), parts = U32(file, table);
    const u32 past = 0x7FFFFF00;
    // The offset in the first partition entry, which belongs to key 1 because the entries are
    // sorted by key.
    std::memcpy(file.data() + table + 4 + 8, &past, 4);
    // Past the partition entries come the free count and the first free entry, whose size takes
    // four bytes before its offset.
    std::memcpy(file.data() + table + 4 + 16 * parts + 4 + 4, &past, 4);
    folder.Write("a.dat", file);
    Testing::CapturedChannel log(Strova::File::log);
    {
        auto writer = Open(folder, "a.dat", true);
        // Unlike the damaged tables of the test before, this one leaves the archive writable: only
        // the entries that reach past the end are lost.
        ASSERT_TRUE(writer->IsWritable());
        EXPECT_EQ(writer->Search(1), nullptr);
        EXPECT_EQ(Get(*writer, 2), Pattern(40, 2));
        for (const auto& region : writer->GetFreeRegions())
            EXPECT_NE(region.value, past);
        Put(*writer, 4, Pattern(40, 4));
    }
    // Both a partition and a free region were dropped, yet the log gets one line for the archive.
    EXPECT_EQ(log.Count("past the end"), 1);
    auto reader = Open(folder, "a.dat", false);
    EXPECT_EQ(reader->GetPartitions().GetSize(), 2u);
    EXPECT_EQ(Get(*reader, 2), Pattern(40, 2));
    EXPECT_EQ(Get(*reader, 4), Pattern(40, 4));
}

// Builds an archive in the older layout: a 32-byte header, the partitions' bytes from 32 on, a gap
// of seven bytes and a table with 256 bytes of room. A record is the name's length in two bytes,
// the name in UTF-16, then offset, size, size again and zero. A one-letter name makes a record of
// 2 + 2 + 16 = 20 bytes.
Bytes Legacy(u32 version, const std::vector<std::pair<std::u16string, Bytes>>& entries)
{
    Bytes file(32, 0);
    std::memcpy(file.data(), "Dozadere", 8);
    Bytes table;
    auto put32 = [](Bytes& b, u32 v) { b.insert(b.end(), {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}); };
    put32(table, static_cast<u32>(entries.size()));
    u32 offset = 32;
    for (auto& [name, data] : entries)
    {
        table.insert(table.end(), {u8(name.size()), u8(name.size() >> 8)});
        for (char16_t c : name)
            table.insert(table.end(), {u8(c), u8(c >> 8)});
        put32(table, offset);
        put32(table, static_cast<u32>(data.size()));
        put32(table, static_cast<u32>(data.size()));
        put32(table, 0);
        file.insert(file.end(), data.begin(), data.end());
        offset += static_cast<u32>(data.size());
    }
    // A gap, then the table.
    file.resize(file.size() + 7, 0xEE);
    const u32 tableOffset = static_cast<u32>(file.size());
    file.insert(file.end(), table.begin(), table.end());
    file.resize(tableOffset + 256, 0);
    // Fills in the header: version at 8, the low half of the client number at 12, then the table's
    // offset, room and used length at 16, 20 and 24.
    auto set = [&](u32 at, u32 v) { std::memcpy(file.data() + at, &v, 4); };
    set(8, version);
    set(12, static_cast<u32>(kClient));
    set(16, tableOffset);
    set(20, 256);
    set(24, static_cast<u32>(table.size()));
    return file;
}

TEST(Dozadere, OlderArchivesAreReadAndConvertedOnTheFirstWrite)
{
    TempFolder folder;
    folder.Write("old0.dat", Legacy(0, {{u"a\\b", Pattern(9, 1)}, {u"c", Pattern(5, 2)}}));
    folder.Write("old1.dat", Legacy(1, {{u"a\\b", Pattern(9, 1)}}));
    // In a version 0 archive a stored backslash is looked up as a slash; in version 1 the name
    // keeps the backslash, so the slashed key must find nothing there.
    const u64 slashed = Key64("a/b").value, stored = Key64("a\\b").value;
    {
        auto old0 = Open(folder, "old0.dat", false);
        EXPECT_TRUE(old0->ClientHeaderMatches());
        EXPECT_EQ(Get(*old0, slashed), Pattern(9, 1));
        EXPECT_EQ(Get(*old0, Key64("c").value), Pattern(5, 2));
        auto old1 = Open(folder, "old1.dat", false);
        EXPECT_EQ(Get(*old1, stored), Pattern(9, 1));
        EXPECT_EQ(old1->Search(slashed), nullptr);
    }
    {
        // This client number differs from kClient only in its high half, which the older header
        // does not hold. It therefore counts as the same owner, and the content must survive the
        // conversion.
        auto writer = Open(folder, "old0.dat", true, kClient ^ 0xFFFFFFFF00000000ull);
        ASSERT_TRUE(writer->IsWritable());
        // The partitions end at 32 + 9 + 5 = 46, and the seven unused bytes before the table are
        // found to be free.
        EXPECT_EQ(*writer->GetFreeRegions().SearchValue(7), 32u + 14);
        Put(*writer, 77, Pattern(3, 3));
    }
    Bytes converted = folder.ReadBytes("old0.dat");
    {
        // Two records that share bytes are read, never written.
        Bytes shared = Legacy(1, {{u"p", Pattern(8, 1)}, {u"q", Pattern(8, 2)}});
        const u32 table = U32(shared, 16);
        // Skips the count, the whole 20-byte record of p and the length and name of q to reach q's
        // offset, and copies p's offset over it. Both records then name the same eight bytes.
        std::memcpy(shared.data() + table + 4 + 2 + 2 + 16 + 2 + 2, shared.data() + table + 4 + 2 + 2, 4);
        folder.Write("shared.dat", shared);
        EXPECT_EQ(Get(*Open(folder, "shared.dat", false), Key64("q").value), Pattern(8, 1));
        EXPECT_FALSE(Open(folder, "shared.dat", true)->IsWritable());
        EXPECT_EQ(folder.ReadBytes("shared.dat"), shared);
    }
    EXPECT_EQ(U32(converted, 0), Dozadere::kHeader);
    // The new header has room for all 64 bits, so the archive must match the very number its
    // converter was opened with.
    auto reopened = Open(folder, "old0.dat", false, kClient ^ 0xFFFFFFFF00000000ull);
    EXPECT_TRUE(reopened->ClientHeaderMatches());
    EXPECT_EQ(Get(*reopened, slashed), Pattern(9, 1));
    EXPECT_EQ(Get(*reopened, 77), Pattern(3, 3));
}

// An independent reader of the layout: checks every region and dumps the partitions.
const char* kChecker = R"(
import struct, sys
def check(path):
    data = open(path, "rb").read()
    magic, version, generation, client, toff, tcap = struct.unpack_from("<IHHQII", data, 0)
    if magic != 0xC15965B3 or version != 1:
        return "bad header"
    if toff < 24 or toff + tcap > len(data):
        return "bad table place"
    table = data[toff:toff + tcap]
    (n,) = struct.unpack_from("<I", table, 0)
    parts = [struct.unpack_from("<QII", table, 4 + 16 * i) for i in range(n)]
    p = 4 + 16 * n
    (f,) = struct.unpack_from("<I", table, p)
    free = [struct.unpack_from("<II", table, p + 4 + 8 * i) for i in range(f)]
    keys = [k for k, _, _ in parts]
    if keys != sorted(set(keys)):
        return "bad keys"
    if [s for s, _ in free] != sorted(s for s, _ in free):
        return "bad free order"
    regions = sorted([(0, 24), (toff, toff + tcap)] + [(o, o + s) for _, o, s in parts if s] +
                     [(o, o + s) for s, o in free if s])
    for a, b in zip(regions, regions[1:]):
        if a[1] > b[0]:
            return "bad overlap %r %r" % (a, b)
    if regions[-1][1] > len(data):
        return "bad past the end"
    return "ok " + " ".join("%x:%s" % (k, data[o:o + s].hex()) for k, o, s in parts)
for path in sys.argv[1:]:
    try:
        print(path.rsplit("/", 1)[-1], check(path))
    except struct.error as e:
        print(path.rsplit("/", 1)[-1], "bad", e)
)";

using Model = std::map<u64, Bytes>;

// Turns the checker's answer back into a model. For example, "ok 3e8:0a1b 3e9:" gives key 1000 the
// bytes 10 and 27 and key 1001 no bytes; keys and bytes are both in hexadecimal.
Model Parse(const std::string& dump)
{
    Model model;
    std::istringstream in(dump);
    std::string item;
    in >> item; // "ok"
    while (in >> item)
    {
        std::size_t colon = item.find(':');
        Bytes bytes;
        for (std::size_t i = colon + 1; i + 1 < item.size(); i += 2)
            bytes.push_back(static_cast<u8>(std::stoi(item.substr(i, 2), nullptr, 16)));
        model[std::stoull(item.substr(0, colon), nullptr, 16)] = bytes;
    }
    return model;
}

// What a crash between the table and the header may leave: the state before the change,
// or the one after it, never a partition that is neither.
struct Expected
{
    Model before;
    Model after;
    // Used only in the failure message; 0 when the step did not concern a single key.
    u64 key;
    bool crash;
};

// Compares whole models, so a file with some partitions from before and some from after is refused
// even when each one alone looks right.
bool Accepts(const Expected& e, const Model& found) { return found == e.before || (e.crash && found == e.after); }

// Lists the sizes of every key that occurs in any of the three models. A dash means that the key
// is absent, and an equals sign that the bytes found are those from before.
std::string Describe(const Expected& e, const Model& found)
{
    std::ostringstream out;
    std::set<u64> keys;
    for (auto* m : {&e.before, &e.after, &found})
        for (auto& [k, v] : *m)
            keys.insert(k);
    out << "key " << e.key << (e.crash ? " crash" : "") << "\n";
    for (u64 k : keys)
    {
        auto size = [&](const Model& m)
        {
            auto it = m.find(k);
            return it == m.end() ? std::string("-") : std::to_string(it->second.size());
        };
        auto same = [&](const Model& m)
        {
            auto it = m.find(k);
            auto f = found.find(k);
            return it != m.end() && f != found.end() && it->second == f->second;
        };
        out << k << ": before " << size(e.before) << (same(e.before) ? "=" : "") << " after " << size(e.after)
            << " found " << size(found) << "\n";
    }
    return out.str();
}

TEST(Dozadere, RandomChangesStayConsistentForAnIndependentReader)
{
    TempFolder folder;
    std::filesystem::create_directories(folder("states"));
    // The fixed seed gives the same draws on each run, so a failing step can be repeated.
    std::mt19937 random(20240607);
    Model model;
    std::map<std::string, Expected> expected;
    auto archive = Open(folder, "a.dat", true);
    auto snapshot = [&](const std::string& name, const Bytes& bytes, Expected e)
    {
        folder.Write("states/" + name, bytes);
        expected[name] = std::move(e);
    };
    for (int step = 0; step < 160; ++step)
    {
        // Twelve keys over 160 steps make sure that keys come back, so partitions are rewritten,
        // resized and removed and their regions used again. Of ten draws six write, two remove,
        // one reopens and one clears.
        const u64 key = 1000 + random() % 12;
        const int op = static_cast<int>(random() % 10);
        const Bytes start = folder.ReadBytes("a.dat");
        char name[32];
        std::snprintf(name, sizeof name, "%03d", step);
        if (op < 6)
        {
            // Sizes run from 0 to 399; about one draw in three keeps the present size of a key
            // that exists, as a rewrite of equal length must not land on the committed bytes
            // either.
            u32 size =
                random() % 3 == 0 && model.count(key) ? static_cast<u32>(model[key].size()) : random() % 400;
            const Dozadere::PartitionInfo* p = archive->Retrieve(key, size);
            ASSERT_NE(p, nullptr);
            Bytes bytes = Pattern(size, static_cast<u8>(random()));
            File::OutStream out = archive->Write(p);
            ASSERT_TRUE(out.Write(bytes.data(), size));
            ASSERT_TRUE(archive->Commit());
            // The crash: everything this change wrote except the new header.
            Bytes crashed = folder.ReadBytes("a.dat");
            // The header is the first 24 bytes, and it alone decides which table counts. With the
            // old one back in place, the old table and all it names must still be whole, although
            // the new data and table are already in the file.
            std::copy(start.begin(), start.begin() + 24, crashed.begin());
            Model after = model;
            after[key] = bytes;
            snapshot(std::string(name) + "-crash", crashed, Expected{model, after, key, true});
            model[key] = bytes;
        }
        else if (op < 8)
        {
            Model before = model;
            bool had = model.erase(key) != 0;
            // There is no Commit here: Remove puts the change in force by itself, and the file is
            // read straight after it.
            EXPECT_EQ(archive->Remove(key), had);
            if (had)
            {
                Bytes crashed = folder.ReadBytes("a.dat");
                std::copy(start.begin(), start.begin() + 24, crashed.begin());
                snapshot(std::string(name) + "-crash", crashed, Expected{before, model, key, true});
            }
        }
        else if (op == 8)
        {
            // The old archive has to go first. Assigning the new one directly would open it while
            // the old one still held the lock, and it would be refused.
            archive = nullptr;
            archive = Open(folder, "a.dat", true);
            ASSERT_TRUE(archive->IsWritable());
        }
        else
        {
            archive->Clear();
            EXPECT_TRUE(archive->Commit());
            Bytes crashed = folder.ReadBytes("a.dat");
            std::copy(start.begin(), start.begin() + 24, crashed.begin());
            snapshot(std::string(name) + "-crash", crashed, Expected{model, Model(), 0, true});
            model.clear();
        }
        // Outside a crash only one state is right, so both models are the same. The loop after it
        // checks the open archive too, which could differ from its file.
        snapshot(name, folder.ReadBytes("a.dat"), Expected{model, model, 0, false});
        for (auto& [k, bytes] : model)
            ASSERT_EQ(Get(*archive, k), bytes) << "step " << step;
    }
    std::vector<std::string> paths;
    for (auto& [name, e] : expected)
        paths.push_back(folder("states/" + name));
    Testing::PythonRun report = Testing::RunPython(kChecker, {}, paths);
    ASSERT_EQ(report.status, 0) << report.out << report.err;
    std::istringstream lines(report.out);
    std::string line;
    std::size_t checked = 0;
    while (std::getline(lines, line))
    {
        // A line is the file's name, a space and the verdict, which begins with "ok" if the layout
        // held up.
        std::string name = line.substr(0, line.find(' '));
        std::string verdict = line.substr(name.size() + 1);
        ASSERT_EQ(verdict.rfind("ok", 0), 0u) << name << ": " << verdict;
        EXPECT_TRUE(Accepts(expected.at(name), Parse(verdict)))
            << name << ": " << Describe(expected.at(name), Parse(verdict));
        ++checked;
    }
    // Without this a checker that printed nothing would pass.
    EXPECT_EQ(checked, expected.size());
}

// What each partition must hold: its first bytes and its size.
struct Held
{
    // May be shorter than the size, but not longer: after a partition grows, the bytes behind its
    // old content are not promised, so only the prefix is compared.
    Bytes prefix;
    u32 size;
};
using Holdings = std::map<u64, Held>;

Holdings Holding(const Model& model)
{
    Holdings holdings;
    for (auto& [key, bytes] : model)
        holdings[key] = Held{bytes, static_cast<u32>(bytes.size())};
    return holdings;
}

// Returns an empty text when all is as expected, else what differs. The number of partitions is
// compared first; together with finding every expected key this also rules out extra ones.
std::string Check(const Dozadere& archive, const Holdings& expected)
{
    if (archive.GetPartitions().GetSize() != expected.size())
        return "holds " + std::to_string(archive.GetPartitions().GetSize()) + " partitions";
    for (auto& [key, held] : expected)
    {
        const Dozadere::PartitionInfo* p = archive.Search(key);
        if (!p) return "lost " + std::to_string(key);
        if (p->size != held.size) return "size of " + std::to_string(key);
        Bytes bytes = Get(archive, key);
        if (!std::equal(held.prefix.begin(), held.prefix.end(), bytes.begin()))
            return "bytes of " + std::to_string(key);
    }
    return "";
}

const Model kThree = {{1, Pattern(40, 1)}, {2, Pattern(30, 2)}, {3, Pattern(50, 3)}};

// Every byte a change writes may be the one a full disk refuses. Whatever the call got to,
// the archive reopens for writing with exactly what it held before the call, or with the
// change made, both at once (as a crash would leave it) and after the archive object the
// call failed in has gone on working.
void SurvivesAFullDisk(const Bytes& start, const Holdings& before, const std::function<bool(Dozadere&)>& change,
                       const std::function<void(Holdings&)>& apply)
{
    const Bytes extra = Pattern(16, 77);
    TempFolder folder;
    folder.Write("a.dat", start);
    Holdings after = before;
    apply(after);
    {
        auto archive = Open(folder, "a.dat", true);
        // This run without a limit shows that the change works at all and how long the file gets,
        // which is the last limit to try.
        ASSERT_TRUE(change(*archive));
    }
    const u64 end = folder.ReadBytes("a.dat").size();
    const Array<wchar_t> path = folder.W("a.dat");
    // The work is handed to a child, as a cap on file size holds for the whole process; what comes
    // back is the text of the first fault, empty if there was none.
    const std::string fault = FileTesting::InChild(
        [&]() -> std::string
        {
            // Each pass starts from the same bytes and moves the cap one byte further, from the
            // end of a 24-byte header to the full length.
            for (u64 limit = 24; limit <= end; ++limit)
            {
                const std::string at = "at " + std::to_string(limit) + ": ";
                folder.Write("a.dat", start);
                bool changed;
                {
                    // Opened before the cap is set, so that only the change itself runs short of
                    // room.
                    Dozadere archive(path.GetView(), kClient, true);
                    if (!FileTesting::Cap(limit)) return at + "no cap";
                    changed = archive.IsWritable() && change(archive);
                    // Lifted at once, since the copy below and the further work of this archive
                    // need room of their own.
                    FileTesting::Uncap();
                    if (limit == end && !changed) return at + "failed with room enough";
                    // What a crash now would leave.
                    folder.Write("crash.dat", folder.ReadBytes("a.dat"));
                    // The same object must go on working after the failure, and its next commit
                    // must not bring in what is left of the failed change.
                    const Dozadere::PartitionInfo* p = archive.Retrieve(77, 16);
                    if (!p || !archive.Write(p).Write(extra.data(), 16) || !archive.Commit())
                        return at + "stopped working";
                }
                Holdings expected = changed ? after : before;
                // The order matters: crash.dat was copied before partition 77 was added, so 77
                // joins the expected holdings only after the first pass of this loop.
                for (const char* name : {"crash.dat", "a.dat"})
                {
                    const Array<wchar_t> reopen = folder.W(name);
                    Dozadere reopened(reopen.GetView(), kClient, true);
                    if (!reopened.IsWritable()) return at + name + " not writable";
                    const std::string wrong = Check(reopened, expected);
                    if (!wrong.empty()) return at + name + " " + wrong + (changed ? "" : " after a failure");
                    expected[77] = Held{extra, 16};
                }
            }
            return "";
        });
    EXPECT_EQ(fault, "");
}

// Builds the starting archive from a model. With a commit for each partition, the file also has
// the free regions that replaced tables leave behind.
void SurvivesAFullDisk(const Model& base, const std::function<bool(Dozadere&)>& change,
                       const std::function<void(Holdings&)>& apply)
{
    TempFolder folder;
    {
        auto archive = Open(folder, "a.dat", true);
        for (auto& [key, bytes] : base)
            Put(*archive, key, bytes);
    }
    SurvivesAFullDisk(folder.ReadBytes("a.dat"), Holding(base), change, apply);
}

TEST(Dozadere, AFullDiskLosesNothingOfANewPartition)
{
    // Nothing is written into partition 9, so its bytes are not promised and the empty prefix
    // leaves only its size of 70 to be checked.
    SurvivesAFullDisk(
        kThree, [](Dozadere& a) { return a.Retrieve(9, 70) && a.Commit(); }, [](Holdings& h) { h[9] = Held{{}, 70}; });
}

TEST(Dozadere, AFullDiskLosesNothingOfATableThatOutgrowsItsRoom)
{
    // The most 4-byte partitions whose table one more outgrows.
    Model full;
    {
        TempFolder scratch;
        auto archive = Open(scratch, "a.dat", true);
        // Eight entries need 4 + 128 + 4 = 136 bytes even with no free region, so the loop ends
        // with key 8 at the latest.
        for (u64 key = 1; U32(scratch.ReadBytes("a.dat"), 20) == 128; ++key)
        {
            full[key] = Pattern(4, static_cast<u8>(key));
            Put(*archive, key, full[key]);
        }
        // Keys run from 1 without gaps, so the size is also the last key. Taking it out leaves the
        // fullest archive that still has a 128-byte table, and next is that same key again.
        full.erase(full.size());
    }
    const u64 next = full.size() + 1;
    SurvivesAFullDisk(
        full, [next](Dozadere& a) { return a.Retrieve(next, 4) && a.Commit(); },
        [next](Holdings& h) { h[next] = Held{{}, 4}; });
}

// Only the size of partition 2 changes in what is expected: its 1030 old bytes must all be there,
// while the 70 added ones may hold anything.
TEST(Dozadere, AFullDiskLosesNothingOfAGrowingPartition)
{
    // Its bytes are copied in two blocks.
    SurvivesAFullDisk(
        {{1, Pattern(40, 1)}, {2, Pattern(1030, 2)}, {3, Pattern(30, 3)}},
        [](Dozadere& a) { return a.Retrieve(2, 1100) && a.Commit(); }, [](Holdings& h) { h[2].size = 1100; });
}

// The first write into an older archive converts it; until the new header is in force the
// older one, all 32 bytes of it, must stay whole.
TEST(Dozadere, AFullDiskLosesNothingOfAnOlderArchiveBeingConverted)
{
    // Growing q from 6 to 8 bytes forces the conversion. The caps start at 24, so a run can also
    // be cut off between there and the end of the older 32-byte header.
    const Bytes older = Legacy(1, {{u"p", Pattern(9, 1)}, {u"q", Pattern(6, 2)}});
    const Holdings before = {{Key64("p").value, Held{Pattern(9, 1), 9}}, {Key64("q").value, Held{Pattern(6, 2), 6}}};
    SurvivesAFullDisk(
        older, before, [](Dozadere& a) { return a.Retrieve(Key64("q").value, 8) && a.Commit(); },
        [](Holdings& h) { h[Key64("q").value].size = 8; });
}

TEST(Dozadere, AFullDiskLosesNothingOfAShrinkingOrRemovedPartition)
{
    // Partition 3 shrinks from 50 bytes to 10 and must keep its first ten, which are the same as
    // Pattern(10, 3).
    SurvivesAFullDisk(
        kThree, [](Dozadere& a) { return a.Retrieve(3, 10) && a.Commit(); },
        [](Holdings& h) { h[3] = Held{Pattern(10, 3), 10}; });
    SurvivesAFullDisk(
        kThree, [](Dozadere& a) { return a.Remove(1); }, [](Holdings& h) { h.erase(1); });
}

// New bytes for partitions the table names, one of the same size: both are replaced at the
// commit, or neither is.
TEST(Dozadere, AFullDiskLosesNothingOfRewrittenPartitions)
{
    // Fails when there is no room for the new partition or its bytes cannot be written; it does
    // not commit, so two rewrites can share one commit.
    auto rewrite = [](Dozadere& a, u64 key, const Bytes& bytes)
    {
        const Dozadere::PartitionInfo* p = a.Retrieve(key, static_cast<u32>(bytes.size()));
        return p && a.Write(p).Write(bytes.data(), static_cast<u32>(bytes.size()));
    };
    SurvivesAFullDisk(
        kThree,
        [&](Dozadere& a)
        {
            // If the second rewrite fails, the first is still waiting to be committed, and the
            // later commit of partition 77 would put it in force alone. Revert drops it.
            if (rewrite(a, 1, Pattern(40, 9)) && rewrite(a, 2, Pattern(60, 8)) && a.Commit()) return true;
            a.Revert();
            return false;
        },
        [](Holdings& h)
        {
            h[1] = Held{Pattern(40, 9), 40};
            h[2] = Held{Pattern(60, 8), 60};
        });
}

// Archives installed in a folder nobody may write are read without a lock folder.
TEST(Dozadere, ReadOnlyFoldersCanBeRead)
{
    TempFolder folder;
    std::filesystem::create_directories(folder("ro"));
    {
        auto archive = Open(folder, "ro/a.dat", true);
        Put(*archive, 1, Pattern(12, 4));
    }
    // The outer folder and the file must be open to other users, as the check may run under
    // another user number. Only the inner folder refuses writing, which stops a lock folder from
    // being made there.
    chmod(folder().c_str(), 0755);
    chmod(folder("ro/a.dat").c_str(), 0644);
    chmod(folder("ro").c_str(), 0555);
    Array<wchar_t> path = folder.W("ro/a.dat");
    auto check = [&]
    {
        Dozadere reader(path.GetView(), kClient, false);
        Array<u8> bytes = reader.Read(1).ReadAll();
        Dozadere writer(path.GetView(), kClient, true);
        return Bytes(bytes.begin(), bytes.end()) == Pattern(12, 4) && !writer.IsWritable();
    };
    bool ok;
    // The superuser may write despite the folder's permissions, so for it the check runs in a
    // child that has given up those rights.
    if (geteuid() != 0)
        ok = check();
    else
    {
        pid_t child = fork();
        // The group is changed first, because after setuid the process may no longer change it.
        // Leaving through _exit keeps the child from running the parent's cleanup, which would
        // delete the folder under test.
        if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_TRUE(ok);
}
} // namespace

// Archives opened until the descriptors run out: each one that could not be had is empty and
// not writable, the ones that opened keep working, and a few descriptors are always left for
// what must not fail then (here a pipe, as the sanitizers and the save of a session need).
TEST(Dozadere, ArchivesLeaveSpareDescriptorsWhenTheyRunOut)
{
    TempFolder folder;
    for (const rlim_t limit : {rlim_t(8), rlim_t(12), rlim_t(16), rlim_t(24), rlim_t(32), rlim_t(64)})
    {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " descriptors");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The limit cannot simply be raised again afterwards, so each one gets its own child. Exit
        // codes 10 to 15 tell which check failed.
        if (child == 0)
        {
            rlimit capped{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &capped) != 0) _exit(10);
            std::vector<Reference<Dozadere>> archives;
            int refused = 0;
            for (int i = 0; i < 40; ++i)
            {
                // The limit is part of the name, so each child starts with archives of its own.
                const std::string name = "n" + std::to_string(limit) + "-" + std::to_string(i) + ".dat";
                Reference<Dozadere> archive = Open(folder, name.c_str(), true);
                if (!archive->IsWritable())
                {
                    // An archive refused for want of descriptors must act like any other that is
                    // not writable: no partitions, and null from Retrieve.
                    if (archive->GetPartitions().GetSize() != 0 || archive->Retrieve(1, 4)) _exit(11);
                    ++refused;
                    continue;
                }
                // A write stream needs a descriptor of its own: without one the write fails,
                // and so does the commit, which leaves the file's table in force.
                const Dozadere::PartitionInfo* p = archive->Retrieve(1, 4);
                if (!p) _exit(12);
                const bool wrote = archive->Write(p).Write("abcd", 4);
                // The two results must agree: a commit that succeeded after a failed write would
                // name a partition whose bytes were never stored.
                if (archive->Commit() != wrote) _exit(13);
                // Keeping the reference keeps its descriptors in use, which is what makes them run
                // out.
                archives.push_back(archive);
            }
            int ends[2];
            // A pipe takes two descriptors at once, so this fails unless the archives have left at
            // least that many.
            if (pipe(ends) != 0) _exit(14);
            // If no archive was refused, the limit was never reached and the run has shown
            // nothing, so that counts as a failure too.
            _exit(refused > 0 ? 0 : 15);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
