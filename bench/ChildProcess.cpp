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

std::string TemporaryFile(const char* what) {
  std::string path = std::string("/tmp/quellat-bench-") + what + "-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error(std::string("cannot make a temporary file: ") + std::strerror(errno));
  close(fd);
  return path;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment) {
  const std::string errorPath = TemporaryFile("stderr");
  const std::string resultPath = TemporaryFile("result");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_TRUNC, 0);

  std::vector<std::string> launch{QUELLAT_BENCH_LAUNCH, resultPath};
  launch.insert(launch.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (std::string& arg : launch) args.push_back(arg.data());
  args.push_back(nullptr);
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
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));

  ChildResult result;
  std::ifstream measured(resultPath);
  measured >> result.seconds >> result.cpuSeconds >> result.peakKiB >> result.exitCode;
  const bool launched = WIFEXITED(status) && WEXITSTATUS(status) == 0 && measured;
  std::stringstream text;
  text << std::ifstream(errorPath).rdbuf();
  result.errorOutput = text.str();
  std::remove(errorPath.c_str());
  std::remove(resultPath.c_str());
  if (!launched) throw std::runtime_error("cannot measure " + argv[0] + ": " + result.errorOutput);
  return result;
}

}  // namespace quellat::bench
