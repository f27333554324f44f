#pragma once
// Running the real tools (sox, python3, ...) that tests ask what is right. No shell is
// involved: arguments reach the program as they are.
#include <string>
#include <string_view>
#include <vector>

namespace Testing
{
// Debian's python3, which has the distribution's modules; the one on the path may be a shim
// without them.
inline constexpr const char* kPython = "/usr/bin/python3";

struct ToolRun
{
    int status = -1; // exit status, or -1 when it did not start or did not exit
    std::string out;
    std::string err;
};
using PythonRun = ToolRun;

// Runs words[0] (looked up on the path unless it holds a slash) with the other words as its
// arguments, the input on its standard input.
ToolRun RunProgram(const std::vector<std::string>& words, std::string_view input = {});

// The line is split at blanks into words for RunProgram: no quoting, no redirection, no `&&`.
// Its standard output goes to output; what it wrote to standard error is shown when it fails.
int RunTool(const std::string& line, std::string* output = nullptr);

// Runs the script under kPython with the arguments, the input on its standard input.
PythonRun RunPython(const std::string& script, std::string_view input = {},
                    const std::vector<std::string>& arguments = {});
// What the script printed; the test fails with what python3 said when it does not succeed.
std::string PythonOutput(const std::string& script, std::string_view input = {});
// The numbers the script printed, separated by blanks (a model's values, in order).
std::vector<double> PythonNumbers(const std::string& script, std::string_view input = {});
// A text's ink as FreeType renders it: its left edge from the pen's start, its width, and its
// top and bottom from the baseline (down positive).
struct InkBox
{
    double left = 0, width = 0, top = 0, bottom = 0;
};
// Each text's ink rendered apart by python3-freetype in the face (a file) at the pixel size,
// smoothed or (mono) unsmoothed: the models screen tests read drawn labels against.
std::vector<InkBox> FreetypeInk(const std::string& face, int pixels, const std::vector<std::string>& texts,
                                bool mono = false);

// Fail the test, naming the Debian package to install, when the program is not on the path or
// kPython cannot import the module; true when it is there.
bool ExpectTool(const std::string& program, const std::string& package);
// The same check, giving the program's path (or the bare name when it is missing).
std::string ToolPath(const std::string& program, const std::string& package);
bool ExpectPythonModule(const std::string& module, const std::string& package);

std::vector<unsigned char> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const void* bytes, std::size_t count);
} // namespace Testing
