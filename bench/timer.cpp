// Runs one command and reports what it cost, for the benchmark script:
//
//   zef-bench-time REPORT COMMAND [ARGUMENTS...]
//
// REPORT gets one line: wall-clock nanoseconds, CPU microseconds (user and system together) and
// the peak resident set in kilobytes. The command's standard output goes to /dev/null, its errors
// stay on standard error; the exit status is the command's (125 when it could not be started,
// 128 + the signal when one ended it).
//
// On a machine whose other core is busy, the wall clock of a run of a tenth of a second mostly
// measures the wait for a processor; the CPU time the kernel counts for the process does not, so
// the script shows both. The rusage figures are in microseconds, unlike the hundredths of
// /usr/bin/time.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

long long microseconds(const timeval& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT COMMAND [ARGUMENTS...]\n", argv[0]);
        return 125;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[2], &actions, nullptr, argv + 2, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(failed));
        return 125;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) {
            std::perror("wait4");
            return 125;
        }
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 125;
    }
    std::fprintf(report, "%lld %lld %ld\n", static_cast<long long>(wall),
                 microseconds(usage.ru_utime) + microseconds(usage.ru_stime), usage.ru_maxrss);
    std::fclose(report);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
