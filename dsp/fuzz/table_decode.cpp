// Breakpoint tables decoded from arbitrary chunk bytes, then evaluated and edited.
#include "dsp/table.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    DSP::Table table;
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    table.Decode(decoder);
    DSP::Table::Processor processor(table);
    float sum = 0.0f;
    for (int x = -2; x <= table.GetLength() + 2; x += 1 + table.GetLength() / 64)
        sum += processor.GetLevel(x);
    DSP::Slice(table, 0, table.GetLength(), 1 + table.GetLength() / 16);
    table.SetLength(table.GetLength() / 2);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    table.Encode(encoder);
    return sum == 12345.0f;
}
