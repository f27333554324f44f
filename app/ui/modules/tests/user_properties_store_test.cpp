/*
 * Checks the bytes in which the user's property sets and the lists of waiting thumbnails are kept
 * in the settings. A small Python reader decodes what Pack writes, so the layout is held to a
 * second implementation and not merely to Unpack. Damaged input is then read back to see how much
 * of it survives. The last test encodes whole settings as two processes would leave them and joins
 * them with MergeSavedMeanwhile, reading the outcome through Unpack and UnpackIDs.
 */
#include "app/ui/modules/user_properties_store.h"

#include "engine/plugins/plugin_record.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
namespace Store = Tessaline::UserPropertiesStore;
namespace Record = Tessaline::Engine::PluginRecord;

// Reads the store the way its layout says: count, then (identity, binary set) pairs.
const char kReader[] = R"(
import struct, sys
data = sys.stdin.buffer.read()
n, = struct.unpack_from('<I', data, 0)
at = 4
out = [str(n)]
for _ in range(n):
    ident, = struct.unpack_from('<Q', data, at); at += 8
    marker, subs = struct.unpack_from('<IH', data, at); at += 6
    assert marker == 730859756 and subs == 0
    count, = struct.unpack_from('<H', data, at); at += 2
    fields = []
    for _ in range(count):
        key, length = struct.unpack_from('<II', data, at); at += 8
        fields.append('%08x=%s' % (key, data[at:at + length].hex())); at += length
    out.append('%016x:%s' % (ident, ','.join(fields)))
assert at == len(data)
print(' '.join(out))
)";

// Eight digits with leading zeros, as the Python reader prints a key; the ninth character is the
// terminator.
std::string Hex8(u32 v)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

TEST(UserPropertiesStore, PacksInAscendingIdentityOrderAndReadsBack)
{
    Store::Entries entries;
    Tessaline::ModuleDatabase::Properties pad;
    Record::SetField(pad, Key("Name"), {reinterpret_cast<const u8*>("Pad"), 3});
    Tessaline::ModuleDatabase::Properties favourite;
    const u8 one = 1;
    Record::SetField(favourite, Key("Favourite"), {&one, 1});
    // Inserted out of order on purpose. The identity with its top bit set must still come last,
    // which a signed comparison would put first.
    entries.Insert(0x0123456789ABCDEFull, pad);
    entries.Insert(1, favourite);
    entries.Insert(0x8000000000000000ull, Tessaline::ModuleDatabase::Properties());

    const Array<u8> bytes = Store::Pack(entries);
    const std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    // Entries are parted by a space. "Pad" shows as its bytes 50 61 64, the empty set as nothing
    // after its colon, and the newline comes from Python's print.
    const std::string expected = "3 0000000000000001:" + Hex8(Key("Favourite").value) + "=01 0123456789abcdef:" +
                                 Hex8(Key("Name").value) + "=506164 8000000000000000:\n";
    EXPECT_EQ(Testing::PythonOutput(kReader, text), expected);

    const Store::Entries back = Store::Unpack(bytes.GetView());
    ASSERT_EQ(back.GetSize(), 3u);
    // Packing the result again compares every identity and value at once, without going through
    // the fields.
    EXPECT_EQ(Store::Pack(back), bytes.GetView());

    // An entry that runs past the bytes ends the read; what came before stays.
    const Store::Entries cut = Store::Unpack({bytes.GetData(), bytes.GetSize() - 1});
    // The last entry is the empty set: 8 bytes of identity, 6 of marker and 2 of field count. One
    // byte less cuts that count short, so the third entry is dropped and two remain.
    ASSERT_EQ(cut.GetSize(), 2u);
    EXPECT_EQ(cut.GetKey(1), 0x0123456789ABCDEFull);
    EXPECT_EQ(Store::Unpack({}).GetSize(), 0u);
    // Announces 4294967295 entries with no byte of the first one behind it, so the count alone
    // must not be believed.
    const u8 huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Store::Unpack({huge, 4}).GetSize(), 0u) << "a count past the bytes reads nothing";
}

TEST(UserPropertiesStore, IdentityListsAndThumbnailNames)
{
    const Tessaline::PluginID ids[] = {1, 0x0123456789ABCDEFull};
    const Array<u8> bytes = Store::PackIDs({ids, 2});
    // Two identities of eight bytes each, with no count in front; the second one therefore starts
    // at byte 8.
    ASSERT_EQ(bytes.GetSize(), 16u);
    EXPECT_EQ(bytes[0], 1u);
    EXPECT_EQ(bytes[8], 0xEFu) << "least significant byte first";
    Array<u8> partial(bytes.GetView());
    // Makes 17 bytes: two whole identities and one byte over.
    partial.Push(7);
    const Array<Tessaline::PluginID> back = Store::UnpackIDs(partial.GetView());
    ASSERT_EQ(back.GetSize(), 2u) << "a partial last entry is dropped";
    EXPECT_EQ(back[1], ids[1]);

    // The name is the identity in hexadecimal, lowest byte first: 1 becomes "01" followed by seven
    // "00", and an identity whose top byte alone is set ends in "ff".
    const struct
    {
        Tessaline::PluginID id;
        const wchar_t* name;
    } names[] = {{1, L"0100000000000000"},
                 {0x0123456789ABCDEFull, L"efcdab8967452301"},
                 {0xFF00000000000000ull, L"00000000000000ff"}};
    for (const auto& c : names)
    {
        const Array<wchar_t> name = Store::ThumbnailName(c.id);
        EXPECT_EQ(std::wstring(name.GetData(), name.GetSize()), c.name);
    }
}

// The program and a host's plug-in share the settings file, and the user edits modules in both.
// This process read the file, the other saved its edits meanwhile, then this one saves: the
// edits of both stay, of the modules' own values and of the thumbnails waiting to be sent.
TEST(UserPropertiesStore, EditsSavedByAnotherProcessMeanwhileStay)
{
    using Names = std::map<Tessaline::PluginID, std::string>;
    // Builds the stored form of a few modules that have just a name, so a case can be written as
    // identity and text.
    const auto packed = [](const Names& names)
    {
        Store::Entries entries;
        for (const auto& [id, name] : names)
        {
            Tessaline::ModuleDatabase::Properties set;
            Record::SetField(set, Key("Name"), {reinterpret_cast<const u8*>(name.data()), u32(name.size())});
            entries.Insert(id, set);
        }
        return Store::Pack(entries);
    };
    // Writes both settings, the modules' values and the waiting list, because the merge has to
    // treat each by its own layout.
    const auto setOf = [&](const Names& names, const std::vector<Tessaline::PluginID>& waiting, File::PropertySet& set)
    {
        Quib::Detail::StoreSetting(set, Store::kStoreKey, packed(names).GetView());
        Quib::Detail::StoreSetting(set, Store::kUploadListKey, Store::PackIDs({waiting.data(), u32(waiting.size())}).GetView());
    };
    // The merge takes the state that was read and the state the other process saved as encoded
    // bytes, but our own as a live set; this makes the encoded kind.
    const auto bytesOf = [&](const Names& names, const std::vector<Tessaline::PluginID>& waiting)
    {
        File::PropertySet set;
        setOf(names, waiting, set);
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        set.Encode(encoder);
        return bytes;
    };
    // Here read is the common starting point, and theirs and ours are what each process made of
    // it. Whatever one side left as it was read gives way to the other side's change.
    struct Case
    {
        const char* name;
        Names read, theirs, ours, expected;
        std::vector<Tessaline::PluginID> readList, theirList, ourList, expectedList;
    };
    // In the third case the list read was 1, 2. They added 3, we dropped 1 and added 4, so 2, 3, 4
    // remain: our removal holds although their copy still has the 1.
    const Case cases[] = {
        {"each names another module", {{1, "a"}}, {{1, "a"}, {2, "b"}}, {{1, "a"}, {3, "c"}}, {{1, "a"}, {2, "b"}, {3, "c"}},
         {1}, {1, 2}, {1, 3}, {1, 2, 3}},
        {"each renames one", {{1, "a"}, {2, "b"}}, {{1, "A"}, {2, "b"}}, {{1, "a"}, {2, "B"}}, {{1, "A"}, {2, "B"}},
         {}, {5}, {}, {5}},
        {"we clear one, they add", {{1, "a"}, {2, "b"}}, {{1, "a"}, {2, "b"}, {4, "d"}}, {{2, "b"}}, {{2, "b"}, {4, "d"}},
         {1, 2}, {1, 2, 3}, {2, 4}, {2, 3, 4}},
        {"both rename the same: ours is the later", {{1, "a"}}, {{1, "x"}}, {{1, "y"}}, {{1, "y"}}, {1}, {}, {1}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        File::PropertySet ours, merged;
        setOf(c.ours, c.ourList, ours);
        ASSERT_TRUE(Quib::Detail::MergeSavedMeanwhile(ours, bytesOf(c.read, c.readList).GetView(),
                                                      bytesOf(c.theirs, c.theirList).GetView(), merged));
        Names names;
        for (const auto& entry : Store::Unpack(Quib::Detail::GetSetting(merged, Store::kStoreKey)))
        {
            const auto name = Record::GetField(entry.value, Key("Name"));
            names[entry.key] = std::string(reinterpret_cast<const char*>(name.data), name.size);
        }
        EXPECT_EQ(names, c.expected);
        const Array<Tessaline::PluginID> waiting = Store::UnpackIDs(Quib::Detail::GetSetting(merged, Store::kUploadListKey));
        // Compared as a sequence, so the order of the merged list counts as well as its members.
        EXPECT_EQ(std::vector<Tessaline::PluginID>(waiting.begin(), waiting.end()), c.expectedList);
    }
}
} // namespace
