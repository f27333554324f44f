#pragma once
#include "strova/core/object.h"
#include "strova/vm/environment.h"

namespace Strova::VM::Detail
{
// The member keys "a" to "h".
extern const u32 kTupleMembers[8];

// An object whose data bytes follow its header: the stand-in for script objects made by the
// library's templates (tuples with object members, boxes of script value types) until the
// script-object code exists. Members whose type is an object type hold one reference each.
class Record : public Object
{
public:
    static constexpr u32 kDataOffset = 48;

    // The type's default bytes, object members replaced by new objects of their types.
    static Object* Create(Context* context, const Type& type);
    ~Record() override;

    u8* GetData() { return reinterpret_cast<u8*>(this) + kDataOffset; }
    const u8* GetData() const { return reinterpret_cast<const u8*>(this) + kDataOffset; }
    // Object member at a data offset: retains the new object, releases the old.
    void StoreObject(u32 offset, Object& object);
    Object& GetObject(u32 offset) const;

    TypeReference type;

private:
    Record() = default;
};

// Registers a record type: its class record comes from the library's class registry, member
// offsets are moved behind the header. Null when the registry refuses the name.
Type* RegisterRecordType(Bindings& bindings, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<const u8> defaultValue, Array<Member>& members, bool nonCircular);

// "Tuple" of up to eight member types "a" to "h", packed without alignment in a power of two of
// bytes: a value type when every member is one, else an object type. The data size must fit
// the type record's one-byte size fields (at most 128 bytes), else nothing is registered.
struct RegisterTuple
{
    static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                     ArrayViewOfType<Type* const> arguments);
};
} // namespace Strova::VM::Detail

namespace Strova::VM
{
// The tuple type of the member types, made on the first request; null when none results.
Detail::Type* InstantiateTuple(TBindings& environment, ArrayViewOfType<Detail::Type* const> members);
} // namespace Strova::VM
