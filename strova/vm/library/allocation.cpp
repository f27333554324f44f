/*
 * Makes the script-visible array type for a given element type. Instantiate picks the C++ item
 * kind that fits the element, then InstantiateKind registers the type, its creation function and
 * its methods, all pointing at static functions of AllocationImpl. The element's traits travel as
 * a small byte string stored with both the type and the creation function, and each creation path
 * rebuilds the traits from those bytes. Arrays of plain values also get a byte encoding; arrays of
 * objects do not.
 */
#include "strova/vm/library/allocation.h"

#include "strova/core/allocator.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library/binders.h"

#include <cstddef>

namespace Strova::VM::Detail
{
namespace
{
// With eight-byte pointers and a four-byte capacity, count sits 8 + 8 + 4 = 20 bytes into the
// array. The number must change together with the layout of Array.
template <class T> u16 CountOffset()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Array keeps {allocator, data, capacity, count}.
    return static_cast<u16>(offsetof(Allocation<T>, items) + 20);
#pragma GCC diagnostic pop
}

// Adds no fields and is never instantiated as an object: Make builds a plain Allocation, and this
// class only lends it static functions for binding.
template <class T> class AllocationImpl : public Allocation<T>
{
public:
    using Block = Allocation<T>;
    using Kind = typename Block::Kind;
    using Slot = typename Block::Slot;
    using Traits = typename Block::Traits;
    // What opGet returns and opSet takes.
    using Element = std::conditional_t<Kind::kIsObject, Object&, Slot>;

    static Block* Make(Context* context, const Traits& traits, u32 count, const ObjectClass& record)
    {
        Block* block = new (*Strova::Detail::kStandardAllocator) Block(context, traits, count);
        // The class comes from the caller's record, since one C++ block type serves many script
        // types.
        block->SetClass(record);
        return block;
    }

    // The null value of an array type is a real block with one item, not a null pointer.
    static Object* CreateNull(Context* context, const Type& type)
    {
        return Make(context, Traits::FromBytes(context, type.defaultValue.GetData()), 1, *type.objectClass);
    }

    static Block* CreateWithSize(const ExternalFunction& function, Context& context, s32 size)
    {
        // The same width as the byte form's count: -1 gives 65,535 items.
        const u32 count = static_cast<u16>(size);
        // userData holds the source bytes given to RegisterFunction in InstantiateKind, so one
        // native function serves every element type of this kind.
        return Make(&context, Traits::FromBytes(&context, function.userData.GetData()), count,
                    *function.result.type->objectClass);
    }

    static s32 GetSize(Block& block) { return static_cast<s32>(block.GetSize()); }
    static void Wipe(Block& block) { block.Wipe(); }

    // Indexes wrap instead of failing. With four items, 5 reaches item 1 and -1 reaches item 3.
    // The index is made unsigned first, so -1 is 4,294,967,295 and with three items reaches item
    // 0.
    static Slot& At(Block& block, s32 index) { return block.items[static_cast<u32>(index) % block.GetSize()]; }

    static Element Get(Block& block, s32 index)
    {
        if constexpr (Kind::kIsObject)
            return *At(block, index);
        else
            return At(block, index);
    }

    static void Set(Block& block, s32 index, Element value)
    {
        // Object slots hold pointers and are replaced through Block::Store; plain values are
        // simply assigned.
        if constexpr (Kind::kIsObject)
            Block::Store(At(block, index), value);
        else
            At(block, index) = value;
    }
};

// The byte form is a 16-bit count followed by valueSize bytes per item. Slots in memory are N
// bytes apart, which can be wider than the value.
template <class T> struct AllocationSerializer
{
    using Block = Allocation<T>;
    static constexpr u32 N = KindOf<T>::kWidth;

    static void Encode(const Type&, const Object& object, Data::Encoder& encoder)
    {
        const Block& block = static_cast<const Block&>(object);
        // Items past the cap are left out, and the count written is the capped one, so it matches
        // the data that follows.
        const u32 count = block.GetSize() < kMaxEncodedCount ? block.GetSize() : kMaxEncodedCount;
        const u32 v = block.traits.valueSize;
        encoder.Append(static_cast<u16>(count));
        const u8* slots = reinterpret_cast<const u8*>(block.GetSlots());
        // Without padding the items are contiguous and go out in one piece. Otherwise only the
        // start of each slot is written: for N = 16 and v = 12, item 1 supplies bytes 16 to 27.
        if (v == N)
        {
            encoder.Append(slots, count * N);
            return;
        }
        for (u32 i = 0; i < count; ++i)
            encoder.Append(slots + i * N, v);
    }

    static Object* Decode(Context* context, const Type& type, Object& current, Data::Decoder& decoder)
    {
        // Needs the two count bytes and at least one more; with less, nothing is read and the
        // current object is kept.
        if (decoder.GetRemaining() < 3) return &current;
        const u32 count = decoder.Read<u16>();
        const auto traits = Block::Traits::FromBytes(context, type.defaultValue.GetData());
        Block* block = AllocationImpl<T>::Make(context, traits, count, *type.objectClass);
        const u32 v = traits.valueSize;
        // When the data is too short for the announced count, the new block is returned at full
        // size with its items as constructed.
        if (decoder.GetRemaining() < count * v) return block;
        u8* slots = reinterpret_cast<u8*>(block->GetSlots());
        // Reads v bytes into each N-byte slot, leaving any padding as the constructor set it.
        for (u32 i = 0; i < count; ++i)
            decoder.Read(slots + i * N, v);
        return block;
    }
};

template <class T>
void InstantiateKind(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name, Type& element)
{
    using Impl = AllocationImpl<T>;
    Bindings& b = environment;
    Array<u8> source;
    if constexpr (KindOf<T>::kIsObject)
    {
        // The source bytes are the address of the element type itself, not a copy of it, so that
        // Type must outlive the array type.
        Type* pointer = &element;
        source = ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&pointer), 8);
    }
    else
    {
        const u8 sizes[2] = {element.stackSize, element.size};
        source = ArrayViewOfType<const u8>(sizes, 2);
    }

    b.AquireStaticString(Array<char>("size"));
    Array<Member> members;
    // Exposes the item count as a member read directly from the block, at the offset worked out
    // above.
    members.Push(Member{Key("size"), Variable{TypeReference(b.int32Type),
                                              Variable::MakeLocation(Variable::kMember, static_cast<s16>(CountOffset<T>()), true)}});
    const ObjectClass& record = b.AquireObjectRTTI(Object::kObjectType, 0, namespaceKey, name);
    Type* a = b.RegisterObjectType(record, namespaceKey, name, element.Has(kTypeNonCircular),
                                   element.Has(kTypeThreadsafe), &Impl::CreateNull, source.GetView(), members);
    // Without a registered type there is nothing to attach functions to, so the rest is skipped.
    if (!a) return;

    const Argument self[1] = {ByValue(a)};
    const Argument size[1] = {ByValue(b.int32Type)};
    const Argument index[2] = {ByValue(a), ByValue(b.int32Type)};
    const Argument store[3] = {ByValue(a), ByValue(b.int32Type), ByValue(&element)};
    b.RegisterFunction(false, EntryOf(&Binder<&Impl::CreateWithSize>::Call), kGlobal, "opCreate", ExternalFunction::kFixed,
                       ByValue(a), size, self, source.GetView());
    const u32 space = a->GetNamespaceKey();
    // Methods are filed under the array type's own namespace key, whereas opCreate above is
    // global.
    auto method = [&](NativeEntry entry, const char* text, const Argument& result, ArrayViewOfType<const Argument> arguments)
    {
        if (ExternalFunction* f = b.RegisterFunction(true, entry, space, MakeView(text), ExternalFunction::kFixed, result, arguments))
            f->flags |= 1;
    };
    method(EntryOf(&FastBinder<&Impl::GetSize>::Call), "GetSize", ByValue(b.int32Type), self);
    method(EntryOf(&FastBinder<&Impl::Wipe>::Call), "Wipe", ByValue(b.voidType), self);
    method(EntryOf(&FastBinder<&Impl::Get>::Call), "opGet", ByValue(&element), index);
    method(EntryOf(&FastBinder<&Impl::Set>::Call), "opSet", ByValue(b.voidType), store);
    // For object elements, encode and decode stay as RegisterObjectType left them.
    if constexpr (!KindOf<T>::kIsObject)
    {
        a->encode = &AllocationSerializer<T>::Encode;
        a->decode = &AllocationSerializer<T>::Decode;
    }
}
} // namespace

// Only the first template argument is used; if it is absent or null, nothing is registered.
// DispatchKind passes a tag whose Kind becomes the T of everything above.
void BindAllocation::Instantiate::Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                                       ArrayViewOfType<Type* const> arguments)
{
    if (arguments.size == 0 || !arguments[0]) return;
    Type& element = *arguments[0];
    DispatchKind(element, [&](auto tag) { InstantiateKind<typename decltype(tag)::Kind>(environment, namespaceKey, name, element); });
}
} // namespace Strova::VM::Detail
