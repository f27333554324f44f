#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/script_object.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"
#include "strova/vm/unaligned.h"
#include "testing/fake_module_network.h"

#include <gtest/gtest.h>

#include <string>

using namespace VMTesting;

namespace
{
struct Case
{
    const char* name;
    std::vector<Instruction> code;
    std::vector<u8> pushed;
    u32 globals = 0;
    std::vector<u8> globalsAfter = {};
};

Instruction I(Opcode opcode, u32 size = 0, u64 operand = 0) { return MakeInstruction(opcode, size, operand); }

template <class T> u64 Bits(T value)
{
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    return bits;
}

std::vector<u8> Cat(std::initializer_list<std::vector<u8>> parts)
{
    std::vector<u8> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
} // namespace

TEST(Instructions, EachOpcodePushesItsResultAndJumpsWhereItShould)
{
    const Case cases[] = {
        {"PushConst of 3 bytes pushes the three low bytes", {I(Opcode::PushConst, 3, 0x44332211)}, {0x11, 0x22, 0x33}},
        {"PushPadding grows the stack", {I(Opcode::PushConst, 1, 9), I(Opcode::PushPadding, 2), I(Opcode::DiscardVariable, 2, 2)}, {9}},
        {"Int32LessThan of -1 and 0 is a 4-byte 1", {I(Opcode::PushConst, 4, Bits(-1)), I(Opcode::PushConst, 4, 0), I(Opcode::intrinsicInt32LessThan)}, Bytes<s32>(1)},
        {"Int32LessThan of 0 and -1 is 0", {I(Opcode::PushConst, 4, 0), I(Opcode::PushConst, 4, Bits(-1)), I(Opcode::intrinsicInt32LessThan)}, Bytes<s32>(0)},
        {"AddInt32Pair wraps", {I(Opcode::PushConst, 4, 0x7FFFFFFF), I(Opcode::PushConst, 4, 1), I(Opcode::intrinsicAddInt32Pair)}, Bytes<u32>(0x80000000u)},
        {"MulInt32Pair keeps the low 32 bits", {I(Opcode::PushConst, 4, 0x10000), I(Opcode::PushConst, 4, 0x10001), I(Opcode::intrinsicMulInt32Pair)}, Bytes<u32>(0x10000u)},
        {"SubFloat32Pair is a - b", {I(Opcode::PushConst, 4, Bits(5.0f)), I(Opcode::PushConst, 4, Bits(2.0f)), I(Opcode::intrinsicSubFloat32Pair)}, Bytes(3.0f)},
        {"DivFloat32Pair by 0 pushes a", {I(Opcode::PushConst, 4, Bits(6.5f)), I(Opcode::PushConst, 4, Bits(0.0f)), I(Opcode::intrinsicDivFloat32Pair)}, Bytes(6.5f)},
        {"DivFloat32Pair", {I(Opcode::PushConst, 4, Bits(6.0f)), I(Opcode::PushConst, 4, Bits(4.0f)), I(Opcode::intrinsicDivFloat32Pair)}, Bytes(1.5f)},
        {"ValueEqual of 3-byte values is 1 byte", {I(Opcode::PushConst, 3, 0xABCDEF), I(Opcode::PushConst, 3, 0xABCDEF), I(Opcode::intrinsicValueEqual, 0, 3)}, {1}},
        {"ValueInequal", {I(Opcode::PushConst, 4, 1), I(Opcode::PushConst, 4, 2), I(Opcode::intrinsicValueInequal, 0, 4)}, {1}},
        {"ValueEqual of 8 bytes that differ", {I(Opcode::PushConst, 8, 1), I(Opcode::PushConst, 8, 2), I(Opcode::intrinsicValueEqual, 0, 8)}, {0}},
        {"PreIncInt32 pushes the new value", {I(Opcode::PushGlobalByAdr, 0, 0), I(Opcode::intrinsicPreIncInt32)}, Bytes<s32>(1), 4, Bytes<s32>(1)},
        {"PostDecInt32 pushes the old value", {I(Opcode::PushGlobalByAdr, 0, 0), I(Opcode::intrinsicPostDecInt32)}, Bytes<s32>(0), 4, Bytes<s32>(-1)},
        {"AddAssignInt32 through an address", {I(Opcode::PushGlobalByAdr, 0, 0), I(Opcode::PushConst, 4, 7), I(Opcode::intrinsicAddAssignInt32), I(Opcode::PushGlobalByAdr, 0, 0), I(Opcode::PushConst, 4, 3), I(Opcode::intrinsicMulAssignInt32)}, {}, 4, Bytes<s32>(21)},
        {"SubtractAssignFloat32 is target - v", {I(Opcode::PushGlobalByAdr, 0, 0), I(Opcode::PushConst, 4, Bits(2.5f)), I(Opcode::intrinsicSubtractAssignFloat32)}, {}, 4, Bytes(-2.5f)},
        {"AssignGlobal then PushGlobalByValue", {I(Opcode::PushConst, 4, 0x01020304), I(Opcode::AssignGlobal, 4, 4), I(Opcode::PushGlobalByValue, 2, 4)}, {0x04, 0x03}, 8, Cat({Bytes<u32>(0), Bytes<u32>(0x01020304)})},
        {"JumpIfFalse8 on 0 jumps over", {I(Opcode::PushConst, 1, 0), I(Opcode::JumpIfFalse8, 0, 1), I(Opcode::PushConst, 1, 5), I(Opcode::Marker, 0, 1), I(Opcode::PushConst, 1, 6)}, {6}},
        {"JumpIfTrue32 on 0 falls through", {I(Opcode::PushConst, 4, 0), I(Opcode::JumpIfTrue32, 0, 1), I(Opcode::PushConst, 1, 5), I(Opcode::Marker, 0, 1), I(Opcode::PushConst, 1, 6)}, {5, 6}},
        {"Jump skips to the first Marker of its label", {I(Opcode::Jump, 0, 2), I(Opcode::PushConst, 1, 1), I(Opcode::Marker, 0, 2), I(Opcode::PushConst, 1, 2), I(Opcode::Marker, 0, 2), I(Opcode::PushConst, 1, 3)}, {2, 3}},
        {"An opcode of 200 does nothing", {I(static_cast<Opcode>(200), 4, 4), I(Opcode::PushConst, 1, 8)}, {8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Program program;
        program.Globals(c.globals);
        for (const Instruction& in : c.code)
            program.impl.globalCode.Push(in);
        Reference<Context> context = program.Start();
        context->Run();
        EXPECT_TRUE(context->IsSuccess());
        EXPECT_EQ(Temporaries(*context), c.pushed);
        if (!c.globalsAfter.empty())
        {
            const u8* globals = static_cast<ContextImpl&>(*context).GetGlobals();
            EXPECT_EQ(std::vector<u8>(globals, globals + c.globals), c.globalsAfter);
        }
    }
}

TEST(Instructions, SwitchFallsToTheLastEntryAndTheFirstEqualCaseWins)
{
    for (const auto& [value, expected] : {std::pair<u64, u8>{7, 1}, {3, 9}})
    {
        Program program;
        Reference<SwitchTable> table(new (*Strova::Detail::kStandardAllocator) SwitchTable());
        table->code = &program.impl.globalCode;
        table->entries.Push(SwitchTable::Entry{7, 10});
        table->entries.Push(SwitchTable::Entry{7, 11});
        table->entries.Push(SwitchTable::Entry{0, 12});
        program.impl.AddConstant(*table);
        program.Emit(Opcode::PushConst, 1, value);
        program.EmitPointer(Opcode::Switch8, 0, table.Get());
        for (u32 label = 10; label <= 12; ++label)
        {
            program.Emit(Opcode::Marker, 0, label);
            program.Emit(Opcode::PushConst, 1, label == 10 ? 1 : label == 11 ? 2 : 9);
            program.Emit(Opcode::Jump, 0, 99);
        }
        program.Emit(Opcode::Marker, 0, 99);
        Reference<Context> context = program.Start();
        context->Run();
        EXPECT_EQ(Temporaries(*context), std::vector<u8>{expected});
    }
}

TEST(Instructions, ObjectCastKeepsADerivedObjectAndNullsAnUnrelatedOne)
{
    Reference<String> held(new (*Strova::Detail::kStandardAllocator) String(L"x"));
    String& text = *held;
    Program program;
    Bindings& b = program.bindings;
    b.RegisterExternalObject(*b.stringType, kGlobal, "text", text, true);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "text"));
    program.EmitPointer(Opcode::intrinsicObjectCast, 0, b.stringType);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "text"));
    program.EmitPointer(Opcode::intrinsicObjectCast, 0, b.int32IteratorType);
    Reference<Context> context = program.Start();
    const u32 before = text.GetRetainCount();
    context->Run();
    std::vector<u8> stack = Temporaries(*context);
    ASSERT_EQ(stack.size(), 16u);
    Object* kept;
    Object* replaced;
    std::memcpy(&kept, stack.data(), 8);
    std::memcpy(&replaced, stack.data() + 8, 8);
    EXPECT_EQ(kept, &text);
    EXPECT_EQ(replaced, context->GetNull(*b.int32IteratorType));
    EXPECT_EQ(text.GetRetainCount(), before + 1);
    kept->ReleaseAtomic();
    replaced->ReleaseAtomic();
    context->GetStack().SetSizeForOverwrite(GlobalsEnd(*context));
}

TEST(Instructions, StringEqualComparesTextsWhenTheKeysCollide)
{
    // "Ez" and "FY" have the same djb2 key.
    Program program;
    Bindings& b = program.bindings;
    Reference<String> ez(new (*Strova::Detail::kStandardAllocator) String(L"Ez"));
    Reference<String> fy(new (*Strova::Detail::kStandardAllocator) String(L"FY"));
    Reference<String> ez2(new (*Strova::Detail::kStandardAllocator) String(L"Ez"));
    ASSERT_EQ(ez->GetKey(), fy->GetKey());
    b.RegisterExternalObject(*b.stringType, kGlobal, "ez", *ez, true);
    b.RegisterExternalObject(*b.stringType, kGlobal, "fy", *fy, true);
    b.RegisterExternalObject(*b.stringType, kGlobal, "ez2", *ez2, true);
    for (const char* pair : {"fy", "ez2"})
    {
        program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "ez"));
        program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, MakeView(pair)));
        program.Emit(Opcode::intrinsicStringEqual);
    }
    Reference<Context> context = program.Start();
    context->Run();
    EXPECT_EQ(Temporaries(*context), (std::vector<u8>{0, 1}));
    EXPECT_EQ(ez->GetRetainCount(), 2u);
}

namespace
{
// A binder that aborts the run.
void AbortingNative(const ExternalFunction&, Context& context) { context.Abort("boom"); }

const ScriptFunction* g_inner = nullptr;
// Calls g_inner (returning an Int32) from native code and pushes its result + 1.
void NestingNative(const ExternalFunction&, Context& context)
{
    Array<u8>& stack = context.GetStack();
    const bool ok = context.DoCall(*g_inner);
    const s32 value = ok ? PopValue<s32>(stack) : -1;
    PushValue<s32>(stack, value + 1);
}
} // namespace

TEST(Interpreter, ACallLeavesTheStackAsBeforeTheArgumentsPlusTheResultAndReleasesTheObjectOnce)
{
    Program program;
    Bindings& b = program.bindings;
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"b"));
    b.RegisterExternalObject(*b.stringType, kGlobal, "b", *text, true);
    // f(Int32 a, String b): returns a; b ends 24 bytes below the frame, a right below it.
    ScriptFunction& f = program.Function("f", b.int32Type, {b.int32Type, b.stringType});
    f.body.Push(MakeInstruction(Opcode::PushLocalByValue, 4, static_cast<u32>(-36)));
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    program.Emit(Opcode::PushConst, 4, 41);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "b"));
    program.EmitPointer(Opcode::CallFn, 4u << 8, &f);
    Reference<Context> context = program.Start();
    const u32 count = text->GetRetainCount();
    context->Run();
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_EQ(Temporaries(*context), Bytes<s32>(41));
    EXPECT_EQ(text->GetRetainCount(), count);
    EXPECT_EQ(static_cast<ContextImpl&>(*context).GetFrameDepth(), 1u);
}

TEST(Interpreter, TheCallingInstructionSelectsThePartOfTheResultToPush)
{
    Program program;
    Bindings& b = program.bindings;
    const u8 zeros[8] = {};
    Array<Member> none;
    Type* pair = b.RegisterValueType(777001, kGlobal, "Pair8", zeros, none);
    ScriptFunction& f = program.Function("pair", pair, {});
    f.body.Push(MakeInstruction(Opcode::PushConst, 8, 0x2222222211111111ull));
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    program.EmitPointer(Opcode::CallFn, 4u | (4u << 8), &f);
    Reference<Context> context = program.Start();
    context->Run();
    EXPECT_EQ(Temporaries(*context), Bytes<u32>(0x22222222u));
}

TEST(Interpreter, DoCallNeedsACompletedRunAndLeavesOnlyTheResult)
{
    Program program;
    Bindings& b = program.bindings;
    ScriptFunction& nothing = program.Function("nothing", b.voidType, {b.int32Type});
    nothing.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&nothing)));
    Reference<Context> context = program.Start();
    Array<u8>& stack = context->GetStack();
    const u32 before = stack.GetSize();
    PushValue<s32>(stack, 5);
    EXPECT_FALSE(context->DoCall(nothing));
    EXPECT_EQ(stack.GetSize(), before);
    context->Run();
    PushValue<s32>(stack, 5);
    EXPECT_TRUE(context->DoCall(nothing));
    EXPECT_EQ(stack.GetSize(), before);
    const ScriptFunction* found = QueryFunction<void, s32>(*program.executable, Key("nothing"), kGlobal);
    EXPECT_EQ(found, &nothing);
}

TEST(Interpreter, ANativeThatAbortsEndsTheCallWithARuntimeError)
{
    CapturedVMLog log;
    Program program;
    Bindings& b = program.bindings;
    ExternalFunction* native = b.RegisterFunction(false, reinterpret_cast<NativeEntry>(&AbortingNative), kGlobal,
                                                  "explode", 0, ByValue(b.voidType), {});
    ScriptFunction& f = program.Function("f", b.voidType, {});
    f.body.Push(MakeInstruction(Opcode::PushConst, 4, 1));
    f.body.Push(MakeInstruction(Opcode::CallExternal, 0, reinterpret_cast<u64>(native), 12, 0));
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    Reference<Context> context = program.Start();
    context->Run();
    ASSERT_TRUE(context->IsSuccess());
    EXPECT_FALSE(context->DoCall(f));
    EXPECT_FALSE(context->IsSuccess());
    const Error* error = context->GetError();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(Str(error->stage.GetView()), "runtime");
    EXPECT_EQ(Str(error->message.GetView()), "boom");
    EXPECT_EQ(error->source.line, 12);
    EXPECT_EQ(log.Count("main.tsc aborted"), 1);
    EXPECT_EQ(context->GetStack().GetSize(), GlobalsEnd(*context));
    EXPECT_EQ(static_cast<ContextImpl&>(*context).GetFrameDepth(), 1u);
    // Only the global code sets the flag: later calls fail too.
    EXPECT_FALSE(context->DoCall(f));
}

TEST(Interpreter, ANestedDoCallReturnsToTheNativeAndTheOuterScriptGoesOn)
{
    Program program;
    Bindings& b = program.bindings;
    ScriptFunction& inner = program.Function("inner", b.int32Type, {});
    inner.body.Push(MakeInstruction(Opcode::PushConst, 4, 41));
    inner.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&inner)));
    g_inner = &inner;
    ExternalFunction* native = b.RegisterFunction(false, reinterpret_cast<NativeEntry>(&NestingNative), kGlobal,
                                                  "nest", 0, ByValue(b.int32Type), {});
    ScriptFunction& outer = program.Function("outer", b.int32Type, {});
    outer.body.Push(MakeInstruction(Opcode::CallExternal, 0, reinterpret_cast<u64>(native)));
    outer.body.Push(MakeInstruction(Opcode::PushConst, 4, 100));
    outer.body.Push(MakeInstruction(Opcode::intrinsicAddInt32Pair));
    outer.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&outer)));
    Reference<Context> context = program.Start();
    context->Run();
    ASSERT_TRUE(context->DoCall(outer));
    EXPECT_EQ(PopValue<s32>(context->GetStack()), 142);
    EXPECT_EQ(context->GetStack().GetSize(), GlobalsEnd(*context));
}

TEST(Interpreter, DeepRecursionAbortsWithARuntimeErrorInsteadOfOverrunningTheStacks)
{
    for (u32 frameBytes : {0u, 4000u})
    {
        SCOPED_TRACE(frameBytes);
        CapturedVMLog log;
        Program program;
        Bindings& b = program.bindings;
        Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"held"));
        b.RegisterExternalObject(*b.stringType, kGlobal, "held", *text, true);
        // f() { String s = held; f(); }: every frame holds one count of the string.
        ScriptFunction& f =
            program.Function("f", b.voidType, {}, frameBytes + 8, {{static_cast<u16>(frameBytes), b.stringType}});
        f.body.Push(MakeInstruction(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "held")));
        f.body.Push(MakeInstruction(Opcode::AssignLocalObject, 0, frameBytes));
        f.body.Push(MakeInstruction(Opcode::CallFn, 0, reinterpret_cast<u64>(&f)));
        f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
        program.EmitPointer(Opcode::CallFn, 0, &f);
        const u32 count = 1;
        {
            Reference<Context> context = program.Start();
            context->Run();
            EXPECT_FALSE(context->IsSuccess());
            ASSERT_NE(context->GetError(), nullptr);
            EXPECT_EQ(Str(context->GetError()->message.GetView()), "stack overflow");
            EXPECT_EQ(static_cast<ContextImpl&>(*context).GetFrameDepth(), 1u);
            // Each frame's count was given back exactly once.
            EXPECT_EQ(text->GetRetainCount(), count + 1);
        }
        EXPECT_EQ(log.Count("max stackframes "), 1);
        EXPECT_EQ(text->GetRetainCount(), count + 1);
    }
}

TEST(Interpreter, AMemberAddressKeepsATemporaryObjectAlive)
{
    Program program;
    Bindings& b = program.bindings;
    Type* point = Declaration().Add("x", b.int32Type).Register(b, "Point");
    ASSERT_NE(point, nullptr);
    const u32 x = static_cast<u16>(point->members[0].variable.GetOffset());
    // new Point().x += 5, then read back through a second temporary's address.
    program.EmitPointer(Opcode::intrinsicNewObject, 0, point);
    program.Emit(Opcode::PushMemberByAdr, 0, x);
    program.Emit(Opcode::PushConst, 4, 5);
    program.Emit(Opcode::intrinsicAddAssignInt32);
    program.EmitPointer(Opcode::intrinsicNewObject, 0, point);
    program.Emit(Opcode::PushMemberByAdr, 0, x);
    program.Emit(Opcode::intrinsicPreIncInt32);
    Reference<Context> context = program.Start();
    context->Run();
    EXPECT_EQ(Temporaries(*context), Bytes<s32>(1));
}

TEST(Interpreter, AFastEntryPopsItsArgumentsAndReleasesThem)
{
    Testing::FakeNetwork network;
    Testing::FakeModule module;
    module.network = &network;
    Reference<Testing::FakeComponent> component(new (*Strova::Detail::kStandardAllocator) Testing::FakeComponent(module));
    Program program;
    Bindings& b = program.bindings;
    b.RegisterExternalObject(*b.objectType, kGlobal, "module", *component, true);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "module"));
    program.Emit(Opcode::CallExternalFast, 0, reinterpret_cast<u64>(&Testing::FakeScriptModuleUpdate));
    Reference<Context> context = program.Start();
    const u32 count = component->GetRetainCount();
    context->Run();
    EXPECT_TRUE(Temporaries(*context).empty());
    EXPECT_EQ(component->GetRetainCount(), count);
    EXPECT_EQ(module.flags, 2);
    EXPECT_EQ(network.flags, 2);
    EXPECT_EQ(network.changeCounter, 1u);
    EXPECT_EQ(component->changes, 1u);
}

namespace
{
using IntegralArray = GenericDynamicArray<IntegralOfSize<4>>;
using ObjectArray = GenericDynamicArray<NonCircularObject>;

// A "foreach" over a library array as the compiler emits it: "opBegin" into the iterator slot,
// then "opNext" into the loop variable until it gives 0. Globals: the variable at 0, a counter
// at 8, the array at 16, the iterator at 24.
struct ForEach
{
    Program program;
    Bindings& b = program.bindings;
    Type* array = nullptr;
    Type* iterator = nullptr;
    const ExternalFunction* begin = nullptr;
    const Intrinsic* next = nullptr;

    explicit ForEach(Type* Bindings::*of)
    {
        Type* element = b.*of;
        // Arrays keep their elements in "Allocation" blocks.
        program.environment->RegisterTemplateType(kGlobal, "Allocation", 1, &BindAllocation::Instantiate::Call);
        program.environment->RegisterTemplateType(kGlobal, "Array", 1, &BindDynamicArray::InstantiateArrayGeneric::Call);
        Type* const arguments[1] = {element};
        array = program.environment->InstantiateTemplateType(MakeKey(kGlobal, "Array"), ArrayViewOfType<Type* const>(arguments, 1));
        for (const ExternalFunction& f : b.GetExternalFunctions(MakeKey(kGlobal, "opBegin")))
            if (f.arguments.GetSize() == 1 && f.arguments[0].type.Get() == array)
            {
                begin = &f;
                iterator = f.result.type.Get();
            }
        for (const Intrinsic& f : b.GetIntrinsics(MakeKey(kGlobal, "opNext")))
            if (f.arguments[0].type.Get() == iterator) next = &f;
        std::initializer_list<std::pair<u16, Type*>> values = {{16, array}, {24, iterator}};
        std::initializer_list<std::pair<u16, Type*>> objects = {{0, element}, {16, array}, {24, iterator}};
        program.Globals(32, element->IsObjectType() ? objects : values);
    }

    template <class Body> Reference<Context> Start(Body body)
    {
        program.Emit(Opcode::PushGlobalObject, 0, 16);
        if (begin->fast)
            program.Emit(Opcode::CallExternalFast, 0, reinterpret_cast<u64>(begin->GetFastEntry()));
        else
            program.EmitPointer(Opcode::CallExternal, 0, begin);
        program.Emit(Opcode::AssignGlobalObject, 0, 24);
        program.Emit(Opcode::Marker, 0, 1);
        program.Emit(Opcode::PushGlobalObject, 0, 24);
        program.Emit(Opcode::PushGlobalByAdr, 0, 0);
        program.Emit(static_cast<Opcode>(next->opcode), next->sizeField, next->operand);
        program.Emit(Opcode::JumpIfFalse8, 0, 2);
        body();
        program.Emit(Opcode::Jump, 0, 1);
        program.Emit(Opcode::Marker, 0, 2);
        return program.Start();
    }

    // Puts the array into its global slot (the slot keeps a reference).
    static void SetArray(Context& context, Object& made)
    {
        u8* slot = static_cast<ContextImpl&>(context).GetGlobals() + 16;
        made.RetainAtomic();
        Load<Object*>(slot)->ReleaseAtomic();
        Store(slot, &made);
    }
};
} // namespace

TEST(Interpreter, LoopInstructionsWalkALibraryArray)
{
    {
        // Int32 elements: the counter sums them; the variable keeps the last.
        ForEach loop(&Bindings::int32Type);
        Reference<Context> context = loop.Start(
            [&]
            {
                loop.program.Emit(Opcode::PushGlobalByAdr, 0, 8);
                loop.program.Emit(Opcode::PushGlobalByValue, 4, 0);
                loop.program.Emit(Opcode::intrinsicAddAssignInt32);
            });
        Reference<IntegralArray> made(IntegralArray::CreateWithSize(context.Get(), *loop.array, 3));
        for (u32 i = 0; i < 3; ++i)
            Store(made->At(i).bytes, static_cast<s32>(10 * (i + 1)));
        ForEach::SetArray(*context, *made);
        context->Run();
        ASSERT_TRUE(context->IsSuccess());
        const u8* globals = static_cast<ContextImpl&>(*context).GetGlobals();
        EXPECT_EQ(Load<s32>(globals + 8), 60);
        EXPECT_EQ(Load<s32>(globals), 30);
        EXPECT_TRUE(Temporaries(*context).empty());
    }
    // String elements: each step holds the element, the end the element type's null object;
    // the stack's references are given back.
    ForEach loop(&Bindings::stringType);
    Reference<Context> context = loop.Start(
        [&]
        {
            loop.program.Emit(Opcode::PushGlobalByAdr, 0, 8);
            loop.program.Emit(Opcode::intrinsicPreIncInt32);
            loop.program.Emit(Opcode::DiscardVariable, 4, 4);
        });
    Reference<String> a(new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"a", 1)));
    Reference<String> bc(new (*Strova::Detail::kStandardAllocator) String(ArrayViewOfType<const wchar_t>(L"bc", 2)));
    Reference<ObjectArray> made(ObjectArray::CreateWithSize(context.Get(), *loop.array, 2));
    ObjectArray::Block::Store(made->At(0), *a);
    ObjectArray::Block::Store(made->At(1), *bc);
    ForEach::SetArray(*context, *made);
    const u32 held = bc->GetRetainCount();
    context->Run();
    ASSERT_TRUE(context->IsSuccess());
    const u8* globals = static_cast<ContextImpl&>(*context).GetGlobals();
    EXPECT_EQ(Load<s32>(globals + 8), 2);
    EXPECT_EQ(Load<Object*>(globals), context->GetNull(*loop.b.stringType));
    EXPECT_EQ(bc->GetRetainCount(), held);
    EXPECT_TRUE(Temporaries(*context).empty());
}
