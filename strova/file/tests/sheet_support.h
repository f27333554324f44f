/*
 * Turns property trees, error records and fixture files into plain values that tests can compare.
 * Dump finds the key map under the root and hands it to DumpInto, which walks the tree recursively
 * and writes one text for it, so two trees are compared by comparing strings. Errors collects the
 * records a reader reports, and Record builds the bytes such a record should have. Bytes and
 * String convert between standard strings and the library's views and arrays.
 */
#pragma once
#include "strova/core/array.h"
#include "strova/data/dynamic.h"
#include "strova/file/format.h"
#include "strova/file/key_map.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace SheetTesting
{
using namespace Strova;
using Dynamic = Data::Dynamic;

// The view doesn't own the characters: text must outlive it, and a temporary string lasts only to
// the end of the full expression.
inline ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size()));
}

// Copies by length, so zero bytes inside the text are kept.
inline std::string String(ArrayViewOfType<const char> text) { return std::string(text.data, text.size); }
inline std::string String(const Array<u8>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// Keeps every record it is handed.
class Errors : public File::ErrorHandler
{
public:
    void OnError(ArrayViewOfType<const u8> record) const override
    {
        // Copies the bytes, so what is kept doesn't depend on how long the caller's view stays
        // valid.
        records.emplace_back(record.begin(), record.end());
    }
    // Mutable because OnError is const in the interface but has to add to the list.
    mutable std::vector<std::vector<u8>> records;
};

// The record form: u32 line, u16 byte count, message bytes, little-endian.
inline std::vector<u8> Record(u32 line, const std::string& message)
{
    std::vector<u8> record(6 + message.size());
    std::memcpy(record.data(), &line, 4);
    u16 size = u16(message.size());
    std::memcpy(record.data() + 4, &size, 2);
    std::memcpy(record.data() + 6, message.data(), message.size());
    return record;
}

inline Reference<Dynamic> NewTree()
{
    return Reference<Dynamic>(new (*Strova::Detail::kStandardAllocator) Dynamic());
}

// The index of the object class that wraps a T, which is what the type part of an entry's address
// is compared with.
template <class T> u32 IndexOf() { return ObjectOf<T>::GetTypeIndex(); }

// A canonical text of a tree: every entry in address order with its class, its key (and the
// name the root's key map gives it) and its value. The key map itself and its alias are left
// out: readers rebuild them.
inline void DumpInto(const Dynamic& node, const Dynamic& keymap, bool root, std::ostringstream& out)
{
    const u32 dynamicIndex = Data::Detail::TypeIndexOf<Dynamic>();
    out << "{";
    for (const auto& entry : node.GetEntries())
    {
        u32 type = entry.key.GetTypeIndex();
        Key key = entry.key.GetKey();
        // Only the root's map is skipped, both as a direct child and as a reference. A nested
        // entry with the same key is ordinary data and is written out.
        if (root && key == Key("keymap") &&
            (type == dynamicIndex || type == Data::Detail::TypeIndexOf<Reference<Dynamic>>()))
            continue;
        const Object& object = *entry.value.GetObject();
        out << " " << key.value;
        // Names come from the root's map at every depth; a key without a name is written as its
        // number only. An s32 of 5 under key 7 named "w" becomes 7'w'=I5.
        if (const auto* name = File::PropertySheet::Format::FindText(keymap, key))
            out << "'" << String(name->GetValue().GetView()) << "'";
        out << "=";
        if (type == dynamicIndex)
            DumpInto(static_cast<const Dynamic&>(object), keymap, false, out);
        else if (type == IndexOf<Array<char>>())
            out << "T\"" << String(static_cast<const ObjectOf<Array<char>>&>(object).GetValue().GetView())
                << "\"";
        else if (type == IndexOf<Array<Array<char>>>())
        {
            // A separator follows every element, so an empty array, T[], differs from one holding
            // a single empty text, T["",].
            out << "T[";
            for (const auto& text : static_cast<const ObjectOf<Array<Array<char>>>&>(object).GetValue())
                out << "\"" << String(text.GetView()) << "\",";
            out << "]";
        }
        else if (type == IndexOf<s32>())
            out << "I" << static_cast<const ObjectOf<s32>&>(object).GetValue();
        else if (type == IndexOf<Array<s32>>())
        {
            out << "I[";
            for (s32 v : static_cast<const ObjectOf<Array<s32>>&>(object).GetValue())
                out << v << ",";
            out << "]";
        }
        else if (type == IndexOf<float>() || type == IndexOf<Array<float>>())
        {
            // Floats are written as their bits, so 1.0 is 3f800000, 0 and -0 differ, and no
            // rounding can hide a difference. The stream goes back to decimal each time, or later
            // numbers would come out in hex.
            auto bits = [&](float f)
            {
                u32 b;
                std::memcpy(&b, &f, 4);
                out << std::hex << b << std::dec;
            };
            if (type == IndexOf<float>())
            {
                out << "F";
                bits(static_cast<const ObjectOf<float>&>(object).GetValue());
            }
            else
            {
                out << "F[";
                for (float f : static_cast<const ObjectOf<Array<float>>&>(object).GetValue())
                    bits(f), out << ",";
                out << "]";
            }
        }
        else if (type == IndexOf<Key>())
            out << "K" << static_cast<const ObjectOf<Key>&>(object).GetValue().value;
        else if (type == IndexOf<Array<Key>>())
        {
            out << "K[";
            for (Key k : static_cast<const ObjectOf<Array<Key>>&>(object).GetValue())
                out << k.value << ",";
            out << "]";
        }
        else if (type == IndexOf<Array<u8>>())
        {
            out << "B";
            for (u8 b : static_cast<const ObjectOf<Array<u8>>&>(object).GetValue())
                out << int(b) << ".";
        }
        else if (type == IndexOf<Array<Array<u8>>>())
        {
            out << "B[";
            for (const auto& bytes : static_cast<const ObjectOf<Array<Array<u8>>>&>(object).GetValue())
            {
                for (u8 b : bytes)
                    out << int(b) << ".";
                out << ",";
            }
            out << "]";
        }
        else if (type == IndexOf<Array<Reference<Dynamic>>>())
        {
            out << "D[";
            for (const auto& element :
                 static_cast<const ObjectOf<Array<Reference<Dynamic>>>&>(object).GetValue())
                DumpInto(*element, keymap, false, out), out << ",";
            out << "]";
        }
        else
            out << "?" << type;
    }
    out << " }";
}

inline std::string Dump(const Dynamic& root)
{
    const Dynamic* keymap = File::PropertySheet::Format::FindChild(root, Key("keymap"));
    std::ostringstream out;
    // Without a key map the null instance stands in, so the lookups still work and simply find no
    // names. An empty tree gives "{ }".
    DumpInto(root, keymap ? *keymap : *Strova::Detail::NullInstance<Dynamic>::instance, true, out);
    return out.str();
}

inline std::string ReadFixture(const std::string& name)
{
    // Opened in binary so that line endings reach the test exactly as they are stored.
    std::ifstream in(std::string(Testing::SourceDir()) + "/strova/file/tests/text_formats/" + name,
                     std::ios::binary);
    // A missing file is recorded as a failure but doesn't stop the test, which goes on with an
    // empty string.
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace SheetTesting
