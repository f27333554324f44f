/*
 * Steps the virtual clock from fire time to fire time.
 */
#include "platform/runloop/fake.h"

namespace Platform::Runloop
{
void FakeLoop::Advance(double ms)
{
    double target = m_now + ms;
    for (;;)
    {
        FireDueTimers(m_now);
        if (IsStopping()) return;
        double next = GetNextFireTime();
        // Infinity, when no timer is left, ends the advance too.
        if (next > target) break;
        m_now = next;
    }
    m_now = target;
}
} // namespace Platform::Runloop
