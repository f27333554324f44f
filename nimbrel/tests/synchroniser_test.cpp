/*
 * Checks that a synchroniser fills a temporary table on a worker thread and that its result
 * reaches the database only on a later tick, once, or not at all after an abort. Start launches a
 * Filler, whose worker reports a progress of 0.5 and then stands at a gate the test can open;
 * waiting for that 0.5 tells a test that the worker has added its records. Filler's statics carry
 * the outcome back, and Start sets returned and owner before the worker runs.
 */
#include "nimbrel/synchroniser.h"
#include "nimbrel/tests/nimbrel_fixture.h"
#include "strova/system/base/thread.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace NimbrelTest
{
namespace
{
using namespace Nimbrel;
using SynchroniserConcurrent = NimbrelFixture;

// Adds records until it has its count, then waits at the gate; stops as soon as abort is set.
class Filler final : public Synchroniser
{
public:
    Filler(Database& database, Table& table, u32 records, std::atomic<bool>& gate)
        : Synchroniser(database, table), m_records(records), m_gate(gate)
    {
    }
    void OnProcessBG(Database&, Table& table, std::atomic<float>& progress, const std::atomic<u32>& abort) override
    {
        for (u32 i = 0; i < m_records; ++i)
            table.AddRecord();
        progress.store(0.5f);
        while (!m_gate.load() && abort.load() == 0)
            System::SuspendThread(1);
        // Aborted, it returns only once its owner waits for its thread: an abort or a release
        // that went on without waiting would find it still running.
        if (abort.load())
        {
            // Joining gets the thread that called Start and this worker's own id: the worker
            // lingers until the first waits for the second.
            const pid_t self = gettid();
            Testing::StepUntil([] { System::SuspendThread(1); },
                               [&] { return Testing::Joining(owner, self); });
        }
        returned.store(true);
    }
    // Swaps the finished rows into the database. completed is a plain int because completion runs
    // on the test's ticks, not on the worker.
    void OnComplete(Database& database, Table& table) override
    {
        ++completed;
        database.SwapContent(table);
    }

    // Static, so that a test can still read them when the database has let go of its filler.
    static inline std::atomic<bool> returned{false};
    static inline std::atomic<pid_t> owner{0};
    static inline int completed = 0;

private:
    u32 m_records;
    std::atomic<bool>& m_gate;
};

Filler& Start(Database& database, u32 records, std::atomic<bool>& gate)
{
    // The old worker has to be gone before returned is cleared below, since it sets the same flag
    // as it ends.
    Synchroniser::Abort(database);
    Reference<Quib::Database::Table> temporary = database.GetTable().CreateTemporary(false);
    Filler* filler = new (*Strova::Detail::kStandardAllocator) Filler(database, *temporary, records, gate);
    Reference<Filler> hold(filler);
    Filler::returned.store(false);
    Filler::owner.store(gettid());
    filler->Start();
    database.StartActivity(kSynchronising, true);
    return *filler;
}

TEST_F(SynchroniserConcurrent, OneCompletionOnTheTickAfterTheWorkerReturned)
{
    Open();
    Reference<TestDB> database = RetrieveTest(1);
    Filler::completed = 0;
    std::atomic<bool> gate{false};
    // The threads that exist now; what appears after Start is taken for the worker.
    const std::set<pid_t> before = Testing::Threads();
    Start(*database, 3, gate);
    const std::set<pid_t> worker = Testing::StartedSince(before);
    EXPECT_TRUE(database->IsBusy());
    ASSERT_TRUE(TickUntil([&] { return database->GetActivity()->progress == 0.5f; })) << "progress follows the worker";
    database->Synchronise();
    EXPECT_EQ(TestDB::synchronised[1], 1) << "a busy database does not synchronise";
    EXPECT_EQ(database->GetTable().GetRecordCount(), 0u);

    gate.store(true);
    // Waiting for the thread to end makes no tick, so the work is done while completion is still
    // due.
    ASSERT_TRUE(Testing::Ended(worker));
    EXPECT_TRUE(Filler::returned.load());
    EXPECT_EQ(Filler::completed, 0) << "completion waits for the clock";
    ASSERT_TRUE(TickUntil([&] { return Filler::completed > 0; }));
    Tick(3);
    EXPECT_EQ(Filler::completed, 1);
    EXPECT_EQ(database->GetTable().GetRecordCount(), 3u);
    EXPECT_EQ(database->GetActivity(), nullptr);
    EXPECT_EQ(Synchroniser::Find(*database), nullptr);
    database->Synchronise();
    EXPECT_EQ(TestDB::synchronised[1], 2) << "synchronising works again";
}

TEST_F(SynchroniserConcurrent, SecondStartAbortsTheFirstAndDiscardsItsTable)
{
    Open();
    Reference<TestDB> database = RetrieveTest(1);
    Filler::completed = 0;
    std::atomic<bool> first{false}, second{false};
    Start(*database, 5, first);
    ASSERT_TRUE(TickUntil([&] { return database->GetActivity()->progress == 0.5f; }));
    // The first gate stays shut, so only the abort inside Start can free the first worker; 5 and 2
    // records tell whose table was applied.
    Filler& replacement = Start(*database, 2, second);
    EXPECT_EQ(Synchroniser::Find(*database), &replacement) << "one synchroniser at a time";
    second.store(true);
    ASSERT_TRUE(TickUntil([&] { return Filler::completed > 0; }));
    Tick(2);
    EXPECT_EQ(Filler::completed, 1);
    EXPECT_EQ(database->GetTable().GetRecordCount(), 2u) << "the first table was never applied";
}

TEST_F(SynchroniserConcurrent, AbortWaitsForTheWorkerAndAppliesNothing)
{
    Open();
    Reference<TestDB> database = RetrieveTest(1);
    Filler::completed = 0;
    std::atomic<bool> gate{false};
    Start(*database, 4, gate);
    ASSERT_TRUE(TickUntil([&] { return database->GetActivity()->progress == 0.5f; }));
    Synchroniser::Abort(*database);
    EXPECT_TRUE(Filler::returned.load()) << "Abort returns after the worker";
    EXPECT_FALSE(database->IsBusy());
    Tick(3);
    EXPECT_EQ(Filler::completed, 0);
    EXPECT_EQ(database->GetTable().GetRecordCount(), 0u);
    EXPECT_NE(database->GetActivity(), nullptr) << "the activity is left for the caller";
    // A second abort finds no synchroniser and has to return without waiting.
    Synchroniser::Abort(*database);
}

TEST_F(SynchroniserConcurrent, ReleasingABusyDatabaseWaitsForItsWorker)
{
    Open();
    Reference<TestDB> database = RetrieveTest(1);
    std::atomic<bool> gate{false};
    Start(*database, 1, gate);
    // The gate is never opened: dropping the last reference lets the tick purge the database,
    // which has to abort the worker and wait for it.
    database = Reference<TestDB>();
    Tick();
    EXPECT_EQ(session->Search(kTestDomain, Key(1u)), nullptr);
    EXPECT_TRUE(Filler::returned.load());
}
} // namespace
} // namespace NimbrelTest
