// Reads outside bytes as XML. When the document reads cleanly and its names are plain XML
// names, what is written reads back cleanly and is written again byte for byte.
#include "strova/file/key_map.h"
#include "strova/file/xml.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;
using File::PropertySheet::TextObject;

namespace
{
Reference<Data::Dynamic> NewTree()
{
    return Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
}

// Digits, '-', '.' and ':' count only after the first character, so "a1" is plain and "1a" is not.
// Bytes from 0x80 up pass anywhere, which lets UTF-8 names through without decoding them.
bool IsPlainName(ArrayViewOfType<const char> name)
{
    if (name.Empty()) return false;
    for (u32 i = 0; i < name.size; ++i)
    {
        // Where char is signed, a byte such as 0xC3 is negative and would fail the test against
        // 0x80 without this cast.
        u8 c = static_cast<u8>(name.data[i]);
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':')))
            return false;
    }
    return true;
}

// Tags and attribute names a writer of XML can write as they are.
bool HasPlainNames(const Data::Dynamic& node, const Data::Dynamic& keymap, bool root)
{
    const u32 dynamicIndex = Data::Detail::TypeIndexOf<Data::Dynamic>();
    for (const auto& entry : node.GetEntries())
    {
        Key key = entry.key.GetKey();
        if (entry.key.GetTypeIndex() == dynamicIndex)
        {
            // Directly under the root this child is the table of names, not an element. Deeper
            // down, a child with the same key is checked like any other.
            if (root && key == Key("keymap")) continue;
            const auto& child = static_cast<const Data::Dynamic&>(*entry.value.GetObject());
            if (!IsPlainName(File::XML::GetTag(child).GetView()) || !HasPlainNames(child, keymap, false))
                return false;
        }
        else if (!root && entry.key.GetTypeIndex() == TextObject::GetTypeIndex() && key != Key("type"))
        {
            // The node stores only an attribute's key, so its spelling has to come from the table.
            // A key with no entry there passes.
            const TextObject* name = File::PropertySheet::Format::FindText(keymap, key);
            if (name && !IsPlainName(name->GetValue().GetView())) return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    File::ErrorHandler errors;
    Reference<Data::Dynamic> first = NewTree();
    bool clean =
        File::xmlimpl.OnUnpack(ArrayViewOfType<const u8>(data, static_cast<u32>(size)), *first, errors);
    // Writing happens before the clean test, so trees left by a failed reading go through the
    // writer too.
    Array<u8> written;
    File::xmlimpl.OnPack(*first, written);
    const Data::Dynamic* keymap = File::PropertySheet::Format::FindChild(*first, Key("keymap"));
    // The null test has to come before the table is dereferenced for the name check.
    if (!clean || !keymap || !HasPlainNames(*first, *keymap, true)) return 0;
    Reference<Data::Dynamic> second = NewTree();
    if (!File::xmlimpl.OnUnpack(written.GetView(), *second, errors)) std::abort();
    Array<u8> again;
    File::xmlimpl.OnPack(*second, again);
    // Sizes are compared first, so memcmp never runs past the shorter buffer, and it is not called
    // at all for empty output.
    if (again.GetSize() != written.GetSize() ||
        (written.GetSize() && std::memcmp(again.GetData(), written.GetData(), written.GetSize()) != 0))
        std::abort();
    return 0;
}
