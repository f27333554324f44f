// Reads outside bytes as stored LFOs: no read outside the input, fewer than 12 bytes leave the
// LFO as it was, and what was read writes the same 12 bytes.
#include "engine/vm/lfo.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/type.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Strova::Reference<Strova::VM::Detail::Type> type(new (*Strova::Detail::kStandardAllocator)
                                                                       Strova::VM::Detail::Type());
    Strova::Data::Decoder decoder(data, static_cast<Strova::u32>(size));
    Strova::Reference<ZoveVM::LFO> lfo(new (*Strova::Detail::kStandardAllocator) ZoveVM::LFO());
    ZoveVM::LFO::Decode(nullptr, *type, *lfo, decoder);
    if (size < 12)
    {
        if (decoder.GetRemaining() != size || lfo->GetShape() != 0.5f) __builtin_trap();
        return 0;
    }
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    ZoveVM::LFO::Encode(*type, *lfo, encoder);
    if (bytes.GetSize() != 12 || std::memcmp(bytes.GetData(), data, 12) != 0) __builtin_trap();
    // Reading stays finite arithmetic on whatever was stored.
    ZoveVM::LFO::Lookup lookup(*lfo, 0.0f, 1.0f);
    float value = 0.0f;
    lookup.Read(0.3f, value);
    lookup.Read(value, value);
    return 0;
}
