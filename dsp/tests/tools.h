#pragma once
#include "dsp/sample.h"
#include "testing/tool_runner.h"

#include <string>
#include <vector>

namespace DspTest
{
std::vector<float> ReadFloats(const std::string& path);
std::string SourceDir();

Strova::Array<wchar_t> WidePath(const std::string& path);
// Loads a file straight through the loading constructor, as the pool would for that path.
Strova::Reference<DSP::Sample> LoadFile(const std::string& path);
} // namespace DspTest
