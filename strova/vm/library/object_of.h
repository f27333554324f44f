#pragma once
#include "strova/core/object_of.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/environment.h"
#include "strova/vm/names.h"

#include <cstring>

namespace Strova::VM::Detail
{
// Gives a box type its template origin, its member "value", the Non-Circular and Threadsafe
// flags with the trivial copy, the cast to the value ("opCast") and identity ("opInequal").
void RegisterObjectOf(Bindings& bindings, Type& box, Type& value, u32 offset);

// "ObjectOf" of a value type that has no native box: a script object with the member "value".
struct BindObjectOf
{
    static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                     ArrayViewOfType<Type* const> arguments);
};

template <class T> struct NativeBox
{
    using Box = ObjectOf<T>;

    static u32 ValueOffset()
    {
        static const Box probe;
        return static_cast<u32>(reinterpret_cast<const u8*>(&probe.GetValue()) - reinterpret_cast<const u8*>(&probe));
    }
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) Box(T{}); }
    // "opCreate": the value in, a new box out.
    static void CreateWithValue(Array<u8>& stack)
    {
        const u32 base = stack.GetSize() - sizeof(T);
        T value;
        std::memcpy(&value, stack.GetData() + base, sizeof(T));
        Object* box = new (*Strova::Detail::kStandardAllocator) Box(value);
        box->RetainAtomic();
        stack.SetSizeForOverwrite(base + 8);
        std::memcpy(stack.GetData() + base, &box, 8);
    }
    static void Encode(const Type&, const Object& object, Data::Encoder& encoder)
    {
        encoder.Append(&static_cast<const Box&>(object).GetValue(), sizeof(T));
    }
    // Keeps the box's value when fewer bytes than the value remain.
    static Object* Decode(Context*, const Type&, Object& current, Data::Decoder& decoder)
    {
        if (decoder.GetRemaining() >= sizeof(T)) decoder.Read(&static_cast<Box&>(current).GetValue(), sizeof(T));
        return &current;
    }
};
} // namespace Strova::VM::Detail

namespace Strova::VM
{
// The box type of T over the framework's own value object, so that natives and scripts box
// into one class. T must be bound before; null otherwise.
template <class T> Detail::Type* InstantiateObjectOf(TBindings& environment)
{
    using Box = Detail::NativeBox<T>;
    Detail::Bindings& bindings = environment;
    Detail::Type* value = bindings.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value));
    if (!value) return nullptr;
    Detail::Type* const arguments[1] = {value};
    const ArrayViewOfType<const char> name =
        bindings.AquireStaticString(Detail::MakeTemplateName(environment, "ObjectOf", ArrayViewOfType<Detail::Type* const>(arguments, 1)));
    Array<Detail::Member> none;
    Detail::Type* box = bindings.RegisterObjectType(ObjectOf<T>::kObjectType, kGlobal, name, false, false, &Box::Create,
                                                    {}, none);
    if (!box) return nullptr;
    const Detail::Argument valueArgument[1] = {Detail::ByValue(value)};
    const Detail::Argument boxArgument[1] = {Detail::ByValue(box)};
    bindings.RegisterFunction(true, reinterpret_cast<Detail::NativeEntry>(&Box::CreateWithValue), kGlobal, "opCreate",
                              Detail::ExternalFunction::kFixed, Detail::ByValue(box), valueArgument, boxArgument);
    box->encode = &Box::Encode;
    box->decode = &Box::Decode;
    Detail::RegisterObjectOf(bindings, *box, *value, Box::ValueOffset());
    return box;
}
} // namespace Strova::VM
