/*
 * Checks that the emulated clock's tick length follows the tempo, and that the network's change
 * counter moves only when playing changes.
 */
#include "group_support.h"

#include "engine/groups/transport.h"

#include <gtest/gtest.h>

using namespace GroupTest;
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

TEST(Transport, TheEmulatedClockFollowsPlayingAndTempo)
{
    GroupPatch p;
    EngineTest::Probe& clock = p.patch.Add();
    p.network.Refresh();
    double samplesPerTick = 0;
    u8 running = 0;
    const u32 before = p.network.changeCounter;
    Detail::FollowTransport(clock, true, 2.0f, samplesPerTick, running);
    // 44100 / (384 * 2) = 57.421875 samples per tick.
    EXPECT_EQ(samplesPerTick, 57.421875);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(p.network.changeCounter, before + 1);
    EXPECT_NE(clock.changeFlags & 2, 0);
    // Half the tempo doubles the tick, and running is already 1.
    Detail::FollowTransport(clock, true, 1.0f, samplesPerTick, running);
    EXPECT_EQ(samplesPerTick, 2 * 57.421875);
    EXPECT_EQ(p.network.changeCounter, before + 1);
}
