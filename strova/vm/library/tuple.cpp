/*
 * Makes the type record for a tuple from its member types. Call lays the members out back to back,
 * collecting member records, default bytes and object slots in one pass, then registers either a
 * script object type or a value type. An unsuitable argument ends it before either registration.
 */
#include "strova/vm/library/tuple.h"

#include "strova/vm/script_object.h"

#include <cstring>

namespace Strova::VM::Detail
{
const u32 kTupleMembers[8] = {Djb2("a"), Djb2("b"), Djb2("c"), Djb2("d"),
                              Djb2("e"), Djb2("f"), Djb2("g"), Djb2("h")};

namespace
{
// The one-byte size fields of a type record describe at most this much data.
constexpr u32 kMaxTupleData = 128;

// Gives 1 for 0, so a tuple without members still has one data byte; 5 gives 8.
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
    ObjectLayoutTemplate layout;
    bool anyObject = false;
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
            ObjectLayoutTemplate::Slot slot;
            slot.offset = static_cast<u16>(sum);
            slot.type = TypeReference(&type);
            slot.initialiser = type.create;
            layout.slots.Push(std::move(slot));
            // Holds the slot's place in the image; creating an object overwrites it with what the
            // initialiser returns.
            const Object* placeholder = &Strova::Detail::gNullObject;
            defaults.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&placeholder), 8));
        }
        else
        {
            defaults.Push(type.defaultValue.GetView());
            // Pins the length to the running offset, so the next member's default lands at its own
            // offset whatever length this view had.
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
        layout.image = std::move(defaults);
        // Offsets in members and slots both count from the data area here; RegisterType moves only
        // the members' offsets past the object header.
        ScriptObject::RegisterType(bindings, namespaceKey, name, std::move(members), layout);
        return;
    }
    u32 h = 5381;
    for (char c : name)
        h = h * 33u + static_cast<u32>(static_cast<s32>(static_cast<signed char>(c)));
    // With h as the name's hash, this and the loop below give the same value as GenerateRTTID over
    // the same types in order.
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
