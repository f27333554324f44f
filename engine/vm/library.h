#pragma once
#include "engine/groups/script_bindings.h"
#include "strova/core/reference.h"
#include "strova/vm/environment.h"

namespace ZoveVM
{
// The network script library, keyed by the djb2 of "ZoveVM": while it lives, the null Event,
// ProcessData and Parameter exist. Hold it while any binding of the library is used; the
// network layer's library (Zove::AquireLibrary) must have run first.
inline constexpr Strova::Key kLibraryKey{"ZoveVM"};
Strova::Reference<Strova::Object> AquireLibrary();

// The script types BindCommon registered, in its order.
struct CommonTypes
{
    Strova::VM::Detail::Type* stream = nullptr;
    Strova::VM::Detail::Type* eventStream = nullptr;
    Strova::VM::Detail::Type* event = nullptr;
    Strova::VM::Detail::Type* access = nullptr;
    Strova::VM::Detail::Type* integral = nullptr;
    Strova::VM::Detail::Type* integralArray = nullptr;
    Strova::VM::Detail::Type* component = nullptr;
    Strova::VM::Detail::Type* parameterSet = nullptr;
    Strova::VM::Detail::Type* properties = nullptr;
    Strova::VM::Detail::Type* parameter = nullptr;
};

// The names every domain gets, in the namespace of the key: constants, streams, events,
// parameters and tables. The domain is not consulted.
CommonTypes BindCommon(Domain domain, Strova::VM::TBindings& environment, Strova::u32 space);
// The namespace "Zove": BindCommon, then the program and view names (domain & 3) or the
// processor names (domain 4), and one line "Bind Zove <seconds>" on the "VM" channel. The
// environment must hold the core library. Main thread, once per bindings set.
void Bind(Domain domain, Strova::VM::TBindings& environment);

// A value type "ObjectRef@" + the type's name in its namespace: a non-owning pointer that
// defaults to the type's null object, with the global "opCast" to the type.
Strova::VM::Detail::Type* BindObjectRef(Strova::VM::TBindings& environment, Strova::VM::Detail::Type& type,
                                        const Strova::ObjectClass& native, Strova::Object& null);
} // namespace ZoveVM

namespace Strova::VM::Detail
{
// The context-copy hook of types with a byte form: encoded, then decoded into a new object of
// the target context.
Object* BinaryContextCopy(Context* target, Object& value, const Type& type);
} // namespace Strova::VM::Detail
