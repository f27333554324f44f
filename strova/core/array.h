/*
 * Provides borrowed views over runs of elements and the owning arrays built on them. A generic
 * array builds, moves and destroys its elements in storage taken from its allocator, while a
 * specialisation for char and wchar_t handles text as plain memory with a terminator. Growth goes
 * through one capacity formula, and array storage is requested through a single checked allocation
 * function, so a count past the limit stops the program before memory is asked for. Views are the
 * common currency for construction, assignment, appending and comparison. A view or pointer into
 * an array is good only until that array reallocates or is destroyed.
 */
#pragma once
#include "strova/core/allocator.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace Strova
{
namespace Detail
{
// Picks the array form: exactly char or wchar_t gets the terminated text version. Unsigned char
// does not count as text, so byte buffers use the generic form and have no terminator. A const
// type does not match either, which is why views strip const before asking.
template <class C> inline constexpr bool IsTextChar = std::is_same_v<C, char> || std::is_same_v<C, wchar_t>;

// How SetSize sizes new storage; exact is the only policy.
enum AllocatePolicy : int
{
    kAllocateExact = 0
};

[[noreturn]] void FatalArraySize(u64 count);

inline void CheckArraySize(u64 count)
{
    // 0x7FFFFFFF elements pass and 0x80000000 do not, so an accepted count also fits a signed
    // 32-bit integer.
    if (count >= 0x80000000ull) FatalArraySize(count);
}

// Growth doubles the count needed and ORs in 4. From about 2^30 elements that would pass the
// 2^31 limit, so the capacity stops at the largest the limit allows and arrays still grow up
// to it. A count past the limit comes back as it is, for the size check to stop the program.
constexpr u32 ExpandedCapacity(u32 n, u32 largest)
{
    // Examples: 1 gives 2 | 4 = 6, 4 gives 8 | 4 = 12, 5 gives 10 | 4 = 14. The 4 gives even the
    // first growth a few spare slots.
    if (n < 0x40000000u) return (n * 2u) | 4u;
    return n <= largest ? largest : n;
}

inline void* AllocateArray(Allocator& allocator, u64 count, u64 elementSize)
{
    // The check comes before the multiplication: with the count below 2^31, the byte size cannot
    // wrap in 64 bits for realistic element sizes.
    CheckArraySize(count);
    return AllocateOrDie(allocator, count * elementSize);
}
} // namespace Detail

// A borrowed run of elements: pointer and count. Owns nothing and carries no terminator.
template <class T> struct ArrayViewOfType
{
    using Char = std::remove_const_t<T>;

    T* data = nullptr;
    u32 size = 0;

    constexpr ArrayViewOfType() = default;
    constexpr ArrayViewOfType(T* d, u32 n) : data(d), size(n) {}
    template <class U>
    requires(std::is_same_v<const U, T> &&
             !std::is_same_v<U, T>) constexpr ArrayViewOfType(const ArrayViewOfType<U>& other)
        : data(other.data), size(other.size)
    {
    }
    // Literal text: the terminator is not part of the view.
    template <std::size_t N>
    requires(Detail::IsTextChar<Char>&& std::is_const_v<T>) constexpr ArrayViewOfType(const Char (&text)[N])
        : data(text), size(static_cast<u32>(N ? N - 1 : 0))
    {
    }
    // An array of other elements is taken whole, since there is no terminator to leave out: an
    // int[3] gives size 3.
    template <std::size_t N>
    requires(!Detail::IsTextChar<Char>) constexpr ArrayViewOfType(T (&items)[N])
        : data(items), size(static_cast<u32>(N))
    {
    }
    // The length is narrowed to 32 bits, so the source text must be shorter than 2^32 characters.
    constexpr ArrayViewOfType(std::basic_string_view<Char> text) requires(
        Detail::IsTextChar<Char>&& std::is_const_v<T>)
        : data(text.data()), size(static_cast<u32>(text.size()))
    {
    }

    constexpr u32 GetSize() const { return size; }
    constexpr T* GetData() const { return data; }
    constexpr bool Empty() const { return size == 0; }
    constexpr T& operator[](u32 i) const { return data[i]; }
    constexpr T* begin() const { return data; }
    constexpr T* end() const { return data + size; }
    // Nothing is checked here: from + count must stay within size. The result borrows the same
    // elements, so Sub(2, 3) covers slots 2, 3 and 4.
    constexpr ArrayViewOfType Sub(u32 from, u32 count) const { return {data + from, count}; }

    constexpr operator std::basic_string_view<Char>() const requires Detail::IsTextChar<Char>
    {
        return {data, size};
    }

    friend constexpr bool operator==(ArrayViewOfType a, ArrayViewOfType b)
    {
        // Different sizes settle it before an element is read, so the loop can index both views
        // with one bound. Two empty views are equal whatever their pointers.
        if (a.size != b.size) return false;
        for (u32 i = 0; i < a.size; ++i)
            if (!(a.data[i] == b.data[i])) return false;
        return true;
    }
};

// Element types whose relocation to a new slot is a plain copy of their bytes: the moved
// value's counts and storage stay as they were, which is what relocation must leave.
template <class T> inline constexpr bool kRelocatable = std::is_trivially_copyable_v<T>;

// Counts up to the first 0, so text must be non-null and terminated. The 0 is left out of the
// view: "abc" gives size 3.
template <class C> ArrayViewOfType<const C> MakeView(const C* text)
{
    u32 n = 0;
    while (text[n])
        ++n;
    return {text, n};
}

// The framework's owning, growable array. Generic form: elements are constructed, moved
// and destroyed one by one; storage grows to (n * 2) | 4 for the n elements needed, stopping at
// the 2^31 limit.
template <class T> class Array
{
public:
    using View = ArrayViewOfType<const T>;
    using Region = ArrayViewOfType<T>;

    // Takes no memory. The data pointer stays null until something needs room, which is why the
    // frees in this form test it first.
    Array() : m_allocator(Detail::kStandardAllocator), m_data(nullptr), m_capacity(0), m_size(0) {}
    explicit Array(Detail::Allocator& allocator)
        : m_allocator(&allocator), m_data(nullptr), m_capacity(0), m_size(0)
    {
    }
    // n elements, value-initialised (a byte buffer reads as zeros until the caller fills it).
    explicit Array(u32 size, Detail::Allocator& allocator = *Detail::kStandardAllocator) : Array(allocator)
    {
        if (size == 0) return;
        m_data = static_cast<T*>(Detail::AllocateArray(*m_allocator, size, sizeof(T)));
        m_capacity = size;
        Construct(0, size);
        // Set only once the elements exist. If an element constructor throws, the destructor still
        // runs because of the delegated constructor, and it must not destroy slots that were never
        // built.
        m_size = size;
    }
    // The copy does not inherit the source's allocator: unless one is passed, it uses the default
    // one. Its capacity is the source's size, not the source's capacity.
    Array(const Array& other, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : Array(other.GetView(), allocator)
    {
    }
    Array(View view, Detail::Allocator& allocator = *Detail::kStandardAllocator) : Array(allocator)
    {
        if (view.size == 0) return;
        m_data = static_cast<T*>(Detail::AllocateArray(*m_allocator, view.size, sizeof(T)));
        m_capacity = view.size;
        for (u32 i = 0; i < view.size; ++i)
            ::new (m_data + i) T(view.data[i]);
        m_size = view.size;
    }
    Array(std::initializer_list<T> items, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : Array(View(items.begin(), static_cast<u32>(items.size())), allocator)
    {
    }
    // Takes over the block together with the allocator it came from. The source keeps its
    // allocator pointer but has no storage, so it can be destroyed or filled again.
    Array(Array&& other) noexcept
        : m_allocator(other.m_allocator), m_data(other.m_data), m_capacity(other.m_capacity),
          m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_capacity = 0;
        other.m_size = 0;
    }
    ~Array()
    {
        DestroyAll();
        if (m_data) m_allocator->OnFree(m_data);
    }

    Array& operator=(const Array& other) { return *this = other.GetView(); }
    // Nothing is destroyed here: the source receives this array's former elements and allocator,
    // and they live until the source is cleared, reassigned or destroyed.
    Array& operator=(Array&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    // Copies the viewed elements while keeping this array's own allocator. Storage is reused when
    // the count fits the capacity; otherwise the new block is exactly the count, with no spare
    // room.
    Array& operator=(View view)
    {
        u32 count = view.size;
        u32 current = m_size;
        if (count <= current)
        {
            for (u32 i = current; i-- > count;)
                m_data[i].~T();
            m_size = count;
            for (u32 i = count; i-- > 0;)
                m_data[i] = view.data[i];
        }
        else if (count <= m_capacity)
        {
            // Slots past the old size hold no objects, so they are copy-constructed, while the
            // slots below are live and are assigned. With size 2 and a view of 5, slots 2 to 4 are
            // built and then 1 and 0 assigned.
            for (u32 i = current; i < count; ++i)
                ::new (m_data + i) T(view.data[i]);
            for (u32 i = current; i-- > 0;)
                m_data[i] = view.data[i];
            m_size = count;
        }
        else
        {
            // A view of this array's own elements cannot be longer than the capacity and so never
            // gets here, which lets the old block go before the new one is filled.
            DestroyAll();
            if (m_data) m_allocator->OnFree(m_data);
            m_capacity = count;
            m_data = static_cast<T*>(Detail::AllocateArray(*m_allocator, count, sizeof(T)));
            for (u32 i = count; i-- > 0;)
                ::new (m_data + i) T(view.data[i]);
            m_size = count;
        }
        return *this;
    }
    // The allocator travels with the block, because a block has to go back to the allocator that
    // supplied it.
    void Swap(Array& other) noexcept
    {
        std::swap(m_allocator, other.m_allocator);
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
    }

    u32 GetSize() const { return m_size; }
    u32 GetCapacity() const { return m_capacity; }
    Detail::Allocator& GetAllocator() const { return *m_allocator; }
    bool Empty() const { return m_size == 0; }
    bool Contains() const { return m_size != 0; }
    explicit operator bool() const { return m_size != 0; }

    static constexpr u32 CalculateExpandedCapacity(u32 n) { return Detail::ExpandedCapacity(n, 0x7FFFFFFFu); }

    // Moves the elements to a new block, with growth room when kExpand is true and exactly n slots
    // when false. The size does not change and slots past it stay unbuilt. n must be at least the
    // current size, since that many elements are carried over.
    template <bool kExpand> bool DoAllocate(u32 n)
    {
        u32 capacity = kExpand ? CalculateExpandedCapacity(n) : n;
        Detail::CheckArraySize(n);
        T* block = static_cast<T*>(Detail::AllocateArray(*m_allocator, capacity, sizeof(T)));
        m_capacity = capacity;
        // Relocation ends the life of the old elements, so afterwards the old block is freed
        // without running destructors. It has to happen while m_data still points to that block.
        Relocate(block, 0, 0, m_size);
        if (m_data) m_allocator->OnFree(m_data);
        m_data = block;
        return true;
    }

    template <Detail::AllocatePolicy kPolicy = Detail::kAllocateExact> void SetSize(u32 n)
    {
        static_assert(kPolicy == Detail::kAllocateExact);
        if (static_cast<s32>(n - m_size) <= 0)
        {
            DestroyFrom(n);
            return;
        }
        // Growth here leaves no spare room: from size 6 and capacity 6, SetSize(7) gives capacity
        // 7, where a Push would give 14. Raising the size one by one this way reallocates at each
        // step.
        if (m_capacity < n) DoAllocate<false>(n);
        Construct(m_size, n);
        m_size = n;
    }

    // Makes the size n (exact sizing, as SetSize) without writing the new elements: within the
    // capacity they keep what the storage holds. For plain elements the caller overwrites at
    // once (decoded bytes) or has written already past the size (a stack pushed through a raw
    // pointer and then synced), where clearing would wipe them.
    void SetSizeForOverwrite(u32 n)
        requires(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>)
    {
        // Reallocation carries over only the first m_size elements. Data written past the size
        // therefore survives only if n is within the capacity. Shrinking just lowers the size, as
        // these elements need no destructor.
        if (m_capacity < n) DoAllocate<false>(n);
        m_size = n;
    }

    // The storage and capacity are kept, so refilling up to the same size needs no allocation.
    void Clear() { DestroyAll(); }

    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    T& GetFirst() { return m_data[0]; }
    const T& GetFirst() const { return m_data[0]; }
    // The array must not be empty: with size 0 the index wraps to 0xFFFFFFFF.
    T& GetLast() { return m_data[m_size - 1]; }
    const T& GetLast() const { return m_data[m_size - 1]; }
    T& operator[](u32 i) { return m_data[i]; }
    const T& operator[](u32 i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    std::reverse_iterator<T*> rbegin() { return std::reverse_iterator<T*>(end()); }
    std::reverse_iterator<T*> rend() { return std::reverse_iterator<T*>(begin()); }
    std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
    std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

    View GetView() const { return View(m_data, m_size); }
    Region GetRegion() { return Region(m_data, m_size); }
    operator Region() { return GetRegion(); }
    operator View() const { return GetView(); }

    // Places the value at index and moves later elements up by one. index may equal the size,
    // which appends, but must not exceed it. References and pointers into the array break when the
    // capacity is exceeded.
    T& Insert(u32 index, T&& value)
    {
        u32 s = m_size + 1;
        if (m_capacity < s)
        {
            Detail::CheckArraySize(s);
            u32 capacity = CalculateExpandedCapacity(s);
            T* block = static_cast<T*>(Detail::AllocateArray(*m_allocator, capacity, sizeof(T)));
            // The value may live in this array: build it in the new block before moving the rest.
            ::new (block + index) T(std::move(value));
            Relocate(block, 0, 0, index);
            // The tail lands one slot higher, around the value already built. With 6 elements and
            // index 2, slots 0 and 1 keep their places and 2 to 5 go to 3 to 6, in a block of 14.
            Relocate(block, index + 1, index, m_size - index);
            if (m_data) m_allocator->OnFree(m_data);
            m_data = block;
            m_capacity = capacity;
            m_size = s;
        }
        else if (index < m_size)
        {
            ::new (m_data + m_size) T();
            // The slot past the end was just default-built so that the shift has a live object to
            // assign to. For a, b, c and index 1: c goes to slot 3, b to slot 2, then the value
            // replaces slot 1.
            m_size = s;
            for (u32 i = s - 1; i > index; --i)
                m_data[i] = std::move(m_data[i - 1]);
            m_data[index] = std::move(value);
        }
        else
        {
            ::new (m_data + index) T(std::move(value));
            m_size = s;
        }
        return m_data[index];
    }
    T& Insert(u32 index, const T& value)
    {
        // The copy is made before anything shifts, so a reference to one of this array's own
        // elements still inserts the value it had at the call.
        T copy(value);
        return Insert(index, std::move(copy));
    }
    T& Push(T&& value) { return Insert(m_size, std::move(value)); }
    T& Push(const T& value)
    {
        // With room to spare nothing moves, so the value can be copied straight into the new slot
        // even when it is an element of this array.
        if (m_size < m_capacity)
        {
            ::new (m_data + m_size) T(value);
            return m_data[m_size++];
        }
        T copy(value);
        return Insert(m_size, std::move(copy));
    }
    // Appends copies of the viewed elements, growing at most once for the whole run instead of
    // once per element.
    void Push(View items)
    {
        u32 n = m_size + items.size;
        if (n > m_capacity)
        {
            // The items may be this array's own elements: they move with the storage, so they
            // are read from where they went.
            const auto at = reinterpret_cast<std::uintptr_t>(items.data);
            const auto begin = reinterpret_cast<std::uintptr_t>(m_data);
            // Addresses are compared as integers because ordering pointers into unrelated blocks
            // is not defined by the language. An empty view, or an array without storage, never
            // counts as own.
            const bool own = items.size && at >= begin && at < begin + sizeof(T) * m_size;
            const u32 offset = own ? static_cast<u32>((at - begin) / sizeof(T)) : 0;
            DoAllocate<true>(n);
            // The element offset survives the move although the address does not: a view that
            // started at slot 2 of the old block is read from slot 2 of the new one.
            if (own) items.data = m_data + offset;
        }
        for (u32 i = 0; i < items.size; ++i)
            ::new (m_data + m_size + i) T(items.data[i]);
        m_size = n;
    }

    void Remove(u32 index) { Remove(index, 1); }
    // Closes the gap by move assignment, then destroys the leftover tail. index + count must not
    // exceed the size. For 5 elements, Remove(1, 2) moves slots 3 and 4 to 1 and 2, then destroys
    // slots 4 and 3. The capacity stays.
    void Remove(u32 index, u32 count)
    {
        if (count == 0) return;
        for (u32 i = index; i + count < m_size; ++i)
            m_data[i] = std::move(m_data[i + count]);
        DestroyFrom(m_size - count);
    }

    friend bool operator==(const Array& a, View b) { return a.GetView() == b; }
    friend bool operator!=(const Array& a, View b) { return !(a.GetView() == b); }
    // The shorter array is less; equal lengths compare element by element.
    friend bool operator<(const Array& a, View b)
    {
        // Length wins over content, so {9} is less than {1, 1}. This is not dictionary order, and
        // text arrays compare differently.
        if (a.m_size != b.size) return a.m_size < b.size;
        for (u32 i = 0; i < a.m_size; ++i)
        {
            // Needs only operator< from the element type: when neither element is less than the
            // other, the pair counts as equal and the next one decides.
            if (a.m_data[i] < b.data[i]) return true;
            if (b.data[i] < a.m_data[i]) return false;
        }
        return false;
    }

private:
    void DestroyAll() { DestroyFrom(0); }
    // Destroys the elements from `first` on, last first.
    void DestroyFrom(u32 first)
    {
        while (m_size > first)
        {
            // The size drops before the destructor runs, so the array never counts an element that
            // is being destroyed.
            --m_size;
            m_data[m_size].~T();
        }
    }
    // Value-initialises the slots [from, to): plain types read as zeros, in one clear.
    void Construct(u32 from, u32 to)
    {
        if (from >= to) return;
        if constexpr (std::is_trivial_v<T>)
            std::memset(static_cast<void*>(m_data + from), 0, sizeof(T) * (to - from));
        else
            for (u32 i = from; i < to; ++i)
                ::new (m_data + i) T();
    }
    // Moves count elements from this array's slot `from` into `block` at `to`, last first.
    void Relocate(T* block, u32 to, u32 from, u32 count)
    {
        if constexpr (kRelocatable<T>)
        {
            // The old slots get no destructor call here: their bytes now belong to the new block,
            // and destroying them would release what the copies hold. The count test avoids
            // handing memcpy the null pointer of an array without storage.
            if (count) std::memcpy(static_cast<void*>(block + to), m_data + from, sizeof(T) * count);
        }
        else
        {
            for (u32 i = count; i-- > 0;)
            {
                ::new (block + to + i) T(std::move(m_data[from + i]));
                m_data[from + i].~T();
            }
        }
    }

    // Borrowed, not owned: the allocator has to outlive the array, whose destructor returns the
    // block to it.
    Detail::Allocator* m_allocator;
    T* m_data;
    // Slots in the block; those from m_size up to here are raw memory with no live objects.
    u32 m_capacity;
    u32 m_size;
};

// Text arrays: UTF-8 bytes or UTF-32 characters, always with storage and a 0 after the last.
template <class C>
requires Detail::IsTextChar<C>
class Array<C>
{
public:
    using View = ArrayViewOfType<const C>;
    using Region = ArrayViewOfType<C>;
    // The terminator is not counted, so a default text array allocates 17 units. The 17th
    // character grows it to (17 * 2) | 4 = 38.
    static constexpr u32 kDefaultCapacity = 16;

    Array() : Array(*Detail::kStandardAllocator) {}
    explicit Array(Detail::Allocator& allocator)
        : m_allocator(&allocator), m_capacity(kDefaultCapacity), m_size(0)
    {
        m_data = AllocateUnits(kDefaultCapacity + 1);
        m_data[0] = 0;
    }
    // size characters for the caller to fill; capacity 1 for an empty one.
    explicit Array(u32 size, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : m_allocator(&allocator), m_capacity(size ? size : 1), m_size(size)
    {
        m_data = AllocateUnits(m_capacity + 1);
        // Clearing the whole block also sets the terminator. A size of 0 still gets capacity 1,
        // which makes two units.
        std::memset(m_data, 0, sizeof(C) * (m_capacity + 1));
    }
    // Takes exactly the room needed: "abc" gets capacity 3 and four units, so the next Push
    // reallocates. The copy is skipped for an empty view, whose pointer may be null.
    Array(View view, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : m_allocator(&allocator), m_capacity(view.size), m_size(view.size)
    {
        m_data = AllocateUnits(view.size + 1);
        if (view.size) std::memcpy(m_data, view.data, sizeof(C) * view.size);
        m_data[m_size] = 0;
    }
    Array(const C* text, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : Array(MakeView(text), allocator)
    {
    }
    Array(std::initializer_list<C> items, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : Array(View(items.begin(), static_cast<u32>(items.size())), allocator)
    {
    }
    Array(const Array& other, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : Array(other.GetView(), allocator)
    {
    }
    // The source is left empty and terminated, on its own allocator.
    Array(Array&& other) noexcept : m_allocator(other.m_allocator), m_capacity(0), m_size(0)
    {
        // Even an empty text array needs a block for its terminator, because the other methods
        // write to m_data without testing for null. This one-unit block, with capacity 0, ends up
        // in the source after the swap.
        m_data = AllocateUnits(1);
        m_data[0] = 0;
        Swap(other);
    }
    ~Array()
    {
        m_size = 0;
        m_data[0] = 0;
        m_allocator->OnFree(m_data);
    }

    Array& operator=(const Array& other) { return Assign(other.GetView()); }
    Array& operator=(View view) { return Assign(view); }
    Array& operator=(const C* text) { return Assign(MakeView(text)); }
    Array& operator=(std::initializer_list<C> items)
    {
        return Assign(View(items.begin(), static_cast<u32>(items.size())));
    }
    // Unlike move construction, this does not empty the source: it is left with this array's
    // former text.
    Array& operator=(Array&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    void Swap(Array& other) noexcept
    {
        std::swap(m_allocator, other.m_allocator);
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_size, other.m_size);
    }

    u32 GetSize() const { return m_size; }
    u32 GetCapacity() const { return m_capacity; }
    Detail::Allocator& GetAllocator() const { return *m_allocator; }
    bool Empty() const { return m_size == 0; }
    bool Contains() const { return m_size != 0; }
    explicit operator bool() const { return m_size != 0; }
    // One slot of the storage is the terminator's.
    static constexpr u32 CalculateExpandedCapacity(u32 n) { return Detail::ExpandedCapacity(n, 0x7FFFFFFEu); }

    void Clear()
    {
        m_size = 0;
        m_data[0] = 0;
    }
    // Drops characters from the end and keeps the capacity. count must not exceed the size, or the
    // unsigned size wraps; Pop therefore needs a non-empty array.
    void Shrink(u32 count)
    {
        m_size -= count;
        m_data[m_size] = 0;
    }
    void Pop() { Shrink(1); }
    void NullTerminate() { m_data[m_size] = 0; }
    // Reduces the capacity to the current size by moving the text to a new block, which it does
    // even when there is no slack. Pointers and views into the old block become invalid.
    void Compact()
    {
        C* block = AllocateUnits(m_size + 1);
        std::memcpy(block, m_data, sizeof(C) * m_size);
        block[m_size] = 0;
        m_allocator->OnFree(m_data);
        m_data = block;
        m_capacity = m_size;
    }
    // Exact sizing, as for generic arrays; new characters read as 0.
    void SetSize(u32 n)
    {
        if (n > m_capacity) Reallocate(n);
        // Storage past the size can still hold earlier text after a Clear or Shrink, so it is
        // zeroed before it becomes visible.
        if (n > m_size) std::memset(m_data + m_size, 0, sizeof(C) * (n - m_size));
        m_size = n;
        m_data[m_size] = 0;
    }
    // Room for n characters without further growth; the text is unchanged.
    void Reserve(u32 n)
    {
        if (n > m_capacity) Reallocate(n);
    }
    // Zeroes the characters but keeps the size: a text of 5 still has size 5 afterwards, holding
    // five zeros. Spare storage past the size is not touched.
    void Wipe() { std::memset(m_data, 0, sizeof(C) * m_size); }
    void Fill(C value)
    {
        for (u32 i = 0; i < m_size; ++i)
            m_data[i] = value;
    }

    C* GetData() { return m_data; }
    const C* GetData() const { return m_data; }
    const C* CStr() const { return m_data; }
    C& GetFirst() { return m_data[0]; }
    const C& GetFirst() const { return m_data[0]; }
    C& GetLast() { return m_data[m_size - 1]; }
    const C& GetLast() const { return m_data[m_size - 1]; }
    C& operator[](u32 i) { return m_data[i]; }
    const C& operator[](u32 i) const { return m_data[i]; }
    C* begin() { return m_data; }
    C* end() { return m_data + m_size; }
    const C* begin() const { return m_data; }
    const C* end() const { return m_data + m_size; }
    std::reverse_iterator<C*> rbegin() { return std::reverse_iterator<C*>(end()); }
    std::reverse_iterator<C*> rend() { return std::reverse_iterator<C*>(begin()); }
    std::reverse_iterator<const C*> rbegin() const { return std::reverse_iterator<const C*>(end()); }
    std::reverse_iterator<const C*> rend() const { return std::reverse_iterator<const C*>(begin()); }

    View GetView() const { return View(m_data, m_size); }
    Region GetRegion() { return Region(m_data, m_size); }
    operator Region() { return GetRegion(); }
    operator View() const { return GetView(); }
    operator std::basic_string_view<C>() const { return {m_data, m_size}; }

    C& Insert(u32 index) { return Insert(index, C(0)); }
    // The character arrives by value, so it may come from this array. index must not exceed the
    // size; equal to it, this appends.
    C& Insert(u32 index, C value)
    {
        u32 s = m_size + 1;
        if (s > m_capacity)
        {
            Detail::CheckArraySize(s);
            u32 capacity = CalculateExpandedCapacity(s);
            C* block = AllocateUnits(capacity + 1);
            std::memcpy(block, m_data, sizeof(C) * index);
            // Leaves a one-character hole at index. The terminator is not copied, as both paths
            // write it again once the new size is set.
            std::memcpy(block + index + 1, m_data + index, sizeof(C) * (m_size - index));
            m_allocator->OnFree(m_data);
            m_data = block;
            m_capacity = capacity;
        }
        else
        {
            // Source and destination overlap by all but one character, hence memmove.
            std::memmove(m_data + index + 1, m_data + index, sizeof(C) * (m_size - index));
        }
        m_data[index] = value;
        m_size = s;
        m_data[m_size] = 0;
        return m_data[index];
    }
    C& Push(C value) { return Insert(m_size, value); }
    void Push(View text)
    {
        u32 n = m_size + text.size;
        if (n > m_capacity)
        {
            Detail::CheckArraySize(n);
            // Example: 16 characters plus 4 make n = 20, so the capacity becomes 40 | 4 = 44 and
            // the block 45 units.
            u32 capacity = CalculateExpandedCapacity(n);
            C* block = AllocateUnits(capacity + 1);
            std::memcpy(block, m_data, sizeof(C) * m_size);
            // The text may be part of this array: copy it before the old storage goes.
            if (text.size) std::memcpy(block + m_size, text.data, sizeof(C) * text.size);
            m_allocator->OnFree(m_data);
            m_data = block;
            m_capacity = capacity;
        }
        else if (text.size)
        {
            std::memmove(m_data + m_size, text.data, sizeof(C) * text.size);
        }
        m_size = n;
        m_data[m_size] = 0;
    }
    void Push(const C* text) { Push(MakeView(text)); }
    Array& operator+=(View text)
    {
        Push(text);
        return *this;
    }
    Array& operator+=(C value)
    {
        Push(value);
        return *this;
    }

    void Remove(u32 index) { Remove(index, 1); }
    void Remove(u32 index, u32 count)
    {
        // Only the characters after the gap are moved, so the terminator is written again below.
        // index + count must not exceed the size, otherwise the length wraps. Removing 2 at index
        // 1 from "abcde" moves "de" and leaves "ade".
        std::memmove(m_data + index, m_data + index + count, sizeof(C) * (m_size - index - count));
        m_size -= count;
        m_data[m_size] = 0;
    }

    friend bool operator==(const Array& a, View b) { return a.GetView() == b; }
    friend bool operator!=(const Array& a, View b) { return !(a.GetView() == b); }
    friend bool operator==(const Array& a, const Array& b) { return a.GetView() == b.GetView(); }
    friend bool operator!=(const Array& a, const Array& b) { return !(a.GetView() == b.GetView()); }
    // The pointer's text ends at its first 0, so an array holding a 0 among its characters never
    // equals it. Comparing with a view has no such limit.
    friend bool operator==(const Array& a, const C* b) { return a.GetView() == MakeView(b); }
    // Signed character order; a proper prefix sorts first.
    friend bool operator<(const Array& a, View b) { return TextLess(a.GetView(), b); }
    friend bool operator<(const Array& a, const Array& b) { return TextLess(a.GetView(), b.GetView()); }

    static bool TextLess(View a, View b)
    {
        u32 m = a.size < b.size ? a.size : b.size;
        for (u32 i = 0; i < m; ++i)
        {
            // The first difference decides, compared as signed values whatever the platform's
            // plain char is. The byte 0xE9 counts as -23 and sorts before 'a' at 97. If one text
            // is a prefix of the other, the lengths decide.
            if (a.data[i] != b.data[i])
                return static_cast<std::make_signed_t<C>>(a.data[i]) <
                       static_cast<std::make_signed_t<C>>(b.data[i]);
        }
        return a.size < b.size;
    }

private:
    // units includes the terminator, and the size limit applies to that total, so the longest text
    // is 0x7FFFFFFE characters.
    C* AllocateUnits(u64 units)
    {
        return static_cast<C*>(Detail::AllocateArray(*m_allocator, units, sizeof(C)));
    }
    void Reallocate(u32 capacity)
    {
        C* block = AllocateUnits(capacity + 1u);
        // Copies one unit more than the size, which brings the terminator along. The new capacity
        // must therefore be no smaller than the current size.
        std::memcpy(block, m_data, sizeof(C) * (m_size + 1));
        m_allocator->OnFree(m_data);
        m_data = block;
        m_capacity = capacity;
    }
    Array& Assign(View view)
    {
        u32 m = view.size;
        if (m_capacity < m)
        {
            // A view of this array never needs more room, so the old storage can go first.
            m_allocator->OnFree(m_data);
            m_capacity = m;
            m_data = AllocateUnits(m + 1);
        }
        // The view may be a piece of this same text, so the ranges can overlap: assigning "hello"
        // its own last three characters moves "llo" down to the start.
        if (m) std::memmove(m_data, view.data, sizeof(C) * m);
        m_size = m;
        m_data[m_size] = 0;
        return *this;
    }

    Detail::Allocator* m_allocator;
    // Never null between calls, with room for m_capacity + 1 units and a 0 at m_size.
    C* m_data;
    u32 m_capacity;
    u32 m_size;
};

// An array object holds pointers and counts but no pointer to itself, so copying its bytes hands
// over its block. Growing an array of arrays thus moves only these small objects, without touching
// the inner elements or allocating for inner texts.
template <class T> inline constexpr bool kRelocatable<Array<T>> = true;

using Text = Array<char>;
using WText = Array<wchar_t>;
} // namespace Strova
