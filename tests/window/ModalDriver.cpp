/*
 * Watches for an open modal dialog and acts on it from inside the event loop that the dialog's
 * exec() runs, while the test's own code is blocked. A 2 ms timer calls Poll, which takes the
 * front step off the queue and hands it the dialog. The functions below the driver build such
 * steps as closures; their checks use Qt Test macros, which on failure return from the step and
 * leave the dialog for Poll to reject.
 */
#include "tests/window/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace quellat::testing {
namespace {
const char* const kAnswered = "quellatAnswered";
}

ModalDriver::ModalDriver(std::deque<Step> steps) : steps_(std::move(steps)) {
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start(2);
}

void ModalDriver::Poll() {
  QWidget* dialog = QApplication::activeModalWidget();
  // The mark on the dialog keeps a later tick from spending a second step on one that is still
  // open.
  if (!dialog || dialog->property(kAnswered).toBool()) return;
  dialog->setProperty(kAnswered, true);
  titles << dialog->windowTitle();
  if (steps_.empty()) {
    ++unexpected;
    if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
    return;
  }
  Step step = std::move(steps_.front());
  // The queue is shortened before the step runs, so AllStepsTaken() tells that the last step was
  // handed out, not that it succeeded.
  steps_.pop_front();
  step(*dialog);
  if (dialog->isVisible()) {  // the step failed; a dialog left open would hang the test
    ++unexpected;
    if (auto* box = qobject_cast<QDialog*>(dialog)) box->reject();
  }
}

ModalDriver::Step Press(QMessageBox::StandardButton button) {
  return [button](QWidget& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QVERIFY2(box, "the dialog is not a message");
    QAbstractButton* pressed = box->button(button);
    QVERIFY2(pressed, "the message has no such button");
    pressed->click();
  };
}

ModalDriver::Step PressEnter() {
  return [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); };
}

ModalDriver::Step TypeAndEnter(const QString& text) {
  return [text](QWidget& dialog) {
    auto* line = dialog.findChild<QLineEdit*>();
    QVERIFY2(line, "the dialog has no line to type in");
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
  };
}

ModalDriver::Step TypeAndClick(const QString& text, const QString& button) {
  return [text, button](QWidget& dialog) {
    auto* line = dialog.findChild<QLineEdit*>();
    QVERIFY2(line, "the dialog has no line to type in");
    QTest::keyClicks(line, text);
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
      // Button texts may carry a mnemonic mark: "&OK" is compared as "OK".
      if (candidate->text().remove('&') == button) {
        candidate->click();
        return;
      }
    }
    QFAIL(qPrintable("the dialog has no button " + button));
  };
}

ModalDriver::Step LookAtMessage(std::function<void(QMessageBox&)> look) {
  return [look = std::move(look)](QWidget& dialog) {
    auto* box = qobject_cast<QMessageBox*>(&dialog);
    QVERIFY2(box, "the dialog is not a message");
    look(*box);
    box->defaultButton()->click();
  };
}

}  // namespace quellat::testing
