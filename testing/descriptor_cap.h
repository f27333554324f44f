#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>

namespace Testing
{
// Only `free` more files may be open at once in this process until Lift or the end of the scope:
// opens take the lowest free numbers, so the limit goes where that many below it are unused.
// For a test alone in its process, as ctest runs each one.
class DescriptorCap
{
public:
    explicit DescriptorCap(int free)
    {
        std::set<int> open;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
            open.insert(std::stoi(entry.path().filename().string()));
        int cap = 0;
        for (int left = free; left > 0; ++cap)
            left -= open.count(cap) == 0;
        getrlimit(RLIMIT_NOFILE, &m_limit);
        m_was = m_limit.rlim_cur;
        m_limit.rlim_cur = rlim_t(cap);
        m_capped = cap < int(m_was) && setrlimit(RLIMIT_NOFILE, &m_limit) == 0;
    }
    ~DescriptorCap() { Lift(); }
    DescriptorCap(const DescriptorCap&) = delete;
    DescriptorCap& operator=(const DescriptorCap&) = delete;

    bool IsCapped() const { return m_capped; }
    void Lift()
    {
        if (!m_capped) return;
        m_capped = false;
        m_limit.rlim_cur = m_was;
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit{};
    rlim_t m_was = 0;
    bool m_capped = false;
};
} // namespace Testing
