#pragma once
#include "strova/vm/environment.h"

namespace Strova::VM
{
// Gives a fresh environment the whole core library, in this order: "dbg", the built-ins,
// "kDoubleQuote", "true", "false", "typeid", the templates "Allocation", "Array",
// "opCreateArray" (twice), "Join", "Map", "ObjectOf" with the boxes of UInt8, Float32, Int32
// and Key32, "Tuple", "SetFiltered", "PrintType", the four "Print", the instances Array of
// String and Tuple of (String, String), the string functions and "Dump". Hosts call it
// first, before their own bindings; the VM library must be held while the environment lives.
void BindCore(TBindings& environment);

namespace Detail
{
// "SetFiltered" of two value types: the set-if-different form of the first one's size (8, 4
// or 1 bytes); nothing for other sizes or for objects.
void InstantiateSetFiltered(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                            ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments);
} // namespace Detail
} // namespace Strova::VM
