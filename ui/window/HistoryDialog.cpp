/*
 * Fills a table with one row per run of the journal and turns the operator's choice of a row into
 * a signal or a closing answer. The constructor reverses the list it is handed; from then on a
 * table row and an index into runs_ are the same number, which Chosen relies on. Each change of
 * selection runs UpdateButtons, which judges the chosen run anew. Asking for changes leaves the
 * dialog open, while undo and redo go through Close, which accepts it, so the caller reads the
 * action and the run afterwards.
 */
#include "ui/window/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialogue/HistoryTable.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

// Counts and run numbers line up on the right.
bool RightAligned(std::size_t column) { return column == 0 || column == 5; }

// An undo is redone rather than undone, a run with undoneBy set has been taken back already, and a
// running one has no end yet. Other outcomes than "done" pass too.
bool Undoable(const ledger::RunRecord& run) {
  return run.kind != "undo" && !run.undoneBy && run.outcome != "running";
}
// Here the outcome must be "done". Since the kind decides first, a run is never both undoable and
// redoable.
bool Redoable(const ledger::RunRecord& run) {
  return run.kind == "undo" && !run.undoneBy && run.outcome == "done";
}

}  // namespace

HistoryDialog::HistoryDialog(QWidget* parent, std::vector<ledger::RunRecord> runs, const QString& absence,
                             bool takingBackAllowed)
    : QDialog(parent), runs_(std::move(runs)), takingBackAllowed_(takingBackAllowed) {
  // Runs 1, 2, 3 come in that order and leave run 3 in row 0. Sorting the table alone would make
  // Chosen return another run than the one marked.
  std::reverse(runs_.begin(), runs_.end());
  setWindowTitle("Run history");
  setObjectName("history");
  auto* layout = new QVBoxLayout(this);
  // The note stands above an empty table; the table is still made, so the code below needs no case
  // of its own.
  if (runs_.empty()) {
    auto* none = new QLabel(absence.isEmpty() ? QString("No runs in the journal.") : absence, this);
    none->setObjectName("historyabsence");
    layout->addWidget(none);
  }
  table_ = new QTableWidget(static_cast<int>(runs_.size()), static_cast<int>(kHistoryHeadings.size()), this);
  table_->setObjectName("historytable");
  QStringList headings;
  for (std::string_view heading : kHistoryHeadings) headings << FromStd(heading);
  table_->setHorizontalHeaderLabels(headings);
  table_->verticalHeader()->hide();  // the run's number is the first column
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  const recalc::NumberForm form = LocaleNumberForm();
  for (std::size_t row = 0; row < runs_.size(); ++row) {
    const auto cells = HistoryCells(runs_[row], form);
    for (std::size_t column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(FromStd(cells[column]));
      item->setTextAlignment(RightAligned(column) ? Qt::AlignRight | Qt::AlignVCenter
                                                  : Qt::AlignLeft | Qt::AlignVCenter);
      table_->setItem(static_cast<int>(row), static_cast<int>(column), item);
    }
  }
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->resizeColumnsToContents();
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  changes_ = buttons->addButton("&Changes...", QDialogButtonBox::ActionRole);
  changes_->setObjectName("historychanges");
  undo_ = buttons->addButton("&Undo run...", QDialogButtonBox::ActionRole);
  undo_->setObjectName("historyundo");
  redo_ = buttons->addButton("&Redo run...", QDialogButtonBox::ActionRole);
  redo_->setObjectName("historyredo");
  connect(changes_, &QPushButton::clicked, this, [this] {
    if (const auto run = Chosen()) emit changesWanted(*run);
  });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this] {
    if (const auto run = Chosen()) emit changesWanted(*run);
  });
  connect(undo_, &QPushButton::clicked, this, [this] { Close(Choice::Undo); });
  connect(redo_, &QPushButton::clicked, this, [this] { Close(Choice::Redo); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  layout->addWidget(buttons);
  if (!runs_.empty()) table_->selectRow(0);
  // Without runs no row is selected and no selection signal comes, so this call is what greys the
  // buttons.
  UpdateButtons();

  // Measured after the columns were fitted to their contents, so that they show side by side where
  // the screen has room.
  int width = 2 * table_->frameWidth() + 24;
  for (int column = 0; column < table_->columnCount(); ++column) width += table_->columnWidth(column);
  QSize wanted(width + layout->contentsMargins().left() + layout->contentsMargins().right(), 420);
  // An available width of 1000 pixels, for example, limits the dialog to 900.
  if (screen()) wanted = wanted.boundedTo(screen()->availableGeometry().size() * 0.9);
  resize(wanted);
}

std::optional<ledger::RunRecord> HistoryDialog::Chosen() const {
  const QList<QTableWidgetSelectionRange> ranges = table_->selectedRanges();
  if (ranges.isEmpty()) return std::nullopt;
  const auto row = static_cast<std::size_t>(ranges.front().topRow());
  if (row >= runs_.size()) return std::nullopt;
  return runs_[row];
}

void HistoryDialog::UpdateButtons() {
  const std::optional<ledger::RunRecord> run = Chosen();
  changes_->setEnabled(run.has_value());
  // takingBackAllowed_ is fixed at construction, so a run that ends while the dialog is open does
  // not enable these two.
  undo_->setEnabled(takingBackAllowed_ && run && Undoable(*run));
  redo_->setEnabled(takingBackAllowed_ && run && Redoable(*run));
}

void HistoryDialog::Close(Choice action) {
  // With nothing chosen the dialog stays open and the action stays None.
  if (!Chosen()) return;
  action_ = action;
  accept();
}

}  // namespace quellat::ui
