/*
 * Runs quellat-recalc for tests in two ways. RunProgram goes through the shell, waits for the end
 * and hands back the exit code and outputs, while ChildRun spawns the program directly and keeps a
 * pipe to it, so that a test can read, stall, signal or wait in between. ReadSome,
 * WaitUntilOutputIsFull and Wait throw once kPatience runs out. The last two functions fill a
 * fixture with many members and split its contents by member for comparison.
 */
#include "tests/apps/CommandLineChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quellat::testing {

// A file that cannot be opened reads as an empty string; RunProgram relies on this when `stdoutTo`
// is given and out.txt is not made.
std::string Slurp(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Result RunProgram(const LedgerFixture& fixture, const std::string& args, const std::string& stdoutTo) {
  const auto out = fixture.Dir() / "out.txt", err = fixture.Dir() / "err.txt";
  const std::string command = "cd " + fixture.Dir().string() + " && " + QUELLAT_RECALC + " " + args + " >" +
                              (stdoutTo.empty() ? out.string() : stdoutTo) + " 2>" + err.string() +
                              " </dev/null";
  const int status = std::system(command.c_str());
  Result result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

Result RunCommandLine(const LedgerFixture& fixture, const std::string& flags) {
  return RunProgram(fixture, "-C " + fixture.Dir().string() + " " + flags);
}

ChildRun::ChildRun(const LedgerFixture& fixture, const std::vector<std::string>& args)
    : ChildRun(fixture.Dir(), args) {}

ChildRun::ChildRun(const std::filesystem::path& dir, const std::vector<std::string>& args)
    : errFile_(dir / "child-err.txt") {
  int pipeEnds[2];
  // Close-on-exec: the child holds only the ends it is given, or a closed end stays open in it.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  fcntl(pipeEnds[0], F_SETPIPE_SZ, 4096);  // the smallest a pipe gets: one page
  out_ = pipeEnds[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added: the write end must be copied to standard output
  // before it is closed. The copy does not inherit close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> argv{QUELLAT_RECALC, "-C", dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, QUELLAT_RECALC, &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, reading would not reach the end of the output even after
  // the child had ended.
  close(pipeEnds[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + std::string(QUELLAT_RECALC));
}

ChildRun::~ChildRun() {
  if (out_ >= 0) close(out_);
  // Wait sets pid_ to -1 once the child is reaped, so no signal goes to a number that may belong
  // to another process by then.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(errFile_, ignored);
}

namespace {

// A child that neither writes nor ends within this long is hung: the test fails instead.
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

std::size_t ChildRun::ReadSome(std::size_t most) {
  pollfd ready{out_, POLLIN, 0};
  // A child that has ended counts as ready too: poll reports the hang-up, and the read below then
  // gives 0.
  if (poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1)
    throw std::runtime_error("quellat-recalc wrote nothing for a minute");
  char buffer[4096];
  const ssize_t n = read(out_, buffer, std::min(most, sizeof buffer));
  if (n <= 0) return 0;
  read_.append(buffer, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

// Returns everything read so far, earlier calls included, so the text can hold more than `count`
// lines and stop in the middle of one.
std::string ChildRun::ReadLines(int count) {
  // A little at a time, so that most of the output stays unread.
  while (std::count(read_.begin(), read_.end(), '\n') < count && ReadSome(64) > 0) {
  }
  return read_;
}

std::string ChildRun::ReadRest() {
  while (ReadSome(4096) > 0) {
  }
  return read_;
}

void ChildRun::CloseOutput() {
  close(out_);
  // The destructor skips a negative descriptor. poll ignores one, so a read after this would wait
  // out the whole minute and throw.
  out_ = -1;
}

void ChildRun::WaitUntilOutputIsFull() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::filesystem::path wchan = "/proc/" + std::to_string(pid_) + "/wchan";
  // The kernel names here the function in which the process sleeps, so the file is read anew each
  // time. A child that ends instead lets the deadline pass.
  while (Slurp(wchan).find("pipe_write") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("quellat-recalc did not come to wait on its output within a minute");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildRun::Signal(int signalNumber) { kill(pid_, signalNumber); }

int ChildRun::Wait() {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Asks without blocking, so that the deadline can apply. A child still waiting for room in the
  // pipe does not end, so its output has to be read or closed first.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("quellat-recalc did not end within a minute");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildRun::Err() const { return Slurp(errFile_); }

void AddStaleMembers(LedgerFixture& fixture, int count) {
  fixture.AddStaleMember(1);
  // With a count of 4 this gives 2, 3 and 4; joined to the rows of member 1, it copies each of
  // them once per number.
  const std::string numbers = "with recursive n(k) as (select 2 union all select k + 1 from n where k < " +
                              std::to_string(count) + ") ";
  fixture.Exec("master2.mdb", numbers +
                                  "insert into ar (acctnumber, balfwd, balcurrent, bal130, bal3160, bal6190, "
                                  "bal91120, bal121) select k, balfwd, balcurrent, bal130, bal3160, bal6190, "
                                  "bal91120, bal121 from n, ar where acctnumber = 1");
  const std::string columns =
      "architdate, architnum, aracctnum, architbase, archittotal, archittax, architsrvchg, mincode, "
      "ppcode, totalcode, installcode";
  fixture.Exec("daily.mdb", numbers + "insert into armonthly (armemberacctnum, " + columns + ") select k, " +
                                columns + " from n, armonthly where armemberacctnum = 1");
}

std::map<std::string, std::string> RowsByMember(const LedgerFixture& fixture) {
  std::map<std::string, std::string> rows;
  for (const char* file : {"master2.mdb", "daily.mdb"}) {
    std::istringstream dump(fixture.Dump(file));
    // A row is "rowid,id,account,...": the member's account is its third field.
    for (std::string row; std::getline(dump, row);) {
      // In "7,3,2.5,20050500" the commas are at 1, 3 and 7, so the 7 - 3 - 1 = 3 characters from
      // position 4 give "2.5".
      const std::size_t first = row.find(','), second = row.find(',', first + 1);
      rows[row.substr(second + 1, row.find(',', second + 1) - second - 1)] += row + "\n";
    }
  }
  return rows;
}

}  // namespace quellat::testing
