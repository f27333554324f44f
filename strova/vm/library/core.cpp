/*
 * Fills an environment with the core library. Plain functions and constants are registered at
 * once, while a template is registered with a callback that adds the concrete type or function
 * once the argument types are known. BindCore runs its steps from top to bottom, and the later
 * ones rely on templates registered earlier. InstantiateSetFiltered is one of those callbacks: it
 * picks a native by byte size and registers it through RegisterSetFiltered.
 */
#include "strova/vm/library/core.h"

#include "strova/vm/library.h"
#include "strova/vm/library/allocation.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/builtins.h"
#include "strova/vm/library/debug_functions.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/map.h"
#include "strova/vm/library/object_of.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/library/tuple.h"

namespace Strova::VM
{
namespace Detail
{
namespace
{
// Called only for its effect: the text joins the static strings, where GetStaticString can turn
// its key back into text. The returned view is not needed.
void RecordKeyName(Bindings& b, const char* text) { b.AquireStaticString(Array<char>(text)); }

// The variable goes by reference because the native writes to it. Both parameters get the
// variable's type, and the UInt8 result tells whether it changed.
template <auto Fn> void RegisterSetFiltered(Bindings& b, u32 namespaceKey, ArrayViewOfType<const char> name, Type* type)
{
    const Argument arguments[2] = {ByReference(type), ByValue(type)};
    b.RegisterFunction(true, EntryOf(&FastBinder<Fn>::Call), namespaceKey, name, ExternalFunction::kFixed,
                       ByValue(b.uint8Type), arguments);
}
} // namespace

void InstantiateSetFiltered(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                            ArrayViewOfType<const Argument>, ArrayViewOfType<const Argument> arguments)
{
    if (arguments.size != 2) return;
    Type* first = arguments[0].type.Get();
    Type* second = arguments[1].type.Get();
    if (!first || !second || first->IsObjectType() || second->IsObjectType()) return;
    Bindings& b = environment;
    // Only the size matters, as the comparison is on bits. A Float32 therefore takes the 32-bit
    // form: going from 0.0 to -0.0 counts as a change, while storing a NaN with the same bits does
    // not.
    switch (first->size)
    {
    case 8: RegisterSetFiltered<&SetFiltered64>(b, namespaceKey, name, first); break;
    case 4: RegisterSetFiltered<&SetFiltered32>(b, namespaceKey, name, first); break;
    case 1: RegisterSetFiltered<&SetFiltered8>(b, namespaceKey, name, first); break;
    default: break;
    }
}
} // namespace Detail

void BindCore(TBindings& environment)
{
    using namespace Detail;
    Bindings& b = environment;
    const Argument generic[1] = {Argument{}};
    const Argument variableThenValue[2] = {Argument{TypeReference(), 1, 5381}, Argument{}};

    RegisterDbg(b);
    RegisterBuiltIns(b);
    {
        // This reference lasts only for the block, so it does not keep the library alive for the
        // environment.
        Reference<Library> library = AquireLibrary();
        const ArrayViewOfType<const char> name = b.AquireStaticString(Array<char>("kDoubleQuote"));
        b.RegisterExternalObject(*b.stringType, kGlobal, name, library->GetQuoteString(), true);
    }
    const u8 one = 1, zero = 0;
    environment.RegisterConstValue(*b.uint8Type, kGlobal, "true", &one);
    environment.RegisterConstValue(*b.uint8Type, kGlobal, "false", &zero);
    RegisterTypeId(b);
    RecordKeyName(b, "Allocation");
    environment.RegisterTemplateType(kGlobal, "Allocation", 1, &BindAllocation::Instantiate::Call);
    RecordKeyName(b, "Array");
    environment.RegisterTemplateType(kGlobal, "Array", 1, &BindDynamicArray::InstantiateArrayGeneric::Call);
    // Registered for one explicit template argument here and for none below, so a call may name
    // the element type or leave it to be taken from its first argument.
    environment.RegisterTemplateFunction(kGlobal, "opCreateArray", 1, generic, &BindDynamicArray::InstantiateCreateArray::Call,
                                         ExternalFunction::kVariadic);
    environment.RegisterTemplateFunction(kGlobal, "opCreateArray", 0, generic, &BindDynamicArray::InstantiateCreateArray::Call,
                                         ExternalFunction::kVariadic);
    environment.RegisterTemplateFunction(kGlobal, "Join", 1, generic, &BindDynamicArray::InstantiateJoin::Call,
                                         ExternalFunction::kVariadic);
    RecordKeyName(b, "Map");
    environment.RegisterTemplateType(kGlobal, "Map", 2, &BindMap::InstantiateMap::Call);
    environment.RegisterTemplateType(kGlobal, "ObjectOf", 1, &BindObjectOf::Call);
    RecordKeyName(b, "value");
    InstantiateObjectOf<u8>(environment);
    InstantiateObjectOf<float>(environment);
    InstantiateObjectOf<s32>(environment);
    InstantiateObjectOf<Key>(environment);
    // One member name for each of the eight parameters "Tuple" is registered with.
    for (const char* member : {"a", "b", "c", "d", "e", "f", "g", "h"})
        RecordKeyName(b, member);
    environment.RegisterTemplateType(kGlobal, "Tuple", 8, &RegisterTuple::Call);
    // No explicit template arguments: the callback works from the types of the two call arguments.
    environment.RegisterTemplateFunction(kGlobal, "SetFiltered", 0, variableThenValue, &InstantiateSetFiltered,
                                         ExternalFunction::kFixed);
    RegisterPrintType(b);
    // From here on "Array" and "Tuple" are instantiated for String, so both templates must be
    // registered by now.
    RegisterPrint(environment);
    RegisterStringFunctions(environment);
    RegisterDump(b);
}
} // namespace Strova::VM
