#pragma once
#include "testing/tool_runner.h"

#include <string>
#include <vector>

namespace DataTesting
{
// Runs a script that reads the input bytes as `data` and leaves its answer in `result`.
inline std::vector<unsigned char> RunPython(const std::string& script, const std::vector<unsigned char>& input)
{
    const std::string out = Testing::PythonOutput(
        "import sys\ndata = sys.stdin.buffer.read()\n" + script + "\nsys.stdout.buffer.write(result)\n",
        std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    return std::vector<unsigned char>(out.begin(), out.end());
}
} // namespace DataTesting
