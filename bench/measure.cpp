// Runs one program and appends its wall time and peak resident memory to a file:
//   tarnwick_measure RESULT_FILE PROGRAM [ARGS...]
// appends "SECONDS MAXRSS_KIB EXIT_CODE USER_SECONDS SYSTEM_SECONDS MINOR_FAULTS" as one line. GNU time
// is not part of the base system; wait4 gives the same figures (ru_maxrss in KiB, ru_minflt: the
// page faults served without reading a disk, which is what first touches of fresh memory cost).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RESULT_FILE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const double start = secondsNow();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    const double elapsed = secondsNow() - start;
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::FILE* result = std::fopen(argv[1], "a");
    if (!result) {
        std::perror(argv[1]);
        return 2;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    std::fprintf(result, "%.6f %ld %d %.6f %.6f %ld\n", elapsed, static_cast<long>(usage.ru_maxrss), exitCode,
                 seconds(usage.ru_utime), seconds(usage.ru_stime), static_cast<long>(usage.ru_minflt));
    std::fclose(result);
    return exitCode;
}
