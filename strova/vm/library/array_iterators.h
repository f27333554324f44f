#pragma once
#include "strova/core/allocator.h"
#include "strova/core/object.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/plain_count.h"

#include <cstring>

namespace Strova::VM::Detail
{
// What "foreach" walks: the elements an array had when the iterator was made. The iterator
// holds the array's block, so its slots stay valid whatever becomes of the array; writes into
// the block before the position reaches them are seen, later pushes are not. An iterator
// belongs to its context and is counted plainly; the block it holds is counted atomically.
class ObjectArrayIterator : public Object
{
public:
    static constexpr bool kCountsPlainly = true;

    // At its end at once: what a variable of the iterator type holds before it is given one.
    explicit ObjectArrayIterator(Object& null);
    template <class T> explicit ObjectArrayIterator(const GenericDynamicArray<T>& array)
        : ObjectArrayIterator(*array.traits.nullElement, *array.storage, array.start, array.size)
    {
    }
    ~ObjectArrayIterator() override;

    // One step of the loop: the next element into the variable (a retained reference) and 1,
    // or at the end the null element and 0. Plain counts serve element types that stay on one
    // thread.
    // Inline: the interpreter's loop instructions step it.
    u8 Next(Object*& variable, bool plain = false)
    {
        const bool more = position < end;
        Object* next = more ? *position++ : nullElement;
        Object* old = variable;
        if (plain)
        {
            RetainPlainOrShared(next);
            variable = next;
            ReleasePlainOrShared(old);
        }
        else
        {
            next->RetainAtomic();
            variable = next;
            old->ReleaseAtomic();
        }
        return more ? 1 : 0;
    }
    void SetClass(const ObjectClass& record) { m_class = &record; }

    // Kept with its own reference: an array's null element may be an ordinary object stored
    // into the empty array, and the array may go while the loop runs.
    Object* nullElement;
    Object* storage;
    Object** position = nullptr;
    Object** end = nullptr;

private:
    ObjectArrayIterator(Object& null, Object& block, Object** first, u32 count);
};

class IntegralArrayIterator : public Object
{
public:
    static constexpr bool kCountsPlainly = true;

    IntegralArrayIterator();
    template <u32 N> explicit IntegralArrayIterator(const GenericDynamicArray<IntegralOfSize<N>>& array)
        : IntegralArrayIterator(*array.storage, reinterpret_cast<u8*>(array.start), N * array.size)
    {
    }
    ~IntegralArrayIterator() override;

    // Copies the next `width` bytes into the variable and gives 1, or gives 0 and leaves the
    // variable alone.
    u8 Next(void* variable, u32 width)
    {
        if (position >= end) return 0;
        std::memcpy(variable, position, width);
        position += width;
        return 1;
    }
    void SetClass(const ObjectClass& record) { m_class = &record; }

    Object* storage;
    u8* position = nullptr;
    u8* end = nullptr;

private:
    IntegralArrayIterator(Object& block, u8* first, u32 bytes);
};

// The "opNext" intrinsics as the interpreter executes them: the iterator and the address of
// the loop variable on the value stack (the address on top) become one byte. The stack's
// iterator reference is released.
void ExecuteObjectArrayNext(Array<u8>& stack, bool plain);
void ExecuteIntegralArrayNext(Array<u8>& stack, u32 width);
} // namespace Strova::VM::Detail
