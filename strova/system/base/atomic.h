#pragma once
#include "strova/system/base/types.h"

#include <type_traits>

// The one set of atomic operations the framework uses: every access is sequentially
// consistent, on plain integers and pointers that only these functions touch. Any thread.
namespace Strova::System
{
template <class T>
concept AtomicWord = sizeof(T) <= sizeof(u64) && (std::is_integral_v<T> || std::is_pointer_v<T>);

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

template <AtomicWord T> inline T AtomicLoad(const volatile T& value)
{
    return __atomic_load_n(const_cast<const T*>(&value), __ATOMIC_SEQ_CST);
}

template <AtomicWord T> inline void AtomicStore(volatile T& value, std::type_identity_t<T> desired)
{
    __atomic_store_n(const_cast<T*>(&value), desired, __ATOMIC_SEQ_CST);
}

// Returns the value it replaced.
template <AtomicWord T> inline T AtomicExchange(volatile T& value, std::type_identity_t<T> desired)
{
    return __atomic_exchange_n(const_cast<T*>(&value), desired, __ATOMIC_SEQ_CST);
}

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
