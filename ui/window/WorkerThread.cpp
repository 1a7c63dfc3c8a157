#include "ui/window/WorkerThread.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>
#include <utility>

namespace quellat::ui {

WorkerThread::WorkerThread(QObject* parent) : QObject(parent) {}

WorkerThread::~WorkerThread() {
  // A thread still running when its QThread goes would end the program.
  if (thread_) WaitHandlingEvents();
}

void WorkerThread::Start(Work work, Done done) {
  if (thread_) throw std::logic_error("work was started while other work goes on");
  done_ = std::move(done);
  thread_ = QThread::create([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      failure_ = std::current_exception();  // handed to `done` on this object's thread
    }
  });
  thread_->setParent(this);
  // Emitted on the work's thread, so queued: it arrives after what the work posted.
  connect(thread_, &QThread::finished, this, &WorkerThread::Finished, Qt::QueuedConnection);
  thread_->start();
}

void WorkerThread::Finished() {
  thread_->wait();
  thread_->deleteLater();
  thread_ = nullptr;
  const Done done = std::exchange(done_, {});
  done(std::exchange(failure_, nullptr));
}

void WorkerThread::WaitHandlingEvents() {
  while (thread_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace quellat::ui
