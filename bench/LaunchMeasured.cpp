// quellat-bench-launch RESULT PROGRAM ARGS...: runs PROGRAM and writes its wall seconds,
// CPU seconds, peak resident KiB and exit code into the file RESULT.
//
// Linux carries a process's peak memory across exec from the image it replaces, and a
// child begins as a copy of its parent: measured from the benchmark itself, every child
// would count the benchmark's own memory. This launcher is small, so its children's
// peaks are their own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double Now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9;
}

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quellat-bench-launch RESULT PROGRAM ARGS...\n");
    return 2;
  }
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("quellat-bench-launch: fork");
    return 2;
  }
  if (pid == 0) {
    execv(argv[2], argv + 2);
    std::perror("quellat-bench-launch: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) {
      std::perror("quellat-bench-launch: wait4");
      return 2;
    }
  const double seconds = Now() - start;
  std::FILE* result = std::fopen(argv[1], "w");
  if (!result) {
    std::perror("quellat-bench-launch: result file");
    return 2;
  }
  std::fprintf(result, "%.6f %.6f %ld %d\n", seconds, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
               usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return std::fclose(result) == 0 ? 0 : 2;
}
