#pragma once
#include "strova/vm/environment.h"
#include "strova/vm/library/dynamic_array.h"

namespace Strova::VM::Detail
{
// Native code's view of a script byte array (Array<UInt8>).
using ByteArray = GenericDynamicArray<IntegralOfSize<1>>;
} // namespace Strova::VM::Detail

namespace Strova::DataVM
{
// The property map "Dynamic" with its element access, the byte array Array<UInt8> and the
// namespace "Data" ("Store", "Restore", "HexToBytes", "BytesToHex"). After the core library.
// Returns the type of "Dynamic", which the file bindings take.
const VM::Detail::Type* Bind(VM::TBindings& environment);

// The byte-array type of the environment (null before Bind).
VM::Detail::Type* GetByteArrayType(const VM::Detail::Bindings& bindings);
// A new Array<UInt8> of the bytes in the context, one reference owned by the caller.
VM::Detail::ByteArray* CreateByteArray(VM::Context* context, const VM::Detail::Type& arrayType,
                                       ArrayViewOfType<const u8> bytes);
// The bytes a byte array views.
inline ArrayViewOfType<const u8> BytesOf(const VM::Detail::ByteArray& array)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(array.start), array.size);
}
// Appends after the array's last byte (in place only when the array holds its block alone).
void AppendBytes(VM::Context* context, VM::Detail::ByteArray& array, ArrayViewOfType<const u8> bytes);
} // namespace Strova::DataVM
