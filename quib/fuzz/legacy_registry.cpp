// Older registry streams inside chunks and presets, with either key width.
#include "quib/legacy_registry.h"
#include "strova/file/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    // Left out, the first entry is gone from what reads back, and its count with it.
    const auto& entries = set.GetEntries();
    const u32 type = File::ByteArray::GetTypeIndex();
    const u32 first = entries.LowerBound(Address(type, Key(0u)));
    if (first >= entries.GetSize() || entries.GetKey(first).GetTypeIndex() != type) return 0;
    const u32 key = entries.GetKey(first).GetKey().value;
    Array<u8> without;
    Data::Encoder leaving(without);
    Quib::ExportLegacyRegistry(set, leaving, data[0] & 1, ArrayViewOfType<const u32>(&key, 1));
    File::PropertySet back;
    Data::Decoder reading(without.GetView());
    Quib::ImportLegacyRegistry(back, reading, data[0] & 1);
    Object* found = nullptr;
    back.OnQueryObject(Address(type, Key(key)), found);
    if (found || !reading.IsAtEnd() || out.GetSize() - without.GetSize() < (data[0] & 1 ? 12u : 8u)) std::abort();
    return 0;
}
