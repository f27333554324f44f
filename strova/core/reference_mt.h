#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/system/base/atomic.h"

namespace DSP
{
// Publishes immutable objects from the main thread to the audio thread. Every published
// object stays listed until only the list holds it, and is then deleted by a later
// Publish, so no destructor ever runs on the audio thread. Readers never wait; Publish
// waits only for a reader that is between its load and its retain.
template <class T> class ReferenceMT
{
public:
    // Publishes `first`. Thread: main thread.
    explicit ReferenceMT(T& first)
    {
        Strova::Detail::Retain<T>(&first);
        Strova::Detail::Retain<T>(&first);
        m_published.Push(&first);
        Strova::System::AtomicStore(m_current, &first);
        Strova::System::SynchroniseThread();
    }
    ReferenceMT(const ReferenceMT&) = delete;
    ReferenceMT& operator=(const ReferenceMT&) = delete;

    // Lets go of every published object; no reader may hold one any longer.
    // Thread: main thread.
    ~ReferenceMT()
    {
        Strova::Detail::Release<T>(Strova::System::AtomicLoad(m_current));
        for (T* entry : m_published)
            Strova::Detail::Release<T>(entry);
        m_published.Clear();
    }

    // Makes `object` current and deletes earlier objects that no reader holds.
    // Thread: main thread.
    void Publish(T& object)
    {
        T* x = &object;
        Strova::Detail::Retain<T>(x);
        Strova::Detail::Retain<T>(x);
        for (Strova::u32 i = 0; i < m_published.GetSize(); ++i)
        {
            if (m_published[i] == x)
            {
                m_published.Remove(i);
                Strova::Detail::Release<T>(x);
                break;
            }
        }
        m_published.Push(x);
        T* old = Strova::System::AtomicExchange(m_current, x);
        Strova::System::SynchroniseThread();
        // A reader that loaded the old pointer before the exchange is still between its
        // load and its retain while it is marked busy; wait it out before collecting.
        while (Strova::System::AtomicLoad(m_readers) != 0)
            Strova::System::SpinPause();
        Strova::Detail::Release<T>(old);
        Sweep();
    }

    // Main thread only. Deletes the older objects that only the list still holds, from the
    // second newest down; the current one is never touched. A reader only ever retains the
    // current object, so no reader can be between its load and its retain of these.
    void Sweep()
    {
        for (Strova::u32 i = m_published.GetSize() - 1; i-- > 0;)
        {
            T* entry = m_published[i];
            if (entry->GetRetainCount() == 1)
            {
                m_published.Remove(i);
                Strova::Detail::Release<T>(entry);
            }
        }
    }

    // The current object, retained: one load and one retain, bracketed by the busy count;
    // never waits. Thread: any thread (the audio thread reads here).
    T* Retain() const
    {
        Strova::System::AtomicIncrement(m_readers);
        T* current = Strova::System::AtomicLoad(m_current);
        Strova::Detail::Retain<T>(current);
        Strova::System::AtomicDecrement(m_readers);
        return current;
    }
    // Gives back what Retain gave. The list still holds the object, so this never deletes
    // it. Thread: any thread.
    static void Release(T* object) { Strova::Detail::Release<T>(object); }

    // Holds the current object for the length of one block. Thread: any thread.
    class Read
    {
    public:
        explicit Read(const ReferenceMT& holder) : m_object(holder.Retain()) {}
        ~Read() { ReferenceMT::Release(m_object); }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        T* operator->() const { return m_object; }
        T& operator*() const { return *m_object; }
        T* Get() const { return m_object; }

    private:
        T* m_object;
    };

    // Views for inspection: the pointers are safe to use only where Publish runs.
    // Thread: main thread.
    T* GetCurrent() const { return Strova::System::AtomicLoad(m_current); }
    Strova::u32 GetPublishedCount() const { return m_published.GetSize(); }
    T* GetPublished(Strova::u32 i) const { return m_published[i]; }

private:
    Strova::Array<T*> m_published;
    T* volatile m_current = nullptr;
    mutable volatile Strova::u32 m_readers = 0;
};
} // namespace DSP
