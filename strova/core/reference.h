#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"

#include <type_traits>
#include <utility>

namespace Strova
{
// Holds exactly one retained object and never an empty pointer. With kTyped the holder
// starts at T's null instance; otherwise at the untyped null object, and its users test it
// (IsNull, or the class test) before using it as a T.
template <class T = Object, bool kTyped = true> class Reference
{
public:
    using Type = T;

    Reference() : m_object(DefaultObject()) { Detail::Retain<T>(m_object); }
    Reference(T* object) : m_object(object ? ToObject(object) : DefaultObject())
    {
        Detail::Retain<T>(m_object);
    }
    Reference(T& object) : Reference(&object) {}
    Reference(const Reference& other) : m_object(other.m_object) { Detail::Retain<T>(m_object); }
    template <class U, bool kOther>
    requires(std::is_base_of_v<T, U> && (!std::is_same_v<T, U> || kOther != kTyped))
        Reference(const Reference<U, kOther>& other)
        : m_object(Adopt(other.GetObject()))
    {
        Detail::Retain<T>(m_object);
    }
    // The source is left holding its null object.
    Reference(Reference&& other) noexcept : m_object(other.m_object)
    {
        other.m_object = DefaultObject();
        Detail::Retain<T>(other.m_object);
    }
    ~Reference() { Detail::Release<T>(m_object); }

    Reference& operator=(const Reference& other)
    {
        Object* old = m_object;
        Detail::Retain<T>(other.m_object);
        m_object = other.m_object;
        Detail::Release<T>(old);
        return *this;
    }
    Reference& operator=(T* object)
    {
        Reference(object).Swap(*this);
        return *this;
    }
    // Moving exchanges the two holders' objects.
    Reference& operator=(Reference&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    void Swap(Reference& other) noexcept { std::swap(m_object, other.m_object); }

    T* Get() const { return AsT(m_object); }
    T* operator->() const { return AsT(m_object); }
    T& operator*() const { return *AsT(m_object); }
    Object* GetObject() const { return m_object; }
    bool IsNull() const { return m_object == &Detail::gNullObject || m_object == NullT(); }

    friend bool operator==(const Reference& a, const Reference& b) { return a.m_object == b.m_object; }
    friend bool operator<(const Reference& a, const Reference& b) { return a.m_object < b.m_object; }

    static Object* DefaultObject()
    {
        if constexpr (kTyped)
        {
            if (T* null = NullT()) return ToObject(null);
        }
        return &Detail::gNullObject;
    }

private:
    // A holder of a constant T still counts the object.
    static Object* ToObject(T* object) { return static_cast<Object*>(const_cast<std::remove_const_t<T>*>(object)); }
    static T* NullT()
    {
        if constexpr (std::is_same_v<T, Object>)
            return &Detail::gNullObject;
        else
            return Detail::NullInstance<T>::instance;
    }
    // The untyped null object is no T: it stands for T's null instance, or for no object at
    // all where T has none, so that a use of it is an empty pointer and never a T it is not.
    static T* AsT(Object* object)
    {
        if constexpr (!std::is_same_v<std::remove_const_t<T>, Object>)
        {
            if (object == &Detail::gNullObject) return NullT();
        }
        return static_cast<T*>(object);
    }
    // The untyped null object is no T: a typed holder takes T's null instance in its place.
    static Object* Adopt(Object* object)
    {
        if constexpr (kTyped)
        {
            if (object == &Detail::gNullObject) return DefaultObject();
        }
        return object;
    }

    Object* m_object;
};

template <class T, bool kTyped> inline constexpr bool kRelocatable<Reference<T, kTyped>> = true;
} // namespace Strova
