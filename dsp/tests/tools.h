#pragma once
#include "dsp/sample.h"

#include <string>
#include <vector>

namespace DspTest
{
// A fresh folder under the system's temporary folder, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell command line; its standard output in out, its exit status returned.
int Run(const std::string& command, std::string* out = nullptr);

// The tool's path, or a test failure naming the Debian package to install.
std::string RequireTool(const std::string& tool, const std::string& package);

// Debian's Python, which has numpy; the one on the path may not.
std::string Python();

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const void* data, std::size_t size);
std::vector<float> ReadFloats(const std::string& path);
std::string SourceDir();

Strova::Array<wchar_t> WidePath(const std::string& path);
// Loads a file straight through the loading constructor, as the pool would for that path.
Strova::Reference<DSP::Sample> LoadFile(const std::string& path);
} // namespace DspTest
