#pragma once
// Runs a Python 3 script over an input and returns what it printed: Python says what the
// right answer is for conversions and text routines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Testing
{
inline std::string RunPython(const std::string& script, const std::string& input)
{
    char folder[] = "/tmp/strova-python-XXXXXX";
    if (!mkdtemp(folder))
    {
        ADD_FAILURE() << "cannot make a temporary folder";
        return {};
    }
    const std::string base(folder);
    std::ofstream(base + "/script.py") << script;
    std::ofstream(base + "/input", std::ios::binary) << input;
    const std::string command = "python3 " + base + "/script.py < " + base + "/input > " + base + "/output";
    const int status = std::system(command.c_str());
    std::ostringstream output;
    output << std::ifstream(base + "/output", std::ios::binary).rdbuf();
    std::system(("rm -rf " + base).c_str());
    if (status != 0)
        ADD_FAILURE() << "python3 failed (status " << status << "); install python3 (scripts/setup)";
    return output.str();
}

inline std::string ToHex(const void* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i)
    {
        unsigned b = static_cast<const unsigned char*>(data)[i];
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
} // namespace Testing
