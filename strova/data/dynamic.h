#pragma once
#include "strova/core/allocator.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"

#include <type_traits>
#include <utility>

namespace Strova::Data
{
// The property object: other objects held under addresses (type index, key), one entry per
// address. Plain values live in value objects under the type index of their holder, so one
// name can hold one entry of each type. Every change and look-up goes through the three
// virtual operations, so a derived class sees them all.
class Dynamic : public Object
{
public:
    static const ObjectClass kObjectType;
    using Entries = Sequence<Address, Reference<Object>, StandardCompare, false>;

    // While the base OnRemoveObject runs, and while Clear or RemoveAll runs.
    static constexpr u8 kRemoving = 1, kClearing = 2;

    explicit Dynamic(Strova::Detail::Allocator& allocator = *Strova::Detail::kStandardAllocator);
    // Shares the other table's objects: each is retained once more, none is copied.
    Dynamic(const Dynamic& other, Strova::Detail::Allocator& allocator);
    Dynamic(const Dynamic& other) : Dynamic(other, *Strova::Detail::kStandardAllocator) {}
    // The other table is left empty on the standard allocator.
    Dynamic(Dynamic&& other) noexcept;
    Dynamic& operator=(const Dynamic& other);
    ~Dynamic() override;

    bool OnReleaseData(void* data) override;

    virtual void OnRemoveObject(Address address);
    // Swaps the reference into the entry: the caller's reference comes back holding what the
    // entry held before (the null object for a new entry).
    virtual void OnStoreObject(Address address, Reference<Object>&& object);
    // Sets object to the stored one, unretained; leaves it as it was when there is none.
    virtual void OnQueryObject(Address address, Object*& object) const;

    // The object under the address, made by create (context) and stored when there is none.
    // The null table stores nothing: it hands back the new object unretained, and the caller
    // owns it (takes a Reference to it, or deletes it).
    Object& Aquire(Address address, Object& (*create)(void* context), void* context);
    // Removes every entry of one type, one by one through OnRemoveObject.
    void RemoveAll(u32 typeIndex);
    // Removes every entry, one by one through OnRemoveObject.
    void Clear();

    u32 GetSize() const { return m_entries.GetSize(); }
    const Entries& GetEntries() const { return m_entries; }
    u8 GetState() const { return m_state; }

private:
    void RemoveEach(Address from, Address to);

    Entries m_entries;
    u8 m_state = 0;
};

namespace Detail
{
template <class T> u32 TypeIndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

// Stores one property. Objects (kByReference) are stored themselves under their own type's
// index; plain values are copied into a value object under the index of that holder type,
// and an existing holder is updated in place, so every reference to it sees the new value.
template <class T, bool kByReference = std::is_base_of_v<Object, std::remove_const_t<T>>> struct Setter;

template <class T> struct Setter<T, true>
{
    static void Store(Dynamic& table, Key key, T& object)
    {
        Reference<Object> reference(&object);
        table.OnStoreObject(Address(TypeIndexOf<std::remove_const_t<T>>(), key), std::move(reference));
    }
};

template <class T> struct Setter<T, false>
{
    using Holder = ObjectOf<std::remove_const_t<T>>;

    static void Store(Dynamic& table, Key key, const T& value)
    {
        Address address(TypeIndexOf<Holder>(), key);
        Object* found = nullptr;
        table.OnQueryObject(address, found);
        Holder* holder = static_cast<Holder*>(found);
        // A table that keeps nothing (the null table) lets the new holder go at once.
        Reference<Object> keep;
        if (!found)
        {
            holder = new (*Strova::Detail::kStandardAllocator) Holder();
            keep = holder;
            Reference<Object> first(holder);
            table.OnStoreObject(address, std::move(first));
        }
        holder->GetValue() = value;
        Reference<Object> again(holder);
        table.OnStoreObject(address, std::move(again));
    }
};
} // namespace Detail

template <class T> void RemoveObject(Dynamic& table, Key key)
{
    table.OnRemoveObject(Address(Detail::TypeIndexOf<T>(), key));
}

// A new table filled from (key, value) pairs in argument order.
template <class... A> Reference<Dynamic> MakeDynamic(A&&... pairs)
{
    Reference<Dynamic> table(new (*Strova::Detail::kStandardAllocator)
                                 Dynamic(*Strova::Detail::kStandardAllocator));
    auto store = [&](auto&& self, Key key, const auto& value, auto&&... rest) -> void
    {
        using V = std::remove_cvref_t<decltype(value)>;
        Detail::Setter<const V>::Store(*table, key, value);
        if constexpr (sizeof...(rest) > 0) self(self, rest...);
    };
    if constexpr (sizeof...(pairs) > 0) store(store, pairs...);
    return table;
}
} // namespace Strova::Data
