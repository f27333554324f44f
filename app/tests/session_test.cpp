/*
 * Checks what a plugin instance writes into its stored state and what it restores from it, above
 * all the table of embedded files. The tests report file paths through the instance's root, set
 * the embedding options in the library's settings and then ask for the plugin chunk, which also
 * refreshes the state entries they inspect. To restore, they hand a chunk back to an instance and
 * open the embedded files through its locator.
 */
#include "app/constants.h"
#include "app/folders.h"
#include "app/instance_private.h"
#include "app_support.h"
#include "quib/settings.h"
#include "testing/descriptor_cap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace AppTest;
using Resources = Tessaline::Instance::Private::Resources;

namespace
{
using SessionState = Fixture;
using Collector = Strova::ObjectOf<Strova::FnOfType<void(Zove::Module::Resources&)>>;
using Bytes = std::vector<u8>;

// Makes the root report these paths as the files it uses.
void Uses(Tessaline::Instance& instance, std::vector<WText> paths)
{
    // The lambda keeps its own copy of the paths, since it runs later, when the instance collects
    // its resources.
    auto* collector = new (Heap()) Collector([paths](Zove::Module::Resources& resources)
                                             {
                                                 for (const WText& path : paths)
                                                     resources.Retrieve(path) = 7;
                                             });
    instance.GetRoot().OnStoreObject(Strova::Address(Collector::GetTypeIndex(), Strova::Key("test")),
                                     Strova::Reference<Strova::Object>(collector));
}

// Stores one byte for the switch and, with withMaximum, four more for the limit in the machine's
// byte order. Embed(true) stores just {1}, which leaves the default limit in force; Embed(true,
// 0xFFFFFFFF, true) stores {1, FF, FF, FF, FF}. The settings belong to the library, not to one
// instance.
void Embed(bool on, u32 maximum = 0, bool withMaximum = false)
{
    u8 bytes[5] = {u8(on ? 1 : 0)};
    std::memcpy(bytes + 1, &maximum, 4);
    Quib::Detail::StoreSetting(Quib::Library::Get()->GetSettings(), Tessaline::kEmbedSamples,
                               Strova::ArrayViewOfType<const u8>(bytes, withMaximum ? 5 : 1));
}

Bytes Entry(Tessaline::Instance& instance, Strova::Key key)
{
    const Strova::ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(instance.GetState(), key);
    return Bytes(bytes.data, bytes.data + bytes.size);
}

bool Has(Tessaline::Instance& instance, Strova::Key key)
{
    return Quib::Detail::FindSetting(instance.GetState(), key) != nullptr;
}

// Besides returning the bytes, this rewrites the state that Entry and Has read, so tests call it
// first even when they drop the result.
Bytes Chunk(Tessaline::Instance& instance)
{
    Strova::Array<u8> chunk;
    instance.OnGetPluginChunk(chunk);
    return Bytes(chunk.GetData(), chunk.GetData() + chunk.GetSize());
}

// Asks the locator directly, so "(none)" means that it declined the path, while an empty file it
// did serve would give an empty string.
std::string Opened(Tessaline::Instance& instance, const WText& path)
{
    Resources locator(instance, 0);
    WText asked(path);
    Strova::File::InStream stream;
    u64 time = 0;
    if (!locator.OnOpen(asked, stream, time)) return "(none)";
    EXPECT_EQ(time, 1u);
    const Strova::Array<u8> bytes = stream.ReadAll();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}
} // namespace

TEST_F(SessionState, WithoutEmbeddingTheStateHoldsOnlyThePatch)
{
    Tessaline::Instance& instance = Create(AddHost());
    // The keys are pinned as numbers because a changed key would no longer find the entries of
    // states already stored.
    EXPECT_EQ(u32(Tessaline::Instance::kChunk), 0x0CF6719Eu);
    EXPECT_EQ(u32(Tessaline::Instance::kResources), 0x17CD0B00u);
    EXPECT_EQ(u32(Resources::kEmbed), 0x0D1D0E82u);
    Chunk(instance);
    EXPECT_TRUE(Has(instance, Tessaline::Instance::kChunk));
    EXPECT_FALSE(Has(instance, Tessaline::Instance::kResources));
}

TEST_F(SessionState, EmbeddedFilesAreWrittenInPathOrderAndServedAfterTheyAreGone)
{
    WriteFile("documents/a/b", "AB");
    WriteFile("documents/c", "C!");
    Tessaline::Instance& instance = Create(AddHost());
    Uses(instance, {Folder("documents/c"), Folder("documents/a/b")});
    Embed(true);
    const Bytes chunk = Chunk(instance);

    // The table starts with a four-byte count, low byte first. Each entry is the path's length in
    // UTF-16 units, the units, a two-byte terminator, a four-byte content size and the content.
    // The helper below fills only the low bytes, enough for lengths below 65536 and contents below
    // 256 bytes.
    Bytes expected{2, 0, 0, 0};
    auto add = [&expected](const WText& path, const std::string& content)
    {
        const u32 length = path.GetSize();
        expected.insert(expected.end(), {u8(length), u8(length >> 8), 0, 0});
        for (wchar_t c : path)
            expected.insert(expected.end(), {u8(c), u8(u32(c) >> 8)});
        expected.insert(expected.end(), {0, 0, u8(content.size()), 0, 0, 0});
        expected.insert(expected.end(), content.begin(), content.end());
    };
    add(Folder("documents/a/b"), "AB");
    add(Folder("documents/c"), "C!");
    EXPECT_EQ(Entry(instance, Tessaline::Instance::kResources), expected);

    // Another instance restores the state after the files were deleted.
    std::filesystem::remove_all(home.Native("documents/a"));
    std::filesystem::remove(home.Native("documents/c"));
    Tessaline::Instance& other = Create(AddHost());
    Uses(other, {Folder("documents/c"), Folder("documents/a/b")});
    other.OnSetPluginChunk(Strova::ArrayViewOfType<const u8>(chunk.data(), u32(chunk.size())));
    EXPECT_EQ(Opened(other, Folder("documents/a/b")), "AB");
    EXPECT_EQ(Opened(other, Folder("documents/c")), "C!");
    EXPECT_EQ(Opened(other, Folder("documents/d")), "(none)");

    // Switched off, it still carries what it restored; a state without files empties it.
    Embed(false);
    Chunk(other);
    EXPECT_EQ(Entry(other, Tessaline::Instance::kResources), expected);
    // This instance reports no files and embedding is off, so its chunk has no table; restoring it
    // has to drop the files restored before.
    const Bytes plain = Chunk(Create(AddHost()));
    other.OnSetPluginChunk(Strova::ArrayViewOfType<const u8>(plain.data(), u32(plain.size())));
    EXPECT_EQ(Opened(other, Folder("documents/c")), "(none)") << "another project's files must not answer";
}

TEST_F(SessionState, APathOfThreeCharactersHasItsCountUnitsAndTerminator)
{
    Tessaline::Instance& instance = Create(AddHost());
    Uses(instance, {WText(L"a/b")});
    Embed(true);
    Chunk(instance);
    // Count 1, length 3, then the three characters as two bytes each, the uncounted two-byte
    // terminator and a content size of 0: 4 + 4 + 6 + 2 + 4 = 20 bytes.
    const Bytes head{1, 0, 0, 0, 3, 0, 0, 0, 0x61, 0, 0x2F, 0, 0x62, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Entry(instance, Tessaline::Instance::kResources), head) << "a path no locator opens carries no bytes";
}

// A path beyond the basic plane is counted in UTF-16 units, the drum as its pair, and read back
// as the path a module asks for.
TEST_F(SessionState, APathBeyondTheBasicPlaneIsKeyedAsItWasNamed)
{
    Tessaline::Instance& instance = Create(AddHost());
    Uses(instance, {WText(L"a/\U0001F941")});
    Embed(true);
    Chunk(instance);
    const Bytes table = Entry(instance, Tessaline::Instance::kResources);
    // U+1F941 less 0x10000 is 0xF941: its top ten bits, 0x3E, give the unit D83E and its low ten,
    // 0x141, give DD41. With the two characters before it, that makes the length 4.
    const Bytes head{1, 0, 0, 0, 4, 0, 0, 0, 0x61, 0, 0x2F, 0, 0x3E, 0xD8, 0x41, 0xDD, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(table, head);
    const auto read = Tessaline::Instance::Private::DecodeResources(Strova::ArrayViewOfType<const u8>(table.data(), u32(table.size())));
    ASSERT_EQ(read.GetSize(), 1u);
    EXPECT_EQ(std::wstring(read.GetKey(0).GetData(), read.GetKey(0).GetSize()), L"a/\U0001F941");
}

// The limit applies to the sum of the files, and reaching it leaves out all of them. The two files
// total 16777217 bytes, so even the one-byte file is dropped; the big one alone is exactly
// 16777216 and is dropped too; with the limit at 0xFFFFFFFF both are carried.
TEST_F(SessionState, FilesReachingTheMaximumAreNotEmbeddedNorMarked)
{
    WriteFile("documents/big", std::string(16777216, 'x'));
    WriteFile("documents/small", "s");
    Tessaline::Instance& instance = Create(AddHost());
    const WText small = Folder("documents/small");
    Strova::File::ResourcePool& pool = Quib::Library::Get()->GetResources();
    {
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        // The token has to be in the pool beforehand, since the mark is looked for on it. Its
        // maker ignores the stream and returns a bare object. The 7 matches the number Uses gives
        // each path and the one marked asks for.
        pool.RetrieveToken(
            lock, [](const Strova::File::ResourcePool::Token&, Strova::File::InStream&) -> Strova::Object&
            { return *new (Heap()) Strova::Object(); },
            7, small.GetView(), {});
    }
    auto marked = [&]()
    {
        Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
        const auto* token = pool.Query(lock, 7, small.GetView());
        return token && token->locatorKey == Resources::kEmbed;
    };
    Uses(instance, {Folder("documents/big"), small});
    Embed(true);
    Chunk(instance);
    EXPECT_EQ(Entry(instance, Tessaline::Instance::kResources), (Bytes{0, 0, 0, 0})) << "over 16 MiB: the default maximum";
    EXPECT_FALSE(marked()) << "a file left out is not recorded as carried";
    Uses(instance, {Folder("documents/big")});
    Chunk(instance);
    EXPECT_EQ(Entry(instance, Tessaline::Instance::kResources), (Bytes{0, 0, 0, 0})) << "exactly 16 MiB reaches it too";

    Uses(instance, {Folder("documents/big"), small});
    Embed(true, 0xFFFFFFFFu, true);
    Chunk(instance);
    EXPECT_EQ(Entry(instance, Tessaline::Instance::kResources)[0], 2u);
    EXPECT_TRUE(marked());
}

// A file missing when the state is stored travels empty; restored, the entry must not stand
// in front of the file once it is back, nor for it as an empty file while it is still gone.
TEST_F(SessionState, AFileMissingWhenStoredLeavesItsPathToTheDisk)
{
    WriteFile("documents/here", "H");
    Tessaline::Instance& instance = Create(AddHost());
    const WText gone = Folder("documents/gone");
    Uses(instance, {Folder("documents/here"), gone});
    Embed(true);
    const Bytes chunk = Chunk(instance);
    Tessaline::Instance& other = Create(AddHost());
    other.OnSetPluginChunk(Strova::ArrayViewOfType<const u8>(chunk.data(), u32(chunk.size())));
    EXPECT_EQ(Opened(other, Folder("documents/here")), "H");
    // The restored table does name this path, with a content size of 0, which the locator has to
    // treat as having nothing to serve.
    EXPECT_EQ(Opened(other, gone), "(none)");
}

// A session of more files than the process may hold open at once still carries every one
// whole: a file that could not be opened would travel empty and, restored, answer in place of
// the file on disk.
TEST_F(SessionState, MoreFilesThanFreeDescriptorsAreAllCarriedWhole)
{
    constexpr u32 kFiles = 96;
    std::vector<WText> paths;
    for (u32 i = 0; i < kFiles; ++i)
    {
        const std::string name = "documents/s" + std::to_string(i);
        WriteFile(name, "sample " + std::to_string(i));
        paths.push_back(Folder(name));
    }
    Tessaline::Instance& instance = Create(AddHost());
    Uses(instance, paths);
    Embed(true);
    {
        // Room for a few descriptors besides those already open, far fewer than the files.
        Testing::DescriptorCap cap(24);
        // Without a cap in force, storing the files would prove nothing about running short of
        // descriptors. The cap ends with this block, so the checks below run without it.
        ASSERT_TRUE(cap.IsCapped());
        Chunk(instance);
    }
    const Bytes stored = Entry(instance, Tessaline::Instance::kResources);
    const Tessaline::Instance::Resources table =
        Tessaline::Instance::Private::DecodeResources(Strova::ArrayViewOfType<const u8>(stored.data(), u32(stored.size())));
    ASSERT_EQ(table.GetSize(), kFiles);
    for (u32 i = 0; i < kFiles; ++i)
    {
        const Strova::Reference<Strova::File::ByteArray>* bytes = table.SearchValue(paths[i]);
        ASSERT_NE(bytes, nullptr) << i;
        const Strova::Array<u8>& content = (*bytes)->GetValue();
        EXPECT_EQ(std::string(content.GetData(), content.GetData() + content.GetSize()), "sample " + std::to_string(i)) << i;
    }
}

TEST_F(SessionState, ResourceTablesAreReadWithinTheirBytes)
{
    // Decoding stops at the first entry that does not fit and keeps those before it, whatever the
    // count says: the third table claims 0xFFFFFFFF entries and yields one. In the fourth, a
    // second path of 0x7FFFFFFF units would need 0x7FFFFFFF * 2 + 2 = 0x100000000 bytes, which
    // wraps to 0 in 32 bits, so the length must not be checked that way. The last promises 9
    // content bytes but has 1, and its entry is dropped, not shortened.
    struct Case
    {
        Bytes bytes;
        u32 entries;
    } cases[] = {
        {{}, 0},
        {{1, 0, 0, 0}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'x', 0, 0, 0, 1, 0, 0, 0, 'X'}, 1},
        {{2, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 1, 0, 0, 0, 'X', 0xFF, 0xFF, 0xFF, 0x7F}, 1},
        {{1, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 9, 0, 0, 0, 'X'}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tessaline::Instance::Private::DecodeResources(Strova::ArrayViewOfType<const u8>(c.bytes.data(), u32(c.bytes.size())))
                      .GetSize(),
                  c.entries);
}

TEST_F(SessionState, TheStandaloneProgramRecallsTheLastSessionOnlyWhenAsked)
{
    Tessaline::Instance& instance = Create(AddHost());
    instance.GetRoot().GetStandard().SetLabel(WText(L"Saved"));
    const Bytes chunk = Chunk(instance);
    // The label changes after the chunk is taken, so that a restore can be told from a chunk that
    // was ignored.
    instance.GetRoot().GetStandard().SetLabel(WText(L"Initial"));
    Quib::Detail::StoreFlag(Quib::Library::Get()->GetSettings(), Tessaline::kRecallLastSession, false);
    instance.OnSetPluginChunk(Strova::ArrayViewOfType<const u8>(chunk.data(), u32(chunk.size())));
    // An application type other than 0 is a plugin, which restores whatever the flag says; the
    // standalone program, type 0, keeps "Initial" while the flag is off.
    const bool plugin = Strova::System::kApplicationType != 0;
    EXPECT_EQ(Tessaline::GetLabel(instance.GetRoot(), L""), WText(plugin ? L"Saved" : L"Initial"));
    Quib::Detail::StoreFlag(Quib::Library::Get()->GetSettings(), Tessaline::kRecallLastSession, true);
    instance.OnSetPluginChunk(Strova::ArrayViewOfType<const u8>(chunk.data(), u32(chunk.size())));
    EXPECT_EQ(Tessaline::GetLabel(instance.GetRoot(), L""), WText(L"Saved"));
}
