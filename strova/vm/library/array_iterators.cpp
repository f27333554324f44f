/*
 * Holds the iterators' reference handling and the two foreach steps run on the value stack.
 * Constructors retain the block they walk, and the object kind its null element too; destructors
 * release them. A step pops 16 bytes, advances the iterator, pushes its one-byte answer and drops
 * the stack's iterator reference.
 */
#include "strova/vm/library/array_iterators.h"
#include "strova/vm/unaligned.h"

#include <cstring>

namespace Strova::VM::Detail
{
ObjectArrayIterator::ObjectArrayIterator(Object& null) : ObjectArrayIterator(null, Strova::Detail::gNullObject, nullptr, 0) {}

ObjectArrayIterator::ObjectArrayIterator(Object& null, Object& block, Object** first, u32 count)
    : nullElement(&null), storage(&block), position(first), end(first + count)
{
    nullElement->RetainAtomic();
    storage->RetainAtomic();
}

ObjectArrayIterator::~ObjectArrayIterator()
{
    storage->ReleaseAtomic();
    nullElement->ReleaseAtomic();
}

IntegralArrayIterator::IntegralArrayIterator() : IntegralArrayIterator(Strova::Detail::gNullObject, nullptr, 0) {}

// The end is counted in bytes: three 4-byte elements give 12, so the fourth Next of width 4
// returns 0.
IntegralArrayIterator::IntegralArrayIterator(Object& block, u8* first, u32 bytes)
    : storage(&block), position(first), end(first + bytes)
{
    storage->RetainAtomic();
}

IntegralArrayIterator::~IntegralArrayIterator() { storage->ReleaseAtomic(); }

namespace
{
template <class I> I* PopStep(Array<u8>& stack, void*& variable)
{
    // The iterator's pointer lies at base and the variable's address 8 bytes above it.
    const u32 base = stack.GetSize() - 16;
    I* iterator;
    std::memcpy(&iterator, stack.GetData() + base, 8);
    std::memcpy(&variable, stack.GetData() + base + 8, 8);
    stack.SetSizeForOverwrite(base);
    return iterator;
}

void PushByte(Array<u8>& stack, u8 value)
{
    const u32 at = stack.GetSize();
    stack.SetSizeForOverwrite(at + 1);
    stack[at] = value;
}
} // namespace

void ExecuteObjectArrayNext(Array<u8>& stack, bool plain)
{
    void* variable;
    ObjectArrayIterator* iterator = PopStep<ObjectArrayIterator>(stack, variable);
    // The variable's slot may lie packed after smaller values: read and write it whole.
    u8* slot = static_cast<u8*>(variable);
    Object* held = Load<Object*>(slot);
    PushByte(stack, iterator->Next(held, plain));
    Store(slot, held);
    // Comes last, since this may be the iterator's final reference and Next still reads its
    // fields.
    iterator->ReleasePlain();
}

void ExecuteIntegralArrayNext(Array<u8>& stack, u32 width)
{
    void* variable;
    IntegralArrayIterator* iterator = PopStep<IntegralArrayIterator>(stack, variable);
    PushByte(stack, iterator->Next(variable, width));
    iterator->ReleasePlain();
}
} // namespace Strova::VM::Detail
