/*
 * Passes bytes through a Python snippet by way of files in a temporary folder: input and script
 * are written out, the interpreter runs as a child, and the file it leaves is read back. A failed
 * run is recorded as a non-fatal test failure, so the caller still gets a vector.
 */
#include "python_tool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Testing
{
std::vector<unsigned char> RunPython(const std::string& script, const std::vector<unsigned char>& input)
{
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    // Process id and counter together keep parallel test processes, and calls within one, out of
    // each other's folders.
    fs::path folder = fs::temp_directory_path() /
                      ("strova-data-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(folder);
    fs::path in = folder / "in", out = folder / "out", code = folder / "script.py";
    // The unnamed stream closes at the end of the statement, so the child finds the complete
    // input.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    std::ofstream(code) << "import sys\ndata = open(sys.argv[1], 'rb').read()\n"
                        << script << "\nopen(sys.argv[2], 'wb').write(result)\n";
    std::string command =
        "/usr/bin/python3 " + code.string() + " " + in.string() + " " + out.string() + " 2>&1";
    std::string log;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            log.append(buffer, n);
        int status = ::pclose(pipe);
        EXPECT_EQ(status, 0)
            << "python3 failed (run scripts/setup: it installs python3-lzo and python3-lz4):\n"
            << log;
    }
    else
    {
        ADD_FAILURE() << "cannot run /usr/bin/python3: run scripts/setup";
    }
    // If the script stopped before its last line, this file is missing or empty and so is the
    // result.
    std::ifstream reader(out, std::ios::binary);
    std::vector<unsigned char> result((std::istreambuf_iterator<char>(reader)),
                                      std::istreambuf_iterator<char>());
    fs::remove_all(folder);
    return result;
}
} // namespace Testing
