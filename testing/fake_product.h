#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"

#include <functional>

namespace Testing
{
// A stand-in for the product dispatcher: key 5 answers the host parameter count 128, key 1
// the root class record set here, and "CreateComponent" the factory set here (an empty
// answer when none is set or it makes nothing). Install it with InstallDispatcher.
struct FakeProduct
{
    using Factory = std::function<void*(void* access, Strova::u64 component, Strova::u64 instance)>;
    static Factory factory;
    static const void* rootClass;
    static Strova::u32 calls;

    static Strova::Array<Strova::u8> Dispatch(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);
};
} // namespace Testing
