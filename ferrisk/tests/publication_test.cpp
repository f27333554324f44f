#include "ferrisk/cycle.h"
#include "ferrisk/modulator.h"
#include "module_support.h"
#include "testing/allocation_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Ferrisk::Cycle;
using Ferrisk::CycleSet;
using Ferrisk::Modulator;
using Ferrisk::ModulatorSet;
using Strova::u32;

// The audio thread steps cycles and plays lanes while the main thread keeps editing both sets:
// it allocates nothing, and every value it reads is one the main thread could have written.
TEST(FerriskPublication, ConcurrentEditsWhilePlaying)
{
    ZoveTest::Patch patch;
    ZoveTest::Device& device = patch.AddDevice();
    auto& heap = *Strova::Detail::kStandardAllocator;
    CycleSet& cycles = *new (heap) CycleSet(device.GetOwnAccess(), 10);
    ModulatorSet& rows = *new (heap) ModulatorSet(device.GetOwnAccess(), 21);

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<bool> badValue{false};
    std::thread audio(
        [&]
        {
            Testing::AllocationGuard guard;
            Strova::s64 tick = 0;
            while (!stop.load(std::memory_order_acquire))
            {
                {
                    DSP::ReferenceMT<CycleSet::Readers>::Read list(cycles.GetReaders());
                    cycles.IncrementReaders(*list);
                }
                rows.Tick(tick++);
                const float c = cycles.GetOutput(1), m = rows.GetOutput(4);
                // The random shape's table scales a 32-bit value by 4.6567e-10, so its extremes lie
                // a hair beyond 1 (2^31 x 4.6567e-10 = 1.0000187).
                if (!(c >= -1.00002f && c <= 1.00002f) || !(m == 0.0f || m == 0.5f || m == -0.5f)) badValue = true;
            }
            allocations = guard.GetCount();
        });

    for (int i = 0; i < 300; ++i)
    {
        Zove::Transaction transaction(*patch.network, Strova::MakeView(L"Edit"));
        Cycle c;
        c.SetShape(u32(i % 5));
        c.SetSpeed(float(i % 4) / 3.0f);
        c.SetAmount(i % 3 == 0 ? 0.0f : 1.0f);
        cycles.Set(transaction, 1, c);
        Modulator& m = *new (heap) Modulator();
        m.points.Retrieve(0) = 0.5f;
        m.points.Retrieve(i % 50 + 1) = -0.5f;
        m.enabled = i % 4 != 0;
        rows.Set(transaction, 4, m);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_FALSE(badValue.load());
    // Only what a reader could still hold remains listed: the current object.
    cycles.UpdateReaders();
    EXPECT_EQ(cycles.GetReaders().GetPublishedCount(), 1u);
}
