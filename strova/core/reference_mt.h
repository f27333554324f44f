#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/system/base/atomic.h"

#include <atomic>

namespace DSP
{
// Publishes immutable objects from the main thread to the audio thread. Every published
// object stays listed until only the list holds it, and is then deleted by a later
// Publish, so no destructor ever runs on the audio thread.
template <class T> class ReferenceMT
{
public:
    explicit ReferenceMT(T& first)
    {
        Strova::Detail::Retain<T>(&first);
        Strova::Detail::Retain<T>(&first);
        m_published.Push(&first);
        m_current.store(&first, std::memory_order_seq_cst);
        Strova::System::SynchroniseThread();
    }
    ReferenceMT(const ReferenceMT&) = delete;
    ReferenceMT& operator=(const ReferenceMT&) = delete;

    ~ReferenceMT()
    {
        Strova::Detail::Release<T>(m_current.load(std::memory_order_relaxed));
        for (T* entry : m_published)
            Strova::Detail::Release<T>(entry);
        m_published.Clear();
    }

    // Main thread only.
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
        T* old = m_current.exchange(x, std::memory_order_seq_cst);
        Strova::System::SynchroniseThread();
        // A reader that loaded the old pointer before the exchange is still between its
        // load and its retain while it is marked busy; wait it out before collecting.
        while (m_readers.load(std::memory_order_seq_cst) != 0)
            __builtin_ia32_pause();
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

    // Reader side (audio thread): one load and one retain, bracketed by the busy count.
    T* Retain() const
    {
        m_readers.fetch_add(1, std::memory_order_seq_cst);
        T* current = m_current.load(std::memory_order_seq_cst);
        Strova::Detail::Retain<T>(current);
        m_readers.fetch_sub(1, std::memory_order_seq_cst);
        return current;
    }
    // The list still holds the object, so this never deletes it.
    static void Release(T* object) { Strova::Detail::Release<T>(object); }

    // Holds the current object for the length of one block.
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

    // Main-thread views for inspection.
    T* GetCurrent() const { return m_current.load(std::memory_order_acquire); }
    Strova::u32 GetPublishedCount() const { return m_published.GetSize(); }
    T* GetPublished(Strova::u32 i) const { return m_published[i]; }

private:
    Strova::Array<T*> m_published;
    std::atomic<T*> m_current{nullptr};
    mutable std::atomic<Strova::u32> m_readers{0};
};
} // namespace DSP
