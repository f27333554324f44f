// Reads outside bytes as stored script tables, block after block: no read outside the input,
// every block moves the reader on, and a table read writes a block that reads back alike.
#include "dsp/table.h"
#include "engine/vm/tables.h"
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Encode and Decode take a script type; one default-made type serves every input and is kept for
// the whole run.
const Strova::VM::Detail::Type& NoType()
{
    static const Strova::Reference<Strova::VM::Detail::Type> type(new (*Strova::Detail::kStandardAllocator)
                                                                       Strova::VM::Detail::Type());
    return *type;
}
// The round trip is compared in this stored form, as bytes: a NaN level would differ from itself
// as a float, but its bytes compare equal.
Strova::Array<Strova::u8> Stored(const DSP::Table& table)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    ZoveVM::Tables::Encode(NoType(), table, encoder);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    while (!decoder.IsAtEnd())
    {
        const Strova::u32 before = decoder.GetRemaining();
        Strova::Reference<DSP::Table> table(new (*Strova::Detail::kStandardAllocator) DSP::Table());
        ZoveVM::Tables::Decode(nullptr, NoType(), *table, decoder);
        if (decoder.GetRemaining() > before) __builtin_trap();
        // Holds for whatever Decode made of the bytes, a short or senseless block included.
        if (table->GetLength() < 1) __builtin_trap();
        const Strova::Array<Strova::u8> block = Stored(*table);
        Strova::Reference<DSP::Table> again(new (*Strova::Detail::kStandardAllocator) DSP::Table());
        Strova::Data::Decoder back(block.GetView());
        ZoveVM::Tables::Decode(nullptr, NoType(), *again, back);
        const Strova::Array<Strova::u8> twice = Stored(*again);
        // The sizes are compared first, so memcmp stays inside both arrays.
        if (twice.GetSize() != block.GetSize() || std::memcmp(twice.GetData(), block.GetData(), block.GetSize()) != 0)
            __builtin_trap();
        // A block that took no bytes would be met again without end, so the loop stops here. The
        // test comes last so that this block's table has been checked too.
        if (decoder.GetRemaining() == before) break;
    }
    return 0;
}
