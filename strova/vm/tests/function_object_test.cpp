#include "strova/vm/function_object.h"
#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

using namespace VMTesting;

namespace
{
Type* FnType(Program& program, std::initializer_list<Type*> signature)
{
    std::vector<Type*> types(signature);
    return program.environment->InstantiateTemplateType(MakeKey(kGlobal, "Fn"),
                                                        ArrayViewOfType<Type* const>(types.data(), static_cast<u32>(types.size())));
}

void Bind(Program& program, const Function& bound, ContainerType kind, Type* fnType, std::initializer_list<Type*> captured)
{
    program.EmitPointer(Opcode::BindFnObject, kind, &bound);
    program.EmitPointer(Opcode::Data, 0, fnType);
    program.Emit(Opcode::Data, 0, captured.size());
    for (Type* type : captured)
        program.EmitPointer(Opcode::Data, 0, type);
}
} // namespace

TEST(FunctionObject, CapturedValuesFillTheLastParameters)
{
    Program program;
    Bindings& b = program.bindings;
    Type* fn = FnType(program, {b.int32Type, b.float32Type});
    ASSERT_NE(fn, nullptr);
    // f(Float32 a, Int32 k) returns k.
    ScriptFunction& f = program.Function("f", b.int32Type, {b.float32Type, b.int32Type});
    f.body.Push(MakeInstruction(Opcode::PushLocalByValue, 4, static_cast<u32>(-28)));
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    program.Emit(Opcode::PushConst, 4, 77);
    Bind(program, f, kContainerValues, fn, {b.int32Type});
    program.Emit(Opcode::PushConst, 4, 0x3F800000);
    program.Emit(Opcode::CallFnObject, 4u << 8, 12);
    Reference<Context> context = program.Start();
    context->Run();
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_EQ(Temporaries(*context), Bytes<s32>(77));
}

TEST(FunctionObject, EachCallRetainsAndReleasesTheCapturedObjects)
{
    CapturedVMLog log;
    Program program;
    Bindings& b = program.bindings;
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"c"));
    b.RegisterExternalObject(*b.stringType, kGlobal, "c", *text, true);
    Type* fn = FnType(program, {b.voidType});
    ScriptFunction& f = program.Function("f", b.voidType, {b.stringType});
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    // g = bind(f, c); g(); g();
    program.Globals(8, {{0, fn}});
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "c"));
    Bind(program, f, kContainerSharedObjects, fn, {b.stringType});
    program.Emit(Opcode::AssignGlobalObject, 0, 0);
    for (int call = 0; call < 2; ++call)
    {
        program.Emit(Opcode::PushGlobalObject, 0, 0);
        program.Emit(Opcode::CallFnObject, 0, 8);
    }
    Reference<Context> context = program.Start();
    const u32 count = text->GetRetainCount();
    context->Run();
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_TRUE(Temporaries(*context).empty());
    // The function object holds one count; both calls gave theirs back.
    EXPECT_EQ(text->GetRetainCount(), count + 1);
    Object* g;
    std::memcpy(&g, static_cast<ContextImpl&>(*context).GetGlobals(), 8);
    EXPECT_EQ(g->GetContextId(), context->GetId());
    EXPECT_EQ(&g->GetClass(), fn->objectClass);
    // From native code.
    EXPECT_TRUE(static_cast<FnObject*>(g)->Call(*context));
    EXPECT_EQ(text->GetRetainCount(), count + 1);
}

TEST(FunctionObject, TheNullFunctionObjectConsumesItsArgumentsAndYieldsTheNullValue)
{
    Program program;
    Bindings& b = program.bindings;
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"arg"));
    b.RegisterExternalObject(*b.stringType, kGlobal, "arg", *text, true);
    const u8 zeros[12] = {};
    Array<Member> none;
    Type* wide = b.RegisterValueType(777002, kGlobal, "Wide12", zeros, none);
    Type* toInt = FnType(program, {b.int32Type, b.stringType});
    Type* toText = FnType(program, {b.stringType});
    Type* toWide = FnType(program, {wide});
    program.Emit(Opcode::intrinsicNullObject, 0, toInt->ordinal);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "arg"));
    program.Emit(Opcode::CallFnObject, 4u << 8, 16);
    program.Emit(Opcode::intrinsicNullObject, 0, toText->ordinal);
    program.Emit(Opcode::CallFnObject, 8u << 8, 8);
    Reference<Context> context = program.Start();
    const u32 count = text->GetRetainCount();
    context->Run();
    std::vector<u8> stack = Temporaries(*context);
    ASSERT_EQ(stack.size(), 12u);
    EXPECT_EQ(std::vector<u8>(stack.begin(), stack.begin() + 4), Bytes<s32>(0));
    Object* null;
    std::memcpy(&null, stack.data() + 4, 8);
    EXPECT_EQ(null, &GetEmptyString());
    null->ReleaseAtomic();
    context->GetStack().SetSizeForOverwrite(GlobalsEnd(*context));
    EXPECT_EQ(text->GetRetainCount(), count);

    // Through its own code, from native code: 12 zero bytes.
    Array<u8>& frames = context->GetStack();
    FnObject* nullWide = static_cast<FnObject*>(context->GetNull(*toWide));
    frames.SetSizeForOverwrite(frames.GetSize() + 12);
    std::memset(frames.GetData() + frames.GetSize() - 12, 0xEE, 12);
    frames.SetSizeForOverwrite(frames.GetSize() - 12);
    ASSERT_TRUE(nullWide->Call(*context));
    EXPECT_EQ(Temporaries(*context), std::vector<u8>(12, 0));
}

TEST(FunctionObject, CapturingAPossiblyCircularObjectIsTrackedUntilTeardown)
{
    CapturedVMLog log;
    {
        Program program;
        Bindings& b = program.bindings;
        Type* fn = FnType(program, {b.voidType});
        ScriptFunction& f = program.Function("f", b.voidType, {b.int32IteratorType});
        f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
        program.Globals(8, {{0, fn}});
        program.Emit(Opcode::intrinsicNullObject, 0, b.int32IteratorType->ordinal);
        Bind(program, f, kContainerCircular, fn, {b.int32IteratorType});
        program.Emit(Opcode::AssignGlobalObject, 0, 0);
        Reference<Context> context = program.Start();
        const u32 tracked = static_cast<Context&>(*context).GetCount();
        context->Run();
        EXPECT_EQ(static_cast<Context&>(*context).GetCount(), tracked + 1);
    }
    EXPECT_EQ(log.Count("Cleaned up 1 remaining objects in 1 steps"), 1);
}

namespace
{
void AddPair(Array<u8>& stack)
{
    const s32 b = PopValue<s32>(stack);
    const s32 a = PopValue<s32>(stack);
    PushValue<s32>(stack, a * 10 + b);
}
} // namespace

TEST(FunctionObject, ANativeFunctionGetsTheArgumentsThenTheCapturedValues)
{
    CapturedVMLog log;
    Program program;
    Bindings& b = program.bindings;
    Type* fn = FnType(program, {b.int32Type, b.int32Type});
    const Argument pair[2] = {ByValue(b.int32Type), ByValue(b.int32Type)};
    ExternalFunction* native = b.RegisterFunction(true, reinterpret_cast<NativeEntry>(&AddPair), kGlobal, "pair", 0,
                                                  ByValue(b.int32Type), pair);
    program.Globals(8, {{0, fn}});
    program.Emit(Opcode::PushConst, 4, 5);
    // The size byte asks for kind 1; a native binding is tracked whatever it says.
    Bind(program, *native, kContainerValues, fn, {b.int32Type});
    program.Emit(Opcode::AssignGlobalObject, 0, 0);
    program.Emit(Opcode::PushGlobalObject, 0, 0);
    program.Emit(Opcode::PushConst, 4, 3);
    program.Emit(Opcode::CallFnObject, 4u << 8, 12);
    program.Emit(Opcode::PushConst, 1, 9);
    Reference<Context> context = program.Start();
    const u32 tracked = static_cast<Context&>(*context).GetCount();
    context->Run();
    EXPECT_EQ(static_cast<Context&>(*context).GetCount(), tracked + 1);
    std::vector<u8> expected = Bytes<s32>(35);
    expected.push_back(9);
    EXPECT_EQ(Temporaries(*context), expected);
    EXPECT_EQ(static_cast<ContextImpl&>(*context).GetFrameDepth(), 1u);
}

namespace
{
FnObject* g_pair = nullptr;
bool g_answer = false;
// Calls g_pair (3, captured) from native code while a script runs and pushes what it gave.
void CallPairFromNative(const ExternalFunction&, Context& context)
{
    Array<u8>& stack = context.GetStack();
    PushValue<s32>(stack, 3);
    g_answer = g_pair->Call(context);
    const s32 value = PopValue<s32>(stack);
    PushValue<s32>(stack, value);
}
void AbortingPair(const ExternalFunction&, Context& context) { context.Abort("refused"); }
} // namespace

TEST(FunctionObject, ANativeFunctionCalledFromNativeCodeInsideARunningScriptAnswersItsOwnOutcome)
{
    for (bool aborting : {false, true})
    {
        SCOPED_TRACE(aborting);
        CapturedVMLog log;
        // One program makes the bound native; its global code leaves it on the stack.
        Program maker;
        Bindings& b = maker.bindings;
        Type* fn = FnType(maker, {b.int32Type, b.int32Type});
        const Argument pair[2] = {ByValue(b.int32Type), ByValue(b.int32Type)};
        ExternalFunction* native =
            aborting ? b.RegisterFunction(false, reinterpret_cast<NativeEntry>(&AbortingPair), kGlobal, "pair", 0,
                                          ByValue(b.int32Type), pair)
                     : b.RegisterFunction(true, reinterpret_cast<NativeEntry>(&AddPair), kGlobal, "pair", 0,
                                          ByValue(b.int32Type), pair);
        maker.Emit(Opcode::PushConst, 4, 5);
        Bind(maker, *native, kContainerValues, fn, {b.int32Type});
        Reference<Context> making = maker.Start();
        making->Run();
        std::vector<u8> left = Temporaries(*making);
        ASSERT_EQ(left.size(), 8u);
        std::memcpy(&g_pair, left.data(), 8);
        making->GetStack().SetSizeForOverwrite(GlobalsEnd(*making));

        // The other calls it from native code inside its first run, before any run has ended.
        Program user;
        ExternalFunction* caller = user.bindings.RegisterFunction(
            false, reinterpret_cast<NativeEntry>(&CallPairFromNative), kGlobal, "caller", 0,
            ByValue(user.bindings.int32Type), {});
        user.EmitPointer(Opcode::CallExternal, 0, caller);
        Reference<Context> fresh = user.Start();
        g_answer = !aborting;
        fresh->Run();
        EXPECT_EQ(g_answer, !aborting) << "the answer is the native's own, not the unfinished run's";
        EXPECT_EQ(fresh->IsSuccess(), !aborting);
        if (!aborting) { EXPECT_EQ(Temporaries(*fresh), Bytes<s32>(35)); }
        fresh->GetStack().SetSizeForOverwrite(GlobalsEnd(*fresh));
        g_pair->ReleaseAtomic();
        g_pair = nullptr;
    }
}
