#pragma once
#include "engine/groups/script_bindings.h"
#include "engine/script/strova_vm.h"
#include "strova/core/tuple.h"
#include "strova/vm/environment.h"

namespace Tessaline
{
// Packs the values, asks the product dispatcher with the key and drops the answer.
void GetConfig(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> packed);
} // namespace Tessaline

namespace TessalineVM
{
// The dispatcher key that asks the product to bind the edition's group-level names into a
// set: 12 bytes, the u32 domain and the u64 address of the environment.
inline constexpr Strova::Key kBindConfig{0x6030ECDCu};

struct CommonTypes
{
    Strova::u32 space = 5381;
    Strova::VM::Detail::Type* lfo = nullptr;
};

// The namespace "Tessaline" with kEventProcessorID, kEmulatedClockTypeID and the LFO types.
CommonTypes BindCommon(Strova::VM::TBindings& environment);
// ZoveVM::Bind, BindCommon, the global GetLabel (program and view sets), then the dispatcher
// request for every domain. Main thread, once per bindings set.
void Bind(ZoveVM::Domain domain, Strova::VM::TBindings& environment);
// The names of one script component in a program (1) or view (2) set: the type
// "Tessaline::StrovaVM" whose every value is the component, the globals network, module and
// self, opInvoke, SetProperty, QueryProperty (direct in the program, copying between the view
// and the program's context in a view), ClearProperty and Zove::Populate. Nothing for the
// processor domain.
void BindContextSpecific(ZoveVM::Domain domain, Strova::VM::TBindings& environment,
                         Tessaline::Engine::StrovaVM& component);

// The names a view set gets from the product library above the toolkit's bindings (namespace
// "Tessaline" given), installed once at start-up; the previous function is returned. Without
// one, view sets get the names above only.
using ViewNames = void (*)(Strova::VM::TBindings& environment, Strova::u32 space);
ViewNames InstallViewNames(ViewNames names);
// Calls the installed view names, if any (BindContextSpecific does for views).
void BindViewNames(Strova::VM::TBindings& environment, Strova::u32 space);
} // namespace TessalineVM
