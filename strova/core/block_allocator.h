#pragma once
#include "strova/core/allocator.h"

namespace Strova::Detail
{
// Private allocators for subsystems that make many small blocks, heap-owned with count 0
// (hold the result with a Reference):
//  - Key("Block"): bump allocation over 1 MiB blocks; nothing is freed until the allocator
//    goes. Every result is 16-byte aligned; a request larger than a block gets one of its own.
//  - Key("Recycle"): freed blocks wait on a free list of their exact size and are reused,
//    last freed first; blocks of 64 KiB or more go straight back to the C library.
//    Everything taken must be given back before the allocator is dropped.
//  - any other key: an allocator over the C library.
// None of them locks: each belongs to one thread at a time.
Allocator& CreateAllocator(Key key);

inline constexpr u64 kAllocatorBlockSize = 1048576;
inline constexpr u64 kRecycleLimit = 65536;
} // namespace Strova::Detail
