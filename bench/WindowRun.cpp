#include "bench/WindowRun.h"

#include <QApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <iostream>

#include "ui/window/DesignerNames.h"
#include "ui/window/MainWindow.h"
#include "ui/window/StatusBox.h"

namespace quellat::bench {
namespace {

// Types each answer into the next prompt that opens and presses OK. Anything else that
// opens is a failure: it is closed and counted.
class PromptAnswerer {
 public:
  explicit PromptAnswerer(std::deque<QString> answers) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(1);
  }
  int unexpected = 0;
  bool AllAnswered() const { return answers_.empty(); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answered_) return;
    answered_ = modal;
    auto* prompt = qobject_cast<QInputDialog*>(modal);
    if (!prompt || answers_.empty()) {
      ++unexpected;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    prompt->setTextValue(answers_.front());
    answers_.pop_front();
    prompt->accept();
    // During the run only a failure could open a dialog: looking seldom costs the run nothing.
    if (answers_.empty()) timer_.setInterval(100);
  }

  std::deque<QString> answers_;
  QTimer timer_;
  QWidget* answered_ = nullptr;
};

QString DateText(std::int64_t date) { return QString::number(date); }

}  // namespace

int RunWindowBatch(const std::filesystem::path& dir, std::int32_t startDate, std::int64_t cutoffDate) {
  std::filesystem::current_path(dir);
  int argc = 1;
  char name[] = "quellat-bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  ui::MainWindow window;
  if (!window.OpenMainWindow()) {
    std::cerr << "quellat-bench: the window refused to start\n";
    return 1;
  }
  window.ChooseRunMode(recalc::RunMode::AllAccounts);
  // The cutoff is typed as the last day of its month, as an operator would.
  PromptAnswerer answers({DateText(startDate), DateText(cutoffDate / 100 * 100 + 31)});
  // The run goes on on the window's worker thread after Go returns: the measure ends when
  // it has ended. Without a run (a prompt refused) there is nothing to wait for.
  QObject::connect(&window, &ui::MainWindow::runEnded, &app, &QApplication::quit);
  QTimer::singleShot(0, &window, [&] {
    window.findChild<QPushButton*>(ui::kGoButtonName)->click();
    if (!window.RunInProgress()) app.quit();
  });
  app.exec();

  const QString status = window.findChild<ui::StatusBox*>(ui::kStatusBoxName)->text();
  if (status != "Done." || answers.unexpected != 0 || !answers.AllAnswered()) {
    std::cerr << "quellat-bench: the window's run ended with \"" << status.toStdString() << "\", "
              << answers.unexpected << " unexpected dialog(s)\n";
    return 1;
  }
  return 0;
}

}  // namespace quellat::bench
