/*
 * Works out which property values differ from a known baseline, and builds the information
 * document for one plug-in. Both jobs read properties as byte arrays looked up by key, and treat
 * an entry of another type as absent. In the document, scanned facts become attributes of the
 * root, while the user's own edits become child nodes with a "value" attribute. Binary data is
 * written as hex text. The key map set up on the root has to exist before any attribute or child
 * is added, because each of those calls takes it.
 */
#include "app/ui/modules/user_properties.h"

#include "app/ui/modules/user_properties_store.h"
#include "engine/plugins/plugin_record.h"
#include "strova/core/convert.h"
#include "strova/file/key_map.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/bitmap_codecs.h"

#include <cstring>

namespace Tessaline::UserProperties
{
using namespace Strova;
using Sheet = File::PropertySheet::Format;
using CView = ArrayViewOfType<const char>;
namespace Record = Engine::PluginRecord;

namespace
{
// Returns a pointer into the set's own object, not a copy, so it must not be used after that entry
// is removed or replaced. Null covers both a missing entry and one of another type; found starts
// as null so that a failed query reads as missing.
const Array<u8>* ByteArrayAt(const Data::Dynamic& set, Key key)
{
    Object* found = nullptr;
    set.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), key), found);
    return found && found->Is<File::ByteArray>() ? &static_cast<File::ByteArray*>(found)->GetValue() : nullptr;
}

// Writes two lowercase digits per byte, high half first: 0x3F becomes "3f". Empty input gives
// empty text.
Array<char> Hex(ArrayViewOfType<const u8> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    Array<char> text;
    for (u8 b : bytes)
    {
        text.Push(kDigits[b >> 4]);
        text.Push(kDigits[b & 15]);
    }
    return text;
}

// Copies the bytes unchanged, with no encoding conversion.
Array<char> TextOf(ArrayViewOfType<const u8> bytes)
{
    return Array<char>(CView(reinterpret_cast<const char*>(bytes.data), bytes.size));
}

// A child named like the key, its "value" the user's text, when there is one.
void AddString(Data::Dynamic& keymap, Data::Dynamic& root, const Properties& user, Key key, CView name)
{
    const Array<u8>* text = ByteArrayAt(user, key);
    if (!text || text->Empty()) return;
    Reference<Data::Dynamic> child(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Sheet::SetAttribute(keymap, *child, "value", TextOf(text->GetView()));
    Sheet::AddChild2(keymap, root, name, *child);
}
} // namespace

// Keeps the entries of given that are new or differ from registry. With name "A" in both and
// vendor "B" against "C", only vendor "B" is returned. Entries present only in registry are not
// reported, so a removal leaves no trace in the result.
Properties ChangedValues(const Properties& registry, const Properties& given)
{
    Properties changed;
    const u32 type = File::ByteArray::GetTypeIndex();
    for (const auto& entry : given.GetEntries())
    {
        if (entry.key.GetTypeIndex() != type || !entry.value->Is<File::ByteArray>()) continue;
        const Array<u8>& bytes = static_cast<File::ByteArray&>(*entry.value).GetValue();
        const Array<u8>* known = ByteArrayAt(registry, entry.key.GetKey());
        // The value must be known and equal to be skipped; an unknown key counts as changed even
        // when its bytes are empty.
        if (known && *known == bytes.GetView()) continue;
        Record::SetField(changed, entry.key.GetKey(), bytes.GetView());
    }
    // The path is taken out even if it differs, so it can never be stored as a user edit.
    changed.OnRemoveObject(Address(type, kPath));
    return changed;
}

Reference<Data::Dynamic> MakeInfo(PluginID id, const Properties& scanRecord, const Properties& user,
                                  ArrayViewOfType<const u8> thumbnailFile)
{
    Reference<Data::Dynamic> document(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Data::Dynamic& root = *document;
    Data::Dynamic& keymap = Sheet::InitaliseKeyMap(root);

    // The identifier is the same string that names the thumbnail file, so changing that naming
    // also changes this attribute.
    const Array<wchar_t> name = UserPropertiesStore::ThumbnailName(id);
    Sheet::SetAttribute(keymap, root, "internalid", ToCString(name.GetView()));
    const u32 format = Record::GetFormat(scanRecord);
    // Any other format still gets the attribute, with empty text.
    Sheet::SetAttribute(keymap, root, "format",
                        Array<char>(format == Engine::kFormatVST3.value   ? CView("VST3")
                                    : format == Engine::kFormatVST2.value ? CView("VST2")
                                                                          : CView()));
    Sheet::SetAttribute(keymap, root, "pluginid", Hex(Record::GetField(scanRecord, kPluginID)));
    Sheet::SetAttribute(keymap, root, "vendor", TextOf(Record::GetField(scanRecord, kVendor)));
    Sheet::SetAttribute(keymap, root, "name", TextOf(Record::GetField(scanRecord, kName)));
    const Array<wchar_t> path = Record::GetPath(scanRecord);
    Array<char> filename;
    // Only the file name goes into the document, not its folder; it is converted from wide
    // characters to UTF-8.
    EncodeUTF8(File::SplitFilename(path.GetView()).Get<1>(), filename);
    Sheet::SetAttribute(keymap, root, "filename", std::move(filename));
    // Only the lowest flag bit counts: flags 5 gives "true", flags 4 gives "false".
    const bool instrument = (Record::GetU32(scanRecord, kFlags) & 1u) != 0;
    Sheet::SetAttribute(keymap, root, "instrument", Array<char>(instrument ? CView("true") : CView("false")));

    AddString(keymap, root, user, kVendor, "Vendor");
    AddString(keymap, root, user, kName, "Name");
    AddString(keymap, root, user, kCategory, "Category");

    if (const Array<u8>* numbers = ByteArrayAt(user, kFavouriteParameters); numbers && numbers->GetSize() >= 2)
    {
        Array<char> text;
        // The array holds 16-bit numbers back to back. The bound at + 2 ignores an odd last byte,
        // so 5 bytes give two numbers.
        for (u32 at = 0; at + 2 <= numbers->GetSize(); at += 2)
        {
            u16 number = 0;
            // Copying avoids an unaligned read and uses the machine's byte order; on a
            // little-endian machine the bytes 1, 0, 44, 1 become "1,300".
            std::memcpy(&number, numbers->GetData() + at, 2);
            if (!text.Empty()) text.Push(',');
            text.Push(ToCString(static_cast<u32>(number)).GetView());
        }
        Reference<Data::Dynamic> child(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        Sheet::SetAttribute(keymap, *child, "value", std::move(text));
        Sheet::AddChild2(keymap, root, "FavouriteParameters", *child);
    }

    const Array<u8>* image = ByteArrayAt(user, kImage);
    // The stored image value only decides whether a picture is included; the pixels come from the
    // thumbnail file. Both must be non-empty, so a leftover file without the edit is not exported.
    if (image && !image->Empty() && !thumbnailFile.Empty())
    {
        const RAZ::Detail::DecodedBitmap bitmap = RAZ::Detail::DecodeGLX(thumbnailFile);
        const Array<u8> png = RAZ::Detail::EncodePNG(bitmap.Get<0>(), bitmap.Get<1>().GetView(), true);
        Reference<Data::Dynamic> child(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        // Hex doubles the size: a PNG of 1000 bytes becomes 2000 characters.
        Sheet::SetAttribute(keymap, *child, "value", Hex(png.GetView()));
        Sheet::AddChild2(keymap, root, "Image", *child);
    }
    return document;
}
} // namespace Tessaline::UserProperties
