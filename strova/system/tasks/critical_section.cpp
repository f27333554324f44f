/*
 * Wraps a recursive pthread mutex as the lock that Create places in the caller's allocator and
 * returns in a reference, next to a null lock, kept in a static holder, whose Enter and Leave do
 * nothing.
 */
#include "strova/system/tasks/critical_section.h"

#include "strova/system/null_object.h"

#include <pthread.h>

namespace Strova::System
{
namespace
{
class CriticalSectionImpl final : public CriticalSection
{
public:
    CriticalSectionImpl()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        // With the default type a holder that enters again may block on itself; the recursive type
        // counts entries instead.
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~CriticalSectionImpl() override { pthread_mutex_destroy(&m_mutex); }

    void Enter() override { pthread_mutex_lock(&m_mutex); }
    void Leave() override { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

class NullCriticalSection final : public CriticalSection
{
public:
    void Enter() override {}
    void Leave() override {}
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullCriticalSection, CriticalSection> g_nullCriticalSection;
} // namespace

Reference<CriticalSection> CriticalSection::Create(Strova::Detail::Allocator& allocator)
{
    return Reference<CriticalSection>(new (allocator) CriticalSectionImpl());
}
} // namespace Strova::System
