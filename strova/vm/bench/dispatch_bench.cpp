// The dispatch loop on hand-assembled loops beside the same loops in Lua 5.4.
#include "strova/vm/bench/lua_peer.h"
#include "strova/vm/context_impl.h"
#include "strova/vm/environment.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace Strova;
using namespace Strova::VM;
using namespace Strova::VM::Detail;

namespace
{
// Assembles a program's global code without the compiler. A benchmark emits its loop through
// While, fills in layouts if it calls a function, and then calls Start once to link and get a
// context. The fields are initialised in this order because each of the first three is built from
// the one before.
struct Loop
{
    Reference<TBindings> environment = TBindings::Create();
    Reference<Executable> executable = Executable::Create(*environment);
    ExecutableImpl& impl = static_cast<ExecutableImpl&>(*executable);
    ExecutableImpl::FunctionLayout layouts[1];
    u32 layoutCount = 0;

    void Emit(Opcode opcode, u32 size = 0, u64 operand = 0) { impl.globalCode.Push(MakeInstruction(opcode, size, operand)); }

    // while (i < n) { body; ++i; } over the globals i (offset 0) and s (offset 4).
    template <class Body> void While(s32 n, Body body)
    {
        // The operands 1 and 2 pair the markers with the jumps: Jump goes back to marker 1, and a
        // failed test goes on to marker 2. They are fixed, so a second While in the same Loop
        // would repeat them.
        Emit(Opcode::Marker, 0, 1);
        Emit(Opcode::PushGlobalByValue, 4, 0);
        // The cast through u32 keeps the operand's upper half zero: -1 becomes 0xFFFFFFFF, not a
        // sign-extended 64-bit value.
        Emit(Opcode::PushConst, 4, static_cast<u32>(n));
        Emit(Opcode::intrinsicInt32LessThan);
        Emit(Opcode::JumpIfFalse32, 0, 2);
        // Called once, while assembling, to place its instructions between the test and the
        // increment.
        body();
        Emit(Opcode::PushGlobalByAdr, 0, 0);
        Emit(Opcode::intrinsicPreIncInt32);
        Emit(Opcode::DiscardVariable, 4, 4);
        Emit(Opcode::Jump, 0, 1);
        Emit(Opcode::Marker, 0, 2);
    }

    Reference<Context> Start()
    {
        FrameLayoutTemplate globals;
        // Room for i in bytes 0 to 3 and s in bytes 4 to 7. The offsets in While, SumOf and the
        // clearing in RunOurs rely on this size.
        globals.defaults.SetSize(8);
        impl.Link(globals, ArrayViewOfType<ExecutableImpl::FunctionLayout>(layouts, layoutCount));
        return executable->CreateContext();
    }
};

s32 SumOf(Context& context)
{
    s32 sum;
    std::memcpy(&sum, static_cast<ContextImpl&>(context).GetGlobals() + 4, 4);
    return sum;
}

void RunOurs(benchmark::State& state, Loop& loop)
{
    Reference<Context> context = loop.Start();
    for (auto _ : state)
    {
        // The context is reused, so i would still equal n after the first run and later runs would
        // leave the loop at once.
        std::memset(static_cast<ContextImpl&>(*context).GetGlobals(), 0, 8);
        context->Run();
        benchmark::DoNotOptimize(SumOf(*context));
    }
    // Counts passes of the script loop, not runs, so the reported rate is per pass.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SumLoop_Ours(benchmark::State& state)
{
    Loop loop;
    loop.While(static_cast<s32>(state.range(0)), [&]
               {
                   // s += i: the address of s goes first, then the value of i. With n = 4, s ends
                   // as 0 + 1 + 2 + 3 = 6.
                   loop.Emit(Opcode::PushGlobalByAdr, 0, 4);
                   loop.Emit(Opcode::PushGlobalByValue, 4, 0);
                   loop.Emit(Opcode::intrinsicAddAssignInt32);
               });
    RunOurs(state, loop);
}

void BM_CallLoop_Ours(benchmark::State& state)
{
    Loop loop;
    Bindings& b = *loop.environment;
    // s = f(s) with f(Int32 x) { return x + 1; }
    ScriptFunction& f = loop.impl.AddFunction(kGlobal, "f");
    f.result = ByValue(b.int32Type);
    f.arguments.Push(ByValue(b.int32Type));
    f.flags |= kFunctionOfValues;
    // Reads x at a negative offset, stored as its 32-bit pattern: -28 becomes 0xFFFFFFE4.
    f.body.Push(MakeInstruction(Opcode::PushLocalByValue, 4, static_cast<u32>(-28)));
    f.body.Push(MakeInstruction(Opcode::PushConst, 4, 1));
    f.body.Push(MakeInstruction(Opcode::intrinsicAddInt32Pair));
    // The function's own address is the operand here and in the CallFn below, so f must not move
    // once this code is assembled.
    f.body.Push(MakeInstruction(Opcode::Return, 0, reinterpret_cast<u64>(&f)));
    loop.layouts[0].function = &f;
    // Start passes only this many layouts to Link; the sum loop leaves it at 0 and its one slot
    // unread.
    loop.layoutCount = 1;
    loop.While(static_cast<s32>(state.range(0)), [&]
               {
                   loop.Emit(Opcode::PushGlobalByValue, 4, 4);
                   loop.Emit(Opcode::CallFn, 4u << 8, reinterpret_cast<u64>(&f));
                   loop.Emit(Opcode::AssignGlobal, 4, 4);
               });
    RunOurs(state, loop);
}


void BM_SumLoop_Lua(benchmark::State& state)
{
    VMBench::RunLua(state, "local n = ...; local i, s = 0, 0; while i < n do s = s + i; i = i + 1 end; return s");
}

void BM_CallLoop_Lua(benchmark::State& state)
{
    // The same steps as the hand-assembled loop, so s ends equal to n in both, but here i and s
    // are locals where ours are globals.
    VMBench::RunLua(state, "local n = ...; local function f(x) return x + 1 end; local i, s = 0, 0; "
                  "while i < n do s = f(s); i = i + 1 end; return s");
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    // Both sides of a pair take the same 100000 passes, so their times compare directly.
    Testing::Alternate({{"SumLoop_Ours", &BM_SumLoop_Ours, {100000}},
                        {"SumLoop_Lua", &BM_SumLoop_Lua, {100000}},
                        {"CallLoop_Ours", &BM_CallLoop_Ours, {100000}},
                        {"CallLoop_Lua", &BM_CallLoop_Lua, {100000}}});
    return Testing::RunWithRatios(argc, argv);
}
