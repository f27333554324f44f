#pragma once
#include <string>
#include <string_view>

namespace Testing
{
struct PythonRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs Debian's python3 (the one with the distribution's modules) on the script, with the
// input on its standard input; no shell is involved. A missing interpreter shows as a
// status other than 0 and a message in err.
PythonRun RunPython(const std::string& script, std::string_view input);
} // namespace Testing
