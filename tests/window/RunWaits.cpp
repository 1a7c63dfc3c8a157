/*
 * Lets a test act while a run is held at a known point. The run's thread calls the hook, which
 * sets reached_ and sleeps on a condition variable; the test's thread polls Reached(), acts, then
 * calls Open().
 */
#include "tests/window/RunWaits.h"

#include <QTest>
#include <chrono>

#include "tests/support/LedgerFixture.h"

namespace quellat::testing {
namespace {
// Long beyond any test's waits: a gate never opened shows as TimedOut, not as a hang.
constexpr std::chrono::seconds kLongestPark{30};
}  // namespace

bool RunEnds(const ui::MainWindow& window, int timeoutMs) {
  return QTest::qWaitFor([&] { return !window.RunInProgress(); }, timeoutMs);
}

recalc::BatchWriter::AfterStep RunGate::Hook() {
  return [this](recalc::WriteStep step, std::int64_t batch) {
    if (step != recalc::WriteStep::MasterCommitted || batch != batch_) return;
    std::unique_lock lock(mutex_);
    reached_ = true;
    // The wait gives up the mutex while parked, so Reached() and Open() can take it. Once open_ is
    // set, the predicate lets it return at once.
    if (!opened_.wait_for(lock, kLongestPark, [this] { return open_; })) timedOut_ = true;
  };
}

bool RunGate::Reached() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

void RunGate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool RunGate::TimedOut() const {
  std::lock_guard lock(mutex_);
  return timedOut_;
}

recalc::RunOptions RunOptionsParkingAt(RunGate& gate) {
  recalc::RunOptions options;
  options.openBackend = FilesBackend();
  options.pacing.maxRows = 1;
  options.afterStep = gate.Hook();
  return options;
}

}  // namespace quellat::testing
