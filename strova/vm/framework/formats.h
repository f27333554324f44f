#pragma once
#include "strova/file/format.h"
#include "strova/vm/environment.h"
#include "strova/vm/framework/data_bindings.h"

namespace Strova::FileVM
{
// The native side of the script value "Format": one of the file library's static formats.
struct FormatRef
{
    const File::Format* format = nullptr;
};

// A new Array<UInt8> of the type holding a copy of the bytes; one reference for the caller.
VM::Detail::ByteArray* CreateArchive(VM::Context& context, const VM::Detail::Type* arrayType,
                                     const ArrayViewOfType<const u8>& bytes);

// In "File": the value type "Format", Array<Dynamic>, the key-map and format constants, the
// arrays of Int32, Float32 and Key32, "EncodeFormat" and "DecodeFormat".
void BindFormats(VM::TBindings& environment, const VM::Detail::Type& dynamic);

// A further format for scripts: a "Format" constant of the name in the namespace. After Bind;
// the format must outlive every script that can name it.
void RegisterFormat(VM::TBindings& environment, const File::Format& format, Key space, ArrayViewOfType<const char> name);
} // namespace Strova::FileVM
