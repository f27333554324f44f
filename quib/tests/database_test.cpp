/*
 * Runs a small three-column database through commits, reopening, damaged files, full disks and
 * killed writers, and checks what its tables hold afterwards. The helpers write and read raw rows:
 * a row keeps a heap offset for its text, and the heap block at that offset starts with a 2-byte
 * length. File tests put each database in an inner scope, because changed tables are also written
 * when the last reference goes and the database is destroyed; the file is then read back or opened
 * again. The crash tests fill a table with numbered generations, so that a mix of two commits can
 * be told from either one.
 */
#include "quib/database.h"
#include "quib/tests/app_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/tests/support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace QuibTest
{
namespace
{
using namespace Strova;
using Quib::Database;
using Table = Database::Table;

constexpr Key kName("Name"), kSize("Size"), kFlag("Flag");

// Columns: a heap text, a 4-byte size and a 1-byte flag.
class TestDatabase final : public Database
{
public:
    using Database::Database;
    // Supplies the columns as pairs of a 4-byte key and a 2-byte type. A text column (type 0)
    // takes 4 bytes in the row for its heap reference, so the offsets are 0, 4 and 8 and a record
    // is 9 bytes long. AddRow writes to these offsets directly, so a change of order or type here
    // must be made there too.
    Array<u8> OnInitalise(Key) override
    {
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        for (auto [key, type] : {std::pair<Key, u16>{kName, 0}, {kSize, 4}, {kFlag, 1}})
        {
            encoder.Append(key.value);
            encoder.Append(type);
        }
        return bytes;
    }
    // Every table's structure is encoded as it is stored: the log shows the order.
    Reference<Object> OnCreateTableClientData(Table&, TableEncode& encode, TableDecode& decode) override
    {
        // The encoder is left alone, so the hook adds no bytes to the stored table; its one effect
        // is the key in the log.
        encode = [](const Table& table, Data::Encoder&) { StoreLog().push_back(table.GetKey()); };
        decode = [](Table&, Data::Decoder&) { return true; };
        return Reference<Object>();
    }
    // The log is static so that it can still be read after the database is gone, since destruction
    // is what fills it in the key order test. It is shared between tests, so a test must clear it
    // before the part it measures.
    static std::vector<u32>& StoreLog()
    {
        static std::vector<u32> log;
        return log;
    }
    // Makes the result of GetAccess reachable from a test, which needs it to call Rebuild.
    Access Pass() const { return GetAccess(); }
};

Array<wchar_t> Wide(const std::string& path) { return ToWString(ArrayViewOfType<const char>(path.c_str())); }

// The returned reference owns the database. Let it go before reading the file's bytes or opening
// the path again, or changes not yet committed are still missing from the file.
Reference<TestDatabase> Open(const std::string& path, bool writable = true)
{
    return Reference<TestDatabase>(new (*Strova::Detail::kStandardAllocator)
                                       TestDatabase(Key("Presets"), Wide(path).GetView(), writable));
}

// Writes the 9 bytes of a row by hand. In a new table "kick" with size 100 gets the block at
// offset 2: its length 4 stands at 2 and its letters at 4 to 7. The row then holds reference 2,
// size 100 and flag 1. The name's length must fit in 16 bits.
void AddRow(Table& table, const std::string& name, u32 size)
{
    Table::Record record = table.AddRecord();
    // An empty name allocates nothing and keeps reference 0, the empty block at the start of the
    // heap.
    u32 reference = 0;
    if (!name.empty())
    {
        reference = table.AllocateData(static_cast<u16>(name.size()));
        // The heap pointer is fetched after the allocation, because appending a block can move the
        // heap. The 2 skips the block's length.
        std::memcpy(const_cast<u8*>(table.GetHeap().GetData()) + reference + 2, name.data(), name.size());
    }
    std::memcpy(record.GetData(), &reference, 4);
    std::memcpy(record.GetData() + 4, &size, 4);
    record.GetData()[8] = 1;
}

// Follows the row's reference into the heap, the reverse of AddRow. The table must have the Name
// column, as the lookup result is dereferenced unchecked.
std::string NameOf(const Table& table, u32 row)
{
    ArrayViewOfType<const u8> field = table.GetField(row, *table.FindColumn(kName));
    u32 reference = 0;
    std::memcpy(&reference, field.GetData(), 4);
    ArrayViewOfType<const u8> data = table.GetData(reference);
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// Gives the table's encoded form as a string, so that two tables can be compared byte for byte in
// one expectation.
std::string Stream(const Table& table)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    table.Encode(encoder);
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

TEST(Database, CommitAndReopenGiveTheSameTable)
{
    TempFolder folder;
    const std::string path = folder.Native("64bit.dat");
    std::string before;
    {
        Reference<TestDatabase> database = Open(path);
        Reference<Table> table = database->RetrieveTable(Key(7));
        ASSERT_EQ(table->GetRecordSize(), 9);
        EXPECT_EQ(table->FindColumn(kSize)->GetOffset(), 4);
        EXPECT_EQ(table->FindColumn(kFlag)->GetOffset(), 8);
        AddRow(*table, "kick", 100);
        AddRow(*table, "", 200);
        AddRow(*table, "snare", 300);
        // Leaves one free block behind, so that the free list is not empty when it is stored and
        // compared.
        table->OnReleaseData(table->AllocateData(3));
        table->Commit();
        EXPECT_FALSE(table->IsChanged());
        // A partition key holds the table's key in its upper 32 bits and the part in its lower 32,
        // so the parts of table 7 lie side by side as 7 << 32 | part.
        for (u32 part : {Database::Private::kStructure, Database::Private::kRecords, Database::Private::kHeap,
                         Database::Private::kFreeHeap})
            EXPECT_NE(database->Search((u64(7) << 32) | part), nullptr) << std::hex << part;
        EXPECT_NE(database->Search((u64(7) << 32) | 0x340E7EC6u), nullptr);
        // Taken while the first database is open; the second one must reproduce these bytes from
        // the file alone.
        before = Stream(*table);
    }
    Reference<TestDatabase> database = Open(path);
    Reference<Table> table = database->RetrieveTable(Key(7));
    EXPECT_EQ(Stream(*table), before);
    EXPECT_EQ(table->GetRecordCount(), 3u);
    EXPECT_EQ(NameOf(*table, 0), "kick");
    EXPECT_EQ(NameOf(*table, 1), "");
    EXPECT_FALSE(table->IsChanged()) << "restoring is no change";
    EXPECT_EQ(table->GetContent().rows.GetSize(), 3u);
}

TEST(Database, FreeBlocksAreReusedSmallestFirstAndReleasedOnce)
{
    // Built without a path, so the test works on tables in memory and needs no folder.
    Reference<TestDatabase> database(new (*Strova::Detail::kStandardAllocator) TestDatabase());
    Reference<Table> table = database->RetrieveTable(Key(1));
    EXPECT_EQ(table->AllocateData(0), 2u) << "an empty free list appends a 2-byte block";
    // The block starts at 4, after the two 2-byte blocks at 0 and 2. Its length field and 100
    // bytes bring the heap to 106.
    const u32 big = table->AllocateData(100);
    const u32 heapSize = table->GetHeap().GetSize();
    table->OnReleaseData(big);
    table->OnReleaseData(big);
    EXPECT_EQ(table->GetFreeHeap().GetSize(), 1u) << "a block released twice is listed once";
    // Three references that must not be listed: the shared empty block, one 10 bytes past the end,
    // and the last byte of the heap, which leaves no room for a 2-byte length.
    table->OnReleaseData(0u);
    table->OnReleaseData(heapSize + 10);
    table->OnReleaseData(heapSize - 1);
    EXPECT_EQ(table->GetFreeHeap().GetSize(), 1u) << "references outside the heap are refused";

    // The free block of 100 serves a request for 10. It leaves the free list whole, so the list is
    // empty again for the steps below.
    EXPECT_EQ(table->AllocateData(10), big);
    EXPECT_EQ(table->GetData(big).GetSize(), 10u) << "the reused block is cut to its new length";
    EXPECT_EQ(table->GetHeap().GetSize(), heapSize) << "the other 90 bytes stay unused";

    // With nothing free, both blocks are appended, a before b. Their equal lengths make the order
    // of release the only thing that decides which is reused first.
    const u32 a = table->AllocateData(5), b = table->AllocateData(5);
    table->OnReleaseData(a);
    table->OnReleaseData(b);
    EXPECT_EQ(table->AllocateData(5), b) << "among equal lengths the last released comes first";
    // Puts b back, so that both blocks are in the free list when the table is encoded.
    table->OnReleaseData(b);

    // After a store and restore equal lengths come back the other way round.
    Array<u8> stream;
    Data::Encoder encoder(stream);
    table->Encode(encoder);
    Reference<Table> copy = database->RetrieveTable(Key(2));
    Data::Decoder decoder(stream.GetView());
    // The stream carries the heap along with its free list, so the offset a names the same block
    // in the copy.
    copy->Decode(decoder);
    EXPECT_EQ(copy->AllocateData(5), a);
}

TEST(Database, RemovingRecordsReleasesTheirBlocks)
{
    Reference<TestDatabase> database(new (*Strova::Detail::kStandardAllocator) TestDatabase());
    Reference<Table> table = database->RetrieveTable(Key(1));
    AddRow(*table, "", 1);
    AddRow(*table, "hat", 2);
    AddRow(*table, "tom", 3);
    const u32 revision = table->GetRevision();
    table->RemoveRecord(0);
    EXPECT_TRUE(table->GetFreeHeap().Empty()) << "a zero reference releases nothing";
    // Later rows move down when one is removed, so index 0 is now "hat", whose 3-byte block goes
    // to the free list.
    table->RemoveRecord(0);
    EXPECT_EQ(table->GetFreeHeap().GetSize(), 1u);
    EXPECT_EQ(table->GetRecordCount(), 1u);
    EXPECT_EQ(NameOf(*table, 0), "tom");
    // Each removal raises the revision by one, whether or not it released a block.
    EXPECT_EQ(table->GetRevision(), revision + 2);

    Array<u8> scratch;
    // The free block left by "hat" holds 3 bytes, too few for "ride", so this row's name gets a
    // new block at the end of the heap.
    AddRow(*table, "ride", 4);
    // Fetched after the last AddRow and before the swap, so that the address and the revision
    // compared below can differ only through SwapRows.
    const Table::Results* content = &table->GetContent();
    const u32 before = table->GetRevision();
    table->SwapRows(0, 1, scratch);
    EXPECT_EQ(NameOf(*table, 0), "ride");
    EXPECT_EQ(table->GetRevision(), before);
    EXPECT_EQ(&table->GetContent(), content) << "swapping rows keeps the cached content";
}

TEST(Database, DestructionWritesChangedTablesInKeyOrder)
{
    TempFolder folder;
    const std::string path = folder.Native("Vst.dat");
    {
        Reference<TestDatabase> database = Open(path);
        // The keys are out of order on purpose, so that writing in order of creation would give
        // 30, 10, 20 and fail. No commit is called; the end of the scope has to do the writing.
        for (u32 key : {30u, 10u, 20u})
            AddRow(*database->RetrieveTable(Key(key)), "x", key);
        TestDatabase::StoreLog().clear();
    }
    EXPECT_EQ(TestDatabase::StoreLog(), (std::vector<u32>{10, 20, 30}));
    Reference<TestDatabase> database = Open(path);
    // This also opens table 20 in the new database. It counts as open in the RemoveTable call
    // below although no reference is held here, while table 30 has not been retrieved and can be
    // removed.
    EXPECT_EQ(database->RetrieveTable(Key(20))->GetRecordCount(), 1u);

    // An open table is kept; a closed one loses exactly its four partitions.
    database->RemoveTable(Key(20));
    EXPECT_NE(database->Search((u64(20) << 32) | Database::Private::kRecords), nullptr);
    const u32 partitions = database->GetPartitions().GetSize();
    database->RemoveTable(Key(30));
    EXPECT_EQ(database->GetPartitions().GetSize(), partitions - 4);
}

TEST(Database, TemporaryTablesAreWrittenOnlyThroughSwap)
{
    TempFolder folder;
    const std::string path = folder.Native("AU.dat");
    {
        Reference<TestDatabase> database = Open(path);
        Reference<Table> live = database->RetrieveTable(Key(5));
        // Clears the changed state of the new table, so that what is stored later comes from the
        // swap.
        live->Commit();
        // With false the temporary table gets the columns but no rows, which is why AddRow can
        // write its 9 bytes at once.
        Reference<Table> temporary = live->CreateTemporary(false);
        AddRow(*temporary, "loop", 9);
        EXPECT_FALSE(temporary->IsChanged());
        live->Swap(*temporary);
        EXPECT_EQ(temporary->GetRecordSize(), 0) << "the other table is left without columns";
        EXPECT_EQ(live->GetRecordCount(), 1u);
        // The row reaches the file as part of the live table; the temporary one does not report
        // itself as changed even with a row added.
        live->Commit();
    }
    Reference<TestDatabase> database = Open(path);
    Reference<Table> live = database->RetrieveTable(Key(5));
    EXPECT_EQ(NameOf(*live, 0), "loop");
    // With true the rows and heap are copied as well, so both tables encode to the same bytes.
    Reference<Table> copy = live->CreateTemporary(true);
    EXPECT_EQ(Stream(*copy), Stream(*live));
}

// A file whose partitions hold a column type above 8 and references past the heap.
TEST(Database, StoredTypesAndReferencesAreChecked)
{
    TempFolder folder;
    const std::string path = folder.Native("bad.dat");
    {
        Reference<TestDatabase> database = Open(path);
        // The partitions are written directly, past the table code, because a table would not
        // produce such contents itself. Table 3 is therefore not retrieved until the file is
        // opened again.
        Array<u8> structure;
        Data::Encoder encoder(structure);
        encoder.Append(kName.value);
        encoder.Append(u16(0));
        encoder.Append(Key("Odd").value);
        encoder.Append(u16(12));
        auto put = [&](u32 part, ArrayViewOfType<const u8> bytes)
        {
            u64 key = (u64(3) << 32) | part;
            // The partition is retrieved with the exact size of its bytes, and the stream ends
            // with the call, before the database commits.
            File::OutStream out = database->Write(database->Retrieve(key, bytes.GetSize()));
            out.Write(bytes.GetData(), bytes.GetSize());
        };
        put(Database::Private::kStructure, structure.GetView());
        // Two rows of 4 bytes, as the column of type 12 adds none. Their references are 0xFFF0
        // (65520) and 9, both past the 5-byte heap.
        const u8 records[] = {0xF0, 0xFF, 0, 0, 9, 0, 0, 0};
        put(Database::Private::kRecords, ArrayViewOfType<const u8>(records, 8));
        // The block at 0 claims 5 bytes where the empty block must have length 0, and the one at 2
        // claims 0x7FFF (32767) bytes with a single byte left.
        const u8 heap[] = {5, 0, 0xFF, 0x7F, 1};
        put(Database::Private::kHeap, ArrayViewOfType<const u8>(heap, 5));
        const u8 free[] = {2, 0, 0, 0, 0xFF, 0x7F, 2, 0, 0, 0, 4, 0, 0x10, 0, 0, 0};
        put(Database::Private::kFreeHeap, ArrayViewOfType<const u8>(free, 16));
        ASSERT_TRUE(database->Commit());
    }
    Reference<TestDatabase> database = Open(path);
    Reference<Table> table = database->RetrieveTable(Key(3));
    EXPECT_EQ(table->GetRecordSize(), 4) << "an unknown type takes no bytes";
    EXPECT_EQ(table->GetRecordCount(), 2u);
    EXPECT_EQ(NameOf(*table, 0), "") << "a reference past the heap reads as no data";
    EXPECT_EQ(table->GetHeap().GetData()[0], 0) << "reference 0 stays the empty block";
    EXPECT_TRUE(table->GetFreeHeap().Empty()) << "free entries that are no blocks of the heap are dropped";
    // Removing the rows must not put their bad references in the free list. The next allocation
    // shows it: it is appended at 5, the old end of the heap.
    table->RemoveRecord(0);
    table->RemoveRecord(0);
    EXPECT_EQ(table->AllocateData(4), 5u);
}

// Generation g of a table: 5 + g % 7 rows named "g<g>-<i>" of size g * 100 + i. The names
// of some generations are as long as others', so partitions of one size are rewritten.
void Fill(Table& table, u32 g)
{
    table.Clear();
    for (u32 i = 0; i < 5 + g % 7; ++i)
        AddRow(table, "g" + std::to_string(g) + "-" + std::to_string(i), g * 100 + i);
}

// The generation the table holds whole, or a description of the mix.
std::string GenerationOf(const Table& table, u32& g)
{
    if (table.GetRecordCount() == 0) return "no rows";
    const std::string first = NameOf(table, 0);
    // The number is read from the first row's name: atoi starts after the "g" and stops at the
    // dash, so "g10-0" gives 10. The row count and the rows are then held against that number.
    g = static_cast<u32>(std::atoi(first.c_str() + 1));
    if (table.GetRecordCount() != 5 + g % 7) return first + ": " + std::to_string(table.GetRecordCount()) + " rows";
    for (u32 i = 0; i < table.GetRecordCount(); ++i)
    {
        u32 size = 0;
        std::memcpy(&size, table.GetField(i, *table.FindColumn(kSize)).GetData(), 4);
        const std::string name = NameOf(table, i);
        if (name != "g" + std::to_string(g) + "-" + std::to_string(i) || size != g * 100 + i)
            return first + ": row " + std::to_string(i) + " is " + name + " " + std::to_string(size);
    }
    return "";
}

// A file cut at any byte (a copy that stopped short) opens with its last table whole, or is
// refused as damaged: never a mix, never an empty table passed off as the file's. A
// refused file is left as it was; a file that opens takes the next commit.
TEST(Database, FilesCutAnywhereReopen)
{
    TempFolder folder;
    const std::string whole = folder.Native("whole.dat"), path = folder.Native("cut.dat");
    // The smaller generations go to space the larger ones freed, so the table in force lies
    // inside the file and cuts past it lose only space no table uses.
    for (u32 g : {17u, 3u, 10u})
    {
        // Each generation has a database of its own, so each is written as a separate commit when
        // the scope ends.
        Reference<TestDatabase> database = Open(whole);
        Fill(*database->RetrieveTable(Key(1)), g);
    }
    auto read = [](const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string bytes = read(whole);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // The temporary stream is closed at the end of the statement, so the cut file is complete
        // before it is opened. It is written once for both passes; the read-only pass comes first
        // and must leave it unchanged for the writer.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        for (bool writable : {false, true})
        {
            const std::string at = "cut at " + std::to_string(cut) + (writable ? ", writable" : ", read-only");
            bool opened;
            {
                Reference<TestDatabase> database = Open(path, writable);
                Reference<Table> table = database->RetrieveTable(Key(1));
                // A writer has opened the file if it owns it, a reader if the header matches. The
                // two questions are not interchangeable.
                opened = writable ? database->IsOwned() : database->ClientHeaderMatches();
                u32 g = 0;
                // A file of no bytes is a new file to a writer, so an empty table that can be
                // written is right there. For any other refused cut the table must be empty and
                // not writable.
                if (!opened || (cut == 0 && writable))
                {
                    EXPECT_EQ(table->GetRecordCount(), 0u) << at << (opened ? ": a new file" : ": refused");
                    EXPECT_EQ(table->IsWritable(), opened) << at;
                }
                else
                {
                    EXPECT_EQ(GenerationOf(*table, g), "") << at;
                    EXPECT_EQ(g, 10u) << at;
                }
                if (opened && writable)
                {
                    // Generation 11 has 9 rows against the 8 of generation 10, so the reopened
                    // file shows clearly which commit it holds.
                    Fill(*table, 11);
                    EXPECT_TRUE(table->Commit()) << at;
                }
                else
                    AddRow(*table, "new", 1);
            }
            // Checked after the scope has ended, since destroying the database is what could have
            // written the row just added.
            if (!opened || !writable)
                EXPECT_EQ(read(path), bytes.substr(0, cut)) << at << ": only a writer that opened it writes";
            else
            {
                Reference<TestDatabase> database = Open(path, false);
                u32 g = 0;
                EXPECT_EQ(GenerationOf(*database->RetrieveTable(Key(1)), g), "") << at;
                EXPECT_EQ(g, 11u) << at;
            }
        }
    }
}

// Every byte of a commit may be the one a full disk refuses: the commit then reports it, the
// file reopens with the old table whole (or the new one when the commit succeeded), and the
// next commit of the same table succeeds.
TEST(Database, AFullDiskLeavesTheOldTableOrTheNew)
{
    TempFolder folder;
    const std::string path = folder.Native("t.dat"), crash = folder.Native("crash.dat");
    auto read = [](const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto write = [](const std::string& file, const std::string& bytes)
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; };
    std::string start, before, after;
    std::uintmax_t end = 0;
    {
        Reference<TestDatabase> database = Open(path);
        Fill(*database->RetrieveTable(Key(1)), 3);
        before = Stream(*database->RetrieveTable(Key(1)));
    }
    start = read(path);
    for (u32 g : {10u, 17u}) // as many rows as generation 3, and more
    {
        {
            // A first run without a limit records the table's encoded bytes and the size of the
            // finished file, which bounds the limits tried below.
            Reference<TestDatabase> database = Open(path);
            Reference<Table> table = database->RetrieveTable(Key(1));
            Fill(*table, g);
            after = Stream(*table);
            ASSERT_TRUE(table->Commit());
        }
        end = std::filesystem::file_size(path);
        // The lambda reports through the string it returns and not through test macros; an empty
        // string means that every limit passed.
        const std::string fault = FileTesting::InChild(
            [&]() -> std::string
            {
                // The limit runs up to and including the finished size, where the commit has room
                // enough and must succeed.
                for (std::uintmax_t limit = 0; limit <= end; ++limit)
                {
                    const std::string at = "generation " + std::to_string(g) + " at " + std::to_string(limit) + ": ";
                    // Each limit starts from the same bytes, so no result depends on the commit
                    // before it.
                    write(path, start);
                    bool committed;
                    {
                        Reference<TestDatabase> database = Open(path);
                        Reference<Table> table = database->RetrieveTable(Key(1));
                        Fill(*table, g);
                        // Set after opening and filling, so that only the commit meets the limit,
                        // and lifted right after it, so that the copy and the second commit do
                        // not.
                        if (!FileTesting::Cap(limit)) return at + "no cap";
                        committed = table->Commit();
                        FileTesting::Uncap();
                        if (limit == end && !committed) return at + "failed with room enough";
                        // A commit that succeeded must leave the table unchanged, and one that
                        // failed must leave it changed, or the next commit could pass over the
                        // unsaved rows.
                        if (committed == table->IsChanged()) return at + "changed flag";
                        // Keeps the file as the first commit left it, as if the process had ended
                        // there, before the second commit writes to it again.
                        write(crash, read(path));
                        if (!table->Commit()) return at + "the next commit failed";
                    }
                    for (const std::string& file : {crash, path})
                    {
                        Reference<TestDatabase> database = Open(file);
                        const std::string found = Stream(*database->RetrieveTable(Key(1)));
                        // The file itself has had the second commit and must hold the new table.
                        // The copy holds it only if the first commit succeeded; otherwise it must
                        // hold the old one.
                        const bool isNew = file == path || committed;
                        if (found != (isNew ? after : before))
                            return at + file.substr(file.rfind('/') + 1) + (found == before   ? " is old"
                                                                            : found == after ? " is new"
                                                                                             : " is a mix");
                    }
                }
                return "";
            });
        EXPECT_EQ(fault, "");
    }
}

// A process killed at any moment of its commits leaves the table of one commit whole, and
// the next process writes the file as before.
TEST(Database, AKilledWriterLeavesOneWholeTable)
{
    TempFolder folder;
    const std::string path = folder.Native("t.dat");
    {
        Reference<TestDatabase> database = Open(path);
        Fill(*database->RetrieveTable(Key(1)), 0);
    }
    // A fixed seed repeats the same sequence of delays on each run with the same C library.
    std::srand(20261229);
    u32 lastSeen = 0;
    for (int round = 0; round < 40; ++round)
    {
        const bool killed = FileTesting::KilledMidway(
            [&]
            {
                // The loop has no end of its own: it returns only when a commit fails, and the
                // parent then sees that the writer was not killed.
                for (u32 g = lastSeen + 1;; ++g)
                {
                    Reference<TestDatabase> database = Open(path);
                    Fill(*database->RetrieveTable(Key(1)), g);
                    if (!database->RetrieveTable(Key(1))->Commit()) return;
                }
            },
            static_cast<useconds_t>(2000 + std::rand() % 30000));
        ASSERT_TRUE(killed) << "round " << round << ": the writer stopped on its own";
        Reference<TestDatabase> database = Open(path);
        // The dead writer may have left its lock behind; the next process must still get the file
        // for writing.
        ASSERT_TRUE(database->IsWritable()) << "round " << round;
        Reference<Table> table = database->RetrieveTable(Key(1));
        u32 g = 0;
        ASSERT_EQ(GenerationOf(*table, g), "") << "round " << round;
        EXPECT_GE(g, lastSeen) << "round " << round;
        // The added 1000 sets the parent's commit apart from the child's next ones. After reading
        // 12 the parent stores 1012 and the child goes on from 13; if it dies before its first
        // commit, the next round reads 1012, which still passes the check against lastSeen.
        Fill(*table, g + 1000);
        ASSERT_TRUE(table->Commit()) << "round " << round;
        lastSeen = g;
    }
}

// A writer killed between making the lock folder and its lock file (or between removing the
// two) leaves the folder alone; a reader that finds it still reads the committed rows.
TEST(Database, AReaderClearsALockFolderWithoutItsLockFile)
{
    TempFolder folder;
    const std::string path = folder.Native("t.dat");
    {
        Reference<TestDatabase> database = Open(path);
        Fill(*database->RetrieveTable(Key(1)), 4);
    }
    for (bool writable : {false, true})
    {
        SCOPED_TRACE(writable ? "writer" : "reader");
        // Stands in for the folder a killed writer left. Creating it succeeds only if it does not
        // exist, so the second pass also relies on the first having removed it.
        ASSERT_TRUE(std::filesystem::create_directory(path + "~"));
        Reference<TestDatabase> database = Open(path, writable);
        u32 g = 0;
        EXPECT_EQ(GenerationOf(*database->RetrieveTable(Key(1)), g), "");
        EXPECT_EQ(g, 4u);
        // Drops the last reference, so the database closes here and the folder can be checked
        // within the same pass.
        database = nullptr;
        EXPECT_FALSE(std::filesystem::exists(path + "~")) << "the last holder removes the lock folder";
    }
}

TEST(Database, NullTableAndGetContentFilter)
{
    // A table that belongs to no database has to answer these calls too, and its Commit has to
    // return without doing harm.
    Table null;
    EXPECT_EQ(null.GetKey(), Key(""));
    EXPECT_EQ(null.GetContent().rows.GetSize(), 0u);
    null.Commit();

    Reference<TestDatabase> database(new (*Strova::Detail::kStandardAllocator) TestDatabase());
    Reference<Table> table = database->RetrieveTable(Key(1));
    for (u32 i = 0; i < 4; ++i)
        AddRow(*table, "", i);
    EXPECT_EQ(table->GetContent().rows, (Array<u32>{0, 1, 2, 3}));
    // The content was fetched just above, so setting a filter must discard the cached result. The
    // filter gets the rows 0, 1, 2, 3, drops the first to leave 1, 2, 3, and swaps the first two
    // to give 2, 1, 3.
    table->SetContentFilter(nullptr,
                            [](void*, const Table&, Table::Results& results)
                            {
                                results.rows.Remove(0);
                                std::swap(results.rows[0], results.rows[1]);
                            });
    EXPECT_EQ(table->GetContent().rows, (Array<u32>{2, 1, 3}));
    table->ClearContentFilter();
    EXPECT_EQ(table->GetContent().rows.GetSize(), 4u);
    // Rebuilding removes the rows but leaves the table with its columns, so a record is still 9
    // bytes long.
    table->Rebuild(database->Pass());
    EXPECT_EQ(table->GetRecordCount(), 0u);
    EXPECT_EQ(table->GetRecordSize(), 9);
}
} // namespace
} // namespace QuibTest
