/*
 * Lets tests build programs and object types by hand, without a compiler. A Program collects
 * instructions, functions and frame layouts; Start links them and hands out a context, so
 * everything has to be added before that call. A Declaration grows the data image of an object
 * type member by member until Register. The free functions read and write a context's raw stack
 * bytes.
 */
#pragma once
#include "strova/vm/context_impl.h"
#include "strova/vm/environment.h"
#include "strova/vm/executable.h"
#include "strova/vm/script_object.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace VMTesting
{
using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;

// A hand-assembled program on fresh bindings: global code, functions with their layouts, a
// link, and a context.
struct Program
{
    // Members are initialised in declaration order and the next three each use the one above, so
    // these lines must keep their order.
    Reference<TBindings> environment = TBindings::Create();
    Bindings& bindings = *environment;
    Reference<Executable> executable = Executable::Create(bindings);
    ExecutableImpl& impl = static_cast<ExecutableImpl&>(*executable);
    FrameLayoutTemplate globals;
    std::vector<ExecutableImpl::FunctionLayout> layouts;

    Program() { impl.files.Push(Array<wchar_t>(L"/scripts/main.tsc")); }

    void Emit(Opcode opcode, u32 size = 0, u64 operand = 0) { impl.globalCode.Push(MakeInstruction(opcode, size, operand)); }
    template <class T> void EmitPointer(Opcode opcode, u32 size, const T* pointer)
    {
        Emit(opcode, size, reinterpret_cast<u64>(pointer));
    }

    // Globals of n bytes; object slots at the given offsets, of the given type.
    void Globals(u32 bytes, std::initializer_list<std::pair<u16, Type*>> slots = {})
    {
        globals.defaults.SetSize(bytes);
        for (const auto& slot : slots)
            globals.slots.Push(FrameLayoutTemplate::Slot{slot.first, slot.second->ordinal});
    }

    ScriptFunction& Function(const char* name, Type* result, std::initializer_list<Type*> parameters, u32 frameBytes = 0,
                             std::initializer_list<std::pair<u16, Type*>> slots = {})
    {
        ScriptFunction& function = impl.AddFunction(kGlobal, MakeView(name));
        function.result = ByValue(result);
        for (Type* parameter : parameters)
        {
            function.arguments.Push(ByValue(parameter));
            // Arguments are counted by value: a String and an Int32 add up to 8 + 4 = 12 bytes.
            function.argumentSize = static_cast<u16>(function.argumentSize + parameter->stackSize);
        }
        ExecutableImpl::FunctionLayout layout;
        layout.function = &function;
        layout.layout.defaults.SetSize(frameBytes);
        for (const auto& slot : slots)
            layout.layout.slots.Push(FrameLayoutTemplate::Slot{slot.first, slot.second->ordinal});
        if (layout.layout.slots.Empty()) function.flags |= kFunctionOfValues;
        layouts.push_back(std::move(layout));
        return function;
    }

    void Link() { impl.Link(globals, ArrayViewOfType<ExecutableImpl::FunctionLayout>(layouts.data(), static_cast<u32>(layouts.size()))); }

    Reference<Context> Start()
    {
        Link();
        return executable->CreateContext();
    }
};

// A declaration built member by member, as the compiler hands it over.
struct Declaration
{
    Array<Member> members;
    ObjectLayoutTemplate layout;

    Declaration& Add(const char* name, Type* type, std::vector<u8> initial = {})
    {
        // The size of the image so far is the next member's offset, with no padding: an Int32 and
        // then a String land at 0 and 4, and the image ends at 12.
        const u16 offset = static_cast<u16>(layout.image.GetSize());
        members.Push(Member{Key(name), Variable{TypeReference(type), Variable::MakeLocation(Variable::kMember, static_cast<s16>(offset))}});
        // Pads short initial bytes with zeros, or cuts long ones, to the member's size; an object
        // member without any gets its 8 placeholder bytes this way.
        initial.resize(type->stackSize);
        for (u8 byte : initial)
            layout.image.Push(byte);
        if (type->IsObjectType()) layout.slots.Push(ObjectLayoutTemplate::Slot{offset, TypeReference(type)});
        return *this;
    }
    Type* Register(Bindings& bindings, const char* name)
    {
        // Moves the members out, so a Declaration can hand them over only once.
        return ScriptObject::RegisterType(bindings, kGlobal, MakeView(name), std::move(members), layout);
    }
};

inline u32 GlobalsEnd(Context& context)
{
    return 8u + static_cast<ContextImpl&>(context).GetExecutableImpl().GetGlobalsLayout().GetDataSize();
}

// The bytes above the globals block.
inline std::vector<u8> Temporaries(Context& context)
{
    Array<u8>& stack = context.GetStack();
    // The stack must reach at least to the end of the globals, or the range below would run
    // backwards.
    const u32 from = GlobalsEnd(context);
    return std::vector<u8>(stack.GetData() + from, stack.GetData() + stack.GetSize());
}

template <class T> std::vector<u8> Bytes(T value)
{
    std::vector<u8> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

template <class T> void PushValue(Array<u8>& stack, T value)
{
    const u32 top = stack.GetSize();
    stack.SetSizeForOverwrite(top + sizeof(T));
    std::memcpy(stack.GetData() + top, &value, sizeof(T));
}

template <class T> T PopValue(Array<u8>& stack)
{
    T value;
    // The stack must hold at least sizeof(T) bytes, and T must be the type pushed last, as the
    // bytes carry no type.
    const u32 top = stack.GetSize() - sizeof(T);
    std::memcpy(&value, stack.GetData() + top, sizeof(T));
    stack.SetSizeForOverwrite(top);
    return value;
}
} // namespace VMTesting
