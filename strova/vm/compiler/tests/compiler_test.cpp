#include "strova/vm/compiler/tests/compiler_fixture.h"

#include "strova/file/path.h"
#include "strova/vm/names.h"
#include "testing/source_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <pthread.h>
#include <thread>

namespace CompilerTesting
{
using VD::Instruction;
using VD::Opcode;

struct LinkedCase
{
    const char* script;
    std::vector<std::pair<Opcode, u64>> code;
};

TEST_F(CompilerFixture, ConstantStatementsLinkToAPushADiscardAndQuit)
{
    const LinkedCase cases[] = {
        {"5;", {{Opcode::optimisationPushConst32, 5}, {Opcode::DiscardVariable, 4}, {Opcode::Quit, 0}}},
        {"300ub;", {{Opcode::optimisationPushConst8, 44}, {Opcode::DiscardVariable, 1}, {Opcode::Quit, 0}}},
        {"'abc';", {{Opcode::optimisationPushConst32, Djb2("abc")}, {Opcode::DiscardVariable, 4}, {Opcode::Quit, 0}}},
        {";", {{Opcode::Quit, 0}}},
        {"Int32 a = 2;", {{Opcode::optimisationPushConst32, 2}, {Opcode::optimisationAssignGlobal32, 0}, {Opcode::Quit, 0}}},
    };
    for (const LinkedCase& c : cases)
    {
        Reference<Executable> executable = CompileText(c.script);
        ASSERT_TRUE(*executable) << c.script << ": " << ErrorOf("main.tsc");
        std::vector<std::pair<Opcode, u64>> code;
        for (const Instruction& instruction : Impl(executable).globalCode)
            code.emplace_back(instruction.GetOpcode(), instruction.GetOpcode() == Opcode::Quit ? 0 : instruction.operand);
        EXPECT_EQ(code, c.code) << c.script;
    }
}

TEST_F(CompilerFixture, ALoopTestsItsConditionFirstAndJumpsBackOnAnInt32Comparison)
{
    Reference<Executable> executable = CompileText("Int32 t = 0;\nfor (Int32 i = 0; i < 3; i++) t += i;\nEmit(t);");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const auto& code = Impl(executable).globalCode;
    std::vector<Opcode> ops;
    for (const Instruction& instruction : code)
        ops.push_back(instruction.GetOpcode());
    // The jump to the condition, the body, the step, the condition and the jump back.
    auto jump = std::find(ops.begin(), ops.end(), Opcode::Jump);
    ASSERT_NE(jump, ops.end());
    auto back = std::find(ops.begin(), ops.end(), Opcode::JumpIfTrue32);
    ASSERT_NE(back, ops.end());
    EXPECT_LT(jump, back);
    EXPECT_EQ(*(back - 1), Opcode::intrinsicInt32LessThan);
    const Instruction& target = code[static_cast<u32>(back - ops.begin())];
    // The loop's top is the instruction after the marker that follows the first jump.
    EXPECT_EQ(ops[static_cast<u32>(jump - ops.begin()) + 1], Opcode::Marker);
    EXPECT_EQ(target.GetPointer<const Instruction>(), &code[static_cast<u32>(jump - ops.begin()) + 2]);
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"3"}));
}

TEST_F(CompilerFixture, AFailedCompileLeavesOnlyAQuitAndPublishesOnTheFileWithItsStage)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"Emit(1);\nEmit(\n", "parse 2: scope mismatch"},
        {"\nInt32 a = 'k';", "compile 1: type mismatch"},
        {"Int32 f();\n\nf();", "link 2: function not defined"},
        // Line feeds inside a comment or a text count like any other.
        {"/* one\ntwo\n*/\nInt32 a = 'k';", "compile 3: type mismatch"},
        {"Emit(\"a\nb\");\nInt32 a = 'k';", "compile 2: type mismatch"},
    };
    for (const Case& c : cases)
    {
        Reference<Executable> executable = CompileText(c.script);
        EXPECT_FALSE(*executable) << c.script;
        EXPECT_EQ(GlobalOpcodes(executable), std::vector<Opcode>({Opcode::Quit})) << c.script;
        EXPECT_TRUE(Impl(executable).functions.Empty()) << c.script;
        EXPECT_EQ(ErrorOf("main.tsc"), c.error) << c.script;
        EXPECT_EQ(Run(*executable), std::vector<std::string>()) << c.script;
    }
    // The file read again (a new file object) holds no error.
    EXPECT_TRUE(*CompileText("Emit(1);"));
    EXPECT_EQ(ErrorOf("main.tsc"), "");
}

// As editors save them: a byte-order mark first, lines ended by CR alone or by CR LF.
TEST_F(CompilerFixture, FilesWithAByteOrderMarkOrCarriageReturnsRunAndNameTheirLines)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> outcome;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "Emit(1);\n", {"1"}},
        {"// note\rEmit(2);\r#include \"five.inc\"\rEmit(3);\r", {"2", "5", "3"}},
        {"\xEF\xBB\xBF" "Emit(1);\r\rInt32 a = 'k';\r", {"compile 2: type mismatch"}},
        {"Emit(1);\r\n/* a\rb */\r\nInt32 a = 'k';\r\n", {"compile 3: type mismatch"}},
        {"Emit(1);\r\rEmit(\r", {"parse 3: scope mismatch"}},
    };
    Write("five.inc", "Emit(5);\r");
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;
}

TEST_F(CompilerFixture, AMissingRootScriptIsReportedAsPathNotFound)
{
    Reference<Executable> executable = Compile("absent.tsc");
    EXPECT_FALSE(*executable);
    ASSERT_EQ(Impl(executable).files.GetSize(), 1u);
    EXPECT_EQ(ErrorOf("absent.tsc"), "compile 0: path not found");
    EXPECT_EQ(client->added, std::vector<std::wstring>({std::wstring(PathOf("absent.tsc").GetData())}));
}

TEST_F(CompilerFixture, IncludedFilesAreCompiledOnceAndResolveFromTheirOwnFolder)
{
    std::filesystem::create_directories(folder.Native("lib/deep"));
    Write("lib/a.inc", "#include \"deep/b.inc\"\nInt32 A() { return B() + 1; }\n");
    Write("lib/deep/b.inc", "Int32 B() { return 10; }\n");
    Write("lib/c.inc", "#include \"deep/b.inc\"\nInt32 C() { return 3; }\n");
    Reference<Executable> executable =
        CompileText("#include \"lib/a.inc\"\n#include \"lib/c.inc\"\n#include \"lib/a.inc\"\nEmit(A() + C());\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    std::vector<std::wstring> files;
    for (const Array<wchar_t>& path : Impl(executable).files)
        files.emplace_back(path.GetData(), path.GetSize());
    const std::vector<std::string> names = {"main.tsc", "lib/a.inc", "lib/deep/b.inc", "lib/c.inc"};
    ASSERT_EQ(files.size(), names.size());
    for (u32 i = 0; i < names.size(); ++i)
        EXPECT_EQ(files[i], std::wstring(PathOf(names[i]).GetData())) << i;
    EXPECT_EQ(client->added.size(), names.size());
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"14"}));
}

// Sources are UTF-8, and so is an included file's name: accents name the file on disk.
TEST_F(CompilerFixture, AnIncludedFileWithAnAccentedNameIsFound)
{
    Write("Cr\xc3\xa8me \xe2\x99\xaa.inc", "Emit(7);\n");
    EXPECT_EQ(Outcome("#include \"Cr\xc3\xa8me \xe2\x99\xaa.inc\"\nEmit(8);\n"), (std::vector<std::string>{"7", "8"}));
}

TEST_F(CompilerFixture, AnErrorInAnIncludedFileIsPublishedOnThatFile)
{
    Write("bad.inc", "Int32 x = 1;\n\nEmit(y);\n");
    EXPECT_FALSE(*CompileText("#include \"bad.inc\"\n"));
    EXPECT_EQ(ErrorOf("bad.inc"), "compile 2: unknown symbol 'y'");
    EXPECT_EQ(ErrorOf("main.tsc"), "");
}

TEST_F(CompilerFixture, ContentScriptsIncludeOnlyInsideTheirFolderWhileUserScriptsMayClimb)
{
    std::filesystem::create_directories(folder.Native("content"));
    Write("shared.inc", "Int32 Shared() { return 4; }\n");
    Write("content/local.inc", "Int32 Local() { return 5; }\n");
    Write("content/user.tsc", "#include \"../shared.inc\"\nEmit(Shared());\n");
    Write("content/pack.tsc", "#include \"local.inc\"\n#include \"../shared.inc\"\nEmit(Local());\n");

    Reference<Executable> user = Compile("content/user.tsc");
    ASSERT_TRUE(*user) << ErrorOf("content/user.tsc");
    EXPECT_EQ(Run(*user), std::vector<std::string>({"4"}));

    compiler->SetContentFolder(PathOf("content/").GetView());
    EXPECT_FALSE(*Compile("content/pack.tsc"));
    EXPECT_EQ(ErrorOf("content/pack.tsc"), "compile 1: path not found");
    Write("content/good.tsc", "#include \"local.inc\"\nEmit(Local());\n");
    Reference<Executable> pack = Compile("content/good.tsc");
    ASSERT_TRUE(*pack) << ErrorOf("content/good.tsc");
    EXPECT_EQ(Run(*pack), std::vector<std::string>({"5"}));
}

TEST_F(CompilerFixture, ALocatorPrefixNamesTheFolderAnIncludeResolvesAgainst)
{
    std::filesystem::create_directories(folder.Native("library"));
    Write("library/tools.inc", "Int32 Tool() { return 8; }\n");
    Write("tools.inc", "Int32 Tool() { return 1; }\n");
    {
        File::FileSystem::Lock lock(*files);
        File::CreateSearchPath(PathOf("library/").GetView(), Key("lib"))->Attach(lock, false);
    }
    Reference<Executable> located = CompileText("#include \"[lib]tools.inc\"\nEmit(Tool());\n");
    ASSERT_TRUE(*located) << ErrorOf("main.tsc");
    EXPECT_EQ(Run(*located), std::vector<std::string>({"8"}));
    Reference<Executable> unknown = CompileText("#include \"[nothing]tools.inc\"\nEmit(Tool());\n", "other.tsc");
    ASSERT_TRUE(*unknown) << ErrorOf("other.tsc");
    EXPECT_EQ(Run(*unknown), std::vector<std::string>({"1"}));
}

TEST_F(CompilerFixture, APolyfillForANamespaceTheHostHasReadsNothing)
{
    environment->RegisterNamespace(Array<char>("Host"));
    Reference<Executable> executable = CompileText("#polyfill Host \"never.inc\"\nEmit(1);\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    EXPECT_EQ(Impl(executable).files.GetSize(), 1u);
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"1"}));
}

TEST_F(CompilerFixture, StringLiteralsAreSharedNamedByTheUniqueCounterAndKeyedOverTheirCharacters)
{
    Reference<Executable> executable = CompileText("Emit(\"\xC3\xA9t\xC3\xA9\");\nEmit(\"\xC3\xA9t\xC3\xA9\");\nEmit(\"b\");\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const VD::Bindings& b = *environment;
    auto named = [&b](const char* name) -> const String*
    {
        VD::KeyRange<VD::Bindings::ExternalObjects> found = b.GetExternalObjects(MakeKey(kGlobal, MakeView(name)));
        return found.Empty() ? nullptr : static_cast<const String*>(found[0].object);
    };
    const String* first = named("stringffffffff");
    const String* second = named("stringfeffffff");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(named("stringfdffffff"), nullptr);
    EXPECT_EQ(first->GetText(), ArrayViewOfType<const wchar_t>(L"\u00e9t\u00e9"));
    EXPECT_EQ(first->GetKey(), Key(Djb2(std::wstring_view(L"\u00e9t\u00e9"))));
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"\"\xC3\xA9t\xC3\xA9\"", "\"\xC3\xA9t\xC3\xA9\"", "\"b\""}));
}

TEST_F(CompilerFixture, VariablesTakeSlotsInDeclarationOrderWithObjectsAligned)
{
    Reference<Executable> executable = CompileText("UInt8 a;\nString s;\nUInt8 b;\nInt32 c = 7;\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const VD::FrameLayout layout = Impl(executable).GetGlobalsLayout();
    EXPECT_EQ(layout.GetDataSize(), 8u + 8u + 1u + 4u);
    ASSERT_EQ(layout.GetSlotCount(), 1u);
    EXPECT_EQ(layout.GetSlotOffset(0), 8u);
    EXPECT_EQ(layout.GetSlotOrdinal(0), static_cast<VD::Bindings&>(*environment).stringType->ordinal);
}

TEST_F(CompilerFixture, ArgumentsLieBelowTheFrameAndAByReferenceLiteralGoesThroughATemporary)
{
    Reference<Executable> executable =
        CompileText("Int32 f(Int32 a, Float32 b) { return a; }\nEmit(f(3, 1f));\nEmit(-5);\n");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const VD::ScriptFunction& f = Impl(executable).functions.GetValue(0);
    EXPECT_EQ(f.argumentSize, 8u);
    ASSERT_FALSE(f.body.Empty());
    EXPECT_EQ(f.body[0].GetOffset(), -32);
    // "invert" takes its operand by reference: the constant is stored in a hidden global first.
    EXPECT_EQ(Impl(executable).GetGlobalsLayout().GetDataSize(), 4u);
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"3", "-5"}));
}

TEST_F(CompilerFixture, ANestedFunctionDoesNotSeeTheLocalsOfItsEnclosingFunction)
{
    EXPECT_EQ(Outcome("Int32 g = 1;\nInt32 Outer(Int32 a)\n{\n    Int32 Inner() { return a; }\n    return Inner();\n}\n"),
              std::vector<std::string>({"compile 3: unknown symbol 'a'"}));
    EXPECT_EQ(Outcome("Int32 g = 2;\nInt32 Outer()\n{\n    Int32 Inner() { return g; }\n    return Inner();\n}\nEmit(Outer());"),
              std::vector<std::string>({"2"}));
}

TEST_F(CompilerFixture, ScopesSeeTheUsingsOfTheirParentsAsTheyWereWhenMade)
{
    // The inner namespace is last in the using list, so its function hides the outer one.
    EXPECT_EQ(Outcome("Int32 F() { return 1; }\nnamespace N { Int32 F() { return 2; } Emit(F()); }\nEmit(F());"),
              std::vector<std::string>({"2", "1"}));
}

TEST_F(CompilerFixture, ScriptsNestedWithoutEndFailInsteadOfExhaustingTheStack)
{
    const std::string deep = "Emit(" + std::string(400, '(') + "1" + std::string(400, ')') + ");";
    EXPECT_EQ(Outcome(deep), std::vector<std::string>({"compile 0: nested too deeply"}));
    EXPECT_EQ(Outcome("Array@" + std::string(200, 'x').replace(0, 200, [] {
                  std::string t;
                  for (int i = 0; i < 200; ++i)
                      t += "Array@";
                  return t;
              }()) + "Int32 a;"),
              std::vector<std::string>({"compile 0: nested too deeply"}));
    // A folder that links to itself gives an include a new path at every level: the compile
    // ends with one error (the system stops following the links after a few dozen levels).
    std::filesystem::create_directory_symlink(folder.Native(), folder.Native("loop"));
    Write("self.inc", "#include \"loop/self.inc\"\n");
    EXPECT_FALSE(*CompileText("#include \"self.inc\"\n"));
    u32 reported = 0;
    for (const auto& [path, object] : client->files)
    {
        if (!client->GetError(ArrayViewOfType<const wchar_t>(path.data(), static_cast<u32>(path.size())))) continue;
        ++reported;
    }
    EXPECT_EQ(reported, 1u);
}

// The dispatch loop takes some common runs of instructions in one step (a loop's test and its
// jump, "++i;", a foreach step over a count, "x = a op b" to a local); the results are those of
// the separate instructions, at the edges too.
TEST_F(CompilerFixture, CommonInstructionRunsGiveTheResultsOfTheirParts)
{
    const struct
    {
        const char* program;
        std::vector<std::string> emitted;
    } cases[] = {
        {"Int32 F() { Int32 s = 0; foreach (i : 0) { s = s + 1; } foreach (i : 3) { foreach (j : i) { s = s + j; } } "
         "return s; } Emit(F());",
         {"1"}},
        {"Int32 F(Int32 a, Int32 b) { if (a < b) { return 1; } return 2; } Emit(F(1, 2)); Emit(F(2, 1)); Emit(F(-5, -5));",
         {"1", "2", "2"}},
        {"Int32 F() { Int32 i = 2147483646; ++i; ++i; return i; } Emit(F());", {"-2147483648"}},
        {"Int32 F() { Int32 n = 0; for (Int32 i = 0; i < 5; ++i) { n = n + i; } return n; } Emit(F());", {"10"}},
        {"Float32 F(Float32 a, Float32 b) { Float32 x = a * b; Float32 y = x + 0.25f; return y; } Emit(F(1.5f, 3f));",
         {"4.75f"}},
        {"Int32 F() { Int32 s = 0; foreach (i : 4) { s = s + i; Emit(i); } return s; } Emit(F());",
         {"0", "1", "2", "3", "6"}},
        // Sums of two locals or of a local and a constant into a local; a test of two locals.
        {"Int32 F(Int32 n) { Int32 s = 0; for (Int32 i = 0; i < n; ++i) { Int32 t = i; s = s + t; s = s + 2; } "
         "return s; } Emit(F(4)); Emit(F(0)); Emit(F(-3));",
         {"14", "0", "0"}},
        {"Float32 F(Float32 a, Float32 b) { Float32 x = a + b; x = x + 0.5f; return x; } Emit(F(1f, 2f));", {"3.5f"}},
        {"Int32 F() { Int32 m = 2147483647; Int32 r = m + 1; return r; } Emit(F());", {"-2147483648"}},
        // A local and a constant into another local: the source keeps its value.
        {"Int32 F(Int32 a) { Int32 x = 5; x = a + 3; return (x * 100) + a; } Emit(F(4));", {"704"}},
        {"Float32 F(Float32 a) { Float32 x = 5f; x = a + 0.5f; return (x * 10f) + a; } Emit(F(2f));", {"27f"}},
        {"Int32 F(Int32 x) { return x + 1; } Float32 G(Float32 y) { return y + 0.5f; } Emit(F(41)); Emit(G(1f));",
         {"42", "1.5f"}},
        // A member read of a variable's object, the object then dropped by the variable.
        {"object P { Int32 x; Float32 y; };\nInt32 F() { P p = new P; p.x = 7; p.y = 2f; Int32 r = p.x; p = new P; "
         "return r + p.x; } Emit(F());",
         {"7"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.program), c.emitted) << c.program;

    // The runs of locals link to one instruction each, so the results above are theirs.
    const std::pair<u32, Opcode> linked[] = {
        {1, Opcode::optimisationLessLocalsJumpIfFalse}, {6, Opcode::optimisationLessLocalsJumpIfTrue},
        {2, Opcode::optimisationIncrementLocal32},      {6, Opcode::optimisationIncrementLocal32},
        {4, Opcode::optimisationSumConstFloat32},       {7, Opcode::optimisationSumConstFloat32},
        {6, Opcode::optimisationSumLocalsInt32},
    };
    for (const auto& [index, opcode] : linked)
    {
        const Reference<Executable> executable = CompileText(cases[index].program);
        ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
        bool found = false;
        for (const auto& item : Impl(executable).functions)
            for (const Instruction& in : item.value.body)
                found = found || in.GetOpcode() == opcode;
        EXPECT_TRUE(found) << cases[index].program << ": " << VD::kOpcodes[static_cast<u32>(opcode)];
    }
}

// The jump back of a foreach over a count runs the loop's step itself, and "x = a + b" of Int32
// locals runs as one instruction; each way into and out of them keeps the loop's own results.
TEST_F(CompilerFixture, AForeachOverACountStepsInItsJumpBack)
{
    const struct
    {
        const char* program;
        std::vector<std::string> emitted;
    } cases[] = {
        // A return leaves from inside the loop.
        {"Int32 F() { Int32 s = 0; foreach (i : 6) { if (i == 4) { return s; } s = s + i; Emit(i); } return -1; } "
         "Emit(F());",
         {"0", "1", "2", "3", "6"}},
        // The iterator counts, not the variable: a body that sets it still sees 0, 1, 2.
        {"Int32 F() { Int32 s = 0; foreach (i : 3) { Emit(i); i = 10; s = s + i; } return s; } Emit(F());",
         {"0", "1", "2", "30"}},
        // The inner loop's exit is the outer loop's jump back; an inner count of 0 and an empty body.
        {"Int32 F() { Int32 s = 0; foreach (i : 4) { foreach (j : i) { s = (s * 3) + j; } foreach (k : 2) { } } "
         "return s; } Emit(F());",
         {"32"}},
        // A loop that ends its function, and one of a single pass.
        {"void F(Int32 n) { foreach (i : n) { Emit(i); } } F(1); F(0); F(-2); F(2);", {"0", "0", "1"}},
        // The sum of two locals into one of them wraps; into a third, the two keep their values.
        {"Int32 F() { Int32 s = 2147483000; foreach (j : 1000) { s = s + j; } return s; } Emit(F());", {"-2146984796"}},
        {"Int32 F(Int32 a, Int32 b) { Int32 x = 0; foreach (i : 2) { x = a + b; a = x; } return (x * 100) + b; } "
         "Emit(F(7, -3));",
         {"97"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.program), c.emitted) << c.program;

    auto count = [&](const char* program, Opcode opcode)
    {
        Reference<Executable> executable = CompileText(program);
        EXPECT_TRUE(*executable) << ErrorOf("main.tsc");
        long found = 0;
        for (const auto& item : Impl(executable).functions)
            if (std::string(item.value.name.data, item.value.name.size) == "F")
                found += std::count_if(item.value.body.begin(), item.value.body.end(),
                                       [&](const Instruction& in) { return in.GetOpcode() == opcode; });
        return found;
    };
    EXPECT_EQ(count(cases[0].program, Opcode::optimisationJumpInt32Step), 1);
    EXPECT_EQ(count(cases[4].program, Opcode::optimisationSumLocalsInt32), 1);
    EXPECT_EQ(count(cases[5].program, Opcode::optimisationSumLocalsInt32), 1);
}

// Only counts and the containers that offer "opBegin" iterate; a value of any other type names the
// foreach at its line, whatever the number of loop variables.
TEST_F(CompilerFixture, AForeachOverWhatCannotBeIteratedIsNoOperatorAtItsLine)
{
    const struct
    {
        const char* program;
        const char* error;
    } cases[] = {
        {"Map@(Key32, Int32) m;\nm['x'] = 2;\nforeach (v : m) { Emit(v); }\n", "compile 2: operator not found"},
        {"Map@(Key32, Int32) m;\n\nforeach (k, v : m) { Emit(v); }\n", "compile 2: operator not found"},
        {"\nforeach (i : 1f) { }\n", "compile 1: operator not found"},
        {"String s = \"abc\";\n\n\nforeach (c : s)\n{\n}\n", "compile 3: operator not found"},
        {"object P { Int32 x; };\nP p = new P;\nforeach (i : p) Emit(i);\n", "compile 2: operator not found"},
        {"struct S { Int32 x; };\nS s;\nforeach (i : s) { }\n", "compile 2: operator not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.program), std::vector<std::string>({c.error})) << c.program;
    // A UInt8 count converts as it does for any Int32 parameter.
    EXPECT_EQ(Outcome("Array@Int32 a;\na.Push(4);\nforeach (v : a) { Emit(v); }\nUInt8 b = 2ub;\nforeach (i : b) { Emit(i); }\n"),
              std::vector<std::string>({"4", "0", "1"}));
}

// A function body's namespace is named only once something is declared in it: a lambda's
// signature still names the body it stands in, and bodies that declare nothing add no names.
TEST_F(CompilerFixture, AFunctionBodyNamesItsNamespaceOnlyForWhatItDeclares)
{
    const char* program = "Int32 Plain(Int32 a) { Int32 c = a + 1; return c; }\n"
                          "Int32 Outer(Int32 a) { auto f = [](Int32 x) { return x * 2; }; return f(a); }\n"
                          "Emit(Plain(1)); Emit(Outer(4));";
    EXPECT_EQ(Outcome(program), std::vector<std::string>({"2", "8"}));
    // What a body declares, the body finds again: a function and an object type of its own.
    EXPECT_EQ(Outcome("Int32 F(Int32 a) { Int32 Inner(Int32 x) { return x * 3; } return Inner(a) + 1; } Emit(F(5));"),
              std::vector<std::string>({"16"}));
    EXPECT_EQ(Outcome("Int32 F(Int32 a) { object P { Int32 x; }; P p = new P; p.x = a; return p.x + 2; } Emit(F(5));"),
              std::vector<std::string>({"7"}));
    const Reference<Executable> executable = CompileText(program);
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const VD::Bindings& b = executable->GetBindings();
    const VD::ScriptFunction* lambda = nullptr;
    for (const auto& item : Impl(executable).functions)
        if (std::string(item.value.name.data, item.value.name.size).rfind("anon", 0) == 0) lambda = &item.value;
    ASSERT_NE(lambda, nullptr);
    const auto* space = b.GetStaticString(NamespaceKeyOf(lambda->key));
    ASSERT_NE(space, nullptr);
    const Array<char> written = VD::GetFunctionSignature(b, *lambda);
    const std::string signature(written.GetData(), written.GetSize());
    EXPECT_EQ(signature, "Int32 " + std::string(space->GetData(), space->GetSize()) + "::" +
                             std::string(lambda->name.data, lambda->name.size) + "(Int32)");
    EXPECT_EQ(space->GetSize(), 12u);
    EXPECT_EQ(std::string(space->GetData(), 4), "anon");

    // Ten more bodies without declarations add their ten function names and nothing else.
    auto names = [&](u32 count)
    {
        std::string text;
        for (u32 i = 0; i < count; ++i)
            text += "Int32 G" + std::to_string(count) + "x" + std::to_string(i) + "(Int32 a) { return a + 1; }\n";
        const VD::Bindings& held = *environment;
        const size_t before = held.GetStaticStringCount();
        EXPECT_TRUE(*CompileText(text)) << ErrorOf("main.tsc");
        return held.GetStaticStringCount() - before;
    };
    EXPECT_EQ(names(20) - names(10), 10u);
}

// A compound assignment or a postfix step whose value nobody takes compiles as its long form
// ("x = x + v", "++i"); where the right side could change the variable first, or the old value
// is taken, the result is still that of the operator itself.
TEST_F(CompilerFixture, UnusedCompoundAndPostfixFormsCompileAsTheirLongForms)
{
    const std::pair<const char*, const char*> same[] = {
        {"Float32 x = 1f; x += 0.5f; x -= 0.25f; x *= 4f; Emit(x);", "Float32 x = 1f; x = x + 0.5f; x = x - 0.25f; x = x * 4f; Emit(x);"},
        {"Int32 x = 3; Int32 y = 4; x += y; x *= 2; Emit(x);", "Int32 x = 3; Int32 y = 4; x = x + y; x = x * 2; Emit(x);"},
        {"Int32 i = 0; i++; i--; Emit(i);", "Int32 i = 0; ++i; --i; Emit(i);"},
    };
    for (const auto& [compound, plain] : same)
        EXPECT_EQ(GlobalOpcodes(CompileText(compound)), GlobalOpcodes(CompileText(plain))) << compound;

    const struct
    {
        const char* program;
        std::vector<std::string> emitted;
    } cases[] = {
        {"Float32 F(Float32 a) { Float32 x = 1f; x += a; x -= 0.25f; x *= 4f; return x; } Emit(F(0.5f));", {"5f"}},
        {"Int32 F(Int32 a) { Int32 x = 3; x += a; x *= 2; x -= 1; x += 2147483647; return x; } Emit(F(4));",
         {"-2147483636"}},
        {"Int32 F() { Int32 i = 2147483647; i++; i--; i--; Int32 j = i++; return j - i; } Emit(F());", {"-1"}},
        {"Int32 F(Int32 n) { Int32 s = 0; for (Int32 i = 0; i < n; i++) { s += i; } return s; } Emit(F(5));", {"10"}},
        // The right side sets the variable before the operator reads it.
        {"Int32 g = 1; Int32 Bump() { g = 10; return 1; } g += Bump(); Emit(g);", {"11"}},
        {"Float32 g = 1f; Float32 Bump() { g = 10f; return 1f; } g *= Bump(); Emit(g);", {"10f"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.program), c.emitted) << c.program;
}

// A function object read from a local right before plain arguments is called without a reference
// of its own, and one of nothing captured gets its frame from the interpreter: calls of every kind
// (captured values, a parameter, a call as the argument, a temporary, a global) give what they gave.
TEST_F(CompilerFixture, FunctionObjectsInLocalsAreCalledWithoutReferencesAndGiveTheSameResults)
{
    const std::string program =
        "Int32 Scale(Int32 a, Int32 b) { return a * b; }\n"
        "Int32 Twice(Fn@(Int32, Int32) g, Int32 v) { return g(g(v)); }\n"
        "auto global = [](Int32 x) { return x * 2; };\n"
        "Fn@(Int32, Int32) Make() { return [](Int32 x) { return x + 100; }; }\n"
        "Int32 Run(Int32 n) {\n"
        "  auto f = [](Int32 x) { return x + 1; };\n"
        "  Int32 k = 5;\n"
        "  auto c = [k](Int32 x) { return x + k; };\n"
        "  auto t = bind Scale {3};\n"
        "  Int32 s = 0;\n"
        "  for (Int32 i = 0; i < n; ++i) { s = f(s); s = c(s); s = t(s); }\n"
        "  return s + Twice(f, 1) + Twice(c, 0) + Make()(1) + global(4);\n"
        "}\n"
        "Emit(Run(3)); Emit(Run(0));\n";
    // s: (0 + 6) * 3 = 18, (18 + 6) * 3 = 72, (72 + 6) * 3 = 234; then 3, 10, 101 and 8.
    EXPECT_EQ(Outcome(program), std::vector<std::string>({"356", "122"}));
    const Reference<Executable> executable = CompileText(program);
    ASSERT_TRUE(*executable);
    std::vector<VD::Opcode> run;
    for (const auto& item : Impl(executable).functions)
        if (std::string(item.value.name.data, item.value.name.size) == "Run")
            for (const VD::Instruction& instruction : item.value.body)
                run.push_back(instruction.GetOpcode());
    EXPECT_EQ(std::count(run.begin(), run.end(), VD::Opcode::optimisationCallFnObjectBorrowed), 3);
    EXPECT_EQ(std::count(run.begin(), run.end(), VD::Opcode::CallFnObject), 2);
}

// A file of a few hundred kilobytes is tokenised in parts: it runs as the whole would, and its
// errors name the lines the whole file gives, which a file of the same lines and comments
// without the code gives as well.
TEST_F(CompilerFixture, LargeFilesRunAndFailAsOneWhole)
{
    std::string text = "Int32 g = 0;\n", lines = "\n";
    s32 g = 0;
    for (int k = 0; k < 3000; ++k)
    {
        const std::string n = std::to_string(k);
        text += "Int32 F" + n + "(Int32 a) { return a + " + std::to_string(k % 7) + "; }\n";
        text += "if (g < " + std::to_string(3 * k) + ") {\n  g = g + F" + n + "(1);\n} else { g = g - 1; }\n";
        text += "g = g + 2;\n";
        lines += "\n\n\n\n\n";
        g = g < 3 * k ? g + 1 + k % 7 : g - 1;
        g += 2;
        if (k % 10 == 0)
        {
            text += "/* note\n\n */\n";
            lines += "/* note\n\n */\n";
        }
    }
    ASSERT_GT(text.size(), 256u * 1024u);
    EXPECT_EQ(Outcome(text + "Emit(g);"), std::vector<std::string>({std::to_string(g)}));

    for (const char* tail : {"Int32 z = Nope(3);\n", "Emit(g);\n}\n"})
    {
        CompileText(lines + tail, "model.tsc");
        const std::string expected = ErrorOf("model.tsc");
        ASSERT_FALSE(expected.empty()) << tail;
        EXPECT_FALSE(*CompileText(text + tail));
        EXPECT_EQ(ErrorOf("main.tsc"), expected) << tail;
    }
}

// Instructions keep 16 bits of their line: errors past line 65,535 still name their whole
// line, at every stage, in a file read in parts; a function's code may cross a multiple of
// 65,536 (its lines count from its own).
TEST_F(CompilerFixture, ErrorsPastLine65535NameTheirWholeLine)
{
    std::string lead;
    for (int line = 0; line < 65530; ++line)
        lead += line % 1000 == 999 ? "Int32 f" + std::to_string(line) + "() { return 1; }\n" : "// filler\n";
    ASSERT_GT(lead.size(), 256u * 1024u);
    struct Case
    {
        const char* tail;
        const char* expected;
    };
    // The tails start on line 65530.
    const Case cases[] = {
        {"\n\n\n\n\n\n\n\n\nInt32 z = Nope(3);\n", "compile 65539: 'Nope' matching function not found"},
        // The bracket is found open at the end of the file.
        {"\n\n\n\n\n\n\n\n\nInt32 z = (1;\n", "parse 65540: scope mismatch"},
        {"Int32 U(Int32 a);\nInt32 V()\n{\n\n\n\n\n\n\n\n\n  return U(1);\n}\n", "link 65541: function not defined"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(*CompileText(lead + c.tail)) << c.tail;
        EXPECT_EQ(ErrorOf("main.tsc"), c.expected) << c.tail;
    }
    // A runtime error in a function that began before line 65,536 and one that began after it.
    for (const std::string& pad : {std::string(), std::string(70000, '\n')})
    {
        const std::string tail = pad + "Int32 Bad(Int32 n)\n{\n\n\n\n\n\n\n\n\n  return Bad(n + 1);\n}\nBad(0);\n";
        Reference<Executable> executable = CompileText(lead + tail);
        ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
        Reference<Context> context = executable->CreateContext();
        context->Run();
        const Error* error = context->GetError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message.GetData(), error->message.GetSize()), "stack overflow");
        EXPECT_EQ(error->source.line, 65540u + pad.size());
    }
}

// A chain of one operator is flat, however long: it is accepted and still groups to the right,
// while brackets inside the right operands are real nesting and keep their limit.
TEST_F(CompilerFixture, AFlatOperatorChainIsNoNestingAndStillGroupsToTheRight)
{
    std::string sum = "Emit(1";
    for (int i = 1; i < 1000; ++i)
        sum += " + 1";
    EXPECT_EQ(Outcome(sum + ");"), std::vector<std::string>({"1000"}));
    // 10 - (4 - 3), 2 * (3 + 4) and 5 - (1 - 5); grouped to the left they would be 3, 10 and -1.
    EXPECT_EQ(Outcome("Emit(10 - 4 - 3); Emit(2 * 3 + 4); Int32 a = 5; Emit(a - 1 - a);"),
              std::vector<std::string>({"9", "14", "9"}));
    std::string nested = "Emit(1";
    for (int i = 0; i < 200; ++i)
        nested += " + (1";
    EXPECT_EQ(Outcome(nested + std::string(200, ')') + ");"), std::vector<std::string>({"compile 0: nested too deeply"}));
}

// The arms of an else-if chain follow one another: 50,000 of them compile on the stack of a
// secondary thread (512 KB) and the right arm runs.
TEST_F(CompilerFixture, ALongElseIfChainCompilesOnASmallThreadStack)
{
    constexpr int kArms = 50000;
    std::string program = "Int32 x = " + std::to_string(kArms - 2) + ";\nif (x == 0) { Emit(0); }";
    for (int i = 1; i < kArms; ++i)
        program += " else if (x == " + std::to_string(i) + ") { Emit(" + std::to_string(i) + "); }";
    program += " else { Emit(-1); }\n";
    Write("main.tsc", program);
    Fresh();
    Reference<Executable> executable;
    std::function<void()> work = [&] { executable = Compile("main.tsc"); };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    auto body = [](void* data) -> void*
    {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    EXPECT_EQ(Run(*executable), std::vector<std::string>({std::to_string(kArms - 2)}));
}

// Compiles on two threads, each on a compiler and environment of its own, with template
// instances made on both.
TEST(CompilerConcurrent, TwoCompilesOnTwoThreadsDoNotShareState)
{
    Reference<Library> library = AquireLibrary();
    Testing::TempFolder folder;
    folder.Write("main.tsc", "Array@Int32 a;\nMap@(Key32, String) m;\nInt32 f(Int32 x) { return x * 2; }\nInt32 y = f(4);\n");
    auto work = [&folder]()
    {
        Reference<File::FileSystem> files = File::FileSystem::Create(true);
        {
            File::FileSystem::Lock lock(*files);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        Reference<File::ResourcePool> pool = File::ResourcePool::Create("scripts", *files);
        Reference<Compiler> compiler = Compiler::Create(*pool);
        u32 valid = 0;
        for (u32 i = 0; i < 20; ++i)
        {
            Reference<TBindings> environment = TBindings::Create();
            BindCore(*environment);
            Reference<Executable> executable = compiler->Compile(folder.Wide("main.tsc").GetView(), *environment,
                                                                 IDE::Client::GetNull());
            valid += *executable ? 1u : 0u;
        }
        return valid;
    };
    u32 other = 0;
    std::thread thread([&] { other = work(); });
    const u32 mine = work();
    thread.join();
    EXPECT_EQ(mine, 20u);
    EXPECT_EQ(other, 20u);
}
// A file large enough to span many token blocks, whose earlier statements' tokens may go as it
// compiles: templates declared before, among or after them still compile from their own tokens,
// and errors keep their lines.
TEST_F(CompilerFixture, ALargeFileCompilesAsItsEarlierTokensGo)
{
    const auto functions = [](const std::string& prefix, int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "Int32 " + prefix + std::to_string(i) + "(Int32 a) { Int32 c = a + " + std::to_string(i) +
                    "; return c; }\n";
        return text;
    };
    const std::string early = "template () Int32 Early(auto x) { return x + 100; }\n";
    const std::string late = "template () Int32 Late(auto x, Int32 y) { return x * y; }\n";
    const std::string calls = "Emit(F0(1)); Emit(F399(1)); Emit(G0(2)); Emit(Late(3, 4));\n";
    struct Case
    {
        std::string text;
        std::vector<std::string> outcome;
    };
    const Case cases[] = {
        {functions("F", 400) + late + functions("G", 400) + calls, {"1", "400", "2", "12"}},
        {early + functions("F", 400) + late + functions("G", 400) + calls + "Emit(Early(1));\n",
         {"1", "400", "2", "12", "101"}},
        {functions("F", 400) + functions("G", 400) + "Emit(F399(1));\nInt32 x = Missing(1);\n",
         {"compile 801: 'Missing' matching function not found"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.text), c.outcome);
}
// A file of several parts: the pool keeps it in parts and a compile decodes one at a time, so
// what a later part uses of an earlier one (functions, string constants, templates and a
// template's impl, compiled from their own parts' tokens) outlives that part's text, lines stay
// the whole file's, and a second compile from the pool reads the parts it kept (not the file
// as changed on disk since).
TEST_F(CompilerFixture, AFileKeptInPartsCompilesAsAWholeAgainAndAgain)
{
    const auto functions = [](int from, int to)
    {
        std::string text;
        for (int i = from; i < to; ++i)
            text += "Int32 F" + std::to_string(i) + "(Int32 a) { Int32 c = a + " + std::to_string(i) + "; return c; }\n";
        return text;
    };
    const std::string text =
        "String Early() { return \"early text\"; }\n"
        "template (T) object Stack { Array@T items; Int32 depth; };\n"
        "template (T) impl Stack void Push(T value) { this.items.Push(value); this.depth = this.depth + 1; }\n"
        "template (T) T Max@T (T a, T b) { if (b < a) { return a; } return b; }\n" +
        functions(0, 2500) + "template (T) impl Stack T Top() { return this.items[this.depth - 1]; }\n" +
        functions(2500, 5000);
    ASSERT_GT(text.size(), 256u * 1024u);
    const std::string calls = "Emit(F0(1)); Emit(F4999(1)); Emit(Early()); Emit(\"late\");\n"
                              "Stack@Int32 s; s.Push(4); s.Push(9); Emit(s.Top()); Emit(Max@Int32(3, 8));\n";
    const std::vector<std::string> outcome{"1", "5000", "\"early text\"", "\"late\"", "9", "8"};
    // Each compile on a clone of the prepared environment, as the templates register there.
    const Reference<TBindings> prepared = environment->Clone();
    const auto compile = [&]
    {
        Reference<TBindings> on = prepared->Clone();
        return compiler->Compile(PathOf("main.tsc").GetView(), *on, *client);
    };
    const auto outcomeOf = [&](const std::string& script)
    {
        Write("main.tsc", script);
        Fresh();
        Reference<Executable> executable = compile();
        return *executable ? Run(*executable) : std::vector<std::string>{ErrorOf("main.tsc")};
    };
    EXPECT_EQ(outcomeOf(text + calls), outcome);
    Write("main.tsc", "Emit(1);\n");
    for (int again = 0; again < 2; ++again)
    {
        Reference<Executable> executable = compile();
        ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
        EXPECT_EQ(Run(*executable), outcome);
    }
    EXPECT_EQ(outcomeOf(text + "Int32 x = Missing(1);\n"),
              std::vector<std::string>{"compile 5005: 'Missing' matching function not found"});
    // Refused by the tokeniser, the file stays whole and fails before any of it compiles.
    EXPECT_EQ(outcomeOf(text + "Emit(F0(1));\n{\n"), std::vector<std::string>{"parse 5007: scope mismatch"});
}
// Globals lie packed, so a 4-byte value after a byte global is not aligned; natives taking it
// by reference (negation, the compound assignments) still read and write it.
TEST_F(CompilerFixture, PackedGlobalsPassByReferenceToNatives)
{
    EXPECT_EQ(Outcome("UInt8 b = 1 == 1; Emit(-5); Int32 x = 2; Emit(-x); x += 3; Emit(x); ++x; Emit(x);"),
              (std::vector<std::string>{"-5", "-2", "5", "6"}));
}

// The prefix forms give the variable's new value, the postfix forms its old one; either way
// the variable steps by one, wrapping in its type's width.
TEST_F(CompilerFixture, IncrementsAndDecrementsGiveTheirValueForEveryIntegerType)
{
    struct Type
    {
        const char* name;
        const char* suffix;
        s64 low, high;
        std::vector<s64> starts;
    };
    const Type types[] = {{"Int32", "", -2147483648ll, 2147483647ll, {5, -1, 0, 2147483647}},
                          {"UInt8", "ub", 0, 255, {5, 0, 255}}};
    struct Operator
    {
        const char *before, *after;
        int step;
        bool pre;
    };
    const Operator operators[] = {{"++", "", 1, true}, {"--", "", -1, true}, {"", "++", 1, false}, {"", "--", -1, false}};
    // Where the variable lives: its declaration, how it is named, and what runs the body.
    struct Place
    {
        const char *open, *name, *close;
    };
    const Place places[] = {{"$T x = $S;\n", "x", ""},
                            {"void F() { $T x = $S;\n", "x", "}\nF();\n"},
                            {"struct $B { $T v; };\n$B x; x.v = $S;\n", "x.v", ""}};
    auto replace = [](std::string text, const std::string& what, const std::string& with) {
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
            text.replace(at, what.size(), with);
        return text;
    };
    // Struct types stay registered in the environment: each script names its own.
    u32 scripts = 0;
    for (const Type& t : types)
        for (s64 start : t.starts)
            for (const Operator& o : operators)
                for (const Place& p : places)
                {
                    const s64 span = t.high - t.low + 1;
                    const s64 stepped = ((start + o.step - t.low) % span + span) % span + t.low;
                    const std::string name = p.name;
                    const std::string literal =
                        start < 0 ? "(0 - " + std::to_string(-start) + ")" : std::to_string(start) + t.suffix;
                    const std::string open =
                        replace(replace(replace(p.open, "$B", "Box" + std::to_string(++scripts)), "$T", t.name), "$S", literal);
                    const std::string script = open +
                                               "Emit(" + o.before + name + o.after + ");\nEmit(" + name + ");\n" + p.close;
                    const std::vector<std::string> expected = {std::to_string(o.pre ? stepped : start) + t.suffix,
                                                               std::to_string(stepped) + t.suffix};
                    EXPECT_EQ(Outcome(script), expected) << script;
                }
    // Float32 has no step of its own.
    for (const Operator& o : operators)
    {
        const std::string script = std::string("Float32 f = 1f;\nEmit(") + o.before + "f" + o.after + ");\n";
        EXPECT_EQ(Outcome(script), std::vector<std::string>{"compile 1: operator not found"}) << script;
    }
}

// A call takes its exact overload first; the list of every candidate, many struct equalities
// long under "opEqual", is read only when no overload takes the arguments as they are.
TEST_F(CompilerFixture, CallsTakeTheSameOverloadsBehindManyStructEqualities)
{
    std::string script;
    for (int i = 0; i < 40; ++i)
        script += "struct S" + std::to_string(i) + " { Int32 v; };\n";
    script += "Emit(3 == 3); Emit(3 == 4); Emit(\"a\" == \"a\"); Emit(1.5f == 2.5f);\n"
              "S7 a; S7 c; c.v = 1; Emit(a == c); Emit(a != c); c.v = 0; Emit(a == c);\n"
              "Int32 Pick(Int32 x) { return 1; }\nInt32 Pick(Float32 x) { return 2; }\n"
              "Int32 Pick(String x) { return 3; }\nInt32 Take(Object o) { return 4; }\n"
              "Emit(Pick(5)); Emit(Pick(5f)); Emit(Pick(\"x\")); Emit(Take(\"text\"));\n"
              "struct S40 { Int32 v; };\nS40 d; Emit(d == d);\n";
    EXPECT_EQ(Outcome(script),
              (std::vector<std::string>{"1ub", "0ub", "1ub", "0ub", "0ub", "1ub", "1ub", "1", "2", "3", "4", "1ub"}));
}
namespace
{
// What a program is made of, as text: each function in table order with its signature hash, its
// frame's size and object slots, and its instructions (opcode, size, line, operand). Addresses
// are named: a script function by its place in the table, a native by its name (its record or its
// entry), a type by its name, an instruction of the same array by its index; other addresses are
// "p".
std::string CodeOf(const ExecutableImpl& executable, const VD::Bindings& bindings)
{
    std::ostringstream out;
    std::map<u64, std::string> names;
    for (u32 i = 0; i < executable.functions.GetSize(); ++i)
        names[reinterpret_cast<u64>(&executable.functions.GetValue(i))] = "f" + std::to_string(i);
    for (const VD::ExternalFunction& native : bindings.GetExternalFunctions(0, ~u64(0)))
    {
        const std::string name = "n:" + std::string(native.name.data, native.name.size);
        names[reinterpret_cast<u64>(&native)] = name;
        names[reinterpret_cast<u64>(native.function)] = name;
    }
    for (VD::Type* type : bindings.GetTypes(0, ~u64(0)))
        names[reinterpret_cast<u64>(type)] = "t:" + std::string(type->name.data, type->name.size);
    auto code = [&](const Array<Instruction>& body)
    {
        const u64 first = reinterpret_cast<u64>(body.GetData());
        for (const Instruction& instruction : body)
        {
            out << "  " << VD::kOpcodes[instruction.opcode] << " " << instruction.size << " " << instruction.line << " ";
            const u64 operand = instruction.operand;
            const auto named = names.find(operand);
            // These carry an address whatever its size: a plain allocator hands out low ones.
            const bool native = instruction.GetOpcode() == Opcode::CallExternal || instruction.GetOpcode() == Opcode::CallExternalFast ||
                                instruction.GetOpcode() == Opcode::PushExternalObject || instruction.GetOpcode() == Opcode::Switch32;
            if (named != names.end())
                out << named->second;
            else if (operand >= first && operand < first + body.GetSize() * sizeof(Instruction))
                out << "@" << (operand - first) / sizeof(Instruction);
            else if (native || operand >= (u64(1) << 40))
                out << "p";
            else
                out << operand;
            out << "\n";
        }
    };
    auto frame = [&](const u8* bytes)
    {
        const VD::FrameLayout layout{bytes};
        out << " frame " << layout.GetDataSize();
        for (u32 i = 0; i < layout.GetSlotCount(); ++i)
            out << " " << layout.GetSlotOffset(i) << ":" << layout.GetSlotOrdinal(i);
        out << "\n";
    };
    auto types = [](const Array<VD::Argument>& arguments)
    {
        std::string text;
        for (const VD::Argument& argument : arguments)
        {
            if (!text.empty()) text += ",";
            text += argument.type ? std::string(argument.type->name.data, argument.type->name.size) : "-";
            if (argument.byReference) text += "&";
        }
        return text;
    };
    out << "globals";
    frame(executable.globalsLayout);
    code(executable.globalCode);
    for (u32 i = 0; i < executable.functions.GetSize(); ++i)
    {
        const VD::ScriptFunction& function = executable.functions.GetValue(i);
        // The hash folds type numbers, which follow the order the types were registered in, and a
        // static build registers them in another: the argument types stand in, and the hash must be theirs.
        VD::Function header = function;
        header.ComputeSignatureHash();
        const bool hashed = header.signatureHash == function.signatureHash;
        out << "f" << i << " " << std::string(function.name.data, function.name.size) << " (" << types(function.arguments)
            << ")<" << types(function.templateArguments) << ">" << (hashed ? "" : " wrong hash");
        frame(function.layout);
        code(function.body);
    }
    return out.str();
}
} // namespace

// A varied script (every kind of declaration, calls that take their exact overload and calls
// that convert) compiles to the code kept beside it.
TEST_F(CompilerFixture, AVariedScriptCompilesToTheCodeKeptBesideIt)
{
    const std::filesystem::path folder = std::filesystem::path(Testing::SourceDir()) / "strova/vm/compiler/tests/code";
    std::ifstream script(folder / "varied.tsc"), kept(folder / "varied.code");
    ASSERT_TRUE(script && kept);
    const std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
    const std::string expected((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    Reference<Executable> executable = CompileText(text);
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const std::string code = CodeOf(Impl(executable), *environment);
    if (const char* write = std::getenv("TESSALINE_WRITE_CODE")) std::ofstream(write) << code;
    EXPECT_TRUE(code == expected) << "set TESSALINE_WRITE_CODE to a path to see the code as compiled";
}
} // namespace CompilerTesting

namespace CompilerTesting
{
// A mistyped operand leaves the rest of its chain untyped, read again for every candidate of
// every operator; nested ("!" reads the rest of its chain), each level multiplied the readings
// of the levels inside it. Doubling the chain now about quadruples the expressions read
// (each level's operands), where it multiplied them a hundredfold; the outcome stays.
TEST_F(CompilerFixture, MistypedOperandsNestedInChainsAreNotReadAgainForEachCandidate)
{
    auto chain = [](int operands)
    {
        std::string text = "Emit(";
        for (int i = 0; i < operands; ++i)
            text += (i ? " + " : "") + std::string(i % 2 ? "!\"a\"" : std::to_string(i));
        return text + ");";
    };
    std::vector<u64> reads;
    for (int operands : {8, 16})
    {
        EXPECT_EQ(Outcome(chain(operands)), std::vector<std::string>({"compile 0: ambiguous function call"}));
        reads.push_back(static_cast<CompilerImpl&>(*compiler).GetExpressionsRead());
    }
    EXPECT_LE(reads[1], 6 * reads[0]) << reads[0] << " then " << reads[1];
}

// An element read through "opGet" is a copy: "+=" or a prefix "++" on it would change only that
// copy, so they are refused as "=" is; on variables and on members of objects they store.
TEST_F(CompilerFixture, StoringOperatorsRefuseATemporaryAndStoreIntoVariablesAndObjectMembers)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> outcome;
    };
    const std::string refused = "compile 1: can not assign temporary";
    const Case cases[] = {
        {"Array@Int32 a = [1];\na[0] += 5;\nEmit(a[0]);", {refused}},
        {"Array@Int32 a = [1];\n++a[0];\nEmit(a[0]);", {refused}},
        {"Map@(Key32, Float32) m;\nm['x'] *= 2f;", {refused}},
        {"struct P { Int32 x; Int32 y; };\nArray@P ps = [{1, 2}];\nps[0].x -= 4;",
         {"compile 2: can not assign temporary"}},
        {"struct Q { Int32 x; Float32 y; };\nQ p = {1, 2f};\np.x += 4;\np.y *= 3f;\nEmit(p.x);\nEmit(p.y);", {"5", "6f"}},
        {"object O { Int32 n = 1; };\nArray@O os = [new O];\nos[0].n += 2;\n++os[0].n;\nEmit(os[0].n);", {"4"}},
        {"UInt8 u = 255ub;\n++u;\nInt32 i = 2;\ni -= 5;\nEmit(u);\nEmit(i);", {"0ub", "-3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.script), c.outcome) << c.script;
}
} // namespace CompilerTesting
