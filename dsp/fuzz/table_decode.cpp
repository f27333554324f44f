// Breakpoint tables decoded from arbitrary chunk bytes, then evaluated and edited. What a
// decoded table encodes must decode to a table that encodes to the same bytes.
#include "dsp/table.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Each input makes a round trip: decode, encode to first, decode that, encode to second, then
// compare. The input itself is not compared, since arbitrary bytes need not be what Encode writes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    DSP::Table table;
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    table.Decode(decoder);
    Strova::Array<Strova::u8> first;
    {
        Strova::Data::Encoder encoder(first);
        table.Encode(encoder);
    }
    DSP::Table back;
    Strova::Data::Decoder again(first.GetData(), first.GetSize());
    back.Decode(again);
    Strova::Array<Strova::u8> second;
    {
        Strova::Data::Encoder encoder(second);
        back.Encode(encoder);
    }
    // Sizes are compared first, so memcmp stays within both arrays, and it is skipped when both
    // are empty.
    if (second.GetSize() != first.GetSize() ||
        (first.GetSize() && std::memcmp(first.GetData(), second.GetData(), first.GetSize()) != 0))
        std::abort();
    DSP::Table::Processor processor(table);
    float sum = 0.0f;
    // The step grows with the length to bound the work: length 640 gives steps of 11 from -2 to
    // 642, which is 59 reads including positions outside the table.
    for (int x = -2; x <= table.GetLength() + 2; x += 1 + table.GetLength() / 64)
        sum += processor.GetLevel(x);
    DSP::Slice(table, 0, table.GetLength(), 1 + table.GetLength() / 16);
    table.SetLength(table.GetLength() / 2);
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    table.Encode(encoder);
    return sum == 12345.0f;
}
