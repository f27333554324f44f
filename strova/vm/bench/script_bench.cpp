// Compiled scripts beside the same programs in Lua 5.4 and AngelScript: recursive Fibonacci,
// nested foreach loops, float accumulation (also as "s += 0.5f" with "i++"), method calls and calls of
// an anonymous function (also stepped by "i++"); the
// compile of a generated file of 5,000 functions beside luaL_loadbuffer and AngelScript's build,
// the compile of a varied file of 10 MB and of one chain of 20,000 operators beside
// luaL_loadbuffer, and the memory a compile takes per byte of source. The command-line forms
// (CommandLine) compile one file and exit, to be measured from outside beside the Lua loader.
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
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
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
    "Int32 Run(Int32 n) { Int32 s = 0; foreach (i : n) { foreach (j : n) { s = s + j; } } return s; }",
    "local n = ...; local s = 0; for i = 0, n - 1 do for j = 0, n - 1 do s = s + j end end; return s",
    // AngelScript has no foreach: its nearest form is the counted loop.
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

// The float loop in the compound and postfix forms (Lua has neither: its twin is the long form).
const Program kFloatCompound{
    "Int32 Run(Int32 n) { Float32 s = 0f; for (Int32 i = 0; i < n; i++) { s += 0.5f; } return n; }",
    "local n = ...; local s = 0.0; for i = 1, n do s = s + 0.5 end; return n",
    "int Run(int n) { float s = 0; for (int i = 0; i < n; i++) s += 0.5f; return n; }",
    "int Run(int)",
};
const Program kLambdasPostfix{
    "Int32 Run(Int32 n) { auto f = [](Int32 x) { return x + 1; }; Int32 s = 0; for (Int32 i = 0; i < n; i++) "
    "{ s = f(s); } return s; }",
    "local n = ...; local f = function(x) return x + 1 end; local s = 0; for i = 1, n do s = f(s) end; "
    "return s",
    "funcdef int Step(int);\n"
    "int Run(int n) { Step@ f = function(x) { return x + 1; }; int s = 0; for (int i = 0; i < n; i++) s = "
    "f(s); return s; }",
    "int Run(int)",
};

// A script file in a temporary folder, removed with the object.
struct ScriptFile
{
    explicit ScriptFile(const std::string& text)
    {
        char pattern[] = "/tmp/strova-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder = pattern;
        path = folder + "/main.tsc";
        std::ofstream(path) << text;
        wide.assign(path.begin(), path.end());
    }
    ~ScriptFile()
    {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    ArrayViewOfType<const wchar_t> View() const { return {wide.data(), static_cast<u32>(wide.size())}; }

    std::string folder, path;
    std::wstring wide;
};

// What a host prepares once: the library, an environment after BindCore, a pool over the files.
struct Host
{
    Host()
    {
        BindCore(*environment);
        File::FileSystem::Lock lock(*files);
        File::CreateStandardLocator()->Attach(lock, false);
    }
    Reference<Executable> Compile(const ScriptFile& file, TBindings& on)
    {
        Reference<Compiler> compiler = Compiler::Create(*pool);
        return compiler->Compile(file.View(), on, IDE::Client::GetNull());
    }

    Reference<Library> library = AquireLibrary();
    Reference<TBindings> environment = TBindings::Create();
    Reference<File::FileSystem> files = File::FileSystem::Create(true);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create("scripts", *files);
};

// Ours: the program compiled from a file and run once (its globals), ready for calls of "Run".
struct Prepared
{
    explicit Prepared(const Program& program)
    {
        {
            const ScriptFile file(program.ours);
            executable = host.Compile(file, *host.environment);
        }
        run = *executable ? QueryFunction<s32, s32>(*executable, Key("Run"), kGlobal) : nullptr;
        if (!run) return;
        context = executable->CreateContext();
        context->Run();
    }
    // Run(n), or false when the script aborted.
    bool Call(s32 n, s32& result)
    {
        Array<u8>& stack = context->GetStack();
        const u32 base = stack.GetSize();
        stack.SetSizeForOverwrite(base + 4);
        std::memcpy(stack.GetData() + base, &n, 4);
        if (!context->DoCall(*run)) return false;
        std::memcpy(&result, stack.GetData() + stack.GetSize() - 4, 4);
        stack.SetSizeForOverwrite(stack.GetSize() - 4);
        return true;
    }

    Host host;
    Reference<Executable> executable;
    const VM::Detail::ScriptFunction* run = nullptr;
    Reference<Context> context;
};

// "Run" called once per iteration.
void RunOurs(benchmark::State& state, const Program& program)
{
    Prepared ours(program);
    if (!ours.run)
    {
        state.SkipWithError("the script does not compile");
        return;
    }
    const s32 n = static_cast<s32>(state.range(0));
    for (auto _ : state)
    {
        s32 result = 0;
        if (!ours.Call(n, result))
        {
            state.SkipWithError("the script aborted");
            return;
        }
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
PROGRAM(NestedForeach, kNested)
PROGRAM(FloatSum, kFloat)
PROGRAM(MethodCalls, kMethods)
PROGRAM(LambdaCalls, kLambdas)
PROGRAM(FloatCompound, kFloatCompound)
PROGRAM(LambdaPostfix, kLambdasPostfix)
#undef PROGRAM

// A file of n functions of a few statements each, in the three languages.
enum class Language
{
    kOurs,
    kLua,
    kAngel
};
std::string Generated(Language language, long n)
{
    std::string text;
    for (long i = 0; i < n; ++i)
    {
        const std::string k = std::to_string(i);
        switch (language)
        {
        case Language::kOurs:
            text += "Int32 F" + k + "(Int32 a, Int32 b) { Int32 c = a + b * " + k + "; if (c < " + k +
                    ") { c = c + 1; } else { c = c - 1; } return c; }\n";
            break;
        case Language::kLua:
            text += "function F" + k + "(a, b) local c = a + b * " + k + "; if c < " + k +
                    " then c = c + 1 else c = c - 1 end return c end\n";
            break;
        case Language::kAngel:
            text += "int F" + k + "(int a, int b) { int c = a + b * " + k + "; if (c < " + k +
                    ") { c = c + 1; } else { c = c - 1; } return c; }\n";
            break;
        }
    }
    return text;
}

// The varied file's blocks, in our language and in Lua: "{k}" stands for the block's number, "{o}"
// for the number of the block whose global and object type it uses. Those come every eighth
// block (the first part): the globals' frame holds 32 KB, and the process keeps a class record
// of each object type.
constexpr const char* kVariedOurs[] = {
    "Int32 g{k} = {k};\n"
    "\n"
    "object O{k}\n"
    "{\n"
    "    Int32 n;\n"
    "    public:\n"
    "    Int32 Add(Int32 v) { this.n = this.n + v; return this.n; }\n"
    "};\n"
    "\n",
    "// Block {k}\n"
    "struct P{k} { Int32 x, y; Float32 w; };\n"
    "\n"
    "Int32 A{k}(Int32 a, Int32 b)\n"
    "{\n"
    "    Int32 c = a + b * {k};\n"
    "    if (c < {k}) { c = c + 1; }\n"
    "    else if (c == {k}) { c = c - 2; }\n"
    "    else { c = c - 1; }\n"
    "    return c;\n"
    "}\n"
    "\n"
    "Int32 L{k}(Int32 n)\n"
    "{\n"
    "    Int32 s = 0;\n"
    "    for (Int32 i = 0; i < n; i++) { s += i * {k}; }\n"
    "    while (s > 100) { s -= 7; }\n"
    "    return s;\n"
    "}\n"
    "\n"
    "String S{k}(Int32 n)\n"
    "{\n"
    "    String t = \"name {k}\";\n"
    "    if (n == 0) { return \"empty\"; }\n"
    "    return Left(t, n);\n"
    "}\n"
    "\n"
    "Float32 F{k}(Float32 x)\n"
    "{\n"
    "    Float32 y = x * 1.5f + 0.25f;\n"
    "    y = y - x / 3f;\n"
    "    P{k} p = {g{o}, {k}, y};\n"
    "    p.x = p.x + p.y;\n"
    "    return p.w * 2f;\n"
    "}\n"
    "\n"
    "Int32 C{k}(Int32 v)\n"
    "{\n"
    "    O{o} o;\n"
    "    o.Add(v);\n"
    "    return A{k}(v, 2) + L{k}(o.Add(1));\n"
    "}\n"
    "\n"
    "Int32 R{k}()\n"
    "{\n"
    "    Array@Int32 a = [1, 2, {k}];\n"
    "    Int32 s = 0;\n"
    "    foreach (v : a) { s = s + v; }\n"
    "    a.Push(s);\n"
    "    return a.GetSize();\n"
    "}\n"
    "\n"
    "Int32 K{k}(Int32 n)\n"
    "{\n"
    "    switch (n)\n"
    "    {\n"
    "    case 1: return {k};\n"
    "    case 2: return 2;\n"
    "    default: break;\n"
    "    }\n"
    "    return 0;\n"
    "}\n"
    "\n"
    "Int32 M{k}(Int32 n)\n"
    "{\n"
    "    auto f = [](Int32 x) { return x + {k}; };\n"
    "    Int32 s = 0;\n"
    "    foreach (i : n) { s = f(s); }\n"
    "    return s;\n"
    "}\n"
    "\n",
};
constexpr const char* kVariedLua[] = {
    "g{k} = {k}\n"
    "\n"
    "O{k} = {}\n"
    "O{k}.__index = O{k}\n"
    "function O{k}:add(v) self.n = self.n + v; return self.n end\n"
    "\n",
    "-- Block {k}\n"
    "function A{k}(a, b)\n"
    "    local c = a + b * {k}\n"
    "    if c < {k} then c = c + 1\n"
    "    elseif c == {k} then c = c - 2\n"
    "    else c = c - 1 end\n"
    "    return c\n"
    "end\n"
    "\n"
    "function L{k}(n)\n"
    "    local s = 0\n"
    "    for i = 0, n - 1 do s = s + i * {k} end\n"
    "    while s > 100 do s = s - 7 end\n"
    "    return s\n"
    "end\n"
    "\n"
    "function S{k}(n)\n"
    "    local t = \"name {k}\"\n"
    "    if n == 0 then return \"empty\" end\n"
    "    return string.sub(t, 1, n)\n"
    "end\n"
    "\n"
    "function F{k}(x)\n"
    "    local y = x * 1.5 + 0.25\n"
    "    y = y - x / 3.0\n"
    "    local p = {x = g{o}, y = {k}, w = y}\n"
    "    p.x = p.x + p.y\n"
    "    return p.w * 2.0\n"
    "end\n"
    "\n"
    "function C{k}(v)\n"
    "    local o = setmetatable({n = 0}, O{o})\n"
    "    o:add(v)\n"
    "    return A{k}(v, 2) + L{k}(o:add(1))\n"
    "end\n"
    "\n"
    "function R{k}()\n"
    "    local a = {1, 2, {k}}\n"
    "    local s = 0\n"
    "    for _, v in ipairs(a) do s = s + v end\n"
    "    a[#a + 1] = s\n"
    "    return #a\n"
    "end\n"
    "\n"
    "function K{k}(n)\n"
    "    if n == 1 then return {k}\n"
    "    elseif n == 2 then return 2 end\n"
    "    return 0\n"
    "end\n"
    "\n"
    "function M{k}(n)\n"
    "    local f = function(x) return x + {k} end\n"
    "    local s = 0\n"
    "    for i = 0, n - 1 do s = f(s) end\n"
    "    return s\n"
    "end\n"
    "\n",
};

void AppendFilled(std::string& text, std::string_view pattern, const std::string& k, const std::string& o)
{
    for (std::size_t at = 0; at < pattern.size();)
    {
        const std::size_t mark = pattern.find('{', at);
        const std::string_view marker =
            mark == std::string_view::npos ? std::string_view() : pattern.substr(mark, 3);
        if (marker == "{k}" || marker == "{o}")
        {
            text.append(pattern.substr(at, mark - at));
            text += marker == "{k}" ? k : o;
            at = mark + 3;
        }
        else
        {
            const std::size_t end = mark == std::string_view::npos ? pattern.size() : mark + 1;
            text.append(pattern.substr(at, end - at));
            at = end;
        }
    }
}

// A file of varied blocks until ours holds at least `bytes` bytes, in our language or as many
// blocks in Lua: a comment, a struct (a table in Lua), and functions of arithmetic with an
// else-if chain, counted and while loops, strings, float arithmetic, calls of other functions
// and a method, an array literal walked by foreach, a switch (an if chain in Lua) and a lambda.
std::string Varied(Language language, std::size_t bytes)
{
    std::string text, lua;
    text.reserve(bytes + 4096);
    for (long b = 0; text.size() < bytes; ++b)
    {
        const std::string k = std::to_string(b), o = std::to_string(b - b % 8);
        for (int part = 0; part < 2; ++part)
        {
            if (part == 0 && b % 8) continue;
            AppendFilled(text, kVariedOurs[part], k, o);
            if (language == Language::kLua) AppendFilled(lua, kVariedLua[part], k, o);
        }
    }
    return language == Language::kLua ? lua : text;
}

// Each iteration compiles on a fresh clone of the prepared environment, as a host does; the
// pool has read the file once.
void CompileRounds(benchmark::State& state, const std::string& text)
{
    Host host;
    const ScriptFile file(text);
    for (auto _ : state)
    {
        state.PauseTiming();
        Reference<TBindings> clone = host.environment->Clone();
        state.ResumeTiming();
        Reference<Executable> executable = host.Compile(file, *clone);
        if (!*executable)
        {
            state.SkipWithError("the file does not compile");
            return;
        }
        state.PauseTiming();
        executable = nullptr;
        clone = nullptr;
        state.ResumeTiming();
    }
}

void LoadRounds(benchmark::State& state, const std::string& text)
{
    lua_State* lua = luaL_newstate();
    for (auto _ : state)
    {
        if (luaL_loadbuffer(lua, text.data(), text.size(), "generated") != LUA_OK)
        {
            state.SkipWithError(lua_tostring(lua, -1));
            break;
        }
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

void BM_Compile_Ours(benchmark::State& state) { CompileRounds(state, Generated(Language::kOurs, state.range(0))); }
void BM_Compile_Lua(benchmark::State& state) { LoadRounds(state, Generated(Language::kLua, state.range(0))); }

void BM_Compile_AngelScript(benchmark::State& state)
{
    using namespace AngelScript;
    const std::string text = Generated(Language::kAngel, state.range(0));
    asIScriptEngine* engine = asCreateScriptEngine();
    engine->SetMessageCallback(asFUNCTION(AngelMessage), nullptr, asCALL_CDECL);
    for (auto _ : state)
    {
        asIScriptModule* module = engine->GetModule("bench", asGM_ALWAYS_CREATE);
        if (module->AddScriptSection("generated", text.data(), text.size()) < 0 || module->Build() < 0)
        {
            state.SkipWithError("the AngelScript file does not build");
            break;
        }
    }
    engine->ShutDownAndRelease();
}

// One expression of state.range(0) terms: a flat chain of one operator.
std::string Chain(Language language, long terms)
{
    std::string text = language == Language::kLua ? "local x = 1\nlocal a = x" : "Int32 x = 1;\nInt32 a = x";
    for (long i = 1; i < terms; ++i)
        text += " + x";
    text += language == Language::kLua ? "\n" : ";\n";
    return text;
}
void BM_CompileChain_Ours(benchmark::State& state) { CompileRounds(state, Chain(Language::kOurs, state.range(0))); }
void BM_CompileChain_Lua(benchmark::State& state) { LoadRounds(state, Chain(Language::kLua, state.range(0))); }

// The varied file of state.range(0) MB.
std::string VariedOfState(Language language, const benchmark::State& state)
{
    return Varied(language, static_cast<std::size_t>(state.range(0)) * 1000000);
}
void BM_CompileVaried_Ours(benchmark::State& state) { CompileRounds(state, VariedOfState(Language::kOurs, state)); }
void BM_CompileVaried_Lua(benchmark::State& state) { LoadRounds(state, VariedOfState(Language::kLua, state)); }

// Writes the linked code, to compare the code of two builds: the global code on the first line,
// then a line per function ("F", its name, its signature hash in hex, its code), then "layout"
// with the block's size and, on the last line, its bytes in hex. An instruction is
// " opcode/size/line/operand" (operand in hex); an operand that is an address (above
// 0x500000000000) is written as 1, since addresses differ from run to run.
void WriteCode(const ExecutableImpl& executable, const char* path)
{
    FILE* out = std::fopen(path, "w");
    if (!out) return;
    auto code = [out](const Array<VM::Detail::Instruction>& instructions)
    {
        for (const VM::Detail::Instruction& record : instructions)
        {
            const unsigned long long operand = record.operand > 0x500000000000ull ? 1ull : record.operand;
            std::fprintf(out, " %u/%u/%u/%llx", static_cast<unsigned>(record.GetOpcode()), static_cast<unsigned>(record.size),
                         static_cast<unsigned>(record.line), operand);
        }
        std::fprintf(out, "\n");
    };
    code(executable.globalCode);
    for (u32 i = 0; i < executable.functions.GetSize(); ++i)
    {
        const VM::Detail::ScriptFunction& function = executable.functions.GetValue(i);
        std::fprintf(out, "F %.*s %llx", static_cast<int>(function.name.size), function.name.data,
                     static_cast<unsigned long long>(function.signatureHash));
        code(function.body);
    }
    std::fprintf(out, "layout %u\n", executable.layoutBlock.GetSize());
    for (const u8 byte : executable.layoutBlock)
        std::fprintf(out, "%02x", byte);
    std::fclose(out);
}

// The command-line forms, to be timed from outside (GNU time's -v): "--write ours|lua MB PATH"
// writes the varied file; "--compile PATH" compiles one of ours and exits, "--compile-lua PATH" loads
// a Lua file and exits, as `luac -p` does. The exit status tells whether it compiled; with the
// environment variable DUMP naming a file, "--compile" writes the code there (WriteCode).
int CommandLine(int argc, char** argv)
{
    const std::string verb = argv[1];
    if (verb == "--write" && argc == 5)
    {
        const Language language = std::strcmp(argv[2], "lua") == 0 ? Language::kLua : Language::kOurs;
        const std::string text = Varied(language, static_cast<std::size_t>(std::atol(argv[3])) * 1000000);
        std::ofstream out(argv[4], std::ios::binary);
        out << text;
        return out ? 0 : 1;
    }
    if (verb == "--compile-lua" && argc == 3)
    {
        lua_State* lua = luaL_newstate();
        const int status = luaL_loadfile(lua, argv[2]);
        if (status != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(lua, -1));
        lua_close(lua);
        return status == LUA_OK ? 0 : 1;
    }
    if (verb == "--compile" && argc == 3)
    {
        Reference<Library> library = AquireLibrary();
        Reference<TBindings> environment = TBindings::Create();
        BindCore(*environment);
        Reference<File::FileSystem> files = File::FileSystem::Create(true);
        {
            File::FileSystem::Lock lock(*files);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        Reference<File::ResourcePool> pool = File::ResourcePool::Create("scripts", *files);
        const std::string absolute = std::filesystem::absolute(argv[2]).string();
        const std::wstring path(absolute.begin(), absolute.end());
        const ArrayViewOfType<const wchar_t> view{path.data(), static_cast<u32>(path.size())};
        Reference<Executable> executable =
            Compiler::Create(*pool)->Compile(view, *environment, IDE::Client::GetNull());
        if (const char* dump = std::getenv("DUMP"); dump && *executable)
            WriteCode(static_cast<const ExecutableImpl&>(*executable), dump);
        if (*executable) return 0;
        File::FileSystem::Lock lock(*files);
        const File::ResourcePool::Token* token = pool->Query(lock, VM::Detail::TextFileType(), view);
        Object* error = token && !token->object.IsNull()
                            ? &(*token->object)(Key("GetError"), Strova::Detail::gNullObject)
                            : nullptr;
        if (error && error->IsKindOf(IDE::ErrorRecord::kObjectType))
        {
            const VM::Detail::ErrorTuple& what = static_cast<const IDE::ErrorRecord*>(error)->GetValue();
            std::fprintf(stderr, "%s:%u: %.*s: %.*s\n", argv[2], what.Get<1>(),
                         static_cast<int>(what.Get<2>().GetSize()), what.Get<2>().GetData(),
                         static_cast<int>(what.Get<3>().GetSize()), what.Get<3>().GetData());
        }
        else
            std::fprintf(stderr, "%s does not compile\n", argv[2]);
        return 1;
    }
    return -1;
}

} // namespace

// Compile memory: the peak of the bytes held through malloc while counting is on, over what was
// held when it began (the library, Lua and the framework all allocate through malloc; the
// allocator itself is glibc's, reached through its own names).
extern "C"
{
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);
}

namespace
{
bool g_counting = false;
long long g_held = 0;
long long g_peak = 0;

void Held(long long change)
{
    g_held += change;
    if (g_held > g_peak) g_peak = g_held;
}
} // namespace

extern "C"
{
void* malloc(std::size_t size)
{
    void* block = __libc_malloc(size);
    if (g_counting && block) Held(static_cast<long long>(malloc_usable_size(block)));
    return block;
}
void* calloc(std::size_t count, std::size_t size)
{
    void* block = __libc_calloc(count, size);
    if (g_counting && block) Held(static_cast<long long>(malloc_usable_size(block)));
    return block;
}
void* realloc(void* block, std::size_t size)
{
    const long long before = g_counting && block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (g_counting && moved) Held(static_cast<long long>(malloc_usable_size(moved)) - before);
    return moved;
}
void free(void* block)
{
    if (g_counting && block) Held(-static_cast<long long>(malloc_usable_size(block)));
    __libc_free(block);
}
}

namespace
{
// The peak that compile adds to what was held, per byte of source.
template <class F> double PeakPerSourceByte(std::size_t sourceBytes, F&& compile)
{
    g_held = g_peak = 0;
    g_counting = true;
    compile();
    g_counting = false;
    return static_cast<double>(g_peak) / static_cast<double>(sourceBytes);
}

// Compile memory of a file of about 10 MB (state.range(0) functions), as counters: the peak the
// compile adds to the bytes held, per byte of source.
void MemoryOurs(benchmark::State& state, const std::string& text)
{
    Host host;
    const ScriptFile file(text);
    double perByte = 0, keptPerByte = 0;
    for (auto _ : state)
    {
        Reference<TBindings> clone = host.environment->Clone();
        Reference<Executable> executable;
        perByte = PeakPerSourceByte(text.size(),
                                    [&]
                                    {
                                        executable = host.Compile(file, *clone);
                                        if (!*executable) state.SkipWithError("the file does not compile");
                                        keptPerByte = static_cast<double>(g_held) / static_cast<double>(text.size());
                                    });
    }
    state.counters["source_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_per_source_byte"] = perByte;
    // What the compiled program, the pool's copy of the file and the environment's new records
    // hold once the compile is done.
    state.counters["kept_per_source_byte"] = keptPerByte;
}

void MemoryLua(benchmark::State& state, const std::string& text)
{
    double perByte = 0;
    for (auto _ : state)
    {
        lua_State* lua = luaL_newstate();
        perByte = PeakPerSourceByte(text.size(), [&] { luaL_loadbuffer(lua, text.data(), text.size(), "generated"); });
        lua_close(lua);
    }
    state.counters["source_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_per_source_byte"] = perByte;
}

void BM_CompileMemory_Ours(benchmark::State& state) { MemoryOurs(state, Generated(Language::kOurs, state.range(0))); }
void BM_CompileMemory_Lua(benchmark::State& state) { MemoryLua(state, Generated(Language::kLua, state.range(0))); }
// The same counters for the varied file of state.range(0) MB.
void BM_CompileVariedMemory_Ours(benchmark::State& state) { MemoryOurs(state, VariedOfState(Language::kOurs, state)); }
void BM_CompileVariedMemory_Lua(benchmark::State& state) { MemoryLua(state, VariedOfState(Language::kLua, state)); }
} // namespace

namespace
{
// One run under callgrind with collection on only around the work: "ours" or "lua", a case
// ("fib", "foreach", "float", "method", "lambda", "floatcompound", "lambdapostfix", "compile") and its
// argument. Prints the
// result so that the two can be compared.
int Instructions(const std::string& who, const std::string& what, long n)
{
    const std::pair<const char*, const Program*> programs[] = {
        {"fib", &kFib},         {"foreach", &kNested},          {"float", &kFloat},
        {"method", &kMethods},  {"lambda", &kLambdas},          {"floatcompound", &kFloatCompound},
        {"lambdapostfix", &kLambdasPostfix}};
    const bool ours = who == "ours";
    if (what == "compile")
    {
        if (ours)
        {
            Host host;
            const ScriptFile file(Generated(Language::kOurs, n));
            Reference<TBindings> clone = host.environment->Clone();
            CALLGRIND_TOGGLE_COLLECT;
            const bool compiled = static_cast<bool>(*host.Compile(file, *clone));
            CALLGRIND_TOGGLE_COLLECT;
            std::printf("%s\n", compiled ? "compiled" : "failed");
            return compiled ? 0 : 1;
        }
        const std::string text = Generated(Language::kLua, n);
        lua_State* lua = luaL_newstate();
        CALLGRIND_TOGGLE_COLLECT;
        const int status = luaL_loadbuffer(lua, text.data(), text.size(), "generated");
        CALLGRIND_TOGGLE_COLLECT;
        lua_close(lua);
        std::printf("%s\n", status == LUA_OK ? "compiled" : "failed");
        return status == LUA_OK ? 0 : 1;
    }
    for (const auto& [name, program] : programs)
    {
        if (what != name) continue;
        long long result = 0;
        if (ours)
        {
            Prepared prepared(*program);
            s32 value = 0;
            if (!prepared.run) return 1;
            CALLGRIND_TOGGLE_COLLECT;
            const bool ok = prepared.Call(static_cast<s32>(n), value);
            CALLGRIND_TOGGLE_COLLECT;
            if (!ok) return 1;
            result = value;
        }
        else
        {
            lua_State* lua = luaL_newstate();
            luaL_openlibs(lua);
            if (luaL_loadstring(lua, program->lua) != LUA_OK) return 1;
            lua_pushinteger(lua, n);
            CALLGRIND_TOGGLE_COLLECT;
            lua_call(lua, 1, 1);
            CALLGRIND_TOGGLE_COLLECT;
            result = lua_tointeger(lua, -1);
            lua_close(lua);
        }
        std::printf("%lld\n", result);
        return 0;
    }
    return 1;
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--instructions") == 0) return Instructions(argv[2], argv[3], std::atol(argv[4]));
    if (argc >= 3)
        if (const int status = CommandLine(argc, argv); status >= 0) return status;
    std::vector<Testing::Case> cases;
    auto add = [&cases](const char* group, void (*ours)(benchmark::State&), void (*lua)(benchmark::State&),
                        void (*angel)(benchmark::State&), long n)
    {
        cases.push_back({std::string(group) + "_Ours", ours, {n}});
        cases.push_back({std::string(group) + "_Lua", lua, {n}});
        cases.push_back({std::string(group) + "_AngelScript", angel, {n}});
    };
    add("Fibonacci", &BM_Fibonacci_Ours, &BM_Fibonacci_Lua, &BM_Fibonacci_AngelScript, 27);
    add("Fibonacci", &BM_Fibonacci_Ours, &BM_Fibonacci_Lua, &BM_Fibonacci_AngelScript, 32);
    add("NestedForeach", &BM_NestedForeach_Ours, &BM_NestedForeach_Lua, &BM_NestedForeach_AngelScript, 3000);
    add("FloatSum", &BM_FloatSum_Ours, &BM_FloatSum_Lua, &BM_FloatSum_AngelScript, 5000000);
    add("MethodCalls", &BM_MethodCalls_Ours, &BM_MethodCalls_Lua, &BM_MethodCalls_AngelScript, 1000000);
    add("LambdaCalls", &BM_LambdaCalls_Ours, &BM_LambdaCalls_Lua, &BM_LambdaCalls_AngelScript, 1000000);
    add("FloatCompound", &BM_FloatCompound_Ours, &BM_FloatCompound_Lua, &BM_FloatCompound_AngelScript, 5000000);
    add("LambdaPostfix", &BM_LambdaPostfix_Ours, &BM_LambdaPostfix_Lua, &BM_LambdaPostfix_AngelScript, 1000000);
    add("Compile", &BM_Compile_Ours, &BM_Compile_Lua, &BM_Compile_AngelScript, 5000);
    cases.push_back({"CompileVaried_Ours", &BM_CompileVaried_Ours, {10}});
    cases.push_back({"CompileVaried_Lua", &BM_CompileVaried_Lua, {10}});
    cases.push_back({"CompileChain_Ours", &BM_CompileChain_Ours, {20000}});
    cases.push_back({"CompileChain_Lua", &BM_CompileChain_Lua, {20000}});
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    // Once: a compile of about 10 MB of source.
    for (auto* memory : {&BM_CompileMemory_Ours, &BM_CompileMemory_Lua})
        benchmark::RegisterBenchmark(memory == &BM_CompileMemory_Ours ? "CompileMemory_Ours" : "CompileMemory_Lua", memory)
            ->Arg(110000)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (auto* memory : {&BM_CompileVariedMemory_Ours, &BM_CompileVariedMemory_Lua})
        benchmark::RegisterBenchmark(
            memory == &BM_CompileVariedMemory_Ours ? "CompileVariedMemory_Ours" : "CompileVariedMemory_Lua", memory)
            ->Arg(10)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return Testing::RunWithRatios(argc, argv);
}
