#pragma once
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/vm/bindings.h"

namespace Strova::VM
{
// What a script host hands to the compiler: a bindings registry with the registered
// namespaces, named constants, template types and functions, and the template instances made
// so far. Built on one thread, cloned for each host, then read by the compiler, which adds
// instances while it compiles. Not locked.
class TBindings : public Object
{
public:
    static const ObjectClass kObjectType;

    struct Constant
    {
        u64 key = MakeKey(kGlobal, kGlobal);
        ArrayViewOfType<const char> name;
        Detail::TypeReference type;
        u8 value[8] = {};
    };

    // Registers the instance type under (namespace, instance name) in the bindings.
    using InstantiateType = void (*)(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                                     ArrayViewOfType<Detail::Type* const> arguments);
    struct TemplateType
    {
        u64 key = MakeKey(kGlobal, kGlobal);
        ArrayViewOfType<const char> name;
        u32 maxArguments = 0;
        InstantiateType instantiate = nullptr;
    };

    // Registers the native functions or intrinsics that a call needs.
    using InstantiateFunction = void (*)(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                                         ArrayViewOfType<const Detail::Argument> templateArguments,
                                         ArrayViewOfType<const Detail::Argument> arguments);
    struct TemplateFunction
    {
        u64 key = MakeKey(kGlobal, kGlobal);
        ArrayViewOfType<const char> name;
        // The ExternalFunction::SubType of the functions it makes.
        u8 subtype = 0;
        // Template arguments written at a call that selects it; 0 when they are deduced.
        u32 explicitCount = 0;
        // A descriptor without a type accepts any type.
        Array<Detail::Argument> arguments;
        InstantiateFunction instantiate = nullptr;
    };

    struct InstantiatedTemplateType
    {
        u64 instanceKey = MakeKey(kGlobal, kGlobal);
        Detail::TypeReference type;
        Array<Detail::TypeReference> arguments;
    };

    using Namespaces = Sequence<u32, ArrayViewOfType<const char>>;
    using Constants = Sequence<u64, Constant>;
    using TemplateTypes = Sequence<u64, TemplateType>;
    using TemplateFunctions = Sequence<u64, TemplateFunction>;
    using Instances = Sequence<u64, InstantiatedTemplateType>;

    // A new environment on new bindings, with the global namespace and the template "Fn".
    static Reference<TBindings> Create();

    virtual Reference<TBindings> Clone() const = 0;
    // Interns the name, enters it under its key and returns the key.
    virtual u32 RegisterNamespace(Array<char>&& name) = 0;
    virtual const Namespaces& GetNamespaces() const = 0;
    // The text of a registered namespace, or Bindings::kNullString.
    virtual ArrayViewOfType<const char> GetNamespaceString(u32 key) const = 0;
    // Copies the type's stackSize bytes of the value; types over 8 bytes cannot be constants
    // (null is returned).
    virtual const Constant* RegisterConstValue(Detail::Type& type, u32 namespaceKey, ArrayViewOfType<const char> name,
                                               const void* value) = 0;
    virtual const Constants& GetConstValues() const = 0;
    virtual const Constant* GetConstValue(u64 key) const = 0;
    virtual const TemplateType* RegisterTemplateType(u32 namespaceKey, ArrayViewOfType<const char> name,
                                                     u32 maxArguments, InstantiateType instantiate) = 0;
    virtual const TemplateTypes& GetTemplateTypes() const = 0;
    virtual const TemplateType* GetTemplateType(u64 key) const = 0;
    // Always added; a new record goes before the older ones of its key.
    virtual const TemplateFunction* RegisterTemplateFunction(u32 namespaceKey, ArrayViewOfType<const char> name,
                                                             u32 explicitCount,
                                                             ArrayViewOfType<const Detail::Argument> arguments,
                                                             InstantiateFunction instantiate, u8 subtype) = 0;
    virtual Detail::KeyRange<TemplateFunctions> GetTemplateFunctions(u64 key) const = 0;
    // The instance type of the template with these argument types, made on the first request;
    // null for an unknown template, too many arguments or a callback that registers nothing.
    virtual Detail::Type* InstantiateTemplateType(u64 key, ArrayViewOfType<Detail::Type* const> arguments) = 0;
    virtual const InstantiatedTemplateType* GetInstantiatedTemplateType(const Detail::Type& type) const = 0;
    virtual operator Detail::Bindings&() = 0;
    virtual operator const Detail::Bindings&() const = 0;
    virtual Detail::Bindings* operator->() const = 0;
    virtual Detail::Bindings& operator*() const = 0;

protected:
    TBindings();
};

namespace Detail
{
// "Fn" with (return type, parameters...): a function-object type whose default bytes are the
// signature's type pointers, and its "opInvoke".
void InstantiateFnObjectType(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                             ArrayViewOfType<Type* const> arguments);
} // namespace Detail
} // namespace Strova::VM
