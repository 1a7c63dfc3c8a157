#pragma once

#include <string>
#include <vector>

namespace quellat::bench {

// One measured program run: its wall time from start to exit, and what the kernel
// counted for that process alone.
struct ChildResult {
  double seconds = 0;
  double cpuSeconds = 0;     // user and system
  long peakKiB = 0;          // ru_maxrss of the child
  int exitCode = -1;         // -1 when it did not exit normally
  std::string errorOutput;   // its standard error
};

// Runs `argv` (argv[0] is the program's path) in a process of its own, started through
// quellat-bench-launch so that its peak memory is its own, with standard output sent to
// /dev/null and `environment` added to ours, and waits for it. Throws std::runtime_error
// when it cannot be started or measured; a failing program is told by its exit code.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment = {});

}  // namespace quellat::bench
