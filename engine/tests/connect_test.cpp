/*
 * Checks how a network aligns streams of different latency at one module, and how it orders and
 * builds process functions. DelayRig feeds two generator modules into one sink whose probe records
 * the samples it sees; Run refreshes the network before each block, so state has to survive a
 * refresh. The last two tests set up a single module by hand and read its log or its process
 * function.
 */
#include "support.h"

#include <gtest/gtest.h>

using namespace EngineTest;
using Strova::u32;
using Strova::u64;

namespace
{
struct DelayRig
{
    explicit DelayRig(u32 latencyA, u32 latencyB)
    {
        Zove::Network& network = *patch.network;
        // Set before the modules are added. Run(128) fills this block size exactly, Run(16) stays
        // below it.
        network.SetVariable(Zove::kBufferSize, 128u);
        a = &patch.Add();
        b = &patch.Add();
        sink = &patch.Add();
        a->ownDelay = latencyA;
        b->ownDelay = latencyB;
        genA = &a->AddRunner("Gen", 0, 0);
        genB = &b->AddRunner("Gen", 0, 0);
        probe = &sink->AddRunner("Probe", 0, 0);
        a->AddOutput().AddDestination(a->GetOwnAccess(), sink->AddInput());
        b->AddOutput().AddDestination(b->GetOwnAccess(), sink->AddInput());
        sink->AddOutput();
        sink->ForceActive(true);
    }
    void Run(u32 frames)
    {
        patch.network->Refresh();
        patch.network->Process(frames);
    }

    // The pointers below are filled from this patch by the constructor and are borrowed; nothing
    // in the rig deletes them.
    Patch patch;
    Probe* a = nullptr;
    Probe* b = nullptr;
    Probe* sink = nullptr;
    Runner* genA = nullptr;
    Runner* genB = nullptr;
    Runner* probe = nullptr;
};
} // namespace

TEST(EngineConnect, TheEarlierInputIsDelayedToTheLater)
{
    DelayRig rig(0, 64);
    rig.Run(128);
    // The second block continues the first: sample 127 is 64 and sample 128 is 65, so the delay
    // keeps its contents between blocks.
    rig.Run(128);
    ASSERT_EQ(rig.probe->seen.size(), 256u);
    // Generators write 1, 2, 3...; the first input arrives 64 samples later.
    for (u32 i = 0; i < 256; ++i)
        ASSERT_EQ(rig.probe->seen[i], i < 64 ? 0.0f : static_cast<float>(i - 64 + 1)) << i;
    // The components see the unit, not the stream itself.
    EXPECT_NE(rig.probe->firstInput, &rig.a->GetOutputs().GetFirst()->GetStream());
    // Own delay 0, total 64; the sink's stereo output reports it.
    EXPECT_EQ(rig.sink->GetProcessingDelay(), u64(64) << 32);
    EXPECT_EQ(static_cast<Zove::StereoStream&>(rig.sink->GetOutputs().GetFirst()->GetStream()).latency, 64u);
}

TEST(EngineConnect, EqualLatenciesNeedNoDelay)
{
    DelayRig rig(32, 32);
    rig.Run(16);
    ASSERT_EQ(rig.probe->seen.size(), 16u);
    EXPECT_EQ(rig.probe->seen[0], 1.0f);
    EXPECT_EQ(rig.probe->firstInput, &rig.a->GetOutputs().GetFirst()->GetStream());
    // The upper half holds the shared latency of 32, the lower half the sink's own delay, which
    // the rig leaves unset.
    EXPECT_EQ(rig.sink->GetProcessingDelay(), u64(32) << 32);
}

TEST(EngineConnect, DelaysBeyondTheBufferRingStillAlign)
{
    // 3000 samples is past the 1024-frame ring a 128-frame buffer gives.
    DelayRig rig(0, 3000);
    // 30 blocks of 128 make 3840 samples, so the last one, index 3839, is generator value 3839 -
    // 3000 + 1 = 840.
    for (int i = 0; i < 30; ++i)
        rig.Run(128);
    const auto& seen = rig.probe->seen;
    ASSERT_EQ(seen.size(), 30u * 128u);
    EXPECT_EQ(seen[2999], 0.0f);
    EXPECT_EQ(seen[3000], 1.0f);
    EXPECT_EQ(seen[3839], 840.0f);
}

TEST(EngineConnect, PrioritiesOrderTheProcessFunctions)
{
    Patch patch;
    std::vector<int> log;
    Probe& probe = patch.Add();
    // Registered out of order on purpose of the check: the third argument is the number each
    // runner logs, and by priority the expected order starts with 0 and ends with 3.
    probe.AddRunner("Last", 2147483647, 3, &log);
    probe.AddRunner("A", 0, 1, &log);
    probe.AddRunner("B", 0, 2, &log);
    probe.AddRunner("First", -1, 0, &log);
    probe.AddOutput();
    probe.ForceActive(true);
    patch.network->Refresh();
    patch.network->Process(8);
    // A block of zero frames still calls every runner, hence the second round in the log and the
    // trailing 0 in the frame list.
    patch.network->Process(0);
    // Equal priorities run the later registered first.
    EXPECT_EQ(log, (std::vector<int>{0, 2, 1, 3, 0, 2, 1, 3}));
    auto* last = static_cast<Runner*>(probe.QueryComponent(Runner::kObjectType.key, "Last"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->frames, (std::vector<u32>{8, 0}));
}

TEST(EngineConnect, NoProcessFunctionWithoutWork)
{
    Patch patch;
    Probe& probe = patch.Add();
    probe.AddOutput();
    probe.ForceActive(true);
    patch.network->Refresh();
    // The module is active and has an output, but no runner was added, so Refresh leaves the
    // function null.
    EXPECT_EQ(probe.processFunction, nullptr);
}
