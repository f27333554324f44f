#include "quib/legacy_monolith.h"

#include "strova/file/tests/support.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <map>
#include <string>

using Quib::LegacyMonolith;
using namespace Strova;
using namespace std::string_literals;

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

// A header of the version with its table right after it, then the partitions' bytes from
// offset at, as a writer of that version left them.
std::string HeadedTable(u32 version, const std::string& table, size_t at, const std::string& data)
{
    const u32 size = static_cast<u32>(table.size());
    std::string file = "Dozadere" + U32(version) + U32(0) + U32(32) + U32(size) + U32(size) + U32(0) + table;
    file.resize(at, '\0');
    return file + data;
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
    const std::string file = dir.Read("new.pak");
    ASSERT_EQ(file.size(), 1056u);
    EXPECT_EQ(file.substr(0, 32), "Dozadere" + U32(1) + U32(0) + U32(32) + U32(1024) + U32(8) + U32(0));
    EXPECT_EQ(file.substr(32), std::string(1024, '\0'));
    // An empty file becomes a container too.
    dir.Write("empty.pak", "");
    { LegacyMonolith box(dir.Wide("empty.pak").GetView(), true); EXPECT_EQ(box.Status(), 1); }
    EXPECT_EQ(dir.Read("empty.pak").size(), 1056u);
}

// A file that is no container (a preset saved alone) is replaced whole by a commit, keeping
// its permissions, and stays as it is without one; a damaged container is refused.
TEST(LegacyMonolith, OtherContentBecomesAContainerOnlyByACommit)
{
    Testing::TempFolder dir;
    const std::string other(2000, 'x');
    for (const std::string& content : {other, std::string("Doza"), std::string("Dozadere")})
    {
        dir.Write("other", content);
        chmod(dir("other").c_str(), 0640);
        {
            LegacyMonolith box(dir.Wide("other").GetView(), true);
            EXPECT_EQ(box.Status(), 1);
            EXPECT_EQ(box.GetNumPartition(), 0u);
        }
        EXPECT_EQ(dir.Read("other"), content);
        EXPECT_EQ(LegacyMonolith(dir.Wide("other").GetView(), false).Status(), 0);
        {
            LegacyMonolith box(dir.Wide("other").GetView(), true);
            ASSERT_TRUE(box.WritePartition(L"a", Bytes("data"), true));
            ASSERT_TRUE(box.Commit());
        }
        EXPECT_EQ(Parse(dir("other")), "a 1056 4 4 1 data\nfree 1024 32\n");
        struct stat info;
        ASSERT_EQ(stat(dir("other").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
    }
    // Through a link the file it names is replaced, and the link stays.
    std::filesystem::create_symlink("other", dir("link"));
    dir.Write("other", other);
    {
        LegacyMonolith box(dir.Wide("link").GetView(), true);
        ASSERT_TRUE(box.WritePartition(L"a", Bytes("data"), true));
        ASSERT_TRUE(box.Commit());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir("link")));
    EXPECT_EQ(Parse(dir("other")), "a 1056 4 4 1 data\nfree 1024 32\n");
    std::filesystem::remove(dir("link"));
    const std::string damaged = std::string("Dozadere") + U32(7) + std::string(40, '\0');
    dir.Write("damaged", damaged);
    {
        LegacyMonolith box(dir.Wide("damaged").GetView(), true);
        EXPECT_EQ(box.Status(), 0);
        EXPECT_FALSE(box.WritePartition(L"a", Bytes("data"), true));
    }
    EXPECT_EQ(dir.Read("damaged"), damaged);
    LegacyMonolith missing(dir.Wide("missing").GetView(), false);
    EXPECT_EQ(missing.Status(), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 2);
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
                           "\nfree 1 4072\nfree 1024 32\n")
        << "the table moved to the end, beside the one in force, which is free now";
    EXPECT_EQ(dir.Read("box").substr(16, 8), U32(4073) + U32(1024));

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
    const std::string file = dir.Read("box");
    EXPECT_EQ(file.substr(16, 8), U32(1056) + U32(4000));
    {
        // Grows again with no free region that fits: to the end, twice its size.
        LegacyMonolith box(path.GetView(), true);
        ASSERT_EQ(box.GetNumPartition(), 60u);
        for (int i = 0; i < 200; ++i)
            box.WritePartition(Array<wchar_t>((L"more-" + std::to_wstring(i)).c_str()).GetView(), Bytes("m"), true);
    }
    const std::string grown = dir.Read("box");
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
    dir.Write("old", HeadedTable(0, table, 100, "abc"));
    LegacyMonolith box(dir.Wide("old").GetView(), false);
    ASSERT_EQ(box.Status(), 1);
    Array<wchar_t> name(L"[V]/x.wav");
    File::InStream stream;
    u64 time = 0;
    ASSERT_TRUE(box.OnOpen(name, stream, time));
    EXPECT_EQ(Read(stream), "abc");
}

// A name beyond the basic plane is stored as its surrogate pair and read back as the one character,
// so the sample a module asks for by its path is served; a lone half of an older table stays itself.
TEST(LegacyMonolith, WideNamesAreStoredAsSurrogatePairs)
{
    Testing::TempFolder dir;
    { LegacyMonolith box(dir.Wide("box").GetView(), true); box.WritePartition(L"a\U0001F600", Bytes("x"), true); }
    const std::string file = dir.Read("box");
    EXPECT_NE(file.find(U32(3) + "a\0\x3D\xD8\x00\xDE"s + std::string(2, '\0')), std::string::npos);
    LegacyMonolith box(dir.Wide("box").GetView(), false);
    EXPECT_EQ(box.GetPartitionID(0), L"a\U0001F600");
    Array<wchar_t> name(L"a\U0001F600");
    File::InStream stream;
    u64 time = 0;
    ASSERT_TRUE(box.OnOpen(name, stream, time));
    EXPECT_EQ(Read(stream), "x");

    std::string table = U32(1) + U32(2) + "\x00\xDE" "b\0"s;
    table += std::string(2, '\0') + U32(100) + U32(3) + U32(3) + U32(1) + U32(0);
    dir.Write("old", HeadedTable(1, table, 100, "abc"));
    LegacyMonolith old(dir.Wide("old").GetView(), false);
    EXPECT_EQ(old.GetPartitionID(0), L"\xDE00" L"b");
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
        dir.Write("bad", content);
        LegacyMonolith box(dir.Wide("bad").GetView(), false);
        EXPECT_EQ(box.GetNumPartition(), 0u);
    }
}

// A sound pack cut short, or with a damaged table, claims bytes past the file's end: a reader
// learns only the bytes there, not gigabytes to make room for.
TEST(LegacyMonolith, PartitionsPastTheFileEndGiveTheBytesThere)
{
    Testing::TempFolder dir;
    const auto entry = [](const std::string& name, u32 offset, u32 size)
    {
        std::string e = U32(static_cast<u32>(name.size()));
        for (char c : name) e += std::string{c, '\0'};
        return e + std::string(2, '\0') + U32(offset) + U32(size) + U32(size) + U32(1);
    };
    const std::string table = U32(3) + entry("cut", 200, 0x7FFFFFF0) + entry("gone", 5000, 16) +
                              entry("whole", 196, 4) + U32(0);
    dir.Write("cut", HeadedTable(1, table, 196, "abcdefgh"));
    LegacyMonolith box(dir.Wide("cut").GetView(), false);
    ASSERT_EQ(box.Status(), 1);
    const struct
    {
        const wchar_t* name;
        const char* bytes;
    } cases[] = {{L"cut", "efgh"}, {L"gone", ""}, {L"whole", "abcd"}};
    for (const auto& c : cases)
    {
        const ArrayViewOfType<const wchar_t> view(c.name, static_cast<u32>(std::wcslen(c.name)));
        File::InStream stream = box.OpenPartition(view);
        // Stops before reading what a wrong count would make room for.
        ASSERT_EQ(stream.remaining, std::strlen(c.bytes)) << c.bytes;
        const Array<u8> all = box.OpenPartition(view).ReadAll();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.GetData()), all.GetSize()), c.bytes);
        Array<wchar_t> name(view);
        u64 time = 0;
        ASSERT_TRUE(box.OnOpen(name, stream, time));
        EXPECT_EQ(Read(stream), c.bytes) << "served as a file alike";
    }
}

namespace
{
using Contents = std::map<std::wstring, std::string>;

// What a container holds, read as a reader finds it; "unreadable" when it is no container.
Contents Dump(const Array<wchar_t>& path)
{
    LegacyMonolith box(path.GetView(), false);
    if (box.Status() != 1) return {{L"unreadable", ""}};
    Contents contents;
    for (u32 i = 0; i < box.GetNumPartition(); ++i)
    {
        const Array<wchar_t> name = box.GetPartitionID(i);
        contents[std::wstring(name.GetData(), name.GetSize())] = Read(box.OpenPartition(i));
    }
    return contents;
}

// A preset saved into a container as the module saves one: the partitions no longer used go,
// the new samples are written, then "<Data>", then the commit.
bool SavePreset(const Array<wchar_t>& path, const Contents& preset)
{
    LegacyMonolith box(path.GetView(), true);
    bool ok = box.Status() == 1;
    for (u32 i = box.GetNumPartition(); ok && i-- > 0;)
    {
        const Array<wchar_t> name = box.GetPartitionID(i);
        if (!preset.count(std::wstring(name.GetData(), name.GetSize()))) box.RemovePartition(name.GetView());
    }
    for (const auto& [name, bytes] : preset)
    {
        const ArrayViewOfType<const wchar_t> view(name.data(), static_cast<u32>(name.size()));
        if (ok && name != L"<Data>" && box.Search(view) == 0xFFFFFFFFu) ok = box.WritePartition(view, Bytes(bytes), true);
    }
    ok = ok && box.WritePartition(L"<Data>", Bytes(preset.at(L"<Data>")), false) && box.Commit();
    if (!ok && box.Status() != 0) ADD_FAILURE() << "a failed save left the status good";
    return ok;
}

// Generation g of a preset: its "<Data>" names g (as long as others' for some g) and its
// samples change with g.
Contents Preset(u32 g)
{
    Contents preset{{L"<Data>", "preset " + std::to_string(g) + std::string(50 + 20 * (g % 3), 'd')}};
    for (u32 k = g % 4; k < g % 4 + 2; ++k)
        preset[L"sample-" + std::to_wstring(k) + L".wav"] = std::string(60 + 20 * k, static_cast<char>('a' + k));
    return preset;
}
} // namespace

// A table damaged so that what it lists free, or a partition it lists, lies over the header,
// the table or another partition: saving into such a file must not write over what it keeps.
TEST(LegacyMonolith, DamagedFreeSpaceIsNotWrittenOver)
{
    Testing::TempFolder dir;
    // The header at 0, "keep" at 32 (64 bytes), the table at 96 (capacity 160), 1024 bytes in all.
    const auto make = [](const std::string& extra, u32 extraCount, const std::string& free, u32 freeCount)
    {
        std::string table = U32(1 + extraCount) + extra + U32(4) + "k\0e\0e\0p\0"s + "\0\0"s + U32(32) + U32(64) +
                            U32(64) + U32(1) + U32(freeCount) + free;
        std::string file = "Dozadere" + U32(1) + U32(0) + U32(96) + U32(160) + U32(u32(table.size())) + U32(0) +
                           std::string(64, 'k') + table;
        return file + std::string(1024 - file.size(), '\0');
    };
    const auto region = [](u32 offset, u32 capacity) { return U32(offset) + U32(capacity) + U32(capacity) + U32(0); };
    const std::string over = U32(1) + "a\0"s + "\0\0"s + region(0, 48);
    struct Case
    {
        const char* what;
        std::string file;
        bool removeOver;
    } cases[] = {
        {"free over the header", make("", 0, U32(40) + region(0, 40), 1), false},
        {"free over a partition", make("", 0, U32(64) + region(32, 64), 1), false},
        {"free over the table", make("", 0, U32(160) + region(96, 160), 1), false},
        {"free regions over each other", make("", 0, U32(300) + region(256, 300) + U32(300) + region(270, 300), 2), false},
        {"free across the file's end", make("", 0, U32(300) + region(1000, 300), 1), false},
        {"a removed partition over the header", make(over, 1, "", 0), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir.Write("box", c.file);
        const Array<wchar_t> path = dir.Wide("box");
        {
            LegacyMonolith box(path.GetView(), true);
            ASSERT_EQ(box.Status(), 1);
            if (c.removeOver)
            {
                box.RemovePartition(L"a");
                ASSERT_TRUE(box.Commit());
            }
            const std::string saved = dir.Read("box");
            ASSERT_TRUE(box.WritePartition(L"new", Bytes(std::string(24, 'n')), true));
            ASSERT_TRUE(box.WritePartition(L"more", Bytes(std::string(200, 'm')), true));
            // Written again before the commit: the first region is free again.
            ASSERT_TRUE(box.WritePartition(L"new", Bytes(std::string(240, 'N')), true));
            // Until the commit the header, "keep" and the table in force stay as saved.
            const std::string now = dir.Read("box");
            u32 table = 0, capacity = 0;
            std::memcpy(&table, saved.data() + 16, 4);
            std::memcpy(&capacity, saved.data() + 20, 4);
            EXPECT_EQ(now.substr(0, 96), saved.substr(0, 96));
            EXPECT_EQ(now.substr(table, capacity), saved.substr(table, capacity));
            ASSERT_TRUE(box.Commit());
        }
        Contents contents = Dump(path);
        EXPECT_EQ(contents[L"keep"], std::string(64, 'k'));
        EXPECT_EQ(contents[L"new"], std::string(240, 'N'));
        EXPECT_EQ(contents[L"more"], std::string(200, 'm'));
    }

    // A table capacity far past the file's end would have each save write that much.
    std::string file = make("", 0, "", 0);
    file.replace(20, 4, U32(64u << 20));
    dir.Write("box", file);
    {
        LegacyMonolith box(dir.Wide("box").GetView(), true);
        ASSERT_TRUE(box.WritePartition(L"new", Bytes(std::string(24, 'n')), true));
        ASSERT_TRUE(box.Commit());
    }
    EXPECT_LT(dir.Read("box").size(), 4096u);
    Contents contents = Dump(dir.Wide("box"));
    EXPECT_EQ(contents[L"keep"], std::string(64, 'k'));
    EXPECT_EQ(contents[L"new"], std::string(24, 'n'));
}

// Every byte of a save may be the one a full disk refuses: the save then reports it, the file
// holds the preset it held, whole, and the next save succeeds.
TEST(LegacyMonolith, AFullDiskKeepsTheSavedPresetOrTheNew)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("preset.oz");
    for (u32 g : {3u, 4u}) // the same samples and a "<Data>" of the same size, then others
    {
        const Contents before = Preset(g == 3 ? 0 : 1), after = Preset(g);
        ASSERT_TRUE(SavePreset(path, before));
        const std::string start = dir.Read("preset.oz");
        ASSERT_TRUE(SavePreset(path, after));
        const std::string saved = dir.Read("preset.oz");
        const std::size_t end = saved.size();
        const std::string fault = FileTesting::InChild(
            [&]() -> std::string
            {
                for (std::size_t limit = 0; limit <= end; ++limit)
                {
                    // Inside the zeros that pad a table every offset is alike: a few of them do.
                    if (limit > 64 && limit < end && saved[limit - 1] == 0 && saved[limit] == 0 && limit % 16) continue;
                    const std::string at = std::to_string(g) + " at " + std::to_string(limit) + ": ";
                    dir.Write("preset.oz", start);
                    if (!FileTesting::Cap(limit)) return at + "no cap";
                    const bool saved = SavePreset(path, after);
                    FileTesting::Uncap();
                    if (limit == end && !saved) return at + "failed with room enough";
                    const Contents found = Dump(path);
                    if (found != (saved ? after : before))
                        return at + (found == before ? "old" : found == after ? "new" : "a mix");
                    if (!SavePreset(path, after) || Dump(path) != after) return at + "the next save failed";
                }
                return "";
            });
        EXPECT_EQ(fault, "");
    }
}

// A save into a new file, or over a file that is no container, that a full disk stops at any
// byte leaves no file, or that file as it was, and nothing beside it.
TEST(LegacyMonolith, AFullDiskLeavesNoFileOrTheOtherContent)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("preset.oz");
    const Contents preset = Preset(1);
    ASSERT_TRUE(SavePreset(path, preset));
    const std::size_t end = dir.Read("preset.oz").size();
    const std::string plain = "ZovE" + std::string(300, 'p');
    for (const bool missing : {true, false})
    {
        const std::string fault = FileTesting::InChild(
            [&]() -> std::string
            {
                for (std::size_t limit = 0; limit <= end; ++limit)
                {
                    const std::string at = std::string(missing ? "new" : "over") + " at " + std::to_string(limit) + ": ";
                    std::filesystem::remove(dir("preset.oz"));
                    if (!missing) dir.Write("preset.oz", plain);
                    if (!FileTesting::Cap(limit)) return at + "no cap";
                    const bool saved = SavePreset(path, preset);
                    FileTesting::Uncap();
                    if (limit == end && !saved) return at + "failed with room enough";
                    if (saved && Dump(path) != preset) return at + "not the new";
                    if (!saved && missing && dir.Has("preset.oz")) return at + "left a file";
                    if (!saved && !missing && dir.Read("preset.oz") != plain) return at + "not the old";
                    if (std::distance(std::filesystem::directory_iterator(dir()), {}) != (saved || !missing ? 1 : 0))
                        return at + "left a file beside";
                }
                return "";
            });
        EXPECT_EQ(fault, "");
    }
}

// A process killed at any moment of its saves leaves one whole preset, and the next save works.
TEST(LegacyMonolith, AKilledSaveLeavesOneWholePreset)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("preset.oz");
    ASSERT_TRUE(SavePreset(path, Preset(0)));
    std::srand(20261229);
    for (int round = 0; round < 40; ++round)
    {
        const bool killed = FileTesting::KilledMidway(
            [&]
            {
                for (u32 g = 1; SavePreset(path, Preset(g)); ++g) {}
            },
            static_cast<useconds_t>(1000 + std::rand() % 20000));
        ASSERT_TRUE(killed) << "round " << round << ": the saver stopped on its own";
        const Contents found = Dump(path);
        const std::string& data = found.count(L"<Data>") ? found.at(L"<Data>") : "";
        const u32 g = static_cast<u32>(std::atoi(data.c_str() + std::min<std::size_t>(data.size(), 7)));
        ASSERT_EQ(found, Preset(g)) << "round " << round;
        ASSERT_TRUE(SavePreset(path, Preset(g + 1000))) << "round " << round;
        ASSERT_EQ(Dump(path), Preset(g + 1000)) << "round " << round;
    }
    EXPECT_LT(dir.Read("preset.oz").size(), 64000u) << "space left by killed saves is used again";
}

// A save into a new file killed before its first commit leaves nothing by that name (an empty
// file there would open as no preset), and nothing beside it once the next save is done.
TEST(LegacyMonolith, AKilledSaveIntoANewFileLeavesNoFile)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("preset.oz");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        LegacyMonolith box(path.GetView(), true);
        const char written = box.Status() == 1 && box.WritePartition(L"sample.wav", Bytes("samples"), true);
        if (write(ready[1], &written, 1) != 1) _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char written = 0;
    EXPECT_EQ(read(ready[0], &written, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(written, 1);
    EXPECT_FALSE(dir.Has("preset.oz"));

    ASSERT_TRUE(SavePreset(path, Preset(1)));
    EXPECT_EQ(Dump(path), Preset(1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
}

// A file put at the new file's name by another program before the first commit is not this
// save's to replace: the commit fails and that file stays.
TEST(LegacyMonolith, ANewFileNeverReplacesOneMadeMeanwhile)
{
    Testing::TempFolder dir;
    const Array<wchar_t> path = dir.Wide("preset.oz");
    {
        LegacyMonolith box(path.GetView(), true);
        ASSERT_EQ(box.Status(), 1);
        dir.Write("preset.oz", "theirs");
        EXPECT_TRUE(box.WritePartition(L"<Data>", Bytes("mine"), false));
        EXPECT_FALSE(box.Commit());
    }
    EXPECT_EQ(dir.Read("preset.oz"), "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
}
