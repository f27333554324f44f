/*
 * Builds and searches property trees whose entries are addressed by a type index and a key. A
 * name's key is its Djb2 hash, so a table node under the root keeps the text for each key.
 * InitaliseKeyMap prepares that table, and the functions that add named children or attributes
 * register the name in it before storing under the key that comes back. Ordered children take
 * running numbers as keys instead, and the Find functions look entries up without creating them.
 */
#include "strova/file/key_map.h"

#include "strova/core/key.h"
#include "strova/file/log.h"

namespace Strova::File::PropertySheet
{
namespace
{
using Dynamic = Data::Dynamic;

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }

Key KeyOf(TextView name) { return Key(Djb2(std::string_view(name.data, name.size))); }

// The caller holds it too: a node that keeps nothing (the null table) lets it go at once.
template <class Holder> Reference<Holder, false> AquireHolder(Dynamic& node, Key key)
{
    Address address(Holder::GetTypeIndex(), key);
    Object* found = nullptr;
    node.OnQueryObject(address, found);
    // The address asks for the holder's own type index, which is what makes this cast valid.
    // Reusing the holder means that setting a value twice overwrites it in place.
    if (found) return Reference<Holder, false>(static_cast<Holder*>(found));
    Reference<Holder, false> made(new (*Strova::Detail::kStandardAllocator) Holder());
    Reference<Object> stored(made.Get());
    node.OnStoreObject(address, std::move(stored));
    return made;
}

void Store(Dynamic& parent, Key key, Dynamic& child)
{
    Reference<Object> stored(&child);
    parent.OnStoreObject(Address(DynamicIndex(), key), std::move(stored));
}
} // namespace

const TextView kKeymapDefaults[4] = {TextView("keymap"), TextView("id"), TextView("type"), TextView("tag")};

// An existing table node is kept but its texts are cleared, so names from earlier use do not
// linger; the defaults are then put back. The returned reference relies on the root holding the
// table.
Dynamic& Format::InitaliseKeyMap(Dynamic& root)
{
    Dynamic* keymap = FindChild(root, Key("keymap"));
    if (!keymap)
    {
        keymap = new (*Strova::Detail::kStandardAllocator) Dynamic();
        Store(root, Key("keymap"), *keymap);
    }
    keymap->RemoveAll(TextObject::GetTypeIndex());
    for (TextView name : kKeymapDefaults)
        RegisterKey(*keymap, name);
    return *keymap;
}

// Registering a name again rewrites the same text. Two names with equal hashes share one key, and
// the later text stands.
Key Format::RegisterKey(Dynamic& keymap, TextView name)
{
    Key key = KeyOf(name);
    AquireHolder<TextObject>(keymap, key)->GetValue() = name;
    return key;
}

Dynamic& Format::AddChild2(Dynamic& keymap, Dynamic& parent, TextView name, Dynamic& child)
{
    Store(parent, RegisterKey(keymap, name), child);
    return child;
}

Dynamic& Format::AddChildOrdered2(Dynamic&, Dynamic& parent, TextView name, Dynamic& child, const Dynamic* skip)
{
    // "id" is among the default names, so the table needs no new entry here. An empty name leaves
    // the child's id as it was.
    if (!name.Empty())
    {
        Reference<Object> id(new (*Strova::Detail::kStandardAllocator) TextObject(name));
        child.OnStoreObject(Address(TextObject::GetTypeIndex(), Key("id")), std::move(id));
    }
    const Dynamic::Entries& entries = parent.GetEntries();
    // Entries are sorted by type index, then key, so this is the position just past the last child
    // node. Children at 0, 1 and 2 give 3 for the next one, and a parent without children starts
    // at 0.
    u32 end = entries.LowerBound(Address(DynamicIndex() + 1, Key(0u)));
    // A skipped child with the highest key is left out, or numbering would continue from its key.
    if (end > 0 && skip && entries.GetValue(end - 1).GetObject() == skip) --end;
    u32 key = 0;
    if (end > 0 && entries.GetKey(end - 1).GetTypeIndex() == DynamicIndex())
    {
        const u32 last = entries.GetKey(end - 1).GetKey().value;
        // The next key would wrap to 0 and replace the first child.
        if (last == 0xFFFFFFFFu)
        {
            Debug::Detail::Print(log, Debug::kLogWarning, "no ordinal key left for a child");
            return child;
        }
        key = last + 1;
    }
    Store(parent, Key(key), child);
    return child;
}

// The text is swapped in, not copied; the caller's array is left with the attribute's former text.
void Format::SetAttribute(Dynamic& keymap, Dynamic& node, TextView name, Array<char>&& text)
{
    AquireHolder<TextObject>(node, RegisterKey(keymap, name))->GetValue().Swap(text);
}

// The type index is part of the address, so bytes and text under one name are separate entries.
void Format::SetBinary(Dynamic& keymap, Dynamic& node, TextView name, Array<u8>&& bytes)
{
    AquireHolder<BytesObject>(node, RegisterKey(keymap, name))->GetValue().Swap(bytes);
}

// Gives null when the node has no text under the key.
const TextObject* Format::FindText(const Dynamic& node, Key key)
{
    Object* found = nullptr;
    node.OnQueryObject(Address(TextObject::GetTypeIndex(), key), found);
    return static_cast<const TextObject*>(found);
}

Dynamic* Format::FindChild(const Dynamic& node, Key key)
{
    Object* found = nullptr;
    node.OnQueryObject(Address(DynamicIndex(), key), found);
    return static_cast<Dynamic*>(found);
}
} // namespace Strova::File::PropertySheet
