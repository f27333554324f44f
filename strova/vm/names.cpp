/*
 * Builds the texts and the hash that identify types and functions. The text builders append to one
 * growing array through small helpers that put the namespace and "::" before a name, and
 * GenerateRTTID folds keys and member identities into one number.
 */
#include "strova/vm/names.h"

#include "strova/vm/environment.h"

namespace Strova::VM::Detail
{
namespace
{
void PushTypeName(Array<char>& text, const TBindings& environment, const Type* type)
{
    // A null type adds no text, so in a template name it leaves an empty place between the
    // separators.
    if (!type) return;
    ArrayViewOfType<const char> space = environment.GetNamespaceString(type->GetNamespaceKey());
    if (!space.Empty())
    {
        text.Push(space);
        text.Push(ArrayViewOfType<const char>("::"));
    }
    text.Push(type->name);
}

void PushQualified(Array<char>& text, const Bindings& bindings, u32 namespaceKey, ArrayViewOfType<const char> name)
{
    // The global namespace gets no prefix; a key without an interned text still leaves the "::".
    if (namespaceKey != kGlobal)
    {
        if (const auto* space = bindings.GetStaticString(namespaceKey)) text.Push(*space);
        text.Push(ArrayViewOfType<const char>("::"));
    }
    text.Push(name);
}

void PushQualified(Array<char>& text, const Bindings& bindings, const Type& type)
{
    PushQualified(text, bindings, type.GetNamespaceKey(), type.name);
}
} // namespace

Array<char> MakeTemplateName(const TBindings& environment, ArrayViewOfType<const char> name,
                             ArrayViewOfType<Type* const> arguments)
{
    Array<char> text(name);
    text.Push('@');
    if (arguments.size < 2)
    {
        if (arguments.size == 1) PushTypeName(text, environment, arguments[0]);
        return text;
    }
    text.Push('(');
    for (u32 i = 0; i < arguments.size; ++i)
    {
        if (i) text.Push(',');
        PushTypeName(text, environment, arguments[i]);
    }
    text.Push(')');
    return text;
}

Array<char> GetFunctionSignature(const Bindings& bindings, const Function& function)
{
    Array<char> text;
    if (!function.result.type) return text;
    PushQualified(text, bindings, *function.result.type);
    text.Push(' ');
    PushQualified(text, bindings, NamespaceKeyOf(function.key), function.name);
    text.Push('(');
    for (u32 i = 0; i < function.arguments.GetSize(); ++i)
    {
        if (i) text.Push(ArrayViewOfType<const char>(", "));
        if (const Type* type = function.arguments[i].type.Get()) PushQualified(text, bindings, *type);
    }
    if (function.kind == Function::kExternal && function.subType != ExternalFunction::kFixed)
    {
        // The comma is left out when there are no fixed arguments, which gives "f(...)".
        if (function.arguments.GetSize()) text.Push(ArrayViewOfType<const char>(", "));
        text.Push(ArrayViewOfType<const char>("..."));
    }
    text.Push(')');
    return text;
}

u32 GenerateRTTID(u32 namespaceKey, u32 nameKey, ArrayViewOfType<const Member> members)
{
    u32 h = 5381;
    h = h * 33u + namespaceKey;
    h = h * 33u + nameKey;
    // Order counts, since each step multiplies what came before: rttids 1 and 2 add 1 × 33 + 2 =
    // 35, but 2 and 1 add 67. A member without a type still takes a step, adding 0.
    for (const Member& member : members)
        h = h * 33u + (member.variable.type ? member.variable.type->rttid : 0u);
    return h;
}
} // namespace Strova::VM::Detail
