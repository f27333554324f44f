#pragma once
#include "engine/groups/morpher.h"
#include "strova/core/reference.h"
#include "strova/vm/context.h"
#include "strova/vm/string.h"
#include "zove/param.h"

namespace Strova::VM::Detail
{
struct ExternalFunction;
}

namespace ZoveVM
{
// A change detector over a parameter set: one poll covers every parameter of the set, so
// several changes between two polls give one report. Polled from one thread.
class Monitor : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // Watches the shared null allocation.
    Monitor();
    // The first poll reports a change.
    explicit Monitor(Zove::Param::Allocation& allocation);

    // 1 when the set's change counter moved since the last poll.
    Strova::u8 Poll();

    Strova::Reference<Zove::Param::Allocation, false> allocation;
    const Strova::u32* counter = nullptr;
    Strova::u32 seen = 0;
};

// The natives behind the script's parameter names. Sets, parameters and properties come in
// as the script hands them; results are new objects or the set's own, retained by the binder.
namespace Parameters
{
using Zove::Param::Component;
using Zove::Param::Properties;
using Strova::VM::String;

float GetNormalised(Parameter& parameter);
// Clamped to 0..1 (not a number reads as 1), written through SetValueMT: any thread. The null
// reference (a parameter the script could not find) writes nothing.
void SetNormalised(Parameter& parameter, float normalised);
Strova::u8 Poll(Monitor& monitor);

Strova::s32 GetSize(Component& set);
// 5381 for an index outside the set (compared unsigned).
Strova::Key GetID(Component& set, Strova::s32 index);
// The null Properties for an index outside the set.
Properties* GetProperties(Component& set, Strova::s32 index);
// The null reference for an index outside the set.
Parameter* CreateParameter(Component& set, Strova::s32 index);
Monitor* CreateMonitor(Component& set);
// A script array of the Integral type whose elements are the set's own value storage (the
// array holds the allocation): a view, not a copy. The array type is the record's data.
Strova::Object* GetValues(const Strova::VM::Detail::ExternalFunction& function, Strova::VM::Context& context,
                          Component& set);

String* GetLabel(Properties& properties);
String* NormalisedToString(Properties& properties, float normalised);

// Immutable descriptions with flag byte 3.
Properties* CreateReal(String& name, float minimum, float maximum, float step, float def);
Properties* CreateInteger(String& name, Strova::s32 minimum, Strova::s32 maximum, Strova::s32 def);
// items: a script array of String.
Properties* CreateEnumeration(String& name, Strova::Object& items, Strova::s32 def);
Properties* CreateSwitch(String& name, Strova::u8 def);
} // namespace Parameters
} // namespace ZoveVM
