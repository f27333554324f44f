#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/function_object.h"
#include "strova/vm/library/strings.h"
#include "testing/counting_allocator.h"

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
s32 BoomValue(const VD::ExternalFunction&, Context& context)
{
    context.Abort("boom");
    return 0;
}
// Native code calling into the script: "Inner", which aborts.
s32 CallIn(const VD::ExternalFunction&, Context& context)
{
    const VD::ScriptFunction* inner = QueryFunction<s32>(context.GetExecutable(), Key("Inner"), kGlobal);
    if (inner && context.DoCall(*inner))
        context.GetStack().SetSizeForOverwrite(context.GetStack().GetSize() - 4);
    return 0;
}
// Natives whose object result is made after the run has aborted: the binder still hands it on.
String* BoomText(const VD::ExternalFunction&, Context& context)
{
    context.Abort("boom");
    return VD::MakeString(MakeView(L"made after the abort"));
}
String* CallInText(const VD::ExternalFunction& function, Context& context)
{
    CallIn(function, context);
    return VD::MakeString(MakeView(L"made after the inner abort"));
}
// Calls a function object from native code inside the run, as a message handler is called.
using FnText = VD::TemplateOf<VD::FnObject, kGlobal, Djb2("Fn@String")>;
void CallFromNative(const VD::ExternalFunction&, Context& context, FnText& fn)
{
    const u32 base = context.GetStack().GetSize();
    if (fn.Call(context) && context.GetStack().GetSize() > base) context.GetStack().SetSizeForOverwrite(base);
}
// The standard allocator is the given one while this lives.
class UseAllocator
{
public:
    explicit UseAllocator(Strova::Detail::Allocator& allocator)
        : m_standard(Strova::Detail::kStandardAllocator)
    {
        Strova::Detail::kStandardAllocator = &allocator;
    }
    ~UseAllocator() { Strova::Detail::kStandardAllocator = m_standard; }
    UseAllocator(const UseAllocator&) = delete;
    UseAllocator& operator=(const UseAllocator&) = delete;

private:
    Strova::Detail::Allocator* m_standard;
};
} // namespace

class AbortFixture : public CompilerFixture
{
protected:
    AbortFixture() { BindAborts(); }

    void BindAborts()
    {
        VD::BindFast<&Keep>(*environment, "Keep");
        VD::BindGeneral<&Boom>(*environment, "Boom");
    }
    ~AbortFixture() override { Kept() = nullptr; }

    // Runs the program again and again on one context, each run ending in the error; the
    // blocks made meanwhile are all given back.
    void ExpectAllGivenBack(Executable& executable, int runs, const std::string& error)
    {
        Testing::CountingAllocator counting;
        std::string last;
        {
            const UseAllocator use(counting);
            Reference<Context> context = executable.CreateContext();
            for (int run = 0; run < runs; ++run)
            {
                context->Run();
                const Error* stored = context->GetError();
                last = stored ? std::string(stored->message.GetData(), stored->message.GetSize()) : "no abort";
                if (last != error) break;
            }
        }
        EXPECT_EQ(last, error);
        EXPECT_EQ(counting.GetLive(), 0u);
    }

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

// A run that aborts while a call's arguments are still being pushed lets go of those pushed
// so far: the blocks a thousand such runs make are all given back.
TEST_F(AbortFixture, AnAbortReleasesTheArgumentsStillBeingPushed)
{
    const char* const forms[] = {
        "Int32 F(String a, Int32 b) { return b; }\nF(ToString(12345), Bad());\n",
        "Left(ToString(12345), Bad());\n",
        "Int32 F(String a, String b) { return 0; }\nF(ToString(1), ToString(Bad()));\n",
        "Int32 F(Array@Int32 a, Int32 b) { return b; }\nF(new Array@Int32(), Bad());\n",
        // Inside a function, and a method's receiver with an operator's left operand.
        "Int32 F(String a, Int32 b) { return b; }\nvoid G() { F(ToString(12345), Bad()); }\nG();\n",
        "Array@String a = new Array@String();\na.Push(Left(ToString(1), Bad()));\n",
        "Emit(ToString(1) == ToString(Bad()));\n",
        // The object of a member assignment, and one below a struct value's first member.
        "object Box { String s; };\nBox b;\nb.s = ToString(Bad());\n",
        "struct P { Int32 x; Int32 y; };\nInt32 H(String s, Int32 n) { return n; }\n"
        "Int32 G(P p) { return p.y; }\nG({2, H(ToString(7), Bad())});\n",
    };
    using Native = s32 (*)(const VD::ExternalFunction&, Context&);
    const struct
    {
        const char* bad;
        const char* error;
        Native native;
    } aborts[] = {
        {"Int32 Bad() { Boom(); return 0; }\n", "boom", nullptr},
        {"Int32 Bad() { return Bad() + 1; }\n", "stack overflow", nullptr},
        // The native itself, called where the arguments wait.
        {"", "boom", &BoomValue},
        // A native that calls a script function in which the run aborts.
        {"Int32 Inner() { Boom(); return 0; }\n", "boom", &CallIn},
        {"Int32 Inner() { return Inner() + 1; }\n", "stack overflow", &CallIn},
    };
    for (const auto& abort : aborts)
        for (const char* form : forms)
        {
            const std::string program = std::string(abort.bad) + form;
            SCOPED_TRACE(program);
            // Each program declares its types on an environment of its own.
            environment = TBindings::Create();
            BindCase();
            BindAborts();
            if (abort.native == &BoomValue) VD::BindGeneral<&BoomValue>(*environment, "Bad");
            if (abort.native == &CallIn) VD::BindGeneral<&CallIn>(*environment, "Bad");
            Reference<Executable> executable = CompileText(program);
            ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
            ExpectAllGivenBack(*executable, 1000, abort.error);
        }
}

// The object a native returns from a call that aborted is released, whether the script calls it
// at the top, inside a function or below a native that called into the script.
TEST_F(AbortFixture, AnAbortedNativeCallReleasesItsObjectResult)
{
    VD::BindGeneral<&BoomText>(*environment, "BoomText");
    VD::BindGeneral<&CallInText>(*environment, "CallInText");
    VD::Bindings& b = *environment;
    ASSERT_NE(environment->InstantiateTemplateType(MakeKey(kGlobal, Key("Fn")), ArrayViewOfType<VD::Type* const>(&b.stringType, 1)),
              nullptr);
    VD::BindGeneral<&CallFromNative>(*environment, "CallFromNative");
    const struct
    {
        const char* program;
        const char* error;
    } cases[] = {
        {"Emit(BoomText());\n", "boom"},
        {"String G(Int32 n) { return BoomText(); }\nEmit(G(1));\n", "boom"},
        {"Int32 Inner() { Emit(BoomText()); return 0; }\nEmit(CallInText());\n", "boom"},
        // Through a function object that binds the native.
        {"auto f = bind BoomText;\nEmit(f());\n", "boom"},
        {"String G(Int32 n) { auto f = bind BoomText; return f(); }\nEmit(G(1));\n", "boom"},
        {"Int32 Inner() { Emit(BoomText()); return 0; }\nauto f = bind CallInText;\nEmit(f());\n", "boom"},
        {"auto f = bind BoomText;\nCallFromNative(f);\n", "boom"},
        {"void G() { CallFromNative(bind BoomText); }\nG();\n", "boom"},
        // Natives calling into the script that calls them again, until the stack is full: each
        // level made a result after the abort.
        {"auto f = bind CallInText;\nInt32 Inner() { Emit(f()); return 0; }\nEmit(f());\n", "stack overflow"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        Reference<Executable> executable = CompileText(c.program);
        ASSERT_TRUE(*executable) << ErrorOf("main.tsc");
        // Again on the same context: each run is cut back to the same globals.
        ExpectAllGivenBack(*executable, 3, c.error);
    }
}
} // namespace CompilerTesting
