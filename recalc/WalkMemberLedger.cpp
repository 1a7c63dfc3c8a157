/*
 * Goes through a member's entries once and returns the total reached, the rewrites due and the
 * warnings. Each entry passes first to MonthWatch, which looks only at its month, and then either
 * adds to the running total or may be rewritten from it. The flag openingTaken decides between the
 * two, so the result depends on the order of the entries. Both parts add to one list of warnings.
 */
#include "recalc/WalkMemberLedger.h"

#include "ledger/NumberText.h"
#include "ledger/RecordLayouts.h"

namespace quellat::recalc {
namespace {

namespace armonthly = ledger::armonthly;
using ledger::FieldValue;

// The values follow the order of kRewriteFields, so a change to that list has to be matched here.
// The caller neither keeps nor counts an empty result.
std::optional<ledger::RowChange> RewriteEntry(const ledger::LedgerEntry& entry, ledger::Money runningTotal) {
  const FieldValue total = FieldValue::FromMoney(runningTotal);
  const FieldValue zero = FieldValue::Integer(0);
  const std::array<FieldValue, ledger::kRewriteFields.size()> rewrite = {total, total, zero, zero,
                                                                         zero,  zero,  zero, zero};
  return ledger::ChangeOf(ledger::BillingFile::Daily, entry.identity,
                          {entry.armemberacctnum, entry.architdate, entry.architnum}, entry.rewritten,
                          rewrite);
}

bool IsBalanceForwardItem(const ledger::LedgerEntry& entry) {
  return entry.architnum.kind() == FieldValue::Kind::Text &&
         entry.architnum.text() == ledger::kBalanceForwardItem;
}

// Months as YYYYMM counted from year 0, so that the month after 200512 is one more.
std::int64_t MonthIndex(std::int64_t yearMonth) { return yearMonth / 100 * 12 + yearMonth % 100 - 1; }

// Undoes MonthIndex: 200512 has the index 2005 * 12 + 11 = 24071, and 24071 / 12 and 24071 % 12 +
// 1 give "2005-12".
std::string MonthText(std::int64_t index) {
  const std::int64_t year = index / 12;
  const std::int64_t month = index % 12 + 1;
  return std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month);
}

// The warnings about the member's monthly "BALFWD" entries, from the months of its
// entries in date order.
class MonthWatch {
 public:
  explicit MonthWatch(std::vector<std::string>& warnings) : warnings_(warnings) {}

  // Takes dates as YYYYMMDD, so 20050400 and 20050415 both fall in 200504; an entry without a date
  // is passed over.
  void Entry(std::optional<double> date, bool balanceForwardItem) {
    if (!date) return;
    const std::int64_t month = MonthIndex(static_cast<std::int64_t>(*date) / 100);
    if (!first_) first_ = month;
    last_ = month;
    if (!balanceForwardItem) return;
    if (lastCovered_ && *lastCovered_ == month) {
      // doubledAt_ keeps a third entry in the same month from repeating the warning.
      if (doubledAt_ != month) warnings_.push_back("two BALFWD entries in " + MonthText(month));
      doubledAt_ = month;
      return;
    }
    // After 200503 is covered, an entry in 200506 reports 200504 to 200505; one in 200504 gives a
    // range that runs backwards, which Gap drops.
    Gap(lastCovered_ ? *lastCovered_ + 1 : *first_, month - 1);
    lastCovered_ = month;
  }

  void End() {
    // Reports the months after the last such entry, which no further Entry call would do.
    if (first_) Gap(lastCovered_ ? *lastCovered_ + 1 : *first_, last_);
  }

 private:
  void Gap(std::int64_t from, std::int64_t to) {
    if (from > to) return;
    warnings_.push_back(from == to ? "no BALFWD entry in " + MonthText(from)
                                   : "no BALFWD entry from " + MonthText(from) + " to " + MonthText(to));
  }

  std::vector<std::string>& warnings_;
  std::optional<std::int64_t> first_;
  std::int64_t last_ = 0;
  std::optional<std::int64_t> lastCovered_;
  std::optional<std::int64_t> doubledAt_;
};

std::string DateText(const FieldValue& architdate) { return ledger::TextOf(architdate).value_or("no date"); }

}  // namespace

LedgerWalk WalkMemberLedger(const std::vector<ledger::LedgerEntry>& entries, std::int32_t startDate,
                            LedgerWalkVariant variant) {
  LedgerWalk walk;
  if (entries.empty()) return walk;
  walk.hasEntries = true;
  walk.entries = static_cast<std::int64_t>(entries.size());

  MonthWatch months(walk.warnings);
  std::int16_t openingTaken = 0;
  ledger::Money runningTotal;
  std::int64_t rowCounter = 0;
  for (const ledger::LedgerEntry& entry : entries) {
    if (variant == LedgerWalkVariant::Single) {
      ++rowCounter;
      if (rowCounter == 1) {
        // When the first entry has another date than startDate, the opening counts as already
        // taken at zero, so a balance-forward entry there is not added.
        const auto date = ledger::NumberOf(entry.architdate, armonthly::architdate);
        if (date && *date != startDate) openingTaken = 1;
      }
    }
    // A null aracctnum fails the test: such an entry is an ordinary one.
    const auto account = ledger::NumberOf(entry.aracctnum, armonthly::aracctnum);
    const bool balanceForward = account && *account < 1;
    if (&entry == &entries.front() && !balanceForward)
      walk.warnings.push_back("no balance-forward entry at the start: the first entry, of " +
                              DateText(entry.architdate) + ", is an ordinary one");
    const bool balanceForwardItem = IsBalanceForwardItem(entry);
    months.Entry(ledger::NumberReadOf(entry.architdate), balanceForwardItem);
    // After an opening of 100 and an ordinary entry of 50, the next "BALFWD" entry is given 150
    // and not added, so the total stays 150. A later balance-forward entry with another architnum
    // is neither rewritten nor added.
    if (balanceForward && openingTaken == 1) {
      if (balanceForwardItem) {
        if (auto rewrite = RewriteEntry(entry, runningTotal)) {
          const std::size_t total = ledger::kArchittotal;
          // Compared here because the next line moves the rewrite away.
          if (!ledger::HoldsValue(rewrite->oldValues[total], rewrite->newValues[total])) ++walk.balfwdChanged;
          walk.rewrites.push_back(std::move(*rewrite));
        }
      }
    } else {
      // Set once the branch is chosen, so that this entry's own total still goes in as the
      // opening.
      if (balanceForward) openingTaken = 1;
      // An entry without a total adds nothing, so no balance is ever written as null.
      const FieldValue& stored = entry.rewritten[ledger::kArchittotal];
      const auto total = ledger::AmountOf(stored, armonthly::archittotal);
      if (total) {
        if (ledger::ReadsRounded(stored, *total))
          walk.warnings.push_back("the amount " + ledger::TextOf(stored).value_or("") + " of " +
                                  DateText(entry.architdate) + " has more than four decimals: read as " +
                                  total->ToText());
        runningTotal = runningTotal + *total;
      }
    }
  }
  months.End();
  walk.runningTotal = runningTotal;
  return walk;
}

}  // namespace quellat::recalc
