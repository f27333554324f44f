#include "strova/system/base/atomic.h"
#include "strova/core/object.h"

#include "strova/core/allocator.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace Strova
{
namespace Detail
{
u32 RunTimeTypeCounter = 0;

u32 TakeTypeIndex(u32& slot)
{
    // Readers of property sheets ask once per node: a set index costs one load. Records and
    // indices are built during static initialisation, but value-object records may be built
    // lazily from any thread, so an unset one is taken under the lock.
    const u32 index = Strova::System::AtomicLoad(slot, Strova::System::kAcquire);
    if (index != 0) return index;
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    if (Strova::System::AtomicLoad(slot, Strova::System::kRelaxed) == 0)
        Strova::System::AtomicStore(slot, ++RunTimeTypeCounter, Strova::System::kRelease);
    return Strova::System::AtomicLoad(slot, Strova::System::kRelaxed);
}

void FatalOutOfMemory(std::size_t bytes)
{
    std::fprintf(stderr, "Strova: out of memory (%zu bytes requested)\n", bytes);
    std::abort();
}

namespace
{
constexpr u32 kMaxClasses = 8192;
const ObjectClass* g_classes[kMaxClasses];
u32 g_classCount = 0;
std::mutex& ClassGuard()
{
    static std::mutex guard;
    return guard;
}

// Lowest set bit of each byte value; -1 for 0.
constexpr signed char MakeBitFirst(int v)
{
    if (v == 0) return -1;
    signed char i = 0;
    while (!(v & 1))
    {
        v >>= 1;
        ++i;
    }
    return i;
}
struct BitFirstTable
{
    signed char entries[256];
    constexpr BitFirstTable() : entries()
    {
        for (int i = 0; i < 256; ++i)
            entries[i] = MakeBitFirst(i);
    }
};
constexpr BitFirstTable kBitFirst{};

// Allocations made by the framework's operator new whose object is not built yet: a
// constructor finds its block here and so learns that it owns heap memory.
struct PendingSlot
{
    void* block;
    Allocator* allocator;
};
thread_local u8 t_freeMask = 0xFF;
thread_local PendingSlot t_slots[8] = {};
// Deep nesting past eight pending allocations goes on here rather than being lost.
thread_local std::vector<PendingSlot>* t_overflow = nullptr;
thread_local struct OverflowOwner
{
    ~OverflowOwner()
    {
        delete t_overflow;
        t_overflow = nullptr;
    }
} t_overflowOwner;

void RecordPending(void* block, Allocator& allocator)
{
    u8 mask = t_freeMask;
    if (mask == 0)
    {
        (void)&t_overflowOwner;
        if (!t_overflow) t_overflow = new std::vector<PendingSlot>();
        t_overflow->push_back({block, &allocator});
        return;
    }
    int s = kBitFirst.entries[mask];
    t_freeMask = static_cast<u8>(mask & ~(1u << s));
    t_slots[s] = {block, &allocator};
}

// Takes the block's entry out of the table; returns its allocator or null.
Allocator* ClaimPending(const void* block)
{
    if (t_freeMask != 0xFF)
    {
        for (int s = 0; s < 8; ++s)
        {
            if (t_slots[s].block == block)
            {
                t_freeMask = static_cast<u8>(t_freeMask | (1u << s));
                Allocator* allocator = t_slots[s].allocator;
                t_slots[s] = {nullptr, nullptr};
                return allocator;
            }
        }
    }
    if (t_overflow)
    {
        for (std::size_t i = t_overflow->size(); i-- > 0;)
        {
            if ((*t_overflow)[i].block == block)
            {
                Allocator* allocator = (*t_overflow)[i].allocator;
                t_overflow->erase(t_overflow->begin() + static_cast<std::ptrdiff_t>(i));
                return allocator;
            }
        }
    }
    return nullptr;
}
} // namespace

u32 GetClassCount()
{
    std::lock_guard<std::mutex> lock(ClassGuard());
    return g_classCount;
}

const ObjectClass* GetClass(u32 index)
{
    std::lock_guard<std::mutex> lock(ClassGuard());
    return index < g_classCount ? g_classes[index] : nullptr;
}

const ObjectClass* FindClass(Key key)
{
    std::lock_guard<std::mutex> lock(ClassGuard());
    for (u32 i = 0; i < g_classCount; ++i)
        if (g_classes[i]->key == key) return g_classes[i];
    return nullptr;
}

u8 GetPendingFreeMask() { return t_freeMask; }

u32 GetPendingOverflowCount() { return t_overflow ? static_cast<u32>(t_overflow->size()) : 0u; }
} // namespace Detail

ObjectClass::ObjectClass(const ObjectClass* parentClass, u32* typeIndexSlot, const char* className,
                         Key classKey)
    : parent(parentClass), name(className), typeIndex(typeIndexSlot), key(classKey)
{
    Detail::TakeTypeIndex(*typeIndexSlot);
    std::lock_guard<std::mutex> lock(Detail::ClassGuard());
    if (Detail::g_classCount == Detail::kMaxClasses)
    {
        std::fprintf(stderr, "Strova: more than %u class records\n", Detail::kMaxClasses);
        std::abort();
    }
    Detail::g_classes[Detail::g_classCount++] = this;
}

// Core records come first, before any other unit's initialisers build objects.
__attribute__((init_priority(101)))
const ObjectClass Object::kObjectType(nullptr, &RunTimeTypeIndex<Object>::value, "Strova::Object",
                                      Key("Strova::Object"));
namespace Detail
{
__attribute__((init_priority(101))) NullObject gNullObject;
}

Object::Object() : m_class(&kObjectType), m_allocator(nullptr), m_count(kNotOnHeap), m_releaseState(0)
{
    if (Detail::Allocator* allocator = Detail::ClaimPending(this))
    {
        m_count = 0;
        m_allocator = allocator;
    }
}

// A copy gets its own record, allocator and count: nothing comes from the source.
Object::Object(const Object&) : Object() {}

Object::~Object() = default;

Object& Object::operator()(Key, Object&) { return Detail::gNullObject; }

void Object::OnSetProperty2(Address, const void*) {}
void Object::OnGetProperty2(Address, void*) {}
bool Object::OnReleaseData(void*) { return true; }

void Object::OnDelete() const { delete const_cast<Object*>(this); }

void Object::OnRetain() const {}
void Object::OnRelease() const {}
void Object::Nothing() {}

void* Object::operator new(std::size_t size, Detail::Allocator& allocator, Detail::AllocInfo tag)
{
    void* block = allocator.Allocate(size, tag);
    if (!block) Detail::FatalOutOfMemory(size);
    Detail::RecordPending(block, allocator);
    return block;
}

void Object::operator delete(Object* object, std::destroying_delete_t)
{
    Detail::Allocator* allocator = object->m_allocator;
    void* block = dynamic_cast<void*>(object);
    object->~Object();
    if (allocator) allocator->OnFree(block);
}

void Object::operator delete(void* block, Detail::Allocator& allocator, Detail::AllocInfo)
{
    // The constructor may have thrown before the object claimed its entry.
    Detail::ClaimPending(block);
    allocator.OnFree(block);
}

void Object::SetOnHeap(Detail::Allocator& allocator)
{
    m_allocator = &allocator;
    m_count &= kCountMask;
}

void Object::SetOnStack()
{
    m_allocator = nullptr;
    m_count |= kNotOnHeap;
}

bool ObjectLayout::Check()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(Object, m_class) == kClass && offsetof(Object, m_allocator) == kAllocator &&
           offsetof(Object, m_count) == kCount && offsetof(Object, m_releaseState) == kReleaseState &&
           sizeof(Object) == 32;
#pragma GCC diagnostic pop
}

} // namespace Strova
