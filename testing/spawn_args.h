#pragma once
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace Testing
{
// The null-terminated pointer list posix_spawn takes; the strings must outlive it.
inline std::vector<char*> SpawnVector(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment with $DISPLAY set to `display`, or left out when it is empty.
inline std::vector<std::string> EnvironmentWithDisplay(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}
} // namespace Testing
