#pragma once

namespace Strova::Detail
{
// The innermost scoped value of type T on this thread (null when none is open).
template <class T, bool kThreadLocal = true, class Tag = void> struct ScopeOf
{
    struct ThreadLocalStatic
    {
        static inline thread_local T* value = nullptr;
    };

    explicit ScopeOf(T& value) : m_saved(ThreadLocalStatic::value) { ThreadLocalStatic::value = &value; }
    ~ScopeOf() { ThreadLocalStatic::value = m_saved; }
    ScopeOf(const ScopeOf&) = delete;
    ScopeOf& operator=(const ScopeOf&) = delete;

    static T* GetCurrent() { return ThreadLocalStatic::value; }

private:
    T* m_saved;
};
} // namespace Strova::Detail
