// A program for the child-program tests. Its standard streams are the null device, so it
// reports through files.
//   args <file> <argument>...   writes each argument to <file>, each followed by a 0 byte
//   flood <bytes> <file>        writes that many bytes to standard output, then "done" to <file>
//   sleep <seconds>
//   exit <code>
//   crash
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) return 64;
    const char* mode = argv[1];
    if (!std::strcmp(mode, "args") && argc >= 3)
    {
        FILE* out = std::fopen(argv[2], "wb");
        if (!out) return 65;
        for (int i = 3; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
        return std::fclose(out) == 0 ? 0 : 66;
    }
    if (!std::strcmp(mode, "flood") && argc >= 4)
    {
        static char block[65536];
        std::memset(block, 'x', sizeof block);
        long long left = std::atoll(argv[2]);
        while (left > 0)
        {
            ssize_t n = write(1, block, left < (long long)sizeof block ? (size_t)left : sizeof block);
            if (n <= 0) return 67;
            left -= n;
        }
        FILE* out = std::fopen(argv[3], "wb");
        if (!out) return 65;
        std::fputs("done", out);
        return std::fclose(out) == 0 ? 0 : 66;
    }
    if (!std::strcmp(mode, "sleep") && argc >= 3)
    {
        sleep(static_cast<unsigned>(std::atoi(argv[2])));
        return 0;
    }
    if (!std::strcmp(mode, "exit") && argc >= 3) return std::atoi(argv[2]);
    if (!std::strcmp(mode, "crash")) std::abort();
    return 64;
}
