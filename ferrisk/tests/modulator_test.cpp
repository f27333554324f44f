/*
 * Plays small modulation lanes in a set of 21 rows and checks what each row outputs, stores and
 * restores. Lanes are built on the heap and handed to the set through a transaction; the set then
 * works out the lane's length and publishes the rows that play in an active list. Tick moves the
 * playing rows to a position, after which GetPosition and GetOutput read the result. The tests
 * also take rows through undo, redo, toggling and the stored chunk, checking that the active list
 * follows each change.
 */
#include "ferrisk/modulator.h"
#include "module_support.h"

#include <gtest/gtest.h>

#include <cstring>

using Ferrisk::Modulator;
using Ferrisk::ModulatorSet;
using Strova::s32;
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
struct ModulatorRig
{
    ModulatorRig()
    {
        ZoveTest::Device& device = patch.AddDevice();
        // The rig keeps a plain pointer and deletes nothing itself.
        set = new (Heap()) ModulatorSet(device.GetOwnAccess(), 21);
    }
    Modulator& Lane(std::initializer_list<std::pair<s32, float>> points, bool enabled = true)
    {
        Modulator& m = *new (Heap()) Modulator();
        m.enabled = enabled;
        // A new modulator already holds a point at the lowest position. Left in, it would come
        // before the points given here and supply a value where the lane should have none.
        m.points.Clear();
        for (auto [p, v] : points)
            m.points.Retrieve(p) = v;
        return m;
    }
    // The transaction ends with the call, so each Put is an edit of its own.
    void Put(u32 row, Modulator& m)
    {
        Zove::Transaction transaction(*patch.network, Strova::MakeView(L"Record Modulation"));
        set->Set(transaction, row, m);
    }
    ZoveTest::Patch patch;
    ModulatorSet* set = nullptr;
};
} // namespace

TEST(FerriskModulator, NewModulatorAndDefaultChunk)
{
    ModulatorRig rig;
    const Modulator& m = rig.set->Get(0);
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.amount, 1.0f);
    ASSERT_EQ(m.points.GetSize(), 1u);
    EXPECT_EQ(m.points.GetKey(0), -2147483647);
    EXPECT_EQ(m.length, 1);
    // The row is enabled and yet not listed: a lane with only its default point does not play.
    EXPECT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 0u);
    const std::vector<u8> body = ZoveTest::Body(*rig.set);
    // A row with one point takes 17 bytes: 1 for the flag, 4 for the amount, 4 for the point count
    // and 8 for the point.
    EXPECT_EQ(body.size(), 21u * 17u);
    const u8 first[17] = {1, 0, 0, 0x80, 0x3f, 1, 0, 0, 0, 1, 0, 0, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(body.data(), first, 17), 0);
}

TEST(FerriskModulator, LastPointAt383LoopsEvery384Ticks)
{
    ModulatorRig rig;
    rig.Put(4, rig.Lane({{0, 0.5f}, {100, -0.25f}, {383, 1.0f}}));
    EXPECT_EQ(rig.set->Get(4).length, 384);
    ASSERT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 1u);
    struct Case
    {
        Strova::s64 tick;
        s32 position;
        float output;
    };
    // The output holds the last point reached, without interpolation: tick 99 still reads 0.5.
    // Tick 384 x 3 + 150 = 1302 wraps to 150, past the point at 100, and reads -0.25. Tick -1
    // wraps to 383, so the remainder must never be negative.
    for (Case c : {Case{0, 0, 0.5f}, Case{99, 99, 0.5f}, Case{100, 100, -0.25f}, Case{383, 383, 1.0f},
                   Case{384, 0, 0.5f}, Case{384 * 3 + 150, 150, -0.25f}, Case{-1, 383, 1.0f}})
    {
        rig.set->Tick(c.tick);
        EXPECT_EQ(rig.set->GetPosition(4), c.position) << c.tick;
        EXPECT_EQ(rig.set->GetOutput(4), c.output) << c.tick;
    }
}

TEST(FerriskModulator, RowsThatDoNotPlayReadZero)
{
    ModulatorRig rig;
    rig.Put(2, rig.Lane({{0, 0.5f}, {10, 1.0f}}));
    rig.set->Tick(10);
    EXPECT_EQ(rig.set->GetOutput(2), 1.0f);
    rig.Put(2, rig.Lane({{0, 0.5f}, {10, 1.0f}}, false));
    // There is no Tick after the Put: switching the row off must clear what it last output at
    // once.
    EXPECT_EQ(rig.set->GetPosition(2), 0);
    EXPECT_EQ(rig.set->GetOutput(2), 0.0f);
    // A lone point does not play either, even in an enabled lane, and row 2 is already off, so the
    // list is empty.
    rig.Put(3, rig.Lane({{5, 0.5f}}));
    EXPECT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 0u);
}

TEST(FerriskModulator, ToggleSwitchesTheRowOffAndBackWithItsPoints)
{
    ModulatorRig rig;
    rig.Put(4, rig.Lane({{0, 0.5f}, {10, 1.0f}}));
    Zove::Transaction step(*rig.patch.network, Strova::MakeView(L"Edit Modulation"));
    rig.set->Toggle(step, 4);
    EXPECT_FALSE(rig.set->Get(4).enabled);
    EXPECT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 0u) << "a switched-off row does not play";
    rig.set->Toggle(step, 4);
    const Modulator& back = rig.set->Get(4);
    EXPECT_TRUE(back.Plays());
    ASSERT_EQ(back.points.GetSize(), 2u);
    EXPECT_EQ(back.points.GetKey(1), 10);
    EXPECT_EQ(back.points.GetValue(1), 1.0f);
    // The length is the last point's position plus one, here 10 + 1.
    EXPECT_EQ(back.length, 11);
    rig.set->Toggle(step, 21); // no such row: nothing happens
}

TEST(FerriskModulator, PositionBeforeTheFirstPointReadsZero)
{
    ModulatorRig rig;
    rig.Put(0, rig.Lane({{10, 0.5f}, {20, 1.0f}}));
    // Position 3 lies before the first point, and the lane does not reach back round to its last
    // value, 1.0.
    rig.set->Tick(3);
    EXPECT_EQ(rig.set->GetOutput(0), 0.0f);
}

TEST(FerriskModulator, UndoRestoresTheWholeRowAndRedoTheEdit)
{
    ModulatorRig rig;
    Modulator& before = rig.Lane({{0, 0.25f}, {7, 0.75f}});
    before.amount = 0.5f;
    rig.Put(9, before);
    {
        // The handle already knows its row, so the Set calls below name none. Both edits made
        // through it form one undo step, which closes when the handle leaves the scope.
        auto drag = rig.set->Begin(9);
        rig.set->Set(*drag, rig.Lane({{0, 1.0f}}));
        rig.set->Set(*drag, rig.Lane({{0, 1.0f}, {2, 0.0f}, {30, -1.0f}}, false));
    }
    // One undo must skip the intermediate one-point lane and bring back points, amount and enabled
    // flag together.
    rig.patch.network->Undo();
    const Modulator& back = rig.set->Get(9);
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.amount, 0.5f);
    ASSERT_EQ(back.points.GetSize(), 2u);
    EXPECT_EQ(back.points.GetValue(1), 0.75f);
    EXPECT_EQ(back.length, 8);
    EXPECT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 1u);
    // Redo lands on the last edit of the drag: three points, switched off, length 30 + 1 = 31.
    rig.patch.network->Redo();
    EXPECT_FALSE(rig.set->Get(9).enabled);
    EXPECT_EQ(rig.set->Get(9).points.GetSize(), 3u);
    EXPECT_EQ(rig.set->Get(9).length, 31);
    EXPECT_EQ(rig.set->GetActive().GetCurrent()->GetSize(), 0u);
}

TEST(FerriskModulator, ChunkRoundTripsAndResetStopsPlayback)
{
    ModulatorRig rig;
    rig.Put(20, rig.Lane({{-5, 0.1f}, {40, 0.2f}}));
    const std::vector<u8> body = ZoveTest::Body(*rig.set);
    ModulatorRig other;
    ZoveTest::Decode(*other.set, body);
    // Only the last point counts towards the length, 40 + 1; the point at -5 is kept but adds
    // nothing.
    EXPECT_EQ(other.set->Get(20).length, 41);
    EXPECT_EQ(other.set->Get(20).points.GetKey(0), -5);
    EXPECT_EQ(other.set->GetActive().GetCurrent()->GetSize(), 1u);
    other.set->Reset();
    EXPECT_EQ(other.set->GetActive().GetCurrent()->GetSize(), 0u);
    // Reset leaves one point in the row, as in a new modulator.
    EXPECT_EQ(other.set->Get(20).points.GetSize(), 1u);
}

TEST(FerriskModulator, EmptyOrShortStoredLanes)
{
    ModulatorRig rig;
    // Row 0 stores no points (the default lane); row 1 claims 1000 points and ends.
    const std::vector<u8> body = {1, 0, 0, 0x80, 0x3f, 0, 0, 0, 0,
                                  1, 0, 0, 0x80, 0x3f, 0xe8, 0x03, 0, 0, 4, 0, 0, 0, 0, 0, 0x80, 0x3f};
    ZoveTest::Decode(*rig.set, body);
    EXPECT_EQ(rig.set->Get(0).points.GetSize(), 1u);
    EXPECT_EQ(rig.set->Get(0).points.GetKey(0), Modulator::kFirstPosition);
    // A decoded lane takes its length from its last point even when that is the lowest position,
    // so the result is negative here, whereas a freshly made modulator has length 1.
    EXPECT_EQ(rig.set->Get(0).length, Modulator::kFirstPosition + 1);
    // The one point that was present is kept despite the count of 1000, and rows after the end of
    // the data get the default lane.
    EXPECT_EQ(rig.set->Get(1).points.GetSize(), 1u);
    EXPECT_EQ(rig.set->Get(20).points.GetSize(), 1u);
}
