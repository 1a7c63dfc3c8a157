#pragma once

#include <QElapsedTimer>
#include <chrono>

#include "recalc/Operator.h"

class QWidget;

namespace quellat::ui {

class ProgressStrip;
class StatusBox;

// The operator of the window, on the window's thread: messages and prompts are modal Qt
// dialogs over the window, status writes go to the status box and a run's progress to the
// progress strip. A run on a worker thread reaches it through a RunOperator.
class WindowOperator : public recalc::Operator {
 public:
  // A run writes the status box at every member, thousands a second. Drawing the box at
  // most this often keeps the window's thread from spending itself on drawings (one can
  // cost half a millisecond on X11) while the box still follows the run to the eye; a
  // yield on the window's own thread handles events as seldom.
  static constexpr std::chrono::milliseconds kInterval{20};

  // `window`, `statusBox` and `progressStrip` must outlive the operator. With a zero
  // `interval` every yield handles what waits and every repaint is drawn at once.
  WindowOperator(QWidget& window, StatusBox& statusBox, ProgressStrip& progressStrip,
                 std::chrono::milliseconds interval = kInterval);

  recalc::Answer Message(const std::string& text, recalc::MessageStyle style,
                         const std::optional<std::string>& title) override;
  std::string Prompt(recalc::PromptId prompt, const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  // With `repaint` the box is drawn at once, unless it was drawn less than the interval
  // ago: then the next yield that handles events draws it, within the interval.
  void WriteStatus(const std::string& text, bool repaint) override;
  // Handles the waiting events when the interval has passed since it last did; otherwise
  // returns at once.
  void Yield() override;
  bool FileExists(const std::string& name) override;
  void ShowProgress(const recalc::RunProgress& progress) override;
  void ShowLockWait(std::string_view fileName) override;

 private:
  // True, and starts `since` again, when the interval has passed since it was started.
  bool Due(QElapsedTimer& since) const;

  QWidget& window_;
  StatusBox& statusBox_;
  ProgressStrip& progressStrip_;
  std::chrono::milliseconds interval_;
  QElapsedTimer sinceEventsHandled_;
  QElapsedTimer sincePainted_;
};

}  // namespace quellat::ui
