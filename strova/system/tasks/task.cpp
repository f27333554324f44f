/*
 * Runs a function on a thread of its own. Create builds the task and starts the thread, whose body
 * calls the function and then clears the busy byte that IsBusy reads; Wait and the destructor both
 * join. Terminate only clears the run flag, so a function that does not poll it runs to its own
 * end. A null task that is never busy is kept in a static holder.
 */
#include "strova/system/base/atomic.h"
#include "strova/system/tasks/task.h"

#include "strova/system/null_object.h"
#include "strova/system/system_log.h"

#include <pthread.h>

#include <mutex>
#include <system_error>

namespace Strova::System
{
const ObjectClass Task::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Task>::value, "System::Task",
                                    Key("System::Task"));

namespace
{
class ThreadImpl final : public Task
{
public:
    explicit ThreadImpl(const Function& function) : m_function(function) {}

    // Joins without clearing the run flag: a function that loops until the flag clears needs
    // Terminate first, or this blocks for good.
    ~ThreadImpl() override { Join(); }

    bool IsBusy() const override { return Strova::System::AtomicLoad(m_busy, Strova::System::kAcquire) != 0; }
    void Wait() override { Join(); }
    void Terminate() override { Strova::System::AtomicStore(m_run.run, u8(0), Strova::System::kRelaxed); }

    void Start()
    {
        int error = pthread_create(&m_thread, nullptr, &ThreadImpl::Body, this);
        if (error != 0) throw std::system_error(error, std::generic_category(), "thread constructor failed");
        m_joinable = true;
    }

private:
    static void* Body(void* self)
    {
        auto* task = static_cast<ThreadImpl*>(self);
        try
        {
            task->m_function(task->m_run);
        }
        catch (...)
        {
            // The owner still has to see the task end; the error itself has nowhere to go.
            Detail::LogSystem("task function raised an exception");
        }
        // A full barrier: publishes everything the function stored to whoever reads IsBusy() false.
        Strova::System::AtomicStore(task->m_busy, u8(0), Strova::System::kSequential);
        return nullptr;
    }

    void Join()
    {
        // Several owners may wait at once; the thread is joined by exactly one of them.
        std::lock_guard<std::mutex> lock(m_joinGuard);
        // A second waiter blocks on the guard until the join is over, then finds this false and
        // returns.
        if (m_joinable)
        {
            pthread_join(m_thread, nullptr);
            m_joinable = false;
        }
    }

    RunFlagStruct m_run;
    u8 m_busy = 1;
    Function m_function;
    pthread_t m_thread{};
    std::mutex m_joinGuard;
    bool m_joinable = false;
};

class NullTask final : public Task
{
public:
    bool IsBusy() const override { return false; }
    void Wait() override {}
    void Terminate() override {}
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullTask, Task> g_nullTask;
} // namespace

Reference<Task> Task::Create(const Function& function, Priority, Strova::Detail::Allocator& allocator)
{
    ThreadImpl* task = new (allocator) ThreadImpl(function);
    try
    {
        task->Start();
    }
    catch (...)
    {
        // m_joinable is still false after a failed start, so the destructor does not join a thread
        // that never existed.
        delete task;
        throw;
    }
    return Reference<Task>(task);
}
} // namespace Strova::System
