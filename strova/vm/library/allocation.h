#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/vm/environment.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/release_queue.h"
#include "strova/vm/type.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Strova::VM
{
// The element kind of object references whose type cannot take part in reference cycles.
class NonCircularObject : public Object
{
};

namespace Detail
{
// The element kind of plain values of a stack size of N bytes.
template <u32 N> struct IntegralOfSize
{
    u8 bytes[N];
};

// How a kind stores its slots: object kinds hold one retained reference each, value kinds N
// bytes. Blocks of Object (any object type that may form cycles) are tracked by their context.
template <class T> struct KindOf
{
    static constexpr bool kIsObject = true;
    static constexpr bool kIsCircular = std::is_same_v<T, Object>;
    static constexpr u32 kWidth = 8;
    using Slot = Object*;
};
template <u32 N> struct KindOf<IntegralOfSize<N>>
{
    static constexpr bool kIsObject = false;
    static constexpr bool kIsCircular = false;
    static constexpr u32 kWidth = N;
    using Slot = IntegralOfSize<N>;
};

// Gives the object's OnReleaseData its one call: the byte is raised first, the call runs only
// when it was 0, and the byte then takes the result.
inline void ReleaseDataOnce(Object& object)
{
    u8& state = object.ReleaseState();
    if (state++ == 0) state = object.OnReleaseData(nullptr) ? 1 : 0;
}

// What the elements of a block or array are.
template <class T, bool kIsObject = KindOf<T>::kIsObject, bool kIsCircular = KindOf<T>::kIsCircular> struct ItemTraits;

template <class T, bool kIsCircular> struct ItemTraits<T, true, kIsCircular>
{
    ItemTraits(const Type& element, Object& null) : elementType(const_cast<Type*>(&element)), nullElement(&null)
    {
        nullElement->RetainAtomic();
    }
    ItemTraits(const ItemTraits& other) : ItemTraits(*other.elementType, *other.nullElement) {}
    ItemTraits& operator=(const ItemTraits&) = delete;
    ~ItemTraits() { nullElement->ReleaseAtomic(); }

    // The source bytes of a type's template: the element type record.
    static ItemTraits FromBytes(Context* context, const u8* bytes)
    {
        Type* element;
        std::memcpy(&element, bytes, 8);
        return ItemTraits(*element, NullOf(context, *element));
    }

    TypeReference elementType;
    Object* nullElement;
};

template <class T, bool kIsCircular> struct ItemTraits<T, false, kIsCircular>
{
    static ItemTraits FromBytes(Context*, const u8* bytes) { return ItemTraits{bytes[0], bytes[1]}; }

    u8 stackSize = KindOf<T>::kWidth;
    // The leading bytes of a slot that carry the value.
    u8 valueSize = KindOf<T>::kWidth;
};

// A fixed number of slots of one kind, at least one, shared by reference count between
// script variables and the arrays that keep their elements in it. Slots are always valid:
// an object slot holds a retained reference (the null element until something is stored), a
// value slot is zero until written. Counted atomically: arrays of several contexts share
// blocks. Made on the standard allocator.
template <class T> class Allocation : public Object
{
public:
    using Kind = KindOf<T>;
    using Slot = typename Kind::Slot;
    using Traits = ItemTraits<T>;

    // max(count, 1) slots of the null element or zeros.
    Allocation(Context* context, const Traits& itemTraits, u32 count) : traits(itemTraits), items(count > 1 ? count : 1)
    {
        Begin(context);
        if constexpr (Kind::kIsObject)
            for (Slot& slot : items)
            {
                slot = traits.nullElement;
                slot->RetainAtomic();
            }
    }

    // Takes over slots whose references are already retained; an empty run gets one null slot.
    Allocation(Context* context, const Traits& itemTraits, Array<Slot>&& slots) : traits(itemTraits), items(std::move(slots))
    {
        Begin(context);
        if (items.GetSize() == 0)
        {
            if constexpr (Kind::kIsObject)
            {
                items.Push(traits.nullElement);
                traits.nullElement->RetainAtomic();
            }
            else
            {
                items.SetSize(1);
            }
        }
    }

    ~Allocation() override
    {
        if constexpr (Kind::kIsObject)
            for (u32 i = items.GetSize(); i-- > 0;)
                ReleaseHeld(*items[i]);
        if (tracking) GetContextLink().untrack(tracking);
    }

    // Breaks cycles through the block when its context goes: every slot's data is released
    // once and the slot takes the null element.
    bool OnReleaseData(void*) override
    {
        if constexpr (Kind::kIsCircular)
        {
            ReleaseDataOnce(*traits.nullElement);
            for (Slot& slot : items)
            {
                ReleaseDataOnce(*slot);
                Object* old = slot;
                slot = traits.nullElement;
                slot->RetainAtomic();
                old->ReleaseAtomic();
            }
            return true;
        }
        else
        {
            return false;
        }
    }

    void SetClass(const ObjectClass& record) { m_class = &record; }
    u32 GetSize() const { return items.GetSize(); }
    Slot* GetSlots() { return items.GetData(); }
    const Slot* GetSlots() const { return items.GetData(); }

    // Object kinds: the null element in every slot; value kinds: zeros.
    void Wipe()
    {
        if constexpr (Kind::kIsObject)
            for (Slot& slot : items)
                Store(slot, *traits.nullElement);
        else
            std::memset(static_cast<void*>(items.GetData()), 0, sizeof(Slot) * items.GetSize());
    }

    static void Store(Object*& slot, Object& value)
    {
        value.RetainAtomic();
        Object* old = slot;
        slot = &value;
        old->ReleaseAtomic();
    }

    Traits traits;
    void* tracking = nullptr;
    Array<Slot> items;

private:
    void Begin(Context* context)
    {
        SetContextId(ContextIdOf(context));
        if constexpr (Kind::kIsCircular) tracking = GetContextLink().track(context, *this);
    }
};

template <class T> struct KindTag
{
    using Kind = T;
};

// Calls f with the KindTag of the element type's kind: NonCircularObject or Object for object
// types, IntegralOfSize of the stack size for value types. Returns false, calling nothing,
// for a value type of another stack size.
template <class F> bool DispatchKind(const Type& element, F&& f)
{
    if (element.IsObjectType())
    {
        if (element.Has(kTypeNonCircular))
            f(KindTag<NonCircularObject>());
        else
            f(KindTag<Object>());
        return true;
    }
    switch (element.stackSize)
    {
    case 1: f(KindTag<IntegralOfSize<1>>()); return true;
    case 4: f(KindTag<IntegralOfSize<4>>()); return true;
    case 8: f(KindTag<IntegralOfSize<8>>()); return true;
    case 16: f(KindTag<IntegralOfSize<16>>()); return true;
    case 24: f(KindTag<IntegralOfSize<24>>()); return true;
    case 32: f(KindTag<IntegralOfSize<32>>()); return true;
    case 64: f(KindTag<IntegralOfSize<64>>()); return true;
    default: return false;
    }
}

// The template "Allocation" of one element type: the instance type Allocation@E, its create
// hook (a block of one item, each context's null value of the type), "opCreate" (Int32 size:
// the size modulo 65,536, at least 1), "GetSize", "Wipe", "opGet" and "opSet" (indices wrap
// modulo the size), and for value kinds the byte form: a u16 count, then each item's value
// bytes. A block of more than 65,535 items writes its first 65,535. Value types of a stack
// size other than 1, 4, 8, 16, 24, 32 or 64 get no instance.
struct BindAllocation
{
    struct Instantiate
    {
        static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<Type* const> arguments);
    };
};

// The largest count the byte forms of blocks and arrays can say.
inline constexpr u32 kMaxEncodedCount = 0xFFFF;
} // namespace Detail
} // namespace Strova::VM
