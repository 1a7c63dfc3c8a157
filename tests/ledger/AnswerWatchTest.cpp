// The watch that ends a server's call waiting past its time, in a process that forks.
#include "ledger/odbc/AnswerWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quellat::ledger::odbc {
namespace {

// Forked while another thread takes and drops watches, so that the watcher's lock is
// often held at the fork: every child still watches, and ends.
TEST(AnswerWatch, AChildForkedWhileAnotherThreadWatchesCanWatchToo) {
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    std::atomic<bool> expired{false};
    while (!stop) const AnswerWatch watch({-1}, std::chrono::seconds(60), expired);
  });
  int hung = 0;
  for (int child = 0; child < 200 && hung == 0; ++child) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::atomic<bool> expired{false};
      { const AnswerWatch watch({-1}, std::chrono::seconds(60), expired); }
      _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ++hung;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (hung == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << child;
    }
  }
  stop = true;
  busy.join();
  EXPECT_EQ(hung, 0) << "a child waited for the watcher's lock for ever";
}

}  // namespace
}  // namespace quellat::ledger::odbc
