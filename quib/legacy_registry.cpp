/*
 * Converts between the byte-array entries of a set and one flat, counted list. Import stores each
 * entry under the byte-array type with the key it reads; export walks the sorted entries of that
 * type alone and writes them back in the layout import expects.
 */
#include "quib/legacy_registry.h"

#include "strova/file/stream.h"

namespace Quib
{
void ImportLegacyRegistry(File::PropertySet& set, Data::Decoder& decoder, bool wideKeys)
{
    set.Reset();
    const u32 entryBytes = wideKeys ? 12u : 8u;
    u16 count = decoder.Read<u16>();
    // The fixed part of an entry must fit before it is read: 4 + 4 + 4 = 12 bytes with wide keys,
    // 4 + 4 = 8 without.
    for (u32 i = 0; i < count && decoder.CanHold(1, entryBytes); ++i)
    {
        const u32 key = decoder.Read<u32>();
        if (wideKeys) decoder.Skip(4);
        const u32 length = decoder.Read<u32>();
        const u8* bytes = decoder.Take(length);
        // Leaves the loop rather than the function, so the notification below still goes out.
        if (!bytes || decoder.HasFailed()) break;
        Reference<Object> value(new (*Strova::Detail::kStandardAllocator)
                                    File::ByteArray(ArrayViewOfType<const u8>(bytes, length)));
        set.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Key(key)), std::move(value));
    }
    set.GetSignal().Notify(File::PropertySet::kRestored);
}

void ExportLegacyRegistry(const Data::Dynamic& source, Data::Encoder& encoder, bool wideKeys,
                          ArrayViewOfType<const u32> leftOut)
{
    const u32 type = File::ByteArray::GetTypeIndex();
    const auto& entries = source.GetEntries();
    auto kept = [&](u32 i)
    {
        for (u32 key : leftOut)
            if (entries.GetKey(i).GetKey().value == key) return false;
        return true;
    };
    const u32 first = entries.LowerBound(Address(type, Key(0u)));
    // The count comes before the entries, so a first pass finds it and fixes the end. The second
    // pass uses the same range and test: three entries with one left out give 2 and write two.
    u32 last = first, count = 0;
    for (; last < entries.GetSize() && entries.GetKey(last).GetTypeIndex() == type && count < 0xFFFFu; ++last)
        count += kept(last) ? 1 : 0;
    encoder.Append(static_cast<u16>(count));
    for (u32 i = first; i < last; ++i)
    {
        if (!kept(i)) continue;
        const Array<u8>& bytes = static_cast<const File::ByteArray*>(entries.GetValue(i).Get())->GetValue();
        encoder.Append(entries.GetKey(i).GetKey().value);
        if (wideKeys) encoder.Append(u32(0));
        encoder.Append(bytes.GetSize());
        encoder.Append(bytes.GetData(), bytes.GetSize());
    }
}
} // namespace Quib
