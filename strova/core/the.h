#pragma once
#include "strova/core/allocator.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

namespace Strova
{
namespace Detail
{
template <class Holder> struct TheStatics
{
    alignas(alignof(std::max_align_t)) static inline unsigned char st_bytes[sizeof(Holder)];
    static inline std::atomic<bool> st_initalised{false};
    // Two threads racing the first acquisition must not build the object twice.
    static inline std::mutex st_guard;
};

// A library object in static storage, built on first acquisition and destroyed in place by
// its last release; the next acquisition builds it again.
template <class T> class The final : public T
{
public:
    using Statics = TheStatics<The>;

    template <class... A> static The& Acquire(A&&... args)
    {
        if (!Statics::st_initalised.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(Statics::st_guard);
            if (!Statics::st_initalised.load(std::memory_order_relaxed))
            {
                The* holder = ::new (Statics::st_bytes) The(std::forward<A>(args)...);
                holder->SetOnHeap(*kStandardAllocator);
                Statics::st_initalised.store(true, std::memory_order_release);
            }
        }
        return *std::launder(reinterpret_cast<The*>(Statics::st_bytes));
    }

    static bool IsAwake() { return Statics::st_initalised.load(std::memory_order_acquire); }

    void OnDelete() const override
    {
        Statics::st_initalised.store(false, std::memory_order_release);
        const_cast<The*>(this)->~The();
    }

    template <class... A> explicit The(A&&... args) : T(std::forward<A>(args)...) {}
};
} // namespace Detail

// Makes its derived class a singleton in static storage, counted like a heap object and
// destroyed in place by its last release.
template <class T> class Singleton : public Object
{
public:
    static T& Acquire()
    {
        using S = Detail::TheStatics<T>;
        if (!S::st_initalised.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(S::st_guard);
            if (!S::st_initalised.load(std::memory_order_relaxed))
            {
                ::new (S::st_bytes) T();
                // Only once T's constructor has returned: the fast path above reads no lock.
                S::st_initalised.store(true, std::memory_order_release);
            }
        }
        return *std::launder(reinterpret_cast<T*>(S::st_bytes));
    }
    static bool IsAwake() { return Detail::TheStatics<T>::st_initalised.load(std::memory_order_acquire); }

    void OnDelete() const override { const_cast<Singleton*>(this)->~Singleton(); }

protected:
    Singleton() { SetOnHeap(*Detail::kStandardAllocator); }
    ~Singleton() override { Detail::TheStatics<T>::st_initalised.store(false, std::memory_order_release); }
};
} // namespace Strova
