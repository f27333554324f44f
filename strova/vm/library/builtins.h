#pragma once
#include "strova/core/types.h"
#include "strova/vm/bindings.h"

namespace Strova::VM::Detail
{
// The arithmetic, comparison, logical, bit, rounding and conversion functions of UInt8, Int32
// and Float32, object identity, "opInvoke" and "Merge", all fast natives of the global
// namespace. Nothing they compute can fail: division and modulo by 0 give 0, and so does
// -2147483648 by -1 except for the quotient, which wraps as every Int32 operation does.
void RegisterBuiltIns(Bindings& bindings);

// The set-if-different forms behind "SetFiltered": 0 when the variable already holds the bit
// pattern, else the variable takes it and the result is 1.
u8 SetFiltered8(u8& variable, u8 value);
u8 SetFiltered32(u32& variable, u32 value);
u8 SetFiltered64(u64& variable, u64 value);
} // namespace Strova::VM::Detail
