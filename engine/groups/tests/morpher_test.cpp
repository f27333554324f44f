/*
 * Checks a morpher that writes stored float tables into module parameters, either by picking one
 * slot (Recall) or by interpolating between neighbouring slots (Morph). A rig builds four live
 * parameters, gives Create pointers to them and a flat table, and the tests then read the results
 * back from the component's storage. The table must hold columns times rows times parameters
 * floats, and the two calls read it in different orders, so an expected number depends on which of
 * them ran last.
 */
#include "engine/groups/morpher.h"
#include "engine/tests/support.h"
#include "testing/allocation_guard.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Tessaline::Engine;
using Strova::s32;
using Strova::u32;

namespace
{
// A module with three real parameters 0..1 and one integer 0..10.
struct Rig
{
    // The patch member is declared before probe, so it exists by the time this initialiser calls
    // Add on it; the two declarations must keep that order.
    Rig() : probe(patch.Add())
    {
        set = new (EngineTest::Heap()) Zove::Param::Component(probe.GetOwnAccess(), "Morphed");
        auto* storage = new (EngineTest::Heap()) Zove::Param::Allocation(4);
        for (const char* name : {"A", "B", "C"})
            storage->AddParam(probe.GetOwnAccess(), 1, Strova::Key(std::string_view(name)),
                              new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"p"), 0.0f, 1.0f, 0.0f,
                                                                               0.0f, Zove::kAsReal, 3));
        storage->AddParam(probe.GetOwnAccess(), 1, "Steps",
                          new (EngineTest::Heap()) Zove::Param::Properties(Zove::Param::WText(L"Steps"), s32(0), s32(10), s32(0), 3));
        // Populate needs the finished storage. The order of the AddParam calls gives the indices
        // used in the tests: 0 to 2 for A, B and C, 3 for Steps.
        set->Populate(probe.GetOwnAccess(), *storage);
        for (u32 i = 0; i < 4; ++i)
            parameters.emplace_back(new (EngineTest::Heap()) ZoveVM::Parameter(ParamRef(*set, i)));
    }
    // Keeps the table in a member so that its floats outlive the call, and passes Create the first
    // count parameters. Another call replaces the member, so the tests finish with one morpher
    // before they make the next.
    Strova::Reference<ParameterMorpher, false> Make(s32 columns, s32 rows, u32 count, std::vector<float> table)
    {
        values = std::move(table);
        std::vector<const Strova::Object*> list;
        for (u32 i = 0; i < count; ++i)
            list.push_back(parameters[i].Get());
        ParameterMorpher* made = ParameterMorpher::Create(columns, rows, list.data(), count, Strova::Detail::gNullObject,
                                                          values.data(), u32(values.size()));
        Strova::Reference<ParameterMorpher, false> morpher(made);
        // The reference must hold its own count before the creation count is dropped here, or the
        // object could die before it is returned.
        made->ReleaseAtomic();
        return morpher;
    }
    float Value(u32 i) const { return set->GetStorage().GetValue(i).AsFloat(); }

    EngineTest::Patch patch;
    EngineTest::Probe& probe;
    Zove::Param::Component* set;
    std::vector<Strova::Reference<ZoveVM::Parameter, false>> parameters;
    std::vector<float> values;
};
} // namespace

TEST(ParameterMorpher, UnacceptableDimensionsAndTablesDoNothing)
{
    struct Case
    {
        s32 columns, rows;
        u32 count;
        u32 values;
    };
    // Three columns are refused although six floats would fit, then a zero side, a negative side,
    // a single slot, and five floats for four slots. In the last two rows the size wraps in 32
    // bits: 32768 * 32768 * 4 and 65536 * 65536 are both 2^32, which becomes 0 and would seem to
    // match the empty table.
    const Case cases[] = {{3, 2, 1, 6}, {0, 4, 1, 0}, {-2, 2, 1, 4}, {1, 1, 1, 1}, {4, 1, 1, 5},
                          {32768, 32768, 4, 0}, {65536, 65536, 1, 0}};
    for (const Case& c : cases)
    {
        Rig rig;
        auto morpher = rig.Make(c.columns, c.rows, c.count, std::vector<float>(c.values, 0.75f));
        EXPECT_TRUE(morpher->parameters.Empty()) << c.columns << "x" << c.rows;
        morpher->Recall(1, 1);
        morpher->Morph(0.5f, 0.5f);
        EXPECT_EQ(rig.Value(0), 0.0f);
    }
}

TEST(ParameterMorpher, LineAndGridBlends)
{
    Rig rig;
    auto line = rig.Make(4, 1, 1, {0.0f, 0.2f, 0.4f, 0.6f});
    for (float y : {0.0f, 0.9f})
    {
        // Four slots span 0..1 in three steps, so 0.5 lands at 1.5, halfway between 0.2 and 0.4.
        // With a single row, y has no effect.
        line->Morph(0.5f, y);
        EXPECT_NEAR(rig.Value(0), 0.3f, 1e-6f);
    }
    line->Morph(1.0f, 0.0f);
    EXPECT_NEAR(rig.Value(0), 0.6f, 1e-6f);
    // Positions beyond the edges stay inside the table.
    line->Morph(7.0f, 0.0f);
    EXPECT_NEAR(rig.Value(0), 0.6f, 1e-6f);

    auto grid = rig.Make(2, 2, 1, {0.0f, 1.0f, 0.0f, 1.0f});
    grid->Morph(0.5f, 0.5f);
    EXPECT_NEAR(rig.Value(0), 0.5f, 1e-6f);
    grid->Morph(1.0f, 1.0f);
    EXPECT_NEAR(rig.Value(0), 1.0f, 1e-6f);

    // Two parameters over two slots: Recall reads slot-major, Morph parameter-major.
    auto pair = rig.Make(2, 1, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    // Slot 1 starts at float 1 * 2, giving 0.3 and 0.4. Morph gives each parameter two consecutive
    // floats instead, so x = 1 picks floats 1 and 3.
    pair->Recall(1, 0);
    EXPECT_NEAR(rig.Value(0), 0.3f, 1e-6f);
    EXPECT_NEAR(rig.Value(1), 0.4f, 1e-6f);
    pair->Morph(1.0f, 0.0f);
    EXPECT_NEAR(rig.Value(0), 0.2f, 1e-6f);
    EXPECT_NEAR(rig.Value(1), 0.4f, 1e-6f);
}

TEST(ParameterMorpher, RecallLimitsToColumnsAndRowsAndMasks)
{
    Rig rig;
    auto grid = rig.Make(2, 2, 1, {0.1f, 0.2f, 0.3f, 0.4f});
    grid->Recall(2, 0); // slot 2: the first of the second row
    EXPECT_NEAR(rig.Value(0), 0.3f, 1e-6f);
    // Each coordinate stops at the column or row count itself, not one below it: 2 * 2 + 2 = 6,
    // and the mask 3 leaves slot 2.
    grid->Recall(9, 9); // (2, 2) -> 6 & 3
    EXPECT_NEAR(rig.Value(0), 0.3f, 1e-6f);
    auto line = rig.Make(4, 1, 1, {0.1f, 0.2f, 0.3f, 0.4f});
    // Column 4 is within the limit and 4 & 3 wraps to slot 0. A negative column is not raised to
    // zero: -1 & 3 is slot 3.
    line->Recall(4, 0);
    EXPECT_NEAR(rig.Value(0), 0.1f, 1e-6f);
    line->Recall(-1, 0);
    EXPECT_NEAR(rig.Value(0), 0.4f, 1e-6f);

    // Discrete parameters take maximum x value, rounded.
    std::vector<float> table(8, 0.0f);
    // Float 3 is Steps in slot 0: 0.26 * 10 = 2.6 rounds to 3, where truncation would give 2.
    table[3] = 0.26f;
    auto steps = rig.Make(2, 1, 4, table);
    steps->Recall(0, 0);
    EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), 3);
}

TEST(ParameterMorpher, TableValuesPastTheUnitRangeStopAtItsEdges)
{
    // A (real 0..1) and Steps (integer 0..10) from slot 0 of a line of two: the table holds
    // normalised values, so nothing a script writes there may take a parameter past its range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaled by 10, 1e30 does not fit an s32, so the limit has to apply before the conversion to
    // an integer. NaN fails every ordered comparison and is expected at the lower edge.
    struct Case
    {
        float stored;
        float a;
        s32 steps;
    } cases[] = {{1.5f, 1.0f, 10}, {1e30f, 1.0f, 10}, {-0.5f, 0.0f, 0}, {-1e30f, 0.0f, 0}, {nan, 0.0f, 0}};
    for (const Case& c : cases)
    {
        Rig rig;
        std::vector<float> table(8, 0.5f);
        table[0] = c.stored;
        table[3] = c.stored;
        auto line = rig.Make(2, 1, 4, table);
        line->Recall(0, 0);
        EXPECT_EQ(rig.Value(0), c.a) << c.stored;
        EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), c.steps) << c.stored;
        // Morph reads parameter-major: A from floats 0 and 1, Steps from 6 and 7.
        std::vector<float> blend(8, c.stored);
        auto both = rig.Make(2, 1, 4, blend);
        // Both neighbours hold the same stored value, so the blend is out of range as well and
        // must be limited too.
        both->Morph(0.25f, 0.0f);
        EXPECT_EQ(rig.Value(0), c.a) << c.stored;
        EXPECT_EQ(rig.set->GetStorage().GetValue(3).AsInt(), c.steps) << c.stored;
    }
}

TEST(ParameterMorpher, RecallAndMorphAllocateNothing)
{
    Rig rig;
    auto grid = rig.Make(4, 2, 4, std::vector<float>(32, 0.5f));
    // Starts after the morpher is built, so that only the calls in the loop are counted.
    Testing::AllocationGuard guard;
    for (int i = 0; i < 100; ++i)
    {
        // Columns reach 4 and rows reach 2, one past the last index, so the limiting and masking
        // also run under the guard.
        grid->Recall(i % 5, i % 3);
        grid->Morph(0.01f * float(i), 0.3f);
    }
    EXPECT_EQ(guard.GetCount(), 0u);
}

// A script's list may hold a parameter it could not find: that entry keeps its place in the
// table but is written nowhere, least of all into the null parameter every lookup shares.
TEST(ParameterMorpher, AMissingParameterKeepsItsColumnAndWritesNothing)
{
    Rig rig;
    ZoveVM::Parameter missing;
    std::vector<float> values{0.5f, 0.5f, 0.25f, 0.75f};
    for (const Strova::Object* absent : {static_cast<const Strova::Object*>(&missing), static_cast<const Strova::Object*>(nullptr)})
    {
        // Slot 1 holds floats 2 and 3, so the present parameter recalls 0.75. The absent one is
        // due non-zero values in both calls, so a stray write would show in the bits checked
        // below.
        const Strova::Object* list[2] = {absent, rig.parameters[1].Get()};
        ParameterMorpher* made = ParameterMorpher::Create(2, 1, list, 2, Strova::Detail::gNullObject, values.data(), 4);
        Strova::Reference<ParameterMorpher, false> morpher(made);
        made->ReleaseAtomic();
        morpher->Recall(1, 0);
        EXPECT_FLOAT_EQ(rig.Value(1), 0.75f);
        morpher->Morph(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(rig.Value(1), 0.25f);
        EXPECT_EQ(ParamRef().GetValue().bits, 0u);
        EXPECT_EQ(missing.reference.GetValue().bits, 0u);
    }
}
