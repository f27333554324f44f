#pragma once
#include "strova/vm/environment.h"

namespace Strova::VM::Detail
{
// The member keys "a" to "h".
extern const u32 kTupleMembers[8];

// "Tuple" of up to eight member types "a" to "h", packed without alignment in a power of two of
// bytes: a value type when every member is one, else a script object type whose object members
// start as new objects of their types. The data size must fit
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
