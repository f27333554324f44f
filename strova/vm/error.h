#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/type_name.h"
#include "strova/vm/bindings.h"

#include <type_traits>

namespace Strova::VM
{
// A position in a script: line and index into the executable's file list.
struct Source
{
    u32 line = 0;
    u8 file = 0;
};

inline constexpr ArrayViewOfType<const char> kErrorStageParse("parse");
inline constexpr ArrayViewOfType<const char> kErrorStageCompile("compile");
inline constexpr ArrayViewOfType<const char> kErrorStageLink("link");
inline constexpr ArrayViewOfType<const char> kErrorStageRuntime("runtime");
// The stage of errors raised while native types are bound.
inline constexpr ArrayViewOfType<const char> kErrorStageBind("Bind");

// A script error: thrown by the compiler and the binding functions, stored by a context
// after a runtime abort.
class Error : public Object
{
public:
    static const ObjectClass kObjectType;

    Error(Source where, Array<char>&& stageText, Array<char>&& messageText);
    Error(const Error& other);
    Error(Error&& other) noexcept;

    Source source;
    Array<char> stage;
    Array<char> message;
};

// Builds an error from the three and throws it.
[[noreturn]] void FAIL(Source source, Array<char>&& stage, Array<char>&& message);
// The binding variant: stage "Bind".
[[noreturn]] void FAIL(Source source, Array<char>&& message);

namespace Detail
{
// The native face of a script template instance: it stands for the type registered under
// (name key << 32) | namespace key, the name key being the djb2 of the instance's name
// ("Fn@(Int32,String)"), and derives from the instance's native class. Natives take it by
// reference or pointer; it is never made.
template <class Base, u32 kNamespaceKey, u32 kNameKey> class TemplateOf : public Base
{
public:
    static constexpr u64 kTypeKey = (static_cast<u64>(kNameKey) << 32) | kNamespaceKey;
    TemplateOf() = delete;
};

template <class T> inline constexpr bool kIsTemplateOf = false;
template <class Base, u32 kNamespaceKey, u32 kNameKey>
inline constexpr bool kIsTemplateOf<TemplateOf<Base, kNamespaceKey, kNameKey>> = true;

// The descriptor of a native type from the bindings: the script type bound to its run-time
// type index (a template marker: the instance under its key); a reference to a value type is
// passed by reference, objects travel by reference or pointer. A type that is not bound raises
// the "Bind" error "unknown argument type " and the native type's name; an object type asked
// for by value raises "object type must be by ref/ptr" and the name.
template <class T> Argument MakeArgument(const Bindings& bindings)
{
    using U = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<T>>>;
    Type* type = nullptr;
    if constexpr (kIsTemplateOf<U>)
    {
        const KeyRange<Bindings::TypesByKey> found = bindings.GetTypes(U::kTypeKey);
        if (!found.Empty() && found.GetKey(0) == U::kTypeKey) type = found[0];
    }
    else
        type = bindings.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<U>::value));
    if (!type)
    {
        Array<char> text("unknown argument type ");
        text.Push(Strova::Detail::GetTypeName<U>());
        FAIL(Source{}, std::move(text));
    }
    constexpr bool kIndirect = std::is_reference_v<T> || std::is_pointer_v<T>;
    if (!kIndirect && type->IsObjectType())
    {
        Array<char> text("object type must be by ref/ptr");
        text.Push(Strova::Detail::GetTypeName<U>());
        FAIL(Source{}, std::move(text));
    }
    const bool byReference = std::is_reference_v<T> && !type->IsObjectType();
    return Argument{TypeReference(type), static_cast<u16>(byReference ? 1 : 0), 5381};
}
} // namespace Detail
} // namespace Strova::VM
