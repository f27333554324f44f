#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace Testing
{
ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder under " << pattern;
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

int RunTool(const std::string& line, std::string* output)
{
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> chunk;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) != 0;)
        if (output != nullptr) output->append(chunk.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectTool(const std::string& program, const std::string& package)
{
    if (RunTool("command -v " + program + " >/dev/null 2>&1") != 0)
        ADD_FAILURE() << program << " is missing: install the Debian package " << package << " (scripts/setup)";
}

void ExpectPythonModule(const std::string& module, const std::string& package)
{
    if (RunTool("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null") != 0)
        ADD_FAILURE() << "python3 cannot import " << module << ": install the Debian package " << package
                      << " (scripts/setup)";
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t count)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}
} // namespace Testing
