#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quellat::bench {

// One measured program run: its wall time from start to exit, and what the kernel
// counted for that process alone.
struct ChildResult {
  double seconds = 0;
  double cpuSeconds = 0;    // user and system
  long peakKiB = 0;         // ru_maxrss of the child
  int exitCode = -1;        // -1 when it did not exit normally
  std::string errorOutput;  // its standard error
};

// Runs `argv` (argv[0] is the program's path) in a process of its own, started through
// quellat-bench-launch so that its peak memory is its own, with standard output sent to
// /dev/null and `environment` added to ours, and waits for it. Throws std::runtime_error
// when it cannot be started or measured; a failing program is told by its exit code.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// A program run beside a measured one, started directly: its memory is not measured. Its
// standard input is a pipe whose closing tells it to stop, its standard output is read
// line by line, and its standard error is kept for the message when it fails. A child
// still running when this is destroyed is told to stop and waited for.
class BackgroundChild {
 public:
  explicit BackgroundChild(const std::vector<std::string>& argv);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  // The next line of its output, without the newline; false at the end of its output.
  bool ReadLine(std::string& line);

  struct Ended {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // what it wrote after the lines already read
    std::string errorOutput;
  };
  // Closes its standard input, reads the rest of its output and waits for it to exit.
  Ended Stop();

 private:
  pid_t pid_ = -1;
  int input_ = -1;   // our end of its standard input
  int output_ = -1;  // our end of its standard output
  std::string errorPath_;
  std::string buffered_;
};

}  // namespace quellat::bench
