#pragma once

#include <QObject>
#include <atomic>
#include <functional>

#include "recalc/Operator.h"

namespace quellat::ui {

// The operator of work on a worker thread (a run, an undo): every call is made on the
// window's thread by the window's own operator, so that messages stay modal over the
// window and status writes and progress reach its controls. Messages, prompts and the
// file test wait for the window's answer; status writes and progress are posted in the
// order they come and never wait. Not for use on the window's thread.
class RunOperator : public recalc::Operator {
 public:
  // `windowThread` is an object living on the window's thread; `window` is called on that
  // thread only. Both must outlive what the operator posted, which reaches the window
  // before anything the worker thread posts after it (its end).
  RunOperator(QObject& windowThread, recalc::Operator& window);

  recalc::Answer Message(const std::string& text, recalc::MessageStyle style,
                         const std::optional<std::string>& title) override;
  recalc::Answer Ask(recalc::QuestionId question, const std::string& text, recalc::MessageStyle style,
                     const std::optional<std::string>& title) override;
  std::string Prompt(recalc::PromptId prompt, const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  void WriteStatus(const std::string& text, bool repaint) override;
  // The window handles its events on its own thread: nothing to do here.
  void Yield() override {}
  bool FileExists(const std::string& name) override;
  bool StopRequested() const override { return stopRequested_; }
  void ShowProgress(const recalc::RunProgress& progress) override;
  void ShowLockWait(std::string_view fileName) override;

  // The operator wants the work to stop at its next member boundary. Any thread.
  void RequestStop() { stopRequested_ = true; }

 private:
  // Runs `call` on the window's thread and waits for it; what it throws is thrown here.
  void OnWindowThread(const std::function<void()>& call);
  // Posts `call` to the window's thread.
  void PostToWindowThread(std::function<void()> call);

  QObject& windowThread_;
  recalc::Operator& window_;
  std::atomic<bool> stopRequested_ = false;
};

}  // namespace quellat::ui
