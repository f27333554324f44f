#include "strova/core/convert.h"
#include "strova/core/core.h"
#include "strova/core/queue.h"
#include "testing/patience.h"
#include "testing/test_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Strova;
using Testing::DeathRecord;
using Testing::TestObject;

namespace
{
using Slot = Reference<Object, false>;

Slot Make(DeathRecord& record, int value)
{
    return Slot(new (*Detail::kStandardAllocator) TestObject(record, value));
}

int ValueOf(const Slot& slot) { return static_cast<TestObject*>(slot.GetObject())->GetValue(); }
} // namespace

TEST(RingQueue, SlotsStartAndEndAsTheNullObject)
{
    const u32 before = Detail::gNullObject.GetRetainCount();
    {
        Queue<Slot, 16> queue;
        EXPECT_EQ(Detail::gNullObject.GetRetainCount(), before + 16);
        EXPECT_EQ(queue.GetWriteCount(), 0u);
        EXPECT_TRUE(queue.GetSlot(0).IsNull());
    }
    EXPECT_EQ(Detail::gNullObject.GetRetainCount(), before);

    Queue<Array<wchar_t>, 32> texts;
    EXPECT_EQ(texts.GetSlot(31).GetCapacity(), 16u);
}

TEST(RingQueue, ValuesArriveInOrderAndSlotsKeepTheReadersValue)
{
    DeathRecord record;
    Queue<Slot, 16> queue;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(queue.TryWrite(Make(record, i)));
    Slot holder;
    std::vector<int> seen;
    while (queue.Read(holder))
        seen.push_back(ValueOf(holder));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.GetReadCount(), queue.GetWriteCount());
    // The consumer holds the last value; slots 0 and 1 hold the values it held before.
    EXPECT_EQ(ValueOf(holder), 3);
    EXPECT_TRUE(queue.GetSlot(0).IsNull());
    EXPECT_EQ(ValueOf(queue.GetSlot(1)), 1);
    EXPECT_EQ(ValueOf(queue.GetSlot(2)), 2);
    EXPECT_EQ(record.deaths, 0);
    // Writing into slot 1 again drops value 1, on the producer's side.
    for (int i = 4; i <= 17; ++i)
        ASSERT_TRUE(queue.TryWrite(Make(record, i)));
    EXPECT_EQ(record.deaths, 0);
    EXPECT_TRUE(queue.TryWrite(Make(record, 18)));
    EXPECT_EQ(record.deaths, 1);
    while (queue.Read(holder))
    {
    }
    holder = Slot();
    EXPECT_EQ(record.deaths, 2);
}

TEST(RingQueue, FullQueueDropsTheNewValueAndKeepsTheOldest)
{
    DeathRecord record;
    Queue<Slot, 16> queue;
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(queue.TryWrite(Make(record, i)));
    EXPECT_FALSE(queue.TryWrite(Make(record, 99)));
    EXPECT_FALSE(queue.Write(Make(record, 100), [] { return false; }));
    EXPECT_EQ(record.deaths, 2);
    EXPECT_EQ(queue.GetWaiting(), 16u);
    Slot holder;
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(queue.Read(holder));
        EXPECT_EQ(ValueOf(holder), i);
    }
    EXPECT_FALSE(queue.Read(holder));
}

TEST(RingQueueConcurrent, WaitingProducerWaitsForTheConsumer)
{
    Queue<Array<wchar_t>, 16> queue;
    for (u32 i = 0; i < 16; ++i)
        ASSERT_TRUE(queue.TryWrite(ToWString(i)));
    std::atomic<bool> written{false};
    std::atomic<int> asked{0};
    std::thread producer(
        [&]
        {
            queue.Write(ToWString(16u),
                        [&]
                        {
                            ++asked;
                            return true;
                        });
            written = true;
        });
    // Asked twice, the producer has found the queue full after a wait of its own.
    EXPECT_TRUE(Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                                   [&] { return asked >= 2 || written; }));
    EXPECT_FALSE(written);
    Array<wchar_t> holder;
    ASSERT_TRUE(queue.Read(holder));
    producer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(queue.GetWaiting(), 16u);
}

TEST(RingQueueConcurrent, OneProducerOneConsumer)
{
    // Objects cross threads and die on either side; values arrive once each and in order.
    constexpr int kCount = 40000;
    DeathRecord record;
    {
        Queue<Slot, 16> queue;
        std::thread producer(
            [&]
            {
                for (int i = 0; i < kCount; ++i)
                {
                    Slot value = Make(record, i);
                    while (!queue.TryWrite(value))
                        std::this_thread::yield();
                }
            });
        Slot holder;
        int expected = 0;
        while (expected < kCount)
        {
            if (!queue.Read(holder))
            {
                std::this_thread::yield();
                continue;
            }
            ASSERT_EQ(ValueOf(holder), expected);
            ++expected;
        }
        producer.join();
    }
    EXPECT_EQ(record.deaths, kCount);

    // A producer that never waits: whatever it drops, nothing arrives twice or torn.
    Queue<Array<wchar_t>, 32> texts;
    std::atomic<bool> done{false};
    std::thread producer(
        [&]
        {
            for (u32 i = 0; i < 100000; ++i)
                texts.TryWrite(ToWString(i, 12));
            done = true;
        });
    Array<wchar_t> holder;
    s64 last = -1;
    u32 received = 0;
    while (!done || texts.GetWaiting() != 0)
    {
        if (!texts.Read(holder)) continue;
        ASSERT_EQ(holder.GetSize(), 12u);
        s64 value = ToInt(holder.GetView());
        ASSERT_GT(value, last);
        last = value;
        ++received;
    }
    producer.join();
    EXPECT_GT(received, 0u);
}
