#pragma once
#include "strova/core/allocator.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::System
{
// A recursive lock: the holder may enter again, and each Enter is matched by one Leave.
class CriticalSection : public Object
{
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;

    static Reference<CriticalSection> Create(Strova::Detail::Allocator& allocator);
};
} // namespace Strova::System
