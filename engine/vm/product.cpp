/*
 * Puts the product's native functions behind script names, in two steps. The first fills a
 * bindings set with what each domain shares: the toolkit's names, the LFO types, the label native
 * and whatever the dispatcher adds. The second ties a set to one script component through globals,
 * property access and parameter population. Component, module and context pointers travel as raw
 * bytes in type defaults and function records, and the natives or hooks read them back. The second
 * step looks up types that the first one registers, so it comes after it on the same set. Both are
 * handed to the script component during static initialisation.
 */
#include "engine/vm/product.h"

#include "engine/callback.h"
#include "engine/module.h"
#include "engine/vm/lfo.h"
#include "engine/vm/library.h"
#include "engine/vm/registration.h"
#include "strova/core/debug.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/log.h"
#include "strova/vm/string.h"

#include <utility>
#include "zove/network.h"
#include "zove/param.h"

#include <cstring>

namespace Tessaline
{
void GetConfig(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> packed) { Callback(key, packed); }
} // namespace Tessaline

namespace TessalineVM
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Strova::VM::Detail::ByValue;
using Strova::VM::Detail::Type;
using Tessaline::Engine::StrovaVM;
namespace VM = Strova::VM;

namespace
{
using Strova::Detail::Heap;
// Stands in for a missing result, so the natives that return an object to a script give this
// shared one in place of a null pointer.
Strova::Object& NullObject() { return Strova::Detail::gNullObject; }

// The runtime index serves two ends here: finding a bound type with GetTypeByRTTID and forming the
// type half of a store address.
template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<T>::value); }

// The LFO natives are free functions because the binder reads the descriptors off the signature,
// and a method's first argument has to be its receiver.
void SetShape(ZoveVM::LFO& lfo, float shape) { lfo.SetShape(shape); }
float GetShape(ZoveVM::LFO& lfo) { return lfo.GetShape(); }
void SetPhase(ZoveVM::LFO& lfo, float phase) { lfo.SetPhase(phase); }
float GetPhase(ZoveVM::LFO& lfo) { return lfo.GetPhase(); }
ZoveVM::LFO::Lookup* CreateLookup(ZoveVM::LFO& lfo) { return ZoveVM::LFO::Lookup::Create(lfo); }
void SetRange(ZoveVM::LFO::Lookup& lookup, float offset, float scale) { lookup.SetRange(offset, scale); }
// The level goes out through the reference, which binds as a by-reference argument; the returned
// byte is the lookup's own answer.
u8 Read(ZoveVM::LFO::Lookup& lookup, float position, float& value) { return lookup.Read(position, value); }

VM::String* GetLabel(Zove::Module& module)
{
    // A module of another class has no label to ask for, so it gets the shared empty string and
    // nothing is allocated.
    if (!module.IsKindOf(Tessaline::Engine::Module::kObjectType)) return &VM::GetEmptyString();
    return new (Heap()) VM::String(Tessaline::Engine::GetLabel(module, Strova::ArrayViewOfType<const wchar_t>()).GetView());
}

// Each property is filed under the base object type whatever its real class, so storing, querying
// and removing meet at one address from the key alone.
Strova::Address PropertyAddress(Strova::Key key) { return Strova::Address(IndexOf<Strova::Object>(), key); }

// Stores the value and has the network recompiled at its next refresh.
void Store(StrovaVM& component, Strova::Key key, Strova::Object& value)
{
    component.GetPropertyStore().OnStoreObject(PropertyAddress(key), Strova::Reference<Strova::Object>(&value));
    component.GetModule().MarkRecompile();
}

// Gives null when nothing is stored under the key. The pointer comes back without a reference
// taken here, so callers wrap or copy it at once.
Strova::Object* Stored(StrovaVM& component, Strova::Key key)
{
    Strova::Object* found = nullptr;
    component.GetPropertyStore().OnQueryObject(PropertyAddress(key), found);
    return found;
}

// The value copied into the context by its type in the context's bindings; null when the type
// is unknown there or the type's hook copies nothing (logged).
Strova::Reference<Strova::Object> CopyInto(VM::Context& target, Strova::Object& value)
{
    const VM::Detail::Bindings& bindings = target.GetExecutable().GetBindings();
    // The lookup uses the target's bindings, since the copy has to be of a type that the receiving
    // context knows. For a type that may be shared between threads the hook can hand back the very
    // same object, so the result isn't necessarily a new one.
    const Type* type = bindings.GetTypeByRTTID(value.GetClass().GetTypeIndex());
    Strova::Reference<Strova::Object> copy(type ? type->threadSafeCopy(&target, value, *type) : nullptr);
    if (copy.IsNull()) Strova::Debug::Detail::Print(VM::log, Strova::Debug::kLogWarning, "cross-context copy failed");
    return copy;
}

// The direct forms: the program's own context.
Strova::Reference<Strova::Object> Invoke(StrovaVM& component, Strova::Key key, Strova::Object& value)
{
    Strova::Reference<Strova::Object> result = component.opInvoke(key, value);
    return result.IsNull() ? Strova::Reference<Strova::Object>(&NullObject()) : result;
}
void SetProperty(StrovaVM& component, Strova::Key key, Strova::Object& value) { Store(component, key, value); }
Strova::Object* QueryProperty(StrovaVM& component, Strova::Key key)
{
    Strova::Object* found = Stored(component, key);
    return found ? found : &NullObject();
}
void ClearProperty(StrovaVM& component, Strova::Key key)
{
    component.GetPropertyStore().OnRemoveObject(PropertyAddress(key));
}

// The copying forms: a view's context reaching the program's.
Strova::Reference<Strova::Object> InvokeFromUI(const VM::Detail::ExternalFunction&, VM::Context& view, StrovaVM& component,
                                               Strova::Key key, Strova::Object& value)
{
    // The view's context goes along with the call because the value starts there and the result is
    // returned there, while the program runs in its own context.
    Strova::Reference<Strova::Object> result = component.opInvokeFromUI(view, key, value);
    return result.IsNull() ? Strova::Reference<Strova::Object>(&NullObject()) : result;
}
// Into the program that runs now: the one the view was bound with may have been replaced (a
// preset opened into the module) while the view lives on until it is built again.
void SetPropertyFromUI(const VM::Detail::ExternalFunction&, VM::Context&, StrovaVM& component, Strova::Key key,
                       Strova::Object& value)
{
    Strova::Reference<Strova::Object> copy = CopyInto(component.GetContext(), value);
    // A failed copy leaves the stored property as it was and marks no recompile; the warning from
    // CopyInto is the one trace of it.
    if (!copy.IsNull()) Store(component, key, *copy);
}
Strova::Reference<Strova::Object> QueryPropertyFromUI(const VM::Detail::ExternalFunction&, VM::Context& view,
                                                      StrovaVM& component, Strova::Key key)
{
    // A key with nothing stored and a value that can't be copied both end as the null object, but
    // just the second is logged.
    Strova::Object* found = Stored(component, key);
    Strova::Reference<Strova::Object> copy = found ? CopyInto(view, *found) : Strova::Reference<Strova::Object>();
    return copy.IsNull() ? Strova::Reference<Strova::Object>(&NullObject()) : copy;
}

// Zove::Populate (set, array of Properties): one parameter a description, keyed by the djb2
// of its name over 32-bit units, replacing the set's parameters. An empty array does nothing.
void Populate(const VM::Detail::ExternalFunction& function, VM::Context&, Zove::Param::Component& set,
              Strova::Object& array)
{
    // The owning module is the first 8 bytes of the record's data, written by BindContextSpecific
    // when it binds this native.
    auto* module = ZoveVM::Detail::DataOf<Zove::Module*>(function);
    using Generic = VM::Detail::GenericDynamicArray<VM::NonCircularObject>;
    // The cast is unchecked: it relies on the bound descriptor, which declares this argument as
    // the script's Array of Properties.
    const auto& list = static_cast<const Generic&>(array);
    if (list.size == 0) return;
    // Room for the whole array is asked for up front, an upper bound because the loop may skip
    // elements.
    Strova::Reference<Zove::Param::Allocation, false> storage(new (Heap()) Zove::Param::Allocation(list.size));
    for (u32 i = 0; i < list.size; ++i)
    {
        Strova::Object* element = list.At(i);
        // Null elements and objects of another class are passed over. With 3 elements of which the
        // second is null, 2 parameters are added, in array order. If every element is skipped, the
        // set is still populated, from an allocation that got no parameters.
        if (!element || !element->IsKindOf(Zove::Param::Properties::kObjectType)) continue;
        auto& properties = static_cast<Zove::Param::Properties&>(*element);
        // The name is rebuilt as a script string because its GetKey gives the key over 32-bit
        // units that scripts look parameters up by.
        const VM::String name(properties.GetName().GetView());
        storage->AddParam(module->GetOwnAccess(), 1, name.GetKey(), Strova::Reference<Zove::Param::Properties, false>(&properties));
    }
    // The set is touched once, after the new allocation is complete, so it is never handed a
    // half-filled one.
    set.Populate(module->GetOwnAccess(), *storage);
}

// The create hook of the component type. It makes nothing: it reads back the component pointer
// that BindContextSpecific put in the type's default value, so creating a value of the type yields
// the bound component itself. The memcpy avoids assuming that the byte array is aligned for a
// pointer.
Strova::Object* CreateSelf(VM::Context*, const Type& type)
{
    Strova::Object* self;
    std::memcpy(&self, type.defaultValue.GetData(), sizeof self);
    return self;
}

// Copies the bytes into an array of their own, so a caller may pass the address of a local
// variable.
Strova::Array<u8> Bytes(const void* data, u32 size)
{
    Strova::Array<u8> bytes;
    bytes.SetSizeForOverwrite(size);
    std::memcpy(bytes.GetData(), data, size);
    return bytes;
}
} // namespace

CommonTypes BindCommon(VM::TBindings& environment)
{
    VM::Detail::Bindings& b = environment;
    CommonTypes t;
    t.space = environment.RegisterNamespace(Strova::Array<char>("Tessaline"));
    const u32 processor = StrovaVM::kClassKey.value;
    const u32 clock = Strova::Key("EmulatedClock").value;
    environment.RegisterConstValue(*b.key32Type, t.space, "kEventProcessorID", &processor);
    environment.RegisterConstValue(*b.key32Type, t.space, "kEmulatedClockTypeID", &clock);
    Strova::Array<VM::Detail::Member> none;
    // The type has to be in the set before its methods are bound: their descriptors come from
    // native signatures, and a signature that names an unknown type is a bind error.
    t.lfo = b.RegisterObjectType(ZoveVM::LFO::kObjectType, t.space, "LFO", true, true, &ZoveVM::LFO::Create, {}, none);
    // On this return the caller sees the namespace filled in and a null lfo. If the lookup type
    // fails further down, lfo is already set.
    if (!t.lfo) return t;
    ZoveVM::Detail::Method<&SetShape>(b, t.space, "SetShape");
    ZoveVM::Detail::Method<&GetShape>(b, t.space, "GetShape");
    ZoveVM::Detail::Method<&SetPhase>(b, t.space, "SetPhase");
    ZoveVM::Detail::Method<&GetPhase>(b, t.space, "GetPhase");
    t.lfo->encode = &ZoveVM::LFO::Encode;
    t.lfo->decode = &ZoveVM::LFO::Decode;
    Type* lookup = b.RegisterObjectType(ZoveVM::LFO::Lookup::kObjectType, t.space, "LFOLookup", true, true,
                                        &ZoveVM::LFO::Lookup::CreateDefault, {}, none);
    if (!lookup) return t;
    // Backs the script's new Tessaline::LFOLookup(l). The template argument says which type is
    // being made, something the native signature can't express, so the descriptors are written out
    // by hand.
    ZoveVM::Detail::Plain<&CreateLookup>(b, t.space, "opCreate", ByValue(lookup), {ByValue(t.lfo)}, false, {ByValue(lookup)});
    ZoveVM::Detail::Method<&SetRange>(b, t.space, "SetRange");
    ZoveVM::Detail::Method<&Read>(b, t.space, "Read");
    return t;
}

void Bind(ZoveVM::Domain domain, VM::TBindings& environment)
{
    // The toolkit goes first because the steps after it use its types; GetLabel, for one, takes a
    // Zove::Module.
    ZoveVM::Bind(domain, environment);
    BindCommon(environment);
    VM::Detail::Bindings& b = environment;
    // Bit 1 is the program and bit 2 the view. Processor sets have no module type, so binding this
    // native there would fail.
    if (domain & 3) VM::Detail::BindFast<&GetLabel>(b, "GetLabel");
    // Layout: the domain in bytes 0 to 3 and the address in bytes 4 to 11. The address isn't on an
    // 8-byte boundary, which is why both are copied in rather than stored through a struct.
    u8 packed[12];
    const u64 address = reinterpret_cast<u64>(&environment);
    std::memcpy(packed, &domain, 4);
    std::memcpy(packed + 4, &address, 8);
    Tessaline::GetConfig(kBindConfig, Strova::ArrayViewOfType<const u8>(packed, 12));
}

namespace
{
// The pointer is a local static, so an installer that runs during another file's static
// initialisation finds it ready whatever the order of the files.
TessalineVM::ViewNames& InstalledViewNames()
{
    static TessalineVM::ViewNames names = nullptr;
    return names;
}
} // namespace

// Returning the previous function lets a caller chain to it or put it back later; installing null
// takes the names away again.
ViewNames InstallViewNames(ViewNames names) { return std::exchange(InstalledViewNames(), names); }

void BindViewNames(VM::TBindings& environment, u32 space)
{
    if (ViewNames names = InstalledViewNames()) names(environment, space);
}

void BindContextSpecific(ZoveVM::Domain domain, VM::TBindings& environment, StrovaVM& component)
{
    if ((domain & 3) == 0) return;
    VM::Detail::Bindings& b = environment;
    const u32 space = environment.RegisterNamespace(Strova::Array<char>("Tessaline"));
    Strova::Array<VM::Detail::Member> none;
    Type* type = b.RegisterObjectType(StrovaVM::kObjectType, space, "StrovaVM", false, false, nullptr, {}, none);
    // Both types are found by runtime index, not registered here, so the set must already have
    // been through Bind. If either is absent, no globals and no natives are bound.
    Type* network = b.GetTypeByRTTID(IndexOf<Zove::Core::Network>());
    Type* module = b.GetTypeByRTTID(IndexOf<Zove::Module>());
    if (!type || !network || !module) return;
    // Every value of the type is the bound component.
    Strova::Object* self = &component;
    // The pointer's own 8 bytes are the default value, from which CreateSelf reads the component.
    // They hold no reference, so they don't keep the component alive.
    type->defaultValue = Bytes(&self, 8);
    type->create = &CreateSelf;
    type->flags &= static_cast<u8>(~VM::Detail::kTypeDefaultCtr);
    // The program's context belongs to the component, so its set must not hold the component's
    // module (a cycle). A view lives in its panel and may outlive the module the user deleted
    // (its clock and messages still run until the panel builds it again): it holds them. The
    // network is held in the set's own store, which goes after the globals: a module never
    // outlives the network it reports to.
    const bool hold = (domain & 2) != 0;
    Zove::Core::Network& net = component.GetModule().GetNetwork();
    if (hold)
        b.OnStoreObject(Strova::Address(IndexOf<Zove::Core::Network>(), Strova::Key("network")),
                        Strova::Reference<Strova::Object>(&net));
    // Registered as not held in either domain: in a view the reference stored just above already
    // keeps the network, and in a program nothing here should.
    b.RegisterExternalObject(*network, VM::kGlobal, "network", net, false);
    b.RegisterExternalObject(*module, VM::kGlobal, "module", component.GetModule(), hold);
    b.RegisterExternalObject(*type, VM::kGlobal, "self", component, hold);
    type->flags |= VM::Detail::kTypeNonCircular;

    // Shared descriptors: the component, the property key, the value. The forms that take no value
    // use the first two.
    const VM::Detail::Argument self3[3] = {ByValue(type), ByValue(b.key32Type), ByValue(b.objectType)};
    if ((domain & 2) == 0)
    {
        // The program already runs in the component's context, so objects pass through as they
        // are, without copying.
        ZoveVM::Detail::Plain<&Invoke>(b, VM::kGlobal, "opInvoke", ByValue(b.objectType), {self3[0], self3[1], self3[2]});
        ZoveVM::Detail::Plain<&SetProperty>(b, VM::kGlobal, "SetProperty", ByValue(b.voidType), {self3[0], self3[1], self3[2]});
        ZoveVM::Detail::Plain<&QueryProperty>(b, VM::kGlobal, "QueryProperty", ByValue(b.objectType), {self3[0], self3[1]});
    }
    else
    {
        // The program's context as it is now; the copying forms ask the component again at each
        // call, since a view outlives a program replaced under it until it is built again.
        VM::Context* program = &component.GetContext();
        const Strova::Array<u8> data = Bytes(&program, 8);
        // These carry the same script names as the direct forms, so a script reads alike in either
        // domain. They are context bindings because the copies need to know the calling view's
        // context.
        ZoveVM::Detail::WithContext<&InvokeFromUI>(b, VM::kGlobal, "opInvoke", ByValue(b.objectType),
                                                   {self3[0], self3[1], self3[2]}, data.GetView());
        ZoveVM::Detail::WithContext<&SetPropertyFromUI>(b, VM::kGlobal, "SetProperty", ByValue(b.voidType),
                                                        {self3[0], self3[1], self3[2]}, data.GetView());
        ZoveVM::Detail::WithContext<&QueryPropertyFromUI>(b, VM::kGlobal, "QueryProperty", ByValue(b.objectType),
                                                          {self3[0], self3[1]}, data.GetView());
        // Runs once the component type, the globals and the copying natives are in the set, so an
        // installed function can build on them.
        BindViewNames(environment, space);
    }
    // Serves both domains, since no object crosses between contexts when a key is cleared.
    ZoveVM::Detail::Plain<&ClearProperty>(b, VM::kGlobal, "ClearProperty", ByValue(b.voidType), {self3[0], self3[1]});

    Type* properties = b.GetTypeByRTTID(IndexOf<Zove::Param::Properties>());
    Type* set = b.GetTypeByRTTID(IndexOf<Zove::Param::Component>());
    Type* const element[1] = {properties};
    // The array type exists only once its template is instantiated for this element type. Should
    // Properties, the array or the set type be missing, Populate alone is left out and the names
    // bound above stay.
    Type* array = properties ? environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Strova::MakeView("Array")), element)
                             : nullptr;
    if (!array || !set) return;
    u8 data[12];
    Zove::Module* owner = &component.GetModule();
    // An array type without an object class still has an index of its own, used as the fallback.
    const u32 rttid = array->objectClass ? array->objectClass->GetTypeIndex() : array->rttid;
    // Layout: the module pointer in bytes 0 to 7, the array's type index in bytes 8 to 11.
    // Populate reads the pointer at offset 0, so the order matters.
    std::memcpy(data, &owner, 8);
    std::memcpy(data + 8, &rttid, 4);
    ZoveVM::Detail::WithContext<&Populate>(b, Strova::Key("Zove").value, "Populate", ByValue(b.voidType),
                                           {ByValue(set), ByValue(array)}, Strova::ArrayViewOfType<const u8>(data, 12));
}

namespace
{
// The script component reaches these names through its seam.
const bool g_installed = (Tessaline::Engine::Script::InstallNetworkBindings(
                              {&ZoveVM::AquireLibrary, &Bind, &BindContextSpecific}),
                          true);
} // namespace
} // namespace TessalineVM
