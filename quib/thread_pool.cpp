#include "quib/thread_pool.h"

#include "strova/system/base/atomic.h"

namespace Quib
{
const ObjectClass ThreadPool::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<ThreadPool>::value,
                                          "Quib::ThreadPool", Key("Quib::ThreadPool")};
const ObjectClass ThreadPool::Job::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<ThreadPool::Job>::value,
                                               "Quib::ThreadPool::Job", Key("Quib::ThreadPool::Job")};

ThreadPool::Job::Job() { m_class = &kObjectType; }

ThreadPool::Job::~Job()
{
    m_task->Wait();
    m_task = Reference<System::Task>();
}

ThreadPool::ThreadPool() { m_class = &kObjectType; }

ThreadPool::~ThreadPool()
{
    m_clock.Stop();
    // Jobs nobody else holds end here, each waiting for its worker; no completion follows.
    for (Reference<Job>& job : m_jobs)
        job->m_completion = Completion();
    m_jobs.Clear();
}

Reference<ThreadPool::Job> ThreadPool::CreateJob(const Work& work, const Completion& completion)
{
    m_clock.Start_(this, &ThreadPool::OnClock);
    Reference<Job> job(new (*Strova::Detail::kStandardAllocator) Job());
    job->m_completion = completion;
    Job* target = job.Get();
    job->m_task = System::Task::Create(
        [target, work](const System::Task::RunFlagStruct& run)
        {
            target->m_result = work(run, target->m_progress);
            System::SynchroniseThread();
        },
        System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
    m_jobs.Insert(0, Reference<Job>(job));
    return job;
}

void ThreadPool::AbortJob(Job& job) { job.m_task->Terminate(); }

void ThreadPool::StopJobs()
{
    // All are asked first, so ending many costs the longest wait, not their sum.
    for (Reference<Job>& job : m_jobs)
        job->m_task->Terminate();
    for (Reference<Job>& job : m_jobs)
        job->m_task->Wait();
}

void ThreadPool::OnClock(void* context)
{
    ThreadPool& pool = *static_cast<ThreadPool*>(context);
    // The pool may be released by a completion; it stays until the walk is done.
    Reference<ThreadPool> hold(&pool);
    for (u32 i = 0; i < pool.m_jobs.GetSize();)
    {
        Reference<Job> job = pool.m_jobs[i];
        if (job->m_task->IsBusy())
        {
            ++i;
            continue;
        }
        Completion completion;
        std::swap(completion, job->m_completion);
        // The list and this walk hold two references; a third is the owner's.
        if (job->GetRetainCount() >= 3) completion(job->m_result);
        // The completion may have changed the list; find the job again.
        for (u32 j = 0; j < pool.m_jobs.GetSize(); ++j)
        {
            if (pool.m_jobs[j].Get() == job.Get())
            {
                pool.m_jobs.Remove(j);
                if (j < i) --i;
                break;
            }
        }
    }
    if (pool.m_jobs.Empty()) pool.m_clock.Stop();
}
} // namespace Quib
