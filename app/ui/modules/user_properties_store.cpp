#include "app/ui/modules/user_properties_store.h"

#include "quib/library.h"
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

namespace
{
bool SameEntry(PluginID id, const ModuleDatabase::Properties& a, const ModuleDatabase::Properties& b)
{
    Entries one, other;
    one.Insert(id, a);
    other.Insert(id, b);
    return Pack(one).GetView() == Pack(other).GetView();
}

bool Holds(const Array<PluginID>& ids, PluginID id)
{
    for (PluginID each : ids)
        if (each == id) return true;
    return false;
}

// The program and a host's plug-in share the settings file, and the user edits modules in both:
// the file's entries as the other left them, with those this process set or took away since it
// read the file set or taken away again, so neither process's edits are lost.
bool MergeEntries(ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> ours, ArrayViewOfType<const u8> now,
                  Array<u8>& merged)
{
    const Entries before = Unpack(read), mine = Unpack(ours);
    Entries list = Unpack(now);
    for (const auto& entry : mine)
    {
        const ModuleDatabase::Properties* was = before.SearchValue(entry.key);
        if (was && SameEntry(entry.key, *was, entry.value)) continue;
        if (ModuleDatabase::Properties* there = list.SearchValue(entry.key))
            *there = entry.value;
        else
            list.Insert(entry.key, entry.value);
    }
    for (const auto& entry : before)
        if (!mine.SearchValue(entry.key)) RemoveKey(list, entry.key);
    merged = Pack(list);
    return true;
}

// The thumbnails waiting to be sent, the same way: the file's list, with what this process
// added since at its end and what it sent or dropped taken off.
bool MergeIDs(ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> ours, ArrayViewOfType<const u8> now,
              Array<u8>& merged)
{
    const Array<PluginID> before = UnpackIDs(read), mine = UnpackIDs(ours);
    Array<PluginID> list;
    for (PluginID id : UnpackIDs(now))
        if ((Holds(mine, id) || !Holds(before, id)) && !Holds(list, id)) list.Push(id);
    for (PluginID id : mine)
        if (!Holds(before, id) && !Holds(list, id)) list.Push(id);
    merged = PackIDs(list.GetView());
    return true;
}

struct Merges
{
    Merges()
    {
        Quib::Detail::InstallSettingMerge(kStoreKey, &MergeEntries);
        Quib::Detail::InstallSettingMerge(kUploadListKey, &MergeIDs);
    }
} g_merges;
} // namespace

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
