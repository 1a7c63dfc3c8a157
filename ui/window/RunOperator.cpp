/*
 * Carries an operator's calls from a worker thread to the window's thread through that thread's
 * event queue. Calls that need an answer use OnWindowThread, which blocks until the window has run
 * them; the others use PostToWindowThread and return at once. The window's thread must therefore
 * keep handling events, and must not block waiting for the worker while such a call is pending.
 */
#include "ui/window/RunOperator.h"

#include <QMetaObject>
#include <QThread>
#include <exception>
#include <stdexcept>

namespace quellat::ui {

RunOperator::RunOperator(QObject& windowThread, recalc::Operator& window)
    : windowThread_(windowThread), window_(window) {}

void RunOperator::OnWindowThread(const std::function<void()>& call) {
  // Waiting for its own thread would never end.
  if (QThread::currentThread() == windowThread_.thread())
    throw std::logic_error("a run's operator was called on the window's thread");
  // Exceptions must not escape into Qt's event loop, so one is caught there and carried back in
  // this variable. The blocking call returns only after the lambda has ended, so reading it below
  // needs no lock.
  std::exception_ptr failure;
  const bool delivered = QMetaObject::invokeMethod(
      &windowThread_,
      [&] {
        try {
          call();
        } catch (...) {
          failure = std::current_exception();  // thrown again on the run's thread below
        }
      },
      Qt::BlockingQueuedConnection);
  if (!delivered) throw std::logic_error("the window's thread could not be reached");
  if (failure) std::rethrow_exception(failure);
}

void RunOperator::PostToWindowThread(std::function<void()> call) {
  // Posted and blocking calls share one queue, so a status text posted earlier is handled before a
  // later question.
  QMetaObject::invokeMethod(&windowThread_, std::move(call), Qt::QueuedConnection);
}

recalc::Answer RunOperator::Message(const std::string& text, recalc::MessageStyle style,
                                    const std::optional<std::string>& title) {
  // No is only the starting value: either the window's answer replaces it or OnWindowThread
  // throws.
  recalc::Answer answer = recalc::Answer::No;
  OnWindowThread([&] { answer = window_.Message(text, style, title); });
  return answer;
}

recalc::Answer RunOperator::Ask(recalc::QuestionId question, const std::string& text,
                                recalc::MessageStyle style, const std::optional<std::string>& title) {
  recalc::Answer answer = recalc::Answer::No;
  OnWindowThread([&] { answer = window_.Ask(question, text, style, title); });
  return answer;
}

std::string RunOperator::Prompt(recalc::PromptId prompt, const std::string& text, const std::string& title,
                                const std::string& defaultText) {
  std::string typed;
  OnWindowThread([&] { typed = window_.Prompt(prompt, text, title, defaultText); });
  return typed;
}

void RunOperator::WriteStatus(const std::string& text, bool repaint) {
  // Captures the window's operator and not this object, and copies the text, because the call may
  // run after this method has returned.
  PostToWindowThread([&window = window_, text, repaint] { window.WriteStatus(text, repaint); });
}

bool RunOperator::FileExists(const std::string& name) {
  bool exists = false;
  OnWindowThread([&] { exists = window_.FileExists(name); });
  return exists;
}

void RunOperator::ShowProgress(const recalc::RunProgress& progress) {
  PostToWindowThread([&window = window_, progress] { window.ShowProgress(progress); });
}

void RunOperator::ShowLockWait(std::string_view fileName) {
  // The view may refer to text that is gone by the time the window runs the call, so it is copied
  // into a string first.
  PostToWindowThread([&window = window_, name = std::string(fileName)] { window.ShowLockWait(name); });
}

}  // namespace quellat::ui
