#include "sampler_v3/tests/kernel_support.h"
#include "strova/system/base/float_mode.h"
#include "testing/allocation_guard.h"
#include "testing/lock_counter.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace SamplerTest
{
namespace
{
using Block = SamplerV3::VoiceBlockImpl;

// A group render that only hands each block its span in calls of at most 32 frames, and
// notes whether the component's processing flushes denormals.
bool g_flushSeen = false;
void RenderBlocks(SamplerV3::GroupImpl& g, const SamplerV3::Slice& span)
{
    g_flushSeen = Strova::System::FlushesDenormals();
    for (auto* b = g.activeBlocks.GetFirst(); b; b = b->GetNext())
    {
        auto& block = static_cast<Block&>(*b);
        SamplerV3::Slice slice = span;
        u32 left = span.frames;
        for (; left > 32; left -= 32)
        {
            slice.frames = 32;
            block.renderKernel(g, block, slice);
        }
        slice.frames = left;
        block.renderKernel(g, block, slice);
    }
}

struct BlockRenderKernels
{
    BlockRenderKernels() : own(SamplerV3::GetKernels())
    {
        process.fill(&RenderBlocks);
        own.process = process.data();
        SamplerV3::InstallKernels(&own);
    }
    ~BlockRenderKernels() { SamplerV3::InstallKernels(nullptr); }
    std::array<SamplerV3::Kernels::ProcessFn, 256> process;
    SamplerV3::Kernels own;
};
} // namespace

TEST(SamplerRealTime, TenSecondsOfVoicesNeitherAllocateNorLockAndTheFloatModeComesBack)
{
    BlockRenderKernels kernels;
    KernelRig rig(6000, 2);
    SamplerV3::ComponentImpl& c = rig.Component();
    c.SetPolyphony(64);
    rig.SetProperties(0, 6000, 0, 0, 1, 500.0f);
    rig.Run();

    // The instrument itself: a lock taken on a counting thread is seen.
    {
        std::mutex probe;
        const Testing::LockCounter locks;
        probe.lock();
        probe.unlock();
        ASSERT_EQ(locks.GetCount(), 1u);
    }

    const Strova::System::FloatMode caller = Strova::System::GetFloatMode() & ~Strova::System::kFlushDenormals;
    Strova::System::SetFloatMode(caller);
    u64 allocations = 0, lockCount = 0;
    u32 started = 0, peak = 0;
    {
        Testing::AllocationGuard guard;
        const Testing::LockCounter locks;
        // 7500 buffers of 64 frames at 48 kHz, two voices a buffer: 64 play at once and the
        // oldest leave by the voice limit's fast release or when their sample runs out.
        for (u32 buffer = 0; buffer < 7500; ++buffer)
        {
            for (u32 k = 0; k < 2; ++k)
            {
                SamplerV3::Trigger t;
                t.id = buffer;
                t.pitch = static_cast<float>((buffer * 7 + k * 5) % 24) - 12.0f;
                t.pan = static_cast<float>(k) - 0.5f;
                if (rig.Start(t)) ++started;
            }
            rig.network->Process(64);
            peak = std::max(peak, c.voiceManager.activeCount);
        }
        lockCount = locks.GetCount();
        allocations = guard.GetCount();
    }
    EXPECT_EQ(Strova::System::GetFloatMode(), caller);
    EXPECT_TRUE(g_flushSeen);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(lockCount, 0u);
    EXPECT_EQ(started, 15000u);
    // The limit's fast-released voices play out their 25 ms beside the 64.
    EXPECT_GE(peak, 64u);
    EXPECT_LE(peak, 128u);
    // Once nothing starts, every voice ends and every block is free again.
    for (u32 buffer = 0; buffer < 200; ++buffer)
        rig.network->Process(64);
    EXPECT_EQ(c.voiceManager.activeCount, 0u);
    EXPECT_EQ(c.voiceManager.freeList.GetCount(), c.voiceManager.blockCount);
    EXPECT_TRUE(c.activeGroups.Empty());
}
} // namespace SamplerTest
