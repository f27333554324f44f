#include "strova/vm/compiler/tests/compiler_fixture.h"

// An abort lets go of everything the frames it unwinds own: their slots and their object
// arguments, and the arguments of a call whose frame could not begin.

namespace CompilerTesting
{
namespace
{
// The object a script hands to "Keep", held here so that its count can be read after the run.
Reference<Object>& Kept()
{
    static Reference<Object> kept;
    return kept;
}
void Keep(Object& object) { Kept() = &object; }
void Boom(const VD::ExternalFunction&, Context& context) { context.Abort("boom"); }
} // namespace

class AbortFixture : public CompilerFixture
{
protected:
    AbortFixture()
    {
        VD::BindFast<&Keep>(*environment, "Keep");
        VD::BindGeneral<&Boom>(*environment, "Boom");
    }
    ~AbortFixture() override { Kept() = nullptr; }

    // Runs the program; the kept object must be held by "Keep" alone afterwards.
    void ExpectReleased(const std::string& program, const std::string& error)
    {
        SCOPED_TRACE(program);
        Kept() = nullptr;
        Reference<Executable> executable = CompileText(program);
        ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
        {
            Reference<Context> context = executable->CreateContext();
            context->Run();
            ASSERT_NE(context->GetError(), nullptr);
            EXPECT_EQ(std::string(context->GetError()->message.GetData(), context->GetError()->message.GetSize()), error);
            ASSERT_FALSE(Kept().IsNull());
            EXPECT_EQ(Kept()->GetRetainCount(), 1u);
        }
    }
};

TEST_F(AbortFixture, AnAbortReleasesTheObjectArgumentsOfEveryFrameItUnwinds)
{
    const struct
    {
        const char* program;
        const char* error;
    } cases[] = {
        // A native aborts inside the function that owns the argument.
        {"void F(Array@Int32 a) { Keep(a); Boom(); }\nF(new Array@Int32());\n", "boom"},
        // Two frames down, a by-value Int32 between the objects.
        {"void G(Int32 n, Array@Int32 b) { Boom(); }\n"
         "void F(Array@Int32 a, Int32 n) { Keep(a); G(n, a); }\nF(new Array@Int32(), 3);\n",
         "boom"},
        // A stack overflow through a function with an array parameter: the arguments of the
        // call whose frame found no room go too.
        {"Int32 D(Array@Int32 a, Int32 n) { return D(a, n + 1); }\n"
         "Array@Int32 a = new Array@Int32(); Keep(a); Emit(D(a, 0));\n",
         "stack overflow"},
    };
    for (const auto& c : cases)
        ExpectReleased(c.program, c.error);
}
} // namespace CompilerTesting
