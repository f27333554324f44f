/*
 * Instantiates script map types: from a key and a value type it picks a C++ map class, then
 * registers the type with its methods and byte form. Keys are handled as plain u32 or u64 words;
 * values are either object references or raw byte runs of one fixed size. What a map needs to know
 * of its value type travels in the map type's template bytes, written at registration and read
 * back by Create: a type pointer for object values, the default value for raw ones.
 */
#include "strova/vm/library/map.h"

#include "strova/core/allocator.h"
#include "strova/vm/library.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"

#include <algorithm>
#include <cstring>

namespace Strova::VM::Detail
{
namespace
{
// The byte form holds a u16 count: a larger map writes its first 65535 entries.
constexpr u32 kMaxEncodedCount = 0xFFFF;

template <class K, bool kCircular> struct ObjectMapSerializer
{
    using Map = ObjectMap<K, kCircular>;

    static void Encode(const Type&, const Object& object, Data::Encoder& encoder)
    {
        const Map& map = static_cast<const Map&>(object);
        // The cap must bound the loop as well as the count: 70000 entries written under a bare u16
        // cast would announce 4464, and a reader would take the rest for whatever follows the map.
        const u32 count = std::min(map.entries.GetSize(), kMaxEncodedCount);
        encoder.Append(static_cast<u16>(count));
        const Type& valueType = *map.valueType;
        for (u32 i = 0; i < count; ++i)
        {
            encoder.Append(map.entries.GetKey(i));
            valueType.encode(valueType, *map.entries.GetValue(i).GetObject(), encoder);
        }
    }

    // A later duplicate key replaces the earlier; keys out of order still land sorted.
    static Object* Decode(Context* context, const Type&, Object& current, Data::Decoder& decoder)
    {
        Map& map = static_cast<Map&>(current);
        map.ClearAll();
        // Two count bytes alone can only be an empty map, or a cut-off one, so they are left
        // unread and the cleared map is the result.
        if (decoder.GetRemaining() < 3) return &current;
        const u16 count = decoder.Read<u16>();
        const Type& valueType = *map.valueType;
        // An entry needs its key and at least one byte of value. The sizes of object values are
        // not known ahead, so input that ends early keeps the entries read so far, unlike the raw
        // form below.
        for (u32 i = 0; i < count && decoder.GetRemaining() > sizeof(K); ++i)
        {
            const K key = decoder.Read<K>();
            // Each entry gets an object of its own, since a decoder may fill and return the very
            // object it is given, as this one does with current; a shared one would make entries
            // aliases of each other.
            Reference<Object, true> fresh(valueType.create(context, valueType));
            Object* decoded = valueType.decode(context, valueType, *fresh.GetObject(), decoder);
            map.opSet(key, decoded ? decoded : fresh.GetObject());
        }
        return &current;
    }
};

// The form holds no value size: Encode writes as many bytes as each value has, while Decode reads
// as many as the default value has. The two must agree, or every later key is read from the wrong
// place.
template <class K> struct ValueMapSerializer
{
    using Map = ValueMap<K>;

    static void Encode(const Type&, const Object& object, Data::Encoder& encoder)
    {
        const Map& map = static_cast<const Map&>(object);
        const u32 count = std::min(map.entries.GetSize(), kMaxEncodedCount);
        encoder.Append(static_cast<u16>(count));
        for (u32 i = 0; i < count; ++i)
        {
            encoder.Append(map.entries.GetKey(i));
            const Array<u8>& value = map.entries.GetValue(i);
            encoder.Append(value.GetData(), value.GetSize());
        }
    }

    // Empty unless every promised entry fits; a later duplicate key replaces the earlier.
    static Object* Decode(Context*, const Type&, Object& current, Data::Decoder& decoder)
    {
        Map& map = static_cast<Map&>(current);
        map.ClearAll();
        if (decoder.GetRemaining() < 3) return &current;
        const u32 count = decoder.Read<u16>();
        const u32 n = map.defaultValue.GetSize();
        // Checked once for all entries, so the reads below need no test: 3 entries with u32 keys
        // and 24-byte values need 3 × 28 = 84 bytes, and 83 give an empty map. The product is
        // taken in 64 bits because a large value size times 65535 would wrap in 32.
        if (count == 0 || decoder.GetRemaining() < static_cast<u64>(count) * (sizeof(K) + n)) return &current;
        for (u32 i = 0; i < count; ++i)
        {
            const K key = decoder.Read<K>();
            Array<u8>& value = map.entries.Retrieve(key);
            value = Array<u8>(n);
            decoder.Read(value.GetData(), n);
        }
        return &current;
    }
};

// Reads back the size that RegisterValueMap stored as the function's user data; Get and Set serve
// every raw value type through it.
u32 ValueSizeOf(const ExternalFunction& function)
{
    u32 n;
    std::memcpy(&n, function.userData.GetData(), 4);
    return n;
}

// opGet and opSet for raw values work on the stack bytes directly, since the value size is known
// only at run time. The arguments lie in order at the top of the stack: map pointer (8 bytes),
// key, then for Set the value.
template <class K> struct ValueMapAccess
{
    using Map = ValueMap<K>;

    static Map& MapAt(const u8* at)
    {
        Map* map;
        std::memcpy(&map, at, 8);
        return *map;
    }

    static void Get(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        const u32 n = ValueSizeOf(function);
        // With a stack of 100 bytes and a u32 key, base is 88: the map pointer lies at 88 and the
        // key at 96. A 24-byte result then starts at 88 and leaves the stack at 112.
        const u32 base = stack.GetSize() - 8 - sizeof(K);
        Map& map = MapAt(stack.GetData() + base);
        K key;
        std::memcpy(&key, stack.GetData() + base + 8, sizeof(K));
        // A missing key yields the default and adds no entry. The key was copied out first because
        // the result overwrites its bytes.
        const Array<u8>* found = map.entries.SearchValue(key);
        const Array<u8>& value = found ? *found : map.defaultValue;
        stack.SetSizeForOverwrite(base + n);
        std::memcpy(stack.GetData() + base, value.GetData(), std::min(n, value.GetSize()));
        // Must come last: this may drop the final reference, and the value copied above belongs to
        // the map.
        map.ReleaseAtomic();
    }

    static void Set(const ExternalFunction& function, Context& context)
    {
        Array<u8>& stack = ValueStackOf(context);
        const u32 n = ValueSizeOf(function);
        const u32 base = stack.GetSize() - 8 - sizeof(K) - n;
        Map& map = MapAt(stack.GetData() + base);
        K key;
        std::memcpy(&key, stack.GetData() + base + 8, sizeof(K));
        Array<u8>& value = map.entries.Retrieve(key);
        // A buffer that is already large enough is reused. Either way the size ends up as exactly
        // n, which the byte form relies on.
        if (value.GetCapacity() < n) value = Array<u8>(n);
        value.SetSizeForOverwrite(n);
        std::memcpy(value.GetData(), stack.GetData() + base + 8 + sizeof(K), n);
        stack.SetSizeForOverwrite(base);
        map.ReleaseAtomic();
    }
};

void MarkMethod(ExternalFunction* record)
{
    // Takes a registration's result directly, so a null one is passed over.
    if (record) record->flags |= 1;
}

template <class Map, class K>
void RegisterClears(Bindings& b, Type& mapType, Type& keyType)
{
    const Argument one[1] = {ByValue(&mapType)};
    const Argument two[2] = {ByValue(&mapType), ByValue(&keyType)};
    MarkMethod(b.RegisterFunction(true, EntryOf(&MethodBinder<&Map::ClearAll>::Call), kGlobal, "Clear",
                                  ExternalFunction::kFixed, ByValue(b.voidType), one));
    MarkMethod(b.RegisterFunction(true, EntryOf(&MethodBinder<&Map::Clear>::Call), kGlobal, "Clear",
                                  ExternalFunction::kFixed, ByValue(b.voidType), two));
}

template <class K, bool kCircular>
void RegisterObjectMap(Bindings& b, ArrayViewOfType<const char> name, const ObjectClass& record, Type& keyType,
                       Type& valueType)
{
    using Map = ObjectMap<K, kCircular>;
    // The pointer itself becomes the template bytes; ObjectMap's Create copies the same 8 bytes
    // back out, so both must change together.
    Type* const valuePointer = &valueType;
    Array<Member> none;
    Type* mapType = b.RegisterObjectType(record, kGlobal, name, !kCircular, false, &Map::Create,
                                         ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&valuePointer), 8), none);
    if (!mapType) return;
    RegisterClears<Map, K>(b, *mapType, keyType);
    const Argument get[2] = {ByValue(mapType), ByValue(&keyType)};
    const Argument set[3] = {ByValue(mapType), ByValue(&keyType), ByValue(&valueType)};
    MarkMethod(b.RegisterFunction(true, EntryOf(&MethodBinder<&Map::opGet>::Call), kGlobal, "opGet",
                                  ExternalFunction::kFixed, ByValue(&valueType), get));
    MarkMethod(b.RegisterFunction(true, EntryOf(&MethodBinder<&Map::opSet>::Call), kGlobal, "opSet",
                                  ExternalFunction::kFixed, ByValue(b.voidType), set));
    // Tested only here, at registration, so a value type must have its hooks before a map of it is
    // instantiated; otherwise the map gets no byte form.
    if (valueType.encode)
    {
        mapType->encode = &ObjectMapSerializer<K, kCircular>::Encode;
        mapType->decode = &ObjectMapSerializer<K, kCircular>::Decode;
    }
}

template <class K>
void RegisterValueMap(Bindings& b, ArrayViewOfType<const char> name, const ObjectClass& record, Type& keyType,
                      Type& valueType)
{
    using Map = ValueMap<K>;
    Array<Member> none;
    // The default value's bytes become the template bytes, from which each new map takes its
    // answer for missing keys and the value size Decode uses.
    Type* mapType = b.RegisterObjectType(record, kGlobal, name, true, false, &Map::Create,
                                         valueType.defaultValue.GetView(), none);
    if (!mapType) return;
    RegisterClears<Map, K>(b, *mapType, keyType);
    const u32 n = valueType.size;
    const ArrayViewOfType<const u8> userData(reinterpret_cast<const u8*>(&n), 4);
    const Argument get[2] = {ByValue(mapType), ByValue(&keyType)};
    const Argument set[3] = {ByValue(mapType), ByValue(&keyType), ByValue(&valueType)};
    b.RegisterFunction(false, EntryOf(&ValueMapAccess<K>::Get), kGlobal, "opGet", ExternalFunction::kFixed,
                       ByValue(&valueType), get, {}, userData);
    b.RegisterFunction(false, EntryOf(&ValueMapAccess<K>::Set), kGlobal, "opSet", ExternalFunction::kFixed,
                       ByValue(b.voidType), set, {}, userData);
    mapType->encode = &ValueMapSerializer<K>::Encode;
    mapType->decode = &ValueMapSerializer<K>::Decode;
}

template <class K>
void RegisterMapOfKey(Bindings& b, ArrayViewOfType<const char> name, const ObjectClass& record, Type& keyType,
                      Type& valueType)
{
    if (!valueType.IsObjectType())
        RegisterValueMap<K>(b, name, record, keyType, valueType);
    else if (valueType.Has(kTypeNonCircular))
        RegisterObjectMap<K, false>(b, name, record, keyType, valueType);
    else
        RegisterObjectMap<K, true>(b, name, record, keyType, valueType);
}
} // namespace

template <class K, bool kCircular> Object* ObjectMap<K, kCircular>::Create(Context* context, const Type& mapType)
{
    auto* map = new (*Strova::Detail::kStandardAllocator) ObjectMap();
    map->m_class = mapType.objectClass;
    map->SetContextId(ContextIdOf(context));
    map->context = context;
    Type* valueType;
    std::memcpy(&valueType, mapType.defaultValue.GetData(), 8);
    map->valueType = TypeReference(valueType);
    map->nullValue = &NullOf(context, *valueType);
    // Only maps whose value type lacks kTypeNonCircular are tracked, and only after the other
    // fields are set.
    if constexpr (kCircular) map->tracking = GetContextLink().track(context, *map);
    return map;
}

template <class K> Object* ValueMap<K>::Create(Context* context, const Type& mapType)
{
    auto* map = new (*Strova::Detail::kStandardAllocator) ValueMap();
    map->m_class = mapType.objectClass;
    map->SetContextId(ContextIdOf(context));
    map->defaultValue = mapType.defaultValue.GetView();
    return map;
}

// Create is defined in this source file, so each combination that InstantiateMap can choose needs
// its instantiation here; a new key width needs three more.
template class ObjectMap<u32, true>;
template class ObjectMap<u32, false>;
template class ObjectMap<u64, true>;
template class ObjectMap<u64, false>;
template class ValueMap<u32>;
template class ValueMap<u64>;

void BindMap::InstantiateMap::Call(TBindings& environment, u32, ArrayViewOfType<const char> name,
                                   ArrayViewOfType<Type* const> arguments)
{
    Bindings& b = environment;
    if (arguments.size != 2) return;
    Type& keyType = *arguments[0];
    Type& valueType = *arguments[1];
    // Unsuitable keys register nothing and raise no error. The stack size decides, not the type's
    // own size, because the accessors copy exactly 4 or 8 key bytes from the stack; a 24-byte
    // value or an object is refused.
    if (keyType.IsObjectType() || (keyType.stackSize != 4 && keyType.stackSize != 8)) return;
    const ObjectClass& record = AquireObjectRTTI(Object::kObjectType, 0, name);
    if (keyType.stackSize == 4)
        RegisterMapOfKey<u32>(b, name, record, keyType, valueType);
    else
        RegisterMapOfKey<u64>(b, name, record, keyType, valueType);
}
} // namespace Strova::VM::Detail
