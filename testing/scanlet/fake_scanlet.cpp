// A stand-in for the plug-in validator: it runs no plug-in code. The plug-in file (or the
// file "scan" inside a bundle folder) says what to do on its first line, and the rest of it
// is what goes into the output file:
//   write  - the rest into the output, exit 0
//   fail   - the rest into the output, exit 2
//   crash  - the rest into the output, then abort
//   sleep  - sleep until terminated
//   deaf   - start a child that sleeps, ignore SIGTERM and sleep; "<plug-in path>.pids" gets
//            the child's pid and ours, one a line
//   none   - exit 0 without output
// Every run also keeps its argument, byte for byte, in "<plug-in path>.arg". A file without
// one of these commands is a real plug-in: with $TESSALINE_SCANLET_PROBE naming the probing
// validator, that one takes over (and nothing is written beside the plug-in).
#include "testing/scanlet/argument.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 3;
    const std::string argument = argv[1];
    const Testing::ScanletArgument fields(argument);
    const std::string& path = fields.path;
    const std::string& output = fields.output;
    struct stat info{};
    const bool bundle = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::ifstream in(bundle ? path + "/scan" : path, std::ios::binary);
    std::string command;
    std::getline(in, command);
    const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const char* probe = std::getenv("TESSALINE_SCANLET_PROBE");
    if (probe && command != "write" && command != "fail" && command != "crash" && command != "sleep" &&
        command != "deaf" && command != "none")
    {
        execl(probe, probe, argv[1], static_cast<char*>(nullptr));
        return 4;
    }
    std::ofstream(path + ".arg", std::ios::binary) << argument;
    if (command == "deaf")
    {
        signal(SIGTERM, SIG_IGN);
        const pid_t child = fork();
        if (child == 0)
            for (;;)
                pause();
        const std::string pids = path + ".pids";
        std::ofstream(pids + ".part") << child << "\n" << getpid() << "\n";
        std::rename((pids + ".part").c_str(), pids.c_str());
    }
    if (command == "sleep" || command == "deaf")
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
