#include "quib/legacy_monolith.h"

#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

using Quib::LegacyMonolith;
using namespace Strova;

namespace
{
std::string Read(File::InStream stream)
{
    std::string out(static_cast<size_t>(stream.remaining), '\0');
    stream.Read(out.data(), static_cast<u32>(out.size()));
    return out;
}

ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}

std::string U32(u32 v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Parses the container on its own and prints "name offset capacity size visible" per
// partition, then "free capacity offset" per free region.
const char* kParser = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'Dozadere'
ver, hdr, off, cap, size, res = struct.unpack_from('<6I', data, 8)
assert ver == 1 and off + cap <= len(data) and size <= cap
assert data[off + size:off + cap] == bytes(cap - size)
p = off
n, = struct.unpack_from('<I', data, p); p += 4
for _ in range(n):
    l, = struct.unpack_from('<I', data, p); p += 4
    name = data[p:p + 2 * l].decode('utf-16-le'); p += 2 * l
    assert data[p:p + 2] == b'\0\0'; p += 2
    o, c, s, v = struct.unpack_from('<4I', data, p); p += 16
    print(name, o, c, s, v, data[o:o + s].decode('latin-1'))
n, = struct.unpack_from('<I', data, p); p += 4
for _ in range(n):
    c, o, c2, s, v = struct.unpack_from('<5I', data, p); p += 20
    print('free', c, o)
assert p == off + size
)";

std::string Parse(const std::string& path)
{
    const Testing::PythonRun run = Testing::RunPython(kParser, {}, {path});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}
} // namespace

TEST(LegacyMonolith, NewContainerIsTheEmptyTablePaddedTo1056Bytes)
{
    Testing::TempFolder dir;
    {
        LegacyMonolith box(dir.Wide("new.pak").GetView(), true);
        EXPECT_EQ(box.Status(), 1);
        EXPECT_EQ(box.GetNumPartition(), 0u);
    }
    const std::string file = dir.ReadFile("new.pak");
    ASSERT_EQ(file.size(), 1056u);
    EXPECT_EQ(file.substr(0, 32), "Dozadere" + U32(1) + U32(0) + U32(32) + U32(1024) + U32(8) + U32(0));
    EXPECT_EQ(file.substr(32), std::string(1024, '\0'));
    // An empty file becomes a container too.
    dir.WriteFile("empty.pak", "");
    { LegacyMonolith box(dir.Wide("empty.pak").GetView(), true); EXPECT_EQ(box.Status(), 1); }
    EXPECT_EQ(dir.ReadFile("empty.pak").size(), 1056u);
}

TEST(LegacyMonolith, OtherContentIsRefusedAndLeftUntouched)
{
    Testing::TempFolder dir;
    const std::string other(2000, 'x');
    for (const std::string& content : {other, std::string("Doza"), std::string("Dozadere") + U32(7) + std::string(40, '\0')})
    {
        dir.WriteFile("other", content);
        {
            LegacyMonolith box(dir.Wide("other").GetView(), true);
            EXPECT_EQ(box.Status(), 0);
            EXPECT_FALSE(box.WritePartition(L"a", Bytes("data"), true));
        }
        EXPECT_EQ(dir.ReadFile("other"), content);
        LegacyMonolith reader(dir.Wide("other").GetView(), false);
        EXPECT_EQ(reader.Status(), 0);
    }
    LegacyMonolith missing(dir.Wide("missing").GetView(), false);
    EXPECT_EQ(missing.Status(), 0);
}

TEST(LegacyMonolith, WritesReadBackAndReuseReleasedRegions)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("box");
    {
        LegacyMonolith box(path.GetView(), true);
        box.SetHeader(0x12345678);
        ASSERT_TRUE(box.WritePartition(L"b", Bytes("first data"), true));
        ASSERT_TRUE(box.WritePartition(L"a", Bytes("hidden"), false));
        // Fits the released region of the first "b": same offset, its whole capacity kept.
        ASSERT_TRUE(box.WritePartition(L"b", Bytes("short"), true));
        // Does not fit: goes to the end.
        const std::string zs(3000, 'z');
        File::InStream stream = File::ReadMemory(Bytes(zs));
        ASSERT_TRUE(box.WritePartition(L"c", stream, true));
        box.WritePartition(L"gone", Bytes("x"), true);
        box.RemovePartition(L"gone");
        box.RemovePartition(L"unknown");
        EXPECT_EQ(Read(box.OpenPartition(L"b")), "short");
    }
    const std::string listing = Parse(dir.Native("box"));
    EXPECT_EQ(listing, "a 1066 6 6 0 hidden\nb 1056 10 5 1 short\nc 1072 3000 3000 1 " + std::string(3000, 'z') +
                           "\nfree 1 4072\n");

    LegacyMonolith box(path.GetView(), false);
    ASSERT_EQ(box.Status(), 1);
    EXPECT_EQ(box.GetHeader(), 0x12345678u);
    ASSERT_EQ(box.GetNumPartition(), 3u);
    EXPECT_EQ(box.GetPartitionID(1), L"b");
    EXPECT_EQ(box.Search(L"c"), 2u);
    EXPECT_EQ(box.Search(L"d"), 0xFFFFFFFFu);
    EXPECT_EQ(Read(box.OpenPartition(0u)), "hidden");
    EXPECT_EQ(Read(box.OpenPartition(L"nothing")), "");
    EXPECT_EQ(Read(box.OpenPartition(7u)), "");

    // Served as files: visible partitions only, with the container's time.
    Array<wchar_t> name(L"b");
    File::InStream served;
    u64 time = 0;
    ASSERT_TRUE(box.OnOpen(name, served, time));
    EXPECT_EQ(Read(served), "short");
    EXPECT_NE(time, 0u);
    Array<wchar_t> hidden(L"a");
    EXPECT_FALSE(box.OnOpen(hidden, served, time));
    // A read-only container changes nothing.
    EXPECT_FALSE(box.WritePartition(L"z", Bytes("no"), true));
    box.Clear();
    EXPECT_EQ(box.GetNumPartition(), 3u);
}

TEST(LegacyMonolith, AWritableContainerServesNoFilesAndHoldsItsFileAlone)
{
    Testing::TempFolder dir;
    LegacyMonolith box(dir.Wide("box").GetView(), true);
    box.WritePartition(L"a", Bytes("x"), true);
    Array<wchar_t> name(L"a");
    File::InStream stream;
    u64 time = 0;
    EXPECT_FALSE(box.OnOpen(name, stream, time));
    LegacyMonolith second(dir.Wide("box").GetView(), true);
    EXPECT_EQ(second.Status(), 0);
}

TEST(LegacyMonolith, AnOutgrownTableMovesAndItsFreeListIsCurrent)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("box");
    {
        LegacyMonolith box(path.GetView(), true);
        // A free region large enough for the moved table.
        box.WritePartition(L"big", Bytes(std::string(4000, 'b')), true);
        for (int i = 0; i < 60; ++i)
            box.WritePartition(Array<wchar_t>((L"partition-" + std::to_wstring(i)).c_str()).GetView(),
                               Bytes(std::to_string(i)), true);
        box.RemovePartition(L"big");
    }
    const std::string listing = Parse(dir.Native("box"));
    // The table took the big region; the old table region is the one free entry.
    EXPECT_NE(listing.find("free 1024 32\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("free 4000"), std::string::npos) << listing;
    const std::string file = dir.ReadFile("box");
    EXPECT_EQ(file.substr(16, 8), U32(1056) + U32(4000));
    {
        // Grows again with no free region that fits: to the end, twice its size.
        LegacyMonolith box(path.GetView(), true);
        ASSERT_EQ(box.GetNumPartition(), 60u);
        for (int i = 0; i < 200; ++i)
            box.WritePartition(Array<wchar_t>((L"more-" + std::to_wstring(i)).c_str()).GetView(), Bytes("m"), true);
    }
    const std::string grown = dir.ReadFile("box");
    const u32 size = static_cast<u32>(grown[24] & 0xFF) | static_cast<u32>(grown[25] & 0xFF) << 8;
    EXPECT_EQ(grown.substr(20, 4), U32(2 * size));
    Parse(dir.Native("box"));
    LegacyMonolith box(path.GetView(), false);
    EXPECT_EQ(box.GetNumPartition(), 260u);
    EXPECT_EQ(Read(box.OpenPartition(L"partition-42")), "42");
}

TEST(LegacyMonolith, VersionZeroNamesTakeSlashesAndAreAllVisible)
{
    Testing::TempFolder dir;
    // One partition "[V]\x.wav" with visible 0, written as an older tool wrote it.
    std::string table = U32(1) + U32(9);
    for (char c : std::string("[V]\\x.wav")) table += std::string{c, '\0'};
    table += std::string(2, '\0') + U32(100) + U32(3) + U32(3) + U32(0) + U32(0);
    std::string file = "Dozadere" + U32(0) + U32(0) + U32(32) + U32(static_cast<u32>(table.size())) +
                       U32(static_cast<u32>(table.size())) + U32(0) + table;
    file.resize(100, '\0');
    file += "abc";
    dir.WriteFile("old", file);
    LegacyMonolith box(dir.Wide("old").GetView(), false);
    ASSERT_EQ(box.Status(), 1);
    Array<wchar_t> name(L"[V]/x.wav");
    File::InStream stream;
    u64 time = 0;
    ASSERT_TRUE(box.OnOpen(name, stream, time));
    EXPECT_EQ(Read(stream), "abc");
}

TEST(LegacyMonolith, WideNamesKeepTheirLow16Bits)
{
    Testing::TempFolder dir;
    { LegacyMonolith box(dir.Wide("box").GetView(), true); box.WritePartition(L"\U0001F600", Bytes("x"), true); }
    LegacyMonolith box(dir.Wide("box").GetView(), false);
    EXPECT_EQ(box.GetPartitionID(0), L"\xF600");
}

TEST(LegacyMonolith, DamagedTablesReadWithinTheirBytes)
{
    Testing::TempFolder dir;
    // Counts and lengths far past the table's bytes, and a table past the file's end.
    const std::string cases[] = {
        "Dozadere" + U32(1) + U32(0) + U32(32) + U32(8) + U32(8) + U32(0) + U32(0xFFFFFFFF) + U32(0),
        "Dozadere" + U32(1) + U32(0) + U32(32) + U32(12) + U32(12) + U32(0) + U32(1) + U32(0x7FFFFFFF) + U32(0),
        "Dozadere" + U32(1) + U32(0) + U32(32) + U32(0xFFFFFFF0) + U32(0xFFFFFFF0) + U32(0) + U32(0),
    };
    for (const std::string& content : cases)
    {
        dir.WriteFile("bad", content);
        LegacyMonolith box(dir.Wide("bad").GetView(), false);
        EXPECT_EQ(box.GetNumPartition(), 0u);
    }
}
