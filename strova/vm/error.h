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
    u16 line = 0;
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
// The descriptor of a native type from the bindings: the script type bound to its run-time
// type index; a reference to a value type is passed by reference, objects travel by reference
// or pointer. A type that is not bound raises the "Bind" error "unknown argument type " and
// the native type's name; an object type asked for by value raises "object type must be by
// ref/ptr" and the name.
template <class T> Argument MakeArgument(const Bindings& bindings)
{
    using U = std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<T>>>;
    Type* type = bindings.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<U>::value));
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
