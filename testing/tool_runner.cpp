/*
 * Starts programs without a shell and collects their output and exit status. RunProgram does the
 * work: RunTool splits a line into words for it, and RunPython hands it a script. PythonOutput,
 * PythonNumbers and FreetypeInk each build on the one before, from text to numbers to boxes.
 * RunProgram and RunPython only return a failure, while PythonOutput, ToolPath and
 * ExpectPythonModule also fail the running test.
 */
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace Testing
{
namespace
{
void Close(int& fd)
{
    // The -1 marks the end as closed, which makes a second call harmless and tells the poll loop
    // to pass over it.
    if (fd >= 0) ::close(fd);
    fd = -1;
}
} // namespace

ToolRun RunProgram(const std::vector<std::string>& words, std::string_view input)
{
    ToolRun run;
    if (words.empty())
    {
        run.err = "no program to run";
        return run;
    }
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies made on 0, 1 and 2. If it inherited in[1] as
    // well, it would hold its own input open and never read the end of it.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    {
        run.err = "cannot make pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The argument list needs writable strings, and the pointers into these copies must stay valid
    // until the spawn.
    std::vector<std::string> copies(words);
    std::vector<char*> argv;
    for (std::string& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // posix_spawnp returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0)
    {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        // RunPython recognises a failed start by these first two words; change both together.
        run.err = "cannot start " + words[0] + ": " + std::strerror(spawned);
        return run;
    }
    // Feed the input and drain both outputs together, so that no pipe fills up.
    // A blocking write of more than the pipe holds would wait for a child that waits for us.
    int writeFd = in[1], outFd = out[0], errFd = err[0];
    ::fcntl(writeFd, F_SETFL, ::fcntl(writeFd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) Close(writeFd);
    ::signal(SIGPIPE, SIG_IGN);
    // An output closes at its end of file, so the loop lasts until no process holds its writing
    // end any more, a grandchild included.
    while (writeFd >= 0 || outFd >= 0 || errFd >= 0)
    {
        // poll skips negative descriptors and clears their revents, so closed ends can keep their
        // places.
        pollfd fds[3] = {{writeFd, POLLOUT, 0}, {outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
        {
            if (errno == EINTR) continue;
            break;
        }
        if (writeFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)))
        {
            // The pipe may take only a part: if 65536 of 100000 bytes go in, the next round offers
            // the remaining 34464. When the child has closed its input, the write fails and the
            // input is given up without an error.
            const ssize_t n = ::write(writeFd, input.data() + written, input.size() - written);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
            {
            }
            else if (n <= 0)
                Close(writeFd);
            else if ((written += static_cast<std::size_t>(n)) == input.size())
                Close(writeFd);
        }
        char buffer[4096];
        for (int k = 1; k < 3; ++k)
        {
            int& fd = k == 1 ? outFd : errFd;
            // A hang-up without data must lead to a read too: its 0 closes the end, and without
            // that poll would return at once for ever.
            if (fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                Close(fd);
            else
                (k == 1 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    // These matter only after poll has failed; otherwise all three are -1 already.
    Close(writeFd);
    Close(outFd);
    Close(errFd);
    int status = 0;
    // Waiting comes after the draining, as a child blocked on a full pipe would never exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal has no exit status and gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

int RunTool(const std::string& line, std::string* output)
{
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;)
    {
        // Shell syntax would reach the program as arguments: a test written for a shell.
        if (word == "&&" || word == "|" || word == ">" || word == "<" || word.rfind("2>", 0) == 0)
        {
            ADD_FAILURE() << "no shell runs tools: " << line;
            return -1;
        }
        words.push_back(word);
    }
    ToolRun run = RunProgram(words);
    // Appended, so one string can gather the output of several runs.
    if (output != nullptr) output->append(run.out);
    // A nonzero status is printed but does not fail the test; the caller has to check it.
    if (run.status != 0) std::cerr << line << " failed (" << run.status << "):\n" << run.err;
    return run.status;
}

PythonRun RunPython(const std::string& script, std::string_view input, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{kPython, "-c", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    PythonRun run = RunProgram(words, input);
    if (run.status != 0 && run.out.empty() && run.err.rfind("cannot start", 0) == 0) run.err += " (install python3)";
    return run;
}

std::string PythonOutput(const std::string& script, std::string_view input)
{
    PythonRun run = RunPython(script, input);
    if (run.status != 0) ADD_FAILURE() << "python3 failed (status " << run.status << "), run scripts/setup:\n" << run.err;
    return run.out;
}

std::vector<double> PythonNumbers(const std::string& script, std::string_view input)
{
    std::istringstream words(PythonOutput(script, input));
    std::vector<double> numbers;
    // Stops at the first word that is not a number: "1 2 x 3" gives two values.
    for (double v = 0; words >> v;)
        numbers.push_back(v);
    return numbers;
}

// The face and texts go into the script between single quotes, so they must hold no quote or
// backslash. Each text needs some ink: for a lone space, left stays None and the subtraction fails
// the script.
std::vector<InkBox> FreetypeInk(const std::string& face, int pixels, const std::vector<std::string>& texts, bool mono)
{
    std::string list;
    for (const std::string& t : texts)
        list += "'" + t + "', ";
    // The advance comes in 64ths of a pixel. With a first glyph at 1, 5 wide, advancing 512 / 64 =
    // 8, and a second at 1, 4 wide, the ink runs from 1 to 8 + 1 + 4 = 13: left 1, width 12.
    const std::vector<double> numbers = PythonNumbers(
        "import freetype\n"
        "face = freetype.Face('" + face + "')\n"
        "face.set_pixel_sizes(0, " + std::to_string(pixels) + ")\n"
        "flags = " + (mono ? "freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO" : "freetype.FT_LOAD_RENDER") + "\n"
        "for t in [" + list + "]:\n"
        "    x, left, right, top, bottom = 0, None, 0, 0, 0\n"
        "    for c in t:\n"
        "        face.load_char(c, flags)\n"
        "        g = face.glyph\n"
        "        if g.bitmap.width:\n"
        "            a = x + g.bitmap_left\n"
        "            left = a if left is None else min(left, a)\n"
        "            right = max(right, a + g.bitmap.width)\n"
        "            top = min(top, -g.bitmap_top)\n"
        "            bottom = max(bottom, g.bitmap.rows - g.bitmap_top)\n"
        "        x += g.advance.x / 64\n"
        "    print(left, right - left, top, bottom)\n");
    std::vector<InkBox> boxes;
    // Four numbers make a box; an incomplete last group is dropped.
    for (std::size_t i = 0; i + 3 < numbers.size(); i += 4)
        boxes.push_back({numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]});
    return boxes;
}

std::string ToolPath(const std::string& program, const std::string& package)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    // The first folder with an executable match wins, as in a path search; empty entries are
    // skipped.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    ADD_FAILURE() << program << " is missing: install the Debian package " << package << " (scripts/setup)";
    return program;
}

bool ExpectTool(const std::string& program, const std::string& package)
{
    // A found program comes back with its folder in front, so only a missing one equals the bare
    // name.
    return ToolPath(program, package) != program;
}

bool ExpectPythonModule(const std::string& module, const std::string& package)
{
    if (RunPython("import " + module).status == 0) return true;
    ADD_FAILURE() << "python3 cannot import " << module << ": install the Debian package " << package
                  << " (scripts/setup)";
    return false;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const void* bytes, std::size_t count)
{
    // Replaces what the file held; a failed write is not reported.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}
} // namespace Testing
