#include "app/ui/modules/user_properties_store.h"

#include "engine/plugins/plugin_record.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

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
    entries.Insert(0x0123456789ABCDEFull, pad);
    entries.Insert(1, favourite);
    entries.Insert(0x8000000000000000ull, Tessaline::ModuleDatabase::Properties());

    const Array<u8> bytes = Store::Pack(entries);
    const std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    const std::string expected = "3 0000000000000001:" + Hex8(Key("Favourite").value) + "=01 0123456789abcdef:" +
                                 Hex8(Key("Name").value) + "=506164 8000000000000000:\n";
    EXPECT_EQ(Testing::PythonOutput(kReader, text), expected);

    const Store::Entries back = Store::Unpack(bytes.GetView());
    ASSERT_EQ(back.GetSize(), 3u);
    EXPECT_EQ(Store::Pack(back), bytes.GetView());

    // An entry that runs past the bytes ends the read; what came before stays.
    const Store::Entries cut = Store::Unpack({bytes.GetData(), bytes.GetSize() - 1});
    ASSERT_EQ(cut.GetSize(), 2u);
    EXPECT_EQ(cut.GetKey(1), 0x0123456789ABCDEFull);
    EXPECT_EQ(Store::Unpack({}).GetSize(), 0u);
    const u8 huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Store::Unpack({huge, 4}).GetSize(), 0u) << "a count past the bytes reads nothing";
}

TEST(UserPropertiesStore, IdentityListsAndThumbnailNames)
{
    const Tessaline::PluginID ids[] = {1, 0x0123456789ABCDEFull};
    const Array<u8> bytes = Store::PackIDs({ids, 2});
    ASSERT_EQ(bytes.GetSize(), 16u);
    EXPECT_EQ(bytes[0], 1u);
    EXPECT_EQ(bytes[8], 0xEFu) << "least significant byte first";
    Array<u8> partial(bytes.GetView());
    partial.Push(7);
    const Array<Tessaline::PluginID> back = Store::UnpackIDs(partial.GetView());
    ASSERT_EQ(back.GetSize(), 2u) << "a partial last entry is dropped";
    EXPECT_EQ(back[1], ids[1]);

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
} // namespace
