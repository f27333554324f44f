#pragma once
#include "strova/core/array.h"
#include "strova/vm/bindings.h"

namespace Strova::VM
{
class TBindings;

namespace Detail
{
// The name of a template instance: Array@Int32, Map@(Key32,String), Array@N::Point; with no
// argument types the template name and the at-sign. Namespaces come from the environment.
Array<char> MakeTemplateName(const TBindings& environment, ArrayViewOfType<const char> name,
                             ArrayViewOfType<Type* const> arguments);

// The display form of a function record: "UInt8 opEqual(String, String)", "void f(String, ...)"
// for a variadic native function; empty when the record has no result type. Namespaces come
// from the registry's interned texts.
Array<char> GetFunctionSignature(const Bindings& bindings, const Function& function);

// The identity of a script-declared type: 5381 folded (× 33 +) with the namespace key, the name
// key and each member type's rttid in declaration order.
u32 GenerateRTTID(u32 namespaceKey, u32 nameKey, ArrayViewOfType<const Member> members);
} // namespace Detail
} // namespace Strova::VM
