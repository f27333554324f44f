#include "app/ui/modules/user_properties_store.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"

namespace Tessaline::UserPropertiesStore
{
using namespace Strova;

Array<u8> Pack(const Entries& entries)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(static_cast<u32>(entries.GetSize()));
    for (const auto& entry : entries)
    {
        encoder.Append(static_cast<u64>(entry.key));
        File::ibinary->OnStream(encoder, entry.value);
    }
    return bytes;
}

Entries Unpack(ArrayViewOfType<const u8> bytes)
{
    Entries entries;
    Data::Decoder decoder(bytes);
    const u32 count = decoder.Read<u32>();
    for (u32 i = 0; i < count && !decoder.HasFailed() && !decoder.IsAtEnd(); ++i)
    {
        const u64 id = decoder.Read<u64>();
        if (decoder.HasFailed()) break;
        ModuleDatabase::Properties set;
        if (!File::ibinary->OnStream(decoder, set) || decoder.HasFailed()) break;
        if (ModuleDatabase::Properties* existing = entries.SearchValue(id))
            *existing = set;
        else
            entries.Insert(id, std::move(set));
    }
    return entries;
}

Array<PluginID> UnpackIDs(ArrayViewOfType<const u8> bytes)
{
    Array<PluginID> ids;
    Data::Decoder decoder(bytes);
    while (decoder.GetRemaining() >= 8)
        ids.Push(decoder.Read<u64>());
    return ids;
}

Array<u8> PackIDs(ArrayViewOfType<const PluginID> ids)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    for (PluginID id : ids)
        encoder.Append(static_cast<u64>(id));
    return bytes;
}

Array<wchar_t> ThumbnailName(PluginID id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    Array<wchar_t> name;
    for (u32 i = 0; i < 8; ++i)
    {
        const u32 byte = static_cast<u32>(id >> (8 * i)) & 0xFFu;
        name.Push(static_cast<wchar_t>(kDigits[byte >> 4]));
        name.Push(static_cast<wchar_t>(kDigits[byte & 15]));
    }
    return name;
}
} // namespace Tessaline::UserPropertiesStore
