// Runs PROGRAM with DIR as its working directory and reports its peak
// resident memory, wall time and processor time on one line:
//   peak_kib=N wall_s=S user_s=U sys_s=Y exit=E
// Processor time is the figure to compare on a shared machine: the wall
// time waits for other programs and for the disk.
// Linked statically where possible: the child's figure can never be smaller
// than this wrapper's own size at fork, so the wrapper should stay tiny.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    // A relative program path would mean something else after chdir.
    static char program[PATH_MAX];
    if (std::strchr(argv[2], '/')) {
        if (!realpath(argv[2], program)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
            return 127;
        }
    } else {
        std::snprintf(program, sizeof program, "%s", argv[2]);
    }
    double start = now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 127;
    }
    if (pid == 0) {
        if (chdir(argv[1]) != 0) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
            _exit(127);
        }
        argv[2] = program;
        execvp(program, argv + 2);
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], program, std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 127;
        }
    }
    double wall = now() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    std::printf("peak_kib=%ld wall_s=%.6f user_s=%.6f sys_s=%.6f exit=%d\n", usage.ru_maxrss, wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), code);
    return code;
}
