#include "tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace DspTest
{
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dsp-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

int Run(const std::string& command, std::string* out)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out) out->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RequireTool(const std::string& tool, const std::string& package)
{
    std::string path;
    if (Run("command -v " + tool + " 2>/dev/null", &path) != 0 || path.empty())
    {
        ADD_FAILURE() << tool << " is missing: install the Debian package " << package << " (scripts/setup)";
        return tool;
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

std::string Python()
{
    const std::string python = "/usr/bin/python3";
    if (Run(python + " -c 'import numpy' 2>/dev/null") != 0)
        ADD_FAILURE() << "Debian's python3 with numpy is missing: install python3-numpy (scripts/setup)";
    return python;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<float> ReadFloats(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::string SourceDir()
{
    const char* dir = std::getenv("TESSALINE_SOURCE_DIR");
    return dir ? dir : TESSALINE_SOURCE_DIR;
}
Strova::Array<wchar_t> WidePath(const std::string& path)
{
    Strova::Array<wchar_t> wide;
    for (char c : path)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

Strova::Reference<DSP::Sample> LoadFile(const std::string& path)
{
    DSP::Sample::Token token;
    token.path = WidePath(path);
    token.resolvedPath = token.path;
    Strova::Reference<Strova::System::File> file =
        Strova::System::File::CreateRead(token.path.GetView(), false);
    EXPECT_TRUE(file->Status()) << path;
    const Strova::u64 size = file->GetSize();
    Strova::File::InStream stream(std::move(file), size);
    return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
}
} // namespace DspTest
