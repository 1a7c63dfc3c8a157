/*
 * Takes the window from idle through a command and back, with activity_ saying which command goes
 * on. Go gathers the parameters on the window's thread, StartRun copies them into a job for the
 * worker thread, and RunEnded brings the results back and finishes in EndCommand. An undo takes
 * the same path through TakeBack and UndoEnded. A close asked for during a command is kept in
 * closeAfterCommand_ until EndCommand can carry it out. The last result of the session is held in
 * lastResult_; earlier runs are read from the journal when they are asked for.
 */
#include "ui/window/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "ledger/RecordLayouts.h"
#include "ledger/RunStamp.h"
#include "ledger/StoreError.h"
#include "recalc/RunKinds.h"
#include "recalc/RunSummary.h"
#include "recalc/UndoRun.h"
#include "ui/dialogue/AskRunParameters.h"
#include "ui/dialogue/JournalDialogue.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/dialogue/StartupGuard.h"
#include "ui/dialogue/StartupMending.h"
#include "ui/window/ChangeCollector.h"
#include "ui/window/ChangesDialog.h"
#include "ui/window/DesignerNames.h"
#include "ui/window/HistoryDialog.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/QtText.h"
#include "ui/window/RunOperator.h"
#include "ui/window/RunResultDialog.h"
#include "ui/window/StartFolder.h"
#include "ui/window/StatusBox.h"
#include "ui/window/Twips.h"
#include "ui/window/WindowFonts.h"
#include "ui/window/WindowIcon.h"
#include "ui/window/WindowTexts.h"

namespace quellat::ui {
namespace {

using recalc::RunMode;
namespace style = recalc::style;

const QColor kDarkRed(128, 0, 0);
constexpr qreal kWindowPointSize = 8.25;
constexpr qreal kStatusPointSize = 13.5;
constexpr qreal kStripPointSize = 7.5;

// The client area paints its own background, so that the dark red does not reach the
// controls, which keep the standard colours of their kind.
class ClientArea : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kDarkRed); }
};

// What the dialogue leaves in the window's state and the run reads and writes: the
// values, not the open store and journal, which belong to the thread that opened them.
void CopyValues(const recalc::WindowState& from, recalc::WindowState& to) {
  // Used in both directions: StartRun copies into the job, RunEnded copies back. A value added to
  // WindowState that a run needs has to be added here, or it is lost both ways.
  to.runMode = from.runMode;
  to.startDate = from.startDate;
  to.cutoffDate = from.cutoffDate;
  to.messageText = from.messageText;
  to.dialogTitle = from.dialogTitle;
  to.inputText = from.inputText;
  to.ledgerSql = from.ledgerSql;
}

}  // namespace

// A run's own state, worked on by the run's thread only while it runs.
struct MainWindow::RunJob {
  recalc::RunParameters parameters;
  recalc::WindowState state;
  recalc::GoLocals locals;
  recalc::RunOptions options;
  // options.listener points at this member, and the worker holds a reference to the whole job, so
  // a job must stay at one address. Moving the unique_ptr that owns it is fine; copying the job is
  // not.
  ChangeCollector changes;
  // Assigned only when the run returns; after an exception it still has its initial value, and
  // RunEnded then does not read it.
  recalc::RunReport report;
  std::string started;
};

MainWindow::MainWindow(std::chrono::milliseconds operatorInterval)
    : folder_(QDir::toNativeSeparators(QDir::currentPath())) {
  setObjectName(kMainWindowName);
  // The window has a fixed size, so its caption bar offers no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle("Quellat BF 07.07.20a");
  setWindowIcon(WindowIcon());
  // The order counts. The menus end with ShowFolder, which sets a tooltip on the central widget;
  // the operator takes the status box and the strip by reference; and ShowWhatGoDoes reads the
  // preview entry.
  BuildClientArea();
  BuildMenus();
  op_ = std::make_unique<WindowOperator>(*this, *statusBox_, *progressStrip_, operatorInterval);
  ShowWhatGoDoes();
}

MainWindow::~MainWindow() {
  // The run's thread must not outlive what it works with; it may wait for an answer here.
  if (!worker_.Busy()) return;
  // During an undo runOp_ is null: nothing is asked to stop, and the wait lasts until the undo is
  // through.
  if (runOp_) runOp_->RequestStop();
  worker_.WaitHandlingEvents();
}

void MainWindow::BuildClientArea() {
  // Positions are given in twips, 1440 to the inch, and each axis is scaled by its own resolution.
  // At 96 dots per inch the client area of 3810 by 1050 twips comes to 254 by 70 pixels.
  const qreal dpiX = screen()->logicalDotsPerInchX();
  const qreal dpiY = screen()->logicalDotsPerInchY();
  auto twipsRect = [&](int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY), TwipsToPixels(width, dpiX),
                 TwipsToPixels(height, dpiY));
  };

  auto* client = new ClientArea(this);
  client->setFont(BoldSansSerif(kWindowPointSize));
  client->setFixedSize(TwipsToPixels(3810, dpiX), TwipsToPixels(1050, dpiY));

  // Made first, so that it comes first in the tab order.
  statusBox_ = new StatusBox(client);
  statusBox_->setObjectName(kStatusBoxName);
  statusBox_->setFont(BoldSansSerif(kStatusPointSize));
  statusBox_->setGeometry(twipsRect(2040, 210, 1575, 540));

  goButton_ = new QPushButton("&Go", client);
  goButton_->setObjectName(kGoButtonName);
  goButton_->setGeometry(twipsRect(240, 240, 1575, 540));
  connect(goButton_, &QPushButton::clicked, this, [this] { Go(); });
  setTabOrder(statusBox_, goButton_);

  // Below the controls, as wide as they reach, in the client area's last fifth.
  progressStrip_ = new ProgressStrip(client);
  progressStrip_->setObjectName("progressstrip");
  QFont stripFont = BoldSansSerif(kStripPointSize);
  stripFont.setWeight(QFont::Normal);  // a bold face would cut the counts short
  progressStrip_->setFont(stripFont);
  // The strip runs from 240 to 3615, where the status box ends too (2040 + 1575). It starts at
  // 825, below the button's lower edge at 780.
  progressStrip_->setGeometry(twipsRect(240, 825, 3375, 195));
  connect(progressStrip_, &ProgressStrip::clicked, this, [this] { ShowLastResult(); });

  setCentralWidget(client);
  // The window keeps to the size its layout asks for, which follows from the client area's fixed
  // size, so it cannot be dragged larger or smaller.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::BuildMenus() {
  QMenu* selectMenu = menuBar()->addMenu("Select");
  selectMenu->setObjectName(kSelectMenuName);
  for (const recalc::RunKind& kind : recalc::RunKinds()) {
    QAction* action = selectMenu->addAction(FromStd(kind.menuCaption));
    action->setObjectName(FromStd(kind.objectName));
    action->setCheckable(true);
    // The mode is captured by value, because `kind` is only the loop's reference.
    connect(action, &QAction::triggered, this, [this, mode = kind.mode] { ChooseRunMode(mode); });
    runEntries_.push_back({kind.mode, action});
  }
  selectMenu->addSeparator()->setObjectName(kSelectSeparatorName);
  QAction* exitEntry = selectMenu->addAction("Exit");
  exitEntry->setObjectName(kExitEntryName);
  connect(exitEntry, &QAction::triggered, this, [this] { CloseMainWindow(); });

  // A command of its own in the menu bar, without a list.
  QAction* aboutCommand = menuBar()->addAction("About");
  aboutCommand->setObjectName(kAboutCommandName);
  connect(aboutCommand, &QAction::triggered, this, [this] { ShowAbout(); });

  BuildRunsMenu();
}

void MainWindow::BuildRunsMenu() {
  QMenu* runs = menuBar()->addMenu("&Runs");
  runs->setObjectName("runs");
  // Made without a text; ShowFolder fills it in at the end of this method.
  folderEntry_ = runs->addAction(QString());
  folderEntry_->setObjectName("folder");
  folderEntry_->setEnabled(false);  // says where the window works
  chooseFolder_ = runs->addAction("Choose &folder...");
  chooseFolder_->setObjectName("choosefolder");
  connect(chooseFolder_, &QAction::triggered, this, [this] { ChooseFolder(); });
  runs->addSeparator();

  previewOnly_ = runs->addAction("&Preview only");
  previewOnly_->setObjectName("previewonly");
  previewOnly_->setCheckable(true);
  // Switching this during a run changes neither the strip, as ShowWhatGoDoes returns unless idle,
  // nor the run, which took its own copy of the setting at the start.
  connect(previewOnly_, &QAction::toggled, this, [this] { ShowWhatGoDoes(); });
  stopRun_ = runs->addAction("&Stop after this member");
  stopRun_->setObjectName("stoprun");
  stopRun_->setShortcut(Qt::Key_Escape);
  stopRun_->setEnabled(false);  // only while a run goes on
  connect(stopRun_, &QAction::triggered, this, [this] { StopRun(); });
  runs->addSeparator();

  QAction* result = runs->addAction("&Result of the last run...");
  result->setObjectName("lastresult");
  connect(result, &QAction::triggered, this, [this] { ShowLastResult(); });
  QAction* changes = runs->addAction("&Changes of the last run...");
  changes->setObjectName("lastchanges");
  connect(changes, &QAction::triggered, this, [this] { ShowLastChanges(); });
  undoLast_ = runs->addAction("&Undo the last run...");
  undoLast_->setObjectName("undolast");
  connect(undoLast_, &QAction::triggered, this, [this] { UndoLastRun(); });
  runs->addSeparator();
  QAction* history = runs->addAction("Run &history...");
  history->setObjectName("history");
  connect(history, &QAction::triggered, this, [this] { ShowHistory(); });
  ShowFolder();
}

void MainWindow::ShowFolder() {
  const QString text = FromStd(FolderText(folder_.toStdString()));
  centralWidget()->setToolTip(text);
  // A folder's "&" is no access key.
  folderEntry_->setText(QString(text).replace("&", "&&"));
}

bool MainWindow::BillingFilesHere() const {
  // With the store on a server the folder need not hold billing files, so the answer is yes
  // wherever the window works.
  return storeChoice_.OnServer() || HoldsBillingFiles(QDir::currentPath());
}

void MainWindow::ShowWhatGoDoes() {
  // During a command the strip belongs to that command's progress and result.
  if (activity_ != Activity::Idle) return;
  if (!BillingFilesHere()) {
    progressStrip_->ShowNote(FromStd(NoBillingFilesNote(folder_.toStdString())), true);
    return;
  }
  const bool preview = previewOnly_->isChecked();
  // There is nothing to announce yet. The strip is hidden only if no result is held, since a click
  // on it opens that result.
  if (state_.runMode == recalc::RunMode::None && !preview) {
    if (!lastResult_) progressStrip_->hide();
    return;
  }
  progressStrip_->ShowNote(FromStd(WhatGoDoesText(state_.runMode, preview)), false);
}

bool MainWindow::OpenMainWindow() {
  CentreOnScreen();
  const QSize outerBeforeShow = frameGeometry().size();
  show();
  QCoreApplication::processEvents();
  // The frame's size is known only once the window system has framed the window.
  if (frameGeometry().size() != outerBeforeShow) CentreOnScreen();
  goButton_->setFocus();
  // A refusal ends the start before any mending and before the folder is remembered. The close
  // goes through, as no command has begun.
  if (RefuseWhileMonthlyProcessing(state_, *op_)) {
    close();
    return false;
  }
  MendInterruptedRunsAtStartup(state_, *op_, storeChoice_);
  if (BillingFilesHere()) RememberFolder(QDir::currentPath());
  return true;
}

void MainWindow::SetStoreChoice(const ledger::StoreChoice& choice) {
  // Replaces the run options as a whole, so options given through SetRunOptions have to be set
  // after this call. EnterFolder comes through here too and replaces them again.
  storeChoice_ = choice;
  runOptions_ = RunOptionsFor(choice);
  ShowWhatGoDoes();
}

void MainWindow::CentreOnScreen() { move(CentredTopLeft(screen()->geometry(), frameGeometry().size())); }

void MainWindow::ChooseRunMode(RunMode mode) {
  // Clicking the entry that is already checked has just unchecked it. Setting each entry afresh
  // restores its mark and clears the others; setChecked does not send triggered, so this does not
  // call itself.
  for (const RunEntry& entry : runEntries_) entry.action->setChecked(entry.mode == mode);
  state_.runMode = mode;
  op_->WriteStatus("Click GO", false);
  goButton_->setFocus();
  ShowWhatGoDoes();
}

void MainWindow::ShowAbout() {
  // This may happen during a run. It writes the window's own messageText, while the run works on
  // the copy in its job.
  state_.messageText = AboutText();
  op_->Message(state_.messageText, style::kPlain, std::nullopt);
}

// Goes through closeEvent, so that Exit and the caption bar's close button are answered alike.
void MainWindow::CloseMainWindow() { close(); }

void MainWindow::Tell(const std::string& text, recalc::MessageStyle messageStyle) {
  state_.messageText = text;
  op_->Message(state_.messageText, messageStyle, std::nullopt);
}

recalc::Answer MainWindow::Ask(recalc::QuestionId question, const std::string& text,
                               recalc::MessageStyle messageStyle) {
  state_.messageText = text;
  return op_->Ask(question, state_.messageText, messageStyle, std::nullopt);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Idle closes at once. A dialogue or an undo only notes the wish, which EndCommand carries out
  // later. A run leads to the question below.
  switch (activity_) {
    case Activity::Idle: event->accept(); return;
    case Activity::Dialogue:  // no run follows the dialogue
    case Activity::Undo:      // an undo cannot stop part-way: the window closes after it
      closeAfterCommand_ = true;
      event->ignore();
      return;
    case Activity::Run: break;
  }
  event->ignore();
  if (askingToStop_ || closeAfterCommand_) return;  // asked already
  // The run goes on while the question is open: it holds no lock for it.
  askingToStop_ = true;
  const recalc::Answer answer =
      Ask(recalc::QuestionId::StopRun, StopQuestionText(progressStrip_->Progress()), style::kQuestion);
  askingToStop_ = false;
  if (answer != recalc::Answer::Yes) return;
  // EndCommand has already passed without knowing of the wish to close, so the event ignored above
  // is accepted here instead.
  if (activity_ == Activity::Idle) {  // the run ended while the question was open
    event->accept();
    return;
  }
  // Set before the stop is requested: RunEnded looks at it to tell how far the run got, and
  // EndCommand then closes the window.
  closeAfterCommand_ = true;
  runOp_->RequestStop();
}

void MainWindow::Go() {
  // The dialogue refuses a missing kind of run first; before its first prompt the
  // operator learns that there is nothing to run on here.
  if (state_.runMode != recalc::RunMode::None && !BillingFilesHere()) {
    Tell(NoBillingFilesText(folder_.toStdString()), style::kInformation);
    return;
  }
  // From here until EndCommand a close is put off, and the folder cannot be changed.
  activity_ = Activity::Dialogue;
  SetRunCommandsEnabled(false);
  recalc::GoLocals locals;  // nothing of an earlier press reaches this one
  // A close asked for during the prompts counts as a stop, even if the dialogue was answered to
  // its end. No run took place, so EndCommand is told false and sends no runEnded.
  if (AskRunParameters(state_, locals, *op_) == DialogueResult::Stop || closeAfterCommand_) {
    EndCommand(false);
    return;
  }
  StartRun(locals);
}

void MainWindow::StartRun(const recalc::GoLocals& locals) {
  runJob_ = std::make_unique<RunJob>();
  RunJob& job = *runJob_;
  // The run keeps the kind of run its parameters were gathered for.
  job.parameters = {state_.runMode, state_.startDate, state_.cutoffDate, locals.accountNumber};
  CopyValues(state_, job.state);
  job.locals = locals;
  // Preview and listener are set on the job's copy, so runOptions_ stays as the starting point of
  // the next run.
  job.options = runOptions_;
  job.options.preview = previewOnly_->isChecked();
  job.options.listener = &job.changes;
  job.started = ledger::LocalTimeNow();
  runOp_ = std::make_unique<RunOperator>(*this, *op_);
  // Set before the thread starts, so that a close request arriving from now on is handled as one
  // during a run.
  activity_ = Activity::Run;
  stopRun_->setEnabled(true);
  progressStrip_->BeginRun(job.options.preview);
  // The worker holds bare references to the job and the operator. Both stay owned by the window
  // until RunEnded, which comes after the thread has ended.
  worker_.Start(
      [&job, &op = *runOp_] {
        job.report = recalc::RunRecalculation(job.parameters, job.state, job.locals, op, job.options);
      },
      [this](std::exception_ptr failure) { RunEnded(failure); });
}

void MainWindow::RunEnded(std::exception_ptr failure) {
  // The thread is done with the job, so the window may read it again. It is held here to the end
  // of the call, because the report and the changes are still needed below.
  const std::unique_ptr<RunJob> job = std::move(runJob_);
  runOp_.reset();
  stopRun_->setEnabled(false);
  // Done before any message is shown: Tell writes messageText as well, and a later copy would
  // overwrite it. Failed and refused runs hand their values back too.
  CopyValues(job->state, state_);
  const recalc::NumberForm form = LocaleNumberForm();
  std::optional<std::string> failureText;
  if (failure) {
    try {
      // A RunFailure also knows how many members were stored before the error; a StoreError alone
      // gives only its number.
      std::rethrow_exception(failure);
    } catch (const recalc::RunFailure& runFailure) {
      failureText = RunFailureText(runFailure);
      progressStrip_->ShowResult(
          FromStd("Failed: database error " + std::to_string(runFailure.Error().Number()) + ", " +
                  recalc::CountText(runFailure.MembersStored(), form) + " stored"),
          true);
    } catch (const ledger::StoreError& error) {
      failureText = StoreFailureText(error);
      progressStrip_->ShowResult(FromStd("Failed: database error " + std::to_string(error.Number())), true);
    }
    // Anything else is a fault of the program and goes on up.
  }
  // A failed or refused run leaves lastResult_ untouched, so the result and changes commands still
  // open the run before it.
  if (failureText) {
    Tell(*failureText, style::kCritical);
    op_->WriteStatus("Failed.", true);
  } else if (job->report.outcome == recalc::RunOutcome::Refused) {
    progressStrip_->ShowResult("Nothing was done: another Quellat runs in this folder.", true);
  } else {
    // The list of changes is moved out of the job rather than copied; the job's report stays whole
    // and is read again below.
    lastResult_ = ResultOfRun(job->parameters, job->report, std::move(job->changes.members), job->started,
                              folder_.toStdString());
    progressStrip_->ShowResult(
        FromStd(ShortResultText(*lastResult_, form)), ResultNeedsAttention(*lastResult_),
        FromStd(recalc::SummaryText(lastResult_->summary, form)) + "\nClick for the whole result.");
    // The window is about to close: how far the stopped run got is told before it goes.
    if (job->report.outcome == recalc::RunOutcome::Stopped && closeAfterCommand_)
      Tell(recalc::StoppedRunText(job->report.summary, form), style::kInformation);
  }
  // Comes after the messages, so while they are open activity_ is still Run and the commands stay
  // disabled.
  EndCommand(true);
}

void MainWindow::EndCommand(bool ran) {
  // Idle has to come first, or closeEvent would put off the close below once more.
  activity_ = Activity::Idle;
  SetRunCommandsEnabled(true);
  goButton_->setFocus();
  if (closeAfterCommand_) {
    closeAfterCommand_ = false;
    close();
  }
  // Sent after a deferred close as well, so a listener may hear it when the window is already
  // closed.
  if (ran) emit runEnded();
}

void MainWindow::SetRunCommandsEnabled(bool enabled) {
  // Covers what would begin another command or change the kind of run or the folder. Results,
  // changes, history and About stay usable; the history then opens with undo and redo disabled.
  goButton_->setEnabled(enabled);
  for (const RunEntry& entry : runEntries_) entry.action->setEnabled(enabled);
  undoLast_->setEnabled(enabled);
  chooseFolder_->setEnabled(enabled);
}

void MainWindow::StopRun() {
  // Both checks are needed: RunEnded drops runOp_ first, and activity_ stays Run until its
  // messages have been read.
  if (activity_ != Activity::Run || !runOp_) return;
  runOp_->RequestStop();
  progressStrip_->ShowStopping();
}

void MainWindow::ChooseFolder() {
  if (activity_ != Activity::Idle) return;
  QFileDialog ask(this, "Choose the folder of master2.mdb and daily.mdb", QDir::currentPath());
  ask.setObjectName("choosefolderdialog");
  ask.setFileMode(QFileDialog::Directory);
  ask.setOption(QFileDialog::ShowDirsOnly);
  ask.setOption(QFileDialog::DontUseNativeDialog);  // the same dialog on every platform
  if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) return;
  EnterFolder(ask.selectedFiles().front());
}

bool MainWindow::EnterFolder(const QString& folder) {
  if (activity_ != Activity::Idle) return false;
  const QString shown = QDir::toNativeSeparators(QDir(folder).absolutePath());
  // Looked for by its path in the new folder before anything changes, so a refusal leaves the
  // working directory where it was.
  if (QFileInfo(QDir(folder).filePath(FromStd(ledger::kMarkerFile))).isFile()) {
    Tell(MarkerInFolderText(shown.toStdString(), folder_.toStdString()), style::kCritical);
    return false;
  }
  const QString previous = QDir::currentPath();
  if (!QDir::setCurrent(folder)) {
    Tell(CannotEnterFolderText(shown.toStdString()), style::kCritical);
    return false;
  }
  ledger::StoreChoice choice;
  try {
    // ReadStoreChoice is given no folder, so the working directory has to be changed first;
    // `previous` is the way back if the reading fails.
    choice = ledger::ReadStoreChoice();
  } catch (const ledger::StoreError& error) {
    QDir::setCurrent(previous);
    Tell(StoreFailureText(error), style::kCritical);
    return false;
  }
  // Nothing refuses the folder from here on, so the window's own state may change now. The mending
  // below needs the new store choice already set.
  folder_ = QDir::toNativeSeparators(QDir::currentPath());
  lastResult_.reset();  // it was of the other folder's files
  SetStoreChoice(choice);
  ShowFolder();
  MendInterruptedRunsAtStartup(state_, *op_, storeChoice_);
  if (BillingFilesHere()) RememberFolder(QDir::currentPath());
  ShowWhatGoDoes();
  return true;
}

void MainWindow::ShowChanges(const RunResult& result) {
  // A preview is named as such, without a run number.
  const QString title = FromStd(result.preview ? "Changes of the last preview"
                                               : "Changes of run " + std::to_string(result.run));
  const std::vector<std::string> lines = WholeResultLines(result, LocaleNumberForm());
  // Takes the first and the third line of the whole result as the heading, so WholeResultLines
  // must give at least three lines.
  ChangesDialog dialog(this, title, FromStd(lines.front() + "\n" + lines[2]), result.changes, folder_);
  dialog.exec();
}

void MainWindow::ShowLastResult() {
  if (!lastResult_) {
    Tell(
        "There was no run or preview in this folder in this session yet: its result is shown here once it "
        "has ended. Run history... lists the runs before.",
        style::kInformation);
    return;
  }
  const RunResult result = *lastResult_;  // the dialog's own: a run may end while it is open
  RunResultDialog dialog(
      this, result, [this, &result] { ShowChanges(result); }, folder_);
  dialog.exec();
}

void MainWindow::ShowLastChanges() {
  // The session's result goes before the journal: after a preview its changes are shown, not those
  // of the newest journaled run.
  if (lastResult_) {
    const RunResult result = *lastResult_;
    ShowChanges(result);
    return;
  }
  // None in this session: the journal's newest run, as it kept it.
  std::optional<RunResult> journaled;
  try {
    // The journal gives its runs oldest first, so the newest is at the back. No journal and an
    // empty one both leave `journaled` unset, which is told below.
    if (const auto runs = JournalRuns(storeChoice_); runs && !runs->empty())
      journaled = ResultOfJournaledRun(runs->back(), RunChanges(runs->back().id, storeChoice_));
  } catch (const ledger::StoreError& error) {
    Tell(StoreFailureText(error), style::kCritical);
    return;
  }
  if (!journaled) {
    Tell(
        "There was no run or preview in this session yet, and the journal holds none: the changes of a run "
        "are listed here once it has ended.",
        style::kInformation);
    return;
  }
  ShowChanges(*journaled);
}

void MainWindow::UndoLastRun() {
  if (activity_ != Activity::Idle) return;
  std::optional<ledger::RunRecord> run;
  try {
    run = RunToUndo(storeChoice_);  // reads the journal and closes it again before asking
  } catch (const ledger::StoreError& error) {
    Tell(StoreFailureText(error), style::kCritical);
    return;
  }
  if (!run) {
    Tell(NothingToUndoText(storeChoice_), style::kInformation);
    return;
  }
  // Nothing has been changed so far; TakeBack asks and starts the undo only on Yes.
  TakeBack(*run, UndoQuestionText(*run));
}

void MainWindow::TakeBack(const ledger::RunRecord& run, const std::string& question) {
  // Checked here as well, since the history dialog leads here without passing through UndoLastRun.
  if (activity_ != Activity::Idle) return;
  if (Ask(recalc::QuestionId::UndoRun, question, style::kQuestionDefaultNo) != recalc::Answer::Yes) return;

  activity_ = Activity::Undo;
  SetRunCommandsEnabled(false);
  progressStrip_->ShowResult(QString("Taking back run %1").arg(run.id), false);
  // This method returns while the undo is still going on. The worker fills the result and the
  // ending handler reads it, so both share its ownership.
  auto done = std::make_shared<TakenBack>();
  // Told on the undo's thread; shown on the window's, never waited for.
  UndoProgressHandler progress = [this](const UndoProgress& shown) {
    QMetaObject::invokeMethod(
        this, [this, shown] { progressStrip_->ShowUndoProgress(shown); }, Qt::QueuedConnection);
  };
  // The id and the store choice go along as copies, because `run` belongs to the caller and may be
  // gone before the undo ends.
  worker_.Start(
      [done, id = run.id, choice = storeChoice_, progress] { *done = TakeBackRun(id, choice, progress); },
      [this, done](std::exception_ptr failure) { UndoEnded(failure, *done); });
}

void MainWindow::UndoEnded(std::exception_ptr failure, const TakenBack& done) {
  std::string text;
  recalc::MessageStyle messageStyle = style::kInformation;
  if (failure) {
    messageStyle = style::kCritical;
    try {
      std::rethrow_exception(failure);
    } catch (const recalc::UndoRefused& refused) {
      text = refused.what();
    } catch (const ledger::StoreError& error) {
      text = StoreFailureText(error);
    }
    // Anything else is a fault of the program and goes on up.
    progressStrip_->ShowResult("Nothing was taken back.", true);
  } else {
    text = TakenBackText(done, LocaleNumberForm());
    // The undo succeeded but left something as it was, so the message warns and the strip is
    // marked for attention.
    if (!done.undo.leftAlone.empty()) messageStyle = style::kExclamation;
    progressStrip_->ShowResult(
        QString("Run %1 taken back: %2 rows restored.")
            .arg(done.undo.run)
            .arg(FromStd(recalc::CountText(done.undo.rowsRestored, LocaleNumberForm()))),
        !done.undo.leftAlone.empty());
  }
  Tell(text, messageStyle);
  // Reached after a refused or failed undo too: the commands come back, runEnded is sent, and a
  // close asked for meanwhile is carried out.
  EndCommand(true);
}

void MainWindow::ShowHistory() {
  std::optional<std::vector<ledger::RunRecord>> runs;
  try {
    runs = JournalRuns(storeChoice_);  // the journal is closed again before the dialog opens
  } catch (const ledger::StoreError& error) {
    Tell(StoreFailureText(error), style::kCritical);
    return;
  }
  const std::string absence = runs ? std::string() : HistoryOrAbsenceText(storeChoice_);
  // Only the first line of the absence text is passed on: "A\nB" gives "A", and a text without a
  // line break goes whole. Whether undo is offered is settled by the activity at this moment.
  HistoryDialog dialog(this, runs.value_or(std::vector<ledger::RunRecord>()),
                       FromStd(absence.substr(0, absence.find('\n'))), activity_ == Activity::Idle);
  connect(&dialog, &HistoryDialog::changesWanted, this, [this](const ledger::RunRecord& run) {
    // Caught inside the slot, as an exception must not pass through Qt's signal handling. The
    // history stays open after the message.
    try {
      ShowChanges(ResultOfJournaledRun(run, RunChanges(run.id, storeChoice_)));
    } catch (const ledger::StoreError& error) {
      Tell(StoreFailureText(error), style::kCritical);
    }
  });
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog is closed but still exists, so its selection can still be read.
  const std::optional<ledger::RunRecord> chosen = dialog.Chosen();
  if (!chosen) return;
  if (dialog.ChosenAction() == HistoryDialog::Choice::Undo) {
    TakeBack(*chosen, UndoQuestionText(*chosen));
  } else if (dialog.ChosenAction() == HistoryDialog::Choice::Redo) {
    // Looks up the run that the chosen undo took back, for the wording of the question only. It
    // stays empty if the undo names none or the list does not hold it.
    std::optional<ledger::RunRecord> undone;
    if (chosen->undoes)
      for (const ledger::RunRecord& run : *runs)
        if (run.id == *chosen->undoes) undone = run;
    // Redoing means taking back the undo itself: if run 8 undid run 7, run 8 is the one handed
    // over, and run 7 only appears as `undone`.
    TakeBack(*chosen, RedoQuestionText(*chosen, undone));
  }
}

}  // namespace quellat::ui
