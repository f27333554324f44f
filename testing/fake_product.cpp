/*
 * Answers dispatcher calls out of static fields, so a factory or root class set by one test stays
 * in force until it is changed.
 */
#include "testing/fake_product.h"

#include <cstring>

namespace Testing
{
FakeProduct::Factory FakeProduct::factory;
const void* FakeProduct::rootClass = nullptr;
Strova::u32 FakeProduct::calls = 0;

Strova::Array<Strova::u8> FakeProduct::Dispatch(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments)
{
    ++calls;
    Strova::Array<Strova::u8> answer;
    auto put = [&answer](const void* bytes, Strova::u32 n)
    {
        answer.SetSize(n);
        std::memcpy(answer.GetData(), bytes, n);
    };
    if (key.value == 5)
    {
        const Strova::u32 count = 128;
        put(&count, 4);
    }
    else if (key.value == 1 && rootClass)
        put(&rootClass, sizeof(rootClass));
    else if (key == Strova::Key("CreateComponent") && arguments.size == 24 && factory)
    {
        // The 24 bytes are three 8-byte values at offsets 0, 8 and 16; memcpy reads them whatever
        // the buffer's alignment.
        void* access = nullptr;
        Strova::u64 component = 0, instance = 0;
        std::memcpy(&access, arguments.data, 8);
        std::memcpy(&component, arguments.data + 8, 8);
        std::memcpy(&instance, arguments.data + 16, 8);
        // The answer carries the pointer's own bytes, not the object.
        if (void* made = factory(access, component, instance)) put(&made, sizeof(made));
    }
    return answer;
}
} // namespace Testing
