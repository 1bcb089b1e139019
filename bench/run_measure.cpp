// bench_measure -- CMD ARGS...: runs CMD with its output thrown away and
// prints one line "wall_ms MS maxrss_kib KIB exit CODE" for the benchmark
// script, so that it needs no GNU time. Exits with CMD's own exit code
// (128 + the signal when CMD was killed).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// In the child: output to /dev/null, then CMD. An exec failure is sent back
// through `report`, which closes by itself on a successful exec.
[[noreturn]] void RunChild(char** command, int report) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    execvp(command[0], command);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

// The errno of a failed exec in the child, or 0 once it ran CMD.
int ExecError(int report) {
    int error = 0;
    ssize_t got;
    do {
        got = read(report, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

int ExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fprintf(stderr, "usage: bench_measure -- CMD ARGS...\n");
        return 2;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("bench_measure: pipe2");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("bench_measure: fork");
        return 1;
    }
    if (pid == 0) {
        RunChild(argv + 2, pipeFds[1]);
    }
    close(pipeFds[1]);
    const int execError = ExecError(pipeFds[0]);
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const auto end = std::chrono::steady_clock::now();
    if (waited < 0) {
        std::perror("bench_measure: wait4");
        return 1;
    }
    if (execError != 0) {
        std::fprintf(stderr, "bench_measure: %s: %s\n", argv[2], std::strerror(execError));
        return 127;
    }
    const std::chrono::duration<double, std::milli> wall = end - start;
    std::printf("wall_ms %.3f maxrss_kib %ld exit %d\n", wall.count(), usage.ru_maxrss,
                ExitCode(status));
    return ExitCode(status);
}
