#pragma once
#include <csignal>
#include <sys/resource.h>

namespace Testing
{
// No file this process writes may grow past bytes, as on a full disk, until Lift or the end of
// the scope: a write past it fails (SIGXFSZ is ignored meanwhile) instead of ending the process.
// For a test alone in its process, as ctest runs each one.
class FileSizeCap
{
public:
    explicit FileSizeCap(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &m_limit);
        m_was = m_limit.rlim_cur;
        m_limit.rlim_cur = bytes;
        m_capped = setrlimit(RLIMIT_FSIZE, &m_limit) == 0;
    }
    ~FileSizeCap() { Lift(); }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

    bool IsCapped() const { return m_capped; }
    void Lift()
    {
        if (m_lifted) return;
        m_lifted = true;
        m_limit.rlim_cur = m_was;
        setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    void (*m_signal)(int);
    rlimit m_limit{};
    rlim_t m_was = 0;
    bool m_capped = false;
    bool m_lifted = false;
};
} // namespace Testing
