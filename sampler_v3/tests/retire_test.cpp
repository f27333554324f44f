#include "sampler_v3/tests/kernel_support.h"

#include <bit>
#include <limits>
#include <vector>

namespace SamplerTest
{
namespace
{
using SamplerV3::VoiceRef;
using Block = SamplerV3::VoiceBlockImpl;
using F4 = Strova::Vec::F4;

// An engine element that records, at each End, the lane and the lane set it saw.
class RecordingEngineBlock : public SamplerV3::VoiceBlockX
{
public:
    explicit RecordingEngineBlock(SamplerV3::VoiceBlock& owner) : SamplerV3::VoiceBlockX(owner) {}
    void SetSampleRate(float) override {}
    void Start(u32, double, double, float, bool, const float*, const DSP::Integral32*) override {}
    void End(u32 lane) override { ends.push_back({lane, static_cast<Block&>(block).BusyMask()}); }
    F4 GetPosition() const override { return F4(); }
    struct EndCall
    {
        u32 lane, busy;
    };
    std::vector<EndCall> ends;
};

struct RetireRig : KernelRig
{
    // Four voices in one block.
    RetireRig() : recorder(Component().voiceManager.storage[0])
    {
        for (u32 i = 0; i < 4; ++i)
        {
            SamplerV3::Trigger trigger;
            trigger.id = 1 + i;
            voices[i] = Start(trigger);
        }
        block = &BlockOf(voices[0]);
        EXPECT_EQ(block, &Component().voiceManager.storage[0]);
        for (VoiceRef* v : voices)
            EXPECT_EQ(v->block, block);
        original = block->engineBlock;
        block->engineBlock = &recorder;
        recorder.RetainAtomic();
    }
    ~RetireRig() { block->engineBlock = original; }
    // A lane past its hold end at the given level.
    void Decayed(u32 lane, float level)
    {
        block->ampEnv.phase.Set(static_cast<int>(lane), 2.0f);
        block->ampEnvParams.holdEnd.Set(static_cast<int>(lane), 1.5f);
        block->ampEnv.level.Set(static_cast<int>(lane), level);
    }
    u32 Retire() { return SamplerV3::RetireLanesRt(Component().voiceManager, *block); }
    // A new voice; allocation joins only a block on the group's engine, so the block shows
    // its own element while the voice starts.
    VoiceRef* StartInBlock()
    {
        block->engineBlock = original;
        VoiceRef* voice = Start();
        block->engineBlock = &recorder;
        return voice;
    }

    VoiceRef* voices[4];
    Block* block = nullptr;
    SamplerV3::VoiceBlockX* original = nullptr;
    RecordingEngineBlock recorder;
};
} // namespace

TEST(SamplerRetirement, TheKeepTestPerLane)
{
    const float floor = DSP::EnvelopeAHDSR<F4>::st_floor[0];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        float phase, level;
        bool alive, kept;
    } cases[] = {
        {"at the floor past the hold end", 2.0f, floor, true, false},
        {"just above the floor", 2.0f, std::nextafter(floor, 1.0f), true, true},
        {"NaN level", 2.0f, nan, true, false},
        {"NaN phase, loud", nan, 0.5f, true, true},
        {"NaN phase and level", nan, nan, true, false},
        {"attack below the floor", 0.1f, 0.0f, true, true},
        {"ran out in the attack", 0.1f, 1.0f, false, false},
    };
    for (const auto& k : cases)
    {
        RetireRig rig;
        Block& b = *rig.block;
        for (u32 lane = 1; lane < 4; ++lane)
            rig.Decayed(lane, 0.5f);
        b.ampEnvParams.holdEnd.Set(0, 1.5f);
        b.ampEnv.phase.Set(0, k.phase);
        b.ampEnv.level.Set(0, k.level);
        b.alive[0] = k.alive ? -1 : 0;
        EXPECT_EQ(rig.Retire(), k.kept ? 0xFu : 0xEu) << k.name;
        EXPECT_EQ(b.laneBusy[0], k.kept ? -1 : 0) << k.name;
    }
}

TEST(SamplerRetirement, EndedLanesLetGoInOrderAndTheEmptyBlockGoesBackLast)
{
    RetireRig rig;
    SamplerV3::ComponentImpl& c = rig.Component();
    SamplerV3::VoiceManager& vm = c.voiceManager;
    Block& b = *rig.block;
    const Strova::Object* held = b.laneProcessor[0];
    ASSERT_NE(held, nullptr);
    // The core's count plus the four lanes'.
    const u32 before = held->GetRetainCount();
    EXPECT_EQ(vm.activeCount, 4u);

    // Lanes 1 and 3 end; the block stays with its group and lane 1 is free to take again.
    rig.Decayed(1, 0.0f);
    b.alive[3] = 0;
    EXPECT_EQ(rig.Retire(), 0x5u);
    ASSERT_EQ(rig.recorder.ends.size(), 2u);
    EXPECT_EQ(rig.recorder.ends[0].lane, 1u);
    EXPECT_EQ(rig.recorder.ends[0].busy, 0xDu);
    EXPECT_EQ(rig.recorder.ends[1].lane, 3u);
    EXPECT_EQ(rig.recorder.ends[1].busy, 0x5u);
    EXPECT_EQ(vm.activeCount, 2u);
    EXPECT_EQ(held->GetRetainCount(), before - 2);
    EXPECT_EQ(b.laneProcessor[1], nullptr);
    EXPECT_EQ(b.laneZone[3], nullptr);
    EXPECT_EQ(b.laneZoneData[3], nullptr);
    EXPECT_EQ(b.voices[1].GetList(), nullptr);
    EXPECT_EQ(b.voices[0].GetList(), &vm.voices);
    EXPECT_EQ(vm.voices.GetCount(), 2u);
    EXPECT_EQ(b.GetList(), &rig.Group().activeBlocks);
    EXPECT_EQ(b.laneNote[3], 4u);
    EXPECT_EQ(KernelRig::BlockOf(rig.StartInBlock()).voices[1].block, &b);
    b.alive[1] = 0;
    rig.recorder.ends.clear();

    // The rest end in one pass: the block leaves its group for the free list's tail, and the
    // group, with no block left, leaves the active groups.
    b.alive[0] = b.alive[2] = 0;
    const u32 freeBefore = vm.freeList.GetCount();
    EXPECT_EQ(rig.Retire(), 0u);
    ASSERT_EQ(rig.recorder.ends.size(), 3u);
    EXPECT_EQ(rig.recorder.ends[0].lane, 0u);
    EXPECT_EQ(rig.recorder.ends[2].lane, 2u);
    EXPECT_EQ(rig.recorder.ends[2].busy, 0u);
    EXPECT_EQ(vm.activeCount, 0u);
    EXPECT_EQ(vm.freeList.GetLast(), &b);
    EXPECT_EQ(vm.freeList.GetCount(), freeBefore + 1);
    EXPECT_EQ(b.group, nullptr);
    EXPECT_TRUE(rig.Group().activeBlocks.Empty());
    EXPECT_EQ(rig.Group().token.GetList(), nullptr);
    // Every lane's count is back; the core still holds the snapshot, so nothing was deleted.
    EXPECT_EQ(held->GetRetainCount(), before - 4);
    EXPECT_GT(held->GetRetainCount(), 0u);
    // The next voice takes the block retired last.
    EXPECT_EQ(rig.Start()->block, &b);
}
} // namespace SamplerTest
