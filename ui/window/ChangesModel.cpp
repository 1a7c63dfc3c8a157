#include "ui/window/ChangesModel.h"

#include <algorithm>
#include <optional>

namespace quellat::ui {
namespace {

using ledger::Money;

std::optional<Money> DifferenceOf(const recalc::MemberChanges& member) {
  if (!member.balfwdBefore || !member.balfwdAfter) return std::nullopt;
  return Money::FromUnits(member.balfwdAfter->Units() - member.balfwdBefore->Units());
}

// Cents at least, so that a column of amounts reads evenly: "45.00", "0.0412".
QVariant AmountText(const std::optional<Money>& amount) {
  if (!amount) return QString();
  QString text = QString::fromStdString(amount->ToText());
  const qsizetype point = text.indexOf('.');
  if (point < 0) return text + ".00";
  return text + QString(std::max<qsizetype>(0, 2 - (text.size() - point - 1)), '0');
}

QVariant AmountValue(const std::optional<Money>& amount) {
  return amount ? QVariant(static_cast<qlonglong>(amount->Units())) : QVariant();
}

QString WarningsText(const recalc::MemberChanges& member) {
  QStringList warnings;
  for (const std::string& warning : member.warnings) warnings << QString::fromStdString(warning);
  // The report's file has no column for it; the table says why the member kept its values.
  if (member.changedElsewhere) warnings << "left: changed by another program during the run";
  return warnings.join("; ");
}

}  // namespace

ChangesModel::ChangesModel(std::vector<recalc::MemberChanges> members, QObject* parent)
    : QAbstractTableModel(parent), members_(std::move(members)) {}

int ChangesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(members_.size());
}

int ChangesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const recalc::MemberChanges& member = members_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return Text(member, index.column());
    case kSortRole: return SortValue(member, index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(index.column() == Warnings ? Qt::AlignLeft | Qt::AlignVCenter
                                                            : Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant ChangesModel::Text(const recalc::MemberChanges& member, int column) const {
  switch (column) {
    case Account: return QString::fromStdString(member.account);
    case BalfwdBefore: return AmountText(member.balfwdBefore);
    case BalfwdAfter: return AmountText(member.balfwdAfter);
    case Difference: return AmountText(DifferenceOf(member));
    case Entries: return QString::number(member.entries);
    case BalfwdRewritten: return QString::number(member.balfwdRewritten);
    case BalfwdChanged: return QString::number(member.balfwdChanged);
    case Warnings: return WarningsText(member);
  }
  return {};
}

QVariant ChangesModel::SortValue(const recalc::MemberChanges& member, int column) const {
  switch (column) {
    case Account: {
      // Account numbers are written as numbers; one that is not sorts after them.
      bool isNumber = false;
      const double account = QString::fromStdString(member.account).toDouble(&isNumber);
      return isNumber ? QVariant(account) : QVariant();
    }
    case BalfwdBefore: return AmountValue(member.balfwdBefore);
    case BalfwdAfter: return AmountValue(member.balfwdAfter);
    case Difference: return AmountValue(DifferenceOf(member));
    case Entries: return static_cast<qlonglong>(member.entries);
    case BalfwdRewritten: return static_cast<qlonglong>(member.balfwdRewritten);
    case BalfwdChanged: return static_cast<qlonglong>(member.balfwdChanged);
    case Warnings: return WarningsText(member);
  }
  return {};
}

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
  struct Header {
    const char* caption;
    const char* explanation;
  };
  // Short captions, so that every column fits beside the others; the tooltip says more.
  static const Header kHeaders[ColumnCount] = {
      {"Account", "The member's account number"},
      {"Balfwd before", "ar's balance forward before the run"},
      {"Balfwd after", "ar's balance forward after the run"},
      {"Difference", "After less before"},
      {"Entries", "Ledger entries walked in the run's range"},
      {"Rewritten", "Later BALFWD entries written"},
      {"Changed", "Of the BALFWD entries written, those whose total changed"},
      {"Warnings", "Odd data met in the member's ledger or ar row"},
  };
  if (section < 0 || section >= ColumnCount) return {};
  if (role == Qt::DisplayRole) return kHeaders[section].caption;
  if (role == Qt::ToolTipRole) return kHeaders[section].explanation;
  return {};
}

}  // namespace quellat::ui
