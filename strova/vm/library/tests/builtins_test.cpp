/*
 * Registers the built-in natives in fresh bindings for each fixture test and calls them over a
 * fake stack, looking them up by name and argument types. The tables pin down results at the
 * edges: division by zero, overflow, large shift counts, reversed bounds and rounding. Other tests
 * cover natives that take a variable's address, objects compared by identity, and setters that
 * report a change only when the bits differ.
 */
#include "strova/vm/library/builtins.h"

#include "strova/core/convert.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/tests/natives.h"
#include "strova/vm/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace VMLibraryTesting;

namespace
{
class BuiltIns : public ::testing::Test
{
protected:
    BuiltIns() : bindings(Bindings::Create()) { RegisterBuiltIns(*bindings); }

    // Only the C++ type of the argument matters; it picks the script type and so the overload that
    // Call looks up.
    const Type* TypeOf(s32) const { return bindings->int32Type; }
    const Type* TypeOf(float) const { return bindings->float32Type; }
    const Type* TypeOf(u8) const { return bindings->uint8Type; }
    const Type* TypeOf(Key) const { return bindings->key32Type; }

    // Calls the registered native of that name over the arguments' script types.
    template <class R, class... A> R Call(const char* name, A... args)
    {
        const ExternalFunction* f = FindNative(*bindings, name, {TypeOf(args)...});
        EXPECT_NE(f, nullptr) << name;
        // A gtest ASSERT cannot leave a function that returns a value, so a missing native is
        // reported and a default value returned.
        if (!f) return R();
        EXPECT_EQ(f->fast, 1) << name;
        // Starts from an empty stack, so that the size check below proves the arguments were
        // consumed and only the result is left.
        context.stack.Clear();
        (PushValue(context.stack, args), ...);
        Invoke(*f, context);
        EXPECT_EQ(context.stack.GetSize(), sizeof(R)) << name;
        return PopValue<R>(context.stack);
    }

    Reference<Bindings> bindings;
    FakeContext context;
};
} // namespace

TEST_F(BuiltIns, RegistersEightyEightNativesAndTheObjectInequality)
{
    EXPECT_EQ(bindings->GetExternalFunctionTable().GetSize(), 88u + 1u); // and the core's "opBegin"
    const auto inequal = bindings->GetIntrinsics(MakeKey(kGlobal, "opInequal"));
    bool found = false;
    for (const Intrinsic& i : inequal)
        found = found || (i.opcode == static_cast<u8>(Opcode::intrinsicObjectInequal) &&
                          i.arguments.GetSize() == 2 && i.arguments[0].type.Get() == bindings->objectType);
    EXPECT_TRUE(found);
    const ExternalFunction* invoke = FindNative(*bindings, "opInvoke", {bindings->objectType, bindings->key32Type, bindings->objectType});
    ASSERT_NE(invoke, nullptr);
    EXPECT_EQ(invoke->flags & 1, 1);
}

TEST_F(BuiltIns, Int32Table)
{
    // The values fit a C++ remainder to which the divisor is added once when it is negative: -5 %
    // 3 is -2, and -2 + 3 = 1. With 5 and -3 the remainder 2 stays; with -5 and -3 it becomes -2 -
    // 3 = -5. "mod" keeps the plain remainder.
    EXPECT_EQ(Call<s32>("Modulo", -5, 3), 1);
    EXPECT_EQ(Call<s32>("Modulo", 5, -3), 2);
    EXPECT_EQ(Call<s32>("Modulo", -5, -3), -5);
    EXPECT_EQ(Call<s32>("mod", -5, 3), -2);
    EXPECT_EQ(Call<s32>("Modulo", 7, 0), 0);
    EXPECT_EQ(Call<s32>("mod", 7, 0), 0);
    EXPECT_EQ(Call<s32>("opDivide", 7, 0), 0);
    EXPECT_EQ(Call<s32>("opDivide", -7, 2), -3);
    // The upper bound wins when the bounds are reversed: 5 is raised to 10, then lowered to 0.
    EXPECT_EQ(Call<s32>("Clip", 5, 10, 0), 0);
    EXPECT_EQ(Call<s32>("Clip", -3, 0, 10), 0);
    EXPECT_EQ(Call<s32>("Min", 3, -4), -4);
    EXPECT_EQ(Call<s32>("Max", 3, -4), 3);
    // The arguments are value, start and length, and the end is excluded: 5 + 5 = 10 is outside, 9
    // is inside.
    EXPECT_EQ(Call<u8>("Inside", 10, 5, 5), 0);
    EXPECT_EQ(Call<u8>("Inside", 9, 5, 5), 1);
    // The count is taken modulo 32, so 33 shifts by 1.
    EXPECT_EQ(Call<s32>("bshl", 1, u8(33)), 2);
    EXPECT_EQ(Call<s32>("bshr", -8, u8(1)), -4);
    EXPECT_EQ(Call<s32>("bor", 12, 3), 15);
    EXPECT_EQ(Call<s32>("bxor", 12, 4), 8);
    EXPECT_EQ(Call<s32>("band", 12, 4), 4);
    EXPECT_EQ(Call<s32>("opAdd", 2147483647, 1), -2147483647 - 1);
    EXPECT_EQ(Call<s32>("opSubtract", 3, 5), -2);
    EXPECT_EQ(Call<s32>("opMultiply", 65536, 65536), 0);
    EXPECT_EQ(Call<u8>("opLessThan", -1, 0), 1);
    EXPECT_EQ(Call<u8>("opLessThanOrEqual", 2, 2), 1);
    EXPECT_EQ(Call<u8>("opGreaterThan", 2, 2), 0);
    EXPECT_EQ(Call<u8>("opGreaterThanOrEqual", 2, 3), 0);
    EXPECT_EQ(Call<u8>("and", 2, 0), 0);
    EXPECT_EQ(Call<u8>("or", 2, 0), 1);
    EXPECT_EQ(Call<u8>("not", 0), 1);
    // 2^24 + 1 has no exact float, and the tie rounds down to the even 2^24.
    EXPECT_EQ(Call<float>("ToFloat32", 16777217), 16777216.0f);
    EXPECT_EQ(Call<u8>("ToUInt8", 300), 44);
    EXPECT_EQ(Call<u8>("ToUInt8", -1), 255);
    EXPECT_EQ(Call<s32>("ToInt32", u8(200)), 200);
}

// The quotient does not fit; no operation may trap on it.
TEST_F(BuiltIns, Int32MinimumByMinusOneNeverTraps)
{
    const s32 kMin = -2147483647 - 1;
    EXPECT_EQ(Call<s32>("opDivide", kMin, -1), kMin);
    EXPECT_EQ(Call<s32>("mod", kMin, -1), 0);
    EXPECT_EQ(Call<s32>("Modulo", kMin, -1), 0);
    EXPECT_EQ(Call<s32>("opDivide", 6, -1), -6);
    EXPECT_EQ(Call<s32>("Modulo", 6, -1), 0);
}

TEST_F(BuiltIns, Float32Table)
{
    EXPECT_EQ(Call<float>("Modulo", -5.0f, 3.0f), 1.0f);
    // Float32 differs from Int32 here: the same 5 and -3 give -4, not 2.
    EXPECT_EQ(Call<float>("Modulo", 5.0f, -3.0f), -4.0f);
    EXPECT_EQ(Call<float>("Modulo", 5.0f, 0.0f), 0.0f);
    EXPECT_EQ(Call<float>("opDivide", 5.0f, -0.0f), 0.0f);
    EXPECT_EQ(Call<float>("opDivide", 5.0f, 2.0f), 2.5f);
    // Halves go to the even neighbour, so 2.5 and 3.5 end at 2 and 4.
    EXPECT_EQ(Call<float>("round", 2.5f), 2.0f);
    EXPECT_EQ(Call<float>("round", 3.5f), 4.0f);
    EXPECT_EQ(Call<float>("round", -2.5f), -2.0f);
    // 3e9 lies beyond the Int32 range, and the result is the Int32 minimum, as for ToInt32 below.
    EXPECT_EQ(Call<float>("round", 3e9f), -2147483648.0f);
    EXPECT_EQ(Call<float>("floor", -1.5f), -2.0f);
    EXPECT_EQ(Call<float>("ceil", -1.5f), -1.0f);
    EXPECT_EQ(Call<s32>("truncate", -1.7f), -1);
    EXPECT_EQ(Call<s32>("ToInt32", 3e9f), -2147483647 - 1);
    EXPECT_EQ(Call<float>("sign", 0.0f), 1.0f);
    EXPECT_EQ(Call<float>("sign", -0.5f), -1.0f);
    EXPECT_EQ(Call<float>("abs", -2.0f), 2.0f);
    EXPECT_EQ(Call<float>("Pow", 2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(Call<float>("Square", 3.0f), 9.0f);
    EXPECT_EQ(Call<float>("Cubic", -2.0f), -8.0f);
    // This is the fourth power, 2 × 2 × 2 × 2, not the square.
    EXPECT_EQ(Call<float>("Quadratic", 2.0f), 16.0f);
    // The fraction comes first: 10 + 0.25 × (20 - 10) = 12.5. "Normalise" goes the other way and
    // takes the value first.
    EXPECT_EQ(Call<float>("LinearInterpolate", 0.25f, 10.0f, 20.0f), 12.5f);
    EXPECT_EQ(Call<float>("Normalise", 15.0f, 10.0f, 20.0f), 0.5f);
    EXPECT_FLOAT_EQ(Call<float>("Sin", 1.0f), std::sin(1.0f));
    EXPECT_FLOAT_EQ(Call<float>("Cos", 1.0f), std::cos(1.0f));
    EXPECT_EQ(Call<float>("Clip", 5.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(Call<float>("Min", 1.0f, -1.0f), -1.0f);
    EXPECT_EQ(Call<float>("Max", 1.0f, -1.0f), 1.0f);
    EXPECT_EQ(Call<u8>("Inside", 1.5f, 1.0f, 0.5f), 0);
    EXPECT_EQ(Call<u8>("and", 0.5f, 2.0f), 1);
    EXPECT_EQ(Call<u8>("not", -0.0f), 1);
    EXPECT_EQ(Call<float>("opSubtract", 1.0f, 0.25f), 0.75f);
    EXPECT_EQ(Call<u8>("opGreaterThanOrEqual", 1.0f, 1.0f), 1);
}

TEST_F(BuiltIns, UInt8Table)
{
    // The end 200 + 100 = 300 is not wrapped to a byte; wrapped to 44 it would exclude 250.
    EXPECT_EQ(Call<u8>("Inside", u8(250), u8(200), u8(100)), 1);
    // The shift is done wider than a byte and then cut: 256 becomes 0. The count is still taken
    // modulo 32, so 33 gives 2 below.
    EXPECT_EQ(Call<u8>("bshl", u8(1), u8(8)), 0);
    EXPECT_EQ(Call<u8>("bshl", u8(1), u8(33)), 2);
    EXPECT_EQ(Call<u8>("bshr", u8(128), u8(7)), 1);
    EXPECT_EQ(Call<u8>("Modulo", u8(7), u8(0)), 0);
    EXPECT_EQ(Call<u8>("mod", u8(7), u8(3)), 1);
    EXPECT_EQ(Call<u8>("opDivide", u8(7), u8(2)), 3);
    EXPECT_EQ(Call<u8>("opAdd", u8(200), u8(100)), 44);
    EXPECT_EQ(Call<u8>("opSubtract", u8(0), u8(1)), 255);
    EXPECT_EQ(Call<u8>("Clip", u8(5), u8(10), u8(0)), 0);
    EXPECT_EQ(Call<u8>("opLessThan", u8(200), u8(100)), 0);
}

TEST_F(BuiltIns, VariablesArePassedByAddress)
{
    struct Step
    {
        const char* name;
        u8 before, after, result;
    };
    // Each case wraps around at the byte's edge, and the result tells the forms apart: the prefix
    // ones answer with the new value, the postfix ones with the old.
    const Step kSteps[] = {
        {"opPreInc", 255, 0, 0},
        {"opPreDec", 0, 255, 255},
        {"opPostInc", 255, 0, 255},
        {"opPostDec", 0, 255, 0},
    };
    for (const Step& s : kSteps)
    {
        const ExternalFunction* f = FindNative(*bindings, s.name, {bindings->uint8Type});
        ASSERT_NE(f, nullptr) << s.name;
        EXPECT_EQ(f->arguments[0].byReference, 1);
        u8 variable = s.before;
        context.stack.Clear();
        PushValue(context.stack, &variable);
        Invoke(*f, context);
        EXPECT_EQ(PopValue<u8>(context.stack), s.result) << s.name;
        EXPECT_EQ(variable, s.after) << s.name;
    }
    // "invert" takes the address too, but leaves the variable alone and returns the negated value.
    s32 five = 5;
    const ExternalFunction* invert = FindNative(*bindings, "invert", {bindings->int32Type});
    ASSERT_NE(invert, nullptr);
    PushValue(context.stack, &five);
    Invoke(*invert, context);
    EXPECT_EQ(PopValue<s32>(context.stack), -5);
    EXPECT_EQ(five, 5);
}

TEST_F(BuiltIns, KeysObjectsAndRandom)
{
    // Merge continues a hash by one step: 5381 × 33 + 97 = 177670, which is why adding 'c' to the
    // key of "ab" gives the key of "abc".
    EXPECT_EQ(Call<Key>("Merge", Key(5381u), Key(97u)), Key(177670u));
    EXPECT_EQ(Call<Key>("Merge", Key("ab"), Key(u32('c'))), Key("abc"));

    String a, b;
    a.RetainAtomic();
    b.RetainAtomic();
    const ExternalFunction* equal = FindNative(*bindings, "opEqual", {bindings->objectType, bindings->objectType});
    ASSERT_NE(equal, nullptr);
    PushObject(context.stack, a);
    PushObject(context.stack, a);
    Invoke(*equal, context);
    EXPECT_EQ(PopValue<u8>(context.stack), 1);
    // Both strings are empty and so equal in content; they count as different because identity is
    // compared.
    PushObject(context.stack, a);
    PushObject(context.stack, b);
    Invoke(*equal, context);
    EXPECT_EQ(PopValue<u8>(context.stack), 0);
    EXPECT_EQ(a.GetRetainCount(), 1u);
    EXPECT_EQ(b.GetRetainCount(), 1u);

    // The base call operator answers with the null object, pushed with a reference of its own.
    const ExternalFunction* invoke = FindNative(*bindings, "opInvoke", {bindings->objectType, bindings->key32Type, bindings->objectType});
    ASSERT_NE(invoke, nullptr);
    // The null object is shared, so the test compares with the count before the call and gives
    // back the extra reference afterwards.
    const u32 nullCount = Strova::Detail::gNullObject.GetRetainCount();
    PushObject(context.stack, a);
    PushValue(context.stack, Key("x"));
    PushObject(context.stack, b);
    Invoke(*invoke, context);
    ASSERT_EQ(context.stack.GetSize(), 8u);
    EXPECT_EQ(PopValue<Object*>(context.stack), &Strova::Detail::gNullObject);
    EXPECT_EQ(Strova::Detail::gNullObject.GetRetainCount(), nullCount + 1);
    Strova::Detail::gNullObject.ReleaseAtomic();
    EXPECT_EQ(a.GetRetainCount(), 1u);
    EXPECT_EQ(b.GetRetainCount(), 1u);

    Strova::SetRandomSeed(1234);
    std::set<float> seen;
    for (int i = 0; i < 200; ++i)
    {
        const float r = Call<float>("Random");
        EXPECT_GE(r, -1.0f);
        EXPECT_LE(r, 1.0f);
        seen.insert(r);
    }
    // Guards against a generator that stays within the range but keeps repeating itself.
    EXPECT_GT(seen.size(), 100u);
}

TEST(SetFiltered, ComparesBitPatterns)
{
    u32 v = 4;
    EXPECT_EQ(SetFiltered32(v, 4), 0);
    EXPECT_EQ(SetFiltered32(v, 5), 1);
    EXPECT_EQ(v, 5u);
    // The two zeros compare equal as floats but differ in the sign bit, so this store counts as a
    // change.
    u32 zero = std::bit_cast<u32>(0.0f);
    EXPECT_EQ(SetFiltered32(zero, std::bit_cast<u32>(-0.0f)), 1);
    u8 byte = 1;
    EXPECT_EQ(SetFiltered8(byte, 1), 0);
    u64 wide = 1;
    EXPECT_EQ(SetFiltered64(wide, 1ull << 40), 1);
    EXPECT_EQ(wide, 1ull << 40);
}
