#pragma once

#include <QMainWindow>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger/StoreChoice.h"
#include "recalc/ChangeReport.h"
#include "recalc/RunRecalculation.h"
#include "recalc/RunState.h"
#include "ui/dialogue/StartupMending.h"
#include "ui/window/RunResult.h"
#include "ui/window/WindowOperator.h"
#include "ui/window/WorkerThread.h"

class QAction;
class QPushButton;

namespace quellat::ui {

class ProgressStrip;
class RunOperator;
class StatusBox;
struct TakenBack;

// The program's one window: the Select, About and Runs menus, the Go button, the status
// box and the progress strip. The program lives as long as it is open. The window and
// the parts its form had carry the form's control names (DesignerNames.h) as object names.
//
// Go's dialogue runs on the window's thread; the run itself, and an undo, run on a worker
// thread with a WindowState of their own, so that the window repaints and About and the
// history stay usable meanwhile. What the run asks or tells is shown on the window.
//
// What the window adds to the form lives in the strip and the Runs menu: the strip says
// what Go will do, how far a run is and, once it has ended, its result in short, which
// a click opens whole; the Runs menu chooses the folder, the preview and a stop, and opens
// the changes, the undo and the history.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `operatorInterval` paces the repaints of the status box (see WindowOperator). The
  // window works on the billing files of the working directory as it is now.
  explicit MainWindow(std::chrono::milliseconds operatorInterval = WindowOperator::kInterval);
  // A run still going on is asked to stop and waited for.
  ~MainWindow() override;

  // The start: centres and shows the window, gives Go the focus and refuses to go on while
  // monthly processing is in progress. False when the start was refused: the window is
  // closed, no database was opened, and the program must end.
  bool OpenMainWindow();
  // Places the window's outer frame in the middle of its screen.
  void CentreOnScreen();

  // Marks the entry of `mode` alone, sets runMode, writes "Click GO" and focuses Go.
  // Requires a mode other than None.
  void ChooseRunMode(recalc::RunMode mode);
  void ShowAbout();
  // Closes the window. During a run it first asks whether to stop after the member in
  // progress; on Yes the window closes once the run has stopped and said how far it got.
  void CloseMainWindow();

  // The Runs menu's commands.
  void ChooseFolder();
  // Works on the billing files of `folder` from now on, when it can be entered, its
  // quellat.ini read and no monthly processing goes on there; otherwise says why and
  // stays where it was. False then. Only while no run goes on.
  bool EnterFolder(const QString& folder);
  // Asks the run going on to stop after the member in progress (Esc does the same).
  void StopRun();
  void ShowLastResult();
  void ShowLastChanges();
  void UndoLastRun();
  void ShowHistory();

  // What every run starts from (tests: the store, the journal's file, the pacing of the
  // writes, a hook at their steps). Preview only and the change listener are the window's.
  void SetRunOptions(recalc::RunOptions options) { runOptions_ = std::move(options); }
  // Where the billing tables and the journal are (quellat.ini); before OpenMainWindow.
  void SetStoreChoice(const ledger::StoreChoice& choice);

  // True while a run or an undo goes on, from the end of Go's dialogue until its closing
  // messages have been shown.
  bool RunInProgress() const { return activity_ == Activity::Run || activity_ == Activity::Undo; }
  const recalc::WindowState& State() const { return state_; }
  // The folder whose billing files the window works on.
  const QString& Folder() const { return folder_; }
  // The result of the last run or preview of this session in this folder.
  const std::optional<RunResult>& LastResult() const { return lastResult_; }

 signals:
  // A run or an undo has ended, its closing messages shown and the commands usable again.
  void runEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Activity { Idle, Dialogue, Run, Undo };

  struct RunEntry {
    recalc::RunMode mode;
    QAction* action;
  };

  struct RunJob;

  void BuildClientArea();
  void BuildMenus();
  void BuildRunsMenu();
  // The Go command: the dialogue, then the run on the worker thread.
  void Go();
  void StartRun(const recalc::GoLocals& locals);
  // On the window's thread once the run's thread has ended: tells a failure as a run on
  // this thread did (one message, "Failed."), or puts the result in the strip and, when
  // the window closes after a stop, tells how far the run got.
  void RunEnded(std::exception_ptr failure);
  // Asks `question` about taking `run` back and, on Yes, takes it back on the worker thread.
  void TakeBack(const ledger::RunRecord& run, const std::string& question);
  void UndoEnded(std::exception_ptr failure, const TakenBack& done);
  // Back to idle: commands usable, Go focused, runEnded; closes when that was asked.
  void EndCommand(bool ran);
  void SetRunCommandsEnabled(bool enabled);
  // The strip between runs: what Go will do, or that the folder holds no billing files.
  void ShowWhatGoDoes();
  // The folder's name in the Runs menu and the client area's tooltip.
  void ShowFolder();
  bool BillingFilesHere() const;
  void ShowChanges(const RunResult& result);
  void Tell(const std::string& text, recalc::MessageStyle style);
  recalc::Answer Ask(recalc::QuestionId question, const std::string& text, recalc::MessageStyle style);

  QString folder_;
  recalc::WindowState state_;
  QPushButton* goButton_ = nullptr;
  StatusBox* statusBox_ = nullptr;
  ProgressStrip* progressStrip_ = nullptr;
  std::vector<RunEntry> runEntries_;  // in the order of recalc::RunKinds()
  QAction* folderEntry_ = nullptr;
  QAction* chooseFolder_ = nullptr;
  QAction* previewOnly_ = nullptr;
  QAction* stopRun_ = nullptr;
  QAction* undoLast_ = nullptr;
  std::unique_ptr<WindowOperator> op_;
  recalc::RunOptions runOptions_ = RunOptionsFor(ledger::StoreChoice{});
  ledger::StoreChoice storeChoice_;
  WorkerThread worker_;
  std::unique_ptr<RunJob> runJob_;
  std::unique_ptr<RunOperator> runOp_;
  std::optional<RunResult> lastResult_;
  Activity activity_ = Activity::Idle;
  bool askingToStop_ = false;
  bool closeAfterCommand_ = false;
};

}  // namespace quellat::ui
