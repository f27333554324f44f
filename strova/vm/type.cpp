/*
 * Keeps a type's atomic count in step with the references to it, supplies the two ready-made
 * thread-safe-copy hooks and prints a type's kind and flags as text.
 */
#include "strova/vm/type.h"

namespace Strova::VM::Detail
{
const ObjectClass Type::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Type>::value, "VM::Detail::Type",
                                    Key("VM::Detail::Type"));

TypeReference::TypeReference(Type* type) : m_type(type)
{
    if (m_type) m_type->RetainAtomic();
}

TypeReference::~TypeReference()
{
    if (m_type) m_type->ReleaseAtomic();
}

TypeReference& TypeReference::operator=(const TypeReference& other)
{
    // The temporary retains the new type first and releases the old one when it dies after the
    // swap, so assigning a reference to itself cannot drop the last count.
    TypeReference(other).Swap(*this);
    return *this;
}

Type::Type() { m_class = &kObjectType; }

Type::~Type()
{
    if (scriptLayout) scriptLayout->ReleaseAtomic();
}

Object* NonThreadSafeCopy(Context*, Object&, const Type&) { return nullptr; }

Object* TrivialThreadSafeCopy(Context*, Object& object, const Type&) { return &object; }

Array<char> Dump(const Type& type)
{
    static constexpr const char* kFlagNames[6] = {"DefaultCtr", "Assignable", "Nullable", "Non-Circular",
                                                  "Threadsafe", ""};
    Array<char> text(type.IsObjectType() ? "object" : "value");
    // A newly made Type has flags 1 + 2 + 4 = 7 and no object class, which gives "value DefaultCtr
    // Assignable Nullable".
    for (u32 bit = 0; bit < 6; ++bit)
    {
        if (!(type.flags & (1u << bit))) continue;
        text.Push(' ');
        text.Push(MakeView(kFlagNames[bit]));
    }
    return text;
}
} // namespace Strova::VM::Detail
