#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"

namespace Strova::File::PropertySheet
{
using TextView = ArrayViewOfType<const char>;
using TextObject = ObjectOf<Array<char>>;
using BytesObject = ObjectOf<Array<u8>>;

// The names every key map starts with, in the order they are registered.
extern const TextView kKeymapDefaults[4];

// The key-mapped node model of sheets and XML trees. Names are stored as their keys; the
// root's "keymap" child keeps the texts of the names by key so that writers can print them.
class Format
{
public:
    // The root's key map, made when missing, holding the default names only.
    static Data::Dynamic& InitaliseKeyMap(Data::Dynamic& root);
    // The later of two names with one key wins.
    static Key RegisterKey(Data::Dynamic& keymap, TextView name);
    // Stores the child under the name's key, replacing what was there.
    static Data::Dynamic& AddChild2(Data::Dynamic& keymap, Data::Dynamic& parent, TextView name,
                                    Data::Dynamic& child);
    // Stores the child after the largest child key present (0 in an empty parent), with its
    // name, when it has one, in its "id" text. The name is not registered. Nothing is stored
    // when the largest key is 0xFFFFFFFF. A child at skip does not count.
    static Data::Dynamic& AddChildOrdered2(Data::Dynamic& keymap, Data::Dynamic& parent, TextView name,
                                           Data::Dynamic& child, const Data::Dynamic* skip = nullptr);
    // The caller's array receives the attribute's previous contents.
    static void SetAttribute(Data::Dynamic& keymap, Data::Dynamic& node, TextView name, Array<char>&& text);
    static void SetBinary(Data::Dynamic& keymap, Data::Dynamic& node, TextView name, Array<u8>&& bytes);

    // The text attribute under the key, or null.
    static const TextObject* FindText(const Data::Dynamic& node, Key key);
    // The child node under the key, or null.
    static Data::Dynamic* FindChild(const Data::Dynamic& node, Key key);
};
} // namespace Strova::File::PropertySheet
