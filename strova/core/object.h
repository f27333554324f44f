#pragma once
#include "strova/core/key.h"
#include "strova/system/base/atomic.h"

#include <cstddef>
#include <new>

namespace Strova
{
class Object;
struct ObjectClass;

namespace Detail
{
class Allocator;
struct AllocInfo
{
};

extern u32 RunTimeTypeCounter;
// Gives the slot its index the first time it is asked; later calls return the same.
u32 TakeTypeIndex(u32& slot);

[[noreturn]] void FatalOutOfMemory(std::size_t bytes);

// Every class record, in the order the records were built.
u32 GetClassCount();
const ObjectClass* GetClass(u32 index);
const ObjectClass* FindClass(Key key);
} // namespace Detail

template <class T> struct RunTimeTypeIndex
{
    static u32 value;
};
template <class T> u32 RunTimeTypeIndex<T>::value = Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value);

// The per-class record: parent, name, type index and the key of the name.
struct ObjectClass
{
    const ObjectClass* parent;
    const char* name;
    u32* typeIndex;
    Key key;

    ObjectClass(const ObjectClass* parentClass, u32* typeIndexSlot, const char* className, Key classKey);
    ObjectClass(const ObjectClass&) = delete;
    ObjectClass& operator=(const ObjectClass&) = delete;

    u32 GetTypeIndex() const { return *typeIndex; }
};

// The base of every framework object: its class record, the allocator its block came from
// and a retain count, all in a fixed 32-byte header.
//
// Heap objects are built with `new (allocator) T(...)`. Their count starts at 0 and whoever
// keeps one retains it: a Reference does, so does the caller of a function that hands out a
// new object (AudioPlugin::OnCreate). The release that brings the count back to 0 calls
// OnDelete, which deletes the object and gives its block back to its allocator (the shared
// null object overrides it to do nothing). A heap object that nobody ever retains is never
// freed.
//
// Any other object (static, local, a member of another object, an element of an array)
// carries kNotOnHeap in its count word: retains and releases still count, but no release
// frees it. It ends with its scope or its owner, even while something still holds it.
// SetOnHeap and SetOnStack change the kind for memory managed by hand.
//
// Detail::Retain<T> and Release<T> count atomically, with a full barrier, unless T declares
// `static constexpr bool kCountsPlainly = true`: then every holder of a T counts with plain
// arithmetic, and its objects stay on one thread. Thread: any thread, for atomically
// counted objects; the last release deletes on the thread that makes it.
//
// Copying builds a new object, not a second holder: the copy has its own count, allocator
// and record, exactly as if it had been built fresh where it is (on the heap only when
// copied by `new (allocator)`). Assignment leaves the target's count, allocator and record
// as they were.
class Object
{
public:
    static const ObjectClass kObjectType;

    // Marks an object that no release can free (static, local or member).
    static constexpr u32 kNotOnHeap = 0xFF000000u;
    static constexpr u32 kCountMask = 0x00FFFFFFu;

    Object();
    Object(const Object&);
    Object& operator=(const Object&) { return *this; }

    virtual Object& operator()(Key key, Object& argument);
    virtual ~Object();
    virtual void OnSetProperty2(Address address, const void* value);
    virtual void OnGetProperty2(Address address, void* value);
    virtual bool OnReleaseData(void* data);
    virtual void OnDelete() const;
    virtual void OnRetain() const;
    virtual void OnRelease() const;
    virtual void Nothing();

    static void* operator new (std::size_t size, Detail::Allocator& allocator, Detail::AllocInfo tag = {});
    // Reads the allocator before the destructors run, then hands the block back to it.
    static void operator delete(Object* object, std::destroying_delete_t);
    // Only reached when a constructor throws after the framework's allocation.
    static void operator delete(void* block, Detail::Allocator& allocator, Detail::AllocInfo tag);

    void SetOnHeap(Detail::Allocator& allocator);
    void SetOnStack();
    u32 GetRetainCount() const { return System::AtomicLoad(m_count) & kCountMask; }
    u32 GetCountWord() const { return System::AtomicLoad(m_count); }
    bool IsOnHeap() const { return (System::AtomicLoad(m_count) & kNotOnHeap) == 0; }
    const ObjectClass& GetClass() const { return *m_class; }
    Detail::Allocator* GetAllocator() const { return m_allocator; }
    u8& ReleaseState() { return m_releaseState; }
    // The id of the script context that made the object (0: none).
    u16 GetContextId() const { return m_contextId; }
    void SetContextId(u16 id) { m_contextId = id; }

    bool IsKindOf(const ObjectClass& record) const
    {
        for (const ObjectClass* c = m_class; c; c = c->parent)
            if (c == &record) return true;
        return false;
    }
    template <class T> bool Is() const { return IsKindOf(T::kObjectType); }

    void RetainAtomic() const { System::AtomicIncrement(m_count); }
    // Retains unless the count has already reached zero (the last holder is ending the object,
    // maybe on another thread): for a shared object found through a plain pointer.
    bool RetainAtomicIfLive() const
    {
        u32 count = System::AtomicLoad(m_count);
        do
            if ((count & kCountMask) == 0) return false;
        while (!System::AtomicCompareExchange(m_count, count, count + 1));
        return true;
    }
    void ReleaseAtomic() const
    {
        if (System::AtomicDecrement(m_count) == 0) OnDelete();
    }
    void RetainPlain() const { ++m_count; }
    void ReleasePlain() const
    {
        if (--m_count == 0) OnDelete();
    }

protected:
    const ObjectClass* m_class;
    Detail::Allocator* m_allocator;
    mutable u32 m_count;
    u8 m_releaseState;
    u16 m_contextId = 0;

    friend struct ObjectLayout;
};

namespace Detail
{
// Types whose objects stay on one thread declare `static constexpr bool kCountsPlainly = true;`
// and are counted with plain arithmetic by every holder.
template <class T> constexpr bool CountsPlainlyOf()
{
    if constexpr (requires { T::kCountsPlainly; })
        return T::kCountsPlainly;
    else
        return false;
}
template <class T> inline constexpr bool CountsPlainly = CountsPlainlyOf<T>();

template <class T> inline void Retain(const Object* object)
{
    if constexpr (CountsPlainly<T>)
        object->RetainPlain();
    else
        object->RetainAtomic();
}

template <class T> inline void Release(const Object* object)
{
    if constexpr (CountsPlainly<T>)
        object->ReleasePlain();
    else
        object->ReleaseAtomic();
}

// The shared untyped null object: never freed, whatever its count.
class NullObject : public Object
{
public:
    void OnDelete() const override {}
};
extern NullObject gNullObject;

// The typed null instance of T, set by the subsystem that owns T.
template <class T> struct NullInstance
{
    static T* instance;
};
template <class T> T* NullInstance<T>::instance = nullptr;

// The pending-allocation table of this thread, for tests.
u8 GetPendingFreeMask();
u32 GetPendingOverflowCount();
} // namespace Detail

// The object header that stored layouts and callers assume.
struct ObjectLayout
{
    static constexpr std::size_t kClass = 8, kAllocator = 16, kCount = 24, kReleaseState = 28, kContextId = 30;
    static bool Check();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Object, m_class) == kClass);
    static_assert(offsetof(Object, m_allocator) == kAllocator);
    static_assert(offsetof(Object, m_count) == kCount);
    static_assert(offsetof(Object, m_releaseState) == kReleaseState);
    static_assert(offsetof(Object, m_contextId) == kContextId);
    static_assert(sizeof(Object) == 32);
#pragma GCC diagnostic pop
};
} // namespace Strova
