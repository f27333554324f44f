#pragma once
#include "strova/core/types.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/thread.h"

#include <new>
#include <utility>

namespace Strova
{
// A fixed ring through which one producer thread hands values to one consumer thread
// without locks. Values are exchanged with the slots, so neither side allocates; every slot
// always holds a valid value (at first T's empty value). The producer thread and the
// consumer thread are each one thread at a time; either may be the audio thread.
template <class T, u32 N> class Queue
{
    static_assert(N != 0 && (N & (N - 1)) == 0, "the slot count is a power of two");

public:
    static constexpr u32 kSlots = N;
    static constexpr u32 kWaitMilliseconds = 50;

    // Thread: any thread, before either side uses the queue.
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    // Thread: any thread, once neither side uses the queue.
    ~Queue()
    {
        // Slots are destroyed from the last down to the first, as a member array would not.
        for (u32 i = N; i-- > 0;)
            Take(i).~T();
    }

    // Returns false, dropping the value, when N values are waiting: the oldest unread slot
    // may be in the consumer's hands at that moment. Never waits. Thread: producer thread.
    bool TryWrite(T value)
    {
        const u32 write = m_write;
        if (write - System::AtomicLoad(m_read) >= N) return false;
        Exchange(Take(write & (N - 1)), value);
        // The value is in place before the count that announces it.
        System::AtomicIncrement(m_write);
        return true;
        // The slot's old content is dropped here, on the producer's thread.
    }

    // Waits for room in 50 ms sleeps while mayWait() holds; a producer that may no longer
    // wait drops the value and gets false. Not on the audio thread. Thread: producer thread.
    template <class MayWait> bool Write(T value, MayWait&& mayWait)
    {
        while (GetWaiting() >= N)
        {
            if (!mayWait()) return false;
            System::SuspendThread(kWaitMilliseconds);
        }
        return TryWrite(std::move(value));
    }

    // Exchanges holder with the oldest waiting value; the slot keeps what the holder had
    // until the producer writes there again. Never waits. Thread: consumer thread.
    bool Read(T& holder)
    {
        const u32 read = m_read;
        if (read == System::AtomicLoad(m_write)) return false;
        Exchange(Take(read & (N - 1)), holder);
        // Released only after the exchange, so the producer never reuses a slot being read.
        System::AtomicStore(m_read, read + 1);
        return true;
    }

    // Thread: any thread.
    u32 GetWriteCount() const { return System::AtomicLoad(m_write); }
    u32 GetReadCount() const { return System::AtomicLoad(m_read); }
    u32 GetWaiting() const { return System::AtomicLoad(m_write) - System::AtomicLoad(m_read); }
    // For inspection. Thread: only while paused (neither side runs).
    const T& GetSlot(u32 index) const { return const_cast<Queue*>(this)->Take(index & (N - 1)); }

private:
    static void Exchange(T& a, T& b)
    {
        if constexpr (requires { a.Swap(b); })
            a.Swap(b);
        else
        {
            using std::swap;
            swap(a, b);
        }
    }

    // Slots live in raw storage so that they can be built first to last and destroyed last
    // to first, with the ones already built undone when a construction throws.
    struct Slots
    {
        Slots()
        {
            u32 built = 0;
            try
            {
                for (; built < N; ++built)
                    ::new (static_cast<void*>(bytes + built * sizeof(T))) T();
            }
            catch (...)
            {
                while (built-- > 0)
                    reinterpret_cast<T*>(bytes + built * sizeof(T))->~T();
                throw;
            }
        }
        alignas(T) unsigned char bytes[N * sizeof(T)];
    };

    T& Take(u32 index) { return *std::launder(reinterpret_cast<T*>(m_slots.bytes + index * sizeof(T))); }

    Slots m_slots;
    volatile u32 m_write = 0;
    volatile u32 m_read = 0;
};
} // namespace Strova
