#pragma once
#include "strova/system/base/types.h"

namespace Strova::System
{
// Full-barrier 32-bit counters: reference counts, ring indices, the debug ring.
inline u32 AtomicIncrement(volatile u32& counter)
{
    return __atomic_add_fetch(const_cast<u32*>(&counter), 1u, __ATOMIC_SEQ_CST);
}

inline u32 AtomicDecrement(volatile u32& counter)
{
    return __atomic_sub_fetch(const_cast<u32*>(&counter), 1u, __ATOMIC_SEQ_CST);
}

inline u32 AtomicLoad(const volatile u32& value)
{
    return __atomic_load_n(const_cast<const u32*>(&value), __ATOMIC_SEQ_CST);
}

inline void SynchroniseThread()
{
    // A locked read-modify-write is a full barrier and, unlike a bare fence, is understood
    // by ThreadSanitizer.
    static u32 barrier;
    __atomic_fetch_add(&barrier, 0u, __ATOMIC_SEQ_CST);
}
} // namespace Strova::System
