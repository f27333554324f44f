/*
 * Implements callable objects that pair a function with values captured when the object was made.
 * BindFunctionObject moves the captured values from the stack into a new object; each call copies
 * them back above the call's arguments, where they fill the last parameters. Script functions then
 * continue in a pushed frame, native functions run at once, and the null form drops its arguments
 * and leaves a null result. Captured objects are referenced by the object itself, and each pushed
 * copy takes a further reference that the callee gives up.
 */
#include "strova/vm/unaligned.h"
#include "strova/vm/function_object.h"

#include "strova/vm/context_impl.h"
#include "strova/vm/release_queue.h"

#include <cstring>

namespace Strova::VM::Detail
{
const ObjectClass FnObject::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<FnObject>::value,
                                        "VM::Detail::FnObject", Key("VM::Detail::FnObject"));

namespace
{

// The signature of a function type: its default bytes are the type pointers, result first.
void SignatureOf(const Type& fnType, Argument& result, Array<Argument>& parameters)
{
    // Each type pointer takes eight bytes. Default bytes of length 24 therefore mean a result type
    // and two parameters.
    const u32 count = fnType.defaultValue.GetSize() / 8;
    for (u32 i = 0; i < count; ++i)
    {
        Type* type = Load<Type*>(fnType.defaultValue.GetData() + 8 * i);
        if (i == 0)
            result = ByValue(type);
        else
            parameters.Push(ByValue(type));
    }
}

// Pops the arguments of a signature, releasing object arguments.
void PopArguments(Array<u8>& stack, const Array<Argument>& parameters)
{
    // The last argument lies on top, so the walk goes backwards through the signature while top
    // moves down. With an Int32 and then an object on a stack of 112 bytes, the object is read at
    // 104 and the integer ends the walk at 100. The stack is cut once, after the releases.
    u32 top = stack.GetSize();
    for (u32 i = parameters.GetSize(); i-- > 0;)
    {
        const Type& type = *parameters[i].type;
        top -= type.stackSize;
        if (type.IsObjectType()) Load<Object*>(stack.GetData() + top)->ReleaseAtomic();
    }
    stack.SetSizeForOverwrite(top);
}

// Holds the captured values twice over: bytes is the image pushed on each call, and captured lists
// the objects inside that image. One reference per listed object belongs to this class, so the
// pointer in bytes and the one in the list must stay equal.
class FnObjectImpl : public FnObject
{
public:
    // One captured object. The offset is its position in bytes, needed to overwrite the pointer
    // there when a cycle is broken. The circular mark is 0 for types flagged as non-circular,
    // which BreakCycles passes over.
    struct Captured
    {
        Object* object = nullptr;
        u8 mayBeCircular = 0;
        u32 offset = 0;
    };

    FnObjectImpl(Context* made, const ScriptFunction* bound, u8 containerKind)
        : context(made), function(bound), kind(containerKind)
    {
    }
    ~FnObjectImpl() override
    {
        // Walks the list rather than the bytes, since the bytes alone do not tell which eight of
        // them are an object pointer.
        for (u32 i = captured.GetSize(); i-- > 0;)
            ReleaseHeld(*captured[i].object);
    }

    // The FnObject constructor sets the general class record; the creating functions replace it
    // with the record of the specific function type.
    void SetClass(const ObjectClass& record) { m_class = &record; }

    // Appends the captured bytes and retains the captured objects; false when the stack is
    // too full (the run was aborted).
    bool PushCaptured(Context& where)
    {
        Array<u8>& stack = where.GetStack();
        const u32 top = stack.GetSize();
        // Leaves the stack reserve untouched, so the native or frame that follows the captured
        // bytes still finds its room.
        if (top + bytes.GetSize() > Context::kStackSize - ContextImpl::kStackReserve)
        {
            where.Abort("stack overflow");
            return false;
        }
        stack.SetSizeForOverwrite(top + bytes.GetSize());
        if (!bytes.Empty()) std::memcpy(stack.GetData() + top, bytes.GetData(), bytes.GetSize());
        for (const Captured& entry : captured)
            entry.object->RetainAtomic();
        return true;
    }

    bool Call(Context& where) override
    {
        // The captured values go on first, because DoCall takes its arguments as they lie directly
        // below the new frame. A failed push skips the call and gives false.
        return static_cast<ContextImpl&>(where).FromNative([&] { return PushCaptured(where); }) &&
               where.DoCall(*function);
    }

    // The frame is pushed with 8 extra bytes, which are the slot of this object below the
    // arguments. The return drops that slot along with the arguments, without releasing what it
    // held. SetNext points the interpreter at the body; if the frame was refused, the run has
    // aborted and the interpreter leaves.
    void CallInternal(ContextImpl& where, bool owned) override
    {
        // Nothing captured (every captured object has its bytes): only the frame's test stands.
        if ((bytes.Empty() || PushCaptured(where)) && where.PushFrame(*function, where.GetInstruction(), 8, true))
            where.SetNext(function->body.GetData());
        // This matches the reference the slot held, on success and failure alike. The running
        // frame does not need the object any more, because the script function is merely pointed
        // to.
        if (owned) ReleaseAtomic();
    }

    // Lets go of every captured object that may close a cycle; its place holds the shared null.
    bool BreakCycles()
    {
        for (Captured& entry : captured)
        {
            if (!entry.mayBeCircular) continue;
            Object* object = entry.object;
            u8& released = object->ReleaseState();
            // The state is already non-zero while OnReleaseData runs, so a cycle that leads back
            // to this object does not start the same work again. Afterwards it records whether the
            // data was let go.
            if (released++ == 0) released = object->OnReleaseData(nullptr) ? 1 : 0;
            // Both the list entry and the image are switched to the shared null before the
            // release. A destructor started by that release then finds no pointer to the object
            // that is going away.
            entry.object = &Strova::Detail::gNullObject;
            entry.mayBeCircular = 0;
            Store<Object*>(bytes.GetData() + entry.offset, entry.object);
            object->ReleaseAtomic();
        }
        return true;
    }

    Context* context;
    const ScriptFunction* function;
    u8 kind;
    // Captured values in the order they were pushed, the first at offset 0.
    Array<u8> bytes;
    Array<Captured> captured;
};

// The form for captures that may lead back to the function object. It adds a Circular member tied
// to the context and answers OnReleaseData by dropping those captures.
class TrackedFnObject : public FnObjectImpl
{
public:
    TrackedFnObject(Context* made, const ScriptFunction* bound) : FnObjectImpl(made, bound, kContainerCircular),
                                                                  circular(made, *this)
    {
    }
    bool OnReleaseData(void*) override { return BreakCycles(); }

    Circular circular;
};

// The callable null of a function type: its own code pushes the return type's null value.
class NullFnObjectImpl final : public FnObjectImpl
{
public:
    // The base gets the address of synthetic before that member is constructed. That holds because
    // the base constructor stores the pointer without reading through it.
    NullFnObjectImpl(Context* made, const Type& fnType) : FnObjectImpl(made, &synthetic, kContainerEmpty)
    {
        synthetic.key = MakeKey(kGlobal, kGlobal);
        synthetic.layout = kEmptyFrameLayout;
        SignatureOf(fnType, synthetic.result, synthetic.arguments);
        const Type* result = synthetic.result.type.Get();
        if (result && result->IsObjectType())
        {
            synthetic.body.Push(MakeInstruction(Opcode::intrinsicNullObject, 0, result->ordinal));
        }
        else if (result)
        {
            // A constant push carries its bytes in the 8-byte operand, so a larger null value is
            // pushed in pieces. A result of 20 bytes gives pushes of 8, 8 and 4.
            for (u32 left = result->stackSize; left > 0; left -= left > 8 ? 8 : left)
                synthetic.body.Push(MakeInstruction(Opcode::PushConst, left > 8 ? 8 : left, 0));
        }
        // The operand is the address of this object's own member, so the code is usable just as
        // long as the object lives.
        synthetic.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&synthetic)));
        synthetic.flags = kFunctionOfValues;
    }

    // Done in place, without running the code, so that a temporary null is never freed under
    // its own code: the arguments go, the null value comes.
    void CallInternal(ContextImpl& where, bool owned) override
    {
        Array<u8>& stack = where.GetStack();
        PopArguments(stack, synthetic.arguments);
        // With the arguments gone, the top 8 bytes are the slot of this object, and the result is
        // written over it.
        u32 top = stack.GetSize() - 8;
        const Type* result = synthetic.result.type.Get();
        const Instruction* caller = where.GetInstruction();
        u8 value[256] = {};
        u32 size = result ? result->stackSize : 0u;
        if (result && result->IsObjectType())
        {
            Object* null = where.GetNull(*result);
            if (!null) null = &Strova::Detail::gNullObject;
            null->RetainAtomic();
            Store(value, null);
        }
        stack.SetSizeForOverwrite(top + caller->GetByte1());
        // The calling instruction says which part of the result it wants: Byte0 is the offset and
        // Byte1 the length. For the second Int32 of a pair they are 4 and 4, and the stack grows
        // by 4 from the slot.
        std::memcpy(stack.GetData() + top, value + caller->GetByte0(), caller->GetByte1());
        (void)size;
        if (owned) ReleaseAtomic();
    }

    using FnObjectImpl::Call;
    virtual u32 Call(Context&, void*) { return 0; }

    ScriptFunction synthetic;
};

// A native function with captured values; called directly, the captured values after the
// call's arguments.
class ExtFnObjectImpl final : public TrackedFnObject
{
public:
    ExtFnObjectImpl(Context* made, const Type& fnType, const ExternalFunction& bound)
        : TrackedFnObject(made, &synthetic), native(bound)
    {
        synthetic.key = MakeKey(kGlobal, kGlobal);
        synthetic.layout = kEmptyFrameLayout;
        SignatureOf(fnType, synthetic.result, synthetic.arguments);
        // CallExternalX tells the two entry kinds apart by its size field. The fast kind carries
        // the entry address itself, the other the address of this object's copy of the function
        // record.
        if (native.fast)
            synthetic.body.Push(MakeInstruction(Opcode::CallExternalX, static_cast<u32>(Opcode::CallExternalFast),
                                                reinterpret_cast<u64>(native.function)));
        else
            synthetic.body.Push(MakeInstruction(Opcode::CallExternalX, static_cast<u32>(Opcode::CallExternal),
                                                reinterpret_cast<u64>(&native)));
        const Type* result = native.result.type.Get();
        if (result && !result->IsObjectType() && !result->members.Empty())
            synthetic.body.Push(MakeInstruction(Opcode::ReturnExternalMember, static_cast<u32>(result->stackSize) << 8,
                                                reinterpret_cast<u64>(&native)));
    }

    // A fast entry sees the stack alone; a binder entry also gets the function record and the
    // context. Both find the captured values above the call's own arguments.
    void Invoke(Context& where)
    {
        if (native.fast)
            native.GetFastEntry()(where.GetStack());
        else
            native.GetBinderEntry()(native, where);
    }

    bool Call(Context& where) override
    {
        ContextImpl& context = static_cast<ContextImpl&>(where);
        return context.FromNative(
            [&]
            {
                if (!PushCaptured(where)) return false;
                const Type* result = native.result.type.Get();
                if (context.RunNative([&] { Invoke(where); })) return true;
                // The native may have left a result although the run aborted; an object among it
                // would otherwise keep its reference.
                context.DropAbortedResult(result);
                return false;
            });
    }

    void CallInternal(ContextImpl& where, bool owned) override
    {
        if (!PushCaptured(where))
        {
            // No frame was pushed and no native ran, so the reference that came with the slot has
            // to go here.
            if (owned) ReleaseAtomic();
            return;
        }
        // The arguments close over the function object's slot, then the native runs.
        Array<u8>& stack = where.GetStack();
        const Instruction* caller = where.GetInstruction();
        // The operand is the distance from the object's slot to the stack top before the captured
        // bytes were added. With operand 16, 4 captured bytes and a stack of 116, the slot is at
        // 96. The 12 bytes above it then move down by 8 and the stack ends at 108.
        const u32 slot = stack.GetSize() - static_cast<u32>(caller->operand) - bytes.GetSize();
        std::memmove(stack.GetData() + slot, stack.GetData() + slot + 8, stack.GetSize() - slot - 8);
        stack.SetSizeForOverwrite(stack.GetSize() - 8);
        // A borrowed object may be held only by a slot that an abort in the native lets go of.
        if (!owned) RetainAtomic();
        const Type* result = native.result.type.Get();
        if (!where.RunNative([&] { Invoke(where); }))
        {
            where.DropAbortedResult(result);
            // Gives up either the stack's reference or the one taken above for a borrowed object.
            ReleaseAtomic();
            return;
        }
        const u32 size = result ? result->stackSize : 0u;
        // A caller that wants one member of a value result gets it moved down to where the result
        // began. For 16 result bytes with Byte0 8 and Byte1 4, four bytes move down by 8 and the
        // stack shrinks by 12.
        if (caller->GetByte1() != size && stack.GetSize() >= size)
        {
            const u32 at = stack.GetSize() - size;
            std::memmove(stack.GetData() + at, stack.GetData() + at + caller->GetByte0(), caller->GetByte1());
            stack.SetSizeForOverwrite(at + caller->GetByte1());
        }
        ReleaseAtomic();
    }

    using TrackedFnObject::Call;
    virtual u32 Call(Context&, void*) { return 0; }

    ExternalFunction native;
    ScriptFunction synthetic;
};
} // namespace

Object* CreateNullFnObject(Context* context, const Type& type)
{
    NullFnObjectImpl* object = new (*Strova::Detail::kStandardAllocator) NullFnObjectImpl(context, type);
    object->SetClass(*type.objectClass);
    // Without a context the object simply gets no context id here.
    if (context) object->SetContextId(context->GetId());
    return object;
}

// The instruction spans several records: the function with the container kind, the function type,
// the number of captured values, then one type per value. Those types run from the top of the
// stack downwards, so the last captured value comes first.
const Instruction* BindFunctionObject(ContextImpl& context, const Instruction* at)
{
    const Function& bound = *at->GetPointer<const Function>();
    const u8 kind = at->GetByte0();
    const Type& fnType = *at[1].GetPointer<const Type>();
    const u32 count = static_cast<u32>(at[2].operand);
    const Instruction* types = at + 3;

    // The total has to be known first, because the image is filled from its end. For an Int32
    // captured before an object, the total is 12: the object is handled first and goes to offset
    // 4, the integer then to 0.
    u32 total = 0;
    for (u32 i = 0; i < count; ++i)
        total += types[i].GetPointer<const Type>()->stackSize;
    Array<u8> bytes;
    bytes.SetSizeForOverwrite(total);
    Array<FnObjectImpl::Captured> captured;
    Array<u8>& stack = context.GetStack();
    u32 top = stack.GetSize();
    u32 filled = total;
    for (u32 i = 0; i < count; ++i)
    {
        const Type& type = *types[i].GetPointer<const Type>();
        top -= type.stackSize;
        filled -= type.stackSize;
        std::memcpy(bytes.GetData() + filled, stack.GetData() + top, type.stackSize);
        if (type.IsObjectType())
            captured.Push(FnObjectImpl::Captured{Load<Object*>(stack.GetData() + top),
                                                 static_cast<u8>(type.Has(kTypeNonCircular) ? 0 : 1), filled});
    }
    // The captured references now belong to the list, so the stack is cut without releasing them.
    stack.SetSizeForOverwrite(top);

    FnObjectImpl* object;
    if (bound.kind == Function::kScript)
    {
        const ScriptFunction* function = static_cast<const ScriptFunction*>(&bound);
        if (kind == kContainerCircular)
            object = new (*Strova::Detail::kStandardAllocator) TrackedFnObject(&context, function);
        else
            object = new (*Strova::Detail::kStandardAllocator)
                FnObjectImpl(&context, function, static_cast<u8>(kind <= kContainerCopiedObjects ? kind : 0));
    }
    else
    {
        object = new (*Strova::Detail::kStandardAllocator)
            ExtFnObjectImpl(&context, fnType, static_cast<const ExternalFunction&>(bound));
    }
    object->bytes.Swap(bytes);
    object->captured.Swap(captured);
    // Marks the function for the interpreter's short call path. That path neither pushes captured
    // bytes nor fills object slots, so the image must be empty and the function flagged as one of
    // values.
    if (bound.kind == Function::kScript && object->bytes.Empty() && (bound.flags & kFunctionOfValues))
        object->plain = static_cast<const ScriptFunction*>(&bound);
    object->SetClass(*fnType.objectClass);
    object->SetContextId(context.GetId());
    // This is the reference owned by the stack slot written below.
    object->RetainAtomic();
    stack.SetSizeForOverwrite(top + 8);
    Store<Object*>(stack.GetData() + top, object);
    // Points at the last record, not past it, since the interpreter steps on by one. With no
    // captured values that is the count record, with two it is the second type record.
    return at + 2 + count;
}
} // namespace Strova::VM::Detail
