#pragma once
// Running the real tools (sox, python3) that tests ask what is right, in a scratch folder.
#include <string>
#include <vector>

namespace Testing
{
// A new folder under the temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix = "tessaline");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs a shell line; what it prints goes to output, its exit status (or -1) comes back.
int RunTool(const std::string& line, std::string* output = nullptr);
// Fails the test, naming the Debian package, when the program is not on the path.
void ExpectTool(const std::string& program, const std::string& package);
// Fails the test, naming the package, when Debian's python3 cannot import the module.
void ExpectPythonModule(const std::string& module, const std::string& package);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t count);
} // namespace Testing
