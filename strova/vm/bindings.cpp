#include "strova/vm/bindings.h"

#include "strova/vm/library.h"
#include "strova/vm/log.h"
#include "strova/vm/opcode.h"
#include "strova/vm/string.h"

#include <algorithm>
#include <limits>

namespace Strova::VM::Detail
{
const ObjectClass Bindings::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Bindings>::value,
                                        "VM::Detail::Bindings", Key("VM::Detail::Bindings"));

u32 SignatureHashOf(ArrayViewOfType<const Argument> arguments)
{
    u32 h = 5381;
    for (const Argument& argument : arguments)
        h = h * 33u + (argument.type ? argument.type->rttid : 0u);
    return h;
}

void Function::ComputeSignatureHash()
{
    signatureHash = (static_cast<u64>(SignatureHashOf(arguments.GetView())) << 32) |
                    SignatureHashOf(templateArguments.GetView());
}

namespace
{
template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

u64 RangeEnd(u64 key, u64 count)
{
    return count > std::numeric_limits<u64>::max() - key ? std::numeric_limits<u64>::max() : key + count;
}

template <class S> KeyRange<S> RangeOf(const S& table, u64 key, u64 count)
{
    return KeyRange<S>(table, table.LowerBound(key), table.LowerBound(RangeEnd(key, count)));
}

// The name the records under a key were registered with, when there are any.
template <class S> bool NameUnder(const S& table, u64 key, ArrayViewOfType<const char>& name)
{
    s32 p = table.Search(key);
    if (p < 0) return false;
    name = table.GetValue(static_cast<u32>(p)).name;
    return true;
}

Address NullObjectAddress(const Type& type) { return Address(IndexOf<Object>(), Key(type.rttid)); }
} // namespace

Reference<Bindings> Bindings::Create()
{
    return Reference<Bindings>(new (*Strova::Detail::kStandardAllocator) Bindings());
}

Reference<Bindings> Bindings::Clone() const
{
    return Reference<Bindings>(new (*Strova::Detail::kStandardAllocator) Bindings(*this));
}

Bindings::Bindings()
{
    m_class = &kObjectType;
    InternText(5381u, TextView());

    const u8 kZero[4] = {0, 0, 0, 0};
    const u32 kEmptyKey = 5381;
    Array<Member> none;

    voidType = PreRegisterType(IndexOf<void>(), kGlobal, "void", 0, none, nullptr, {});
    voidType->flags |= kTypeNonCircular | kTypeThreadsafe;
    uint8Type = PreRegisterType(IndexOf<u8>(), kGlobal, "UInt8", 1, none, nullptr, ArrayViewOfType<const u8>(kZero, 1));
    uint8Type->flags |= kTypeNonCircular | kTypeThreadsafe;
    boolType = uint8Type;

    int32Type = RegisterValueType(IndexOf<s32>(), kGlobal, "Int32", ArrayViewOfType<const u8>(kZero, 4), none);
    float32Type = RegisterValueType(IndexOf<float>(), kGlobal, "Float32", ArrayViewOfType<const u8>(kZero, 4), none);
    key32Type = RegisterValueType(IndexOf<Key>(), kGlobal, "Key32",
                                  ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&kEmptyKey), 4), none);

    objectType = PreRegisterType(IndexOf<Object>(), kGlobal, "Object", 8, none, nullptr, {});
    objectType->objectClass = &Object::kObjectType;
    SetNullObject(*objectType, Strova::Detail::gNullObject);

    stringType = RegisterObjectType(String::kObjectType, kGlobal, "String", true, true, &Ctr<String, true>::Create,
                                    {}, none);
    SetNullObject(*stringType, GetEmptyString());
    stringType->encode = &StringSerializer::Encode;
    stringType->decode = &StringSerializer::Decode;

    struct Operator
    {
        const char* name;
        Opcode opcode;
        Type* result;
        Type* a;
        bool aByReference;
        Type* b;
    };
    const Operator kOperators[] = {
        {"opPreInc", Opcode::intrinsicPreIncInt32, int32Type, int32Type, true, nullptr},
        {"opPreDec", Opcode::intrinsicPreDecInt32, int32Type, int32Type, true, nullptr},
        {"opPostInc", Opcode::intrinsicPostIncInt32, int32Type, int32Type, true, nullptr},
        {"opPostDec", Opcode::intrinsicPostDecInt32, int32Type, int32Type, true, nullptr},
        {"opEqual", Opcode::intrinsicStringEqual, boolType, stringType, false, stringType},
        {"opLessThan", Opcode::intrinsicInt32LessThan, int32Type, int32Type, false, int32Type},
        {"opAdd", Opcode::intrinsicAddInt32Pair, int32Type, int32Type, false, int32Type},
        {"opMultiply", Opcode::intrinsicMulInt32Pair, int32Type, int32Type, false, int32Type},
        {"opAddAssign", Opcode::intrinsicAddAssignInt32, voidType, int32Type, true, int32Type},
        {"opSubtractAssign", Opcode::intrinsicSubtractAssignInt32, voidType, int32Type, true, int32Type},
        {"opMultiplyAssign", Opcode::intrinsicMulAssignInt32, voidType, int32Type, true, int32Type},
        {"opAdd", Opcode::intrinsicAddFloat32Pair, float32Type, float32Type, false, float32Type},
        {"opSubtract", Opcode::intrinsicSubFloat32Pair, float32Type, float32Type, false, float32Type},
        {"opMultiply", Opcode::intrinsicMulFloat32Pair, float32Type, float32Type, false, float32Type},
        {"opDivide", Opcode::intrinsicDivFloat32Pair, float32Type, float32Type, false, float32Type},
        {"opAddAssign", Opcode::intrinsicAddAssignFloat32, voidType, float32Type, true, float32Type},
        {"opSubtractAssign", Opcode::intrinsicSubtractAssignFloat32, voidType, float32Type, true, float32Type},
        {"opMultiplyAssign", Opcode::intrinsicMulAssignFloat32, voidType, float32Type, true, float32Type},
    };
    for (const Operator& op : kOperators)
    {
        Argument arguments[2] = {op.aByReference ? ByReference(op.a) : ByValue(op.a), ByValue(op.b)};
        RegisterIntrinsic(op.opcode, 0, 0, MakeView(op.name), ByValue(op.result),
                          ArrayViewOfType<const Argument>(arguments, op.b ? 2 : 1));
    }

    int32IteratorType = RegisterObjectType(Int32Iterator::kObjectType, kGlobal, "Int32Iterator", false, false,
                                           &Ctr<Int32Iterator, true>::Create, {}, none);

    const Argument count[1] = {ByValue(int32Type)};
    RegisterFunction(true, reinterpret_cast<NativeEntry>(&OpBeginInt32), kGlobal, "opBegin",
                     ExternalFunction::kFixed, ByValue(int32IteratorType), count);
    const Argument step[2] = {ByValue(int32IteratorType), ByReference(int32Type)};
    RegisterIntrinsic(Opcode::intrinsicInt32Next, 0, 0, "opNext", ByValue(boolType), step);
}

Bindings::Bindings(const Bindings& other)
    : Data::Dynamic(), voidType(other.voidType), boolType(other.boolType), uint8Type(other.uint8Type),
      int32Type(other.int32Type), float32Type(other.float32Type), key32Type(other.key32Type),
      objectType(other.objectType), stringType(other.stringType), int32IteratorType(other.int32IteratorType),
      typesByKey(other.typesByKey), typesByRttid(other.typesByRttid),
      externalObjects(other.externalObjects), intrinsics(other.intrinsics),
      externalFunctions(other.externalFunctions), typeKeys(other.typeKeys),
      intrinsicKeys(other.intrinsicKeys),
      functionKeys(other.functionKeys), finalised(0)
{
    m_class = &kObjectType;
    m_texts.slots = other.m_texts.slots;
    m_texts.views = other.m_texts.views;
    m_texts.count = other.m_texts.count;
    m_textBlocks = other.m_textBlocks;
    m_ownBlocks = m_textBlocks.GetSize();
    for (u32 t = 0; t < kTableCount; ++t)
        m_reportedCollisions[t] = other.m_reportedCollisions[t];
    for (const auto& item : typesByKey)
        item.value->RetainAtomic();
    for (const auto& item : externalObjects)
        if (item.value.retained) item.value.object->RetainAtomic();
    IndexIntrinsics();
    const u32 nullObjects = IndexOf<Object>();
    for (const auto& entry : other.GetEntries())
    {
        if (entry.key.GetTypeIndex() != nullObjects) continue;
        Reference<Object> held(entry.value);
        OnStoreObject(entry.key, std::move(held));
    }
}

Bindings::~Bindings()
{
    for (const auto& item : externalObjects)
        if (item.value.retained) item.value.object->ReleaseAtomic();
    for (const auto& item : typesByKey)
        item.value->ReleaseAtomic();
    Clear();
}

Type* Bindings::PreRegisterType(u32 rttid, u32 namespaceKey, ArrayViewOfType<const char> name, u32 size,
                                Array<Member>& members, CreateFunction create, ArrayViewOfType<const u8> defaultValue)
{
    const u64 key = MakeKey(namespaceKey, name);
    Type* type = nullptr;
    if (Type** found = typesByKey.SearchValue(key))
    {
        type = *found;
        if (Collides(kTypeTable, key, type->name, name)) return nullptr;
        // Only the entry that still names this type goes: the index may since name another.
        s32 old = typesByRttid.Search(type->rttid);
        if (old >= 0 && typesByRttid.GetValue(static_cast<u32>(old)) == type) typesByRttid.Remove(static_cast<u32>(old));
    }
    else
    {
        type = new (*Strova::Detail::kStandardAllocator) Type();
        type->RetainAtomic();
        type->ordinal = static_cast<u16>(typesByKey.GetSize());
        type->key = key;
        type->name = name;
        type->threadSafeCopy = NonThreadSafeCopy;
        typesByKey.Insert(key, type);
        typeKeys.Add(key, typesByKey);
    }
    typesByRttid.Retrieve(rttid) = type;
    type->rttid = rttid;
    type->size = static_cast<u8>(size);
    type->stackSize = static_cast<u8>(size);
    type->create = create;
    type->defaultValue = defaultValue;
    type->members.Swap(members);
    return type;
}

Type* Bindings::RegisterValueType(u32 rttid, u32 namespaceKey, ArrayViewOfType<const char> name,
                                  ArrayViewOfType<const u8> defaultValue, Array<Member>& members)
{
    Type* type = PreRegisterType(rttid, namespaceKey, name, defaultValue.size, members, nullptr, defaultValue);
    if (!type) return nullptr;
    type->flags |= kTypeNonCircular | kTypeThreadsafe;
    const Argument pair[2] = {ByValue(type), ByValue(type)};
    RegisterIntrinsic(Opcode::intrinsicValueEqual, type->size, 0, "opEqual", ByValue(uint8Type), pair);
    RegisterIntrinsic(Opcode::intrinsicValueInequal, type->size, 0, "opInequal", ByValue(uint8Type), pair);
    return type;
}

Type* Bindings::RegisterObjectType(const ObjectClass& objectClass, u32 namespaceKey, ArrayViewOfType<const char> name,
                                   bool nonCircular, bool threadSafe, CreateFunction create,
                                   ArrayViewOfType<const u8> defaultValue, Array<Member>& members)
{
    Type* type = PreRegisterType(objectClass.GetTypeIndex(), namespaceKey, name, 8, members, create, defaultValue);
    if (!type) return nullptr;
    type->objectClass = &objectClass;
    const Argument object[1] = {ByValue(objectType)};
    const Argument target[1] = {ByValue(type)};
    RegisterIntrinsic(Opcode::intrinsicObjectCast, reinterpret_cast<u64>(type), 0, "cast", ByValue(type), object, target);
    type->flags = static_cast<u8>((type->flags & ~(kTypeNonCircular | kTypeThreadsafe)) |
                                  (nonCircular ? kTypeNonCircular : 0) | (threadSafe ? kTypeThreadsafe : 0));
    type->threadSafeCopy = threadSafe ? TrivialThreadSafeCopy : NonThreadSafeCopy;
    return type;
}

Intrinsic* Bindings::RegisterIntrinsic(Opcode opcode, u64 operand, u16 sizeField, ArrayViewOfType<const char> name,
                                       const Argument& result, ArrayViewOfType<const Argument> arguments,
                                       ArrayViewOfType<const Argument> templateArguments)
{
    const u64 key = MakeKey(kGlobal, name);
    ArrayViewOfType<const char> held;
    if (NameUnder(intrinsics, key, held) && Collides(kIntrinsicTable, key, held, name)) return nullptr;
    Intrinsic record;
    record.kind = Function::kIntrinsic;
    record.opcode = static_cast<u8>(opcode);
    record.key = key;
    record.name = name;
    record.templateArguments = templateArguments;
    record.result = result;
    record.arguments = arguments;
    record.ComputeSignatureHash();
    record.operand = operand;
    record.sizeField = sizeField;
    Intrinsic& added = intrinsics.Insert(key, std::move(record));
    intrinsicKeys.Add(key, intrinsics);
    // The new record comes first under its key.
    exactIntrinsics.Set(SignatureKey(key, added.signatureHash, added.arguments.GetSize()), &added);
    return &added;
}

ExternalFunction* Bindings::RegisterFunction(bool fast, NativeEntry function, u32 namespaceKey,
                                             ArrayViewOfType<const char> name, u8 subType, const Argument& result,
                                             ArrayViewOfType<const Argument> arguments,
                                             ArrayViewOfType<const Argument> templateArguments,
                                             ArrayViewOfType<const u8> userData)
{
    const u64 key = MakeKey(namespaceKey, name);
    ArrayViewOfType<const char> held;
    if (NameUnder(externalFunctions, key, held) && Collides(kFunctionTable, key, held, name)) return nullptr;
    const u64 hash = (static_cast<u64>(SignatureHashOf(arguments)) << 32) | SignatureHashOf(templateArguments);
    KeyRange<ExternalFunctions> same = GetExternalFunctions(key);
    for (u32 i = 0; i < same.GetSize(); ++i)
        if (same[i].signatureHash == hash) return const_cast<ExternalFunction*>(&same[i]);
    ExternalFunction record;
    record.kind = Function::kExternal;
    record.subType = subType;
    record.key = key;
    record.name = name;
    record.templateArguments = templateArguments;
    record.result = result;
    record.arguments = arguments;
    record.signatureHash = hash;
    record.fast = fast ? 1 : 0;
    record.function = function;
    record.userData = userData;
    ExternalFunction& added = externalFunctions.Insert(key, std::move(record));
    functionKeys.Add(key, externalFunctions);
    return &added;
}

ExternalObject* Bindings::RegisterExternalObject(Type& type, u32 namespaceKey, ArrayViewOfType<const char> name,
                                                 Object& object, bool retain)
{
    const u64 key = MakeKey(namespaceKey, name);
    ExternalObject& record = externalObjects.Retrieve(key);
    if (retain) object.RetainAtomic();
    Object* previous = record.retained ? record.object : nullptr;
    record.key = key;
    record.type = TypeReference(&type);
    record.object = &object;
    record.retained = retain ? 1 : 0;
    if (previous) previous->ReleaseAtomic();
    return &record;
}

ArrayViewOfType<const char> Bindings::AquireStaticString(Array<char>&& text)
{
    return AquireStaticString(text.GetView());
}

ArrayViewOfType<const char> Bindings::AquireStaticString(ArrayViewOfType<const char> text)
{
    const u32 key = Djb2(std::string_view(text.GetData(), text.GetSize()));
    const u32 slot = m_texts.Find(key);
    if (const u32 entry = m_texts.slots[slot].entry)
    {
        const TextView& held = *m_texts.views[entry - 1];
        if (!std::equal(held.begin(), held.end(), text.begin(), text.end()))
            Collides(kStringTable, key, held, text);
        return held;
    }
    return *InternText(key, text);
}

const Bindings::TextView* Bindings::InternText(u32 key, TextView text)
{
    constexpr u32 kBlockBytes = 64 * 1024;
    const u32 bytes = static_cast<u32>(sizeof(TextView)) + ((text.size + 1 + 7) & ~7u);
    const bool room = m_textBlocks.GetSize() > m_ownBlocks &&
                      m_textBlocks.GetLast()->GetValue().GetSize() - m_blockUsed >= bytes;
    if (!room)
    {
        // A long text gets a block of its own size, which is full at once.
        Reference<ObjectOf<Array<char>>> block(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>());
        block->GetValue().SetSize(bytes > kBlockBytes / 4 ? bytes : kBlockBytes);
        m_textBlocks.Push(std::move(block));
        m_blockUsed = 0;
    }
    char* at = m_textBlocks.GetLast()->GetValue().GetData() + m_blockUsed;
    m_blockUsed += bytes;
    char* characters = at + sizeof(TextView);
    if (text.size) std::memcpy(characters, text.data, text.size);
    characters[text.size] = 0;
    const TextView* view = ::new (at) TextView(characters, text.size);
    m_texts.Add(key, view);
    return view;
}

const Bindings::TextView* Bindings::GetStaticString(u32 key) const
{
    if (m_texts.slots.Empty()) return nullptr;
    const u32 entry = m_texts.slots[m_texts.Find(key)].entry;
    return entry ? m_texts.views[entry - 1] : nullptr;
}

u32 Bindings::TextTable::Find(u32 key) const
{
    const u32 mask = slots.GetSize() - 1;
    u32 i = static_cast<u32>((u64(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots[i].entry && slots[i].key != key)
        i = (i + 1) & mask;
    return i;
}

void Bindings::TextTable::Add(u32 key, const TextView* view)
{
    // At most three quarters full.
    if ((count + 1) * 4 > slots.GetSize() * 3)
    {
        Array<Slot> old;
        old.Swap(slots);
        slots.SetSize(old.Empty() ? 256 : old.GetSize() * 2);
        for (Slot& slot : slots)
            slot = Slot{0, 0};
        for (const Slot& slot : old)
            if (slot.entry) slots[Find(slot.key)] = slot;
    }
    views.Push(view);
    slots[Find(key)] = Slot{key, views.GetSize()};
    ++count;
}

KeyRange<Bindings::TypesByKey> Bindings::GetTypes(u64 key, u64 count) const { return RangeOf(typesByKey, key, count); }

KeyRange<Bindings::ExternalFunctions> Bindings::GetExternalFunctions(u64 key, u64 count) const
{
    if (count == 1 && !functionKeys.MayHold(key)) return KeyRange<ExternalFunctions>(externalFunctions, 0, 0);
    return RangeOf(externalFunctions, key, count);
}

KeyRange<Bindings::ExternalObjects> Bindings::GetExternalObjects(u64 key, u64 count) const
{
    return RangeOf(externalObjects, key, count);
}

KeyRange<Bindings::Intrinsics> Bindings::GetIntrinsics(u64 key) const
{
    if (!intrinsicKeys.MayHold(key)) return KeyRange<Intrinsics>(intrinsics, 0, 0);
    return RangeOf(intrinsics, key, 1);
}

const Intrinsic* Bindings::ExactIntrinsic(u64 key, u64 signatureHash, u32 argumentCount) const
{
    auto same = [&](const Intrinsic& record)
    { return record.key == key && record.signatureHash == signatureHash && record.arguments.GetSize() == argumentCount; };
    const Intrinsic* found = exactIntrinsics.Find(SignatureKey(key, signatureHash, argumentCount));
    if (!found) return nullptr;
    if (same(*found)) return found;
    // The entry is another signature's whose key collides: this one's is searched for.
    for (const Intrinsic& record : GetIntrinsics(key))
        if (same(record)) return &record;
    return nullptr;
}

void Bindings::IndexIntrinsics()
{
    exactIntrinsics.Clear();
    // From the last to the first, so that the first of each signature is what stays.
    for (u32 i = intrinsics.GetSize(); i-- > 0;)
    {
        const Intrinsic& record = intrinsics.GetValue(i);
        exactIntrinsics.Set(SignatureKey(record.key, record.signatureHash, record.arguments.GetSize()), &record);
    }
}

u32 Bindings::ExactIndex::SlotOf(u64 key) const
{
    const u32 mask = slots.GetSize() - 1;
    u32 i = static_cast<u32>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots[i].record && slots[i].key != key)
        i = (i + 1) & mask;
    return i;
}

const Intrinsic* Bindings::ExactIndex::Find(u64 key) const
{
    return slots.Empty() ? nullptr : slots[SlotOf(key)].record;
}

void Bindings::ExactIndex::Set(u64 key, const Intrinsic* record)
{
    if ((count + 1) * 4 > slots.GetSize() * 3)
    {
        Array<Slot> old;
        old.Swap(slots);
        slots.SetSize(old.Empty() ? 256 : old.GetSize() * 2);
        for (const Slot& slot : old)
            if (slot.record) slots[SlotOf(slot.key)] = slot;
    }
    Slot& slot = slots[SlotOf(key)];
    if (!slot.record) ++count;
    slot = Slot{key, record};
}

void Bindings::ExactIndex::Clear()
{
    slots.SetSize(0);
    count = 0;
}

Type* Bindings::SearchType(u64 key) const
{
    if (!typeKeys.MayHold(key)) return nullptr;
    Type* const* found = typesByKey.SearchValue(key);
    return found ? *found : nullptr;
}

Type* Bindings::GetTypeByRTTID(u32 rttid) const
{
    Type* const* found = typesByRttid.SearchValue(rttid);
    return found ? *found : nullptr;
}

void Bindings::Finalise()
{
    if (finalised) return;
    finalised = 1;
    for (auto& item : intrinsics)
        item.value.ComputeSignatureHash();
    for (auto& item : externalFunctions)
        item.value.ComputeSignatureHash();
    IndexIntrinsics();
}

const ObjectClass& Bindings::AquireObjectRTTI(const ObjectClass& parent, u64 ownerKey, u32 namespaceKey,
                                              ArrayViewOfType<const char> name) const
{
    Array<char> full;
    if (namespaceKey != kGlobal)
    {
        if (const TextView* space = GetStaticString(namespaceKey)) full.Push(*space);
        full.Push(ArrayViewOfType<const char>("::"));
    }
    full.Push(name);
    return VM::AquireObjectRTTI(parent, ownerKey, full.GetView());
}

void Bindings::SetNullObject(const Type& type, Object& object)
{
    Reference<Object> held(&object);
    OnStoreObject(NullObjectAddress(type), std::move(held));
}

Object* Bindings::GetNullObject(const Type& type) const
{
    Object* found = nullptr;
    OnQueryObject(NullObjectAddress(type), found);
    return found;
}

bool Bindings::Collides(Table table, u64 key, ArrayViewOfType<const char> held, ArrayViewOfType<const char> name)
{
    if (held == name) return false;
    Sequence<u64>& reported = m_reportedCollisions[table];
    if (reported.Search(key) < 0)
    {
        reported.Insert(key);
        Debug::Detail::Print(log, Debug::kLogWarning, "key collision:", name, "has the key of", held);
    }
    return true;
}
} // namespace Strova::VM::Detail
