#pragma once
#include "strova/core/object.h"

#include <new>

namespace Strova::System::Detail
{
// Storage for the shared null object of an interface. It is built before other units'
// initialisers run and does not end by itself, so references released by late static
// destructors still find it; a null object whose members hold memory is ended by its unit
// with AtLibraryEnd.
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
    // Ends the null object whose members hold memory, once nothing can reach it any more (see
    // AtLibraryEnd).
    void Destroy() { Get().~Null(); }

private:
    alignas(Null) unsigned char m_bytes[sizeof(Null)];
};

// Ends what a unit keeps to the end of its library. Made at an early priority, its destructor
// runs after that of every static made later (the library's own and its users'), at the
// library's unload as at exit, so a host that unloads the library loses nothing.
template <void (*kEnd)()> struct AtLibraryEnd
{
    ~AtLibraryEnd() { kEnd(); }
};
} // namespace Strova::System::Detail

// Null objects are made after the core's records (101) and library (102).
#define STROVA_SYSTEM_NULL_PRIORITY __attribute__((init_priority(103)))
