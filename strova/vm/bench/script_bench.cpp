// Compiled scripts beside the same programs in Lua 5.4 and AngelScript: recursive Fibonacci,
// nested loops, float accumulation, method calls and calls of an anonymous function.
#define AS_USE_NAMESPACE
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/bench/lua_peer.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/context.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "testing/bench_ratio.h"

#include <angelscript.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Strova;
using namespace Strova::VM;

namespace
{
struct Program
{
    const char* ours;
    const char* lua;
    const char* angel;
    const char* angelDeclaration;
};

const Program kFib{
    "Int32 Run(Int32 n) { if (n < 2) { return n; } return Run(n - 1) + Run(n - 2); }",
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; return fib(...)",
    "int Run(int n) { if (n < 2) return n; return Run(n - 1) + Run(n - 2); }",
    "int Run(int)",
};
const Program kNested{
    "Int32 Run(Int32 n) { Int32 s = 0; for (Int32 i = 0; i < n; ++i) { for (Int32 j = 0; j < n; ++j) { s = s "
    "+ j; } } "
    "return s; }",
    "local n = ...; local s = 0; for i = 0, n - 1 do for j = 0, n - 1 do s = s + j end end; return s",
    "int Run(int n) { int s = 0; for (int i = 0; i < n; ++i) for (int j = 0; j < n; ++j) s = s + j; return "
    "s; }",
    "int Run(int)",
};
const Program kFloat{
    "Int32 Run(Int32 n) { Float32 s = 0f; for (Int32 i = 0; i < n; ++i) { s = s + 0.5f; } return n; }",
    "local n = ...; local s = 0.0; for i = 1, n do s = s + 0.5 end; return n",
    "int Run(int n) { float s = 0; for (int i = 0; i < n; ++i) s = s + 0.5f; return n; }",
    "int Run(int)",
};
const Program kMethods{
    "object Counter { Int32 n; Int32 Add(Int32 k) { this.n = this.n + k; return this.n; } };\n"
    "Int32 Run(Int32 n) { Counter c; Int32 s = 0; for (Int32 i = 0; i < n; ++i) { s = c.Add(1); } return s; "
    "}",
    "local n = ...; local Counter = {}; Counter.__index = Counter; function Counter:add(k) self.n = self.n + "
    "k; "
    "return self.n end; local c = setmetatable({n = 0}, Counter); local s = 0; for i = 1, n do s = c:add(1) "
    "end; "
    "return s",
    "class Counter { int n = 0; int Add(int k) { n = n + k; return n; } }\n"
    "int Run(int n) { Counter c; int s = 0; for (int i = 0; i < n; ++i) s = c.Add(1); return s; }",
    "int Run(int)",
};
const Program kLambdas{
    "Int32 Run(Int32 n) { auto f = [](Int32 x) { return x + 1; }; Int32 s = 0; for (Int32 i = 0; i < n; ++i) "
    "{ s = "
    "f(s); } return s; }",
    "local n = ...; local f = function(x) return x + 1 end; local s = 0; for i = 1, n do s = f(s) end; "
    "return s",
    "funcdef int Step(int);\n"
    "int Run(int n) { Step@ f = function(x) { return x + 1; }; int s = 0; for (int i = 0; i < n; ++i) s = "
    "f(s); "
    "return s; }",
    "int Run(int)",
};

// Ours: the program compiled from a file, "Run" called once per iteration.
void RunOurs(benchmark::State& state, const Program& program)
{
    char pattern[] = "/tmp/strova-bench-XXXXXX";
    if (!mkdtemp(pattern))
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(pattern) + "/main.tsc";
    std::ofstream(path) << program.ours;
    Reference<Library> library = AquireLibrary();
    Reference<TBindings> environment = TBindings::Create();
    BindCore(*environment);
    Reference<File::FileSystem> files = File::FileSystem::Create(true);
    {
        File::FileSystem::Lock lock(*files);
        File::CreateStandardLocator()->Attach(lock, false);
    }
    Reference<File::ResourcePool> pool = File::ResourcePool::Create("scripts", *files);
    Reference<Compiler> compiler = Compiler::Create(*pool);
    const std::wstring wide(path.begin(), path.end());
    Reference<Executable> executable =
        compiler->Compile(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())),
                          *environment, IDE::Client::GetNull());
    std::filesystem::remove_all(pattern);
    const VM::Detail::ScriptFunction* run =
        *executable ? QueryFunction<s32, s32>(*executable, Key("Run"), kGlobal) : nullptr;
    if (!run)
    {
        state.SkipWithError("the script does not compile");
        return;
    }
    Reference<Context> context = executable->CreateContext();
    context->Run();
    Array<u8>& stack = context->GetStack();
    const s32 n = static_cast<s32>(state.range(0));
    for (auto _ : state)
    {
        const u32 base = stack.GetSize();
        stack.SetSizeForOverwrite(base + 4);
        std::memcpy(stack.GetData() + base, &n, 4);
        if (!context->DoCall(*run))
        {
            state.SkipWithError("the script aborted");
            return;
        }
        s32 result;
        std::memcpy(&result, stack.GetData() + stack.GetSize() - 4, 4);
        stack.SetSizeForOverwrite(stack.GetSize() - 4);
        benchmark::DoNotOptimize(result);
    }
}

void AngelMessage(const AngelScript::asSMessageInfo*, void*) {}

void RunAngel(benchmark::State& state, const Program& program)
{
    using namespace AngelScript;
    asIScriptEngine* engine = asCreateScriptEngine();
    engine->SetMessageCallback(asFUNCTION(AngelMessage), nullptr, asCALL_CDECL);
    asIScriptModule* module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
    asIScriptFunction* run = nullptr;
    if (module->AddScriptSection("bench", program.angel) >= 0 && module->Build() >= 0)
        run = module->GetFunctionByDecl(program.angelDeclaration);
    if (!run)
    {
        state.SkipWithError("the AngelScript program does not build");
        engine->ShutDownAndRelease();
        return;
    }
    asIScriptContext* context = engine->CreateContext();
    for (auto _ : state)
    {
        context->Prepare(run);
        context->SetArgDWord(0, static_cast<asDWORD>(state.range(0)));
        if (context->Execute() != asEXECUTION_FINISHED)
        {
            state.SkipWithError("the AngelScript program did not finish");
            break;
        }
        benchmark::DoNotOptimize(context->GetReturnDWord());
    }
    context->Release();
    engine->ShutDownAndRelease();
}

#define PROGRAM(Group, program)                                                                              \
    void BM_##Group##_Ours(benchmark::State& state) { RunOurs(state, program); }                             \
    void BM_##Group##_Lua(benchmark::State& state) { VMBench::RunLua(state, program.lua); }                  \
    void BM_##Group##_AngelScript(benchmark::State& state) { RunAngel(state, program); }

PROGRAM(Fibonacci, kFib)
PROGRAM(NestedLoops, kNested)
PROGRAM(FloatSum, kFloat)
PROGRAM(MethodCalls, kMethods)
PROGRAM(LambdaCalls, kLambdas)
#undef PROGRAM
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    std::vector<Testing::Case> cases;
    auto add = [&cases](const char* group, void (*ours)(benchmark::State&), void (*lua)(benchmark::State&),
                        void (*angel)(benchmark::State&), long n)
    {
        cases.push_back({std::string(group) + "_Ours", ours, {n}});
        cases.push_back({std::string(group) + "_Lua", lua, {n}});
        cases.push_back({std::string(group) + "_AngelScript", angel, {n}});
    };
    add("Fibonacci", &BM_Fibonacci_Ours, &BM_Fibonacci_Lua, &BM_Fibonacci_AngelScript, 20);
    add("NestedLoops", &BM_NestedLoops_Ours, &BM_NestedLoops_Lua, &BM_NestedLoops_AngelScript, 300);
    add("FloatSum", &BM_FloatSum_Ours, &BM_FloatSum_Lua, &BM_FloatSum_AngelScript, 100000);
    add("MethodCalls", &BM_MethodCalls_Ours, &BM_MethodCalls_Lua, &BM_MethodCalls_AngelScript, 100000);
    add("LambdaCalls", &BM_LambdaCalls_Ours, &BM_LambdaCalls_Lua, &BM_LambdaCalls_AngelScript, 100000);
    Testing::Alternate(cases);
    return Testing::RunWithRatios(argc, argv);
}
