/*
 * Registers what a script needs to use a box around one value, along two paths that both end in
 * RegisterCastAndIdentity. RegisterObjectOf completes a box type that already exists and takes the
 * value's offset from its caller. BindObjectOf::Call builds a script object type itself and takes
 * the offset from the registered result.
 */
#include "strova/vm/library/object_of.h"

#include "strova/vm/script_object.h"

namespace Strova::VM::Detail
{
namespace
{
void RegisterCastAndIdentity(Bindings& bindings, Type& box, Type& value, u32 offset)
{
    const Argument boxArgument[1] = {ByValue(&box)};
    const Argument valueArgument[1] = {ByValue(&value)};
    // The cast runs no native: the opcode pushes value.stackSize bytes found at the offset, so a
    // wrong offset would read other bytes of the box.
    bindings.RegisterIntrinsic(Opcode::PushMemberByValue, offset, value.stackSize, "opCast", ByValue(&value),
                               boxArgument, valueArgument);
    const Argument pair[2] = {ByValue(&box), ByValue(&box)};
    bindings.RegisterIntrinsic(Opcode::intrinsicObjectInequal, 0, 0, "opInequal", ByValue(bindings.uint8Type), pair);
}
} // namespace

void RegisterObjectOf(Bindings& bindings, Type& box, Type& value, u32 offset)
{
    box.templateKey = MakeKey(kGlobal, Djb2("ObjectOf"));
    Member member;
    member.nameKey = Djb2("value");
    member.variable.type = TypeReference(&value);
    member.variable.location = Variable::MakeLocation(Variable::kMember, static_cast<s16>(offset));
    box.members.Push(std::move(member));
    box.flags |= kTypeNonCircular | kTypeThreadsafe;
    box.threadSafeCopy = &TrivialThreadSafeCopy;
    RegisterCastAndIdentity(bindings, box, value, offset);
}

void BindObjectOf::Call(TBindings& environment, u32 namespaceKey, ArrayViewOfType<const char> name,
                        ArrayViewOfType<Type* const> arguments)
{
    // An object type or a wrong argument count registers nothing.
    if (arguments.size != 1 || arguments[0]->IsObjectType()) return;
    Type& value = *arguments[0];
    Bindings& bindings = environment;
    Array<Member> members(1);
    members[0].nameKey = Djb2("value");
    members[0].variable.type = TypeReference(&value);
    members[0].variable.location = Variable::MakeLocation(Variable::kMember, 0);
    ObjectLayoutTemplate layout;
    layout.image.Push(value.defaultValue.GetView());
    layout.image.SetSize(value.stackSize);
    Type* box = ScriptObject::RegisterType(bindings, namespaceKey, name, std::move(members), layout);
    if (!box) return;
    // The offset is read back from the registered type, because the member was handed in with
    // offset 0.
    RegisterCastAndIdentity(bindings, *box, value, static_cast<u16>(box->members[0].variable.GetOffset()));
}
} // namespace Strova::VM::Detail
