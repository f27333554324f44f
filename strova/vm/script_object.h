#pragma once
#include "strova/core/object.h"
#include "strova/vm/bindings.h"

namespace Strova::VM::Detail
{
// What fills an object member of a new script object: the object to store, not yet retained.
using Initialiser = Object* (*)(Context* context, const Type& type);

// The initialiser of a member without one of its own: the context's null object of the type.
struct NullInit
{
    static Object* Call(Context* context, const Type& type);
};

// A declaration's layout as the compiler hands it over: the data image of a new object (value
// members' initial bytes, 8 placeholder bytes per object member) and one slot per object member,
// its offset counted from the start of the data area.
struct ObjectLayoutTemplate
{
    struct Slot
    {
        u16 offset = 0;
        TypeReference type;
        Initialiser initialiser = &NullInit::Call;
    };
    Array<u8> image;
    Array<Slot> slots;
};

// The base of objects of script-declared types: a fixed part chosen by the container kind,
// then the data area. Value members are raw bytes; object members are owned references.
class ScriptObject : public Object
{
public:
    // Registers (or updates) the object type of a declaration. The name must outlive the type.
    // The members' offsets come in counted from the data area and leave counted from the
    // object's start.
    static Type* RegisterType(Bindings& bindings, u32 namespaceKey, ArrayViewOfType<const char> name,
                              Array<Member>&& members, const ObjectLayoutTemplate& layout);

    // Bytes before the data area for each container kind.
    static u32 GetFixedSize(ContainerType kind);
    static ContainerType KindOf(const Type& type);

    bool OnReleaseData(void* data) override;
    void SetClass(const ObjectClass& record) { m_class = &record; }

protected:
    ScriptObject() = default;
};

// The byte form of a layout (the type's default value): u16 data size, u16 slot count, the data
// image, then per slot its u16 offset, the member type and the initialiser.
struct LayoutView
{
    static constexpr u32 kSlotBytes = 18;

    const u8* bytes;

    u16 GetDataSize() const;
    u16 GetSlotCount() const;
    const u8* GetImage() const { return bytes + 4; }
    u16 GetSlotOffset(u32 i) const;
    const Type* GetSlotType(u32 i) const;
    Initialiser GetSlotInitialiser(u32 i) const;
};
} // namespace Strova::VM::Detail
