/*
 * Checks that cycles play, store, undo and rebuild as they should; a cycle steps through its
 * shape's pattern once per grain and scales it by its amount. Tests edit a CycleSet through
 * transactions or decode a chunk into it, and either way it builds a list of readers that Grains()
 * steps while it collects the outputs. Speeds 0, 0.5 and 1 move a pattern by 1, 0.5 and 0.25
 * entries per grain. The random table and its st_init flag are static and shared by the sets of
 * the process, so two tests clear the flag before they build theirs.
 */
#include "ferrisk/cycle.h"
#include "module_support.h"
#include "testing/tool_runner.h"

#include "strova/system/base/time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using Ferrisk::Cycle;
using Ferrisk::CycleSet;
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
// A set of cycles on a device of its own. `patch` is a member so that the device and the network
// outlive every edit a test makes through the rig.
struct CycleRig
{
    explicit CycleRig(u32 count = 10)
    {
        ZoveTest::Device& device = patch.AddDevice();
        set = new (Heap()) CycleSet(device.GetOwnAccess(), count);
    }
    // `shape` goes straight into the field, past the limit that SetShape() applies. The
    // transaction ends with the call, so each Put is one undo step and the readers are up to date
    // when it returns.
    void Put(u32 index, u32 shape, float speed, float amount, bool enabled = true)
    {
        Cycle c;
        c.enabled = enabled;
        c.shape = shape;
        c.SetSpeed(speed);
        c.SetAmount(amount);
        Zove::Transaction transaction(*patch.network, Strova::MakeView(L"Edit"));
        set->Set(transaction, index, c);
    }
    // The outputs of one slot over n grains, as the grain trigger steps them.
    std::vector<float> Grains(u32 slot, int n, bool reset = true)
    {
        DSP::ReferenceMT<CycleSet::Readers>::Read list(set->GetReaders());
        // Without the reset the cycle goes on from the phase it had reached, which the speed
        // change test relies on.
        if (reset) set->ResetReaders(*list);
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
        {
            // Step first, then read: after a reset the first step gives entry 0 and leaves the
            // phase at 1, so five grains end at phase 5.
            set->IncrementReaders(*list);
            out.push_back(set->GetOutput(slot));
        }
        return out;
    }
    ZoveTest::Patch patch;
    CycleSet* set = nullptr;
};

// A global, because InjectedTime is handed over as a plain function and can carry no state.
u32 g_time = 0;
Strova::u64 InjectedTime() { return g_time; }
} // namespace

TEST(FerriskCycle, ChunkIsThirteenBytesAmountBeforeSpeed)
{
    CycleRig rig;
    rig.Put(2, Cycle::kSine, 0.25f, -0.5f);
    const std::vector<u8> body = ZoveTest::Body(*rig.set);
    ASSERT_EQ(body.size(), 10u * 13u);
    // A record is one enabled byte and three fields of four bytes, so cycle 2 starts at byte 26.
    // Its fields fall on odd addresses within the body, hence the memcpy.
    const u8* r = body.data() + 2 * 13;
    float amount, speed;
    u32 shape;
    std::memcpy(&shape, r + 1, 4);
    std::memcpy(&amount, r + 5, 4);
    std::memcpy(&speed, r + 9, 4);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(shape, u32(Cycle::kSine));
    EXPECT_EQ(amount, -0.5f);
    EXPECT_EQ(speed, 0.25f);

    CycleRig other;
    ZoveTest::Decode(*other.set, body);
    EXPECT_EQ(other.set->Get(2).amount, -0.5f);
    EXPECT_EQ(other.set->Get(2).speed, 0.25f);
    // Decoding has to build the readers too, not just the fields: cycle 2 is the one that can
    // play, so ten slots give one reader.
    EXPECT_EQ(other.set->GetReaders().GetCurrent()->GetSize(), 1u);
}

TEST(FerriskCycle, BiPatternAtBothSpeeds)
{
    CycleRig rig;
    rig.Put(3, Cycle::kBi, 0.0f, 0.5f);
    const float g = 0.25f; // signed square of the amount
    EXPECT_EQ(rig.Grains(3, 4), (std::vector<float>{-g, g, -g, g}));

    // At 0.25 entry per grain the way from -1 to 1 takes four steps of 0.5. The negative amount
    // turns the pattern over: the first output is -1 * -0.25 = 0.25.
    rig.Put(3, Cycle::kBi, 1.0f, -0.5f);
    const std::vector<float> slow = rig.Grains(3, 7);
    const float expected[] = {-1, -0.5f, 0, 0.5f, 1, 0.5f, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(slow[i], expected[i] * -g) << i;
}

TEST(FerriskCycle, IdleCyclesGetNoReaderAndReadZero)
{
    CycleRig rig;
    rig.Put(0, Cycle::kTri, 0.0f, 1.0f);
    // Slot 1 has an amount but is off, slot 2 is on but has amount zero; either is enough to leave
    // a cycle out.
    rig.Put(1, Cycle::kTri, 0.0f, 1.0f, false);
    rig.Put(2, Cycle::kTri, 0.0f, 0.0f);
    // The list is packed, so a reader is tied to its cycle by `slot` and not by its place in the
    // list.
    const CycleSet::Readers& list = *rig.set->GetReaders().GetCurrent();
    ASSERT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list[0].slot, 0u);
    for (u32 slot : {1u, 2u})
    {
        EXPECT_EQ(rig.set->GetPhase(slot), 0.0f);
        EXPECT_EQ(rig.set->GetOutput(slot), 0.0f);
    }
}

TEST(FerriskCycle, SpeedChangeKeepsThePlaceRoundedToTheNewStep)
{
    CycleRig rig;
    rig.Put(4, Cycle::kSine, 0.0f, 1.0f);
    rig.Grains(4, 5); // phase 5
    rig.Put(4, Cycle::kSine, 0.5f, 1.0f); // step 0.5
    EXPECT_FLOAT_EQ(rig.set->GetPhase(4), 5.0f);
    // One grain at step 0.5 moves the phase from 5 to 5.5. That is already a whole number of 0.25
    // steps, so the next change leaves it as it is.
    rig.Grains(4, 1, false);
    rig.Put(4, Cycle::kSine, 1.0f, 1.0f); // phase 5.5, step 0.25
    EXPECT_FLOAT_EQ(rig.set->GetPhase(4), 5.5f);
}

TEST(FerriskCycle, StoredShapeAboveTheLastPlaysRandom)
{
    CycleRig rig;
    Cycle c;
    c.SetAmount(1.0f);
    // Ten zeroed records, of which the first is then enabled and given shape 9 and an amount; its
    // speed stays 0.
    std::vector<u8> body(10 * 13, 0);
    body[0] = 1;
    const u32 shape = 9;
    std::memcpy(&body[1], &shape, 4);
    std::memcpy(&body[5], &c.amount, 4);
    ZoveTest::Decode(*rig.set, body);
    EXPECT_EQ(rig.set->Get(0).shape, 9u); // kept as stored
    EXPECT_EQ((*rig.set->GetReaders().GetCurrent())[0].table, CycleSet::st_random);
    EXPECT_EQ((*rig.set->GetReaders().GetCurrent())[0].length, 512);
    EXPECT_STREQ(Cycle::GetShapeName(9), L"Random");
    Cycle set;
    // An edit through SetShape() is held to the last shape, while a decoded number is kept and
    // mapped when it is played or named.
    set.SetShape(9);
    EXPECT_EQ(set.shape, u32(Cycle::kRandom));
}

TEST(FerriskCycle, RandomTableFollowsTheTimeSeededGenerator)
{
    g_time = 1734567890u;
    Strova::System::Detail::SetTimeSource(InjectedTime);
    // Both the time source and this flag must be set before the rig is made, since building its
    // set is what fills the table. With the flag still set, the table would keep an earlier seed.
    CycleSet::st_init = false; // the whole binary may share one process
    CycleRig rig;
    Strova::System::Detail::SetTimeSource(nullptr);
    // Works out the table independently: 32-bit steps from the seed, with entry 0 taken after the
    // first step, each word read as signed and scaled to about -1 to 1. The pack and unpack pairs
    // round to single precision, as float arithmetic does.
    const std::string out = Testing::PythonOutput(
        "import struct\n"
        "x = 1734567890\n"
        "for k in range(512):\n"
        "    x = (x * 0xc2a29a69 + 0xd3dc167e) & 0xffffffff\n"
        "    s = x - (1 << 32) if x >= (1 << 31) else x\n"
        "    print(repr(struct.unpack('f', struct.pack('f', float(struct.unpack('f', struct.pack('f', s))[0]) * float(struct.unpack('f', struct.pack('f', 4.6567e-10))[0])))[0]))\n");
    std::istringstream lines(out);
    for (int k = 0; k < 512; ++k)
    {
        double v = 0;
        lines >> v;
        ASSERT_NEAR(CycleSet::st_random[k], v, 1e-7) << k;
    }
    // The entry past the end repeats the first, so a value between entry 511 and the next one
    // blends into the start of the table.
    EXPECT_EQ(CycleSet::st_random[512], CycleSet::st_random[0]);
    // Two random cycles built one after the other start 32 entries apart.
    rig.Put(0, Cycle::kRandom, 0.0f, 1.0f);
    rig.Put(1, Cycle::kRandom, 0.0f, 1.0f);
    const CycleSet::Readers& list = *rig.set->GetReaders().GetCurrent();
    // The mask takes the difference modulo 512, so it also holds when the second start has
    // wrapped: from 480 to 0 gives -480 & 0x1ff = 32.
    EXPECT_EQ((list[1].start - list[0].start) & 0x1ff, 32);
}

TEST(FerriskCycle, UndoRestoresAllFourFieldsAndRedoTheEdit)
{
    CycleRig rig;
    rig.Put(5, Cycle::kSwap, 0.5f, 0.25f);
    {
        // The three amounts are set in one transaction and make one undo step, so Undo returns to
        // the Put above and not to 0.75. The block closes the drag before Undo is called.
        auto drag = rig.set->Begin(5);
        Cycle c;
        c.enabled = false;
        c.SetShape(Cycle::kSine);
        c.SetSpeed(1.0f);
        for (float a : {0.5f, 0.75f, 1.0f})
        {
            c.SetAmount(a);
            rig.set->Set(*drag, c);
        }
    }
    rig.patch.network->Undo();
    const Cycle& back = rig.set->Get(5);
    EXPECT_TRUE(back.enabled);
    EXPECT_EQ(back.shape, u32(Cycle::kSwap));
    EXPECT_EQ(back.speed, 0.5f);
    EXPECT_EQ(back.amount, 0.25f);
    EXPECT_EQ(rig.set->GetReaders().GetCurrent()->GetSize(), 1u);
    rig.patch.network->Redo();
    EXPECT_FALSE(rig.set->Get(5).enabled);
    EXPECT_EQ(rig.set->Get(5).amount, 1.0f);
    EXPECT_EQ(rig.set->GetReaders().GetCurrent()->GetSize(), 0u);
}

TEST(FerriskCycle, ResetRestoresDefaults)
{
    CycleRig rig;
    Cycle pan;
    pan.SetAmount(0.75f);
    // The default belongs to slot 3 alone. `pan` keeps the shape of a new Cycle, which is why
    // Reset() brings back kBi along with the amount.
    rig.set->SetDefault(3, pan);
    rig.Put(3, Cycle::kSine, 1.0f, -1.0f);
    rig.set->Reset();
    EXPECT_EQ(rig.set->Get(3).amount, 0.75f);
    EXPECT_EQ(rig.set->Get(3).shape, u32(Cycle::kBi));
}

namespace
{
// The fixed shapes' patterns one grain at a time at speed 0.5 (half a step per grain, so every
// other grain lies halfway between two entries and wraps from the last entry to the first),
// scaled by the signed square of the amount.
TEST(FerriskCycle, FixedShapesPlayTheirPatternsInterpolated)
{
    struct Case
    {
        u32 shape;
        std::vector<float> pattern;
    };
    // The kSine entries are parabolic arcs, not true sines: entry 1 is -0.4375, where a sine would
    // give about -0.383.
    const Case cases[] = {
        {Cycle::kBi, {-1, 1}},
        {Cycle::kTri, {-1, 0, 1}},
        {Cycle::kSwap, {0, 0.234375f, -0.4375f, 0.609375f, -0.75f, 0.859375f, -0.875f, 0.984375f, -0.875f, 0.984375f,
                        -0.875f, 0.859375f, -0.75f, 0.609375f, -0.4375f, 0.234375f}},
        {Cycle::kSine, {0, -0.4375f, -0.75f, -0.9375f, -1, -0.9375f, -0.75f, -0.4375f, 0, 0.4375f, 0.75f, 0.9375f, 1,
                        0.9375f, 0.75f, 0.4375f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        CycleRig rig;
        rig.Put(2, c.shape, 0.5f, -0.7f);
        const size_t n = c.pattern.size();
        // Two outputs per entry make 4n + 1 outputs two full rounds and the first entry again, so
        // the wrap is crossed twice.
        const std::vector<float> out = rig.Grains(2, int(4 * n + 1));
        for (size_t k = 0; k < out.size(); ++k)
        {
            // For kTri, k = 5 gives j = 2: halfway from the last entry, 1, to the first, -1, so 0
            // is expected.
            const size_t j = (k / 2) % n;
            const float a = c.pattern[j], b = c.pattern[(j + 1) % n];
            const float expected = (k % 2 ? 0.5f * (a + b) : a) * -0.49f;
            ASSERT_NEAR(out[k], expected, 1e-6f) << k;
        }
    }
}
} // namespace

// An engine opened on a worker (content preparation) beside the program's own: the first sets of
// the process fill the tables once, and random cycles built on both threads at once each take
// a start of their own within the table.
TEST(FerriskCycle, ConcurrentSetsOnTwoThreadsBuildRandomCycles)
{
    CycleSet::st_init = false; // as in a fresh process
    ZoveTest::Patch a, b;
    // Each thread has its own patch and set, so the static tables and the choice of random starts
    // are what the two share.
    auto work = [](ZoveTest::Patch& patch, std::vector<u32>& starts)
    {
        CycleSet* set = new (Heap()) CycleSet(patch.AddDevice().GetOwnAccess(), 10);
        for (u32 i = 0; i < 60; ++i)
        {
            Cycle c;
            c.enabled = true;
            c.shape = Cycle::kRandom;
            c.SetAmount(1.0f);
            Zove::Transaction transaction(*patch.network, Strova::MakeView(L"Edit"));
            set->Set(transaction, i % 10, c);
        }
        for (const CycleSet::Reader& r : *set->GetReaders().GetCurrent())
            starts.push_back(r.start);
    };
    std::vector<u32> mine, theirs;
    std::thread other(work, std::ref(b), std::ref(theirs));
    work(a, mine);
    // `theirs` is written by the other thread and may be read only after the join.
    other.join();
    EXPECT_TRUE(CycleSet::st_init);
    for (const std::vector<u32>* starts : {&mine, &theirs})
    {
        ASSERT_EQ(starts->size(), 10u);
        for (u32 s : *starts)
            EXPECT_EQ(s % 32, (*starts)[0] % 32) << "starts stay on the table's 32-entry steps";
    }
}
