// Older registry streams inside chunks and presets, with either key width.
#include "quib/legacy_registry.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    File::PropertySet set;
    Data::Decoder decoder(data + 1, static_cast<u32>(size - 1));
    Quib::ImportLegacyRegistry(set, decoder, data[0] & 1);
    Array<u8> out;
    Data::Encoder encoder(out);
    Quib::ExportLegacyRegistry(set, encoder, data[0] & 1);
    return 0;
}
