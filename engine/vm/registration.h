#pragma once
#include "strova/vm/environment.h"
#include "strova/vm/library/binders.h"

#include <cstring>
#include <initializer_list>

// How the network bindings register natives whose descriptors the native signature cannot
// give (out objects, template instances, arrays): the entry is still the typed binder of the
// function, the descriptors are written out.
namespace ZoveVM::Detail
{
using Strova::VM::Detail::Argument;
using Strova::VM::Detail::Bindings;
using Strova::VM::Detail::ExternalFunction;
using Strova::VM::Detail::Type;

inline ExternalFunction* Register(Bindings& b, bool fast, Strova::VM::Detail::NativeEntry entry, Strova::u32 space,
                                  Strova::ArrayViewOfType<const char> name, const Argument& result,
                                  std::initializer_list<Argument> arguments, bool method,
                                  std::initializer_list<Argument> templateArguments = {},
                                  Strova::ArrayViewOfType<const Strova::u8> data = {})
{
    ExternalFunction* record = b.RegisterFunction(
        fast, entry, space, name, ExternalFunction::kFixed, result,
        Strova::ArrayViewOfType<const Argument>(arguments.begin(), static_cast<Strova::u32>(arguments.size())),
        Strova::ArrayViewOfType<const Argument>(templateArguments.begin(),
                                                static_cast<Strova::u32>(templateArguments.size())),
        data);
    if (record && method) record->flags |= 1;
    return record;
}

// A plain binding of Fn with the given descriptors.
template <auto Fn>
ExternalFunction* Plain(Bindings& b, Strova::u32 space, Strova::ArrayViewOfType<const char> name, const Argument& result,
                        std::initializer_list<Argument> arguments, bool method = false,
                        std::initializer_list<Argument> templateArguments = {})
{
    return Register(b, true, Strova::VM::Detail::EntryOf(&Strova::VM::Detail::FastBinder<Fn>::Call), space, name, result,
                    arguments, method, templateArguments);
}

// A context binding of Fn (record, context, arguments...) with the given descriptors and data.
template <auto Fn>
ExternalFunction* WithContext(Bindings& b, Strova::u32 space, Strova::ArrayViewOfType<const char> name,
                              const Argument& result, std::initializer_list<Argument> arguments,
                              Strova::ArrayViewOfType<const Strova::u8> data, bool method = false,
                              std::initializer_list<Argument> templateArguments = {})
{
    return Register(b, false, Strova::VM::Detail::EntryOf(&Strova::VM::Detail::Binder<Fn>::Call), space, name, result,
                    arguments, method, templateArguments, data);
}

// A method: the descriptors from the native signature (first argument the receiver).
template <auto Fn> ExternalFunction* Method(Bindings& b, Strova::u32 space, Strova::ArrayViewOfType<const char> name)
{
    ExternalFunction* record = Strova::VM::Detail::BindFast<Fn>(b, name, space);
    if (record) record->flags |= 1;
    return record;
}

// The data bytes of a function record read as one value.
template <class T> T DataOf(const ExternalFunction& function, Strova::u32 offset = 0)
{
    T value;
    std::memcpy(&value, function.userData.GetData() + offset, sizeof value);
    return value;
}
template <class T> Strova::Array<Strova::u8> BytesOf(const T& value)
{
    Strova::Array<Strova::u8> bytes;
    bytes.SetSizeForOverwrite(sizeof value);
    std::memcpy(bytes.GetData(), &value, sizeof value);
    return bytes;
}
} // namespace ZoveVM::Detail
