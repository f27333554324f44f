#pragma once
// The stored forms of what the user said about modules: the property sets by identity, the
// lists of identities, and the thumbnail file names.
#include "app/ui/modules/module_database.h"

namespace Tessaline::UserPropertiesStore
{
using Entries = Strova::Sequence<PluginID, ModuleDatabase::Properties>;

// The global store's entry of the user properties.
inline constexpr Strova::Key kStoreKey{"ModuleDatabase/64bit"};
// The global store's entry of the thumbnails waiting to be sent (an identity list).
inline constexpr Strova::Key kUploadListKey{"ModuleDatabase/Thumbnails"};

// u32 count, then per entry the u64 identity and its set in the binary property-set form, in
// ascending identity order; little-endian.
Strova::Array<Strova::u8> Pack(const Entries& entries);
// What the bytes hold up to the first entry that runs past them; a later duplicate of an
// identity replaces the earlier.
Entries Unpack(Strova::ArrayViewOfType<const Strova::u8> bytes);

// A list of identities, 8 little-endian bytes each; a partial last entry is dropped.
Strova::Array<PluginID> UnpackIDs(Strova::ArrayViewOfType<const Strova::u8> bytes);
Strova::Array<Strova::u8> PackIDs(Strova::ArrayViewOfType<const PluginID> ids);

// The identity's eight bytes, least significant first, as lower-case hexadecimal.
Strova::Array<wchar_t> ThumbnailName(PluginID id);
} // namespace Tessaline::UserPropertiesStore
