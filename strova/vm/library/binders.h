#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/vm/bindings.h"
#include "strova/vm/error.h"
#include "strova/vm/library/context_link.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Strova::VM::Detail
{
// The calling convention of native functions. Arguments lie packed on the context's value
// stack, the first deepest: values by their size, objects and addresses of value variables
// as 8-byte pointers. A call removes its argument bytes and leaves its result where the first
// argument began. An object pointer on the stack owns one reference: the callee releases its
// object arguments after use, and an object result is pushed with one reference of its own.

template <class... A> struct TypeList
{
    static constexpr u32 kCount = sizeof...(A);
};

template <class F> struct FunctionTraits;
template <class R, class... A> struct FunctionTraits<R (*)(A...)>
{
    using Result = R;
    using Parameters = TypeList<A...>;
    static constexpr u32 kCount = sizeof...(A);
};
template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...)>
{
    using Class = C;
    using Result = R;
    using Parameters = TypeList<A...>;
    static constexpr u32 kCount = sizeof...(A);
};
template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...) const>
{
    using Class = const C;
    using Result = R;
    using Parameters = TypeList<A...>;
    static constexpr u32 kCount = sizeof...(A);
};

template <class T> using Pointee = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<T>>>;
template <class T>
inline constexpr bool kIsObjectSlot =
    (std::is_reference_v<T> || std::is_pointer_v<T>) && std::is_base_of_v<Object, Pointee<T>>;

template <class T> constexpr u32 StackSizeOf()
{
    if constexpr (std::is_void_v<T>)
        return 0;
    else if constexpr (std::is_reference_v<T> || std::is_pointer_v<T>)
        return 8;
    else
        return sizeof(T);
}

template <class T> T ReadSlot(const u8* at)
{
    if constexpr (std::is_reference_v<T>)
    {
        std::remove_reference_t<T>* p;
        std::memcpy(&p, at, 8);
        return static_cast<T>(*p);
    }
    else
    {
        std::remove_cv_t<T> value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
}

// A value variable passed by address. Globals lie packed, so the address need not suit the
// type: the native gets a reference to an aligned copy, written back once the call returns.
template <class T>
inline constexpr bool kIsValueReference = std::is_lvalue_reference_v<T> && !std::is_base_of_v<Object, std::remove_cvref_t<T>> &&
                                          std::is_trivially_copyable_v<std::remove_cvref_t<T>>;

template <class T> struct Slot
{
    explicit Slot(const u8* at) : at(at) {}
    T Get() const { return ReadSlot<T>(at); }
    const u8* at;
};
template <class T>
    requires kIsValueReference<T>
struct Slot<T>
{
    using Value = std::remove_cvref_t<T>;
    explicit Slot(const u8* at)
    {
        std::memcpy(&address, at, 8);
        std::memcpy(&value, address, sizeof value);
        std::memcpy(&before, address, sizeof value);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot()
    {
        // Only a changed copy is written back, so two arguments naming one variable keep the change.
        if constexpr (!std::is_const_v<std::remove_reference_t<T>>)
            if (std::memcmp(&before, &value, sizeof value) != 0) std::memcpy(address, &value, sizeof value);
    }
    T Get() { return value; }
    void* address;
    Value value;
    alignas(Value) unsigned char before[sizeof(Value)];
};

template <class T> inline constexpr bool kIsHeldReference = false;
template <class T, bool kTyped> inline constexpr bool kIsHeldReference<Reference<T, kTyped>> = true;

// An object variable passed by address (an out argument): it lies unaligned like any other,
// so the native gets an aligned copy of the held pointer, moved back bit for bit once the call
// returns. No count changes on the way; the native's own assignment does the counting.
template <class T>
    requires(std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>> &&
             kIsHeldReference<std::remove_cvref_t<T>>)
struct Slot<T>
{
    using Value = std::remove_cvref_t<T>;
    explicit Slot(const u8* at)
    {
        std::memcpy(&address, at, 8);
        std::memcpy(held, address, sizeof held);
        std::memcpy(before, held, sizeof held);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot()
    {
        if (std::memcmp(before, held, sizeof held) != 0) std::memcpy(address, held, sizeof held);
    }
    T Get() { return *std::launder(reinterpret_cast<Value*>(held)); }
    void* address;
    alignas(Value) unsigned char held[sizeof(Value)];
    unsigned char before[sizeof(Value)];
};

template <class T> void ReleaseSlot(const u8* at)
{
    if constexpr (kIsObjectSlot<T>)
    {
        const Pointee<T>* object;
        std::memcpy(&object, at, 8);
        Strova::Detail::Release<Pointee<T>>(object);
    }
}


// R is the native result type as declared; references and pointers to objects are retained,
// and so is the object of a Reference the function hands back (its own reference goes after).
template <class R> void WriteResult(u8* at, R result)
{
    if constexpr (kIsHeldReference<std::remove_cvref_t<R>>)
    {
        const Object* p = result.Get();
        Strova::Detail::Retain<Object>(p);
        std::memcpy(at, &p, 8);
    }
    else if constexpr (std::is_pointer_v<R> && std::is_base_of_v<Object, Pointee<R>>)
    {
        Strova::Detail::Retain<Pointee<R>>(result);
        std::memcpy(at, &result, 8);
    }
    else if constexpr (std::is_lvalue_reference_v<R> && std::is_base_of_v<Object, Pointee<R>>)
    {
        const Pointee<R>* p = &result;
        Strova::Detail::Retain<Pointee<R>>(p);
        std::memcpy(at, &p, 8);
    }
    else
    {
        std::remove_cvref_t<R> value = result;
        std::memcpy(at, &value, sizeof value);
    }
}

template <class List> struct StackLayout;
template <class... A> struct StackLayout<TypeList<A...>>
{
    static constexpr u32 kSizes[sizeof...(A) + 1] = {StackSizeOf<A>()..., 0};
    static constexpr u32 kTotal = (StackSizeOf<A>() + ... + 0);
    static constexpr u32 Offset(u32 index)
    {
        u32 offset = 0;
        for (u32 i = 0; i < index; ++i)
            offset += kSizes[i];
        return offset;
    }

    template <class F, std::size_t... I> static decltype(auto) Apply(F&& f, const u8* args, std::index_sequence<I...>)
    {
        // A reference into an argument's copy is read before the copy goes.
        using Out = decltype(f(std::declval<Slot<A>&>().Get()...));
        if constexpr (kIsValueReference<Out>)
            return std::remove_cvref_t<Out>(f(Slot<A>(args + Offset(I)).Get()...));
        else
            return f(Slot<A>(args + Offset(I)).Get()...);
    }
    template <class F> static decltype(auto) Apply(F&& f, const u8* args)
    {
        return Apply(std::forward<F>(f), args, std::index_sequence_for<A...>());
    }
    template <std::size_t... I> static void ReleaseAll(const u8* args, std::index_sequence<I...>)
    {
        (ReleaseSlot<A>(args + Offset(I)), ...);
    }
    static void ReleaseAll(const u8* args) { ReleaseAll(args, std::index_sequence_for<A...>()); }
};

// Pops the arguments of List, calls f with them, leaves the result of type R at their base
// and releases the object arguments, first first.
template <class R, class List, class F> void CallOnStack(Array<u8>& stack, F&& f)
{
    using L = StackLayout<List>;
    const u32 base = stack.GetSize() - L::kTotal;
    u8 args[L::kTotal ? L::kTotal : 1];
    std::memcpy(args, stack.GetData() + base, L::kTotal);
    if constexpr (std::is_void_v<R>)
    {
        L::Apply(f, args);
        stack.SetSizeForOverwrite(base);
    }
    else
    {
        decltype(auto) result = L::Apply(f, args);
        stack.SetSizeForOverwrite(base + StackSizeOf<R>());
        WriteResult<R>(stack.GetData() + base, static_cast<R>(result));
    }
    L::ReleaseAll(args);
}

// A free function of the script-visible parameters, called on the bare value stack.
template <auto Fn> struct FastBinder
{
    using Traits = FunctionTraits<decltype(Fn)>;
    static void Call(Array<u8>& stack)
    {
        CallOnStack<typename Traits::Result, typename Traits::Parameters>(
            stack, [](auto&&... a) -> decltype(auto) { return Fn(std::forward<decltype(a)>(a)...); });
    }
};

template <class C, class List> struct WithObject;
template <class C, class... A> struct WithObject<C, TypeList<A...>>
{
    using Type = TypeList<C&, A...>;
};

// A member function; the object it is called on is an extra first argument.
template <auto Fn> struct MethodBinder
{
    using Traits = FunctionTraits<decltype(Fn)>;
    using Class = typename Traits::Class;
    static void Call(Array<u8>& stack)
    {
        CallOnStack<typename Traits::Result, typename WithObject<Class, typename Traits::Parameters>::Type>(
            stack, [](Class& object, auto&&... a) -> decltype(auto) { return (object.*Fn)(std::forward<decltype(a)>(a)...); });
    }
};

template <class List> struct DropTwo;
template <class F, class C, class... A> struct DropTwo<TypeList<F, C, A...>>
{
    using Type = TypeList<A...>;
};

// A free function given its own record and the context before its script-visible parameters.
template <auto Fn> struct Binder
{
    using Traits = FunctionTraits<decltype(Fn)>;
    static void Call(const ExternalFunction& function, Context& context)
    {
        CallOnStack<typename Traits::Result, typename DropTwo<typename Traits::Parameters>::Type>(
            ValueStackOf(context),
            [&](auto&&... a) -> decltype(auto) { return Fn(function, context, std::forward<decltype(a)>(a)...); });
    }
};

// Any number of object arguments, then their count as an Int32 on top. The function gets a
// view of them; they are released after the result is pushed.
template <auto Fn, class Element> struct BinderVaradic
{
    using Result = typename FunctionTraits<decltype(Fn)>::Result;
    static void Call(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        u32 count;
        std::memcpy(&count, stack.GetData() + stack.GetSize() - 4, 4);
        const u32 base = stack.GetSize() - 4 - 8 * count;
        Array<Element*> arguments(count);
        if (count) std::memcpy(arguments.GetData(), stack.GetData() + base, 8u * count);
        stack.SetSizeForOverwrite(base);
        if constexpr (std::is_void_v<Result>)
        {
            Fn(function, context, ArrayViewOfType<Element* const>(arguments.GetData(), count));
        }
        else
        {
            decltype(auto) result = Fn(function, context, ArrayViewOfType<Element* const>(arguments.GetData(), count));
            stack.SetSizeForOverwrite(base + StackSizeOf<Result>());
            WriteResult<Result>(stack.GetData() + base, static_cast<Result>(result));
        }
        for (Element* argument : arguments)
            Strova::Detail::Release<std::remove_cv_t<Element>>(argument);
    }
};

template <class List> struct Descriptors;
template <class... A> struct Descriptors<TypeList<A...>>
{
    static void Append(const Bindings& bindings, Array<Argument>& out) { (out.Push(MakeArgument<A>(bindings)), ...); }
};

template <class F> NativeEntry EntryOf(F f) { return reinterpret_cast<NativeEntry>(f); }

// Registers a bound function, its descriptors made from its native signature: the result's
// first, then each parameter's. A method lives in its object type's namespace with bit 0 of
// its flags set. A Bind error leaves nothing registered.
template <class R, class List>
ExternalFunction* RegisterBound(Bindings& bindings, bool fast, NativeEntry entry, u32 namespaceKey,
                                ArrayViewOfType<const char> name, u8 subType, bool method,
                                ArrayViewOfType<const Argument> templateArguments = {},
                                ArrayViewOfType<const u8> userData = {})
{
    const Argument result = MakeArgument<R>(bindings);
    Array<Argument> arguments;
    Descriptors<List>::Append(bindings, arguments);
    ExternalFunction* record = bindings.RegisterFunction(fast, entry, namespaceKey, name, subType, result,
                                                         arguments.GetView(), templateArguments, userData);
    if (record && method) record->flags |= 1;
    return record;
}

template <auto Fn> ExternalFunction* BindFast(Bindings& bindings, ArrayViewOfType<const char> name, u32 namespaceKey = kGlobal)
{
    using Traits = FunctionTraits<decltype(Fn)>;
    return RegisterBound<typename Traits::Result, typename Traits::Parameters>(
        bindings, true, EntryOf(&FastBinder<Fn>::Call), namespaceKey, name, ExternalFunction::kFixed, false);
}

template <auto Fn> ExternalFunction* BindMethod(Bindings& bindings, ArrayViewOfType<const char> name, u32 namespaceKey)
{
    using Traits = FunctionTraits<decltype(Fn)>;
    return RegisterBound<typename Traits::Result, typename WithObject<typename Traits::Class, typename Traits::Parameters>::Type>(
        bindings, true, EntryOf(&MethodBinder<Fn>::Call), namespaceKey, name, ExternalFunction::kFixed, true);
}

template <auto Fn>
ExternalFunction* BindGeneral(Bindings& bindings, ArrayViewOfType<const char> name, u32 namespaceKey = kGlobal,
                              ArrayViewOfType<const u8> userData = {})
{
    using Traits = FunctionTraits<decltype(Fn)>;
    return RegisterBound<typename Traits::Result, typename DropTwo<typename Traits::Parameters>::Type>(
        bindings, false, EntryOf(&Binder<Fn>::Call), namespaceKey, name, ExternalFunction::kFixed, false, {}, userData);
}
} // namespace Strova::VM::Detail
