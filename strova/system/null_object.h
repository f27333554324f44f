#pragma once
#include "strova/core/object.h"

#include <new>

namespace Strova::System::Detail
{
// Storage for the shared null object of an interface. It is built before other units'
// initialisers run and never destroyed, so references released by late static
// destructors still find it.
template <class Null, class Interface> class NullHolder
{
public:
    NullHolder()
    {
        Null* null = ::new (m_bytes) Null();
        Strova::Detail::NullInstance<Interface>::instance = null;
    }
    NullHolder(const NullHolder&) = delete;
    NullHolder& operator=(const NullHolder&) = delete;

    Null& Get() { return *std::launder(reinterpret_cast<Null*>(m_bytes)); }

private:
    alignas(Null) unsigned char m_bytes[sizeof(Null)];
};
} // namespace Strova::System::Detail

// Null objects are made after the core's records (101) and library (102).
#define STROVA_SYSTEM_NULL_PRIORITY __attribute__((init_priority(103)))
