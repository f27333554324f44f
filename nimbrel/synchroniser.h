#pragma once
#include "nimbrel/database.h"
#include "quib/clock.h"
#include "strova/system/tasks/task.h"

#include <atomic>

namespace Nimbrel
{
// Fills a temporary copy of a database's table on a worker and moves the result into the
// live table on the main thread at the first UI tick after the worker returned. A database
// has at most one; it is stored in the database, which holds it, and its presence makes the
// database busy. Back ends derive from it.
class Synchroniser : public Object
{
public:
    static const ObjectClass kObjectType;
    using Table = Quib::Database::Table;

    // Registers itself in the database; the caller aborts any earlier one first.
    Synchroniser(Database& database, Table& table);
    ~Synchroniser() override;

    // On the worker: fills the table, keeps progress (0 to 1) up to date and returns early
    // once abort is not 0.
    virtual void OnProcessBG(Database& database, Table& table, std::atomic<float>& progress,
                             const std::atomic<u32>& abort) = 0;
    // On the main thread once the worker has returned.
    virtual void OnComplete(Database& database, Table& table) = 0;

    // Starts the worker.
    void Start();
    // Stops and removes the database's synchroniser, waiting for its worker; its table is
    // dropped unapplied and the activity stays for the caller.
    static void Abort(Database& database);
    static Synchroniser* Find(const Database& database);
    static void ProcessBG(Synchroniser& synchroniser);
    static void OnClock(void* synchroniser);

    float GetProgress() const { return m_progress.load(std::memory_order_relaxed); }

protected:
    Database& m_database;
    Reference<Table> m_table;

private:
    Quib::Clock m_clock;
    std::atomic<float> m_progress{0};
    std::atomic<u32> m_abort{1};
    Reference<System::Task> m_task;
};
} // namespace Nimbrel
