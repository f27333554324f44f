/*
 * Runs scripts through BuildAndRunImpl and checks the context it returns for a successful run, a
 * failed compile and an abort at run time. Each test writes its script and then calls Fresh,
 * because the pool keeps what it has read.
 */
#include "strova/vm/compiler/build_and_run.h"
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/tests/support.h"

#include <algorithm>

namespace CompilerTesting
{
namespace
{
// The result stays null if the context does not answer the query for the client's type.
Object* ClientOf(const Context& context)
{
    Object* found = nullptr;
    context.OnQueryObject(Address(Data::Detail::TypeIndexOf<IDE::Client>(), Key()), found);
    return found;
}

bool Logged(const VMTesting::CapturedVMLog& log, const std::string& prefix)
{
    const auto& lines = log.Get();
    // A match at position 0 is required, so the prefix must open the line and whatever follows it
    // is free.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}
} // namespace

TEST_F(CompilerFixture, BuildAndRunGivesARunContextHoldingTheClient)
{
    Write("main.tsc", "Emit(4);\n");
    Fresh();
    Reference<Context> context =
        VD::BuildAndRunImpl(PathOf("main.tsc").GetView(), *compiler, *environment, *client);
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_EQ(ClientOf(*context), client.Get());
    EXPECT_EQ(Emitted(), std::vector<std::string>{"4"});

    // An empty script is still a valid program: it compiles, runs and leaves an executable.
    Write("empty.tsc", "");
    Fresh();
    context = VD::BuildAndRunImpl(PathOf("empty.tsc").GetView(), *compiler, *environment, *client);
    EXPECT_TRUE(context->IsSuccess());
    EXPECT_TRUE(static_cast<bool>(context->GetExecutable()));
}

TEST_F(CompilerFixture, BuildAndRunOfAFailedCompileGivesTheNullContextAfterDroppingItsOwn)
{
    Reference<Library> library = AquireLibrary();
    Context& null = library->GetNullContext();
    // The missing semicolon makes the compile fail. Lines count from 0, hence "compile 0" below.
    Write("main.tsc", "Emit(1)\n");
    Fresh();
    VMTesting::CapturedVMLog log;
    Reference<Context> context =
        VD::BuildAndRunImpl(PathOf("main.tsc").GetView(), *compiler, *environment, *client);
    EXPECT_EQ(context.Get(), &null);
    // The shared null instance must still be the same object after the call.
    EXPECT_EQ(Strova::Detail::NullInstance<Context>::instance, &null);
    EXPECT_FALSE(static_cast<bool>(context->GetExecutable()));
    EXPECT_TRUE(Logged(log, "max stack "));
    EXPECT_TRUE(Logged(log, "max stackframes "));
    EXPECT_EQ(ErrorOf("main.tsc"), "compile 0: expected semicolon");
}

TEST_F(CompilerFixture, BuildAndRunOfAnAbortingScriptKeepsItsContext)
{
    // Down has no end condition, so it compiles but aborts while running. Unlike after a failed
    // compile, the returned context keeps both its error and its executable.
    Write("main.tsc", "Int32 Down(Int32 n) { return Down(n + 1); }\nEmit(Down(0));\n");
    Fresh();
    Reference<Context> context =
        VD::BuildAndRunImpl(PathOf("main.tsc").GetView(), *compiler, *environment, *client);
    EXPECT_FALSE(context->IsSuccess());
    EXPECT_NE(context->GetError(), nullptr);
    EXPECT_TRUE(static_cast<bool>(context->GetExecutable()));
}
} // namespace CompilerTesting
