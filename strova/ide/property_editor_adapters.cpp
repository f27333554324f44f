/*
 * Lets the property editor treat XML, property sheets and binary property sets alike, by turning
 * their nodes into lists of children and named attributes and back. The adapters add no fields:
 * what they work on, including the names behind the hashed keys, sits in the nodes. XML and
 * property sheets share one key map per document, which Prepare has to link to the nodes before
 * names can be looked up, while the binary form keeps a name table in each node. Encode and Decode
 * pass a node to its file format. Calls an adapter does not override end in the do-nothing bodies
 * near the end.
 */
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/data/codec.h"
#include "strova/data/hex.h"
#include "strova/file/key_map.h"
#include "strova/file/property_set.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/xml.h"
#include "strova/glx/log.h"
#include "strova/ide/property_editor_interface.h"

namespace Strova::IDE::Detail
{
namespace
{
using Dynamic = Data::Dynamic;
using Interface = PropertyEditorInterface;
using TextObject = ObjectOf<Array<char>>;
using BytesObject = ObjectOf<Array<u8>>;
using KeymapReference = ObjectOf<Dynamic*>;
using NameTable = Sequence<Key, Array<char>>;

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }

// Attributes are addressed by this hash alone. Two names with one hash are one attribute, and a
// name has to be stored elsewhere to be shown again.
Key KeyOf(Interface::Name name) { return Key(Djb2(std::string_view(name.data, name.size))); }

// Refer stores this address to say that the document has no key map; KeymapOf turns it back into a
// null pointer.
Dynamic& NullDynamic() { return *Strova::Detail::NullInstance<Dynamic>::instance; }

// A half-open range of entry indices. It holds only until the node's entries change.
struct Section
{
    u32 begin;
    u32 end;
};

// Relies on entries sorted by type index and then by key, so that one type forms one run. With
// types 3, 5, 5, 9 a search for 5 gives begin 1 and end 3; a search for 7 gives 3 and 3, an empty
// range.
Section SectionOf(const Dynamic& node, u32 type)
{
    const Dynamic::Entries& entries = node.GetEntries();
    const u32 begin = entries.LowerBound(Address(type, Key(0u)));
    u32 end = begin;
    while (end < entries.GetSize() && entries.GetKey(end).GetTypeIndex() == type)
        ++end;
    return {begin, end};
}

// Null both when nothing is found and when the object found is of another type. The pointer is
// borrowed, so take a reference before removing the entry.
template <class T> T* Find(const Dynamic& node, Key key)
{
    Object* found = nullptr;
    node.OnQueryObject(Address(T::GetTypeIndex(), key), found);
    return found && found->Is<T>() ? static_cast<T*>(found) : nullptr;
}

Dynamic* FindChild(const Dynamic& node, Key key)
{
    Object* found = nullptr;
    node.OnQueryObject(Address(DynamicIndex(), key), found);
    return found && found->Is<Dynamic>() ? static_cast<Dynamic*>(found) : nullptr;
}

// Takes a reference before handing the object on, so callers can pass one straight from new.
void Store(Dynamic& node, Address address, Object& object)
{
    Reference<Object> hold(&object);
    node.OnStoreObject(address, std::move(hold));
}

// Hears a property set's change codes for as long as it is held.
class Listener final : public Object
{
public:
    // Codes are cast without a check, so the set's change codes and Interface::Notification have
    // to keep the same numbers.
    Listener(File::PropertySet& set, Interface::Callback callback)
        : m_listener(set.GetSignal(), [callback](u32 code) { callback(static_cast<Interface::Notification>(code)); })
    {
    }

private:
    File::PropertySet::Listener m_listener;
};

// Only property sets tell of their changes.
Reference<Object> ListenerOf(Dynamic& node, Interface::Callback callback)
{
    // Other nodes give an empty reference, which callers must accept: changes to such a node go
    // unheard.
    if (!node.Is<File::PropertySet>()) return Reference<Object>();
    return Reference<Object>(new (*Strova::Detail::kStandardAllocator)
                                 Listener(static_cast<File::PropertySet&>(node), std::move(callback)));
}

// Children come out in key order, whatever order they were stored in. Each is pushed with a
// reference, so the list outlives a RemoveAll on the node.
void AppendChildren(const Dynamic& node, Interface::Children& out, bool skipKeymap)
{
    const Section section = SectionOf(node, DynamicIndex());
    for (u32 i = section.begin; i < section.end; ++i)
    {
        if (skipKeymap && node.GetEntries().GetKey(i).GetKey() == kKeymapReferenceKey) continue;
        Object* child = node.GetEntries().GetValue(i).GetObject();
        if (child->Is<Dynamic>()) out.Push(Reference<Dynamic>(static_cast<Dynamic*>(child)));
    }
}

// The four bytes of a key in lower-case hexadecimal, least significant first.
Array<char> KeyHex(Key key)
{
    // Shifts make the text independent of the machine's byte order: key 0x12345678 gives
    // "78563412".
    const u8 bytes[4] = {static_cast<u8>(key.value), static_cast<u8>(key.value >> 8),
                         static_cast<u8>(key.value >> 16), static_cast<u8>(key.value >> 24)};
    return Data::BytesToHex(ArrayViewOfType<const u8>(bytes, 4), false);
}

class iNull final : public Interface
{
public:
    Dynamic& GetNull() const override { return NullDynamic(); }
};

// XML and property sheets: sub-nodes and texts, named through the document's key map, which
// Prepare makes every node refer to.
class iKeyMapped : public Interface
{
public:
    Reference<Object> CreateListener(Dynamic& node, Callback callback) const override
    {
        return ListenerOf(node, std::move(callback));
    }

    u32 GetFlags() const override { return 6; }

    // Looks for the key map among the root's own children. Without one the nodes are still linked,
    // to the null node, so that no link from an earlier call stays behind.
    void Prepare(Dynamic& root) const override
    {
        Dynamic* keymap = FindChild(root, kKeymapReferenceKey);
        Refer(root, keymap ? *keymap : NullDynamic(), 0);
    }

    Dynamic* CreateNode() const override { return new (*Strova::Detail::kStandardAllocator) Dynamic(); }

    // Replaces the whole child list. Keys are numbered upwards from 0 in list order, because
    // GetChildren reads them back sorted by key. The references in the list keep the nodes alive
    // while RemoveAll drops them.
    void SetChildren(Dynamic& node, Children&& children) const override
    {
        // The key map stays where the readers and writers look for it.
        Reference<Object> keymap;
        // A child under this key counts as the key map only if the node's link points to it. The
        // reference keeps the map alive through RemoveAll, since the links are raw pointers and
        // own nothing.
        if (Dynamic* found = FindChild(node, kKeymapReferenceKey); found && found == KeymapOf(node))
            keymap = found;
        node.RemoveAll(DynamicIndex());
        if (!keymap.IsNull()) Store(node, Address(DynamicIndex(), kKeymapReferenceKey), *keymap);
        Dynamic* names = KeymapOf(node);
        u32 key = 0;
        for (Reference<Dynamic>& child : children)
        {
            // Steps over the slot the key map has just taken. Were its key 2, three children would
            // be stored under 0, 1 and 3.
            if (key == kKeymapReferenceKey && !keymap.IsNull()) ++key;
            // A node made after Prepare learns the document's names from its parent.
            if (names && !Find<KeymapReference>(*child, kKeymapReferenceKey)) Refer(*child, *names, 0);
            Store(node, Address(DynamicIndex(), Key(key++)), *child);
        }
    }

    // The key map is no part of the visible tree. It is left out only where the node's link
    // confirms it; another child that happens to have the same key is listed.
    Children GetChildren(Dynamic& node) const override
    {
        Children out;
        Dynamic* keymap = FindChild(node, kKeymapReferenceKey);
        AppendChildren(node, out, keymap && keymap == KeymapOf(node));
        return out;
    }

    // The type plays no part, as values are texts here. The name stays in the key map, which other
    // nodes share.
    void RemoveAttribute(Dynamic& node, Type, Name name) const override
    {
        node.OnRemoveObject(Address(TextObject::GetTypeIndex(), KeyOf(name)));
    }

    // The type is ignored: the bytes are stored as characters just as they come, and GetAttributes
    // lists them as kCStr.
    void SetAttribute(Dynamic& node, Type, Name name, Bytes value) const override
    {
        auto* text = new (*Strova::Detail::kStandardAllocator)
            TextObject(ArrayViewOfType<const char>(reinterpret_cast<const char*>(value.data), value.size));
        Store(node, Address(TextObject::GetTypeIndex(), KeyOf(name)), *text);
        // So that the name shows, and the writers can print it.
        if (Dynamic* keymap = KeymapOf(node)) File::PropertySheet::Format::RegisterKey(*keymap, name);
    }

    Attributes GetAttributes(Dynamic& node) const override
    {
        Attributes out;
        const Dynamic* keymap = KeymapOf(node);
        const Section section = SectionOf(node, TextObject::GetTypeIndex());
        for (u32 i = section.begin; i < section.end; ++i)
        {
            const Key key = node.GetEntries().GetKey(i).GetKey();
            Object* object = node.GetEntries().GetValue(i).GetObject();
            if (!object->Is<TextObject>()) continue;
            const Array<char>& text = static_cast<TextObject*>(object)->GetValue();
            Array<char> name;
            if (keymap)
            {
                if (const TextObject* known = Find<TextObject>(*keymap, key)) name = known->GetValue();
            }
            else
            {
                // The format decides what to show without a key map: XML gives an empty name, a
                // property sheet one made from the key.
                name = UnnamedKey(key);
            }
            out.Push(Attribute(kCStr, std::move(name),
                               Array<u8>(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.GetData()),
                                                                   text.GetSize()))));
        }
        return out;
    }

    // No length is written before the bytes. Decode therefore takes all that remains, so the
    // document has to come last in its stream.
    void Encode(const Dynamic& node, Data::Encoder& encoder) const override
    {
        Array<u8> bytes;
        GetFormat().OnPack(node, bytes);
        encoder.Append(bytes.GetData(), bytes.GetSize());
    }

    void Decode(Dynamic& node, Data::Decoder& decoder) const override
    {
        const u32 size = decoder.GetRemaining();
        const u8* bytes = decoder.Take(size);
        const File::Format& format = GetFormat();
        // The old content goes before the new is read. Prepare has to follow the unpacking,
        // because it links only nodes that exist by then.
        format.OnReset(node);
        format.OnUnpack(ArrayViewOfType<const u8>(bytes, size), node, File::ErrorHandler());
        Prepare(node);
    }

protected:
    virtual const File::Format& GetFormat() const = 0;
    // The name of a text no key map names.
    virtual Array<char> UnnamedKey(Key key) const = 0;

    // The key map the node refers to; null without one (or one of the null node).
    static Dynamic* KeymapOf(const Dynamic& node)
    {
        // The link and the key map child share one key and differ in type index. That is why
        // removing the children in SetChildren leaves the link in place.
        const KeymapReference* reference = Find<KeymapReference>(node, kKeymapReferenceKey);
        if (!reference || !reference->GetValue() || reference->GetValue() == &NullDynamic()) return nullptr;
        return reference->GetValue();
    }

    // Links the node and its descendants to the key map. An existing link is changed in place, so
    // a repeated call adds no second one. The link does not keep the map alive.
    static void Refer(Dynamic& node, Dynamic& keymap, u32 depth)
    {
        // Deeper than any document the readers build.
        if (depth > 256) return;
        if (KeymapReference* reference = Find<KeymapReference>(node, kKeymapReferenceKey))
        {
            reference->GetValue() = &keymap;
        }
        else
        {
            auto* made = new (*Strova::Detail::kStandardAllocator) KeymapReference(&keymap);
            Store(node, Address(KeymapReference::GetTypeIndex(), kKeymapReferenceKey), *made);
        }
        // Taken after the link is stored, since a new entry can shift the indices of the others.
        const Section section = SectionOf(node, DynamicIndex());
        for (u32 i = section.begin; i < section.end; ++i)
        {
            Object* child = node.GetEntries().GetValue(i).GetObject();
            if (child->Is<Dynamic>() && child != &node) Refer(*static_cast<Dynamic*>(child), keymap, depth + 1);
        }
    }
};

class iXML final : public iKeyMapped
{
public:
    Dynamic& GetNull() const override { return NullDynamic(); }

protected:
    const File::Format& GetFormat() const override { return File::xmlimpl; }
    Array<char> UnnamedKey(Key) const override { return Array<char>(); }
};

class iPropertySheet final : public iKeyMapped
{
public:
    // A property set, unlike the null node of the other adapters. The mark for a missing key map
    // is still NullDynamic.
    Dynamic& GetNull() const override { return *Strova::Detail::NullInstance<File::PropertySet>::instance; }

protected:
    const File::Format& GetFormat() const override { return *File::PropertySheet::kStandardFormat; }
    // Key 0x12345678 becomes "$78563412".
    Array<char> UnnamedKey(Key key) const override
    {
        Array<char> name("$");
        name.Push(KeyHex(key).GetView());
        return name;
    }
};

// Binary property sets: sub-sets keyed by the hash of their "id" bytes, byte arrays named by
// the node's own name table.
class iBinary final : public Interface
{
public:
    Reference<Object> CreateListener(Dynamic& node, Callback callback) const override
    {
        return ListenerOf(node, std::move(callback));
    }

    u32 GetFlags() const override { return 6; }
    Dynamic& GetNull() const override { return NullDynamic(); }
    Dynamic* CreateNode() const override { return new (*Strova::Detail::kStandardAllocator) Dynamic(); }

    // A child's key comes from its id, so children read back follow the order of their keys and
    // not that of the list passed in.
    void SetChildren(Dynamic& node, Children&& children) const override
    {
        // Has to come first: children still stored from before would occupy their own keys and be
        // pushed to higher ones.
        node.RemoveAll(DynamicIndex());
        for (Reference<Dynamic>& child : children)
        {
            Key key;
            if (const BytesObject* id = Find<BytesObject>(*child, Key("id")); id && id->GetValue().GetSize())
            {
                const Array<u8>& bytes = id->GetValue();
                key = Key(Djb2(std::string_view(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize())));
            }
            // Children of one id (or none) share a key: later ones take the next free key above.
            const Key wanted = key;
            // Three children whose ids all hash to 100 end up under 100, 101 and 102. The key
            // first wanted is kept for the warning.
            while (FindChild(node, key))
                key = Key(key.value + 1);
            if (!(key == wanted))
                Debug::Detail::Print(RAZ::log, Debug::kLogWarning, "property editor: child key", wanted.value,
                                     "in use, stored under", key.value);
            Store(node, Address(DynamicIndex(), key), *child);
        }
    }

    Children GetChildren(Dynamic& node) const override
    {
        Children out;
        AppendChildren(node, out, false);
        return out;
    }

    // The name stays in the table. It does not show, because GetAttributes walks the stored byte
    // arrays and uses the table only to look names up.
    void RemoveAttribute(Dynamic& node, Type, Name name) const override
    {
        node.OnRemoveObject(Address(BytesObject::GetTypeIndex(), KeyOf(name)));
    }

    void SetAttribute(Dynamic& node, Type, Name name, Bytes value) const override
    {
        const Key key = KeyOf(name);
        Store(node, Address(BytesObject::GetTypeIndex(), key),
              *new (*Strova::Detail::kStandardAllocator) BytesObject(value));
        // The table is itself a byte array of the node, so it is read, extended and stored again
        // as a whole.
        NameTable table = ReadNames(node);
        table.Retrieve(key) = name;
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        Data::Encode(encoder, table);
        Store(node, Address(BytesObject::GetTypeIndex(), kNameTableKey),
              *new (*Strova::Detail::kStandardAllocator) BytesObject(std::move(bytes)));
    }

    Attributes GetAttributes(Dynamic& node) const override
    {
        Attributes out;
        const NameTable table = ReadNames(node);
        const Section section = SectionOf(node, BytesObject::GetTypeIndex());
        for (u32 i = section.begin; i < section.end; ++i)
        {
            const Key key = node.GetEntries().GetKey(i).GetKey();
            Object* object = node.GetEntries().GetValue(i).GetObject();
            // The name table lies among the attributes but is bookkeeping, so it is not listed.
            if (key == kNameTableKey || !object->Is<BytesObject>()) continue;
            const Array<char>* name = table.SearchValue(key);
            out.Push(Attribute(kCStr, name ? Array<char>(*name) : KeyHex(key),
                               Array<u8>(static_cast<BytesObject*>(object)->GetValue())));
        }
        return out;
    }

    void Encode(const Dynamic& node, Data::Encoder& encoder) const override { File::ibinary->OnStream(encoder, node); }

    void Decode(Dynamic& node, Data::Decoder& decoder) const override { File::ibinary->OnStream(decoder, node); }

private:
    // A node without a stored table gives an empty one, which the first SetAttribute then fills
    // and stores.
    static NameTable ReadNames(const Dynamic& node)
    {
        NameTable table;
        if (const BytesObject* stored = Find<BytesObject>(node, kNameTableKey))
        {
            Data::Decoder decoder(stored->GetValue().GetView());
            Data::Decode(decoder, table);
        }
        return table;
    }
};

// One shared instance of each adapter is enough, as they add no state of their own.
const iNull g_null;
const iXML g_xml;
const iPropertySheet g_propertySheet;
const iBinary g_binary;
} // namespace

// Defaults for what an adapter does not support: queries come back empty and edits do nothing.
// CreateNode gives null, so callers have to check its result.
Reference<Object> Interface::CreateListener(Dynamic&, Callback) const { return Reference<Object>(); }
u32 Interface::GetFlags() const { return 0; }
void Interface::GetTypes(Array<Type>&) const {}
void Interface::Prepare(Dynamic&) const {}
Dynamic* Interface::CreateNode() const { return nullptr; }
void Interface::SetChildren(Dynamic&, Children&&) const {}
Interface::Children Interface::GetChildren(Dynamic&) const { return Children(); }
void Interface::RemoveAttribute(Dynamic&, Type, Name) const {}
void Interface::SetAttribute(Dynamic&, Type, Name, Bytes) const {}
Interface::Attributes Interface::GetAttributes(Dynamic&) const { return Attributes(); }
void Interface::Encode(const Dynamic&, Data::Encoder&) const {}
void Interface::Decode(Dynamic&, Data::Decoder&) const {}

const PropertyEditorInterface& kXMLInterface = g_xml;
const PropertyEditorInterface& kPropertySheetInterface = g_propertySheet;
const PropertyEditorInterface& kBinaryInterface = g_binary;
const PropertyEditorInterface& gNullInterface = g_null;
} // namespace Strova::IDE::Detail
