#pragma once
#include "strova/core/object.h"

namespace Strova::Detail
{
// All framework memory comes through allocator objects.
class Allocator : public Object
{
public:
    virtual void* Allocate(u64 size, AllocInfo tag);
    virtual u32 GetAllocationCount() const;
    virtual void OnFree(const void* block);
};

// The default allocator (the system allocator inside the core library). Its address is
// valid before the library is built.
extern Allocator* kStandardAllocator;
Allocator& GetGlobalAllocator();

// The default allocator as a reference, for placement forms: new (Heap()) T(...).
inline Allocator& Heap() { return *kStandardAllocator; }

// Allocates or stops the program: no caller carries on without its memory.
void* AllocateOrDie(Allocator& allocator, u64 size);

// Base of framework classes that are not objects; their memory goes through the default allocator.
class NonCopyableBase
{
public:
    NonCopyableBase() = default;
    NonCopyableBase(const NonCopyableBase&) = delete;
    NonCopyableBase& operator=(const NonCopyableBase&) = delete;

    static void* operator new (std::size_t size, AllocInfo tag = {});
    static void* operator new[](std::size_t size, AllocInfo tag = {});
    static void operator delete(void* block);
    static void operator delete[](void* block);
    static void operator delete(void* block, AllocInfo tag);
    static void operator delete[](void* block, AllocInfo tag);
};
} // namespace Strova::Detail

void* operator new(std::size_t size, Strova::Detail::AllocInfo tag);
void* operator new[](std::size_t size, Strova::Detail::AllocInfo tag);
void operator delete(void* block, Strova::Detail::AllocInfo tag) noexcept;
void operator delete[](void* block, Strova::Detail::AllocInfo tag) noexcept;
