/*
 * Compiles short scripts through the fixture and checks two things: the shape of the instructions
 * in the executable's global code, and the strings recorded when that same executable runs. Most
 * tests walk the code for one opcode, follow its operand to a switch table or jump target, and
 * finish with Run. Compilation is asserted first, because everything after it reads the
 * executable. The last test runs nothing and watches the global counter g_tidx instead.
 */
#include "strova/vm/compiler/tests/compiler_fixture.h"

#include <algorithm>

namespace CompilerTesting
{
using VD::Instruction;
using VD::Opcode;

namespace
{
// The operand holds a table pointer only for a switch instruction, so callers first find a
// Switch32 and assert that the search succeeded.
const VD::SwitchTable& TableOf(const Instruction& instruction) { return *instruction.GetPointer<const VD::SwitchTable>(); }
} // namespace

TEST_F(CompilerFixture, AStringSwitchComparesTheKeyInPlaceOfTheReference)
{
    // The first switch matches 'two' and records 2. The second has neither a matching case nor a
    // default, so control passes straight to Emit(3).
    Reference<Executable> executable =
        CompileText("String s = \"two\";\nswitch (s) { case 'one': Emit(1); break; case 'two': Emit(2); break; }\n"
                    "switch (s) { case 'one': Emit(1); break; }\nEmit(3);");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const auto& code = Impl(executable).globalCode;
    // The script holds two switches; the search stops at the first, whose two cases give the table
    // checked below.
    const auto first = std::find_if(code.begin(), code.end(),
                                    [](const Instruction& in) { return in.GetOpcode() == Opcode::Switch32; });
    ASSERT_NE(first, code.end());
    // The string's key is computed by a call; the reference never reaches the switch.
    const Opcode before = (first - 1)->GetOpcode();
    // Either call form is accepted; on failure the message shows the name of the opcode found
    // instead.
    EXPECT_TRUE(before == Opcode::CallExternalFast || before == Opcode::CallExternal) << VD::kOpcodes[static_cast<u32>(before)];
    const VD::SwitchTable& table = TableOf(*first);
    // Two cases plus the closing entry make three. This is an assertion because entries 0 to 2 are
    // indexed next.
    ASSERT_EQ(table.entries.GetSize(), 3u);
    EXPECT_EQ(table.entries[0].value, Djb2("one"));
    EXPECT_EQ(table.entries[1].value, Djb2("two"));
    // No default: the last entry leaves the switch.
    EXPECT_EQ(table.entries[2].value, 0xFFFFFFFFu);
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"2", "3"}));
}

// The library records its String-to-Key32 conversion for the linker: a literal converted to a
// key is pushed as the constant key, with no call left; a variable's text is still converted
// at run time.
TEST_F(CompilerFixture, AStringLiteralConvertedToAKeyLinksToTheConstantPush)
{
    Reference<Executable> executable = CompileText("Key32 k = \"abc\";\nEmit(k);\nString s = \"abc\";\nKey32 j = s;\nEmit(j);");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const auto& code = Impl(executable).globalCode;
    std::vector<std::string> listing;
    // Opcode names are gathered so that a failure below prints the whole listing.
    for (const Instruction& in : code)
        listing.push_back(VD::kOpcodes[in.opcode]);
    SCOPED_TRACE(::testing::PrintToString(listing));
    ASSERT_EQ(code[0].GetOpcode(), Opcode::optimisationPushConst32);
    EXPECT_EQ(static_cast<u32>(code[0].operand), Djb2(std::wstring_view(L"abc")));
    EXPECT_NE(code[1].GetOpcode(), Opcode::CallExternalFast);
    // Matching on the entry address leaves out other fast calls, such as those for Emit. The one
    // conversion left belongs to "j = s".
    EXPECT_EQ(std::count_if(code.begin(), code.end(),
                            [](const Instruction& in) { return in.GetOpcode() == Opcode::CallExternalFast &&
                                                              in.operand == reinterpret_cast<u64>(VD::GetStringToKey32Entry()); }),
              1);
    // The constant made at link time and the key computed at run time must print the same text.
    const std::string key = "key " + std::to_string(Djb2(std::wstring_view(L"abc")));
    EXPECT_EQ(Run(*executable), std::vector<std::string>({key, key}));
}

TEST_F(CompilerFixture, ACaseGroupCompilesItsBodyOncePerValueEachEndingInTheExitJump)
{
    Reference<Executable> executable =
        CompileText("Int32 v = 2;\nswitch (v) { case 1: case 2: Emit(12); break; default: Emit(0); break; }");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    const auto& code = Impl(executable).globalCode;
    const auto at = std::find_if(code.begin(), code.end(),
                                 [](const Instruction& in) { return in.GetOpcode() == Opcode::Switch32; });
    ASSERT_NE(at, code.end());
    const VD::SwitchTable& table = TableOf(*at);
    // Values 1 and 2 each get an entry although they share a body, and the default takes the
    // third.
    ASSERT_EQ(table.entries.GetSize(), 3u);
    const Instruction* exit = nullptr;
    u32 bodies = 0;
    for (const Instruction& in : code)
    {
        // Emit is the only external call in this script, so counting fast calls counts compiled
        // bodies: one each for 1, 2 and the default.
        if (in.GetOpcode() == Opcode::CallExternalFast) ++bodies;
        if (in.GetOpcode() == Opcode::Jump)
        {
            // The first jump fixes the expected exit, and later jumps must land on the same
            // instruction.
            if (!exit) exit = in.GetPointer<const Instruction>();
            EXPECT_EQ(in.GetPointer<const Instruction>(), exit);
        }
    }
    EXPECT_EQ(bodies, 3u);
    EXPECT_NE(table.entries[0].target, table.entries[1].target);
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"12"}));
}

TEST_F(CompilerFixture, AnElseIfChainSharesOneExit)
{
    Reference<Executable> executable = CompileText(
        "Int32 v = 2;\nif (v < 1) { Emit(1); } else if (v < 2) { Emit(2); } else if (v < 3) { Emit(3); } else { Emit(4); }");
    ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
    std::vector<const Instruction*> exits;
    u32 conditions = 0;
    for (const Instruction& in : Impl(executable).globalCode)
    {
        if (in.GetOpcode() == Opcode::JumpIfFalse32) ++conditions;
        if (in.GetOpcode() == Opcode::Jump) exits.push_back(in.GetPointer<const Instruction>());
    }
    // One test for each "if"; the final else has none. With v = 2 the first two fail and 2 < 3
    // records 3.
    EXPECT_EQ(conditions, 3u);
    ASSERT_EQ(exits.size(), 3u);
    EXPECT_TRUE(std::all_of(exits.begin(), exits.end(), [&](const Instruction* e) { return e == exits[0]; }));
    EXPECT_EQ(Run(*executable), std::vector<std::string>({"3"}));
}

TEST_F(CompilerFixture, ImplicitTemplateParametersAreNumberedAcrossCompiles)
{
    // The counter is global to the process, so only its growth is compared, not its value.
    const u32 before = g_tidx.load();
    ASSERT_TRUE(*CompileText("template () Int32 One(auto x) { return 1; }\nEmit(One(2));"));
    ASSERT_TRUE(*CompileText("template () Int32 One(auto x) { return 1; }\ntemplate () Int32 Two(auto x) { return 2; }"));
    // One auto parameter in the first compile and two in the second add 3. The repeated One is
    // numbered again, and the call One(2) adds nothing.
    EXPECT_EQ(g_tidx.load(), before + 3);
}
} // namespace CompilerTesting
