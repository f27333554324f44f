/*
 * Describes the native library to the script VM: its constants, object and value types, and
 * functions. Bind first has BindCommon register what both domains need, then adds either the
 * processor part or the module part, handing over the types made so far in CommonTypes. Later
 * registrations name earlier types, so the order matters, and a failed type ends the steps that
 * depend on it. The null objects in Library must exist before Bind runs, because they serve as
 * default values and as the samples in which member offsets are measured.
 */
#include "engine/vm/library.h"

#include "engine/groups/morpher.h"
#include "engine/vm/lfo.h"
#include "engine/vm/modules.h"
#include "engine/vm/parameters.h"
#include "engine/vm/registration.h"
#include "engine/vm/tables.h"
#include "strova/core/debug.h"
#include "strova/core/the.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/log.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/script_events.h"

#include <cstdio>
#include <cstring>

namespace Strova::VM::Detail
{
// Copies a value into another context by writing it to bytes and reading those into a fresh
// object, so the two share only what the type's hooks choose to share. A type lacking any of the
// three hooks gives null, as does a failed create.
Object* BinaryContextCopy(Context* target, Object& value, const Type& type)
{
    if (!type.encode || !type.decode || !type.create) return nullptr;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    type.encode(type, value, encoder);
    Object* made = type.create(target, type);
    if (!made) return nullptr;
    // Set before decoding, so the decode hook already sees the object as one of the target
    // context.
    made->SetContextId(ContextIdOf(target));
    Data::Decoder decoder(bytes.GetView());
    Object* decoded = type.decode(target, type, *made, decoder);
    // LFO::Decode, for one, returns a new object when the one it is given is not a heap LFO. The
    // caller gets whichever object the hook returned.
    if (decoded != made)
    {
        // The hook made an object of its own: the one made here was never handed out.
        Strova::Reference<Object> drop(made);
    }
    return decoded;
}
} // namespace Strova::VM::Detail

namespace ZoveVM
{
using Strova::s32;
using Strova::u32;
using Strova::u8;
using Strova::VM::Detail::Argument;
using Strova::VM::Detail::Bindings;
using Strova::VM::Detail::ByReference;
using Strova::VM::Detail::ByValue;
using Strova::VM::Detail::Member;
using Strova::VM::Detail::Type;
using Strova::VM::Detail::Variable;
using Strova::VM::TBindings;
namespace VM = Strova::VM;

namespace
{
using Strova::Detail::Heap;

// The library's own null objects, made when the library is acquired, in this order, and
// found through NullInstance while it lives.
class Library : public Strova::Object
{
public:
    // The members are constructed before this body runs, so the pointers lead to finished objects.
    Library()
    {
        Strova::Detail::NullInstance<Event>::instance = &nullEvent;
        Strova::Detail::NullInstance<ProcessData>::instance = &nullProcessData;
        Strova::Detail::NullInstance<Parameter>::instance = &nullParameter;
    }
    // The pointers are cleared while the members still exist; the members are destroyed only after
    // this body.
    ~Library() override
    {
        Strova::Detail::NullInstance<Event>::instance = nullptr;
        Strova::Detail::NullInstance<ProcessData>::instance = nullptr;
        Strova::Detail::NullInstance<Parameter>::instance = nullptr;
    }

    Event nullEvent;
    ProcessData nullProcessData;
    Parameter nullParameter;
};

// References to the class records, not copies: binding them reads nothing, so it does not matter
// whether the records have been initialised yet.
const Strova::ObjectClass& kIteratorClass = EventStreamWrapper::Iterator::kObjectType;
const Strova::ObjectClass& kStreamsClass = Streams::kObjectType;
const Strova::ObjectClass& kProcessDataClass = ProcessData::kObjectType;

// The native face of an ObjectRef value: a pointer the value does not own.
template <class T> struct ObjectRef
{
    // The single field makes the value one pointer wide, matching the 8 bytes BindObjectRef
    // registers as its default. T does not affect the layout.
    Strova::Object* object;
};

template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<T>::value); }

// Serves each ObjectRef type, since they share one layout. It hands out the pointer as it is and
// takes no reference.
Strova::Object* CastObjectRef(ObjectRef<void> reference) { return reference.object; }

// The usual create hook for a default-constructible native class; neither the context nor the type
// affects the object.
template <class T> Strova::Object* CreateOf(VM::Context*, const Type&) { return new (Heap()) T(); }
Strova::Object* CreateEventStream(VM::Context*, const Type&) { return new (Heap()) Zove::EventStream(); }

// The event-stream natives in the forms the registry describes.
EventStreamWrapper::Iterator* Begin(Zove::EventStream& stream)
{
    return new (Heap()) EventStreamWrapper::Iterator(stream);
}
// Fills out with the next event for a script's for-each; BindProcessor registers it with Begin as
// the opNext and opBegin pair.
u8 Next(EventStreamWrapper::Iterator& iterator, Strova::Reference<Event, false>& out) { return OpNext(iterator, out); }
s32 StreamID(Zove::EventStream& stream) { return GetID(stream); }
// A script's Access value is a pointer whose default is null, as registered in BindCommon. With
// such a value the insertion does nothing.
void InsertEvent(Zove::EventStream& stream, AccessData* access, Event& event)
{
    if (access) Insert(stream, *access, event);
}
// Like InsertEvent, does nothing for a default Access.
void NotesOff(Zove::EventStream& stream, AccessData* access)
{
    if (access) AllNotesOff(stream, *access);
}
Zove::Core::Stream* StreamAt(Streams& streams, s32 index) { return &streams.OpGet(index); }
s32 StreamCount(Streams& streams) { return streams.GetSize(); }


// Describes a script-visible field by its byte offset, measured in a live object of the native
// class. The field must lie inside that object and within 32767 bytes of its start, since the
// offset is kept in 16 bits. The member's key comes from the name.
Member MakeMember(Bindings& b, const char* name, Type& type, const void* object, const void* field)
{
    b.AquireStaticString(Strova::Array<char>(name));
    const auto offset = static_cast<Strova::s16>(static_cast<const u8*>(field) - static_cast<const u8*>(object));
    return Member{Strova::Key(std::string_view(name)).value,
                  Variable{VM::Detail::TypeReference(&type), Variable::MakeLocation(Variable::kMember, offset)}};
}

// Shortens the registration of a native class. The result can be null, so callers test it before
// they use the type further, or pass it to a helper that does.
Type* ObjectType(Bindings& b, const Strova::ObjectClass& record, u32 space, const char* name, bool nonCircular,
                 bool threadSafe, VM::Detail::CreateFunction create, Strova::Array<Member> members = {})
{
    return b.RegisterObjectType(record, space, Strova::MakeView(name), nonCircular, threadSafe, create, {}, members);
}

// Ignores a null on either side, so a type whose registration failed can be passed straight in.
void SetNull(Bindings& b, Type* type, Strova::Object* null)
{
    if (type && null) b.SetNullObject(*type, *null);
}

// Gives the script type Array of the element, or null when the element type itself is missing.
// Some callers drop the result and want only the type to be instantiated.
Type* ArrayOf(TBindings& environment, Type* element)
{
    if (!element) return nullptr;
    Type* const arguments[1] = {element};
    return environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Strova::MakeView("Array")), arguments);
}

// The value travels through an untyped pointer, so T must be the native form of the script type:
// u8 for uint8Type, for example. A plain int literal passed there would have the wrong size.
template <class T> void Constant(TBindings& environment, Type& type, u32 space, const char* name, T value)
{
    environment.RegisterConstValue(type, space, Strova::MakeView(name), &value);
}

// The bytes of the pointer itself, not of what it points to. They are stored with a bound function
// and read back by DataOf when a script calls it.
Strova::Array<u8> PointerBytes(const void* pointer) { return Detail::BytesOf(pointer); }

// The class chain of a native record includes the component's.
bool IsComponentClass(const Type* type)
{
    // The walk starts at the class itself, so Component counts as well as its descendants. A null
    // type or one without a native class gives false.
    for (const Strova::ObjectClass* c = type ? type->objectClass : nullptr; c; c = c->parent)
        if (c == &Zove::Component::kObjectType) return true;
    return false;
}

// Separately allocated components of the module whose class chain has the record.
template <class F> void ForComponents(Zove::Module& module, const Strova::ObjectClass& record, F&& f)
{
    // Visits in the module's own order. The callback returns true to go on and false to stop,
    // which lets a search end at its first match.
    for (Zove::Component& component : module.GetComponents())
        if (component.IsKindOf(record) && component.IsOnHeap())
            if (!f(component)) return;
}

// Runs a script's QueryComponent. The class to look for and the script type come from the data
// packed by InstantiateQueryComponent: the class at byte 0, the type at byte 8.
Strova::Object* QueryComponentCall(const VM::Detail::ExternalFunction& function, VM::Context& context,
                                   Zove::Module& module, Strova::Key key)
{
    const auto* record = Detail::DataOf<const Strova::ObjectClass*>(function);
    const auto* type = Detail::DataOf<const Type*>(function, 8);
    // Starting from the type's null object means that a script gets an object even when no
    // component matches.
    Strova::Object* found = &VM::Detail::NullOf(&context, *type);
    ForComponents(module, *record, [&](Zove::Component& component) {
        // The key must match as well as the class; the first component that meets both wins.
        if (component.GetKey() != key) return true;
        found = &component;
        return false;
    });
    return found;
}

// Builds a script array of the matching components. Kind picks the array's element form and must
// agree with the flags of arrayType, which QueryComponentsCall sees to.
template <class Kind>
Strova::Object* ListComponents(VM::Context& context, const Type& arrayType, Zove::Module& module,
                               const Strova::ObjectClass& record)
{
    using A = VM::Detail::GenericDynamicArray<Kind>;
    A* array = A::Create(&context, arrayType);
    ForComponents(module, record, [&](Zove::Component& component) {
        // Grows by one for each match. The slot is looked up only afterwards, because growing may
        // move the storage.
        array->Expand(&context, 1);
        auto& slot = array->At(array->size - 1);
        // The new slot already refers to an object, whose reference is given back before the slot
        // is overwritten. The array then takes its own reference to the component.
        slot->ReleaseAtomic();
        slot = &component;
        component.RetainAtomic();
        return true;
    });
    return array;
}

// Runs a script's QueryComponents. Its data differs from that of QueryComponentCall: the second
// pointer is the array type, not the component type.
Strova::Object* QueryComponentsCall(const VM::Detail::ExternalFunction& function, VM::Context& context,
                                    Zove::Module& module)
{
    const auto* record = Detail::DataOf<const Strova::ObjectClass*>(function);
    const auto* arrayType = Detail::DataOf<const Type*>(function, 8);
    // The array exists in two native forms, for elements that can form reference cycles and for
    // those that cannot; the flag on the array type tells which one this is.
    return arrayType->Has(VM::Detail::kTypeNonCircular)
               ? ListComponents<VM::NonCircularObject>(context, *arrayType, module, *record)
               : ListComponents<Strova::Object>(context, *arrayType, module, *record);
}

Type* TypeOf(const Bindings& b, u32 rttid) { return b.GetTypeByRTTID(rttid); }

// Called when a script names a component type for QueryComponent; registers one concrete function
// for that type. Returning early registers nothing, which is how a type that is no component is
// refused.
void InstantiateQueryComponent(TBindings& environment, u32 space, Strova::ArrayViewOfType<const char> name,
                               Strova::ArrayViewOfType<const Argument> templateArguments,
                               Strova::ArrayViewOfType<const Argument>)
{
    if (templateArguments.size != 1) return;
    Type* type = templateArguments[0].type.Get();
    if (!IsComponentClass(type)) return;
    Bindings& b = environment;
    Type* module = TypeOf(b, IndexOf<Zove::Module>());
    if (!module) return;
    // The order is fixed by QueryComponentCall: class pointer first, then the type pointer, 16
    // bytes in all.
    Strova::Array<u8> data = PointerBytes(type->objectClass);
    data.Push(PointerBytes(type).GetView());
    Detail::WithContext<&QueryComponentCall>(b, space, name, ByValue(type), {ByValue(module), ByValue(b.key32Type)},
                                             data.GetView(), false, {ByValue(type)});
}

// The counterpart for whole lists: it also makes sure that the array type exists, and registers a
// function which takes just the module and returns that array.
void InstantiateQueryComponents(TBindings& environment, u32 space, Strova::ArrayViewOfType<const char> name,
                                Strova::ArrayViewOfType<const Argument> templateArguments,
                                Strova::ArrayViewOfType<const Argument> arguments)
{
    if (templateArguments.size != 1 || arguments.size != 1) return;
    Type* type = templateArguments[0].type.Get();
    if (!IsComponentClass(type)) return;
    Bindings& b = environment;
    Type* module = TypeOf(b, IndexOf<Zove::Module>());
    Type* array = ArrayOf(environment, type);
    if (!module || !array) return;
    Strova::Array<u8> data = PointerBytes(type->objectClass);
    // The array type goes in second, where QueryComponentsCall reads it at byte 8.
    data.Push(PointerBytes(array).GetView());
    Detail::WithContext<&QueryComponentsCall>(b, space, name, ByValue(array), {ByValue(module)}, data.GetView(), false,
                                              {ByValue(type)});
}

// Registers what scripts outside the processor domain use: the network, modules, components,
// parameter sets, script-made properties and samples. A failed network, module or transaction type
// ends it early, since later signatures name them.
void BindModules(TBindings& environment, u32 zove, const CommonTypes& common)
{
    Bindings& b = environment;
    // 1-3. The network.
    Type* network = ObjectType(b, Zove::Core::Network::kObjectType, zove, "Network", false, false, &Modules::CreateNetwork);
    if (!network) return;
    VM::Detail::BindFast<&Modules::GetDefaultStream>(b, "GetDefaultStream", zove)->flags |= 1;
    VM::Detail::BindFast<&Modules::GetVariable>(b, "GetVariable", zove)->flags |= 1;
    // 4-7. Modules and their transactions.
    Type* module = ObjectType(b, Zove::Module::kObjectType, zove, "Module", false, false, nullptr);
    Type* transaction = ObjectType(b, Zove::Component::Record::kObjectType, zove, "Transaction", false, false, nullptr);
    if (!module || !transaction) return;
    // Several factories share the name opCreate in this namespace. The last list names the type to
    // be made, in the same place where the component queries pass their template argument.
    Detail::Plain<&Modules::CreateTransaction>(b, zove, "opCreate", ByValue(transaction),
                                               {ByValue(common.component), ByValue(b.stringType)}, false,
                                               {ByValue(transaction)});
    SetNull(b, module, Strova::Detail::NullInstance<Zove::Module>::instance);
    // The VM runs no code that holds a variable of a type without a null value: an unset
    // transaction is the null edit, which records nothing.
    SetNull(b, transaction, Strova::Detail::NullInstance<Zove::Component::Record>::instance);
    // 8-11. The module tree and the for-each over children.
    Detail::Method<&Modules::GetFirstChild>(b, zove, "GetFirstChild");
    Detail::Method<&Modules::GetLastChild>(b, zove, "GetLastChild");
    Detail::Method<&Modules::GetPrev>(b, zove, "GetPrev");
    Detail::Method<&Modules::GetNext>(b, zove, "GetNext");
    Detail::Method<&Modules::GetNumChild>(b, zove, "GetNumChild");
    Detail::Method<&Modules::GetChild>(b, zove, "GetChild");
    Type* iterator = ObjectType(b, VM::Detail::ItemIterator::kObjectType, VM::kGlobal, "ItemIterator@Zove::Module", false,
                                false, &Modules::CreateIterator);
    // A for-each over a module calls opBegin once for the iterator, then opNext, which writes the
    // next child into its by-reference argument and returns a flag. Without the iterator type
    // neither is registered.
    if (iterator)
    {
        Detail::Plain<&Modules::OpBegin>(b, VM::kGlobal, "opBegin", ByValue(iterator), {ByValue(module)});
        Detail::Plain<&Modules::OpNext>(b, VM::kGlobal, "opNext", ByValue(b.uint8Type),
                                        {ByValue(iterator), ByReference(module)});
    }
    // 12-16.
    VM::Detail::BindFast<&Modules::GetNetwork>(b, "GetNetwork", zove)->flags |= 1;
    VM::Detail::BindFast<&Modules::GetClassID>(b, "GetClassID", zove)->flags |= 1;
    // Context bindings: a content program's file access depends on the calling context.
    Detail::WithContext<&Modules::Open>(b, zove, "Open", ByValue(b.uint8Type), {ByValue(module), ByValue(b.stringType)}, {},
                                        true);
    Detail::WithContext<&Modules::Save>(b, zove, "Save", ByValue(b.uint8Type),
                                        {ByValue(module), ByValue(b.stringType), ByValue(b.uint8Type)}, {}, true);
    VM::Detail::BindFast<&Modules::GetFilename>(b, "GetFilename", zove)->flags |= 1;
    // 17-21. Components.
    ArrayOf(environment, common.component);
    // Both queries share this list: QueryComponent takes the module and a key, QueryComponents a
    // view of the first entry only.
    const Argument query[2] = {ByValue(module), ByValue(b.key32Type)};
    environment.RegisterTemplateFunction(zove, "QueryComponent", 1, query, &InstantiateQueryComponent,
                                         VM::Detail::ExternalFunction::kFixed);
    environment.RegisterTemplateFunction(zove, "QueryComponents", 1, Strova::ArrayViewOfType<const Argument>(query, 1),
                                         &InstantiateQueryComponents, VM::Detail::ExternalFunction::kFixed);
    VM::Detail::BindFast<&Modules::EnableComponent>(b, "EnableComponent", zove)->flags |= 1;
    VM::Detail::BindFast<&Modules::DisableComponent>(b, "DisableComponent", zove)->flags |= 1;
    // 22-28. Parameter sets.
    VM::Detail::BindFast<&Parameters::GetSize>(b, "GetSize", zove)->flags |= 1;
    VM::Detail::BindFast<&Parameters::GetID>(b, "GetID", zove)->flags |= 1;
    VM::Detail::BindFast<&Parameters::GetProperties>(b, "GetProperties", zove)->flags |= 1;
    // BindCommon does not treat a missing integral array as a failure, so it is tested here before
    // it is used as the return type.
    if (common.integralArray)
        Detail::WithContext<&Parameters::GetValues>(b, zove, "GetValues", ByValue(common.integralArray),
                                                    {ByValue(common.parameterSet)},
                                                    PointerBytes(common.integralArray).GetView(), true);
    // Lives in the namespace of Properties, not in that of the module functions.
    VM::Detail::BindFast<&Parameters::NormalisedToString>(b, "NormalisedToString", common.properties->GetNamespaceKey())
        ->flags |= 1;
    Detail::Plain<&Parameters::CreateParameter>(b, zove, "opCreate", ByValue(common.parameter),
                                                {ByValue(common.parameterSet), ByValue(b.int32Type)}, false,
                                                {ByValue(common.parameter)});
    // CommonTypes does not receive the monitor type from BindCommon, so it is looked up by its
    // native type index and may be missing.
    Type* monitor = TypeOf(b, IndexOf<Monitor>());
    if (monitor)
        Detail::Plain<&Parameters::CreateMonitor>(b, zove, "opCreate", ByValue(monitor), {ByValue(common.parameterSet)},
                                                  false, {ByValue(monitor)});
    // 29-30. MIDI listeners.
    Type* const signature[2] = {b.voidType, common.event};
    Type* function = environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Strova::MakeView("Fn")), signature);
    if (function)
        Detail::WithContext<&Modules::CreateEventListener>(b, zove, "CreateEventListener", ByValue(b.objectType),
                                                           {ByValue(network), ByValue(function)}, {}, true);
    // 31-34. Properties made by scripts.
    const u32 ps = common.properties->GetNamespaceKey();
    const Argument props = ByValue(common.properties);
    Detail::Plain<&Parameters::CreateReal>(b, ps, "opCreate", props,
                                           {ByValue(b.stringType), ByValue(b.float32Type), ByValue(b.float32Type),
                                            ByValue(b.float32Type), ByValue(b.float32Type)},
                                           false, {props});
    Detail::Plain<&Parameters::CreateInteger>(
        b, ps, "opCreate", props, {ByValue(b.stringType), ByValue(b.int32Type), ByValue(b.int32Type), ByValue(b.int32Type)},
        false, {props});
    // Only this factory needs an array of strings; if that type cannot be made, the others are
    // still registered.
    if (Type* names = ArrayOf(environment, b.stringType))
        Detail::Plain<&Parameters::CreateEnumeration>(b, ps, "opCreate", props,
                                                      {ByValue(b.stringType), ByValue(names), ByValue(b.int32Type)}, false,
                                                      {props});
    Detail::Plain<&Parameters::CreateSwitch>(b, ps, "opCreate", props, {ByValue(b.stringType), ByValue(b.uint8Type)},
                                             false, {props});
    // 35-37. Samples.
    Type* sample = ObjectType(b, DSP::Sample::kObjectType, zove, "Sample", false, false, nullptr);
    if (!sample) return;
    // An unset sample variable needs a null value for the same reason as a transaction.
    SetNull(b, sample, Strova::Detail::NullInstance<DSP::Sample>::instance);
    Detail::Plain<&Modules::CreateSample>(b, zove, "opCreate", ByValue(sample), {ByValue(b.stringType)}, false,
                                          {ByValue(sample)});
    VM::Detail::BindFast<&Modules::GetPath>(b, "GetPath", zove)->flags |= 1;
}

// Registers what a processor's script uses: event iteration, the stream functions, the stream
// lists and the process data. ProcessData comes last because its members are references to
// Streams.
void BindProcessor(TBindings& environment, u32 zove, const CommonTypes& common)
{
    Bindings& b = environment;
    // 1-3. Iteration over an event stream.
    Type* iterator = ObjectType(b, kIteratorClass, zove, "Iterator", false, false, &CreateOf<EventStreamWrapper::Iterator>);
    if (!iterator) return;
    // Both flags are cleared whatever registration derived from the native class.
    iterator->flags &= static_cast<u8>(~(VM::Detail::kTypeNonCircular | VM::Detail::kTypeThreadsafe));
    Detail::Plain<&Begin>(b, zove, "opBegin", ByValue(iterator), {ByValue(common.eventStream)});
    // The event is passed by reference so that Next can replace what the script's variable refers
    // to.
    Detail::Plain<&Next>(b, zove, "opNext", ByValue(b.uint8Type), {ByValue(iterator), ByReference(common.event)});
    // 4-6. The stream functions.
    Detail::Plain<&StreamID>(b, zove, "GetID", ByValue(b.int32Type), {ByValue(common.eventStream)}, true);
    Detail::Plain<&InsertEvent>(b, zove, "Insert", ByValue(b.voidType),
                                {ByValue(common.eventStream), ByValue(common.access), ByValue(common.event)}, true);
    Detail::Plain<&NotesOff>(b, zove, "AllNotesOff", ByValue(b.voidType),
                             {ByValue(common.eventStream), ByValue(common.access)}, true);
    // 7-9. The stream lists of a processor's pins.
    Type* streams = ObjectType(b, kStreamsClass, zove, "Streams", true, false, &CreateOf<Streams>);
    if (!streams) return;
    // The type has a create hook, yet is marked as neither default-constructible nor assignable.
    // Scripts reach the lists through the inputs and outputs of ProcessData.
    streams->flags &= static_cast<u8>(~(VM::Detail::kTypeDefaultCtr | VM::Detail::kTypeAssignable));
    // The reference type is needed for the members below: a ProcessData field holds a pointer to
    // its list and does not own it.
    Type* reference = BindObjectRef(environment, *streams, kStreamsClass, Streams::Null());
    Detail::Plain<&StreamAt>(b, zove, "opGet", ByValue(common.stream), {ByValue(streams), ByValue(b.int32Type)}, true);
    Detail::Plain<&StreamCount>(b, zove, "GetSize", ByValue(b.int32Type), {ByValue(streams)}, true);
    // 10. The process data, shared across the processor's contexts.
    if (!reference) return;
    // Used as the sample object for the two offsets, so the library must already be acquired when
    // this runs.
    ProcessData& null = *Strova::Detail::NullInstance<ProcessData>::instance;
    Strova::Array<Member> members;
    members.Push(MakeMember(b, "inputs", *reference, &null, &null.inputs));
    members.Push(MakeMember(b, "outputs", *reference, &null, &null.outputs));
    Type* data = ObjectType(b, kProcessDataClass, zove, "ProcessData", true, true, &CreateOf<ProcessData>, std::move(members));
    // Cleared after registration, and only if the type could be made.
    if (data) data->flags &= static_cast<u8>(~VM::Detail::kTypeAssignable);
}
} // namespace

// The caller must keep the result for as long as the null objects are needed, and must obtain it
// before Bind, which dereferences them.
Strova::Reference<Strova::Object> AquireLibrary()
{
    return Strova::Reference<Strova::Object>(&Strova::Detail::The<Library>::Acquire());
}

// Registers a value type that points to an object of the given type without owning it. Its name is
// built from the type's, so Streams gives ObjectRef@Streams. The native record selects the type
// index: Streams has one and any other record gets that of Properties, so a third kind of
// reference would need a case of its own.
Type* BindObjectRef(TBindings& environment, Type& type, const Strova::ObjectClass& native, Strova::Object& null)
{
    Bindings& b = environment;
    Strova::Array<char> name("ObjectRef@");
    name.Push(type.name);
    const Strova::ArrayViewOfType<const char> text = b.AquireStaticString(std::move(name));
    // The default value is the address of the null object, not a null pointer, so an unset
    // reference still leads to an object.
    Strova::Object* pointer = &null;
    u8 bytes[8];
    // Copies the pointer's own 8 bytes, since the registration takes the default value as raw
    // bytes.
    std::memcpy(bytes, &pointer, 8);
    Strova::Array<Member> none;
    // One native face per referenced record, so two ObjectRef types never share an index.
    const u32 rttid = native.GetTypeIndex() == IndexOf<Streams>() ? IndexOf<ObjectRef<Streams>>()
                                                                  : IndexOf<ObjectRef<Zove::Param::Properties>>();
    Type* made = b.RegisterValueType(rttid, type.GetNamespaceKey(), text, Strova::ArrayViewOfType<const u8>(bytes, 8), none);
    if (!made) return nullptr;
    made->flags &= static_cast<u8>(~VM::Detail::kTypeAssignable);
    // Lets a script turn the reference into the object type itself; CastObjectRef just returns the
    // stored pointer.
    Detail::Plain<&CastObjectRef>(b, VM::kGlobal, "opCast", ByValue(&type), {ByValue(made)}, false, {ByValue(&type)});
    return made;
}

// Registers the types and functions both domains share and returns those that later steps need. On
// a failure it returns what it has so far; a null parameter field tells Bind to go no further.
// Failures after that field is set, in the tables or readers, do not hold Bind back.
CommonTypes BindCommon(Domain, TBindings& environment, u32 zove)
{
    Bindings& b = environment;
    CommonTypes t;
    // 1-9. Constants.
    Constant(environment, *b.key32Type, zove, "kParameterSetTypeID", Zove::Param::Component::kClassID.value);
    // The values are not in numeric order: after-touch is 3 and release is 4. They are u8 because
    // Constant passes them on as the native form of uint8Type.
    const struct
    {
        const char* name;
        u8 value;
    } events[] = {{"kEventTypeNull", 0},           {"kEventTypeClock", 1},
                  {"kEventTypeControlTrigger", 2}, {"kEventTypeControlRelease", 4},
                  {"kEventTypeControlChoke", 5},   {"kEventTypeControlAfterTouch", 3},
                  {"kEventTypeControlController", 6}, {"kEventTypeControlProgramChange", 7}};
    for (const auto& e : events)
        Constant(environment, *b.uint8Type, zove, e.name, e.value);
    // 10-14. Streams and events.
    t.stream = ObjectType(b, Zove::Core::Stream::kObjectType, zove, "Stream", true, true, nullptr);
    SetNull(b, t.stream, Strova::Detail::NullInstance<Zove::Core::Stream>::instance);
    t.eventStream = ObjectType(b, Zove::EventStream::kObjectType, zove, "EventStream", true, true, &CreateEventStream);
    // A failed cast gives the null stream: one that takes nothing, as a pin that is not there.
    SetNull(b, t.eventStream, &NoStream());
    // The null event serves twice: its fields give the member offsets, and it becomes the value of
    // an unset event variable.
    Event& event = *Strova::Detail::NullInstance<Event>::instance;
    Strova::Array<Member> members;
    members.Push(MakeMember(b, "portidx", *b.uint8Type, &event, &event.portidx));
    members.Push(MakeMember(b, "type", *b.uint8Type, &event, &event.type));
    members.Push(MakeMember(b, "position", *b.int32Type, &event, &event.position));
    members.Push(MakeMember(b, "packetid", *b.int32Type, &event, &event.packetid));
    members.Push(MakeMember(b, "ivalue", *b.int32Type, &event, &event.ivalue));
    members.Push(MakeMember(b, "fvalue", *b.float32Type, &event, &event.fvalue));
    t.event = ObjectType(b, Event::kObjectType, zove, "Event", true, false, &CreateOf<Event>, std::move(members));
    SetNull(b, t.event, &event);
    // Eight zero bytes make a null pointer, the default Access for which InsertEvent and NotesOff
    // do nothing.
    static constexpr u8 kNoAccess[8] = {};
    Strova::Array<Member> none;
    t.access = b.RegisterValueType(IndexOf<AccessData>(), zove, "Access", Strova::ArrayViewOfType<const u8>(kNoAccess, 8), none);
    if (t.access) t.access->flags &= static_cast<u8>(~VM::Detail::kTypeAssignable);
    // Makes the array type for events exist; the result is not kept.
    ArrayOf(environment, t.event);
    // 15-17. Values and components.
    static constexpr u8 kZero[4] = {};
    t.integral = b.RegisterValueType(IndexOf<DSP::Integral32>(), zove, "Integral", Strova::ArrayViewOfType<const u8>(kZero, 4), none);
    // Left out of the failure check further down, so it can be null in the returned set.
    t.integralArray = ArrayOf(environment, t.integral);
    Zove::Component& nullComponent = *Strova::Detail::NullInstance<Zove::Component>::instance;
    Strova::Array<Member> id;
    // The offset is measured from the address the accessor returns for the key inside the null
    // component.
    id.Push(MakeMember(b, "id", *b.key32Type, &nullComponent, nullComponent.GetKeyAddress()));
    t.component = ObjectType(b, Zove::Component::kObjectType, zove, "Component", false, false, nullptr, std::move(id));
    // Clears both flags whatever registration derived, as for the event iterator.
    if (t.component) t.component->flags &= static_cast<u8>(~(VM::Detail::kTypeNonCircular | VM::Detail::kTypeThreadsafe));
    SetNull(b, t.component, &nullComponent);
    // 18-22. Parameter sets and their properties.
    t.parameterSet = ObjectType(b, Zove::Param::Component::kObjectType, zove, "ParameterSet", true, false, nullptr);
    SetNull(b, t.parameterSet, Strova::Detail::NullInstance<Zove::Param::Component>::instance);
    // Properties is registered inside this namespace, so that its script name sits below that of
    // ParameterSet.
    const u32 ps = environment.RegisterNamespace(Strova::Array<char>("Zove::ParameterSet"));
    t.properties = ObjectType(b, Zove::Param::Properties::kObjectType, ps, "Properties", true, false,
                              &CreateOf<Zove::Param::Properties>);
    // The steps after this dereference the properties type and use the others in signatures, so
    // one missing type ends the registration here. The parameter field is still null at this
    // point.
    if (!t.stream || !t.eventStream || !t.event || !t.access || !t.integral || !t.component || !t.parameterSet ||
        !t.properties)
        return t;
    Zove::Param::Properties& nullProperties = *Strova::Detail::NullInstance<Zove::Param::Properties>::instance;
    // The null properties object is also the default target of the reference type that a
    // parameter's properties member uses.
    Type* propertiesRef = BindObjectRef(environment, *t.properties, Zove::Param::Properties::kObjectType, nullProperties);
    SetNull(b, t.properties, &nullProperties);
    VM::Detail::BindFast<&Parameters::GetLabel>(b, "GetLabel", ps)->flags |= 1;
    // 23-27. Parameters and monitors.
    Parameter& nullParameter = *Strova::Detail::NullInstance<Parameter>::instance;
    Strova::Array<Member> property;
    // Without the reference type the parameter is still registered, only without its properties
    // member.
    if (propertiesRef) property.Push(MakeMember(b, "properties", *propertiesRef, &nullParameter, &nullParameter.properties));
    t.parameter = ObjectType(b, Parameter::kObjectType, zove, "Parameter", true, true, &CreateOf<Parameter>, std::move(property));
    if (!t.parameter) return t;
    VM::Detail::BindFast<&Parameters::GetNormalised>(b, "GetNormalised", zove)->flags |= 1;
    VM::Detail::BindFast<&Parameters::SetNormalised>(b, "SetNormalised", zove)->flags |= 1;
    // The monitor type is not stored in the result; a failure here costs only the monitor and its
    // Poll function.
    if (ObjectType(b, Monitor::kObjectType, zove, "Monitor", true, true, &CreateOf<Monitor>))
        VM::Detail::BindFast<&Parameters::Poll>(b, "Poll", zove)->flags |= 1;
    // 28-35. Tables.
    Type* table = ObjectType(b, DSP::Table::kObjectType, zove, "Table", true, false, &Tables::Create);
    if (!table) return t;
    // Makes a table from another table: opCreate with the table as its one argument.
    Detail::Plain<&Tables::Copy>(b, zove, "opCreate", ByValue(table), {ByValue(table)}, false, {ByValue(table)});
    VM::Detail::BindFast<&Tables::SetLength>(b, "SetLength", zove)->flags |= 1;
    VM::Detail::BindFast<&Tables::GetLength>(b, "GetLength", zove)->flags |= 1;
    VM::Detail::BindFast<&Tables::Clear>(b, "Clear", zove)->flags |= 1;
    VM::Detail::BindFast<&Tables::ClearRange>(b, "ClearRange", zove)->flags |= 1;
    VM::Detail::BindFast<&Tables::SetValue>(b, "SetValue", zove)->flags |= 1;
    // With the create hook given at registration, these complete the three hooks BinaryContextCopy
    // requires. It is set as the thread-safe copy, so such a copy goes through the stored form.
    table->encode = &Tables::Encode;
    table->decode = &Tables::Decode;
    table->threadSafeCopy = &VM::Detail::BinaryContextCopy;
    // 36-39. Readers.
    const u32 tables = environment.RegisterNamespace(Strova::Array<char>("Zove::Table"));
    Type* reader = ObjectType(b, TableReader::kObjectType, tables, "Reader", true, true, &Tables::CreateReader);
    if (!reader) return t;
    // This form takes the table to read and a flag; CreateReader, given at registration, is the
    // hook without arguments.
    Detail::Plain<&Tables::MakeReader>(b, tables, "opCreate", ByValue(reader), {ByValue(table), ByValue(b.uint8Type)},
                                       false, {ByValue(reader)});
    VM::Detail::BindFast<&Tables::Read>(b, "Read", tables)->flags |= 1;
    return t;
}

// The entry point: registers the shared part, then exactly one of the two domain parts, and logs
// the time taken in seconds. If the shared part stopped before the parameter type, neither domain
// part is added, since both rely on the types in common.
void Bind(Domain domain, TBindings& environment)
{
    const double start = Strova::Debug::Detail::GetHighResTime();
    const u32 zove = environment.RegisterNamespace(Strova::Array<char>("Zove"));
    const CommonTypes common = BindCommon(domain, environment, zove);
    if (common.parameter)
    {
        // A test of one bit: any domain with the processor bit set gets the processor part,
        // whatever other bits it has.
        if (domain & kProcessorDomain)
            BindProcessor(environment, zove, common);
        else
            BindModules(environment, zove, common);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", Strova::Debug::Detail::GetHighResTime() - start);
    Strova::Debug::Print(VM::log, "Bind Zove", static_cast<const char*>(seconds));
}
} // namespace ZoveVM
