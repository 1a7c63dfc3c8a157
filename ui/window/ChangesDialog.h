#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "recalc/ChangeReport.h"

class QSortFilterProxyModel;
class QTableView;

namespace quellat::ui {

class ChangesModel;

// The change report of the last run or preview: what it did, as one line, above a table
// of its members that sorts by any column, and "Save as CSV..." to write the report as
// the command line writes it.
class ChangesDialog : public QDialog {
 public:
  // `heading` names the run and gives its summary; `folder` is where saving starts.
  ChangesDialog(QWidget* parent, const QString& title, const QString& heading,
                std::vector<recalc::MemberChanges> members, const QString& folder);

  // Asks for a file name and writes the report there; a file that cannot be written is
  // told in a message.
  void SaveAsCsv();

  QTableView& Table() const { return *table_; }

 private:
  void FitTableWidth();

  ChangesModel* model_;
  QSortFilterProxyModel* sorted_;
  QTableView* table_;
  QString folder_;
};

// Writes the report's header and one line per member to `fileName`. False when the file
// could not be written whole.
bool WriteMemberReport(const QString& fileName, const std::vector<recalc::MemberChanges>& members);

}  // namespace quellat::ui
