/*
 * Presents member changes as a read-only table whose columns come from recalc::ReportColumns. Rows
 * index the members and columns index that list; data gives each cell as text in the locale's
 * number form and, under kSortRole, as a typed value for the sorting proxy.
 */
#include "ui/window/ChangesModel.h"

#include <variant>

#include "recalc/ReportColumns.h"
#include "ui/window/QtText.h"

namespace quellat::ui {
namespace {

// Keeps numbers as numbers so that they compare by size. A missing value becomes an invalid
// QVariant, and the cast to qlonglong gives a type QVariant can be built from on every platform.
QVariant SortVariant(const recalc::ReportSortValue& value) {
  struct Convert {
    QVariant operator()(std::monostate) const { return {}; }
    QVariant operator()(std::int64_t number) const { return static_cast<qlonglong>(number); }
    QVariant operator()(double number) const { return number; }
    QVariant operator()(const std::string& text) const { return FromStd(text); }
  };
  return std::visit(Convert{}, value);
}

}  // namespace

// The number form is taken once here, so all cells share it for the model's life.
ChangesModel::ChangesModel(std::vector<recalc::MemberChanges> members, QObject* parent)
    : QAbstractTableModel(parent), members_(std::move(members)), form_(LocaleNumberForm()) {}

// A valid parent is a cell, and cells of a flat table have no children.
int ChangesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(members_.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(recalc::ReportColumns().size());
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
  // Must come before the two subscripts below, which check nothing themselves.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const recalc::MemberChanges& member = members_[static_cast<std::size_t>(index.row())];
  const recalc::ReportColumn& column = recalc::ReportColumns()[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole: return FromStd(recalc::TableText(column, member, form_));
    case kSortRole: return SortVariant(recalc::TableSortValue(column, member));
    case Qt::TextAlignmentRole:
      // The value replaces the view's own alignment, so the vertical centring has to be given
      // along with the side.
      return QVariant::fromValue(column.alignment == recalc::ReportAlignment::Left
                                     ? Qt::AlignLeft | Qt::AlignVCenter
                                     : Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) return {};  // a row's number would read as a second account
  if (section < 0 || section >= columnCount()) return {};
  const recalc::ReportColumn& column = recalc::ReportColumns()[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return FromStd(column.caption);
  if (role == Qt::ToolTipRole) return FromStd(column.tooltip);
  return {};
}

}  // namespace quellat::ui
