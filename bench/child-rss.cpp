// ostx_child_rss OUT COMMAND [ARG...]: runs COMMAND as a child and writes to OUT one line,
// "WALL_NS MAXRSS_KIB STATUS": its wall time from fork to reaping, the peak resident set wait4
// reports for it (its waited-for descendants included) and its wait status.
//
// The whole-command harness (wp_commands_compare.py) runs every command through this small
// program rather than forking from Python: a forked child starts with its parent's resident
// pages counted, and the kernel carries that high-water mark across exec, so a command forked
// straight from the interpreter could never report less than the interpreter's ~10 MiB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ostx_child_rss OUT COMMAND [ARG...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long ns =
        (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(out, "%lld %ld %d\n", ns, usage.ru_maxrss, status);
    return std::fclose(out) == 0 ? 0 : 2;
}
