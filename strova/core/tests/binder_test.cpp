/*
 * Checks that a table built from a template with bool parameters holds every combination of its
 * flags, in binary order with the first flag as the lowest bit.
 */
#include "strova/core/binder.h"

#include <gtest/gtest.h>

namespace
{
template <bool A, bool B, bool C> struct Flags
{
    static int Call(int base) { return base + (A ? 1 : 0) + (B ? 10 : 0) + (C ? 100 : 0); }
};
template <bool A> struct One
{
    static int Call(int) { return A ? 1 : 0; }
};
} // namespace

TEST(Binder, EntryIPicksTheMemberWhoseKthFlagIsBitKMinusOneOfI)
{
    constexpr auto& table = Strova::Detail::TBinder<Flags, 3>::kFunctions;
    static_assert(table.size() == 8);
    // Each flag adds its own decimal digit: entry 5 is binary 101, so the first and third flags
    // are set and give 101.
    const int expected[8] = {0, 1, 10, 11, 100, 101, 110, 111};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table[i](0), expected[i]) << "entry " << i;
    static_assert(Strova::Detail::TBinder<One, 1>::kFunctions.size() == 2);
    EXPECT_EQ((Strova::Detail::TBinder<One, 1>::kFunctions[1](0)), 1);
}
