/*
 * Holds the two billing connections with the shapes of their tables, and builds the SQL conditions
 * and parameter values that reads of them share. The constructor reads both shapes once, and the
 * later calls shape their text and values by the column types found there. Conditions and bindings
 * are made separately, so the count and the order of parameters must agree between them.
 */
#include "ledger/odbc/StoreTables.h"

#include <algorithm>
#include <cmath>

#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"

namespace quellat::ledger::odbc {

std::string KeyOf(const RowIdentity& identity) { return EncodeValues(identity); }

// 42.0 becomes Integer 42, while 42.5 stays Real. The bound lies just under the largest 64-bit
// integer, about 9.22e18, so the cast cannot overflow.
FieldValue NumberValue(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
    return FieldValue::Integer(static_cast<std::int64_t>(value));
  return FieldValue::Real(value);
}

// A fraction is cut toward zero, 7.9 giving 7, and a value that reads as no number gives -1.
std::int64_t WholeOf(const FieldValue& value) {
  if (value.kind() == FieldValue::Kind::Integer) return value.integer();
  return static_cast<std::int64_t>(NumberReadOf(value).value_or(-1));
}

StoreTables::StoreTables(std::shared_ptr<Connection> master, std::shared_ptr<Connection> daily)
    : master_(std::move(master)), daily_(std::move(daily)) {
  // Checked first, because the one dialect_ chosen below speaks for both connections.
  if (daily_->engine() != master_->engine())
    throw StoreError(
        kError, "master2 and daily are on different engines: " + master_->Shown() + ", " + daily_->Shown());
  dialect_ = &Dialect::Of(*master_);
  members_ = ReadTableShape(*master_, "ar", MemberFields());
  entries_ = ReadTableShape(*daily_, "armonthly", EntryFields());
  hasIndex_ = dialect_->HasIndexLedBy(*daily_, "armonthly", armonthly::armemberacctnum);
  for (Connection* connection : {master_.get(), daily_.get()}) dialect_->PrepareSession(*connection);
}

void StoreTables::Release() {
  master_.reset();
  daily_.reset();
}

// One identity column gives "a in (p, p)" for a count of 2, and two columns give "(a, b) in ((p,
// p), (p, p))". Values are bound identity by identity, in column order.
std::string StoreTables::IdentityIn(BillingFile file, std::size_t count) const {
  const TableShape& shape = ShapeOf(file);
  std::vector<std::string> parameters;
  for (const std::string& type : shape.identityTypes) parameters.push_back(dialect_->Parameter(type));
  const bool single = shape.identity.size() == 1;
  const std::string one = single ? parameters.front() : "(" + SqlList(parameters) + ")";
  const std::vector<std::string> all(count, one);
  return (single ? shape.identity.front() : "(" + SqlList(shape.identity) + ")") + " in (" + SqlList(all) +
         ")";
}

std::string StoreTables::DateParameter() const {
  return dialect_->Parameter(entries_.TypeOf(armonthly::architdate));
}

FieldValue StoreTables::CutoffValue(double cutoff) const {
  // On a whole-number column a cutoff of 100.75 is bound as 100, which picks the same rows since
  // no whole number lies between.
  return NumberValue(entries_.HoldsOnlyWholeNumbers(armonthly::architdate) ? std::floor(cutoff) : cutoff);
}

// Parameters come as count accounts, then start, then cutoff, the order BindLedger binds them in.
std::string StoreTables::LedgerWhere(std::size_t count, const LedgerRange& range) const {
  const TableShape& t = entries_;
  const std::vector<std::string> accounts(count, dialect_->Parameter(t.TypeOf(armonthly::armemberacctnum)));
  std::string where = t.Field(armonthly::armemberacctnum) + " in (" + SqlList(accounts) + ") and " +
                      t.Field(armonthly::architdate) + " between " + DateParameter() + " and " +
                      DateParameter();
  if (range.variant == LedgerWalkVariant::Single)
    where += " and " + dialect_->InEngineSql("left$(" + t.Field(armonthly::architnum) + ",1) <> '*'");
  return where;
}

bool StoreTables::BindLedger(Statement& statement, std::vector<double> accounts, std::size_t count,
                             const LedgerRange& range) const {
  // A whole-number column can never equal 7.5, so such accounts are dropped. Infinity equals its
  // own trunc and needs the second test.
  if (entries_.HoldsOnlyWholeNumbers(armonthly::armemberacctnum))
    std::erase_if(accounts, [](double a) { return a != std::trunc(a) || !std::isfinite(a); });
  // Nothing has been bound at this point, so the statement must not be run on false.
  if (accounts.empty()) return false;
  // count must be the one given to LedgerWhere, and no less than the accounts left. Accounts 5,
  // 7.5, 9 with a count of 4 bind 5, 9, 9, 9, then start at 4 and cutoff at 5.
  for (std::size_t i = 0; i < count; ++i)
    statement.Bind(i, NumberValue(accounts[std::min(i, accounts.size() - 1)]));
  statement.Bind(count, FieldValue::Integer(range.start));
  statement.Bind(count + 1, CutoffValue(range.cutoff));
  return true;
}

}  // namespace quellat::ledger::odbc
