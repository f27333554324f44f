#include "strova/vm/compiler/tests/compiler_fixture.h"

namespace CompilerTesting
{
using VD::Opcode;

TEST_F(CompilerFixture, SmallProgramsCompile)
{
    EXPECT_EQ(Outcome("Emit(1 + 2);"), std::vector<std::string>({"3"}));
}
} // namespace CompilerTesting
