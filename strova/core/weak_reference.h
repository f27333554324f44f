#pragma once
#include "strova/core/list.h"
#include "strova/core/object.h"

namespace Strova
{
// The part of a reference that holds the target pointer. This form neither retains nor
// releases the target.
template <class T, bool kNonRetaining> class CommonReference
{
    static_assert(kNonRetaining, "only the non-retaining form exists");

public:
    T* Get() const { return m_target; }
    T* operator->() const { return m_target; }
    T& operator*() const { return *m_target; }

protected:
    explicit CommonReference(T* target) : m_target(target) {}

    T* m_target;
};

namespace Detail
{
template <class T> class WeakReference;
template <class T> using WeakReferenceList = List<WeakReference<T>, ListPolicy<false, false>>;

// Base of a weakly referenceable T: the list of weak references to it. When it is destroyed
// every weak reference to it leads to T's null instance and leaves the list; nobody is called.
template <class T> class WeakReferenceTarget
{
public:
    WeakReferenceTarget() = default;
    // A copy is a new target: the weak references stay with the source.
    WeakReferenceTarget(const WeakReferenceTarget&) {}
    WeakReferenceTarget& operator=(const WeakReferenceTarget&) { return *this; }
    ~WeakReferenceTarget()
    {
        if (m_weakReferences.Empty()) return;
        T* null = NullInstance<T>::instance;
        for (WeakReference<T>* w = m_weakReferences.GetLast(); w; w = w->GetPrev())
            w->m_target = null;
        // The list's destructor then unlinks them all.
    }

private:
    friend class WeakReference<T>;
    WeakReferenceList<T> m_weakReferences;
};

// A link to a T that does not keep it alive and falls back to T's null instance when the
// target dies. Copies are links of their own; there is no separate move.
template <class T>
class WeakReference : public Item<WeakReference<T>, ListPolicy<false, false>>, public CommonReference<T, true>
{
    using Pointer = CommonReference<T, true>;

public:
    WeakReference() : Pointer(NullInstance<T>::instance) {}
    WeakReference(T& target) : Pointer(&target) { Link(); }
    WeakReference(const WeakReference& other)
        : Item<WeakReference<T>, ListPolicy<false, false>>(), Pointer(other.m_target)
    {
        Link();
    }

    WeakReference& operator=(T& target)
    {
        this->Leave();
        this->m_target = &target;
        Link();
        return *this;
    }
    WeakReference& operator=(const WeakReference& other)
    {
        T* target = other.m_target;
        this->Leave();
        this->m_target = target;
        Link();
        return *this;
    }

    // Back to the state of a default-constructed one: the null instance, in no list.
    void Reset()
    {
        this->Leave();
        this->m_target = NullInstance<T>::instance;
    }
    bool IsAlive() const { return this->m_target != NullInstance<T>::instance; }

private:
    friend class WeakReferenceTarget<T>;

    void Link()
    {
        // A type whose null instance is not set yet has nothing to link to.
        if (this->m_target)
            static_cast<WeakReferenceTarget<T>&>(*this->m_target).m_weakReferences.Append(*this);
    }
};
} // namespace Detail
} // namespace Strova
