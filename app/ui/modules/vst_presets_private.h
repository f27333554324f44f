#pragma once
// What the preset units share: notices, and the fields they read from preset rows.
#include "engine/global_notification.h"
#include "quib/database.h"

#include <cstring>
#include <string>

namespace Tessaline::VstPresetsDetail
{
inline void Post(const std::wstring& text)
{
    PostGlobalNotification(Strova::ArrayViewOfType<const wchar_t>(text.data(), static_cast<Strova::u32>(text.size())));
}

// The first four bytes, little-endian; 0 when fewer are there.
inline Strova::u32 ReadU32(Strova::ArrayViewOfType<const Strova::u8> bytes)
{
    Strova::u32 value = 0;
    if (bytes.size >= 4) std::memcpy(&value, bytes.data, 4);
    return value;
}

inline Strova::u32 UniqueIDOf(const Quib::Database::Table& table, Strova::u32 row)
{
    return table.GetColumns().Empty() ? 0 : ReadU32(table.GetField(row, *table.GetColumns()[0]));
}
} // namespace Tessaline::VstPresetsDetail
