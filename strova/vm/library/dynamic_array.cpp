/*
 * Builds the script type "Array" with its functions, one element type at a time. The template
 * callbacks at the end find the element type, and InstantiateArrayKind registers the array type,
 * its natives, its byte and copy hooks and its iterator. An array is a view: a counted storage
 * block, a window into it, and a start and size inside that window. Arrays may share a block, so
 * an element written through one can show in another. Whatever changes size must also set wrap to
 * the larger of size and 1.
 */
#include "strova/vm/library/dynamic_array.h"

#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/context.h"
#include "strova/vm/library/array_iterators.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/names.h"
#include "strova/vm/string.h"

#include <cstring>

namespace Strova::VM::Detail
{
// Given a null context it looks for the running one. It returns normally after the abort, so the
// caller must still leave its array usable and hand back a valid result. The needed count is used
// only when there is no context to abort.
void ArrayTooLong(Context* context, u64 needed)
{
    // A script that grows an array without end must end its own run, not the program.
    if (Context* running = context ? context : RunningContext())
        running->Abort("array too long");
    else
        Strova::Detail::FatalArraySize(needed);
}

namespace
{

// The operations behind the script functions of "Array". Counts and indices arrive as Int32
// and are taken as unsigned, so a negative one is a large one: clamped or wrapped, except
// that a negative size is refused.
template <class T> class GenericDynamicArrayX : public GenericDynamicArray<T>
{
public:
    using A = GenericDynamicArray<T>;
    using Kind = typename A::Kind;
    using Slot = typename A::Slot;
    using Block = typename A::Block;
    using Element = std::conditional_t<Kind::kIsObject, Object&, Slot>;
    // Bytes one element takes on the value stack, which CreateVaradic relies on to find the first
    // value.
    static constexpr u32 N = Kind::kWidth;

    // The array type comes from the registered function's declared result, so the same C++ code
    // serves different script types that share an element kind.
    static const Type& ResultType(const ExternalFunction& function) { return *function.result.type; }

    static Element Read(Slot& slot)
    {
        if constexpr (Kind::kIsObject)
            return *slot;
        else
            return slot;
    }
    // An object slot holds a counted reference, so it is replaced through Block::Store; a value is
    // simply assigned.
    static void Write(Slot& slot, Element value)
    {
        if constexpr (Kind::kIsObject)
            Block::Store(slot, value);
        else
            slot = value;
    }

    // The array works on the given block itself, so its elements are not copied. The cast from an
    // allocation takes this route too.
    static A* CreateFromAllocation(const ExternalFunction& function, Context& context, Block& block)
    {
        A* array = A::Create(&context, ResultType(function));
        array->Adopt(block);
        return array;
    }

    // Makes a view of part of the source without copying elements. The range counts from the
    // source's current start and is cut to its size: for 10 elements, first 8 and count 5 give the
    // last 2. A negative count, being large as unsigned, reaches to the end, and a negative first
    // gives an empty array.
    static A* CreateFromArrayWithRange(const ExternalFunction& function, Context& context, A& source, s32 first, s32 count)
    {
        A* array = A::Create(&context, ResultType(function));
        const u32 s = std::min(static_cast<u32>(first), source.size);
        const u32 c = std::min(static_cast<u32>(count), source.size - s);
        // The new block is retained before the old one is released, so the count cannot touch zero
        // in between should both be the same block.
        source.storage->RetainAtomic();
        array->storage->ReleaseAtomic();
        array->storage = source.storage;
        if (c == 0) return array;
        // The window is narrowed to the range as well, so SetOffset on the new array cannot reach
        // source elements outside it.
        array->windowStart = array->start = source.start + s;
        array->windowLength = array->size = c;
        array->wrap = c;
        return array;
    }

    static A* CreateClone(const ExternalFunction&, Context&, A& source)
    {
        return new (*Strova::Detail::kStandardAllocator) A(source);
    }

    // The values, then their count on top; object values hand their references to the array.
    static void CreateVaradic(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        // The count is the topmost four bytes, with the values right below it. Three 4-byte values
        // take 16 bytes with their count, so base lies 16 below the top.
        u32 count;
        std::memcpy(&count, stack.GetData() + stack.GetSize() - 4, 4);
        const u32 base = stack.GetSize() - 4 - N * count;
        A* array = A::CreateWithSize(&context, ResultType(function), count);
        for (u32 i = 0; i < count; ++i)
        {
            Slot value;
            std::memcpy(static_cast<void*>(&value), stack.GetData() + base + N * i, N);
            if constexpr (Kind::kIsObject)
            {
                // The stack's reference moves into the slot without a change of its count, and the
                // one the slot held before comes out and is released. Retaining here instead would
                // leak each element, since the stack is cut without releasing anything.
                std::swap(array->start[i], value);
                value->ReleaseAtomic();
            }
            else
            {
                array->start[i] = value;
            }
        }
        // The arguments are replaced by the 8-byte result pointer. With no values this makes the
        // stack 4 bytes larger, so its data pointer is fetched again afterwards.
        stack.SetSizeForOverwrite(base + 8);
        // This reference belongs to the pointer now lying on the stack.
        array->RetainPlain();
        std::memcpy(stack.GetData() + base, &array, 8);
    }

    // Gives the result slots of its own, unlike the range form, so later assignments to one array
    // do not show in the other. The copy is shallow: object elements are the same objects in both.
    static A* Copy(const ExternalFunction& function, Context& context, A& source)
    {
        A* array = A::CreateWithSize(&context, ResultType(function), source.size);
        for (u32 i = 0; i < source.size; ++i)
            A::StoreSlot(array->start[i], source.start[i]);
        return array;
    }

    static void SetData(A& array, Block& block) { array.Adopt(block); }
    // Hands out the block itself, not a copy, so writing through it changes this array.
    static Object& GetData(A& array) { return *array.storage; }

    // The offset counts from the start of the window, not from the current start, so calls do not
    // add up. With a window and size of 10, offset 3 leaves 7 elements; offset 0 then returns to
    // the first one, but the size stays 7 because it is only ever lowered here. A negative offset
    // clamps to the window's end and empties the array.
    static void SetOffset(A& array, s32 offset)
    {
        const u32 o = std::min(static_cast<u32>(offset), array.windowLength);
        array.start = array.windowStart + o;
        array.size = std::min(array.size, array.windowLength - o);
        array.wrap = std::max(array.size, 1u);
    }

    static s32 GetCapacity(A& array) { return static_cast<s32>(array.GetCapacity()); }
    static s32 GetSize(A& array) { return static_cast<s32>(array.size); }

    // Growth always moves to a fresh block of max(2 × size, n) slots; shrinking only lowers
    // the size. A negative size is refused: taken as unsigned it would ask for billions.
    static void Resize(Context* context, A& array, s32 size)
    {
        if (size < 0) return;
        const u32 n = static_cast<u32>(size);
        // The doubling is done in 64 bits so that it cannot overflow. Going from 4 to 5 elements
        // asks for 8 slots, going from 4 to 20 asks for 20. When Grow fails, size and wrap keep
        // their old values.
        if (n > array.size && !array.Grow(context, n, std::max(2 * u64(array.size), u64(n)))) return;
        array.size = n;
        array.wrap = std::max(n, 1u);
    }
    static void SetSizeObject(const ExternalFunction&, Context& context, A& array, s32 size) { Resize(&context, array, size); }
    // Value kinds are bound as fast natives, which receive no context, so null is passed on.
    static void SetSizeValue(A& array, s32 size) { Resize(nullptr, array, size); }

    static Element Get(A& array, s32 index) { return Read(array.At(static_cast<u32>(index))); }
    static void Set(A& array, s32 index, Element value) { Write(array.At(static_cast<u32>(index)), value); }

    static A* Join(const ExternalFunction& function, Context& context, ArrayViewOfType<A* const> arrays)
    {
        A* joined = A::Create(&context, ResultType(function));
        // Summed in 64 bits, so many large arrays cannot wrap round to a small total and get past
        // the limit below.
        u64 total = 0;
        for (A* array : arrays)
            total += array->size;
        // A script that doubles an array without end must end its own run, not the program.
        if (total > kMaxArraySlots)
        {
            context.Abort("array too long");
            // An aborted run still gets a valid, empty array as the result.
            return joined;
        }
        if (total == 0) return joined;
        // Sized once: growth by doubling would pass the limit long before the slots do.
        Array<Slot> slots;
        slots.SetSize(static_cast<u32>(total));
        Slot* out = slots.GetData();
        for (A* array : arrays)
            for (u32 i = 0; i < array->size; ++i)
            {
                // The slot is copied as a bare pointer, so the reference the new block will own
                // has to be added by hand.
                if constexpr (Kind::kIsObject) array->start[i]->RetainAtomic();
                *out++ = array->start[i];
            }
        Block* block = new (*Strova::Detail::kStandardAllocator) Block(&context, joined->traits, std::move(slots));
        // The block was made directly in C++, so it is given the class record of the script's own
        // allocation type.
        block->SetClass(*joined->storageClass);
        joined->Adopt(*block);
        return joined;
    }

    static A* CastAllocation(const ExternalFunction& function, Context& context, Block& block)
    {
        return CreateFromAllocation(function, context, block);
    }
    static u8 CastBool(A& array) { return array.size != 0 ? 1 : 0; }

    // Objects are compared by identity and values by their bytes. For floats this means that 0.0
    // and -0.0 differ, while two NaNs with the same bits are equal. Two empty arrays are equal.
    static u8 Equal(A& a, A& b)
    {
        if (a.size != b.size) return 0;
        if constexpr (Kind::kIsObject)
        {
            for (u32 i = a.size; i-- > 0;)
                if (a.start[i] != b.start[i]) return 0;
            return 1;
        }
        else
        {
            return std::memcmp(a.start, b.start, static_cast<std::size_t>(a.size) * N) == 0 ? 1 : 0;
        }
    }
    // "!=" must be the negation of "==": without it the object identity test answers.
    static u8 Inequal(A& a, A& b) { return Equal(a, b) ? 0 : 1; }

    // Goes back to the start of the window, which also undoes an earlier SetOffset. The block is
    // kept and its slots are not touched, so object elements stay referenced by it.
    static void Clear(A& array)
    {
        array.start = array.windowStart;
        array.size = 0;
        array.wrap = 1;
    }

    // Resets the elements but keeps the size. It writes in place, so other arrays over the same
    // block see the change.
    static void Wipe(A& array)
    {
        if constexpr (Kind::kIsObject)
            for (u32 i = 0; i < array.size; ++i)
                Block::Store(array.start[i], *array.traits.nullElement);
        else
            std::memset(static_cast<void*>(array.start), 0, static_cast<std::size_t>(array.size) * N);
    }

    static void Fill(A& array, Element value)
    {
        for (u32 i = 0; i < array.size; ++i)
            Write(array.start[i], value);
    }

    // Object kinds keep the removed reference in the slot just past the new end.
    static void Remove(A& array, s32 index)
    {
        const u32 i = static_cast<u32>(index);
        // A negative index is huge as unsigned and ends here too, so removing outside the array
        // does nothing.
        if (i >= array.size) return;
        Slot removed = array.start[i];
        // Moves bare slots without touching reference counts. Removing index 1 from a, b, c, d
        // leaves a, c, d with size 3; for objects b is then put into the fourth slot. Without
        // that, d would stand in two slots on a single reference and b's reference would be lost.
        std::memmove(static_cast<void*>(array.start + i), array.start + i + 1, sizeof(Slot) * (array.size - i - 1));
        --array.size;
        if constexpr (Kind::kIsObject) array.start[array.size] = removed;
        array.wrap = std::max(array.size, 1u);
    }

    // Without room, or in a block another holder shares, a fresh block of 2 × size + 2 slots.
    static Element Push(Context* context, A& array, Element value)
    {
        // After the abort the value may be gone with the arguments: the null element stands in.
        if (!array.MayAppendInPlace(1) && !array.Grow(context, u64(array.size) + 1, 2 * u64(array.size) + 2))
            return Read(*array.NullSlot());
        Slot& slot = array.start[array.size];
        Write(slot, value);
        ++array.size;
        // No lower bound is needed here, as the size is at least 1 after a push.
        array.wrap = array.size;
        return Read(slot);
    }
    static Element PushObject(const ExternalFunction&, Context& context, A& array, Element value)
    {
        return Push(&context, array, value);
    }
    static Element PushValue(A& array, Element value) { return Push(nullptr, array, value); }

    // Popping an empty array does nothing. The popped element stays in its slot, so an object is
    // not released at this point.
    static void Pop(A& array)
    {
        if (array.size) --array.size;
        array.wrap = std::max(array.size, 1u);
    }

    // Another context's array over the same block and elements.
    static Object* ThreadSafeCopy(Context* target, Object& object, const Type& arrayType)
    {
        A& source = static_cast<A&>(object);
        A* array = static_cast<A*>(arrayType.create(target, arrayType));
        // An empty source is not shared: the copy keeps the storage it was created with.
        if (source.size == 0) return array;
        // The block may now be used from two contexts at once, hence the atomic count. Retaining
        // comes before releasing, as in the range form.
        source.storage->RetainAtomic();
        array->storage->ReleaseAtomic();
        array->storage = source.storage;
        array->windowStart = array->start = source.start;
        // The copy's window covers just the current elements, so its SetOffset cannot bring back
        // what the source has skipped or dropped.
        array->windowLength = array->size = source.size;
        array->wrap = source.size;
        return array;
    }

    // Each element as the element type copies it into the target context.
    static Object* ContextCopy(Context* target, Object& object, const Type& arrayType)
    {
        A& source = static_cast<A&>(object);
        A* array = A::CreateWithSize(target, arrayType, source.size);
        if constexpr (Kind::kIsObject)
        {
            const Type& element = *source.traits.elementType;
            // A null result from the element's hook leaves the slot as CreateWithSize filled it,
            // so one element that cannot be copied does not stop the rest.
            for (u32 i = 0; i < source.size; ++i)
                if (Object* copy = element.threadSafeCopy(target, *source.start[i], element))
                    Block::Store(array->start[i], *copy);
        }
        return array;
    }

    static Object* CreateObjectIterator(const ExternalFunction&, Context&, A& array)
    {
        return new (*Strova::Detail::kStandardAllocator) ObjectArrayIterator(array);
    }
    static Object* CreateIntegralIterator(A& array)
    {
        return new (*Strova::Detail::kStandardAllocator) IntegralArrayIterator(array);
    }
};

// An iterator made without a value is at its end. Object kinds end on the element type's
// null object, read from the iterator type's template bytes, never on the untyped one.
template <bool kIsObject> struct CreateFinalised
{
    static Object* Create(Context* context, const Type& iteratorType)
    {
        if constexpr (kIsObject)
        {
            Type* element;
            // These are the 8 pointer bytes InstantiateArrayKind stores with the iterator type, so
            // both places must agree on the layout.
            std::memcpy(&element, iteratorType.defaultValue.GetData(), 8);
            return Stamp(new (*Strova::Detail::kStandardAllocator) ObjectArrayIterator(NullOf(context, *element)), iteratorType);
        }
        else
        {
            return Stamp(new (*Strova::Detail::kStandardAllocator) IntegralArrayIterator(), iteratorType);
        }
    }

    template <class I> static Object* Stamp(I* iterator, const Type& iteratorType)
    {
        // Gives the iterator the class record of its script type, as the C++ constructor knows
        // nothing of the instantiated type.
        iterator->SetClass(*iteratorType.objectClass);
        return iterator;
    }
};

// The byte form: a u16 count, then each element (objects by their type's encode hook, values
// by their value bytes). An array beyond 65,535 elements writes its first 65,535.
template <class T, bool kIsObject> struct ArraySerializer
{
    using A = GenericDynamicArray<T>;
    static constexpr u32 N = KindOf<T>::kWidth;

    static void Encode(const Type&, const Object& object, Data::Encoder& encoder)
    {
        const A& array = static_cast<const A&>(object);
        const u32 count = std::min(array.size, kMaxEncodedCount);
        encoder.Append(static_cast<u16>(count));
        if constexpr (kIsObject)
        {
            const Type& element = *array.traits.elementType;
            for (u32 i = 0; i < count; ++i)
                element.encode(element, *array.start[i], encoder);
        }
        else
        {
            // A value may be narrower than its slot. With 1-byte values in 4-byte slots, three
            // elements are written as 2 count bytes plus 3 value bytes; only when both widths
            // match can the slots go out as one run.
            const u32 v = array.traits.valueSize;
            const u8* bytes = reinterpret_cast<const u8*>(array.start);
            if (v == N)
                encoder.Append(bytes, count * N);
            else
                for (u32 i = 0; i < count; ++i)
                    encoder.Append(bytes + i * N, v);
        }
    }

    static Object* Decode(Context* context, const Type& arrayType, Object&, Data::Decoder& decoder)
    {
        A* array = A::Create(context, arrayType);
        // With fewer than three bytes left there is no room for a count and one value byte, so the
        // array stays empty and nothing is read.
        if (decoder.GetRemaining() < 3) return array;
        const u32 count = decoder.Read<u16>();
        // A count that promises more value bytes than remain is turned down before any slots are
        // made for it. Objects have no fixed encoded size, so for them only the 16-bit count
        // limits the block.
        if constexpr (!kIsObject)
            if (static_cast<u64>(count) * array->traits.valueSize > decoder.GetRemaining()) return array;
        if (count == 0) return array;
        array->Adopt(*array->MakeBlock(context, count));
        if constexpr (kIsObject)
        {
            const Type& element = *array->traits.elementType;
            // The hook is given the object already in the slot, and when it returns null that
            // object stays.
            for (u32 i = 0; i < count; ++i)
                if (Object* read = element.decode(context, element, *array->start[i], decoder))
                    Allocation<T>::Store(array->start[i], *read);
        }
        else
        {
            u8* bytes = reinterpret_cast<u8*>(array->start);
            // Reads the value into the front of its slot, mirroring Encode; the slot's other bytes
            // keep what MakeBlock put there.
            for (u32 i = 0; i < count; ++i)
                decoder.Read(bytes + i * N, array->traits.valueSize);
        }
        return array;
    }
};

void AppendPointer(Data::Encoder& encoder, const void* pointer) { encoder.Append(&pointer, 8); }

template <class T>
void InstantiateArrayKind(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name, Type& element,
                          Type& allocation)
{
    using X = GenericDynamicArrayX<T>;
    using A = GenericDynamicArray<T>;
    constexpr bool kIsObject = KindOf<T>::kIsObject;
    Bindings& b = environment;

    // Bytes stored with the type: an element pointer for objects, or the stack size and then the
    // value size for values, followed by the allocation's class record. The order is a contract
    // with the code that reads them back.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    if constexpr (kIsObject)
    {
        AppendPointer(encoder, &element);
    }
    else
    {
        encoder.Append(element.stackSize);
        encoder.Append(element.size);
    }
    AppendPointer(encoder, allocation.objectClass);

    Array<Member> none;
    // Arrays of texts carry the native view's record, so native code finds them by its type index.
    const ObjectClass& record = &element == b.stringType ? DynamicArray<String>::kObjectType
                                                         : b.AquireObjectRTTI(Object::kObjectType, 0, namespaceKey, name);
    // An array can take part in a reference cycle only through its elements, so it takes the
    // non-circular flag from the element type.
    Type* a = b.RegisterObjectType(record, namespaceKey, name, element.Has(kTypeNonCircular), false, &A::CreateHook,
                                   bytes.GetView(), none);
    if (!a) return;
    const u32 space = namespaceKey;
    Type* int32 = b.int32Type;
    Type* uint8 = b.uint8Type;
    Type* nothing = b.voidType;

    // One native to register. The fast flag has to match the binder behind the entry, a non-null
    // templateArgument is the type a call names explicitly, and method marks functions that belong
    // to the array's own namespace.
    struct Row
    {
        bool fast;
        NativeEntry entry;
        u32 space;
        const char* name;
        u8 subType;
        Type* result;
        std::initializer_list<Type*> arguments;
        Type* templateArgument;
        bool method;
    };
    auto registerRow = [&](const Row& row)
    {
        Array<Argument> arguments;
        for (Type* t : row.arguments)
            arguments.Push(ByValue(t));
        Array<Argument> templ;
        if (row.templateArgument) templ.Push(ByValue(row.templateArgument));
        ExternalFunction* f = b.RegisterFunction(row.fast, row.entry, row.space, MakeView(row.name), row.subType,
                                                 ByValue(row.result), arguments.GetView(), templ.GetView());
        // Registration may return null, in which case there is nothing to mark.
        if (f && row.method) f->flags |= 1;
    };
    constexpr u8 kFixed = ExternalFunction::kFixed;
    constexpr u8 kVariadic = ExternalFunction::kVariadic;
    auto general = [](auto fn) { return EntryOf(fn); };
    // Object kinds take the general binder because these two need the context when they grow;
    // value kinds manage without it and stay fast. The rows for "SetSize" and "Push" choose their
    // fast flag by the same test.
    NativeEntry setSize = kIsObject ? EntryOf(&Binder<&X::SetSizeObject>::Call) : EntryOf(&FastBinder<&X::SetSizeValue>::Call);
    NativeEntry push = kIsObject ? EntryOf(&Binder<&X::PushObject>::Call) : EntryOf(&FastBinder<&X::PushValue>::Call);
    const Row rows[] = {
        {false, general(&Binder<&X::CreateFromAllocation>::Call), kGlobal, "opCreate", kFixed, a, {&allocation}, a, false},
        {false, general(&Binder<&X::CreateFromArrayWithRange>::Call), kGlobal, "opCreate", kFixed, a, {a, int32, int32}, a, false},
        {false, general(&Binder<&X::CreateClone>::Call), kGlobal, "opCreate", kFixed, a, {a}, a, false},
        {false, general(&X::CreateVaradic), kGlobal, "opCreateArray", kVariadic, a, {&element}, &element, false},
        {false, general(&X::CreateVaradic), kGlobal, "opCreateArray", kVariadic, a, {&element}, nullptr, false},
        {false, general(&Binder<&X::Copy>::Call), kGlobal, "Copy", kFixed, a, {a}, nullptr, false},
        {true, EntryOf(&FastBinder<&X::SetData>::Call), space, "SetData", kFixed, nothing, {a, &allocation}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::GetData>::Call), space, "GetData", kFixed, b.objectType, {a}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::SetOffset>::Call), space, "SetOffset", kFixed, nothing, {a, int32}, nullptr, true},
        {kIsObject ? false : true, setSize, space, "SetSize", kFixed, nothing, {a, int32}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::GetCapacity>::Call), space, "GetCapacity", kFixed, int32, {a}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::GetSize>::Call), space, "GetSize", kFixed, int32, {a}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Get>::Call), space, "opGet", kFixed, &element, {a, int32}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Set>::Call), space, "opSet", kFixed, nothing, {a, int32, &element}, nullptr, true},
        {false, general(&BinderVaradic<&X::Join, A>::Call), kGlobal, "Join", kVariadic, a, {a}, nullptr, false},
        {false, general(&Binder<&X::CastAllocation>::Call), kGlobal, "opCast", kFixed, a, {&allocation}, a, false},
        {true, EntryOf(&FastBinder<&X::CastBool>::Call), kGlobal, "opCast", kFixed, uint8, {a}, uint8, false},
        {true, EntryOf(&FastBinder<&X::Equal>::Call), kGlobal, "opEqual", kFixed, uint8, {a, a}, nullptr, false},
        {true, EntryOf(&FastBinder<&X::Inequal>::Call), kGlobal, "opInequal", kFixed, uint8, {a, a}, nullptr, false},
        {true, EntryOf(&FastBinder<&X::Clear>::Call), space, "Clear", kFixed, nothing, {a}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Wipe>::Call), space, "Wipe", kFixed, nothing, {a}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Fill>::Call), space, "Fill", kFixed, nothing, {a, &element}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Remove>::Call), space, "Remove", kFixed, nothing, {a, int32}, nullptr, true},
        {kIsObject ? false : true, push, space, "Push", kFixed, &element, {a, &element}, nullptr, true},
        {true, EntryOf(&FastBinder<&X::Pop>::Call), space, "Pop", kFixed, nothing, {a}, nullptr, true},
    };
    for (const Row& row : rows)
        registerRow(row);

    // An array variable always holds an array.
    a->flags = static_cast<u8>(a->flags & ~kTypeNullable);
    // Values can be encoded whatever their type, but objects only if the element type has an
    // encode hook; otherwise the array keeps the hooks it was registered with.
    if (!kIsObject || element.encode)
    {
        a->encode = &ArraySerializer<T, kIsObject>::Encode;
        a->decode = &ArraySerializer<T, kIsObject>::Decode;
    }
    // Values and thread-safe objects may share one block between contexts. Other objects are
    // copied one by one if their type knows how, and if it does not, the array's own copy hook is
    // left as it is.
    if (!kIsObject || element.Has(kTypeThreadsafe))
        a->threadSafeCopy = &X::ThreadSafeCopy;
    else if (element.threadSafeCopy != &NonThreadSafeCopy)
        a->threadSafeCopy = &X::ContextCopy;

    Type* const one[1] = {&element};
    ArrayViewOfType<const char> iteratorName =
        b.AquireStaticString(MakeTemplateName(environment, "ArrayIterator", ArrayViewOfType<Type* const>(one, 1)));
    const ObjectClass& iteratorRecord = b.AquireObjectRTTI(Object::kObjectType, 0, namespaceKey, iteratorName);
    Array<u8> iteratorBytes;
    if constexpr (kIsObject)
    {
        Data::Encoder iteratorEncoder(iteratorBytes);
        AppendPointer(iteratorEncoder, &element);
    }
    // The iterator type must exist before "opBegin" can name it as its result. If it cannot be
    // registered, the array type remains but has no "opBegin" or "opNext" from here.
    Type* i = b.RegisterObjectType(iteratorRecord, namespaceKey, iteratorName, element.Has(kTypeNonCircular), false,
                                   &CreateFinalised<kIsObject>::Create, iteratorBytes.GetView(), none);
    if (!i) return;
    if constexpr (kIsObject)
        registerRow({false, EntryOf(&Binder<&X::CreateObjectIterator>::Call), kGlobal, "opBegin", kFixed, i, {a}, nullptr, false});
    else
        registerRow({true, EntryOf(&FastBinder<&X::CreateIntegralIterator>::Call), kGlobal, "opBegin", kFixed, i, {a}, nullptr, false});
    // The element goes by reference so that the step can write the next one into the caller's
    // variable.
    const Argument step[2] = {ByValue(i), ByReference(&element)};
    if constexpr (kIsObject)
        b.RegisterIntrinsic(Opcode::intrinsicObjectArrayNext, element.Has(kTypeThreadsafe) ? 0 : 1, 0, "opNext",
                            ByValue(uint8), step);
    else
        b.RegisterIntrinsic(Opcode::intrinsicIntegralArrayNext, KindOf<T>::kWidth, 0, "opNext", ByValue(uint8), step);
}

// The type a template function's call names: its first explicit template argument, else its
// first argument's type.
Type* TypeOfCall(ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments)
{
    if (templateArguments.size) return templateArguments[0].type.Get();
    if (arguments.size) return arguments[0].type.Get();
    return nullptr;
}

Type* InstantiateArray(TBindings& environment, Type& element)
{
    Type* const one[1] = {&element};
    // Instantiating the type is what registers its functions, so the template functions below get
    // their concrete forms simply by asking for the array type.
    return environment.InstantiateTemplateType(MakeKey(kGlobal, "Array"), ArrayViewOfType<Type* const>(one, 1));
}
} // namespace

void BindDynamicArray::InstantiateArrayGeneric::Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                                                     ArrayViewOfType<Type* const> arguments)
{
    if (arguments.size == 0 || !arguments[0]) return;
    Type& element = *arguments[0];
    Type* const one[1] = {&element};
    // The allocation type comes first, since the array's natives take it as an argument type and
    // its class record goes into the array's bytes.
    Type* allocation = environment.InstantiateTemplateType(MakeKey(kGlobal, "Allocation"), ArrayViewOfType<Type* const>(one, 1));
    if (!allocation) return;
    // The tag passed to the lambda carries the C++ element kind, which selects the template
    // instance to register.
    DispatchKind(element, [&](auto tag)
                 { InstantiateArrayKind<typename decltype(tag)::Kind>(environment, namespaceKey, name, element, *allocation); });
}

void BindDynamicArray::InstantiateCreateArray::Call(TBindings& environment, u32, ArrayViewOfType<const char>,
                                                    ArrayViewOfType<const Argument> templateArguments,
                                                    ArrayViewOfType<const Argument> arguments)
{
    // A call with neither a template argument nor an argument has no element type, so nothing is
    // instantiated.
    if (Type* element = TypeOfCall(templateArguments, arguments)) InstantiateArray(environment, *element);
}

void BindDynamicArray::InstantiateJoin::Call(TBindings& environment, u32, ArrayViewOfType<const char>,
                                             ArrayViewOfType<const Argument> templateArguments,
                                             ArrayViewOfType<const Argument> arguments)
{
    Type* type = TypeOfCall(templateArguments, arguments);
    // The type found here is the array itself, not its element, so anything that is not an "Array"
    // is ignored and the element is looked up in the arguments it was instantiated with.
    if (!type || type->templateKey != MakeKey(kGlobal, "Array")) return;
    const TBindings::InstantiatedTemplateType* instance = environment.GetInstantiatedTemplateType(*type);
    if (instance && instance->arguments.GetSize()) InstantiateArray(environment, *instance->arguments[0]);
}
} // namespace Strova::VM::Detail
