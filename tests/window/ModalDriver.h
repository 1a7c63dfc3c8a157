#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

namespace quellat::testing {

// Answers the modal dialogs the window opens, one step each, in order, as an operator
// would: each step gets the dialog that opened. A dialog that opens when no step is left
// is rejected and counted in `unexpected`, so a test that expects fewer dialogs fails.
class ModalDriver : public QObject {
 public:
  using Step = std::function<void(QWidget& dialog)>;

  explicit ModalDriver(std::deque<Step> steps);

  QStringList titles;  // of every dialog that opened, in order
  int unexpected = 0;
  bool AllStepsTaken() const { return steps_.empty(); }

 private:
  void Poll();

  std::deque<Step> steps_;
  QTimer timer_;
};

// Steps.
ModalDriver::Step Press(QMessageBox::StandardButton button);
ModalDriver::Step PressEnter();
// Types `text` into the prompt's line and presses ENTER.
ModalDriver::Step TypeAndEnter(const QString& text);
// Types `text` into the prompt's line, then presses the button that says `button`.
ModalDriver::Step TypeAndClick(const QString& text, const QString& button);
// Hands the message box to `look`, then presses its default button.
ModalDriver::Step LookAtMessage(std::function<void(QMessageBox&)> look);

}  // namespace quellat::testing
