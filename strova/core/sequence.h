#pragma once
#include "strova/core/allocator.h"
#include "strova/core/array.h"
#include "strova/core/compare.h"
#include "strova/core/key.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace Strova
{
namespace Detail
{
// The value type of a sequence that is a set.
struct Null
{
    friend constexpr bool operator==(Null, Null) { return true; }
};

// The search level is bounded by this table: a sequence holds at most 2^23 items.
inline constexpr std::array<u32, 24> kSequencePow2 = []
{
    std::array<u32, 24> table{};
    for (u32 i = 0; i < 24; ++i)
        table[i] = 1u << i;
    return table;
}();

[[noreturn]] void FatalSequenceFull(u32 size);

// Text keys are probed and copied from views, so a lookup never builds a text.
template <class K> struct SequenceKeyArg
{
    using Type = const K&;
};
template <class C>
requires IsTextChar<C>
struct SequenceKeyArg<Array<C>>
{
    using Type = ArrayViewOfType<const C>;
};
} // namespace Detail

// The sorted keyed container: items in key order, found by a fixed-step bisection. With
// kFlat false every item is a block of its own that never moves while it is stored; with
// kFlat true the items (plain scalars only) lie in the item array itself.
template <class K, class V = Detail::Null, class Compare = StandardCompare, bool kFlat = false> class Sequence
{
public:
    using KeyType = K;
    using ValueType = V;
    using KeyArg = typename Detail::SequenceKeyArg<K>::Type;

    struct Item
    {
        K key;
        [[no_unique_address]] V value;

        template <class KA, class... VA>
        explicit Item(KA&& k, VA&&... v) : key(std::forward<KA>(k)), value(std::forward<VA>(v)...)
        {
        }
    };
    using Slot = std::conditional_t<kFlat, Item, Item*>;
    static_assert(!kFlat || (std::is_trivially_copyable_v<Item> && std::is_trivially_destructible_v<Item>),
                  "inline items must be plain values");

    static constexpr const std::array<u32, 24>& kPow2 = Detail::kSequencePow2;
    static constexpr u32 kMaxSize = 1u << 23;

    // The item storage: allocator, item array, capacity and size. It owns the array and,
    // through the sequence, the items.
    class DfArray
    {
    public:
        explicit DfArray(Detail::Allocator& a) : allocator(&a), items(nullptr), capacity(0), size(0) {}
        // Copies every item into new blocks from the given allocator; capacity is exactly the size.
        DfArray(const DfArray& source, Detail::Allocator& a) : DfArray(a)
        {
            if (source.size == 0) return;
            items = AllocateSlots(source.size);
            capacity = source.size;
            try
            {
                CopyItems(source);
            }
            catch (...)
            {
                Clear();
                allocator->OnFree(items);
                throw;
            }
        }
        DfArray(const DfArray&) = delete;
        DfArray& operator=(const DfArray& source)
        {
            if (this == &source) return *this;
            Clear();
            if (source.size == 0) return *this;
            if (capacity < source.size)
            {
                Slot* block = AllocateSlots(source.size);
                if (items) allocator->OnFree(items);
                items = block;
                capacity = source.size;
            }
            CopyItems(source);
            return *this;
        }
        // Returns only the item array; the items are gone before this runs.
        ~DfArray()
        {
            size = 0;
            if (items) allocator->OnFree(items);
        }

        void Clear()
        {
            for (u32 i = 0; i < size; ++i)
                DestroySlot(items[i]);
            size = 0;
        }

        Slot* AllocateSlots(u32 count)
        {
            return static_cast<Slot*>(Detail::AllocateOrDie(*allocator, u64(count) * sizeof(Slot)));
        }
        template <class KA, class... VA> Slot MakeSlot(KA&& key, VA&&... value)
        {
            if constexpr (kFlat)
                return Item(std::forward<KA>(key), std::forward<VA>(value)...);
            else
            {
                void* block = Detail::AllocateOrDie(*allocator, sizeof(Item));
                try
                {
                    return ::new (block) Item(std::forward<KA>(key), std::forward<VA>(value)...);
                }
                catch (...)
                {
                    allocator->OnFree(block);
                    throw;
                }
            }
        }
        void DestroySlot(Slot& slot)
        {
            if constexpr (!kFlat)
            {
                slot->~Item();
                allocator->OnFree(slot);
            }
        }

        Detail::Allocator* allocator;
        Slot* items;
        u32 capacity;
        u32 size;

    private:
        void CopyItems(const DfArray& source)
        {
            if constexpr (kFlat)
            {
                std::memcpy(static_cast<void*>(items), source.items, sizeof(Slot) * source.size);
                size = source.size;
            }
            else
            {
                for (u32 i = 0; i < source.size; ++i)
                {
                    items[i] = MakeSlot(source.items[i]->key, source.items[i]->value);
                    size = i + 1;
                }
            }
        }
    };

    // Builds a default value only when an item is actually added.
    struct Initaliser
    {
        operator V() const { return V(); }
    };

    // The items whose keys lie in [from, to): indices begin to end - 1. Valid until the
    // sequence changes.
    template <bool kConst> struct RangeImpl
    {
        using SequenceRef = std::conditional_t<kConst, const Sequence&, Sequence&>;

        RangeImpl(SequenceRef s, KeyArg from, KeyArg to)
            : sequence(s), begin(s.LowerBound(from)), end(s.LowerBound(to))
        {
        }
        u32 GetSize() const { return end - begin; }

        SequenceRef sequence;
        u32 begin;
        u32 end;
    };
    using Range = RangeImpl<false>;
    using ConstRange = RangeImpl<true>;

    template <bool kConst> class IteratorOf
    {
    public:
        using SlotPtr = std::conditional_t<kConst, const Slot*, Slot*>;
        using ItemRef = std::conditional_t<kConst, const Item&, Item&>;
        using iterator_category = std::forward_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<kConst, const Item*, Item*>;
        using reference = ItemRef;

        explicit IteratorOf(SlotPtr p) : m_p(p) {}
        ItemRef operator*() const { return Deref(*m_p); }
        auto operator->() const { return &Deref(*m_p); }
        IteratorOf& operator++()
        {
            ++m_p;
            return *this;
        }
        bool operator==(const IteratorOf& o) const { return m_p == o.m_p; }

    private:
        SlotPtr m_p;
    };

    Sequence() : m_items(*Detail::kStandardAllocator), m_level(2) {}
    explicit Sequence(Detail::Allocator& allocator) : m_items(allocator), m_level(2) {}
    // Deep copy on the given allocator, never the source's.
    Sequence(const Sequence& source, Detail::Allocator& allocator = *Detail::kStandardAllocator)
        : m_items(source.m_items, allocator), m_level(source.m_level)
    {
    }
    // Takes the items without moving them; the source keeps its allocator and level.
    Sequence(Sequence&& source) noexcept : m_items(*source.m_items.allocator), m_level(source.m_level)
    {
        m_items.items = source.m_items.items;
        m_items.capacity = source.m_items.capacity;
        m_items.size = source.m_items.size;
        source.m_items.items = nullptr;
        source.m_items.capacity = 0;
        source.m_items.size = 0;
    }
    ~Sequence()
    {
        m_items.Clear();
        m_level = 2;
    }

    // Copies the source's items into blocks from this sequence's own allocator.
    Sequence& operator=(const Sequence& source)
    {
        if (this != &source)
        {
            m_items = source.m_items;
            m_level = source.m_level;
        }
        return *this;
    }
    Sequence& operator=(Sequence&& source) noexcept
    {
        Swap(source);
        return *this;
    }
    void Swap(Sequence& other) noexcept
    {
        std::swap(m_items.allocator, other.m_items.allocator);
        std::swap(m_items.items, other.m_items.items);
        std::swap(m_items.capacity, other.m_items.capacity);
        std::swap(m_items.size, other.m_items.size);
        std::swap(m_level, other.m_level);
    }

    // Room for n items without growing: a decoder that knows its count reserves once.
    void Reserve(u32 n)
    {
        if (n <= m_items.capacity) return;
        if (n > kMaxSize) Detail::FatalSequenceFull(n);
        Slot* block = m_items.AllocateSlots(n);
        if (m_items.size) std::memcpy(static_cast<void*>(block), m_items.items, sizeof(Slot) * m_items.size);
        if (m_items.items) m_items.allocator->OnFree(m_items.items);
        m_items.items = block;
        m_items.capacity = n;
    }

    u32 GetSize() const { return m_items.size; }
    u32 GetCapacity() const { return m_items.capacity; }
    u32 GetLevel() const { return m_level; }
    bool Empty() const { return m_items.size == 0; }
    Detail::Allocator& GetAllocator() const { return *m_items.allocator; }
    const DfArray& GetStorage() const { return m_items; }

    Item& GetItem(u32 index) { return Deref(m_items.items[index]); }
    const Item& GetItem(u32 index) const { return Deref(m_items.items[index]); }
    const K& GetKey(u32 index) const { return GetItem(index).key; }
    V& GetValue(u32 index) { return GetItem(index).value; }
    const V& GetValue(u32 index) const { return GetItem(index).value; }
    Item& GetFirst() { return GetItem(0); }
    const Item& GetFirst() const { return GetItem(0); }
    Item& GetLast() { return GetItem(m_items.size - 1); }
    const Item& GetLast() const { return GetItem(m_items.size - 1); }

    IteratorOf<false> begin() { return IteratorOf<false>(m_items.items); }
    IteratorOf<false> end() { return IteratorOf<false>(m_items.items + m_items.size); }
    IteratorOf<true> begin() const { return IteratorOf<true>(m_items.items); }
    IteratorOf<true> end() const { return IteratorOf<true>(m_items.items + m_items.size); }

    // The number of items whose key orders before the probe: L - 1 halving steps and at
    // most two final tests, whatever the keys.
    u32 LowerBound(KeyArg probe) const
    {
        const u32 n = m_items.size;
        const u32 level = m_level;
        auto less = [&](u32 p) { return p < n && Compare::Less(GetKey(p), probe); };
        u32 p = kPow2[level - 1];
        for (u32 i = level - 1; i-- > 0;)
            p = less(p) ? p + kPow2[i] : p - kPow2[i];
        if (p < n)
            p = less(p) ? p + 1 : p - 1;
        else
            --p;
        if (less(p)) ++p;
        return p;
    }

    // Index of the first item with the key, or -1.
    s32 Search(KeyArg key) const
    {
        u32 p = LowerBound(key);
        return p < m_items.size && Compare::Equal(GetKey(p), key) ? static_cast<s32>(p) : -1;
    }
    V* SearchValue(KeyArg key, V* fallback = nullptr)
    {
        s32 p = Search(key);
        return p < 0 ? fallback : &GetValue(static_cast<u32>(p));
    }
    const V* SearchValue(KeyArg key, const V* fallback = nullptr) const
    {
        s32 p = Search(key);
        return p < 0 ? fallback : &GetValue(static_cast<u32>(p));
    }

    // Keys may repeat: the new item goes before every item with an equal key.
    V& Insert(KeyArg key, V&& value) { return AddAt(LowerBound(key), key, std::move(value)); }
    V& Insert(KeyArg key, const V& value) { return AddAt(LowerBound(key), key, value); }
    V& Insert(KeyArg key) { return AddAt(LowerBound(key), key); }

    // Keys stay unique: an existing value is returned untouched, and the initialiser is
    // used only when an item is added. A value of the value type is moved from, even when
    // passed by reference.
    V& Retrieve(KeyArg key) { return Retrieve(key, Initaliser()); }
    template <class I> V& Retrieve(KeyArg key, I&& init)
    {
        u32 p = LowerBound(key);
        if (p < m_items.size && Compare::Equal(GetKey(p), key)) return GetValue(p);
        if constexpr (std::is_same_v<std::remove_cvref_t<I>, Initaliser>)
            return AddAt(p, key);
        else if constexpr (std::is_same_v<std::remove_cvref_t<I>, V>)
            return AddAt(p, key, std::move(init));
        else
            return AddAt(p, key, std::forward<I>(init));
    }

    // Adds at the end whatever the key, for filling in bulk: searches and Insert are wrong
    // until SortAppended.
    V& Append(KeyArg key) { return AddAt(m_items.size, key); }
    // Puts the items from index `from` on, added by Append, in key order among the ones before
    // it (which are in order), each where Insert would have put it: before every earlier item
    // of an equal key.
    void SortAppended(u32 from)
    {
        Slot* first = m_items.items;
        Slot* last = first + m_items.size;
        if (from >= m_items.size) return;
        auto less = [](const Slot& a, const Slot& b) { return Compare::Less(Deref(a).key, Deref(b).key); };
        std::reverse(first + from, last);
        std::stable_sort(first + from, last, less);
        std::rotate(first, first + from, last);
        std::inplace_merge(first, last - from, last, less);
    }

    // Appends without searching when the key keeps the order, as decoded sequences do;
    // a key out of order is placed as Insert would, so no input leaves the order broken.
    V& Push(KeyArg key, V&& value = V()) { return PushAt(key, std::move(value)); }
    V& Push(KeyArg key, const V& value) { return PushAt(key, value); }

    void Remove(u32 index) { Remove(index, 1); }
    // A key converts to u32 and would be taken as an index: remove by key with RemoveKey.
    void Remove(Key) = delete;
    void Remove(u32 index, u32 count)
    {
        for (u32 i = index; i < index + count; ++i)
            m_items.DestroySlot(m_items.items[i]);
        u32 after = m_items.size - index - count;
        if (after && count)
            std::memmove(static_cast<void*>(m_items.items + index), m_items.items + index + count,
                         sizeof(Slot) * after);
        m_items.size -= count;
        while (m_level > 2 && m_items.size <= kPow2[m_level - 1])
            --m_level;
    }

    // Empties the sequence and keeps the item array for the next filling.
    void Clear()
    {
        m_items.Clear();
        m_level = 2;
    }

private:
    static Item& Deref(Slot& slot)
    {
        if constexpr (kFlat)
            return slot;
        else
            return *slot;
    }
    static const Item& Deref(const Slot& slot)
    {
        if constexpr (kFlat)
            return slot;
        else
            return *slot;
    }

    template <class VA> V& PushAt(KeyArg key, VA&& value)
    {
        u32 n = m_items.size;
        if (n != 0 && Compare::Less(key, GetKey(n - 1))) n = LowerBound(key);
        return AddAt(n, key, std::forward<VA>(value));
    }

    // Builds the item first (the key may belong to an item of this sequence), then opens
    // entry p, growing the array to ((n + 1) * 2) | 4 when it is full.
    template <class... VA> V& AddAt(u32 p, KeyArg key, VA&&... value)
    {
        const u32 n = m_items.size;
        if (n >= kMaxSize) Detail::FatalSequenceFull(n);
        Slot slot = m_items.MakeSlot(key, std::forward<VA>(value)...);
        if (m_items.capacity < n + 1)
        {
            u32 capacity = ((n + 1) * 2) | 4;
            Slot* block = m_items.AllocateSlots(capacity);
            if (p) std::memcpy(static_cast<void*>(block), m_items.items, sizeof(Slot) * p);
            if (n - p)
                std::memcpy(static_cast<void*>(block + p + 1), m_items.items + p, sizeof(Slot) * (n - p));
            if (m_items.items) m_items.allocator->OnFree(m_items.items);
            m_items.items = block;
            m_items.capacity = capacity;
        }
        else if (n - p)
        {
            std::memmove(static_cast<void*>(m_items.items + p + 1), m_items.items + p,
                         sizeof(Slot) * (n - p));
        }
        std::memcpy(static_cast<void*>(m_items.items + p), &slot, sizeof(Slot));
        m_items.size = n + 1;
        if (kPow2[m_level] < n + 1) ++m_level;
        return GetValue(p);
    }
    DfArray m_items;
    u32 m_level;
};

// Removes every item whose key equals the key; the item array keeps its capacity.
template <class K, class V, class C, bool kFlat>
void RemoveKey(Sequence<K, V, C, kFlat>& sequence, typename Sequence<K, V, C, kFlat>::KeyArg key)
{
    u32 p = sequence.LowerBound(key);
    u32 end = p;
    while (end < sequence.GetSize() && C::Equal(sequence.GetKey(end), key))
        ++end;
    sequence.Remove(p, end - p);
}
} // namespace Strova
