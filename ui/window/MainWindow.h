#pragma once

#include <QMainWindow>
#include <array>
#include <chrono>
#include <memory>

#include "recalc/RunState.h"
#include "ui/window/WindowOperator.h"

class QAction;
class QPushButton;

namespace quellat::ui {

class StatusBox;

// The program's one window, quellat6: the Select and About menus, the Go button
// (Command1) and the status box (helpwindow). The program lives as long as it is open.
// Its parts carry their control names as object names.
class MainWindow : public QMainWindow {
 public:
  // `operatorInterval` paces the yields and repaints of a run (see WindowOperator).
  explicit MainWindow(std::chrono::milliseconds operatorInterval = WindowOperator::kInterval);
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
  // Closes the window; during a run the run stops at its next member boundary first.
  void CloseMainWindow();

  const recalc::WindowState& State() const { return state_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct RunEntry {
    recalc::RunMode mode;
    QAction* action;
  };

  void BuildClientArea();
  void BuildMenus();
  // The Go command: the dialogue, then the run. A failure of the engine is told in one
  // message and leaves the window usable.
  void Go();
  void SetRunCommandsEnabled(bool enabled);

  recalc::WindowState state_;
  QPushButton* command1_ = nullptr;
  StatusBox* helpwindow_ = nullptr;
  std::array<RunEntry, 4> runEntries_{};
  std::unique_ptr<WindowOperator> op_;
  bool runInProgress_ = false;
};

}  // namespace quellat::ui
