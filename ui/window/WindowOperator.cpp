/*
 * Carries out a run's requests on the window's widgets. Dialogs block the caller until they are
 * answered, while status writes and yields are throttled by Due. Each of those two has its own
 * timer, so a recent repaint does not hold back event handling, nor the other way round.
 */
#include "ui/window/WindowOperator.h"

#include <QCoreApplication>
#include <filesystem>

#include "ui/window/MessageBoxes.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/QtText.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {

WindowOperator::WindowOperator(QWidget& window, StatusBox& statusBox, ProgressStrip& progressStrip,
                               std::chrono::milliseconds interval)
    : window_(window), statusBox_(statusBox), progressStrip_(progressStrip), interval_(interval) {}

recalc::Answer WindowOperator::Message(const std::string& text, recalc::MessageStyle style,
                                       const std::optional<std::string>& title) {
  auto box = BuildMessageBox(&window_, text, style, title);
  box->exec();
  return AnswerOf(*box);
}

std::string WindowOperator::Prompt(recalc::PromptId, const std::string& text, const std::string& title,
                                   const std::string& defaultText) {
  auto prompt = BuildPrompt(&window_, text, title, defaultText);
  // A cancelled prompt gives the same empty text as an empty entry that was accepted.
  if (prompt->exec() != QDialog::Accepted) return "";
  return prompt->textValue().toStdString();
}

void WindowOperator::WriteStatus(const std::string& text, bool repaint) {
  statusBox_.setText(QString::fromStdString(text));
  // The order of the tests matters: a write that asks for no repaint must not restart the timer.
  if (repaint && Due(sincePainted_)) statusBox_.repaint();
}

void WindowOperator::Yield() {
  // Handlers for clicks and keys can run inside this call, before it returns to whoever yielded.
  if (Due(sinceEventsHandled_)) QCoreApplication::processEvents();
}

bool WindowOperator::Due(QElapsedTimer& since) const {
  // A timer never started is due at once. With 20 ms, calls at 0, 12 and 25 ms give true, false,
  // true; with a zero interval elapsed time is never below it, so each call is due.
  if (since.isValid() && since.elapsed() < interval_.count()) return false;
  since.start();
  return true;
}

bool WindowOperator::FileExists(const std::string& name) {
  std::error_code error;  // a name that cannot be tested is not there
  return std::filesystem::is_regular_file(name, error);
}

void WindowOperator::ShowProgress(const recalc::RunProgress& progress) {
  progressStrip_.ShowProgress(progress);
}

void WindowOperator::ShowLockWait(std::string_view fileName) {
  progressStrip_.ShowLockWait(FromStd(fileName));
}

}  // namespace quellat::ui
