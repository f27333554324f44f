// Reads a script string from outside bytes. The reader must stay inside the input, and a string
// it read must write back to exactly the bytes it consumed.
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/bindings.h"
#include "strova/vm/string.h"

#include <cstdlib>
#include <cstring>

using namespace Strova;

namespace
{
VM::Detail::Bindings& TheBindings()
{
    static Reference<VM::Detail::Bindings> bindings = VM::Detail::Bindings::Create();
    return *bindings;
}
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheBindings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    VM::Detail::Bindings& bindings = TheBindings();
    const VM::Detail::Type& type = *bindings.stringType;
    Data::Decoder decoder(data, static_cast<u32>(size));
    Reference<Object> read(type.decode(nullptr, type, VM::GetEmptyString(), decoder));
    const u32 consumed = static_cast<u32>(decoder.GetCursor() - data);
    if (read.Get() == &VM::GetEmptyString())
    {
        if (consumed != 0) std::abort();
        return 0;
    }
    Array<u8> written;
    Data::Encoder encoder(written);
    type.encode(type, *read, encoder);
    if (written.GetSize() != consumed || std::memcmp(written.GetData(), data, consumed) != 0) std::abort();
    return 0;
}
