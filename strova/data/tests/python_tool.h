#pragma once
#include <string>
#include <vector>

namespace Testing
{
// Runs a script under Debian's python3 (the one with the distribution's modules), handing it
// the input bytes as a file named by argv[1]; the script writes its answer to argv[2].
// Fails the test, naming what to install, when the interpreter or a module is missing.
std::vector<unsigned char> RunPython(const std::string& script, const std::vector<unsigned char>& input);
} // namespace Testing
