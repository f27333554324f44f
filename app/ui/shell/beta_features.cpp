/*
 * Handles the reply to the beta-feature check chunk by chunk and turns it into library settings
 * and an in-memory table. Display names and the enabled set are rewritten as packed bytes behind a
 * count, while the offered defaults stay in an object held by the library. The enabled set looks
 * up defaults in that table, so the offered chunk has to arrive before it for new defaults to
 * count. Without a library the reply is dropped.
 */
#include "app/ui/shell/beta_features.h"

#include "app/utilities.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/utilities.h"

#include <string>

namespace Tessaline
{
namespace
{
using namespace Strova;

constexpr Key kInfoChunk{"Info"};

void Put(std::string& out, const void* value, std::size_t n) { out.append(static_cast<const char*>(value), n); }

void Store(Quib::Library& library, u32 key, const std::string& bytes)
{
    Quib::Detail::StoreSetting(library.GetSettings(), Key(key),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.data()),
                                                         static_cast<u32>(bytes.size())));
}

Sequence<Key, bool>& Offered(Quib::Library& library)
{
    const Address at(OfferedFeatures::GetTypeIndex(), Key(kOfferedFeaturesKey));
    Object* found = nullptr;
    // The table is made on first use and handed to the library, so later chunks and later replies
    // find the same object.
    library.OnQueryObject(at, found);
    if (!found)
    {
        Reference<Object> made(new (*Detail::kStandardAllocator) OfferedFeatures());
        found = made.Get();
        library.OnStoreObject(at, std::move(made));
    }
    return static_cast<OfferedFeatures*>(found)->GetValue();
}

void StoreNames(Quib::Library& library, Data::Decoder& in)
{
    // Keyed: a name listed twice keeps its last text.
    Sequence<Key, std::string> names;
    // An entry is a 4-byte key, a 2-byte length and the text, so fewer than 6 bytes can't start
    // one.
    while (in.GetRemaining() >= 6)
    {
        u32 key = 0;
        u16 length = 0;
        in.Read(&key, 4);
        in.Read(&length, 2);
        // A length beyond the end of the data stops the reading; the names before it are still
        // stored.
        if (in.GetRemaining() < length) break;
        std::string text(length, '\0');
        in.Read(text.data(), length);
        names.Retrieve(Key(key)) = std::move(text);
    }
    std::string bytes;
    const u32 count = names.GetSize();
    // The count leads the entries. One name of 3 letters takes 4 + 4 + 2 + 3 = 13 bytes.
    Put(bytes, &count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 key = names.GetKey(i).value;
        const std::string& text = names.GetValue(i);
        const u16 length = static_cast<u16>(text.size());
        Put(bytes, &key, 4);
        Put(bytes, &length, 2);
        bytes += text;
    }
    Store(library, kFeatureNamesKey, bytes);
}

void StoreOffered(Quib::Library& library, Data::Decoder& in)
{
    Sequence<Key, bool>& offered = Offered(library);
    // Emptied first, so a feature that is no longer offered loses its default.
    offered.Clear();
    while (in.GetRemaining() >= 5)
    {
        u32 key = 0;
        u8 flag = 0;
        in.Read(&key, 4);
        in.Read(&flag, 1);
        offered.Retrieve(Key(key)) = flag != 0;
    }
}

void StoreEnabled(Quib::Library& library, Data::Decoder& in)
{
    // Copied by value before DropFeatures, because the user's earlier choices are still needed
    // below.
    const auto previous = GetFeatures().entries;
    const Sequence<Key, bool>& offered = Offered(library);
    DropFeatures();
    Sequence<Key, bool> enabled;
    while (in.GetRemaining() >= 4)
    {
        u32 key = 0;
        in.Read(&key, 4);
        bool state = true;
        bool known = false;
        for (const auto& [k, on] : previous)
            if (k == key)
            {
                state = on;
                known = true;
            }
        // The default counts just for a feature without an earlier choice: one the user switched
        // off stays off even if it is offered as on.
        if (!known)
            if (const bool* given = offered.SearchValue(Key(key))) state = *given;
        // The new set is built from the keys in this chunk, so a feature that is not listed drops
        // out.
        enabled.Retrieve(Key(key)) = state;
    }
    std::string bytes;
    const u32 count = enabled.GetSize();
    Put(bytes, &count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 key = enabled.GetKey(i).value;
        const u8 flag = enabled.GetValue(i) ? 1 : 0;
        Put(bytes, &key, 4);
        Put(bytes, &flag, 1);
    }
    Store(library, kFeaturesKey, bytes);
    // Everything built from the switches is built again.
    RAZ::Restart(FnOfType<void()>());
}
} // namespace

void OnResponse(Strova::Key chunk, Strova::Data::Decoder& decoder)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return;
    if (chunk == kInfoChunk)
        StoreNames(*library, decoder);
    else if (chunk == Strova::Key(kOfferedFeaturesKey))
        StoreOffered(*library, decoder);
    else if (chunk == Strova::kZeroKey)
        StoreEnabled(*library, decoder);
}
} // namespace Tessaline
