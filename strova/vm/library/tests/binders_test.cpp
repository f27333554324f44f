/*
 * Binds plain C++ functions as script natives and calls them over a fake context's stack. A binder
 * takes the arguments with the first one deepest, calls the function and leaves only the result in
 * their place. The tests follow the references of objects across such calls, then check the
 * descriptors made for parameters and the errors for types that cannot be bound.
 */
#include "strova/vm/library/binders.h"

#include "strova/core/type_name.h"
#include "strova/vm/library/tests/natives.h"
#include "strova/vm/string.h"

#include <gtest/gtest.h>

#include <string>

using namespace VMLibraryTesting;

namespace
{
// The bound function is a template argument and cannot capture, so it reports what it received
// through these globals.
s32 gSeenInt = 0;
u8 gSeenByte = 0;
String* gMade = nullptr;

s32 TakeIntAndByte(s32 a, u8 b)
{
    gSeenInt = a;
    gSeenByte = b;
    return a * 10 + b;
}
void Consume(String&) {}
String* Make() { return gMade = new (*Strova::Detail::kStandardAllocator) String(); }
u8 ContextBound(const ExternalFunction& function, Context& context, s32 x)
{
    // Mixes in the record and the context, so that a wrong one changes the sum: 2 + 0 + 40 = 42 in
    // the test below.
    return static_cast<u8>(x + function.fast + ContextIdOf(&context));
}
String& First(const ExternalFunction&, Context&, ArrayViewOfType<String* const> items)
{
    return items.size ? *items[0] : GetEmptyString();
}

struct Unbound
{
};
void TakeUnbound(s32, Unbound&) {}
} // namespace

TEST(Binders, ArgumentsLieFirstDeepestAndTheResultTakesTheirPlace)
{
    Reference<Bindings> b = Bindings::Create();
    FakeContext context;
    const ExternalFunction* f = BindFast<&TakeIntAndByte>(*b, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->arguments.GetSize(), 2u);
    EXPECT_EQ(f->result.type.Get(), b->int32Type);
    PushValue(context.stack, u8(99)); // something beneath the call
    PushValue(context.stack, s32(7));
    PushValue(context.stack, u8(3));
    Invoke(*f, context);
    EXPECT_EQ(gSeenInt, 7);
    EXPECT_EQ(gSeenByte, 3);
    // One byte for the 99 beneath and four for the result, 7 × 10 + 3 = 73.
    ASSERT_EQ(context.stack.GetSize(), 1u + 4u);
    EXPECT_EQ(PopValue<s32>(context.stack), 73);
    EXPECT_EQ(PopValue<u8>(context.stack), 99);
}

TEST(Binders, ObjectArgumentsAreReleasedAndObjectResultsCarryOneReference)
{
    Reference<Bindings> b = Bindings::Create();
    FakeContext context;
    String held;
    // The test's own reference keeps the count above zero when the call releases the pushed one;
    // the object lives on the C++ stack and must not be freed.
    held.RetainAtomic();
    const ExternalFunction* consume = BindFast<&Consume>(*b, "consume");
    PushObject(context.stack, held);
    EXPECT_EQ(held.GetRetainCount(), 2u);
    Invoke(*consume, context);
    EXPECT_EQ(context.stack.GetSize(), 0u);
    EXPECT_EQ(held.GetRetainCount(), 1u);

    const ExternalFunction* make = BindFast<&Make>(*b, "make");
    Invoke(*make, context);
    ASSERT_EQ(context.stack.GetSize(), 8u);
    String* made = PopValue<String*>(context.stack);
    EXPECT_EQ(made, gMade);
    EXPECT_EQ(made->GetRetainCount(), 1u);
    made->ReleaseAtomic();
}

TEST(Binders, GeneralAndVariadicFormsGetTheirRecordAndContext)
{
    Reference<Bindings> b = Bindings::Create();
    FakeContext context(40);
    const ExternalFunction* f = BindGeneral<&ContextBound>(*b, "g");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fast, 0);
    EXPECT_EQ(f->arguments.GetSize(), 1u);
    PushValue(context.stack, s32(2));
    Invoke(*f, context);
    EXPECT_EQ(PopValue<u8>(context.stack), 42);

    String one, two;
    one.RetainAtomic();
    two.RetainAtomic();
    ExternalFunction record;
    PushObject(context.stack, one);
    PushObject(context.stack, two);
    // The item count lies on top of the items and tells the binder how many to take.
    PushValue(context.stack, s32(2));
    BinderVaradic<&First, String>::Call(record, *context);
    ASSERT_EQ(context.stack.GetSize(), 8u);
    EXPECT_EQ(PopValue<String*>(context.stack), &one);
    EXPECT_EQ(one.GetRetainCount(), 2u); // the result's
    // The call released both pushed references, so the item that is not returned is back to the
    // test's own.
    EXPECT_EQ(two.GetRetainCount(), 1u);
    one.ReleaseAtomic();
}

TEST(Binders, DescriptorsAndBindErrors)
{
    Reference<Bindings> b = Bindings::Create();
    EXPECT_EQ(MakeArgument<s32&>(*b).byReference, 1);
    EXPECT_EQ(MakeArgument<String&>(*b).byReference, 0);
    EXPECT_EQ(MakeArgument<String*>(*b).type.Get(), b->stringType);
    EXPECT_EQ(MakeArgument<float>(*b).nameKey, 5381u);

    // Runs a call that should fail and returns its message, or an empty string when nothing was
    // thrown, which then fails the comparison.
    auto messageOf = [](auto make) -> std::string
    {
        try
        {
            make();
        }
        catch (const Error& e)
        {
            EXPECT_EQ(std::string(e.stage.GetData(), e.stage.GetSize()), "Bind");
            return std::string(e.message.GetData(), e.message.GetSize());
        }
        return "";
    };
    EXPECT_EQ(messageOf([&] { MakeArgument<Unbound&>(*b); }),
              std::string("unknown argument type ") + Strova::Detail::GetTypeName<Unbound>());
    EXPECT_EQ(messageOf([&] { MakeArgument<String>(*b); }),
              std::string("object type must be by ref/ptr") + Strova::Detail::GetTypeName<String>());
    // Binding fails on the second parameter, and the table must not keep an entry for the
    // function.
    const u32 before = b->GetExternalFunctionTable().GetSize();
    EXPECT_THROW(BindFast<&TakeUnbound>(*b, "unbound"), Error);
    EXPECT_EQ(b->GetExternalFunctionTable().GetSize(), before);
}
