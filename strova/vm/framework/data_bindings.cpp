/*
 * Gives scripts the map type "Dynamic" with typed entries, iterators and literals, and the packing
 * of values into byte arrays and their hex text. Bind registers the names; for a call with new
 * types an Instantiate function checks them and registers a native whose user bytes carry the
 * types, and the native reads them back when it runs. A native finds its arguments packed at the
 * top of the context's value stack, releases the objects passed by value and leaves its result
 * where the arguments began. Entries are filed under the stored type's id and a key together, so
 * entries of different types can share a key.
 */
#include "strova/vm/framework/data_bindings.h"

#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"
#include "strova/data/hex.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/log.h"
#include "strova/vm/names.h"
#include "strova/vm/string.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Strova::DataVM
{
namespace
{
using namespace VM::Detail;
using VM::Context;
using VM::kGlobal;
using VM::MakeKey;

// A script-made Dynamic: tracked by its context, whose teardown empties it.
class Dynamic : public Data::Dynamic
{
public:
    // Hands back the handle that Create got, so that the context's teardown no longer reaches for
    // a map that is gone.
    ~Dynamic() override { GetContextLink().untrack(tracking); }

    static Object* Create(Context* context, const Type& type)
    {
        // No reference is taken for the caller: CreateMap, for one, retains the map before leaving
        // it on the stack.
        auto* made = new (*Strova::Detail::kStandardAllocator) Dynamic();
        made->m_class = type.objectClass;
        made->SetContextId(ContextIdOf(context));
        made->tracking = GetContextLink().track(context, *made);
        return made;
    }

    void* tracking = nullptr;
};

// Copies instead of dereferencing, because the stack is packed without padding: in SetEntry an
// object's pointer lies 12 bytes into the frame, off its natural alignment.
template <class T> T Read(const u8* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}
template <class T> void Write(u8* at, const T& value) { std::memcpy(at, &value, sizeof(T)); }

// What an instantiated native needs of its types, carried in its record's user bytes.
struct Shape
{
    Type* type = nullptr;     // the element's script type (object) or value type
    Type* storage = nullptr;  // what is stored: the type itself or its box
    u32 offset = 0;           // the value's byte position in a box
    u32 count = 0;            // argument count where it matters
};
// The view points at the caller's shape and ends with it. Shape has to stay plain data, since it
// travels as raw bytes and comes back through ShapeOf.
ArrayViewOfType<const u8> BytesOfShape(const Shape& shape)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&shape), sizeof shape);
}
Shape ShapeOf(const ExternalFunction& function) { return Read<Shape>(function.userData.GetData()); }

// The box of a value type: its "ObjectOf" instance, made on the first request.
Type* BoxOf(VM::TBindings& environment, Type& value)
{
    Bindings& b = environment;
    Type* const arguments[1] = {&value};
    const ArrayViewOfType<Type* const> list(arguments, 1);
    // The instance's full name, template and argument together, is hashed for the lookup, so a
    // type asked for twice gives the same box type and with it the same id in the map's addresses.
    const Array<char> name = MakeTemplateName(environment, "ObjectOf", list);
    if (Type* found = b.SearchType(MakeKey(kGlobal, Djb2(std::string_view(name.GetData(), name.GetSize())))))
        return found;
    return environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("ObjectOf")), list);
}

u32 ValueOffsetOf(const Type& box)
{
    for (const Member& member : box.members)
        if (member.nameKey == Djb2("value")) return static_cast<u32>(member.variable.GetOffset());
    return 0;
}

// The shape of an element type: objects are stored as they are, values in their box.
bool MakeShape(VM::TBindings& environment, Type* type, Shape& shape)
{
    // On false the Instantiate functions register nothing. The offset stays 0 for objects, which
    // are stored as they are.
    if (!type) return false;
    shape.type = type;
    if (type->IsObjectType())
    {
        shape.storage = type;
        return true;
    }
    shape.storage = BoxOf(environment, *type);
    if (!shape.storage) return false;
    shape.offset = ValueOffsetOf(*shape.storage);
    return true;
}

Data::Dynamic& DynamicAt(const u8* at) { return *Read<Data::Dynamic*>(at); }
// The stored type's id fills the upper 32 bits and the key the lower, which Iterator takes apart
// again: id 7 with key 100 is 7 * 4294967296 + 100 = 30064771172. A value type goes under the id
// of its box.
Address AddressOf(const Shape& shape, const u8* keyAt) { return Address(shape.storage->rttid, Key(Read<u32>(keyAt))); }

// A new box of the value, one reference for the caller.
Object* MakeBox(Context* context, const Shape& shape, const u8* value)
{
    Object* box = shape.storage->create(context, *shape.storage);
    box->SetContextId(ContextIdOf(context));
    // Copies the type's size and not its stackSize, which may be larger and would run past the
    // value.
    std::memcpy(reinterpret_cast<u8*>(box) + shape.offset, value, shape.type->size);
    return box;
}

void StoreEntry(Data::Dynamic& d, Address address, Object& object)
{
    // The null map is one object shared by those who hold no map, so a write to it is dropped;
    // once stored, the entry would show up for all of them.
    if (&d == Strova::Detail::NullInstance<Data::Dynamic>::instance) return;
    Reference<Object> reference(&object);
    d.OnStoreObject(address, std::move(reference));
}

// (d, key, value)
void SetEntry(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Shape shape = ShapeOf(function);
    const u32 width = shape.type->IsObjectType() ? 8 : shape.type->stackSize;
    // The map's pointer takes 8 bytes and the key 4, then comes the value: with a 4-byte number
    // the frame is 16 bytes, the map at 0, the key at 8 and the value at 12.
    const u32 base = stack.GetSize() - 12 - width;
    u8* at = stack.GetData() + base;
    Data::Dynamic& d = DynamicAt(at);
    if (shape.type->IsObjectType())
    {
        Object* value = Read<Object*>(at + 12);
        StoreEntry(d, AddressOf(shape, at + 8), *value);
        value->ReleaseAtomic();
    }
    else
    {
        Reference<Object> box(MakeBox(&context, shape, at + 12));
        StoreEntry(d, AddressOf(shape, at + 8), *box.GetObject());
    }
    stack.SetSizeForOverwrite(base);
    // Comes last, since this may be the final reference to the map.
    d.ReleaseAtomic();
}

struct MakeContext
{
    Context* context;
    Type* type;
};
Object& CreateFor(void* data)
{
    const MakeContext& make = *static_cast<MakeContext*>(data);
    Object* made = make.type->create(make.context, *make.type);
    made->SetContextId(ContextIdOf(make.context));
    return *made;
}

// (d, key) -> T: a missing entry is made with T's (or its box's) default and stored.
void GetEntry(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Shape shape = ShapeOf(function);
    const u32 base = stack.GetSize() - 12;
    u8* at = stack.GetData() + base;
    Data::Dynamic& d = DynamicAt(at);
    MakeContext make{&context, shape.storage};
    Object& entry = d.Aquire(AddressOf(shape, at + 8), &CreateFor, &make);
    // The shared empty map keeps nothing: the entry is then the caller's alone.
    Reference<Object> hold(&entry);
    if (shape.type->IsObjectType())
    {
        // The result gets a reference of its own, as releasing the argument below may destroy the
        // map and the entry with it.
        entry.RetainAtomic();
        stack.SetSizeForOverwrite(base + 8);
        Write(stack.GetData() + base, &entry);
    }
    else
    {
        // Starts as zeros because stackSize bytes go out while only size bytes come from the box,
        // so that padding is defined.
        u8 value[64] = {};
        std::memcpy(value, reinterpret_cast<const u8*>(&entry) + shape.offset, shape.type->size);
        stack.SetSizeForOverwrite(base + shape.type->stackSize);
        // The data pointer is fetched again, since a value above 12 bytes makes the stack grow,
        // which can move it.
        std::memcpy(stack.GetData() + base, value, shape.type->stackSize);
    }
    d.ReleaseAtomic();
}

// (d, key) -> T or T's null object; (d, key, fallback) -> the entry or the fallback.
void QueryEntry(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Shape shape = ShapeOf(function);
    const bool withFallback = shape.count == 3;
    const u32 base = stack.GetSize() - 12 - (withFallback ? 8 : 0);
    u8* at = stack.GetData() + base;
    Data::Dynamic& d = DynamicAt(at);
    Object* found = nullptr;
    // found stays null when the address has no entry; unlike GetEntry, a query adds nothing to the
    // map.
    d.OnQueryObject(AddressOf(shape, at + 8), found);
    Object* fallback = withFallback ? Read<Object*>(at + 12) : &NullOf(&context, *shape.type);
    Object* result = found ? found : fallback;
    // Retained before anything is released: the fallback may be the result itself, and a found
    // entry may be held by the map alone.
    result->RetainAtomic();
    if (withFallback) fallback->ReleaseAtomic();
    stack.SetSizeForOverwrite(base + 8);
    Write(stack.GetData() + base, result);
    d.ReleaseAtomic();
}

// (d) removes every entry of the type; (d, key) the one entry.
void ClearEntries(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Shape shape = ShapeOf(function);
    const u32 base = stack.GetSize() - (shape.count == 2 ? 12 : 8);
    u8* at = stack.GetData() + base;
    Data::Dynamic& d = DynamicAt(at);
    // With a key one address goes; without one, each entry under the stored type's id, which for a
    // value type is its box's.
    if (shape.count == 2)
        d.OnRemoveObject(AddressOf(shape, at + 8));
    else
        d.RemoveAll(shape.storage->rttid);
    stack.SetSizeForOverwrite(base);
    d.ReleaseAtomic();
}

Type* TypeOf(const Argument& argument) { return argument.type.Get(); }

void Register(VM::TBindings& environment, NativeEntry entry, const char* name, Type* result,
              ArrayViewOfType<const Argument> arguments, ArrayViewOfType<const Argument> templates, const Shape& shape)
{
    Bindings& b = environment;
    b.RegisterFunction(false, entry, kGlobal, b.AquireStaticString(Array<char>(name)), ExternalFunction::kFixed,
                       ByValue(result), arguments, templates, BytesOfShape(shape));
}

// The explicit template argument of a call, or null.
Type* TemplateArgument(ArrayViewOfType<const Argument> templateArguments)
{
    return templateArguments.size == 1 ? TypeOf(templateArguments[0]) : nullptr;
}

void InstantiateClear(VM::TBindings& environment, u32, ArrayViewOfType<const char>,
                      ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments)
{
    Bindings& b = environment;
    Shape shape;
    // Returning without a registration is how the Instantiate functions refuse a call. Here the
    // type must be given explicitly, as neither the map nor the key tells it.
    if (arguments.size < 1 || arguments.size > 2 || !MakeShape(environment, TemplateArgument(templateArguments), shape))
        return;
    shape.count = arguments.size;
    const Argument list[2] = {ByValue(TypeOf(arguments[0])), ByValue(b.key32Type)};
    const Argument templ[1] = {ByValue(shape.type)};
    Register(environment, EntryOf(&ClearEntries), "Clear", b.voidType, ArrayViewOfType<const Argument>(list, arguments.size),
             templ, shape);
}

void InstantiateSet(VM::TBindings& environment, u32, ArrayViewOfType<const char>, ArrayViewOfType<const Argument>,
                    ArrayViewOfType<const Argument> arguments)
{
    Bindings& b = environment;
    Shape shape;
    if (arguments.size != 3 || !MakeShape(environment, TypeOf(arguments[2]), shape)) return;
    const Argument list[3] = {ByValue(TypeOf(arguments[0])), ByValue(b.key32Type), ByValue(shape.type)};
    Register(environment, EntryOf(&SetEntry), "opSet", b.voidType, list, {}, shape);
}

void InstantiateGet(VM::TBindings& environment, u32, ArrayViewOfType<const char>,
                    ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments)
{
    Bindings& b = environment;
    Shape shape;
    if (arguments.size != 2 || !MakeShape(environment, TemplateArgument(templateArguments), shape)) return;
    // Reading makes a missing entry, so a type that cannot be created is refused here and GetEntry
    // can rely on create. For a value type it is the box that counts.
    if (!shape.storage->create) return;
    const Argument list[2] = {ByValue(TypeOf(arguments[0])), ByValue(b.key32Type)};
    const Argument templ[1] = {ByValue(shape.type)};
    Register(environment, EntryOf(&GetEntry), "opGet", shape.type, list, templ, shape);
}

void InstantiateQuery(VM::TBindings& environment, u32, ArrayViewOfType<const char>,
                      ArrayViewOfType<const Argument> templateArguments, ArrayViewOfType<const Argument> arguments)
{
    Bindings& b = environment;
    Shape shape;
    if (arguments.size == 3)
    {
        if (templateArguments.size > 1) return;
        // With a fallback the type is the fallback's, even when a template argument is written as
        // well; without one the template argument has to name it.
        shape.type = shape.storage = TypeOf(arguments[2]);
    }
    else if (arguments.size == 2)
        shape.type = shape.storage = TemplateArgument(templateArguments);
    // Objects only: QueryEntry answers with a pointer, so storage is the type itself and nothing
    // is boxed.
    if (!shape.type || !shape.type->IsObjectType()) return;
    shape.count = arguments.size;
    const Argument list[3] = {ByValue(TypeOf(arguments[0])), ByValue(b.key32Type), ByValue(shape.type)};
    const Argument templ[1] = {ByValue(shape.type)};
    Register(environment, EntryOf(&QueryEntry), "Query", shape.type, ArrayViewOfType<const Argument>(list, arguments.size),
             ArrayViewOfType<const Argument>(templ, templateArguments.size), shape);
}

// The maps this thread is copying, outermost first, each beside its copy: a map met again on
// the way down gets its copy, so a map that holds itself copies as one instead of without end.
thread_local std::vector<std::pair<const Object*, Object*>> t_copying;

// Every entry whose type the destination knows and may receive; the rest is left out.
Object* CopyDynamic(Context* target, Object& object, const Type& type)
{
    // For a map A that holds B, which holds A, the list grows to A and B, and the second meeting
    // with A returns its unfinished copy, so the copies form the same ring. A map met twice side
    // by side is copied twice, being off the list in between.
    for (const auto& [original, made] : t_copying)
        if (original == &object) return made;
    Data::Dynamic& source = static_cast<Data::Dynamic&>(object);
    auto* copy = static_cast<Data::Dynamic*>(type.create(target, type));
    // Entered before the entries are copied, or the search above could not find it on the way
    // down.
    t_copying.emplace_back(&object, copy);
    // Takes the map off the list on each way out; nested copies have removed theirs by then, so
    // the last element is this one.
    struct Leave
    {
        ~Leave() { t_copying.pop_back(); }
    } leave;
    // Without a target there are no bindings, so no value finds its type and the copy comes out
    // empty, with a warning for each entry.
    const Bindings* bindings = target ? &target->GetExecutable().GetBindings() : nullptr;
    const Data::Dynamic::Entries& entries = source.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        Object* value = entries.GetValue(i).GetObject();
        const u32 index = value ? value->GetClass().GetTypeIndex() : 0;
        Type* valueType = bindings ? bindings->GetTypeByRTTID(index) : nullptr;
        // The value's own type does the copying, so a Dynamic inside a Dynamic comes back to this
        // function.
        Object* copied = valueType ? valueType->threadSafeCopy(target, *value, *valueType) : nullptr;
        if (!copied)
        {
            Debug::Print(VM::log, Debug::kLogWarning, "cross-context copy failed");
            continue;
        }
        Reference<Object> reference(copied);
        copy->OnStoreObject(entries.GetKey(i), std::move(reference));
    }
    return copy;
}

// A foreach over the entries of one type: the addresses present at "opBegin", in order.
class Iterator : public Object
{
public:
    // current starts as the type's null object and not as a null pointer, so NextObject can retain
    // it even for an empty map.
    Iterator(Data::Dynamic& map, Object& nullValue) : dynamic(&map), null(&nullValue), current(&nullValue) {}

    static Object* CreateNull(Context*, const Type& type)
    {
        // An iterator over the shared null map: its flag is 0, so a foreach over it ends at once.
        auto* made = new (*Strova::Detail::kStandardAllocator)
            Iterator(*Strova::Detail::NullInstance<Data::Dynamic>::instance, Strova::Detail::gNullObject);
        made->m_class = type.objectClass;
        return made;
    }

    // The entry at the cursor becomes the current one.
    void Step()
    {
        flag = cursor < snapshot.GetSize() ? 1 : 0;
        if (!flag) return;
        const Address address(snapshot[cursor++]);
        key = static_cast<u32>(address.value);
        // The value is looked up now and not at opBegin: an entry replaced during the loop shows
        // its new value, a removed one the null object, and an address added later is not visited.
        Object* found = nullptr;
        dynamic->OnQueryObject(address, found);
        current = Reference<Object>(found ? found : null.GetObject());
    }

    // (d) -> iterator
    static void Begin(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        const Shape shape = ShapeOf(function);
        const u32 base = stack.GetSize() - 8;
        Data::Dynamic& d = DynamicAt(stack.GetData() + base);
        auto* iterator = new (*Strova::Detail::kStandardAllocator) Iterator(d, NullOf(&context, *shape.type));
        iterator->m_class = function.result.type->objectClass;
        iterator->SetContextId(ContextIdOf(&context));
        const Data::Dynamic::Entries& entries = d.GetEntries();
        for (u32 i = 0; i < entries.GetSize(); ++i)
            if (static_cast<u32>(entries.GetKey(i).value >> 32) == shape.storage->rttid)
                iterator->snapshot.Push(entries.GetKey(i).value);
        // The iterator is kept one entry ahead of the loop. With two entries this step loads the
        // first; opNext then returns 1 and the first, 1 and the second, and at the third call 0.
        iterator->Step();
        iterator->RetainAtomic();
        Write(stack.GetData() + base, static_cast<Object*>(iterator));
        // The iterator holds the map by its own reference by now, so the argument's can go. The
        // stack keeps its size, one pointer replacing another.
        d.ReleaseAtomic();
    }

    // (iterator, &key, &value) -> UInt8: hands over the current entry, then steps.
    static void NextObject(const ExternalFunction&, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        const u32 base = stack.GetSize() - 24;
        const u8* at = stack.GetData() + base;
        Iterator& iterator = *Read<Iterator*>(at);
        Write(Read<u8*>(at + 8), iterator.key);
        Object** slot = Read<Object**>(at + 16);
        Object* value = iterator.current.GetObject();
        // Retained before the old value is released, because the variable may already hold this
        // very object.
        value->RetainAtomic();
        (*slot)->ReleaseAtomic();
        *slot = value;
        // Saved before Step overwrites the flag with that of the following entry.
        const u8 result = iterator.flag;
        iterator.Step();
        iterator.ReleaseAtomic();
        stack.SetSizeForOverwrite(base + 1);
        stack.GetData()[base] = result;
    }

    Reference<Data::Dynamic> dynamic;
    Reference<Object> null;
    Array<u64> snapshot;
    u32 cursor = 0;
    u32 key = 5381;
    Reference<Object> current;
    u8 flag = 0;
};

void InstantiateIterator(VM::TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<Type* const> arguments)
{
    Bindings& b = environment;
    // Entries of value types are not walked: NextObject writes an object pointer into the loop's
    // variable.
    if (arguments.size != 1 || !arguments[0]->IsObjectType()) return;
    Type* dynamic = b.SearchType(MakeKey(kGlobal, Djb2("Dynamic")));
    if (!dynamic) return;
    Shape shape;
    shape.type = shape.storage = arguments[0];
    const ObjectClass& record = b.AquireObjectRTTI(Object::kObjectType, MakeKey(namespaceKey, Djb2(std::string_view(name.data, name.size))),
                                                   namespaceKey, name);
    Array<Member> none;
    Type* iterator = b.RegisterObjectType(record, namespaceKey, name, false, false, &Iterator::CreateNull, {}, none);
    if (!iterator) return;
    const Argument begin[1] = {ByValue(dynamic)};
    const Argument next[3] = {ByValue(iterator), ByReference(b.key32Type), ByReference(shape.type)};
    const Argument templ[1] = {ByValue(shape.type)};
    b.RegisterFunction(false, EntryOf(&Iterator::Begin), kGlobal, "opBegin", ExternalFunction::kFixed, ByValue(iterator),
                       begin, templ, BytesOfShape(shape));
    b.RegisterFunction(false, EntryOf(&Iterator::NextObject), kGlobal, "opNext", ExternalFunction::kFixed,
                       ByValue(b.uint8Type), next, templ, BytesOfShape(shape));
}

// A literal of (key, value) pairs: the user bytes list each pair's value and storage type.
struct Pairs
{
    u32 count = 0;
    Shape shapes[16];
};

void CreateMap(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Pairs pairs = Read<Pairs>(function.userData.GetData());
    // Finds each pair's place first, as the pairs are packed front to back but stored backwards.
    // An object followed by a 4-byte number gives offsets 0 and 12 and a width of 20.
    u32 width = 0;
    u32 offsets[16];
    for (u32 i = 0; i < pairs.count; ++i)
    {
        offsets[i] = width;
        width += 4 + (pairs.shapes[i].type->IsObjectType() ? 8 : pairs.shapes[i].type->stackSize);
    }
    const u32 base = stack.GetSize() - width;
    const u8* at = stack.GetData() + base;
    Object* made = Dynamic::Create(&context, *function.result.type);
    Data::Dynamic& d = static_cast<Data::Dynamic&>(*made);
    // The first pair is stored last, so a repeated key keeps its first value.
    for (u32 i = pairs.count; i-- > 0;)
    {
        const Shape& shape = pairs.shapes[i];
        const u8* pair = at + offsets[i];
        if (shape.type->IsObjectType())
        {
            Object* value = Read<Object*>(pair + 4);
            StoreEntry(d, AddressOf(shape, pair), *value);
            value->ReleaseAtomic();
        }
        else
        {
            Reference<Object> box(MakeBox(&context, shape, pair + 4));
            StoreEntry(d, AddressOf(shape, pair), *box.GetObject());
        }
    }
    made->RetainAtomic();
    // A single pair with a 1-byte value fills just 5 bytes, so the 8-byte result can make the
    // stack grow; the old pointer is not used after this and GetData is called again.
    stack.SetSizeForOverwrite(base + 8);
    Write(stack.GetData() + base, made);
}

void InstantiateCreateMap(VM::TBindings& environment, u32, ArrayViewOfType<const char>, ArrayViewOfType<const Argument>,
                          ArrayViewOfType<const Argument> arguments)
{
    Bindings& b = environment;
    Type* dynamic = b.SearchType(MakeKey(kGlobal, Djb2("Dynamic")));
    // An odd count leaves a key without a value, and more than 32 arguments would overrun the 16
    // shapes and the list.
    if (!dynamic || arguments.size % 2 != 0 || arguments.size > 32) return;
    Pairs pairs;
    Argument list[32];
    for (u32 i = 0; i < arguments.size; i += 2)
    {
        Shape& shape = pairs.shapes[pairs.count++];
        if (!MakeShape(environment, TypeOf(arguments[i + 1]), shape)) return;
        list[i] = ByValue(b.key32Type);
        list[i + 1] = ByValue(shape.type);
    }
    b.RegisterFunction(false, EntryOf(&CreateMap), kGlobal, "opCreateMap", ExternalFunction::kFixed, ByValue(dynamic),
                       ArrayViewOfType<const Argument>(list, arguments.size), {},
                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&pairs), sizeof pairs));
}

ByteArray& BytesAt(const u8* at) { return *Read<ByteArray*>(at); }

// (bytes, values...): each value's bytes after the array's last, objects through their
// encoder. The user bytes list the value types.
struct Packing
{
    // Up to 15 values, which with the array make the 16 arguments InstantiatePacking accepts.
    u32 count = 0;
    Type* types[15] = {};
};

void Pack(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Packing packing = Read<Packing>(function.userData.GetData());
    u32 width = 8;
    for (u32 i = 0; i < packing.count; ++i)
        width += packing.types[i]->IsObjectType() ? 8 : packing.types[i]->stackSize;
    const u32 base = stack.GetSize() - width;
    const u8* at = stack.GetData() + base;
    ByteArray& bytes = BytesAt(at);
    // The values are gathered here first and appended in one piece, so the array does not grow
    // while they are being encoded.
    Array<u8> scratch;
    Data::Encoder encoder(scratch);
    u32 offset = 8;
    for (u32 i = 0; i < packing.count; ++i)
    {
        const Type& type = *packing.types[i];
        if (type.IsObjectType())
        {
            Object* object = Read<Object*>(at + offset);
            type.encode(type, *object, encoder);
            object->ReleaseAtomic();
            offset += 8;
        }
        else
        {
            encoder.Append(at + offset, type.size);
            offset += type.stackSize;
        }
    }
    AppendBytes(&context, bytes, scratch.GetView());
    stack.SetSizeForOverwrite(base);
    bytes.ReleasePlain();
}

// (bytes, &values...): from the front; a value that does not fit whole is left alone.
void Unpack(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const Packing packing = Read<Packing>(function.userData.GetData());
    // Each argument is one pointer: for two values the frame is 24 bytes, the array at 0 and the
    // variables' addresses at 8 and 16.
    const u32 base = stack.GetSize() - 8 * (packing.count + 1);
    const u8* at = stack.GetData() + base;
    ByteArray& bytes = BytesAt(at);
    Data::Decoder decoder(reinterpret_cast<const u8*>(bytes.start), bytes.size);
    // A value that is too long does not end the loop: with 3 bytes left a 4-byte number is
    // skipped, and a 1-byte one after it is still read.
    for (u32 i = 0; i < packing.count; ++i)
    {
        const Type& type = *packing.types[i];
        u8* variable = Read<u8*>(at + 8 + 8 * i);
        if (type.IsObjectType())
        {
            Object*& slot = *reinterpret_cast<Object**>(variable);
            Object* decoded = type.decode(&context, type, *slot, decoder);
            // decode gets the object now in the variable. It may give that one back, another one,
            // or null; only another one replaces it, retained before the old is released.
            if (decoded && decoded != slot)
            {
                decoded->RetainAtomic();
                slot->ReleaseAtomic();
                slot = decoded;
            }
        }
        else if (decoder.GetRemaining() >= type.size)
            decoder.Read(variable, type.size);
    }
    const u32 read = bytes.size - static_cast<u32>(decoder.GetRemaining());
    // The array gives up its front by moving start, without shifting the rest: 800 bytes less a
    // value of 8 become 792. wrap follows the size but stays at least 1 for an emptied array.
    bytes.start += read;
    bytes.size -= read;
    bytes.wrap = std::max(bytes.size, 1u);
    stack.SetSizeForOverwrite(base);
    bytes.ReleasePlain();
}

void InstantiatePacking(VM::TBindings& environment, ArrayViewOfType<const Argument> arguments, bool restore)
{
    Bindings& b = environment;
    Type* byteArray = GetByteArrayType(b);
    Packing packing;
    if (!byteArray || arguments.size < 2 || arguments.size > 16) return;
    Argument list[16];
    list[0] = ByValue(byteArray);
    for (u32 i = 1; i < arguments.size; ++i)
    {
        Type* type = TypeOf(arguments[i]);
        if (!type) return;
        // An object type without the coder needed is refused here, which lets Pack and Unpack call
        // it without a test.
        if (type->IsObjectType() && !(restore ? type->decode != nullptr : type->encode != nullptr)) return;
        packing.types[packing.count++] = type;
        // Store receives values, Restore the addresses of variables it can fill, which is why
        // Unpack counts 8 bytes for each.
        list[i] = restore ? ByReference(type) : ByValue(type);
    }
    b.RegisterFunction(false, restore ? EntryOf(&Unpack) : EntryOf(&Pack), environment.RegisterNamespace(Array<char>("Data")),
                       MakeView(restore ? "Restore" : "Store"), ExternalFunction::kFixed, ByValue(b.voidType),
                       ArrayViewOfType<const Argument>(list, arguments.size), {},
                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&packing), sizeof packing));
}
void InstantiateStore(VM::TBindings& environment, u32, ArrayViewOfType<const char>, ArrayViewOfType<const Argument> templ,
                      ArrayViewOfType<const Argument> arguments)
{
    if (templ.size == 0) InstantiatePacking(environment, arguments, false);
}
void InstantiateRestore(VM::TBindings& environment, u32, ArrayViewOfType<const char>, ArrayViewOfType<const Argument> templ,
                        ArrayViewOfType<const Argument> arguments)
{
    if (templ.size == 0) InstantiatePacking(environment, arguments, true);
}

// (String text) -> Array<UInt8>
void HexToBytes(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const u32 base = stack.GetSize() - 8;
    VM::String* text = Read<VM::String*>(stack.GetData() + base);
    // Converted before the text is released, which may end it. The result then takes the 8 bytes
    // the text had.
    const Array<u8> bytes = Data::HexToBytes(ToCString(text->GetText().GetView()).GetView());
    text->ReleaseAtomic();
    Object* result = CreateByteArray(&context, *function.result.type.Get(), bytes.GetView());
    result->RetainAtomic();
    Write(stack.GetData() + base, result);
}

// (Array<UInt8> bytes, UInt8 upper) -> String
void BytesToHex(const ExternalFunction&, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const u32 base = stack.GetSize() - 9;
    ByteArray& bytes = BytesAt(stack.GetData() + base);
    const Array<char> hex = Data::BytesToHex(BytesOf(bytes), stack.GetData()[base + 8] != 0);
    bytes.ReleasePlain();
    VM::String* text = VM::Detail::MakeString(ToWString(hex.GetView()).GetView());
    text->RetainAtomic();
    stack.SetSizeForOverwrite(base + 8);
    Write(stack.GetData() + base, text);
}
} // namespace

Type* GetByteArrayType(const Bindings& bindings)
{
    return bindings.SearchType(MakeKey(kGlobal, Djb2("Array@UInt8")));
}

ByteArray* CreateByteArray(Context* context, const Type& arrayType, ArrayViewOfType<const u8> bytes)
{
    // Copies the bytes; the caller retains the array, as HexToBytes does. An empty view may have a
    // null pointer, which memcpy must not get even for 0 bytes.
    ByteArray* array = ByteArray::CreateWithSize(context, arrayType, bytes.size);
    if (bytes.size) std::memcpy(array->start, bytes.data, bytes.size);
    return array;
}

void AppendBytes(Context* context, ByteArray& array, ArrayViewOfType<const u8> bytes)
{
    // The old size is where the new bytes start, so it is read before Expand changes it, and start
    // after Expand, which may move the storage.
    const u32 at = array.size;
    array.Expand(context, bytes.size);
    if (bytes.size) std::memcpy(array.start + at, bytes.data, bytes.size);
}

const Type* Bind(VM::TBindings& environment)
{
    Bindings& b = environment;
    Array<Member> none;
    Type* dynamic = b.RegisterObjectType(Data::Dynamic::kObjectType, kGlobal, "Dynamic", false, false, &Dynamic::Create,
                                         {}, none);
    if (!dynamic) return nullptr;
    const Argument any{};
    const Argument one[1] = {ByValue(dynamic)};
    const Argument keyed[2] = {ByValue(dynamic), ByValue(b.key32Type)};
    const Argument setting[3] = {ByValue(dynamic), ByValue(b.key32Type), any};
    environment.RegisterTemplateFunction(kGlobal, "Clear", 1, one, &InstantiateClear, 0);
    environment.RegisterTemplateFunction(kGlobal, "Clear", 1, keyed, &InstantiateClear, 0);
    environment.RegisterTemplateFunction(kGlobal, "opSet", 0, setting, &InstantiateSet, 0);
    environment.RegisterTemplateFunction(kGlobal, "opGet", 1, keyed, &InstantiateGet, 0);
    environment.RegisterTemplateFunction(kGlobal, "Query", 1, setting, &InstantiateQuery, 0);
    environment.RegisterTemplateFunction(kGlobal, "Query", 0, setting, &InstantiateQuery, 0);
    environment.RegisterTemplateFunction(kGlobal, "Query", 1, keyed, &InstantiateQuery, 0);
    const u32 space = environment.RegisterNamespace(Array<char>("Dynamic"));
    environment.RegisterTemplateType(space, "Iterator", 1, &InstantiateIterator);
    const Argument pair[2] = {ByValue(b.key32Type), any};
    environment.RegisterTemplateFunction(kGlobal, "opCreateMap", 0, pair, &InstantiateCreateMap, 2);
    // Lets maps be copied into another context, nested ones included.
    dynamic->threadSafeCopy = &CopyDynamic;

    // Array<UInt8> is made now because GetByteArrayType finds it by name and does not create it;
    // the hex functions below and InstantiatePacking depend on that.
    Type* const element[1] = {b.uint8Type};
    environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(element, 1));

    const u32 data = environment.RegisterNamespace(Array<char>("Data"));
    const Argument anyOne[1] = {any};
    environment.RegisterTemplateFunction(data, "Store", 0, anyOne, &InstantiateStore, 1);
    environment.RegisterTemplateFunction(data, "Restore", 0, anyOne, &InstantiateRestore, 1);
    if (Type* bytes = GetByteArrayType(b))
    {
        const Argument text[1] = {ByValue(b.stringType)};
        const Argument hex[2] = {ByValue(bytes), ByValue(b.uint8Type)};
        b.RegisterFunction(false, EntryOf(&HexToBytes), data, "HexToBytes", ExternalFunction::kFixed, ByValue(bytes), text);
        b.RegisterFunction(false, EntryOf(&BytesToHex), data, "BytesToHex", ExternalFunction::kFixed,
                           ByValue(b.stringType), hex);
    }
    return dynamic;
}
} // namespace Strova::DataVM
