#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Strova
{
// Whether a list holds a retain on each item, and whether it keeps its first item and count.
template <bool kRetainItems, bool kTrackItems> struct ListPolicy
{
    static constexpr bool kRetain = kRetainItems;
    static constexpr bool kTracked = kTrackItems;

    template <class E> struct State
    {
        E* first = nullptr;
        u32 nitem = 0;
    };
};
template <bool kRetainItems> struct ListPolicy<kRetainItems, false>
{
    static constexpr bool kRetain = kRetainItems;
    static constexpr bool kTracked = false;

    // An untracked list is its last pointer alone.
    template <class E> struct State
    {
    };
};

template <class T, class Policy> class List;
template <class T, class Policy, class Base = Object> class Item;

namespace Detail
{
// An item's links. They point at links, not at T, so that an item that is being destroyed
// can unlink itself after its derived parts are gone.
template <class T, class Policy> struct ListLinks
{
    List<T, Policy>* list = nullptr;
    ListLinks* prev = nullptr;
    ListLinks* next = nullptr;

    ListLinks() = default;
    // A copy is in no list.
    ListLinks(const ListLinks&) {}
    ListLinks& operator=(const ListLinks&) { return *this; }
};
} // namespace Detail

// An intrusive doubly linked list: the items carry the links, so joining, leaving and
// destruction never allocate. New items join after the last one.
template <class T, class Policy> class List
{
public:
    using Links = Detail::ListLinks<T, Policy>;

    constexpr List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Unlinks every item from the last to the first; a retaining list releases each.
    ~List()
    {
        while (m_last)
        {
            Links* item = m_last;
            Unlink(*item);
            if constexpr (Policy::kRetain) Release(item);
        }
    }

    T* GetLast() const { return Cast(m_last); }
    T* GetFirst() const requires Policy::kTracked { return Cast(m_state.first); }
    u32 GetCount() const requires Policy::kTracked { return m_state.nitem; }
    bool Empty() const { return m_last == nullptr; }

    // Appends the item, taking it out of any list it is in (moving it to the end of this one).
    void Append(T& item)
    {
        Links& links = item;
        if constexpr (Policy::kRetain) Retain(&links);
        if (links.list) links.list->Detach(links);
        LinkAtEnd(links);
    }
    // Puts the item first, taking it out of any list it is in.
    void Prepend(T& item) requires Policy::kTracked
    {
        Links& links = item;
        if constexpr (Policy::kRetain) Retain(&links);
        if (links.list) links.list->Detach(links);
        if (m_state.first)
        {
            LinkBefore(links, *m_state.first);
            if constexpr (Policy::kRetain) Release(&links);
        }
        else
            LinkAtEnd(links);
    }
    void Detach(T& item)
    {
        Links& links = item;
        if (links.list == this) Detach(links);
    }

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        explicit Iterator(Links* p) : m_p(p) {}
        T& operator*() const { return *Cast(m_p); }
        T* operator->() const { return Cast(m_p); }
        Iterator& operator++()
        {
            m_p = m_p->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_p == o.m_p; }

    private:
        Links* m_p;
    };
    Iterator begin() const requires Policy::kTracked { return Iterator(m_state.first); }
    Iterator end() const requires Policy::kTracked { return Iterator(nullptr); }

protected:
    static T* Cast(Links* links) { return static_cast<T*>(links); }

private:
    template <class, class, class> friend class Item;

    static void Retain(Links* links) { Detail::Retain<T>(static_cast<const Object*>(Cast(links))); }
    static void Release(Links* links) { Detail::Release<T>(static_cast<const Object*>(Cast(links))); }

    void LinkAtEnd(Links& links)
    {
        links.list = this;
        links.prev = m_last;
        links.next = nullptr;
        if (m_last)
            m_last->next = &links;
        else if constexpr (Policy::kTracked)
            m_state.first = &links;
        m_last = &links;
        if constexpr (Policy::kTracked) ++m_state.nitem;
    }
    // Leaving without a release: the item is being destroyed or released by the caller.
    void Unlink(Links& links)
    {
        if (links.prev)
            links.prev->next = links.next;
        else if constexpr (Policy::kTracked)
            m_state.first = links.next;
        if (links.next)
            links.next->prev = links.prev;
        else
            m_last = links.prev;
        links.list = nullptr;
        links.prev = nullptr;
        links.next = nullptr;
        if constexpr (Policy::kTracked) --m_state.nitem;
    }
    void Detach(Links& links)
    {
        Unlink(links);
        if constexpr (Policy::kRetain) Release(&links);
    }
    // Inserts before `at`, which is in this list.
    void LinkBefore(Links& links, Links& at) requires Policy::kTracked
    {
        if constexpr (Policy::kRetain) Retain(&links);
        links.list = this;
        links.prev = at.prev;
        links.next = &at;
        if (at.prev)
            at.prev->next = &links;
        else
            m_state.first = &links;
        at.prev = &links;
        ++m_state.nitem;
    }

    Links* m_last = nullptr;
    [[no_unique_address]] typename Policy::template State<Links> m_state;
};

// The link part of an element type T (which derives from it). Base is the object base
// that T builds on.
template <class T, class Policy, class Base> class Item : public Base, public Detail::ListLinks<T, Policy>
{
    using Links = Detail::ListLinks<T, Policy>;

public:
    using ListType = List<T, Policy>;

    Item() = default;
    template <class A0, class... A>
    requires(!std::is_base_of_v<Item, std::remove_cvref_t<A0>>) explicit Item(A0&& a0, A&&... a)
        : Base(std::forward<A0>(a0), std::forward<A>(a)...)
    {
    }
    Item(const Item& other) : Base(other), Links(other) {}
    Item& operator=(const Item& other)
    {
        Base::operator=(other);
        return *this;
    }
    // A destroyed item leaves its list without a release: it is already going.
    ~Item() override
    {
        if (this->list) this->list->Unlink(*this);
    }

    ListType* GetList() const { return this->list; }
    T* GetPrev() const { return static_cast<T*>(this->prev); }
    T* GetNext() const { return static_cast<T*>(this->next); }

    // Leaves the list it is in; a retaining list releases it, which may destroy it.
    void Leave()
    {
        if (this->list) this->list->Detach(static_cast<Links&>(*this));
    }

    // Moves the item to position index of its list (the end when index is past the others).
    void SetIndex(u32 index) requires Policy::kTracked
    {
        ListType* list = this->list;
        if (!list) return;
        Links& self = *this;
        // Keeps the item alive while the list's own retain is given back and taken again.
        if constexpr (Policy::kRetain) ListType::Retain(&self);
        list->Detach(self);
        if (index < list->m_state.nitem)
        {
            Links* at = list->m_state.first;
            for (u32 i = 0; i < index; ++i)
                at = at->next;
            list->LinkBefore(self, *at);
        }
        else
        {
            list->Append(static_cast<T&>(self));
        }
        if constexpr (Policy::kRetain) ListType::Release(&self);
    }
};

// A tree node: an item among its siblings that also holds a retaining list of children.
// Its children go first when it is destroyed, then it leaves its parent.
template <class T, class Base = Object>
class Node : public Item<T, ListPolicy<true, true>, Base>, public List<T, ListPolicy<true, true>>
{
public:
    using ItemType = Item<T, ListPolicy<true, true>, Base>;
    using ChildList = List<T, ListPolicy<true, true>>;

    Node() = default;
    template <class A0, class... A>
    requires(!std::is_base_of_v<Node, std::remove_cvref_t<A0>>) explicit Node(A0&& a0, A&&... a)
        : ItemType(std::forward<A0>(a0), std::forward<A>(a)...)
    {
    }
    // A copy has neither parent nor children.
    Node(const Node& other) : ItemType(other), ChildList() {}
    Node& operator=(const Node& other)
    {
        ItemType::operator=(other);
        return *this;
    }

    ChildList& GetChildren() { return *this; }
    const ChildList& GetChildren() const { return *this; }
};

// Pre-order walk over a node's descendants; the root itself is not visited.
template <class T> class NodeBranchIterator
{
public:
    using ChildList = List<T, ListPolicy<true, true>>;

    explicit NodeBranchIterator(T& root)
    {
        m_stack.template DoAllocate<false>(8);
        if (T* child = static_cast<ChildList&>(root).GetFirst()) m_stack.Push(child);
    }

    explicit operator bool() const { return m_stack.GetSize() != 0; }
    bool IsDone() const { return m_stack.GetSize() == 0; }
    T& operator*() const { return *m_stack.GetLast(); }
    T* operator->() const { return m_stack.GetLast(); }
    T* GetCurrent() const { return m_stack.GetLast(); }
    u32 GetDepth() const { return m_stack.GetSize(); }
    u32 GetStackCapacity() const { return m_stack.GetCapacity(); }

    NodeBranchIterator& operator++()
    {
        T* current = m_stack.GetLast();
        m_stack.GetLast() = current->GetNext();
        if (T* child = static_cast<ChildList&>(*current).GetFirst()) m_stack.Push(child);
        while (m_stack.GetSize() != 0 && m_stack.GetLast() == nullptr)
            m_stack.SetSize(m_stack.GetSize() - 1);
        return *this;
    }

private:
    Array<T*> m_stack;
};
} // namespace Strova
