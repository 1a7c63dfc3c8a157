/*
 * Starts other programs with posix_spawn and gathers how they ended, in two ways. RunChild goes
 * through the launcher, blocks until it exits and parses the one line of figures it leaves in a
 * temporary file. BackgroundChild starts its program directly and stays connected to it by two
 * pipes while other work goes on. Both send standard error to a temporary file rather than a pipe,
 * so a child can write much of it without anyone having to read meanwhile. A background child is
 * constructed, read line by line as far as wanted, then stopped once, by the destructor if by
 * nobody else.
 */
#include "bench/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quellat::bench {
namespace {

std::string ReadWhole(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// A signal can interrupt waitpid before the child has ended, hence the retry. Exit codes run from
// 0 to 255, so the -1 for a child killed by a signal cannot be mistaken for one.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TemporaryFile(const char* what) {
  std::string path = std::string("/tmp/quellat-bench-") + what + "-XXXXXX";
  // mkstemp fills in the X's within `path` itself and creates the file, which reserves the name.
  // The descriptor is not needed, as the file is reopened by path; removing it is left to the
  // caller.
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
  close(fd);
  return path;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  const std::string errorPath = TemporaryFile("stderr");
  const std::string resultPath = TemporaryFile("result");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);

  std::vector<std::string> launch{QUELLAT_BENCH_LAUNCH, resultPath};
  launch.insert(launch.end(), argv.begin(), argv.end());
  // These pointers lead into the strings of `launch`, which must therefore stay unchanged until
  // the spawn. For {"/bin/x", "-v"} the launcher receives its own path, the result path, "/bin/x"
  // and "-v", and executes from the third on.
  std::vector<char*> args;
  for (std::string& arg : launch) args.push_back(arg.data());
  args.push_back(nullptr);
  // The caller's entries go first: where a name occurs twice, getenv in the usual C libraries
  // finds the first one.
  std::vector<std::string> envStrings(environment);
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& entry : envStrings) env.push_back(entry.data());
  env.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::remove(errorPath.c_str());
    std::remove(resultPath.c_str());
    throw std::runtime_error(std::string("cannot start ") + args[0] + ": " + std::strerror(spawned));
  }
  const int status = WaitFor(pid);

  ChildResult result;
  std::ifstream measured(resultPath);
  // The order is that of the launcher's fprintf, as in "1.250000 1.100000 20480 0". A missing
  // field or an empty file leaves the stream failed, which counts as not measured.
  measured >> result.seconds >> result.cpuSeconds >> result.peakKiB >> result.exitCode;
  const bool launched = status == 0 && measured;
  // Holds the launcher's own messages as well as the program's, since the program inherits the
  // launcher's standard error.
  result.errorOutput = ReadWhole(errorPath);
  std::remove(errorPath.c_str());
  std::remove(resultPath.c_str());
  if (!launched) throw std::runtime_error("cannot measure " + argv[0] + ": " + result.errorOutput);
  return result;
}

BackgroundChild::BackgroundChild(const std::vector<std::string>& argv) {
  // Both pipes close on exec in this process, so that the measured program started
  // meanwhile holds neither end: the child's input ends when we close it.
  errorPath_ = TemporaryFile("background-stderr");
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not close on exec, unlike the pipe ends they come from, so the
  // child keeps just its standard streams.
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> strings(argv);
  std::vector<char*> args;
  for (std::string& arg : strings) args.push_back(arg.data());
  args.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here too: while we held the writing end of its output,
  // ReadLine would never see the end of it.
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  output_ = output[0];
  // The destructor does not run for a constructor that throws, so the pipe ends and the file are
  // released by hand.
  if (spawned != 0) {
    pid_ = -1;
    close(input_);
    close(output_);
    std::remove(errorPath_.c_str());
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned));
  }
}

BackgroundChild::~BackgroundChild() {
  if (pid_ < 0) return;
  try {
    Stop();
  } catch (const std::exception&) {
    // Destroyed on the way out of a failure: that failure is the one to tell.
  }
}

bool BackgroundChild::ReadLine(std::string& line) {
  for (;;) {
    // One read may bring several lines or part of one. After "ab\ncd" the caller gets "ab", and
    // "cd" waits in the buffer for the rest of its line.
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::runtime_error(std::string("reading a child's output: ") + std::strerror(errno));
    // At the end of the output, a last line without a newline is still handed over; the next call
    // finds nothing left and returns false.
    if (got == 0) {
      line = std::move(buffered_);
      buffered_.clear();
      return !line.empty();
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

BackgroundChild::Ended BackgroundChild::Stop() {
  if (pid_ < 0) throw std::logic_error("the background child has already been stopped");
  // The order matters: closing the input tells the child to stop, and its output is drained before
  // the wait because a child blocked on a full pipe would never exit.
  close(input_);
  input_ = -1;
  Ended ended;
  std::string line;
  while (ReadLine(line)) ended.output += line + "\n";
  close(output_);
  output_ = -1;
  const pid_t pid = pid_;
  // Cleared before the wait, so that the destructor does not stop the child a second time if the
  // wait throws.
  pid_ = -1;
  ended.exitCode = WaitFor(pid);
  ended.errorOutput = ReadWhole(errorPath_);
  std::remove(errorPath_.c_str());
  return ended;
}

}  // namespace quellat::bench
