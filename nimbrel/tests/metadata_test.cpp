/*
 * Pins the byte form of item metadata and the answers that a schema's Properties element gives on
 * access and relevance. The metadata tests set typed fields on a Dynamic and compare the hex of
 * one field, or of the whole encoded chunk, with literals, with what the decoder reads back and
 * with the output of a Python script. The access tests write a Properties element as XML, parse it
 * with ParseSchema and pass it to CheckAccess or CheckRelevance.
 */
#include "nimbrel/metadata.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/core/convert.h"
#include "strova/file/xml.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;

// A missing field gives "absent" and a field without bytes gives "", so a test can tell removal
// from an empty value.
std::string FieldHex(const Data::Dynamic& metadata, Key key)
{
    const Array<u8>* field = GetField(metadata, key);
    return field ? Hex(field->GetView()) : "absent";
}

TEST(MetaDataBytes, PackedFormAndFieldEncodings)
{
    Data::Dynamic metadata;
    // Eight header bytes, least significant first: the tag 0x2B9008EC, then two 16-bit numbers, of
    // which the second counts the fields.
    EXPECT_EQ(Hex(EncodeMetaData(metadata).GetView()), "EC08902B00000000");

    const Key k("Rating");
    SetMetaData(metadata, UInt8, k, u8(7), false);
    // One field makes the count 0100. It follows as a 4-byte key, a 32-bit length of 1 and the
    // value 07. The key is taken from memory as it lies, so the expected text assumes a
    // little-endian host.
    EXPECT_EQ(Hex(EncodeMetaData(metadata).GetView()), "EC08902B00000100" + Hex({reinterpret_cast<const u8*>(&k.value), 4}) + "0100000007");

    SetMetaData(metadata, UInt32, Key("Zero"), u32(0), false);
    EXPECT_EQ(FieldHex(metadata, Key("Zero")), "00000000") << "a number is stored even when 0";

    SetMetaData(metadata, CString, Key("Name"), Array<char>("x"), false);
    SetMetaData(metadata, CString, Key("Name"), Array<char>(), false);
    EXPECT_EQ(FieldHex(metadata, Key("Name")), "absent") << "an empty text removes its field";
    SetMetaData(metadata, CString, Key("Name"), Array<char>(), true);
    EXPECT_EQ(FieldHex(metadata, Key("Name")), "") << "kept empty on request";

    TagList tags;
    tags.Push("a");
    tags.Push("bc");
    SetMetaData(metadata, Tags, Key("Tags"), tags.GetView(), false);
    // Count 02, then each tag behind its own length byte: 01 61 is "a", 02 6263 is "bc".
    EXPECT_EQ(FieldHex(metadata, Key("Tags")), "020161026263");
    SetMetaData(metadata, Tags, Key("Tags"), TagList().GetView(), false);
    EXPECT_EQ(FieldHex(metadata, Key("Tags")), "absent") << "an empty list has no bytes at all";
}

TEST(MetaDataBytes, TagsPastALengthByteAreCutTo255Bytes)
{
    std::string cut;
    for (int i = 0; i < 255; ++i)
        cut += "78"; // 'x'
    // 255 just fits the length byte. The others would wrap if only their low byte were kept: 256
    // to 0, 300 to 44, 511 to 255.
    for (std::size_t length : {255u, 256u, 300u, 511u})
    {
        const std::string longTag(length, 'x');
        TagList tags;
        tags.Push(CView(longTag.data(), static_cast<u32>(longTag.size())));
        tags.Push("bc");
        Data::Dynamic metadata;
        SetMetaData(metadata, Tags, Key("Tags"), tags.GetView(), false);
        // The second tag shows that length byte and text were cut alike: with more than 255 bytes
        // behind FF, a reader would look for "bc" in the wrong place.
        EXPECT_EQ(FieldHex(metadata, Key("Tags")), "02FF" + cut + "026263") << length;
        const Array<u8>* field = GetField(metadata, Key("Tags"));
        ASSERT_NE(field, nullptr);
        TagList back;
        Nimbrel::Detail::DecodeTags(*field, back, CView());
        ASSERT_EQ(back.GetSize(), 2u) << length;
        EXPECT_EQ(std::string(back[0].GetData(), back[0].GetSize()), std::string(255, 'x')) << length;
        EXPECT_EQ(std::string(back[1].GetData(), back[1].GetSize()), "bc") << length;
    }
}

// Labels are UTF-8: a long one is cut after its last whole character.
TEST(MetaDataBytes, LongTagsAreCutAfterAWholeCharacter)
{
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9";
    // Each accented character takes two bytes, so byte 255 would split the 128th one and the cut
    // goes back to 254, which is 127 characters. A leading "a" shifts the pairs by one: 1 + 2 *
    // 127 is 255, and the full length is used.
    for (const auto& [tag, kept] : {std::pair<std::string, u32>{accented, 254}, {"a" + accented, 255}})
    {
        TagList tags;
        tags.Push(CView(tag.data(), static_cast<u32>(tag.size())));
        Data::Dynamic metadata;
        SetMetaData(metadata, Tags, Key("Tags"), tags.GetView(), false);
        TagList back;
        Nimbrel::Detail::DecodeTags(*GetField(metadata, Key("Tags")), back, CView());
        ASSERT_EQ(back.GetSize(), 1u);
        EXPECT_TRUE(std::string(back[0].GetData(), back[0].GetSize()) == tag.substr(0, kept)) << back[0].GetSize();
    }
}

TEST(MetaDataBytes, TagListsEndWhereTheBytesEnd)
{
    // Neither the count nor a length is taken at its word: the tags read whole so far are kept and
    // reading stops. "01FF" promises one tag of 255 bytes with none behind it, and gives an empty
    // list.
    struct Case
    {
        const char* hex;
        std::vector<std::string> tags;
    } cases[] = {
        {"", {}},
        {"00", {}},
        {"020161026263", {"a", "bc"}},
        {"0301610262", {"a"}},      // the second tag's text runs past the end
        {"0501610162", {"a", "b"}}, // the count promises more than there is
        {"01FF", {}},
    };
    for (const Case& c : cases)
    {
        Array<u8> bytes;
        for (std::size_t i = 0; c.hex[i]; i += 2)
            bytes.Push(static_cast<u8>(std::stoi(std::string(c.hex + i, 2), nullptr, 16)));
        TagList list;
        Nimbrel::Detail::DecodeTags(bytes, list, CView());
        std::vector<std::string> got;
        for (CView tag : list)
            got.emplace_back(tag.GetData(), tag.GetSize());
        EXPECT_EQ(got, c.tags) << c.hex;
    }
}

// Packs (key, bytes) fields as the metadata chunk, and unpacks one into key=hex lines.
const char kPacker[] = R"(
import struct, sys
data = sys.stdin.buffer.read()
if data[:1] == b'P':
    fields = [l.split('=') for l in data[1:].decode().split()]
    fields.sort(key=lambda f: int(f[0]))
    out = struct.pack('<IHH', 0x2B9008EC, 0, len(fields))
    for key, value in fields:
        raw = bytes.fromhex(value)
        out += struct.pack('<II', int(key), len(raw)) + raw
    sys.stdout.write(out.hex().upper())
else:
    tag, subs, n = struct.unpack_from('<IHH', data, 0)
    assert tag == 0x2B9008EC and subs == 0
    at = 8
    for _ in range(n):
        key, length = struct.unpack_from('<II', data, at)
        print('%d=%s' % (key, data[at + 8:at + 8 + length].hex().upper()))
        at += 8 + length
)";

TEST(MetaDataBytes, AgreeWithAnIndependentPacker)
{
    Data::Dynamic metadata;
    SetMetaData(metadata, CString, Key("Name"), Array<char>("Pad"), false);
    SetMetaData(metadata, UInt64, Key("Size"), u64(0x0102030405060708ull), false);
    TagList tags;
    tags.Push("warm");
    SetMetaData(metadata, Tags, Key("Tags"), tags.GetView(), false);

    // The leading P asks the script to pack. A chunk starts with the byte EC instead, which sends
    // the same script down its unpacking branch.
    std::string request = "P";
    std::string expectedLines;
    // The script sorts by key before it packs, while these lines keep the order of GetEntries.
    // Both comparisons below can hold only if the entries are iterated, and encoded, by ascending
    // key.
    for (const auto& entry : metadata.GetEntries())
    {
        const auto& bytes = static_cast<const File::ByteArray&>(*entry.value.GetObject()).GetValue();
        request += " " + std::to_string(entry.key.GetKey().value) + "=" + Hex(bytes.GetView());
        expectedLines += std::to_string(entry.key.GetKey().value) + "=" + Hex(bytes.GetView()) + "\n";
    }
    Testing::PythonRun packed = Testing::RunPython(kPacker, request);
    ASSERT_EQ(packed.status, 0) << packed.err << " (install python3)";
    Array<u8> ours = EncodeMetaData(metadata);
    EXPECT_EQ(Hex(ours.GetView()), packed.out) << "our bytes are the packer's";

    std::string raw(reinterpret_cast<const char*>(ours.GetData()), ours.GetSize());
    Testing::PythonRun unpacked = Testing::RunPython(kPacker, raw);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, expectedLines);

    std::string theirs;
    for (std::size_t i = 0; i < packed.out.size(); i += 2)
        theirs.push_back(static_cast<char>(std::stoi(packed.out.substr(i, 2), nullptr, 16)));
    // The way back: the packer's bytes, not our own, go through the decoder. The number comes out
    // least significant byte first, and the tag list as count 01, length 04 and "warm".
    Reference<Data::Dynamic> back = DecodeMetaData(Bytes(theirs).GetView());
    EXPECT_EQ(FieldHex(*back, Key("Name")), "506164");
    EXPECT_EQ(FieldHex(*back, Key("Size")), "0807060504030201");
    EXPECT_EQ(FieldHex(*back, Key("Tags")), "01047761726D");
}

// The "Properties" element of the document.
Reference<Data::Dynamic> Element(const std::string& xml)
{
    Reference<Data::Dynamic> document = ParseSchema(xml);
    // The child is a part of `document`, whose Reference ends with this function, so it is
    // returned in a Reference of its own.
    return Reference<Data::Dynamic>(const_cast<Data::Dynamic*>(&File::XML::GetChildByTag(*document, kProperties)));
}

Reference<Data::Dynamic> Description(const std::string& read, const std::string& write, const std::string& admin)
{
    return Element("<Properties read=\"" + read + "\" write=\"" + write + "\" admin=\"" + admin + "\"/>");
}

TEST(RepositoryAccess, ListsNameUsersAndNobodyElse)
{
    // Ten digits is the limit on a piece, leading zeros included: 0000000007 names user 7 and
    // 00000000007 nobody. 4294967297 is 2^32 + 1 and would wrap to user 1, hence that user in its
    // row. Level 3 is refused even where the read list admits everyone.
    struct Case
    {
        const char *read, *write, *admin;
        u32 user;
        AccessLevel level;
        bool granted;
    } cases[] = {
        {"", "", "", 5, kRead, true},        // an empty read list admits everyone
        {"", "", "", 0, kRead, true},        // even nobody
        {"", "", "", 5, kWrite, false},      // empty write and admin lists admit nobody
        {"", "", "", 5, kAdmin, false},
        {"1", "", "7", 7, kRead, true},      // an admin may read
        {"1", "", "7", 7, kWrite, true},     // and write
        {"1", "", "7", 7, kAdmin, true},
        {"1", "12;;34", "", 0, kWrite, false}, // an empty piece never admits user 0
        {"1", "12;x;34", "", 0, kWrite, false},
        {"1", "12;;34", "", 34, kWrite, true},
        {"0", "0", "0", 0, kRead, false},    // user 0 is in no list
        {"1", "12a", "", 12, kWrite, false}, // a piece that is not a number names nobody
        {"1", "2", "", 3, kRead, false},
        {"1", "4000000000", "", 4000000000u, kWrite, true}, // ten digits fit 32 bits
        {"1", "4294967295", "", 4294967295u, kWrite, true},
        {"1", "04000000000", "", 4000000000u, kWrite, false}, // eleven digits name nobody
        {"1", "00000000007", "", 7, kWrite, false},
        {"1", "0000000007", "", 7, kWrite, true},
        {"1", "4294967297", "", 1, kWrite, false}, // past 32 bits, not wrapped
        {"", "", "", 5, static_cast<AccessLevel>(3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAccess(*Description(c.read, c.write, c.admin), c.user, c.level), c.granted)
            << c.read << "|" << c.write << "|" << c.admin << " user " << c.user << " level " << c.level;
}

TEST(RepositoryAccess, RelevanceByClientKey)
{
    Reference<Data::Dynamic> description = Element("<Properties relevance=\"A;B\"/>");
    EXPECT_TRUE(CheckRelevance(*description, Key("B")));
    EXPECT_FALSE(CheckRelevance(*description, Key("C")));
    // With an empty piece in the list the default key passes, whereas an empty piece in an access
    // list never admits user 0.
    EXPECT_TRUE(CheckRelevance(*Element("<Properties relevance=\"A;;B\"/>"), Key()));
}
} // namespace
} // namespace NimbrelTest
