// A program for the child-program tests. Its standard streams are the null device, so it
// reports through files.
//   args <file> <argument>...   writes each argument to <file>, each followed by a 0 byte
//   flood <bytes> <file>        writes that many bytes to standard output, then "done" to <file>
//   sleep <seconds>
//   exit <code>
//   crash
//   fds <file>                  writes the numbers of its open descriptors to <file>, one a line
//   group <file> hang|exit      ignores SIGTERM, starts a child that does too and sleeps, writes
//                               the child's pid and its own to <file>, then sleeps or exits 0
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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
    if (!std::strcmp(mode, "fds") && argc >= 3)
    {
        // Listed before the report is opened, leaving out the listing's own descriptor.
        DIR* listing = opendir("/proc/self/fd");
        if (!listing) return 65;
        char found[4096] = {};
        std::size_t used = 0;
        while (dirent* entry = readdir(listing))
        {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(listing)) continue;
            used += static_cast<std::size_t>(
                std::snprintf(found + used, sizeof found - used, "%s\n", entry->d_name));
            if (used >= sizeof found) break;
        }
        closedir(listing);
        FILE* out = std::fopen(argv[2], "wb");
        if (!out) return 65;
        std::fputs(found, out);
        return std::fclose(out) == 0 ? 0 : 66;
    }
    if (!std::strcmp(mode, "group") && argc >= 4)
    {
        signal(SIGTERM, SIG_IGN);
        const pid_t child = fork();
        if (child == 0)
            for (;;)
                pause();
        char part[4096];
        std::snprintf(part, sizeof part, "%s.part", argv[2]);
        FILE* out = std::fopen(part, "wb");
        if (!out) return 65;
        std::fprintf(out, "%d\n%d\n", int(child), int(getpid()));
        if (std::fclose(out) != 0 || std::rename(part, argv[2]) != 0) return 66;
        if (!std::strcmp(argv[3], "exit")) return 0;
        for (;;)
            pause();
    }
    if (!std::strcmp(mode, "exit") && argc >= 3) return std::atoi(argv[2]);
    if (!std::strcmp(mode, "crash")) std::abort();
    return 64;
}
