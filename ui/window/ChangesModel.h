#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "recalc/ChangeReport.h"
#include "recalc/RunSummary.h"

namespace quellat::ui {

// The change report of a run as a table: one row per member in processing order, the
// report's columns (recalc::ReportColumns) in their order, amounts and counts in the
// locale's form (recalc::TableText), accounts as they are; no row numbers.
// Besides its text, each cell gives under kSortRole the value it sorts by: numbers as
// numbers (an account, an amount in ten-thousandths, a count), nothing for an amount that
// is not there, so that it sorts after every amount.
class ChangesModel : public QAbstractTableModel {
 public:
  static constexpr int kSortRole = Qt::UserRole;

  explicit ChangesModel(std::vector<recalc::MemberChanges> members, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<recalc::MemberChanges>& Members() const { return members_; }

 private:
  std::vector<recalc::MemberChanges> members_;
  recalc::NumberForm form_;
};

}  // namespace quellat::ui
