#pragma once
#include "strova/core/object.h"
#include "strova/vm/bindings.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <type_traits>
#include <vector>

namespace VMLibraryTesting
{
using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;

// A stand-in for a running context, installed as the library's context link for the life of
// the object: a value stack, an id, a null object per type made by the type's create hook,
// and the list of circular objects, emptied by TearDown as a context's teardown does.
class FakeContext
{
public:
    explicit FakeContext(u16 contextId = 7) : id(contextId)
    {
        previous = SetContextLink(ContextLink{&Stack, &Id, &Null, &Track, &Untrack});
        Live().push_back(this);
    }
    ~FakeContext()
    {
        TearDown();
        for (auto& entry : nulls)
            entry.second->ReleaseAtomic();
        SetContextLink(previous);
        std::erase(Live(), this);
    }

    Context* Get() { return reinterpret_cast<Context*>(this); }
    Context& operator*() { return *Get(); }

    // Calls OnReleaseData once on each owner still tracked, oldest first.
    void TearDown()
    {
        while (!tracked.empty())
        {
            Object* owner = tracked.front();
            tracked.erase(tracked.begin());
            owner->RetainAtomic();
            u8& state = owner->ReleaseState();
            if (state++ == 0) state = owner->OnReleaseData(nullptr) ? 1 : 0;
            owner->ReleaseAtomic();
        }
    }

    Array<u8> stack;
    u16 id;
    std::map<const Type*, Object*> nulls;
    std::vector<Object*> tracked;

private:
    static std::vector<FakeContext*>& Live()
    {
        static std::vector<FakeContext*> live;
        return live;
    }
    static FakeContext& Of(const Context* context) { return *reinterpret_cast<FakeContext*>(const_cast<Context*>(context)); }
    static Array<u8>& Stack(Context& context) { return Of(&context).stack; }
    static u16 Id(const Context* context) { return context ? Of(context).id : 0; }
    static Object& Null(Context* context, const Type& type)
    {
        if (!context || !type.IsObjectType()) return Strova::Detail::gNullObject;
        FakeContext& fake = Of(context);
        auto found = fake.nulls.find(&type);
        if (found != fake.nulls.end()) return *found->second;
        Object* made = type.create ? type.create(context, type) : &Strova::Detail::gNullObject;
        made->RetainAtomic();
        fake.nulls[&type] = made;
        return *made;
    }
    static void* Track(Context* context, Object& owner)
    {
        if (!context) return nullptr;
        Of(context).tracked.push_back(&owner);
        return &owner;
    }
    static void Untrack(void* token)
    {
        for (FakeContext* fake : Live())
            std::erase(fake->tracked, static_cast<Object*>(token));
    }

    ContextLink previous;
};

template <class T> void PushValue(Array<u8>& stack, const T& value)
{
    const u32 at = stack.GetSize();
    stack.SetSizeForOverwrite(at + sizeof(T));
    std::memcpy(stack.GetData() + at, &value, sizeof(T));
}
// An object argument: the stack owns one reference.
inline void PushObject(Array<u8>& stack, Object& object)
{
    object.RetainAtomic();
    Object* p = &object;
    PushValue(stack, p);
}
template <class T> T PopValue(Array<u8>& stack)
{
    T value;
    const u32 at = stack.GetSize() - sizeof(T);
    std::memcpy(&value, stack.GetData() + at, sizeof(T));
    stack.SetSizeForOverwrite(at);
    return value;
}

using VMTesting::Encoded;
using VMTesting::Str;

// The native function registered under the name whose argument types are these (and whose
// first template argument is the given type, when one is given).
inline const ExternalFunction* FindNative(const Bindings& bindings, const char* name, std::initializer_list<const Type*> types,
                                          u32 namespaceKey = kGlobal, const Type* templateArgument = nullptr)
{
    for (const ExternalFunction& f : bindings.GetExternalFunctions(MakeKey(namespaceKey, MakeView(name))))
    {
        if (f.arguments.GetSize() != types.size()) continue;
        if (templateArgument && (f.templateArguments.GetSize() == 0 || f.templateArguments[0].type.Get() != templateArgument))
            continue;
        bool same = true;
        u32 i = 0;
        for (const Type* t : types)
            same = same && f.arguments[i++].type.Get() == t;
        if (same) return &f;
    }
    return nullptr;
}

// Runs a native on the context's stack through its registered entry.
inline void Invoke(const ExternalFunction& function, FakeContext& context)
{
    if (function.fast)
        function.GetFastEntry()(context.stack);
    else
        function.GetBinderEntry()(function, *context);
}
// Pushes the arguments (objects with a reference for the stack) and runs the native.
template <class A> void PushArgument(FakeContext& context, A value)
{
    if constexpr (std::is_pointer_v<A> && std::is_base_of_v<Object, std::remove_pointer_t<A>>)
        PushObject(context.stack, *value);
    else
        PushValue(context.stack, value);
}
template <class... A> void RunNative(FakeContext& context, const ExternalFunction& f, A... args)
{
    (PushArgument(context, args), ...);
    Invoke(f, context);
}
// What the native left, which must be all the stack holds.
template <class R> R ResultOf(FakeContext& context)
{
    EXPECT_EQ(context.stack.GetSize(), sizeof(R));
    return PopValue<R>(context.stack);
}
} // namespace VMLibraryTesting
