#pragma once
#include "strova/system/base/types.h"

#include <type_traits>

// The one set of atomic operations the code uses, on plain integers, pointers and small
// trivially copyable values (floats) that only these functions touch. Every access names its
// order; without one it is sequentially consistent. Any thread.
namespace Strova::System
{
enum MemoryOrder : int
{
    kRelaxed = __ATOMIC_RELAXED,
    kAcquire = __ATOMIC_ACQUIRE,
    kRelease = __ATOMIC_RELEASE,
    kAcquireRelease = __ATOMIC_ACQ_REL,
    kSequential = __ATOMIC_SEQ_CST,
};

// What may be loaded, stored and exchanged whole.
template <class T>
concept AtomicValue = sizeof(T) <= sizeof(u64) && std::is_trivially_copyable_v<T> && !std::is_volatile_v<T>;
// What may also be counted and masked.
template <class T>
concept AtomicWord = AtomicValue<T> && (std::is_integral_v<T> || std::is_pointer_v<T>);

// Full-barrier 32-bit counters: reference counts, ring indices, the debug ring. Each returns
// the new value.
inline u32 AtomicIncrement(volatile u32& counter)
{
    return __atomic_add_fetch(const_cast<u32*>(&counter), 1u, __ATOMIC_SEQ_CST);
}

inline u32 AtomicDecrement(volatile u32& counter)
{
    return __atomic_sub_fetch(const_cast<u32*>(&counter), 1u, __ATOMIC_SEQ_CST);
}

template <AtomicValue T> inline T AtomicLoad(const volatile T& value, MemoryOrder order = kSequential)
{
    T out;
    __atomic_load(const_cast<const T*>(&value), &out, order);
    return out;
}

template <AtomicValue T>
inline void AtomicStore(volatile T& value, std::type_identity_t<T> desired, MemoryOrder order = kSequential)
{
    __atomic_store(const_cast<T*>(&value), &desired, order);
}

// Returns the value it replaced.
template <AtomicValue T>
inline T AtomicExchange(volatile T& value, std::type_identity_t<T> desired, MemoryOrder order = kSequential)
{
    T out;
    __atomic_exchange(const_cast<T*>(&value), &desired, &out, order);
    return out;
}

// Each returns the value before.
template <AtomicWord T>
inline T AtomicFetchAdd(volatile T& value, std::type_identity_t<T> amount, MemoryOrder order = kSequential)
{
    return __atomic_fetch_add(const_cast<T*>(&value), amount, order);
}

template <AtomicWord T>
inline T AtomicFetchOr(volatile T& value, std::type_identity_t<T> bits, MemoryOrder order = kSequential)
{
    return __atomic_fetch_or(const_cast<T*>(&value), bits, order);
}

// Replaces value with desired when it holds expected; otherwise expected takes what it holds.
template <AtomicWord T>
inline bool AtomicCompareExchange(volatile T& value, T& expected, std::type_identity_t<T> desired,
                                  MemoryOrder success = kSequential, MemoryOrder failure = kSequential)
{
    return __atomic_compare_exchange_n(const_cast<T*>(&value), &expected, desired, false, success, failure);
}

// A value one thread writes and others read, each access whole and relaxed (levels, phases,
// meters): no order with anything else.
template <AtomicValue T> class Atomic
{
public:
    Atomic() = default;
    explicit Atomic(T value) : m_value(value) {}

    T Load() const { return AtomicLoad(m_value, kRelaxed); }
    void Store(T value) { AtomicStore(m_value, value, kRelaxed); }
    operator T() const { return Load(); }
    Atomic& operator=(T value)
    {
        Store(value);
        return *this;
    }

private:
    T m_value{};
};

inline void SynchroniseThread()
{
    // A locked read-modify-write is a full barrier and, unlike a bare fence, is understood
    // by ThreadSanitizer.
    static u32 barrier;
    __atomic_fetch_add(&barrier, 0u, __ATOMIC_SEQ_CST);
}

// One turn of a spin-wait loop: tells the processor that the loop waits on another core,
// which saves power and lets a sibling hyper-thread run. Never a system call.
inline void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}
} // namespace Strova::System
