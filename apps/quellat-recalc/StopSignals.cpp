#include "apps/quellat-recalc/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace quellat::apps {
namespace {

// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> stopSignalReceived{false};

extern "C" void OnStopSignal(int signalNumber) {
  if (!stopSignalReceived.exchange(true)) return;
  // The second signal: its default action, at once. Both calls are async-signal-safe; the
  // raised signal is delivered as this handler returns.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted, a write or read the signal meets goes on instead of failing as if the
  // output were broken.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool StopSignalReceived() { return stopSignalReceived.load(); }

}  // namespace quellat::apps
