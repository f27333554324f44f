#pragma once
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Testing
{
// The process locale a host or desktop sets (setlocale(LC_ALL, "") under LANG=de_DE.UTF-8),
// for the span of one test; the one before comes back after. A locale the system lacks ends the
// test program rather than let the test pass in the C locale: scripts/setup generates the ones
// tests use.
class UserLocale
{
public:
    explicit UserLocale(const char* name = "de_DE.UTF-8")
    {
        const char* before = std::setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        if (!std::setlocale(LC_ALL, name))
        {
            std::fprintf(stderr, "locale %s is missing: run scripts/setup (or localedef)\n", name);
            std::abort();
        }
    }
    ~UserLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

private:
    std::string m_before;
};
} // namespace Testing
