#pragma once
#include "strova/core/types.h"

#include <string_view>

namespace Strova
{
// djb2 over bytes taken as signed values: the one hash every name key comes from.
constexpr u32 Djb2(std::string_view text, u32 seed = 5381)
{
    u32 h = seed;
    for (char c : text)
        h = h * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    return h;
}

constexpr u32 Djb2(std::wstring_view text, u32 seed = 5381)
{
    u32 h = seed;
    for (wchar_t c : text)
        h = h * 33u + static_cast<u32>(static_cast<s32>(c));
    return h;
}

constexpr u64 Djb2Of64(std::string_view text)
{
    u64 h = 5381;
    for (char c : text)
        h = h * 33u + static_cast<u64>(static_cast<s64>(static_cast<signed char>(c)));
    return h;
}

// Wide characters count as their unsigned 32-bit value, as the stored keys of wide names
// were made.
constexpr u64 Djb2Of64(std::wstring_view text)
{
    u64 h = 5381;
    for (wchar_t c : text)
        h = h * 33u + static_cast<u64>(static_cast<u32>(c));
    return h;
}

// A 32-bit key. A default key is that of the empty name.
struct Key
{
    u32 value;

    constexpr Key() : value(5381) {}
    constexpr explicit Key(u32 v) : value(v) {}
    constexpr Key(std::string_view name) : value(Djb2(name)) {}
    // From a text literal or a view only: a bare pointer, or a literal 0, does not make a key.
    template <std::size_t N> constexpr Key(const char (&name)[N]) : value(Djb2(std::string_view(name))) {}
    constexpr operator u32() const { return value; }
    friend constexpr bool operator==(Key a, Key b) { return a.value == b.value; }
    friend constexpr bool operator<(Key a, Key b) { return a.value < b.value; }
};

struct Key64
{
    u64 value;

    constexpr Key64() : value(5381) {}
    constexpr explicit Key64(u64 v) : value(v) {}
    constexpr Key64(std::string_view name) : value(Djb2Of64(name)) {}
    template <std::size_t N> constexpr Key64(const char (&name)[N]) : value(Djb2Of64(std::string_view(name))) {}
    constexpr operator u64() const { return value; }
    friend constexpr bool operator==(Key64 a, Key64 b) { return a.value == b.value; }
    friend constexpr bool operator<(Key64 a, Key64 b) { return a.value < b.value; }
};

inline constexpr Key kZeroKey{0u};

// Run-time type index in the high half, key in the low half; ordered as one u64 so
// the entries of one type lie together.
struct Address
{
    u64 value = 0;

    constexpr Address() = default;
    constexpr explicit Address(u64 v) : value(v) {}
    constexpr Address(u32 typeIndex, Key key) : value((static_cast<u64>(typeIndex) << 32) | key.value) {}
    constexpr u32 GetTypeIndex() const { return static_cast<u32>(value >> 32); }
    constexpr Key GetKey() const { return Key(static_cast<u32>(value)); }
    friend constexpr bool operator==(Address a, Address b) { return a.value == b.value; }
    friend constexpr bool operator<(Address a, Address b) { return a.value < b.value; }
};

static_assert(Key("").value == 5381);
} // namespace Strova
