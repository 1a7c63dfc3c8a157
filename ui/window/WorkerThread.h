#pragma once

#include <QObject>
#include <exception>
#include <functional>

class QThread;

namespace quellat::ui {

// One piece of work at a time off the window's thread, so that the window repaints and
// answers its menus while a run goes on. Whatever the work throws is handed back to the
// window's thread, never lost.
class WorkerThread : public QObject {
 public:
  using Work = std::function<void()>;
  // Gets what the work threw, or nothing when it returned.
  using Done = std::function<void(std::exception_ptr failure)>;

  explicit WorkerThread(QObject* parent = nullptr);
  // Requires that no work goes on: see WaitHandlingEvents.
  ~WorkerThread() override;

  // Starts `work` on a thread of its own. `done` follows on this object's thread once the
  // work has ended and after everything the work posted to this thread. Throws
  // std::logic_error while other work goes on.
  void Start(Work work, Done done);
  // From Start until `done` has begun.
  bool Busy() const { return thread_ != nullptr; }
  // Returns once the work has ended and `done` has run, handling this thread's events
  // meanwhile, so that what the work waits for on this thread (an answer) is given.
  void WaitHandlingEvents();

 private:
  void Finished();

  QThread* thread_ = nullptr;
  Done done_;
  std::exception_ptr failure_;  // written by the work's thread before it finishes
};

}  // namespace quellat::ui
