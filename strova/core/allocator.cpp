#include "strova/core/allocator.h"

#include <cstdlib>

namespace Strova::Detail
{
void* Allocator::Allocate(u64 size, AllocInfo) { return std::malloc(size ? size : 1); }

u32 Allocator::GetAllocationCount() const { return 0; }

void Allocator::OnFree(const void* block) { std::free(const_cast<void*>(block)); }

void* AllocateOrDie(Allocator& allocator, u64 size)
{
    void* block = allocator.Allocate(size, AllocInfo{});
    if (!block) FatalOutOfMemory(size);
    return block;
}

void* NonCopyableBase::operator new(std::size_t size, AllocInfo)
{
    return AllocateOrDie(*kStandardAllocator, size);
}

void* NonCopyableBase::operator new[](std::size_t size, AllocInfo)
{
    return AllocateOrDie(*kStandardAllocator, size);
}

void NonCopyableBase::operator delete(void* block)
{
    if (block) kStandardAllocator->OnFree(block);
}

void NonCopyableBase::operator delete[](void* block)
{
    if (block) kStandardAllocator->OnFree(block);
}

void NonCopyableBase::operator delete(void* block, AllocInfo) { operator delete(block); }

void NonCopyableBase::operator delete[](void* block, AllocInfo) { operator delete[](block); }
} // namespace Strova::Detail

void* operator new(std::size_t size, Strova::Detail::AllocInfo)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) Strova::Detail::FatalOutOfMemory(size);
    return block;
}

void* operator new[](std::size_t size, Strova::Detail::AllocInfo)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) Strova::Detail::FatalOutOfMemory(size);
    return block;
}

void operator delete(void* block, Strova::Detail::AllocInfo) noexcept { std::free(block); }

void operator delete[](void* block, Strova::Detail::AllocInfo) noexcept { std::free(block); }
