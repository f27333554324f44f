#pragma once
#include <cstring>

namespace Strova::VM::Detail
{
// Values on the value stack, in frames and in packed layouts lie unaligned.
template <class T> inline T Load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <class T> inline void Store(unsigned char* at, T value) { std::memcpy(at, &value, sizeof(T)); }
} // namespace Strova::VM::Detail
