#pragma once
#include <typeinfo>

namespace Strova::Detail
{
// Readable name of a type, demangled once; the text stays valid until the library ends.
const char* DemangleTypeName(const char* mangled);

template <class T> const char* GetTypeName()
{
    static const char* const name = DemangleTypeName(typeid(T).name());
    return name;
}
} // namespace Strova::Detail
