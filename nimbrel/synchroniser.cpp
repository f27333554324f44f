/*
 * Runs a back end's table fill on a worker thread and completes it on the main thread. The
 * database owns the synchroniser from construction on, and a clock polls the task: while it is
 * busy the progress goes to the database's activity, afterwards OnComplete runs and the
 * synchroniser is removed. Abort takes the other way out, stopping the clock so that OnComplete is
 * not reached.
 */
#include "nimbrel/synchroniser.h"

namespace Nimbrel
{
const ObjectClass Synchroniser::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Synchroniser>::value,
                                            "Nimbrel::Synchroniser", Key("Nimbrel::Synchroniser")};

Synchroniser::Synchroniser(Database& database, Table& table) : m_database(database), m_table(&table)
{
    m_class = &kObjectType;
    // The clock already runs here and OnClock uses m_task, so Start has to follow before the next
    // UI tick.
    m_clock.Start_(this, &Synchroniser::OnClock);
    Reference<Object> self(this);
    database.OnStoreObject(Database::Private::AddressOf<Synchroniser>(), std::move(self));
}

Synchroniser::~Synchroniser()
{
    m_abort.store(1);
    m_clock.Stop();
    // The last reference to a running task joins its thread.
    m_task = Reference<System::Task>();
}

void Synchroniser::Start()
{
    m_progress.store(0);
    // The flag starts out as 1 and must be cleared before the task exists, or the worker could see
    // it and return at once.
    m_abort.store(0);
    m_task = System::Task::Create([this](const System::Task::RunFlagStruct&) { ProcessBG(*this); },
                                  System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
}

Synchroniser* Synchroniser::Find(const Database& database)
{
    Object* found = nullptr;
    database.OnQueryObject(Database::Private::AddressOf<Synchroniser>(), found);
    return found && found->Is<Synchroniser>() ? static_cast<Synchroniser*>(found) : nullptr;
}

void Synchroniser::ProcessBG(Synchroniser& synchroniser)
{
    synchroniser.OnProcessBG(synchroniser.m_database, *synchroniser.m_table, synchroniser.m_progress,
                             synchroniser.m_abort);
}

void Synchroniser::OnClock(void* context)
{
    Synchroniser& self = *static_cast<Synchroniser*>(context);
    if (self.m_task->IsBusy())
    {
        if (Database::Activity* activity = self.m_database.GetActivity()) activity->SetProgress(self.GetProgress());
        return;
    }
    // Stopped before OnComplete, so that no further tick can complete the same work twice.
    self.m_clock.Stop();
    self.m_task = Reference<System::Task>();
    Database& database = self.m_database;
    self.OnComplete(database, *self.m_table);
    database.OnRemoveObject(Database::Private::AddressOf<Database::Activity>());
    // Normally the last reference: nothing may touch the synchroniser after this.
    database.OnRemoveObject(Database::Private::AddressOf<Synchroniser>());
}

void Synchroniser::Abort(Database& database)
{
    Synchroniser* found = Find(database);
    if (!found) return;
    // The database may hold the last reference; this one keeps the object alive until the worker
    // has finished with it.
    Reference<Synchroniser> hold(found);
    database.OnRemoveObject(Database::Private::AddressOf<Synchroniser>());
    found->m_clock.Stop();
    // Has to come before Wait, which would otherwise last until the whole table is filled.
    found->m_abort.store(1);
    found->m_task->Wait();
}
} // namespace Nimbrel
