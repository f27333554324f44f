#pragma once
// A Python peer for benchmarks: /usr/bin/python3 runs a script as a child of the benchmark,
// reading one request per line on its standard input and answering the seconds its own work
// took, which the benchmark reports as the iteration time.
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing
{
class PythonPeer
{
public:
    // The script reads requests from sys.stdin and writes '%.9f\n' seconds per request; the
    // argument is its sys.argv[1].
    PythonPeer(const char* script, const std::string& argument);
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    // Seconds of one request, or a negative number when Python is not there.
    double Time(const char* request);

private:
    pid_t m_child = -1;
    std::FILE* m_to = nullptr;
    std::FILE* m_from = nullptr;
};

inline PythonPeer::PythonPeer(const char* script, const std::string& argument)
{
    int down[2], up[2];
    if (::pipe(down) != 0) return;
    if (::pipe(up) != 0)
    {
        ::close(down[0]);
        ::close(down[1]);
        return;
    }
    m_child = ::fork();
    if (m_child == 0)
    {
        ::dup2(down[0], 0);
        ::dup2(up[1], 1);
        ::close(down[1]);
        ::close(up[0]);
        ::execl("/usr/bin/python3", "python3", "-c", script, argument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    m_to = ::fdopen(down[1], "w");
    m_from = ::fdopen(up[0], "r");
}

inline PythonPeer::~PythonPeer()
{
    if (m_to) std::fclose(m_to);
    if (m_from) std::fclose(m_from);
    if (m_child > 0) ::waitpid(m_child, nullptr, 0);
}

inline double PythonPeer::Time(const char* request)
{
    if (!m_to || !m_from || m_child <= 0) return -1;
    std::fprintf(m_to, "%s\n", request);
    std::fflush(m_to);
    double seconds = -1;
    if (std::fscanf(m_from, "%lf", &seconds) != 1) return -1;
    return seconds;
}
} // namespace Testing
