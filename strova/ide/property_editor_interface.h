#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"

namespace Strova::IDE::Detail
{
// How the property editor walks and edits one kind of document: which sub-objects of a node
// are its children, which entries are its attributes and under which names, how nodes are
// made and how the editor hears of changes. The adapters keep no state: one serves any
// number of editors. Main thread.
class PropertyEditorInterface : public Object
{
public:
    enum Type : u32
    {
        kU8 = 0,
        kU16 = 1,
        kU32 = 2,
        kU64 = 3,
        kF32 = 4,
        kBin = 5,
        kK32 = 6,
        kCStr = 7,
    };
    static constexpr u32 kNumTypes = 8;

    // The change codes of a property set.
    enum Notification : u32
    {
        kReset = 1,
        kRestored = 2,
        kEncoding = 3,
    };

    // (type, name, value bytes).
    using Attribute = Tuple<Type, Array<char>, Array<u8>>;
    using Attributes = Array<Attribute>;
    using Children = Array<Reference<Data::Dynamic>>;
    using Callback = FnOfType<void(Notification)>;
    using Name = ArrayViewOfType<const char>;
    using Bytes = ArrayViewOfType<const u8>;

    // The holder keeps the listener; releasing it detaches it. The null object for a node that
    // tells nobody of its changes.
    virtual Reference<Object> CreateListener(Data::Dynamic& node, Callback callback) const;
    virtual u32 GetFlags() const;
    virtual void GetTypes(Array<Type>& types) const;
    virtual void Prepare(Data::Dynamic& root) const;
    virtual Data::Dynamic& GetNull() const = 0;
    // A new node for the caller to keep, or null.
    virtual Data::Dynamic* CreateNode() const;
    virtual void SetChildren(Data::Dynamic& node, Children&& children) const;
    virtual Children GetChildren(Data::Dynamic& node) const;
    virtual void RemoveAttribute(Data::Dynamic& node, Type type, Name name) const;
    virtual void SetAttribute(Data::Dynamic& node, Type type, Name name, Bytes value) const;
    virtual Attributes GetAttributes(Data::Dynamic& node) const;
    // The whole tree under the node, so that an undo step can put it back.
    virtual void Encode(const Data::Dynamic& node, Data::Encoder& encoder) const;
    virtual void Decode(Data::Dynamic& node, Data::Decoder& decoder) const;
};

// The document adapters, built at start-up.
extern const PropertyEditorInterface& kXMLInterface;
extern const PropertyEditorInterface& kPropertySheetInterface;
extern const PropertyEditorInterface& kBinaryInterface;
// Shows nothing and makes no node: an editor's adapter before it is bound.
extern const PropertyEditorInterface& gNullInterface;

// Where a node keeps the document's key map (XML and sheets), and a binary node its names.
inline constexpr Key kKeymapReferenceKey{"keymap"};
inline constexpr Key kNameTableKey{0x0C7A2EFDu};
} // namespace Strova::IDE::Detail
