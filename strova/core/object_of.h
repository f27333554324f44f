#pragma once
#include "strova/core/object.h"
#include "strova/core/type_name.h"

#include <type_traits>
#include <utility>

namespace Strova
{
namespace Detail
{
// The value part of a value object whose type is not a class.
template <class T> struct ClassOf
{
    T value{};

    ClassOf() = default;
    template <class A> ClassOf(A&& a) : value(std::forward<A>(a)) {}
    operator T&() { return value; }
    operator const T&() const { return value; }
};

template <class T> using ValuePartOf = std::conditional_t<std::is_class_v<T>, T, ClassOf<T>>;

// Every value-object record carries this one key; they differ by type index.
inline constexpr Key kValueObjectKey{"Detail::GetTypeName< ObjectOf <TYPE> >()"};
} // namespace Detail

// A value wrapped as a reference-counted object.
template <class T> class ObjectOf : public Object, public Detail::ValuePartOf<T>
{
public:
    using Value = T;
    using ValuePart = Detail::ValuePartOf<T>;

    static inline const ObjectClass kObjectType{&Object::kObjectType, &RunTimeTypeIndex<ObjectOf>::value,
                                                Detail::GetTypeName<ObjectOf>(), Detail::kValueObjectKey};

    template <class... A> explicit ObjectOf(A&&... args) : Object(), ValuePart(std::forward<A>(args)...)
    {
        m_class = &kObjectType;
    }
    ObjectOf(const ObjectOf& other) : Object(), ValuePart(static_cast<const ValuePart&>(other))
    {
        m_class = &kObjectType;
    }

    using Object::operator new;
    using Object::operator delete;

    T& GetValue()
    {
        if constexpr (std::is_class_v<T>)
            return *this;
        else
            return this->value;
    }
    const T& GetValue() const
    {
        if constexpr (std::is_class_v<T>)
            return *this;
        else
            return this->value;
    }

    static u32 GetTypeIndex() { return Detail::TakeTypeIndex(RunTimeTypeIndex<ObjectOf>::value); }
};
} // namespace Strova
