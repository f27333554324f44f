// A 64 MiB download over HTTPS from the test content server through the transfer path the
// download manager uses (velmo::Detail::Http::Get with no whole-exchange limit, into a file),
// beside `curl -o` of the same URL. Both verify the server against a CA made for the run.
#include "platform/http/http.h"
#include "quib/web_client.h"
#include "strova/core/convert.h"
#include "testing/bench_ratio.h"
#include "testing/spawn_args.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// POSIX leaves this declaration to the program; both spawn calls pass it so that children inherit
// the environment of the benchmark.
extern char** environ;

using namespace Strova;

namespace
{
constexpr u32 kSize = 64u << 20;
// An absolute path, because the server starts through posix_spawn, which does not search the PATH
// as the posix_spawnp in Run does.
constexpr const char* kPython = "/usr/bin/python3";

// Runs the program found on the path, its output dropped; its exit status, or -1.
int Run(std::vector<std::string> words)
{
    std::vector<char*> argv = Testing::SpawnVector(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are the child's output and error streams; left open, the messages of
    // openssl and curl would mix with the benchmark's table.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status, so it gives -1 like one that never started;
    // callers need only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Server
{
    std::string folder, ca, host;
    pid_t pid = -1;

    Server()
    {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/quib-bench-XXXXXX";
        folder = std::string(mkdtemp(name) ? name : "/tmp") + "/";
        std::filesystem::create_directories(folder + "server/files");
        const std::string san = folder + "san.txt";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // openssl reads it. Both clients connect by address, which the certificate must therefore
        // list as an IP entry.
        std::ofstream(san) << "subjectAltName=IP:127.0.0.1";
        // The order matters: the first step makes the CA, the second the server's key and signing
        // request, and the third signs that request with the CA's key.
        const std::vector<std::vector<std::string>> steps = {
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             folder + "ca.key", "-out", folder + "ca.pem", "-days", "1", "-subj", "/CN=QuibBenchCA"},
            {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             folder + "server.key", "-out", folder + "server.csr", "-subj", "/CN=127.0.0.1"},
            {"openssl", "x509", "-req", "-in", folder + "server.csr", "-CA", folder + "ca.pem", "-CAkey", folder + "ca.key",
             "-CAcreateserial", "-out", folder + "server.pem", "-days", "1", "-extfile", san},
        };
        for (auto step : steps)
            if (Run(step) != 0)
            {
                std::fprintf(stderr, "openssl could not make the certificates (scripts/setup installs openssl)\n");
                std::exit(1);
            }
        ca = folder + "ca.pem";
        {
            // The inner scope closes the stream, and so flushes the whole file, before the server
            // starts.
            std::ofstream out(folder + "server/files/big.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            u32 state = 1;
            for (u32 m = 0; m < kSize >> 20; ++m)
            {
                // The state runs on from block to block, so the 64 blocks of 1 MiB are not copies
                // of one another. The top byte of the 32-bit state is taken: the first state is
                // 1015568748, which gives the byte 60.
                for (char& c : block)
                    c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
                out << block;
            }
        }
        int pipe[2];
        // Close-on-exec keeps both pipe ends out of the server; the copy that dup2 makes as its
        // descriptor 1 stays open there.
        if (pipe2(pipe, O_CLOEXEC) != 0) std::exit(1);
        std::vector<std::string> words = {kPython, QUIB_WEB_SERVER, "--cert", folder + "server.pem",
                                          "--key", folder + "server.key", "--dir", folder + "server", "--lifetime", "1800"};
        std::vector<char*> argv = Testing::SpawnVector(words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // With this copy open, a server that dies early would never show as end of file, and the
        // loop below would sit out its timeout.
        close(pipe[1]);
        std::string line;
        pollfd wait = {pipe[0], POLLIN, 0};
        char c;
        // Reads byte by byte up to the first newline. The 20 seconds apply to each wait, not to
        // the whole line; end of file, an error or a timeout ends the loop too.
        while (pid > 0 && poll(&wait, 1, 20000) == 1 && read(pipe[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipe[0]);
        // The line is the port number. A server that failed to start or printed nothing leaves it
        // empty, which atoi turns into 0, so those failures end here as well.
        if (std::atoi(line.c_str()) <= 0)
        {
            std::fprintf(stderr, "the content server did not start: python3 is needed (scripts/setup)\n");
            std::exit(1);
        }
        host = "127.0.0.1:" + line;
        Platform::Http::Settings settings;
        settings.extraCaFile = ca;
        Platform::Http::SetSettings(settings);
        Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
    }
    ~Server()
    {
        // The test matters because kill with -1 would signal every process this user may signal.
        // Waiting afterwards makes sure the server has ended before its folder goes.
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(folder);
    }
};

Server& TheServer()
{
    // Built on the first call, by whichever benchmark runs first. Both call it ahead of their
    // loops, so certificates, test file and server start are not timed. The destructor runs after
    // main returns.
    static Server server;
    return server;
}

void Download_Ours(benchmark::State& state)
{
    Server& server = TheServer();
    const std::string path = server.folder + "ours.bin";
    const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(path.data(), u32(path.size())));
    for (auto _ : state)
    {
        std::filesystem::remove(path);
        Reference<System::File> file = System::File::CreateWrite(wide.GetView(), false);
        File::OutStream out(file, 0);
        velmo::Detail::Http http(true, ArrayViewOfType<const char>(server.host.data(), u32(server.host.size())),
                                 "big.bin");
        velmo::Detail::Progress progress{0u, 0u};
        velmo::Detail::RunFlag run;
        run.run = 1;
        const u32 status = http.Get(out, 0, velmo::Detail::Http::kWhole, progress, run, velmo::Detail::Http::kNoLimit);
        // The status alone is not enough: a body that breaks off after a 200 shows only in the
        // byte count.
        if (status != 200 || out.written != kSize) state.SkipWithError("the download did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}

void Download_Curl(benchmark::State& state)
{
    Server& server = TheServer();
    const std::string path = server.folder + "curl.bin";
    for (auto _ : state)
    {
        std::filesystem::remove(path);
        // Starting the curl process is part of the measured time. Without its fail option curl
        // exits with 0 on an HTTP error page too, so the size is compared as well; it is read only
        // after exit 0, since file_size throws for a missing file.
        const int status = Run({"curl", "-s", "--cacert", server.ca, "-o", path, "https://" + server.host + "/big.bin"});
        if (status != 0 || std::filesystem::file_size(path) != kSize)
            state.SkipWithError("curl failed (scripts/setup installs curl)");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize);
}
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    Testing::Alternate({{"Download_Ours", &Download_Ours, {64}}, {"Download_Curl", &Download_Curl, {64}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->Iterations(2); });
    return Testing::RunWithRatios(argc, argv);
}
