#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/vm/type.h"

namespace Strova::VM::Detail
{
// What the library's natives and containers need of a running context: its value stack, its
// 16-bit id, its null object of a type and its list of objects that may
// form reference cycles. The context code installs its functions once at start-up, before
// any script runs; tests install a fake. Until then a context-less stand-in serves (id 0,
// the untyped null object, nothing tracked).
struct ContextLink
{
    Array<u8>& (*valueStack)(Context& context);
    u16 (*id)(const Context* context);
    // Not retained; lives as long as the context.
    Object& (*null)(Context* context, const Type& type);
    // Links owner into the context's list of circular objects; the context calls the owner's
    // OnReleaseData once when it is torn down. The token goes back to untrack when the owner
    // dies; either may be null.
    void* (*track)(Context* context, Object& owner);
    void (*untrack)(void* token);
};

const ContextLink& GetContextLink();
// Returns the link it replaces.
ContextLink SetContextLink(const ContextLink& link);

inline Array<u8>& ValueStackOf(Context& context) { return GetContextLink().valueStack(context); }
inline u16 ContextIdOf(const Context* context) { return GetContextLink().id(context); }
inline Object& NullOf(Context* context, const Type& type) { return GetContextLink().null(context, type); }
} // namespace Strova::VM::Detail
