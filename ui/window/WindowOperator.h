#pragma once

#include <QElapsedTimer>
#include <chrono>

#include "recalc/Operator.h"

class QWidget;

namespace quellat::ui {

class StatusBox;

// The operator of the window: messages and prompts are modal Qt dialogs over the window,
// status writes go to the status box.
class WindowOperator : public recalc::Operator {
 public:
  // A yield comes at every ledger entry and a status write at every member, thousands a
  // second. Handling events and drawing the status box at most this often keeps a run
  // nearly as fast as without a window (one drawing of the box can cost half a
  // millisecond on X11), while the window still answers a click at once to the eye.
  static constexpr std::chrono::milliseconds kInterval{20};

  // `window` and `statusBox` must outlive the operator. With a zero `interval` every yield
  // handles what waits and every repaint is drawn at once.
  WindowOperator(QWidget& window, StatusBox& statusBox,
                 std::chrono::milliseconds interval = kInterval);

  int Message(const std::string& text, int style,
              const std::optional<std::string>& title) override;
  std::string Prompt(const std::string& text, const std::string& title,
                     const std::string& defaultText) override;
  // With `repaint` the box is drawn at once, unless it was drawn less than the interval
  // ago: then the next yield that handles events draws it, within the interval.
  void WriteStatus(const std::string& text, bool repaint) override;
  // Handles the waiting events when the interval has passed since it last did; otherwise
  // returns at once.
  void Yield() override;
  bool FileExists(const std::string& name) override;
  bool StopRequested() const override { return stopRequested_; }

  // The operator has asked the program to end while a run goes on.
  void RequestStop() { stopRequested_ = true; }

 private:
  // True, and starts `since` again, when the interval has passed since it was started.
  bool Due(QElapsedTimer& since) const;

  QWidget& window_;
  StatusBox& statusBox_;
  std::chrono::milliseconds interval_;
  QElapsedTimer sinceEventsHandled_;
  QElapsedTimer sincePainted_;
  bool stopRequested_ = false;
};

}  // namespace quellat::ui
