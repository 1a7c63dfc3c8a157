#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/LedgerFixture.h"

namespace quellat::testing {

struct Result {
  int exitCode;  // -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

std::string Slurp(const std::filesystem::path& path);
// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// quellat-recalc run through the shell in the fixture's folder with `args` (shell
// syntax), standard input empty; standard output goes to `stdoutTo` when it is given.
Result RunProgram(const LedgerFixture& fixture, const std::string& args, const std::string& stdoutTo = "");

// The same, with -C naming the fixture's folder.
Result RunCommandLine(const LedgerFixture& fixture, const std::string& flags);

// quellat-recalc started in the fixture's folder with its standard output on a pipe of
// one page: once the test stops reading, the program waits on its next page, so a test
// can act in the middle of a run whatever the machine's pace.
class ChildRun {
 public:
  ChildRun(const LedgerFixture& fixture, const std::vector<std::string>& args);
  // The same in the folder `dir`.
  ChildRun(const std::filesystem::path& dir, const std::vector<std::string>& args);
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Reads standard output until it holds `count` lines or ends; returns what was read.
  std::string ReadLines(int count);
  // Reads standard output to its end.
  std::string ReadRest();
  // Closes the reading end: the program's next write fails as on a closed pipe.
  void CloseOutput();
  // Returns once the program waits for the test to read its output (Linux's /proc tells).
  void WaitUntilOutputIsFull();
  void Signal(int signalNumber);
  pid_t Pid() const { return pid_; }
  // Waits for the program; its exit code, or -1 when a signal ended it. Throws when it
  // has not ended within a minute (the destructor then kills it).
  int Wait();
  std::string Err() const;

 private:
  // Reads at most `most` bytes once some are there; 0 at the end of the output. Throws
  // when the child writes nothing for a minute.
  std::size_t ReadSome(std::size_t most);

  pid_t pid_ = -1;
  int out_ = -1;
  std::filesystem::path errFile_;
  std::string read_;
};

// `count` members numbered 1 to `count`, each as LedgerFixture::AddStaleMember adds one,
// in two statements however many there are.
void AddStaleMembers(LedgerFixture& fixture, int count);

// Each member's rows in both files, keyed by account, as Dump shows them: one member's
// whole story to compare with another state of the same files.
std::map<std::string, std::string> RowsByMember(const LedgerFixture& fixture);

}  // namespace quellat::testing
