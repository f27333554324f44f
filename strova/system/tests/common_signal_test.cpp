/*
 * Checks how a signal and its callbacks share their lifetimes: the order of calls, callbacks
 * released or added while a pass runs, a signal destroyed before its callbacks, and a function
 * that throws. The functions reach their test's state through the data pointer given to Create.
 * That state both records the calls and holds the references that keep the callbacks attached, so
 * a function can detach a callback by clearing a field.
 */
#include "strova/system/common_signal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Strova;
using System::Common::Callback;
using System::Common::Signal;

namespace
{
struct Log
{
    std::string order;
    Reference<Callback> a, b, c;
    bool dropB = false, dropSelfA = false;
};

void CallA(void* data)
{
    auto* log = static_cast<Log*>(data);
    // Logged before the drops below, so a pass in which A releases itself still shows its letter.
    log->order += 'A';
    if (log->dropB) log->b = nullptr;
    if (log->dropSelfA) log->a = nullptr;
}
void CallB(void* data) { static_cast<Log*>(data)->order += 'B'; }
void CallC(void* data) { static_cast<Log*>(data)->order += 'C'; }
} // namespace

TEST(CommonSignal, NotifiesInOrderOfCreation)
{
    Signal empty;
    empty.Notify();
    EXPECT_EQ(empty.GetCount(), 0u);

    Signal signal;
    Log log;
    log.a = signal.Create(&log, &CallA);
    log.b = signal.Create(&log, &CallB);
    log.c = signal.Create(&log, &CallC);
    EXPECT_EQ(signal.GetCount(), 3u);
    signal.Notify();
    signal.Notify();
    EXPECT_EQ(log.order, "ABCABC");
}

TEST(CommonSignal, FunctionsMayReleaseLaterOrOwnCallbacks)
{
    Signal signal;
    Log log;
    log.a = signal.Create(&log, &CallA);
    log.b = signal.Create(&log, &CallB);
    log.c = signal.Create(&log, &CallC);
    log.dropB = true;
    signal.Notify();
    // B was released after the pass had begun but before its turn, so it must be skipped and C
    // still reached.
    EXPECT_EQ(log.order, "AC");
    EXPECT_EQ(signal.GetCount(), 2u);

    log.order.clear();
    log.dropSelfA = true;
    signal.Notify();
    EXPECT_EQ(log.order, "AC");
    EXPECT_EQ(signal.GetCount(), 1u);
    signal.Notify();
    // The log was not cleared after the last pass: "AC" from the pass in which A released itself,
    // then "C" from the only callback left.
    EXPECT_EQ(log.order, "ACC");
}

namespace
{
struct Appender
{
    Signal* signal;
    Reference<Callback> added;
    int calls = 0;
};
void Append(void* data)
{
    auto* appender = static_cast<Appender*>(data);
    // The first call sees 0 and adds a callback; the added one sees 1 and adds none. Without this
    // limit a pass that also runs new callbacks would not end.
    if (appender->calls++ == 0) appender->added = appender->signal->Create(data, &Append);
}
} // namespace

TEST(CommonSignal, CallbacksAddedDuringNotifyRunInTheSamePass)
{
    Signal signal;
    Appender appender{&signal, {}, 0};
    Reference<Callback> first = signal.Create(&appender, &Append);
    signal.Notify();
    EXPECT_EQ(appender.calls, 2);
    EXPECT_EQ(signal.GetCount(), 2u);
}

TEST(CommonSignal, DestroyedSignalLeavesCallbacksDetached)
{
    Log log;
    Reference<Callback> kept;
    Reference<Callback> other;
    Signal survivor;
    other = survivor.Create(&log, &CallB);
    {
        Signal signal;
        kept = signal.Create(&log, &CallA);
        Callback embedded(signal, &log, &CallC);
        signal.Notify();
        EXPECT_EQ(log.order, "AC");
        EXPECT_EQ(signal.GetCount(), 2u);
        // Destroying the embedded callback first detaches it.
    }
    EXPECT_EQ(kept->GetSignal(), nullptr);
    // The one count left is the reference in kept, so the destroyed signal holds no share of the
    // callback.
    EXPECT_EQ(kept->GetRetainCount(), 1u);
    kept = nullptr;
    EXPECT_EQ(survivor.GetCount(), 1u);
    log.order.clear();
    survivor.Notify();
    EXPECT_EQ(log.order, "B");
}

TEST(CommonSignal, AThrowingFunctionLeavesItsCallbackUnheld)
{
    Signal signal;
    Reference<Callback> held = signal.Create(nullptr, [](void*) { throw std::runtime_error("tick failed"); });
    const u32 count = held->GetRetainCount();
    EXPECT_THROW(signal.Notify(), std::runtime_error);
    // Compared with the count taken before the pass: a hold left behind by the exception would
    // keep the callback attached after the release below.
    EXPECT_EQ(held->GetRetainCount(), count);
    held = nullptr;
    EXPECT_EQ(signal.GetCount(), 0u) << "released, so detached";
}
