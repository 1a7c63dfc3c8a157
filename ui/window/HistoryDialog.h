#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "ledger/Journal.h"

class QPushButton;
class QTableWidget;

namespace quellat::ui {

// The journal's runs as a table, newest first: run, when, who, kind, dates, members,
// outcome, undone by. A run chosen in it can have its changes opened over the table, or
// be undone, or (an undo) be redone: the dialog closes and says which (Chosen).
class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  enum class Choice { None, Undo, Redo };

  // `runs` oldest first, as the journal gives them; `absence` says why there are none
  // when the folder has no journal. `takingBackAllowed` is false while a run goes on.
  HistoryDialog(QWidget* parent, std::vector<ledger::RunRecord> runs, const QString& absence,
                bool takingBackAllowed);

  // The run the table's selection stands on; none when nothing is chosen.
  std::optional<ledger::RunRecord> Chosen() const;
  // What the operator closed the dialog for.
  Choice ChosenAction() const { return action_; }

 signals:
  // "Changes..." or a double click: the chosen run's changes are wanted over the dialog.
  void changesWanted(const ledger::RunRecord& run);

 private:
  void UpdateButtons();
  void Close(Choice action);

  std::vector<ledger::RunRecord> runs_;  // newest first, as the table shows them
  bool takingBackAllowed_;
  QTableWidget* table_;
  QPushButton* changes_;
  QPushButton* undo_;
  QPushButton* redo_;
  Choice action_ = Choice::None;
};

}  // namespace quellat::ui
