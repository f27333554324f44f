#pragma once
#include "strova/vm/environment.h"

namespace Strova::VM::Detail
{
// "dbg", "typeid", "PrintType" and "Dump", registered one by one in the core order.
void RegisterDbg(Bindings& bindings);
void RegisterTypeId(Bindings& bindings);
void RegisterPrintType(Bindings& bindings);
void RegisterDump(Bindings& bindings);

// The listing "Dump" writes for djb2("types"): per type, in key order, its qualified name,
// its kind with its flag names, and an empty line.
Array<u8> ListTypes(const Bindings& bindings);
} // namespace Strova::VM::Detail
