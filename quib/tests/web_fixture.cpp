/*
 * Runs a Python HTTPS server as a child process for a whole test suite and steers it through files
 * in a temporary folder. SetUpTestSuite makes the certificates, starts the server and learns its
 * port; SetUp then points the HTTP settings and a fresh library at it. Answer, AnswerRequest and
 * Stall write the files the server acts on, while RequestCount and RequestBody read what it saved.
 * The folder, process and port live in s_shared, so saved requests add up over the suite's tests.
 */
#include "quib/tests/web_fixture.h"

#include "quib/settings.h"
#include "quib/web_client.h"
#include "testing/spawn_args.h"
#include "testing/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace QuibTest
{
using namespace Strova;

struct WebFixture::Shared
{
    TempFolder folder;
    pid_t pid = -1;
    int port = 0;
    std::string ca;
};
WebFixture::Shared* WebFixture::s_shared = nullptr;

void WebFixture::SetUpTestSuite()
{
    // Set before anything can fail: after an early return the pid is -1 and the port 0, so SetUp
    // stops the test and TearDownTestSuite has nothing to kill.
    s_shared = new Shared();
    TempFolder& folder = s_shared->folder;
    std::filesystem::create_directories(folder.Native("server"));
    // A CA of this run and a server certificate it signs for 127.0.0.1.
    auto at = [&](const char* name) { return folder.Native(name); };
    const std::string san = "subjectAltName=IP:127.0.0.1";
    Testing::WriteWholeFile(at("san.txt"), san.data(), san.size());
    // The order counts, since the third step signs the second's request with the first's key.
    // -nodes leaves the keys without a passphrase, so nothing prompts.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("ca.key"), "-out", at("ca.pem"), "-days", "1", "-subj", "/CN=QuibTestCA"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
         "-CAcreateserial", "-out", at("server.pem"), "-days", "1", "-extfile", at("san.txt")},
    };
    for (const std::vector<std::string>& step : steps)
    {
        Testing::ToolRun run = Testing::RunProgram(step);
        if (run.status != 0)
        {
            ADD_FAILURE() << "openssl could not make the test certificates (scripts/setup installs openssl):\n"
                          << run.err;
            return;
        }
    }
    s_shared->ca = folder.Native("ca.pem");
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {"/usr/bin/python3", QUIB_WEB_SERVER, "--cert", folder.Native("server.pem"),
                                      "--key", folder.Native("server.key"), "--dir", folder.Native("server")};
    std::vector<char*> argv = Testing::SpawnVector(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    if (posix_spawn(&s_shared->pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s_shared->pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // If this copy of the write end stayed open, a server that died would give no end of file, and
    // the loop below would sit out its poll timeout.
    close(pipe[1]);
    std::string line;
    pollfd wait = {pipe[0], POLLIN, 0};
    char c;
    // The server's first line is its port: "43817" and a newline give 43817. If no byte comes
    // before a timeout or end of file, atoi gives 0 and the check below fails.
    while (s_shared->pid > 0 && poll(&wait, 1, 20000) == 1 && read(pipe[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(pipe[0]);
    s_shared->port = std::atoi(line.c_str());
    if (s_shared->port <= 0) ADD_FAILURE() << "the test server did not start: python3 is needed (scripts/setup)";
}

void WebFixture::TearDownTestSuite()
{
    // kill with a pid of -1 would signal every process this user may signal, hence the test.
    if (s_shared->pid > 0)
    {
        kill(s_shared->pid, SIGTERM);
        waitpid(s_shared->pid, nullptr, 0);
    }
    delete s_shared;
    s_shared = nullptr;
}

void WebFixture::SetUp()
{
    LibraryFixture::SetUp();
    ASSERT_GT(s_shared->port, 0);
    Platform::Http::Settings settings;
    settings.extraCaFile = s_shared->ca;
    Platform::Http::SetSettings(settings);
    Platform::Http::SetBackend(&Platform::Http::GetCurlBackend());
    // The server outlives single tests, so the reply and the stall switch left by the test before
    // are reset here, ahead of opening the library.
    Answer(200, Reply(0));
    Stall(false);
    library = OpenLibrary();
    UseServer(library->GetSettings());
}

void WebFixture::TearDown()
{
    // The library goes first, so that its running requests end while the backend is still
    // installed.
    library = Reference<Quib::Library>();
    Platform::Http::SetBackend(nullptr);
    Platform::Http::SetSettings(Platform::Http::Settings());
    Stall(false);
    LibraryFixture::TearDown();
}

std::string WebFixture::ServerFolder() const { return s_shared->folder.Native("server"); }

std::string WebFixture::CaFile() const { return s_shared->ca; }

std::string WebFixture::Host() const { return "127.0.0.1:" + std::to_string(s_shared->port); }

void WebFixture::UseServer(Data::Dynamic& settings) const
{
    const std::string host = Host();
    Quib::Detail::StoreTextSetting(settings, velmo::Detail::kServerSetting,
                                   ArrayViewOfType<const char>(host.data(), u32(host.size())));
    Quib::Detail::StoreTextSetting(settings, velmo::Detail::kAccountPathSetting, "api");
}

void WebFixture::Answer(unsigned status, const std::string& body)
{
    s_shared->folder.Write("server/status", std::to_string(status));
    s_shared->folder.Write("server/reply.bin", body);
}

void WebFixture::AnswerRequest(unsigned n, unsigned status, const std::string& body)
{
    s_shared->folder.Write("server/status-" + std::to_string(n), std::to_string(status));
    s_shared->folder.Write("server/reply-" + std::to_string(n) + ".bin", body);
}

void WebFixture::Stall(bool on)
{
    if (on)
        s_shared->folder.Write("server/stall", "");
    else
        std::filesystem::remove(s_shared->folder.Native("server/stall"));
}

unsigned WebFixture::RequestCount() const
{
    unsigned n = 0;
    while (std::filesystem::exists(s_shared->folder.Native("server/request-" + std::to_string(n + 1) + ".bin")))
        ++n;
    return n;
}

std::string WebFixture::RequestBody(unsigned n) const
{
    return s_shared->folder.Read("server/request-" + std::to_string(n) + ".bin");
}

// Copies the value in the machine's byte order: on a little-endian one U32(5) is 05 00 00 00.
std::string WebFixture::U32(u32 value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::string WebFixture::Chunk(u32 key, const std::string& bytes) { return U32(key) + U32(u32(bytes.size())) + bytes; }

// The header takes 12 bytes, and Chunk(9, "abc") adds 4 + 4 + 3 = 11. The count is the caller's
// word, not taken from the chunks, so a test can announce more than it sends.
std::string WebFixture::Reply(u32 result, const std::string& chunks, u32 count)
{
    return U32(velmo::Detail::kWebApi.value) + U32(result) + U32(count) + chunks;
}
} // namespace QuibTest
