#pragma once
#include "quib/clock.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/the.h"
#include "strova/system/tasks/task.h"

namespace Quib
{
// One-off background jobs: the work runs on a thread of its own, and its completion is
// called on the main thread at the first UI-clock tick after the work returned. Whoever
// wants the completion keeps a reference to the job until then; a job that only the pool
// still holds retires silently. Main thread only, apart from the work functions.
class ThreadPool : public Singleton<ThreadPool>
{
public:
    static const ObjectClass kObjectType;
    using Work = FnOfType<bool(const System::Task::RunFlagStruct&, float&)>;
    using Completion = FnOfType<void(bool)>;

    class Job : public Object
    {
    public:
        static const ObjectClass kObjectType;

        Job();
        // Waits for the worker.
        ~Job() override;

        // Written by the work function; exact once the job is no longer busy.
        float GetProgress() const { return m_progress; }
        bool GetResult() const { return m_result; }
        bool IsBusy() const { return m_task->IsBusy(); }

    private:
        friend class ThreadPool;
        Completion m_completion;
        float m_progress = 0;
        bool m_result = false;
        Reference<System::Task> m_task;
    };

    ThreadPool();
    ~ThreadPool() override;

    Reference<Job> CreateJob(const Work& work, const Completion& completion);
    // Clears the job's run flag; it completes as usual once the work has returned.
    static void AbortJob(Job& job);
    // Clears every listed job's run flag and waits until each work function has returned; the
    // completions follow at the next tick as usual. For owners of what the work uses, before
    // they let it go.
    void StopJobs();

    u32 GetJobCount() const { return m_jobs.GetSize(); }
    bool IsTicking() const { return m_clock.IsRunning(); }

private:
    static void OnClock(void* pool);

    // Newest first.
    Array<Reference<Job>> m_jobs;
    Clock m_clock;
};
} // namespace Quib
