#include "ui/window/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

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
  ChangeCollector changes;
  recalc::RunReport report;
};

MainWindow::MainWindow(std::chrono::milliseconds operatorInterval)
    : folder_(QDir::toNativeSeparators(QDir::currentPath())) {
  setObjectName(kMainWindowName);
  // The window has a fixed size, so its caption bar offers no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle("Quellat BF 07.07.20a");
  setWindowIcon(WindowIcon());
  BuildClientArea();
  BuildMenus();
  op_ = std::make_unique<WindowOperator>(*this, *statusBox_, *progressStrip_, operatorInterval);
}

MainWindow::~MainWindow() {
  // The run's thread must not outlive what it works with; it may wait for an answer here.
  if (!worker_.Busy()) return;
  if (runOp_) runOp_->RequestStop();
  worker_.WaitHandlingEvents();
}

void MainWindow::BuildClientArea() {
  const qreal dpiX = screen()->logicalDotsPerInchX();
  const qreal dpiY = screen()->logicalDotsPerInchY();
  auto twipsRect = [&](int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY), TwipsToPixels(width, dpiX),
                 TwipsToPixels(height, dpiY));
  };

  auto* client = new ClientArea(this);
  client->setFont(BoldSansSerif(kWindowPointSize));
  client->setFixedSize(TwipsToPixels(3810, dpiX), TwipsToPixels(1050, dpiY));
  client->setToolTip(FromStd(FolderText(folder_.toStdString())));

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
  progressStrip_->setGeometry(twipsRect(240, 825, 3375, 195));

  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::BuildMenus() {
  QMenu* selectMenu = menuBar()->addMenu("Select");
  selectMenu->setObjectName(kSelectMenuName);
  for (const recalc::RunKind& kind : recalc::RunKinds()) {
    QAction* action = selectMenu->addAction(FromStd(kind.menuCaption));
    action->setObjectName(FromStd(kind.objectName));
    action->setCheckable(true);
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
  QMenu* runs = menuBar()->addMenu("Runs");
  runs->setObjectName("runs");
  QAction* folder = runs->addAction(FromStd(FolderText(folder_.toStdString())));
  folder->setObjectName("folder");
  folder->setEnabled(false);  // says where the window works; there is nothing to choose
  runs->addSeparator();

  previewOnly_ = runs->addAction("Preview only");
  previewOnly_->setObjectName("previewonly");
  previewOnly_->setCheckable(true);
  QAction* changes = runs->addAction("Changes of the last run...");
  changes->setObjectName("lastchanges");
  connect(changes, &QAction::triggered, this, [this] { ShowLastChanges(); });
  undoLast_ = runs->addAction("Undo the last run...");
  undoLast_->setObjectName("undolast");
  connect(undoLast_, &QAction::triggered, this, [this] { UndoLastRun(); });
  runs->addSeparator();
  QAction* history = runs->addAction("Run history...");
  history->setObjectName("history");
  connect(history, &QAction::triggered, this, [this] { ShowHistory(); });
}

bool MainWindow::OpenMainWindow() {
  CentreOnScreen();
  const QSize outerBeforeShow = frameGeometry().size();
  show();
  QCoreApplication::processEvents();
  // The frame's size is known only once the window system has framed the window.
  if (frameGeometry().size() != outerBeforeShow) CentreOnScreen();
  goButton_->setFocus();
  if (RefuseWhileMonthlyProcessing(state_, *op_)) {
    close();
    return false;
  }
  MendInterruptedRunsAtStartup(state_, *op_, storeChoice_);
  return true;
}

void MainWindow::SetStoreChoice(const ledger::StoreChoice& choice) {
  storeChoice_ = choice;
  runOptions_ = RunOptionsFor(choice);
}

void MainWindow::CentreOnScreen() { move(CentredTopLeft(screen()->geometry(), frameGeometry().size())); }

void MainWindow::ChooseRunMode(RunMode mode) {
  for (const RunEntry& entry : runEntries_) entry.action->setChecked(entry.mode == mode);
  state_.runMode = mode;
  op_->WriteStatus("Click GO", false);
  goButton_->setFocus();
}

void MainWindow::ShowAbout() {
  state_.messageText = AboutText();
  op_->Message(state_.messageText, style::kPlain, std::nullopt);
}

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
  if (activity_ == Activity::Idle) {  // the run ended while the question was open
    event->accept();
    return;
  }
  closeAfterCommand_ = true;
  runOp_->RequestStop();
}

void MainWindow::Go() {
  activity_ = Activity::Dialogue;
  SetRunCommandsEnabled(false);
  recalc::GoLocals locals;  // nothing of an earlier press reaches this one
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
  job.options = runOptions_;
  job.options.preview = previewOnly_->isChecked();
  job.options.listener = &job.changes;
  runOp_ = std::make_unique<RunOperator>(*this, *op_);
  activity_ = Activity::Run;
  progressStrip_->BeginRun(job.options.preview ? "preview: starting" : "starting");
  worker_.Start(
      [&job, &op = *runOp_] {
        job.report = recalc::RunRecalculation(job.parameters, job.state, job.locals, op, job.options);
      },
      [this](std::exception_ptr failure) { RunEnded(failure); });
}

void MainWindow::RunEnded(std::exception_ptr failure) {
  const std::unique_ptr<RunJob> job = std::move(runJob_);
  runOp_.reset();
  CopyValues(job->state, state_);
  std::optional<std::string> failureText;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const recalc::RunFailure& runFailure) {
      failureText = RunFailureText(runFailure);
      progressStrip_->ShowResult(FromStd("The run stopped on a database error after " +
                                         recalc::CountText(runFailure.MembersStored()) +
                                         " members were stored."));
    } catch (const ledger::StoreError& error) {
      failureText = StoreFailureText(error);
      progressStrip_->ShowResult("The run stopped on a database error.");
    }
    // Anything else is a fault of the program and goes on up.
  }
  if (failureText) {
    Tell(*failureText, style::kCritical);
    op_->WriteStatus("Failed.", true);
  } else {
    const recalc::RunReport& report = job->report;
    progressStrip_->ShowResult(report.outcome == recalc::RunOutcome::Refused
                                   ? QString("Nothing was done: another Quellat runs in this folder.")
                                   : FromStd(recalc::SummaryText(report.summary)));
    if (report.outcome != recalc::RunOutcome::Refused) {
      const QString title = report.summary.preview ? "Changes of the last preview"
                            : report.run           ? QString("Changes of run %1").arg(report.run)
                                                   : QString("Changes of the last run");
      lastRun_ =
          LastRun{title, FromStd(recalc::SummaryText(report.summary)), std::move(job->changes.members)};
    }
    if (report.outcome == recalc::RunOutcome::Stopped)
      Tell(recalc::StoppedRunText(report.summary), style::kInformation);
  }
  EndCommand(true);
}

void MainWindow::EndCommand(bool ran) {
  activity_ = Activity::Idle;
  SetRunCommandsEnabled(true);
  goButton_->setFocus();
  if (closeAfterCommand_) {
    closeAfterCommand_ = false;
    close();
  }
  if (ran) emit runEnded();
}

void MainWindow::SetRunCommandsEnabled(bool enabled) {
  goButton_->setEnabled(enabled);
  for (const RunEntry& entry : runEntries_) entry.action->setEnabled(enabled);
  undoLast_->setEnabled(enabled);
}

void MainWindow::ShowLastChanges() {
  if (!lastRun_) {
    Tell("There was no run or preview in this session yet: its changes are listed here once it has ended.",
         style::kInformation);
    return;
  }
  ChangesDialog dialog(this, lastRun_->title, lastRun_->heading, lastRun_->members, folder_);
  dialog.exec();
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
  if (Ask(recalc::QuestionId::UndoRun, UndoQuestionText(*run), style::kQuestionDefaultNo) !=
      recalc::Answer::Yes)
    return;

  activity_ = Activity::Undo;
  SetRunCommandsEnabled(false);
  progressStrip_->ShowResult(QString("taking back run %1").arg(run->id));
  auto done = std::make_shared<TakenBack>();
  worker_.Start([done, id = run->id, choice = storeChoice_] { *done = TakeBackRun(id, choice); },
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
    progressStrip_->ShowResult("Nothing was taken back.");
  } else {
    text = TakenBackText(done);
    if (!done.undo.leftAlone.empty()) messageStyle = style::kExclamation;
    progressStrip_->ShowResult(QString("Run %1 taken back: %2 rows restored.")
                                   .arg(done.undo.run)
                                   .arg(FromStd(recalc::CountText(done.undo.rowsRestored))));
  }
  Tell(text, messageStyle);
  EndCommand(true);
}

void MainWindow::ShowHistory() {
  std::string text;
  try {
    text = HistoryOrAbsenceText(storeChoice_);  // the journal is closed again before the dialog opens
  } catch (const ledger::StoreError& error) {
    Tell(StoreFailureText(error), style::kCritical);
    return;
  }
  HistoryDialog dialog(this, FromStd(text));
  dialog.exec();
}

}  // namespace quellat::ui
