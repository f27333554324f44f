/*
 * Lets scripts read, set, watch and describe parameters. A set is addressed by index, and Inside
 * guards those lookups so that a bad index gives a null or default object. Normalised values are
 * clamped to 0..1 before a normaliser turns them into the parameter's own value. A Monitor
 * compares the storage's change counter with the last one it saw, while GetValues gives the script
 * an array laid directly over the stored values.
 */
#include "strova/system/base/atomic.h"
#include "engine/vm/parameters.h"

#include "engine/normaliser.h"
#include "strova/vm/bindings.h"
#include "strova/vm/library/dynamic_array.h"

#include <cmath>
#include <cstring>

namespace ZoveVM
{
using Strova::s32;
using Strova::u32;
using Strova::u8;
namespace VM = Strova::VM;

const Strova::ObjectClass Monitor::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Monitor>::value,
                                               "Monitor", Strova::Key("Monitor"));

namespace
{
using Strova::Detail::Heap;

Zove::Param::Allocation& NullAllocation() { return *Strova::Detail::NullInstance<Zove::Param::Allocation>::instance; }
Zove::Param::Properties& NullProperties() { return *Strova::Detail::NullInstance<Zove::Param::Properties>::instance; }

// The cast folds both bounds into one test: -1 becomes 4294967295, and an empty set accepts no
// index.
bool Inside(const Zove::Param::Component& set, s32 index) { return static_cast<u32>(index) < set.GetStorage().GetCount(); }

float Clamped(float n)
{
    // NaN fails both comparisons below and would pass through unchanged, so it is caught first.
    if (std::isnan(n)) return 1.0f;
    return n < 0.0f ? 0.0f : (n > 1.0f ? 1.0f : n);
}

VM::String* NewString(const Strova::Array<wchar_t>& text) { return new (Heap()) VM::String(text.GetView()); }

Strova::Array<wchar_t> TextOf(const VM::String& name) { return Strova::Array<wchar_t>(name.GetText()); }

// Scripts always describe their parameters with this flag byte.
constexpr u8 kScriptFlags = 3;
} // namespace

Monitor::Monitor() : Monitor(NullAllocation()) {}

// Starting one behind makes the first Poll answer 1: with the counter at 7, seen is 6. A counter
// of 0 works too, as the wrapped value still differs. The counter pointer leads into the
// allocation and is good only while that lives.
Monitor::Monitor(Zove::Param::Allocation& watched)
    : allocation(&watched), counter(&watched.counter), seen(watched.GetChangeCounter() - 1)
{
    m_class = &kObjectType;
}

// Changes between two polls merge into one answer: from 7 to 10 gives a single 1, then 0. The
// counter covers the whole storage, so this tells that something changed, not what. Scripts
// sharing a monitor also share its seen value, so the first to poll takes the change.
u8 Monitor::Poll()
{
    // Loaded once and used for both the test and the store, so a change arriving in between is
    // reported by the next poll. Acquire keeps later reads of the values behind this load.
    const u32 now = Strova::System::AtomicLoad(*counter, Strova::System::kAcquire);
    if (now == seen) return 0;
    seen = now;
    return 1;
}

namespace Parameters
{
float GetNormalised(Parameter& parameter) { return parameter.reference.GetNormal(); }

void SetNormalised(Parameter& parameter, float normalised)
{
    const Tessaline::Engine::ParamRef& p = parameter.reference;
    // A parameter the script could not find shares the null storage with every other lookup.
    if (p.IsNull()) return;
    p.GetStorage().SetValueMT(p.GetIndex(), p.GetNormaliser().NormalToValue(p.GetProperties(), Clamped(normalised)));
}

u8 Poll(Monitor& monitor) { return monitor.Poll(); }

s32 GetSize(Component& set) { return static_cast<s32>(set.GetStorage().GetCount()); }

Strova::Key GetID(Component& set, s32 index)
{
    // An index outside the set answers this fixed key, not an error.
    return Inside(set, index) ? set.GetStorage().keys[static_cast<u32>(index)] : Strova::Key(5381u);
}

Properties* GetProperties(Component& set, s32 index)
{
    // Points at the properties held by the storage, so the script sees the shared object and not a
    // copy of its own.
    return Inside(set, index) ? const_cast<Properties*>(&set.GetStorage().GetProperties(static_cast<u32>(index)))
                              : &NullProperties();
}

Parameter* CreateParameter(Component& set, s32 index)
{
    if (!Inside(set, index)) return new (Heap()) Parameter();
    return new (Heap()) Parameter(Tessaline::Engine::ParamRef(set, static_cast<u32>(index)));
}

Monitor* CreateMonitor(Component& set) { return new (Heap()) Monitor(set.GetStorage()); }

Strova::Object* GetValues(const VM::Detail::ExternalFunction& function, VM::Context& context, Component& set)
{
    using Array = VM::Detail::GenericDynamicArray<VM::Detail::IntegralOfSize<4>>;
    static_assert(sizeof(Array::Slot) == sizeof(DSP::Integral32), "an Integral slot is the value");
    const VM::Detail::Type* type;
    // The binding must have stored the array's script type as a pointer in userData; its bytes are
    // copied out, so their alignment does not matter.
    std::memcpy(&type, function.userData.GetData(), sizeof type);
    Array* array = Array::Create(&context, *type);
    Zove::Param::Allocation& storage = set.GetStorage();
    // An empty set keeps the block that Create made.
    if (storage.GetCount() == 0) return array;
    // The allocation stands in for the array's block: the array keeps it alive, and a script
    // that grows the array moves to a block of its own.
    storage.RetainAtomic();
    // Gives up the array's first block before its pointer is overwritten; otherwise that count
    // would never be returned.
    array->storage->ReleaseAtomic();
    array->storage = &storage;
    // Window and whole array both start at the first value, and with 12 parameters both lengths
    // and wrap are 12. The slots are the live values, so a write through them changes the set
    // without going through SetValueMT.
    array->windowStart = array->start = reinterpret_cast<Array::Slot*>(storage.values.GetData());
    array->windowLength = array->size = storage.GetCount();
    array->wrap = storage.GetCount();
    return array;
}

String* GetLabel(Properties& properties) { return NewString(properties.GetName()); }

// Labels a position without setting any parameter; the normaliser is chosen by the type of the
// properties.
String* NormalisedToString(Properties& properties, float normalised)
{
    const Tessaline::Engine::Detail::Normaliser& normaliser = Tessaline::Engine::Detail::GetNormaliser(properties.GetType());
    return NewString(properties.GetValueLabel(normaliser.NormalToValue(properties, Clamped(normalised))));
}

Properties* CreateReal(String& name, float minimum, float maximum, float step, float def)
{
    return new (Heap()) Properties(TextOf(name), minimum, maximum, step, def, Zove::kAsReal, kScriptFlags);
}

Properties* CreateInteger(String& name, s32 minimum, s32 maximum, s32 def)
{
    return new (Heap()) Properties(TextOf(name), minimum, maximum, def, kScriptFlags);
}

Properties* CreateEnumeration(String& name, Strova::Object& items, s32 def)
{
    Strova::Array<Strova::Array<wchar_t>> labels;
    // Items that are not an array of strings leave the labels empty. Otherwise the labels keep the
    // array's order.
    if (const auto* array = VM::DynamicArray<VM::String>::Of(items))
        for (u32 i = 0; i < VM::DynamicArray<VM::String>::GetSize(*array); ++i)
            labels.Push(TextOf(VM::DynamicArray<VM::String>::Get(*array, i)));
    return new (Heap()) Properties(TextOf(name), std::move(labels), static_cast<u32>(def), kScriptFlags);
}

Properties* CreateSwitch(String& name, u8 def) { return new (Heap()) Properties(TextOf(name), def != 0, kScriptFlags); }
} // namespace Parameters
} // namespace ZoveVM
