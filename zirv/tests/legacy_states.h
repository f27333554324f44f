/*
 * Runs the Python generator with the sample path as its argument and parses its output,
 * whitespace-separated triples of name, version and hex digits, into byte vectors.
 */
#pragma once
// The older slicer states that legacy_states.py builds, by name.
#include "testing/tool_runner.h"
#include "testing/source_dir.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ZirvTest
{
struct LegacyStateBytes
{
    unsigned version = 0;
    std::vector<unsigned char> bytes;
};

// The zones of the states name the given sample path.
inline std::map<std::string, LegacyStateBytes> MakeLegacyStates(const std::string& samplePath)
{
    const auto file = Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/zirv/tests/legacy_states.py");
    const Testing::PythonRun run = Testing::RunPython(std::string(file.begin(), file.end()), {}, {samplePath});
    std::map<std::string, LegacyStateBytes> states;
    // A failed run yields an empty map, which callers must check for.
    if (run.status != 0) return states;
    std::istringstream lines(run.out);
    std::string name, hex;
    unsigned version;
    while (lines >> name >> version >> hex)
    {
        LegacyStateBytes& state = states[name];
        state.version = version;
        // Two digits make one byte, so "0a1f" gives 10 and 31; an odd last digit is dropped.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            state.bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return states;
}
} // namespace ZirvTest
