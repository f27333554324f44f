#include "strova/vm/library/tuple.h"

#include "strova/core/allocator.h"
#include "strova/vm/library/context_link.h"

#include <cstring>
#include <new>

namespace Strova::VM::Detail
{
const u32 kTupleMembers[8] = {Djb2("a"), Djb2("b"), Djb2("c"), Djb2("d"),
                              Djb2("e"), Djb2("f"), Djb2("g"), Djb2("h")};

static_assert(sizeof(Record) <= Record::kDataOffset);

Object* Record::Create(Context* context, const Type& type)
{
    const u32 size = type.defaultValue.GetSize();
    void* block = Object::operator new(kDataOffset + size, *Strova::Detail::kStandardAllocator);
    Record* record = ::new (block) Record();
    record->m_class = type.objectClass;
    record->type = TypeReference(const_cast<Type*>(&type));
    record->SetContextId(ContextIdOf(context));
    std::memcpy(record->GetData(), type.defaultValue.GetData(), size);
    for (const Member& member : type.members)
    {
        const Type& memberType = *member.variable.type;
        if (!memberType.IsObjectType()) continue;
        Object* made = memberType.create ? memberType.create(context, memberType) : &Strova::Detail::gNullObject;
        made->RetainAtomic();
        std::memcpy(record->GetData() + member.variable.GetOffset() - kDataOffset, &made, 8);
    }
    return record;
}

Record::~Record()
{
    for (const Member& member : type->members)
        if (member.variable.type->IsObjectType()) GetObject(member.variable.GetOffset() - kDataOffset).ReleaseAtomic();
}

Object& Record::GetObject(u32 offset) const
{
    Object* object;
    std::memcpy(&object, GetData() + offset, 8);
    return *object;
}

void Record::StoreObject(u32 offset, Object& object)
{
    object.RetainAtomic();
    Object* old = &GetObject(offset);
    Object* p = &object;
    std::memcpy(GetData() + offset, &p, 8);
    old->ReleaseAtomic();
}

Type* RegisterRecordType(Bindings& bindings, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<const u8> defaultValue, Array<Member>& members, bool nonCircular)
{
    for (Member& member : members)
        member.variable.location = Variable::MakeLocation(
            Variable::kMember, static_cast<s16>(member.variable.GetOffset() + Record::kDataOffset));
    const ObjectClass& record = bindings.AquireObjectRTTI(Object::kObjectType, 0, namespaceKey, name);
    return bindings.RegisterObjectType(record, namespaceKey, name, nonCircular, false, &Record::Create, defaultValue,
                                       members);
}

namespace
{
// The one-byte size fields of a type record describe at most this much data.
constexpr u32 kMaxTupleData = 128;

u32 PowerOfTwoAtLeast(u32 n)
{
    u32 size = 1;
    while (size < n)
        size <<= 1;
    return size;
}
} // namespace

void RegisterTuple::Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                         ArrayViewOfType<Type* const> arguments)
{
    Bindings& bindings = environment;
    if (arguments.size > 8) return;
    Array<Member> members;
    Array<u8> defaults;
    bool anyObject = false;
    bool allNonCircular = true;
    u32 sum = 0;
    for (u32 i = 0; i < arguments.size; ++i)
    {
        Type& type = *arguments[i];
        Member member;
        member.nameKey = kTupleMembers[i];
        member.variable.type = TypeReference(&type);
        member.variable.location = Variable::MakeLocation(Variable::kMember, static_cast<s16>(sum));
        members.Push(std::move(member));
        if (type.IsObjectType())
        {
            if (!type.create || !type.Has(kTypeDefaultCtr)) return;
            anyObject = true;
            allNonCircular = allNonCircular && type.Has(kTypeNonCircular);
            const Object* placeholder = &Strova::Detail::gNullObject;
            defaults.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&placeholder), 8));
        }
        else
        {
            defaults.Push(type.defaultValue.GetView());
            defaults.SetSize(sum + type.stackSize);
        }
        sum += type.stackSize;
    }
    const u32 size = PowerOfTwoAtLeast(sum);
    if (size > kMaxTupleData) return;
    defaults.SetSize(size);
    std::memset(defaults.GetData() + sum, 0, size - sum);

    if (anyObject)
    {
        RegisterRecordType(bindings, namespaceKey, name, defaults.GetView(), members, allNonCircular);
        return;
    }
    u32 h = 5381;
    for (char c : name)
        h = h * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    h = h + namespaceKey * 33u + 5859909u;
    for (Type* type : arguments)
        h = h * 33u + type->rttid;
    bindings.RegisterValueType(h, namespaceKey, name, defaults.GetView(), members);
}
} // namespace Strova::VM::Detail

namespace Strova::VM
{
Detail::Type* InstantiateTuple(TBindings& environment, ArrayViewOfType<Detail::Type* const> members)
{
    return environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Tuple")), members);
}
} // namespace Strova::VM
