#include "ui/window/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "ledger/StoreError.h"
#include "ui/dialogue/GoCommand.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/dialogue/StartupGuard.h"
#include "ui/dialogue/StartupMending.h"
#include "ui/window/StatusBox.h"
#include "ui/window/Twips.h"
#include "ui/window/WindowFonts.h"
#include "ui/window/WindowIcon.h"
#include "ui/window/WindowTexts.h"

namespace quellat::ui {
namespace {

using recalc::RunMode;

const QColor kDarkRed(128, 0, 0);
constexpr qreal kWindowPointSize = 8.25;
constexpr qreal kStatusPointSize = 13.5;

// The client area paints its own background, so that the dark red does not reach the
// controls, which keep the standard colours of their kind.
class ClientArea : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kDarkRed); }
};

struct EntryText {
  const char* name;
  const char* caption;
  RunMode mode;
};

// In the order the Select list shows them.
constexpr std::array<EntryText, 4> kRunEntries = {{
    {"recalcsingle", "Recalculate a Single Account", RunMode::SingleAccount},
    {"recalcmaster", "Recalculate all MASTER accounts only", RunMode::MasterAccounts},
    {"recalcsub", "Recalculate all SUB-accounts only", RunMode::SubAccounts},
    {"recalcall", "Recalculate ALL Master and Sub Accounts", RunMode::AllAccounts},
}};

}  // namespace

MainWindow::MainWindow(std::chrono::milliseconds operatorInterval) {
  setObjectName("quellat6");
  // The window has a fixed size, so its caption bar offers no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle("Quellat BF 07.07.20a");
  setWindowIcon(WindowIcon());
  BuildClientArea();
  BuildMenus();
  op_ = std::make_unique<WindowOperator>(*this, *helpwindow_, operatorInterval);
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildClientArea() {
  const qreal dpiX = screen()->logicalDotsPerInchX();
  const qreal dpiY = screen()->logicalDotsPerInchY();
  auto twipsRect = [&](int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY),
                 TwipsToPixels(width, dpiX), TwipsToPixels(height, dpiY));
  };

  auto* client = new ClientArea(this);
  client->setFont(BoldSansSerif(kWindowPointSize));
  client->setFixedSize(TwipsToPixels(3810, dpiX), TwipsToPixels(1050, dpiY));

  // Made first, so that it comes first in the tab order.
  helpwindow_ = new StatusBox(client);
  helpwindow_->setObjectName("helpwindow");
  helpwindow_->setFont(BoldSansSerif(kStatusPointSize));
  helpwindow_->setGeometry(twipsRect(2040, 210, 1575, 540));

  command1_ = new QPushButton("&Go", client);
  command1_->setObjectName("Command1");
  command1_->setGeometry(twipsRect(240, 240, 1575, 540));
  connect(command1_, &QPushButton::clicked, this, [this] { Go(); });
  setTabOrder(helpwindow_, command1_);

  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::BuildMenus() {
  QMenu* chooseone = menuBar()->addMenu("Select");
  chooseone->setObjectName("chooseone");
  for (std::size_t i = 0; i < kRunEntries.size(); ++i) {
    const EntryText& entry = kRunEntries[i];
    QAction* action = chooseone->addAction(entry.caption);
    action->setObjectName(entry.name);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, mode = entry.mode] { ChooseRunMode(mode); });
    runEntries_[i] = {entry.mode, action};
  }
  chooseone->addSeparator()->setObjectName("bar");
  QAction* exit = chooseone->addAction("Exit");
  exit->setObjectName("exit");
  connect(exit, &QAction::triggered, this, [this] { CloseMainWindow(); });

  // A command of its own in the menu bar, without a list.
  QAction* about = menuBar()->addAction("About");
  about->setObjectName("about");
  connect(about, &QAction::triggered, this, [this] { ShowAbout(); });
}

bool MainWindow::OpenMainWindow() {
  CentreOnScreen();
  const QSize outerBeforeShow = frameGeometry().size();
  show();
  QCoreApplication::processEvents();
  // The frame's size is known only once the window system has framed the window.
  if (frameGeometry().size() != outerBeforeShow) CentreOnScreen();
  command1_->setFocus();
  if (RefuseWhileMonthlyProcessing(state_, *op_)) {
    close();
    return false;
  }
  MendInterruptedRunsAtStartup(state_, *op_);
  return true;
}

void MainWindow::CentreOnScreen() {
  move(CentredTopLeft(screen()->geometry(), frameGeometry().size()));
}

void MainWindow::ChooseRunMode(RunMode mode) {
  for (const RunEntry& entry : runEntries_) entry.action->setChecked(entry.mode == mode);
  state_.runMode = mode;
  op_->WriteStatus("Click GO", false);
  command1_->setFocus();
}

void MainWindow::ShowAbout() {
  state_.messageText = AboutText();
  op_->Message(state_.messageText, recalc::style::kOkOnly, std::nullopt);
}

void MainWindow::CloseMainWindow() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!runInProgress_) {
    event->accept();
    return;
  }
  // Closing now would leave the run working for a window that is gone: the run stops at
  // its next member boundary and Go closes the window once the run has closed down.
  op_->RequestStop();
  event->ignore();
}

void MainWindow::Go() {
  // The run keeps the kind of run its parameters were gathered for.
  runInProgress_ = true;
  SetRunCommandsEnabled(false);
  try {
    GoCommand(state_, *op_);
  } catch (const recalc::RunFailure& failure) {
    state_.messageText = RunFailureText(failure);
    op_->Message(state_.messageText, recalc::style::kCritical, std::nullopt);
    op_->WriteStatus("Failed.", true);
  }
  runInProgress_ = false;
  SetRunCommandsEnabled(true);
  command1_->setFocus();
  if (op_->StopRequested()) close();
}

void MainWindow::SetRunCommandsEnabled(bool enabled) {
  command1_->setEnabled(enabled);
  for (const RunEntry& entry : runEntries_) entry.action->setEnabled(enabled);
}

}  // namespace quellat::ui
