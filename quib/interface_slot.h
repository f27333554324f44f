#pragma once
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"

namespace Quib
{
using namespace Strova;

// A property object publishes its implementation of interface T under the address of the
// pointer holder's type and the empty name's key; readers find it by the type alone.
template <class T> T* DeclareInterface(Data::Dynamic& object, T* implementation)
{
    using Holder = ObjectOf<T*>;
    const Address address(Holder::GetTypeIndex(), Key(""));
    Object* found = nullptr;
    object.OnQueryObject(address, found);
    if (!found)
    {
        Reference<Object> holder(new (*Strova::Detail::kStandardAllocator) Holder(nullptr));
        found = holder.Get();
        object.OnStoreObject(address, std::move(holder));
    }
    static_cast<Holder*>(found)->GetValue() = implementation;
    return implementation;
}

// The declared implementation, or null.
template <class T> T* FindInterface(const Data::Dynamic& object)
{
    using Holder = ObjectOf<T*>;
    Object* found = nullptr;
    object.OnQueryObject(Address(Holder::GetTypeIndex(), Key("")), found);
    return found ? static_cast<Holder*>(found)->GetValue() : nullptr;
}
} // namespace Quib
