#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "recalc/BatchWriter.h"
#include "ui/window/MainWindow.h"

namespace quellat::testing {

// True once the window's run or undo has ended, within `timeoutMs`, handling the window's
// events meanwhile (dialogs are answered by a ModalDriver).
bool RunEnds(const ui::MainWindow& window, int timeoutMs = 10000);

// Parks a run on its worker thread right after a batch of writes is committed on both
// files, so that a test acts while the run certainly goes on, with every member written
// so far whole on both files and no lock held. With one row per batch
// (RunOptionsParkingAt), a batch is one member.
class RunGate {
 public:
  explicit RunGate(std::int64_t batch) : batch_(batch) {}
  ~RunGate() { Open(); }
  RunGate(const RunGate&) = delete;
  RunGate& operator=(const RunGate&) = delete;

  // For RunOptions::afterStep; the gate must outlive the run.
  recalc::BatchWriter::AfterStep Hook();
  // The run has reached the gate (and may have gone on since).
  bool Reached() const;
  // Lets the run go on; it never parks again.
  void Open();
  // The run went on because it waited too long, not because it was let go.
  bool TimedOut() const;

 private:
  std::int64_t batch_;
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool reached_ = false;
  bool open_ = false;
  bool timedOut_ = false;
};

// Run options that write one member per batch and park at `gate`.
recalc::RunOptions RunOptionsParkingAt(RunGate& gate);

}  // namespace quellat::testing
