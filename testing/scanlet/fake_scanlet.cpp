// A stand-in for the plug-in validator: it runs no plug-in code. The plug-in file (or the
// file "scan" inside a bundle folder) says what to do on its first line, and the rest of it
// is what goes into the output file:
//   write  - the rest into the output, exit 0
//   fail   - the rest into the output, exit 2
//   crash  - the rest into the output, then abort
//   sleep  - sleep until terminated
//   none   - exit 0 without output
// Every run also keeps its argument, byte for byte, in "<plug-in path>.arg".
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string Field(const std::string& argument, const std::string& name, const std::string& next)
{
    const std::size_t at = argument.find(name + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + name.size() + 1;
    const std::size_t to = next.empty() ? argument.size() : argument.find(";" + next + "=", from);
    return argument.substr(from, to == std::string::npos ? std::string::npos : to - from);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 3;
    const std::string argument = argv[1];
    const std::string path = Field(argument, "path", "output");
    const std::string output = Field(argument, "output", "debug");
    std::ofstream(path + ".arg", std::ios::binary) << argument;

    struct stat info{};
    const bool bundle = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::ifstream in(bundle ? path + "/scan" : path, std::ios::binary);
    std::string command;
    std::getline(in, command);
    const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (command == "sleep")
    {
        for (;;)
            pause();
    }
    if (command == "none") return 0;
    {
        std::ofstream out(output, std::ios::binary);
        out << rest;
    }
    if (command == "crash") std::abort();
    return command == "fail" ? 2 : 0;
}
