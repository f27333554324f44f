#include "strova/core/function.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Strova;
using namespace Strova::Placeholders;

namespace
{
u32 AppendX(Array<char>& text)
{
    text.Push('x');
    return text.GetSize();
}
u32 Length(const Array<char>& text) { return text.GetSize(); }
bool SetFlag(bool& flag)
{
    flag = true;
    return true;
}
struct Counter
{
    int total = 0;
    void Add(int n, int times) { total += n * times; }
};
} // namespace

TEST(Function, UnsetFunctionsAnswerWithTheNeutralResult)
{
    FnOfType<void()> action;
    action();
    EXPECT_FALSE(FnOfType<bool(int, const Array<char>&)>()(3, Array<char>("a")));
    EXPECT_EQ(FnOfType<s32(float)>()(1.5f), 0);
    Array<wchar_t> text = FnOfType<Array<wchar_t>(u32)>()(7);
    EXPECT_EQ(text.GetSize(), 0u);
    EXPECT_EQ(text.GetCapacity(), 16u);
    Tuple<Reference<Object>, u32> pair = FnOfType<Tuple<Reference<Object>, u32>()>()();
    EXPECT_EQ(pair.Get<0>().GetObject(), &Detail::gNullObject);
    EXPECT_EQ(pair.Get<1>(), 0u);

    // A copy of an unset function is unset too, and a null function pointer counts as unset.
    FnOfType<bool()> copy = FnOfType<bool()>();
    EXPECT_FALSE(copy());
    FnOfType<bool()> fromNull(static_cast<bool (*)()>(nullptr));
    EXPECT_FALSE(fromNull.IsEmpty());
    EXPECT_FALSE(fromNull());

    // No neutral result for a reference: such a function must be given a callable.
    FnOfType<Object&()> factory;
    EXPECT_TRUE(factory.IsEmpty());
    EXPECT_THROW(factory(), std::bad_function_call);
}

TEST(Function, BoundValuesAreCopiedWhenBound)
{
    Array<char> source("ab");
    FnOfType<u32()> length = Bind(&Length, source);
    source.Push('c');
    EXPECT_EQ(length(), 2u);

    // Every copy of a bound call owns its own copies.
    FnOfType<u32()> grow = Bind(&AppendX, Array<char>("a"));
    FnOfType<u32()> copy = grow;
    EXPECT_EQ(grow(), 2u);
    EXPECT_EQ(grow(), 3u);
    EXPECT_EQ(copy(), 2u);

    // A reference wrapper passes the caller's object itself.
    Array<char> mine("a");
    FnOfType<void()> touch = Bind(&AppendX, Ref(mine));
    touch();
    EXPECT_EQ(mine.GetSize(), 2u);

    // A result is dropped where the signature has none.
    bool flag = false;
    FnOfType<void()> set = Bind(&SetFlag, Ref(flag));
    set();
    EXPECT_TRUE(flag);

    Counter counter;
    FnOfType<void(int)> add = Bind(&Counter::Add, &counter, _1, 3);
    add(2);
    EXPECT_EQ(counter.total, 6);

    // A function object of another signature is held as a callable.
    int seen = 0;
    FnOfType<bool(int)> positive = [&seen](int n)
    {
        seen = n;
        return n > 0;
    };
    FnOfType<void(short)> dropped = positive;
    dropped(7);
    EXPECT_EQ(seen, 7);
    FnOfType<bool(short)> converted = positive;
    EXPECT_TRUE(converted(5));
    EXPECT_FALSE(converted(-2));
    EXPECT_EQ(seen, -2);
}
