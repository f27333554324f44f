/*
 * Checks how the user's values are told apart from a plug-in's registry record and how both are
 * put into one information document. Scan makes the record the tests start from. ChangedValues is
 * given an edited copy of it and should return just the differences, while MakeInfo is given the
 * record, the user's set and the bytes of a thumbnail file. The small readers look into the
 * resulting tree by key.
 */
#include "app/ui/modules/user_properties.h"

#include "engine/plugins/plugin_record.h"
#include "strova/file/key_map.h"
#include "strova/glx/bitmap_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace Strova;
namespace UP = Tessaline::UserProperties;
namespace Record = Tessaline::Engine::PluginRecord;
using Sheet = File::PropertySheet::Format;
using Properties = UP::Properties;

void SetText(Properties& set, Key key, const std::string& text)
{
    Record::SetField(set, key, {reinterpret_cast<const u8*>(text.data()), u32(text.size())});
}

Properties Scan()
{
    Properties record;
    // The path is passed with its length of 21 characters, which has to follow any change to the
    // text.
    Record::SetPath(record, {L"/usr/lib/vst/Synth.so", 21});
    Record::SetU32(record, UP::kFormat, Tessaline::Engine::kFormatVST2.value);
    const u8 id[] = {0xAB, 0x01, 0x00, 0x7F};
    Record::SetField(record, UP::kPluginID, {id, 4});
    SetText(record, UP::kVendor, "Acme");
    SetText(record, UP::kName, "Synth");
    Record::SetU32(record, UP::kFlags, 1);
    return record;
}

std::string Text(const Data::Dynamic& node, const char* name)
{
    const File::PropertySheet::TextObject* text = Sheet::FindText(node, Key(std::string_view(name)));
    return text ? std::string(text->GetValue().GetData(), text->GetValue().GetSize()) : "<none>";
}

std::string ChildValue(const Data::Dynamic& root, const char* name)
{
    const Data::Dynamic* child = Sheet::FindChild(root, Key(std::string_view(name)));
    return child ? Text(*child, "value") : "<none>";
}

// Entries are keyed by type as well as name, so counting one type tells how many texts or child
// nodes a document has.
u32 Count(const Data::Dynamic& node, u32 type)
{
    u32 n = 0;
    for (const auto& entry : node.GetEntries())
        n += entry.key.GetTypeIndex() == type ? 1u : 0u;
    return n;
}

TEST(UserProperties, OnlyValuesThatDifferFromTheRegistryAreKept)
{
    const Properties registry = Scan();
    const struct
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*edit)(Properties&);
        bool hasName;
        bool hasCategory;
    } cases[] = {
        {"the registry's own values", [](Properties&) {}, false, false},
        {"the registry's name", [](Properties& p) { SetText(p, UP::kName, "Synth"); }, false, false},
        {"another name", [](Properties& p) { SetText(p, UP::kName, "Synth "); }, true, false},
        {"a new category", [](Properties& p) { SetText(p, UP::kCategory, "Keys"); }, false, true},
        {"another path", [](Properties& p) { Record::SetPath(p, {L"/x/Other.so", 11}); }, false, false},
    };
    for (const auto& c : cases)
    {
        // Each case edits a fresh copy, so all it leaves alone equals the registry's values and
        // must drop out. A trailing space, "Synth " against "Synth", is already a difference.
        Properties given = Scan();
        c.edit(given);
        const Properties kept = UP::ChangedValues(registry, given);
        EXPECT_EQ(Record::GetField(kept, UP::kName).size != 0, c.hasName) << c.what;
        EXPECT_EQ(Record::GetField(kept, UP::kCategory).size != 0, c.hasCategory) << c.what;
        EXPECT_EQ(Record::GetField(kept, UP::kPath).size, 0u) << c.what << ": the path is never kept";
        // The total catches any other field that slipped through, such as the format or the flags.
        EXPECT_EQ(kept.GetEntries().GetSize(), (c.hasName ? 1u : 0u) + (c.hasCategory ? 1u : 0u)) << c.what;
    }
}

TEST(UserProperties, InformationDocument)
{
    const u32 textType = File::PropertySheet::TextObject::GetTypeIndex();
    const u32 nodeType = Data::Detail::TypeIndexOf<Data::Dynamic>();
    Reference<Data::Dynamic> bare = UP::MakeInfo(0x0123456789ABCDEFull, Scan(), Properties(), {});
    // The seven texts are the ones checked by name below; an eighth would show up here.
    EXPECT_EQ(Count(*bare, textType), 7u);
    EXPECT_EQ(Count(*bare, nodeType), 1u) << "the key map alone";
    // The identity is written lowest byte first, so 0x0123456789ABCDEF starts with "ef".
    EXPECT_EQ(Text(*bare, "internalid"), "efcdab8967452301");
    EXPECT_EQ(Text(*bare, "format"), "VST2");
    EXPECT_EQ(Text(*bare, "pluginid"), "ab01007f");
    EXPECT_EQ(Text(*bare, "vendor"), "Acme");
    EXPECT_EQ(Text(*bare, "name"), "Synth");
    EXPECT_EQ(Text(*bare, "filename"), "Synth.so");
    EXPECT_EQ(Text(*bare, "instrument"), "true");

    Properties user;
    SetText(user, UP::kName, "My Synth");
    SetText(user, UP::kCategory, "");
    // Three 16-bit numbers make the 6 bytes stored below. 1024 does not fit in one byte, so
    // reading them as bytes would fail.
    const u16 favourites[] = {3, 17, 1024};
    Record::SetField(user, UP::kFavouriteParameters, {reinterpret_cast<const u8*>(favourites), 6});
    Record::SetU32(user, UP::kImage, UP::kCustom.value);
    // Two by two pixels of four bytes give the 16 bytes that follow, with values 0, 16, 32 up to
    // 240.
    System::BitmapInfo info{2, 2, 2, 1};
    u8 pixels[16];
    for (u32 i = 0; i < 16; ++i)
        pixels[i] = u8(i * 16);
    // The thumbnail goes in as an encoded GLX file, while the document must carry it as a PNG in
    // hexadecimal digits.
    const Array<u8> file = RAZ::Detail::EncodeGLX(info, {pixels, 16});
    Reference<Data::Dynamic> full = UP::MakeInfo(1, Scan(), user, file.GetView());
    EXPECT_EQ(ChildValue(*full, "Name"), "My Synth");
    EXPECT_EQ(ChildValue(*full, "Vendor"), "<none>");
    EXPECT_EQ(ChildValue(*full, "Category"), "<none>") << "an empty text gives no child";
    EXPECT_EQ(ChildValue(*full, "FavouriteParameters"), "3,17,1024");
    const std::string hex = ChildValue(*full, "Image");
    ASSERT_GT(hex.size(), 16u);
    EXPECT_EQ(hex.substr(0, 16), "89504e470d0a1a0a") << "a PNG file";
    Array<u8> png;
    // Two digits make one byte, so "89" becomes 0x89.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        png.Push(u8(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const auto decoded = RAZ::Detail::DecodePNG(png.GetView(), 1);
    // Every byte must come back unchanged, so the way from GLX through PNG may lose nothing.
    EXPECT_EQ(decoded.Get<1>(), ArrayViewOfType<const u8>(pixels, 16));

    // The "Image" property without a thumbnail file adds nothing.
    EXPECT_EQ(ChildValue(*UP::MakeInfo(1, Scan(), user, {}), "Image"), "<none>");
}
} // namespace
