#pragma once
#include "strova/core/object.h"

namespace Strova::VM::Detail
{
// Counts for objects of types that stay in one context. Their null objects do not: one static
// null serves every context and thread, so an object that is not on the heap is counted
// atomically. Counting leaves the flag byte of the count word alone, so reading it races nothing.
inline void RetainPlainOrShared(const Object* object)
{
    if (object->GetCountWord() & Object::kNotOnHeap)
        object->RetainAtomic();
    else
        object->RetainPlain();
}

inline void ReleasePlainOrShared(const Object* object)
{
    if (object->GetCountWord() & Object::kNotOnHeap)
        object->ReleaseAtomic();
    else
        object->ReleasePlain();
}
} // namespace Strova::VM::Detail
