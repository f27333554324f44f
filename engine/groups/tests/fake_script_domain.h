#pragma once
#include "engine/groups/morpher.h"
#include "engine/groups/script_bindings.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"

namespace Testing
{
// A script domain as the network bindings would make it, for the group layer's bindings: the
// core library, a minimal "Parameter" type (the script's reference to one module parameter,
// made empty by its create hook), then BindVesk for the domain. Header only, for engine tests.
class FakeScriptDomain
{
public:
    explicit FakeScriptDomain(ZoveVM::Domain domain)
        : library(Strova::VM::AquireLibrary()), environment(Strova::VM::TBindings::Create())
    {
        Strova::VM::BindCore(*environment);
        Strova::VM::Detail::Bindings& b = *environment;
        Strova::Array<Strova::VM::Detail::Member> none;
        parameterType = b.RegisterObjectType(ZoveVM::Parameter::kObjectType, Strova::VM::kGlobal, "Parameter", true, true,
                                             &CreateParameter, {}, none);
        TessalineVM::BindVesk(domain, *environment);
    }

    Strova::VM::Detail::Bindings& Bindings() const { return *environment; }
    Strova::u32 Namespace() const { return TessalineVM::kNamespace.value; }

    Strova::Reference<Strova::VM::Library> library;
    Strova::Reference<Strova::VM::TBindings> environment;
    Strova::VM::Detail::Type* parameterType = nullptr;

private:
    static Strova::Object* CreateParameter(Strova::VM::Context*, const Strova::VM::Detail::Type&)
    {
        return new (*Strova::Detail::kStandardAllocator) ZoveVM::Parameter();
    }
};
} // namespace Testing
