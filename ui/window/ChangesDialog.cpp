/*
 * Shows a run's member changes in a sortable table and writes them as CSV. The members move into a
 * ChangesModel, a sorting proxy stands between it and the table, and saving reads the model
 * directly through WriteMemberReport.
 */
#include "ui/window/ChangesDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "recalc/ChangeReportCsv.h"
#include "recalc/Operator.h"
#include "ui/window/ChangesModel.h"
#include "ui/window/MessageBoxes.h"

namespace quellat::ui {

// Sends the members through the same listener call a run uses, MemberSettled, in the order given.
// An existing file is overwritten.
bool WriteMemberReport(const QString& fileName, const std::vector<recalc::MemberChanges>& members) {
  std::ofstream file(QFile::encodeName(fileName).toStdString(), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  recalc::ChangeReportCsv report(&file, nullptr);
  for (const recalc::MemberChanges& member : members) report.MemberSettled(member);
  // Closing flushes what is still buffered, so a full disk may show only here; the stream must be
  // tested after it, not before.
  file.close();
  return !report.Failed() && file;
}

ChangesDialog::ChangesDialog(QWidget* parent, const QString& title, const QString& heading,
                             std::vector<recalc::MemberChanges> members, const QString& folder)
    : QDialog(parent), folder_(folder) {
  setWindowTitle(title);
  setObjectName("changes");
  auto* layout = new QVBoxLayout(this);

  auto* headingLabel = new QLabel(heading, this);
  headingLabel->setObjectName("changesheading");
  headingLabel->setTextFormat(Qt::PlainText);
  headingLabel->setWordWrap(true);
  layout->addWidget(headingLabel);

  // Model, proxy and table are children of the dialog, which deletes them; the plain pointers kept
  // as fields own nothing.
  model_ = new ChangesModel(std::move(members), this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  // Sorts by the values behind the cells and not by their texts, where "10" would come before "9".
  sorted_->setSortRole(ChangesModel::kSortRole);
  table_ = new QTableView(this);
  table_->setObjectName("changestable");
  table_->setModel(sorted_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Opens in processing order; a click on a header sorts by that column.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's current indicator, so the indicator must have
  // been cleared before this.
  table_->setSortingEnabled(true);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->verticalHeader()->hide();  // row numbers would read as a second account number once sorted
  table_->resizeColumnsToContents();
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* save = buttons->addButton("Save as CSV...", QDialogButtonBox::ActionRole);
  save->setObjectName("savecsv");
  // The members never change once the dialog is built, so this is settled here once.
  save->setEnabled(model_->rowCount() > 0);
  connect(save, &QPushButton::clicked, this, [this] { SaveAsCsv(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Comes last because it reads the column widths set by resizeColumnsToContents and the margins
  // of the finished layout.
  FitTableWidth();
}

void ChangesDialog::FitTableWidth() {
  // Every column in sight where the screen allows it, and room for a wide warning.
  constexpr int kWarningsRoom = 120;
  // Starts with what is not a column: the frame on both sides, the vertical scroll bar and the
  // spare room.
  int tableWidth = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width() + kWarningsRoom;
  for (int column = 0; column < model_->columnCount(); ++column) tableWidth += table_->columnWidth(column);
  const QMargins margins = layout()->contentsMargins();
  const int wanted = tableWidth + margins.left() + margins.right();
  const int screenWidth = screen() ? screen()->availableGeometry().width() : wanted;
  // At most nine tenths of the screen: on one 1920 wide the limit is 1728, so a wanted 1000 stays
  // 1000 and 2000 becomes 1728, with the table scrolling sideways.
  resize(std::min(wanted, screenWidth * 9 / 10), 460);
}

void ChangesDialog::SaveAsCsv() {
  QFileDialog ask(this, "Save the changes as CSV", folder_, "CSV files (*.csv)");
  ask.setObjectName("savecsvfile");
  ask.setAcceptMode(QFileDialog::AcceptSave);
  ask.setDefaultSuffix("csv");
  ask.setOption(QFileDialog::DontUseNativeDialog);  // the same dialog on every platform
  ask.selectFile("quellat-changes.csv");
  if (ask.exec() != QDialog::Accepted || ask.selectedFiles().isEmpty()) return;
  const QString fileName = ask.selectedFiles().front();
  // Takes the members from beneath the proxy, so sorting the table does not change the order of
  // lines in the file.
  if (WriteMemberReport(fileName, model_->Members())) return;
  auto box = BuildMessageBox(
      this, "The changes could not be written to " + QDir::toNativeSeparators(fileName).toStdString() + ".",
      recalc::style::kCritical, std::nullopt);
  box->exec();
}

}  // namespace quellat::ui
