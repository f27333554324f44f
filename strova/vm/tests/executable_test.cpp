#include "strova/vm/string.h"
#include "strova/vm/tests/assembler.h"
#include "strova/vm/tests/support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace VMTesting;

namespace
{
std::vector<Opcode> Opcodes(const Array<Instruction>& code)
{
    std::vector<Opcode> opcodes;
    for (const Instruction& in : code)
        opcodes.push_back(in.GetOpcode());
    return opcodes;
}

void KeyOfString(Array<u8>& stack)
{
    Object* text = PopValue<Object*>(stack);
    PushValue<u32>(stack, static_cast<u32>(static_cast<String*>(text)->GetKey()));
    text->ReleaseAtomic();
}

struct ProcessData
{
};
} // namespace

TEST(Opcodes, TheNameTableHasEveryOpcodeAndTheCount)
{
    EXPECT_STREQ(kOpcodes[0], "PushConst");
    EXPECT_STREQ(kOpcodes[static_cast<u32>(Opcode::Quit)], "Quit");
    EXPECT_STREQ(kOpcodes[static_cast<u32>(Opcode::intrinsicNullObject)], "intrinsicNullObject");
    EXPECT_STREQ(kOpcodes[static_cast<u32>(Opcode::optimisationPushConst8)], "optimisationPushConst8");
    EXPECT_STREQ(kOpcodes[88], "optimisationObjectArrayNextST");
    EXPECT_STREQ(kOpcodes[89], "optimisationCallFnObjectBorrowed");
    EXPECT_STREQ(kOpcodes[90], "optimisationJumpInt32Step");
    EXPECT_STREQ(kOpcodes[91], "optimisationSumLocalsInt32");
    EXPECT_STREQ(kOpcodes[95], "optimisationIncrementLocal32");
    EXPECT_STREQ(kOpcodes[96], "NumOpcode");
}

TEST(Link, AppendsQuitAndRewritesTheFrequentInstructions)
{
    Program program;
    Bindings& b = program.bindings;
    ScriptFunction& returnsFlag = program.Function("flag", b.uint8Type, {});
    ScriptFunction& returnsKey = program.Function("key", b.key32Type, {});
    ScriptFunction& returnsText = program.Function("text", b.stringType, {});
    for (ScriptFunction* f : {&returnsFlag, &returnsKey, &returnsText})
    {
        f->body.Push(MakeInstruction(Opcode::PushConst, f == &returnsText ? 8 : f == &returnsKey ? 4 : 1, 0));
        f->body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(f)));
    }
    program.Globals(8);
    program.Emit(Opcode::PushConst, 1, 1);
    program.Emit(Opcode::PushConst, 4, 1);
    program.Emit(Opcode::PushConst, 8, 1);
    program.Emit(Opcode::PushConst, 2, 1);
    program.Emit(Opcode::PushLocalByValue, 4, 0);
    program.Emit(Opcode::DiscardVariable, 4, 4);
    program.Emit(Opcode::PushGlobalByValue, 4, 0);
    program.Emit(Opcode::AssignGlobal, 4, 4);
    program.Emit(Opcode::PushGlobalObject, 1, 0);
    program.Emit(Opcode::AssignGlobalObject, 0, 0);
    program.Emit(Opcode::PushLocalObject, 0, 0);
    program.Emit(Opcode::DiscardObject);
    program.Emit(Opcode::PushMemberByValue, 4, 32);
    program.Emit(Opcode::DiscardVariable, 4, 4);
    program.Emit(Opcode::intrinsicValueEqual, 0, 4);
    program.Emit(Opcode::intrinsicValueInequal, 0, 8);
    program.Emit(Opcode::intrinsicValueEqual, 0, 3);
    program.EmitPointer(Opcode::CallFn, 0, &returnsFlag);
    program.Link();
    const std::vector<Opcode> expected = {
        Opcode::optimisationPushConst8,         Opcode::optimisationPushConst32,
        Opcode::optimisationPushConst64,        Opcode::PushConst,
        Opcode::optimisationPushGlobalByValue32, Opcode::optimisationAssignGlobal32,
        Opcode::optimisationPushGlobalObjectST, Opcode::AssignGlobalObject,
        Opcode::PushMemberByValue,              Opcode::DiscardVariable,
        Opcode::optimisationValueEqual32,       Opcode::optimisationValueInequal64,
        Opcode::intrinsicValueEqual,            Opcode::optimisationCallFnOfValues,
        Opcode::Quit,
    };
    EXPECT_EQ(Opcodes(program.impl.globalCode), expected);
    EXPECT_EQ(program.impl.globalCode.GetLast().line, 0xFFFF);
    EXPECT_EQ(returnsFlag.body.GetLast().GetOpcode(), Opcode::optimisationReturn8);
    EXPECT_EQ(returnsKey.body.GetLast().GetOpcode(), Opcode::Return);
    EXPECT_EQ(returnsText.body.GetLast().GetOpcode(), Opcode::optimisationReturnPointer);
    EXPECT_TRUE(static_cast<bool>(*program.executable));
    EXPECT_EQ(FrameLayout{program.impl.globalsLayout}.GetDataSize(), 8u);
}

// A body finished as the compiler completes it (its marks taken, its discarded pushes gone)
// links to the code and the pending objects that the whole link makes of it unfinished, and
// the link does not pair again what the early pass left ("a; b;" of two discarded pushes keeps
// the outer pair).
TEST(Link, AFinishedBodyLinksAsTheWholeLinkWouldHaveIt)
{
    struct Linked
    {
        std::vector<std::tuple<Opcode, u32, u64>> code;
        std::vector<std::vector<u32>> pending;
    };
    auto link = [](bool finish)
    {
        Program program;
        Bindings& b = program.bindings;
        ScriptFunction& callee = program.Function("callee", b.int32Type, {});
        callee.body.Push(MakeInstruction(Opcode::PushConst, 4, 7));
        callee.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&callee)));
        ScriptFunction& f = program.Function("f", b.voidType, {}, 16, {{8, b.stringType}});
        const Instruction body[] = {
            MakeInstruction(Opcode::PushLocalObject, 0, 8),
            MakeInstruction(Opcode::PendingMark, 8, 1),
            MakeInstruction(Opcode::PushLocalByValue, 4, 0),
            MakeInstruction(Opcode::DiscardVariable, 4, 4),
            MakeInstruction(Opcode::PushLocalObject, 0, 8),
            MakeInstruction(Opcode::DiscardObject),
            MakeInstruction(Opcode::CallFn, 0, reinterpret_cast<u64>(&callee)),
            MakeInstruction(Opcode::PendingMark, kPendingTaken, 1),
            MakeInstruction(Opcode::DiscardVariable, 4, 4),
            MakeInstruction(Opcode::DiscardObject),
            MakeInstruction(Opcode::PushLocalByValue, 4, 0),
            MakeInstruction(Opcode::PushLocalByValue, 4, 4),
            MakeInstruction(Opcode::DiscardVariable, 4, 4),
            MakeInstruction(Opcode::DiscardVariable, 4, 4),
            MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)),
        };
        for (const Instruction& record : body)
            f.body.Push(record);
        if (finish)
        {
            program.impl.FinishCode(callee);
            program.impl.FinishCode(f);
        }
        program.Link();
        Linked linked;
        // The two functions by name, as the programs' addresses differ.
        for (const Instruction& record : f.body)
            linked.code.emplace_back(record.GetOpcode(), record.size,
                                     record.operand == reinterpret_cast<u64>(&callee) ? 1u
                                     : record.operand == reinterpret_cast<u64>(&f)    ? 2u
                                                                                      : record.operand);
        const PendingObjects& table = program.impl.PendingOf(&f);
        for (u32 i = 0; i < f.body.GetSize(); ++i)
        {
            const ArrayViewOfType<const u32> offsets = table.At(i);
            linked.pending.emplace_back(offsets.begin(), offsets.end());
        }
        return linked;
    };
    const Linked whole = link(false), finished = link(true);
    EXPECT_EQ(finished.code, whole.code);
    EXPECT_EQ(finished.pending, whole.pending);
    // The call moved down past both dropped pairs, and its waiting string went with it.
    ASSERT_EQ(whole.code.size(), 7u);
    EXPECT_EQ(std::get<0>(whole.code[1]), Opcode::optimisationCallFnOfValues);
    EXPECT_EQ(whole.pending[1], std::vector<u32>{0});
    EXPECT_EQ(std::get<0>(whole.code[3]), Opcode::DiscardObject);
    EXPECT_EQ(std::get<0>(whole.code[4]), Opcode::optimisationPushLocalByValue32);
    EXPECT_EQ(std::get<0>(whole.code[5]), Opcode::DiscardVariable);
}

TEST(Link, FoldsAConstantStringPassedToTheKeyConversion)
{
    Program program;
    Bindings& b = program.bindings;
    Reference<String> text(new (*Strova::Detail::kStandardAllocator) String(L"gain"));
    b.RegisterExternalObject(*b.stringType, kGlobal, "gainText", *text, true);
    const FastEntry registered = GetStringToKey32Entry();
    SetStringToKey32Entry(&KeyOfString);
    program.Emit(Opcode::PushExternalObject, 0, MakeKey(kGlobal, "gainText"));
    program.Emit(Opcode::CallExternalFast, 0, reinterpret_cast<u64>(&KeyOfString));
    Reference<Context> context = program.Start();
    SetStringToKey32Entry(registered);
    ASSERT_EQ(program.impl.globalCode.GetSize(), 2u);
    EXPECT_EQ(program.impl.globalCode[0].GetOpcode(), Opcode::optimisationPushConst32);
    context->Run();
    EXPECT_EQ(Temporaries(*context), Bytes<u32>(Djb2(std::wstring_view(L"gain"))));
}

TEST(Link, ACallOfAFunctionWithoutABodyFailsAtTheCall)
{
    Program program;
    Bindings& b = program.bindings;
    ScriptFunction& declared = program.Function("declared", b.voidType, {});
    program.impl.globalCode.Push(MakeInstruction(Opcode::CallFn, 0, reinterpret_cast<u64>(&declared), 7, 0));
    try
    {
        program.Link();
        ADD_FAILURE();
    }
    catch (const Error& error)
    {
        EXPECT_EQ(Str(error.stage.GetView()), "link");
        EXPECT_EQ(Str(error.message.GetView()), "function not defined");
        EXPECT_EQ(error.source.line, 7);
    }
    EXPECT_FALSE(static_cast<bool>(*program.executable));
    program.impl.Reset();
    Reference<Context> context = program.executable->CreateContext();
    context->Run();
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_EQ(program.impl.globalCode.GetSize(), 1u);
}

TEST(Link, AMemberReturnThatSelectsTheWholeResultBecomesData)
{
    Program program;
    Bindings& b = program.bindings;
    ExternalFunction* native = b.RegisterFunction(true, reinterpret_cast<NativeEntry>(&KeyOfString), kGlobal, "k", 0,
                                                  ByValue(b.int32Type), {});
    program.EmitPointer(Opcode::ReturnExternalMember, 4u << 8, native);
    program.EmitPointer(Opcode::ReturnExternalMember, 2u << 8, native);
    program.Link();
    EXPECT_EQ(program.impl.globalCode[0].GetOpcode(), Opcode::Data);
    EXPECT_EQ(program.impl.globalCode[1].GetOpcode(), Opcode::ReturnExternalMember);
}

// Functions under repeated keys in two namespaces, past several growths of the index: each key
// lists its functions newest first while they are added and once linked, and the link leaves the
// table in key order.
TEST(ExecutableFunctions, EveryKeyListsItsFunctionsNewestFirstBeforeAndAfterTheLink)
{
    Program program;
    Bindings& b = program.bindings;
    const u32 other = Djb2("Other");
    std::map<u64, std::vector<const ScriptFunction*>> model;
    auto add = [&](u32 i)
    {
        const u32 space = i % 3 == 0 ? other : kGlobal;
        const ArrayViewOfType<const char> name = b.AquireStaticString(Array<char>(("f" + std::to_string(i % 97)).c_str()));
        ScriptFunction& function = program.impl.AddFunction(space, name);
        function.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&function)));
        auto& list = model[MakeKey(space, name)];
        list.insert(list.begin(), &function);
    };
    auto expectModel = [&](const char* when)
    {
        for (const auto& [key, list] : model)
        {
            std::vector<const ScriptFunction*> found;
            for (const ScriptFunction& function :
                 program.executable->GetScriptFunctions(Tuple<u32, u32>(NamespaceKeyOf(key), NameKeyOf(key))))
                found.push_back(&function);
            EXPECT_EQ(found, list) << when << " " << key;
        }
        EXPECT_TRUE(program.executable->GetScriptFunctions(Tuple<u32, u32>(kGlobal, Key("absent"))).Empty()) << when;
    };
    for (u32 i = 0; i < 700; ++i)
        add(i);
    expectModel("added");
    program.Link();
    expectModel("linked");
    std::vector<const ScriptFunction*> ordered;
    for (const auto& [key, list] : model)
        ordered.insert(ordered.end(), list.begin(), list.end());
    ASSERT_EQ(program.impl.functions.GetSize(), ordered.size());
    for (u32 i = 0; i < ordered.size(); ++i)
        EXPECT_EQ(&program.impl.functions.GetValue(i), ordered[i]) << i;
    // Added after a link, a function is found before the sorted ones of its key.
    add(5);
    expectModel("added after the link");
}

TEST(QueryFunction, MatchesResultAndParameterTypesExactly)
{
    CapturedVMLog log;
    Program program;
    Bindings& b = program.bindings;
    ScriptFunction& first = program.Function("hook", b.int32Type, {b.int32Type});
    ScriptFunction& second = program.Function("hook", b.voidType, {b.int32Type});
    for (ScriptFunction* f : {&first, &second})
        f->body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(f)));
    program.Link();
    const ScriptFunction* voidHook = QueryFunction<void, s32>(*program.executable, Key("hook"), kGlobal);
    const ScriptFunction* intHook = QueryFunction<s32, s32>(*program.executable, Key("hook"), kGlobal);
    const ScriptFunction* none = QueryFunction<void>(*program.executable, Key("hook"), kGlobal);
    EXPECT_EQ(voidHook, &second);
    EXPECT_EQ(intHook, &first);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(log.Get().empty());
    const ScriptFunction* process = QueryFunction<void, ProcessData&>(*program.executable, Key("hook"), kGlobal);
    EXPECT_EQ(process, nullptr);
    ASSERT_EQ(log.Get().size(), 1u);
    EXPECT_EQ(log.Get()[0].rfind("unknown argument type ", 0), 0u);
    const Tuple<u32, u32> key(kGlobal, static_cast<u32>(Key("hook")));
    EXPECT_EQ(program.executable->GetScriptFunctions(key).GetSize(), 2u);
}
