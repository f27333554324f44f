#pragma once
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"

// Settings are byte arrays under (type index of the byte-array object, key); a flag is one
// byte whose lowest bit is the value.
namespace Quib::Detail
{
using namespace Strova;

inline Address SettingAddress(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

// The stored bytes, or null.
inline File::ByteArray* FindSetting(const Data::Dynamic& store, Key key)
{
    Object* found = nullptr;
    store.OnQueryObject(SettingAddress(key), found);
    return static_cast<File::ByteArray*>(found);
}

inline ArrayViewOfType<const u8> GetSetting(const Data::Dynamic& store, Key key)
{
    File::ByteArray* found = FindSetting(store, key);
    return found ? found->GetValue().GetView() : ArrayViewOfType<const u8>();
}

inline void StoreSetting(Data::Dynamic& store, Key key, ArrayViewOfType<const u8> bytes)
{
    Reference<Object> value(new (*Strova::Detail::kStandardAllocator) File::ByteArray(bytes));
    store.OnStoreObject(SettingAddress(key), std::move(value));
}

inline void RemoveSetting(Data::Dynamic& store, Key key) { store.OnRemoveObject(SettingAddress(key)); }

inline bool GetFlag(const Data::Dynamic& store, Key key, bool fallback)
{
    ArrayViewOfType<const u8> bytes = GetSetting(store, key);
    return bytes.Empty() ? fallback : (bytes[0] & 1) != 0;
}

inline void StoreFlag(Data::Dynamic& store, Key key, bool on)
{
    const u8 byte = on ? 1 : 0;
    StoreSetting(store, key, ArrayViewOfType<const u8>(&byte, 1));
}

// A text setting, or the fallback when it is absent.
inline Array<char> GetTextSetting(const Data::Dynamic& store, Key key, ArrayViewOfType<const char> fallback)
{
    File::ByteArray* found = FindSetting(store, key);
    if (!found) return Array<char>(fallback);
    const Array<u8>& bytes = found->GetValue();
    return Array<char>(ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
}

inline void StoreTextSetting(Data::Dynamic& store, Key key, ArrayViewOfType<const char> text)
{
    StoreSetting(store, key, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.GetData()), text.GetSize()));
}
} // namespace Quib::Detail
