#pragma once
#include "strova/core/allocator.h"
#include "strova/vm/library/allocation.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Strova::VM::Detail
{
// The most slots one array block holds.
inline constexpr u64 kMaxArraySlots = 0x7FFFFFFFu;

// A growth to more slots than a block holds: ends the run of the context given, or of the one
// this thread runs, with "array too long"; without either it stops the program as before.
void ArrayTooLong(Context* context, u64 needed);
struct Empty
{
};

// A script array: a view onto a shared storage block. It holds a retained reference to its
// block (or to the untyped null object before it has one), a storage window (the slots it may
// use) and an element window (its elements), and wraps every index modulo max(size, 1), so
// no index is ever out of range. Slices and clones share the block; growing beyond the
// storage window moves the array to a fresh block. Each array also has a null slot of its
// own, where both windows lie while it has no storage: for object kinds the null element.
//
// An array belongs to the context that made it and is counted plainly; blocks and elements
// are counted atomically, since blocks are shared with arrays of other contexts.
template <class T> class GenericDynamicArray : public Object
{
public:
    static constexpr bool kCountsPlainly = true;
    using Kind = KindOf<T>;
    using Slot = typename Kind::Slot;
    using Traits = ItemTraits<T>;
    using Block = Allocation<T>;

    // Empty, from the array type's template bytes: the element traits first, the class record
    // of the storage blocks last.
    GenericDynamicArray(Context* context, const Type& arrayType)
        : traits(Traits::FromBytes(context, arrayType.defaultValue.GetData()))
    {
        const Array<u8>& bytes = arrayType.defaultValue;
        std::memcpy(&storageClass, bytes.GetData() + bytes.GetSize() - 8, 8);
        if constexpr (!Kind::kIsObject) std::memset(&nullSlot, 0, sizeof nullSlot);
        SetContextId(ContextIdOf(context));
        storage->RetainAtomic();
        OnNullSlot();
    }

    // Shares the block and the windows; an array on its own null slot gives one on the copy's.
    GenericDynamicArray(const GenericDynamicArray& other)
        : Object(), traits(other.traits), storageClass(other.storageClass), storage(other.storage),
          windowStart(other.windowStart), windowLength(other.windowLength), start(other.start), size(other.size),
          wrap(other.wrap), nullSlot(other.nullSlot)
    {
        m_class = other.m_class;
        SetContextId(other.GetContextId());
        storage->RetainAtomic();
        if (other.windowStart == other.NullSlot()) OnNullSlot();
    }

    ~GenericDynamicArray() override { storage->ReleaseAtomic(); }

    static GenericDynamicArray* Create(Context* context, const Type& arrayType)
    {
        auto* array = new (*Strova::Detail::kStandardAllocator) GenericDynamicArray(context, arrayType);
        array->m_class = arrayType.objectClass;
        return array;
    }
    static Object* CreateHook(Context* context, const Type& arrayType) { return Create(context, arrayType); }

    // A new array of n elements: null elements or zeros.
    static GenericDynamicArray* CreateWithSize(Context* context, const Type& arrayType, u32 n)
    {
        GenericDynamicArray* array = Create(context, arrayType);
        array->Expand(context, n);
        return array;
    }

    Slot* NullSlot() const
    {
        if constexpr (Kind::kIsObject)
            return const_cast<Slot*>(&traits.nullElement);
        else
            return const_cast<Slot*>(&nullSlot);
    }
    Block* GetBlock() const { return storage == &Strova::Detail::gNullObject ? nullptr : static_cast<Block*>(storage); }
    Slot* WindowEnd() const { return windowStart + windowLength; }
    // Slots free after the last element inside the storage window.
    u32 Room() const { return static_cast<u32>(WindowEnd() - (start + size)); }
    u32 GetCapacity() const { return static_cast<u32>(WindowEnd() - start); }
    // Appending writes past the last element, into slots another array or variable sharing the
    // block may view: only the block's one holder appends in place.
    bool MayAppendInPlace(u32 n) const { return n == 0 || (Room() >= n && storage->GetRetainCount() == 1); }

    // The slot an index reaches; the null slot when the array is empty at its window end.
    Slot& At(u32 index) const
    {
        if (size == 0 && start == WindowEnd()) return *NullSlot();
        return start[index % wrap];
    }

    void OnNullSlot()
    {
        windowStart = start = NullSlot();
        windowLength = size = 0;
        wrap = 1;
    }

    // Takes the block's whole slot run as both windows.
    void Adopt(Block& block)
    {
        block.RetainAtomic();
        storage->ReleaseAtomic();
        storage = &block;
        windowStart = start = block.GetSlots();
        windowLength = size = block.GetSize();
        wrap = std::max(size, 1u);
    }

    // A block of max(k, 1) slots given the storage class record.
    Block* MakeBlock(Context* context, u32 k) const
    {
        Block* block = new (*Strova::Detail::kStandardAllocator) Block(context, traits, k);
        block->SetClass(*storageClass);
        block->SetContextId(GetContextId());
        return block;
    }

    // Moves the elements to a fresh block of k slots, size kept.
    void Regrow(Context* context, u32 k)
    {
        Block* block = MakeBlock(context, k);
        Slot* slots = block->GetSlots();
        for (u32 i = 0; i < size; ++i)
            StoreSlot(slots[i], start[i]);
        const u32 kept = size;
        Adopt(*block);
        size = kept;
        wrap = std::max(size, 1u);
    }

    // Moves to a fresh block for `needed` slots, of `wanted` slots but no more than a block
    // holds; false (the run ended) when even `needed` would not fit. Counted in 64 bits: a
    // doubling past 2^32 would otherwise wrap to a block too small for the elements copied in.
    bool Grow(Context* context, u64 needed, u64 wanted)
    {
        if (needed > kMaxArraySlots)
        {
            ArrayTooLong(context, needed);
            return false;
        }
        Regrow(context, static_cast<u32>(std::min(wanted, kMaxArraySlots)));
        return true;
    }

    // Adds n elements at the end: whatever their slots hold when the array may append in place,
    // else the null element or zeros of a fresh block of max(2 × window length, size + n) slots.
    void Expand(Context* context, u32 n)
    {
        const u64 needed = u64(size) + n;
        if (!MayAppendInPlace(n) && !Grow(context, needed, std::max(2 * u64(windowLength), needed))) return;
        size += n;
        wrap = std::max(size, 1u);
    }

    static void StoreSlot(Slot& slot, const Slot& value)
    {
        if constexpr (Kind::kIsObject)
            Block::Store(slot, *value);
        else
            slot = value;
    }

    Traits traits;
    const ObjectClass* storageClass = nullptr;
    Object* storage = &Strova::Detail::gNullObject;
    Slot* windowStart = nullptr;
    u32 windowLength = 0;
    Slot* start = nullptr;
    u32 size = 0;
    u32 wrap = 1;
    [[no_unique_address]] std::conditional_t<Kind::kIsObject, Empty, Slot> nullSlot;
};

// Script arrays' hooks: "Array" of an element type registers the instance type with its
// constructors, casts, methods, byte form, cross-context copy, iterator type and the
// "foreach" pair; "opCreateArray" and "Join" make sure the instance of their argument exists.
struct BindDynamicArray
{
    struct InstantiateArrayGeneric
    {
        static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<Type* const> arguments);
    };
    struct InstantiateCreateArray
    {
        static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments);
    };
    struct InstantiateJoin
    {
        static void Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments);
    };
};
} // namespace Strova::VM::Detail

namespace Strova::VM
{
// Native code's typed view of a script array of objects of T: the same data and no behaviour
// of its own, under a class record of its own, so a stored array is found by its type index.
template <class T> using ObjectKindOf = std::conditional_t<std::is_same_v<T, Object>, Object, NonCircularObject>;

template <class T> class DynamicArray : public Detail::GenericDynamicArray<ObjectKindOf<T>>
{
    static_assert(std::is_base_of_v<Object, T>, "DynamicArray views arrays of objects");

public:
    using Generic = Detail::GenericDynamicArray<ObjectKindOf<T>>;
    static inline const ObjectClass kObjectType{&Object::kObjectType, &RunTimeTypeIndex<DynamicArray>::value,
                                                "DynamicArray", Key("DynamicArray")};

    DynamicArray(Context* context, const Detail::Type& arrayType) : Generic(context, arrayType)
    {
        this->m_class = &kObjectType;
    }

    // Scripts make their arrays of the generic class under this record, so an array found by
    // the record is read through the generic class, never cast to the view.
    static const Generic* Of(const Object& object)
    {
        return object.IsKindOf(kObjectType) ? static_cast<const Generic*>(&object) : nullptr;
    }
    static u32 GetSize(const Generic& array) { return array.size; }
    static const T& Get(const Generic& array, u32 index) { return static_cast<const T&>(*array.At(index)); }
};
} // namespace Strova::VM
