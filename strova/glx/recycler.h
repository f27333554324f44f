#pragma once
#include "strova/glx/enter_exit.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
namespace Detail
{
// Lives on the stack of one rebuild: the container's children are handed out again in child
// order (or by identity), new T are made when none is left, and the rest leave at the end.
template <class T, class = void> class Recycler
{
public:
    explicit Recycler(RAZ::Object& container) : pool(*Strova::Detail::kStandardAllocator)
    {
        // From the last child to the first: the end of the pool is the first child.
        pool.SetSize(container.GetNumChildren());
        u32 i = 0;
        for (Core::Object* c = container.GetLastChild(); c; c = c->GetPreviousSibling())
            pool[i++] = Reference<RAZ::Object>(static_cast<RAZ::Object*>(c));
    }
    ~Recycler()
    {
        for (u32 i = pool.GetSize(); i-- > 0;) pool[i]->Detach();
    }
    Recycler(const Recycler&) = delete;
    Recycler& operator=(const Recycler&) = delete;

    T& Create()
    {
        if (pool.GetSize() == 0) return Made(*new (*Strova::Detail::kStandardAllocator) T());
        return Take(pool.GetSize() - 1);
    }

    template <class... A> T& CreateByID(const u64& identity, A&&... arguments)
    {
        for (u32 i = pool.GetSize(); i-- > 0;)
            if (pool[i]->id == identity) return Take(i);
        T& made = Made(*new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
        made.id = identity;
        return made;
    }

private:
    T& Take(u32 at)
    {
        current = pool[at];
        pool.Remove(at);
        current->Update();
        return static_cast<T&>(*current);
    }
    T& Made(T& made)
    {
        current = Reference<RAZ::Object>(&made);
        return made;
    }

    Array<Reference<RAZ::Object>> pool;
    Reference<RAZ::Object> current;
};

// The keyed rebuild with entries and exits: items are found by key among the old children
// (kept in a hidden holder in the same window), made by the factory and played in when new,
// and the leftovers play out at the bottom of the container.
template <class T, class A1, class A2> class Recycler2
{
public:
    using Factory = FnOfType<Reference<T>(A1, A2)>;

    Recycler2(RAZ::Object& containerObject, const Factory& make) : container(&containerObject), factory(make)
    {
        holder.SetParent(container->GetParent());
        while (Core::Object* c = container->GetFirstChild()) static_cast<RAZ::Object*>(c)->SetParent(holder);
    }
    ~Recycler2()
    {
        while (Core::Object* c = holder.GetFirstChild())
        {
            RAZ::Object& item = *static_cast<RAZ::Object*>(c);
            item.SetParent(*container);
            item.SendBottom();
            // A later rebuild must not pick up an item that is still leaving.
            item.id = 0;
            Exit(item, true);
        }
        holder.Detach();
    }
    Recycler2(const Recycler2&) = delete;
    Recycler2& operator=(const Recycler2&) = delete;

    // Places the item of the key at the end of the container.
    T& Place(A1 first, Key key)
    {
        for (Core::Object* c = holder.GetFirstChild(); c; c = c->GetNextSibling())
        {
            RAZ::Object& item = *static_cast<RAZ::Object*>(c);
            if (static_cast<u32>(item.id) == key.value)
            {
                item.SetParent(*container);
                return static_cast<T&>(item);
            }
        }
        Reference<T> made = factory(first, key);
        made->id = key.value;
        Enter(*made, 3);
        made->SetParent(*container);
        return *made;
    }

private:
    RAZ::Object* container;
    Factory factory;
    RAZ::Object holder;
};
} // namespace Detail
} // namespace Strova::RAZ
