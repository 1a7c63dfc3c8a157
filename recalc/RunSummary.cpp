/*
 * Adds up what happened to each member of a run and words the result for people. CountMember folds
 * one member at a time into a RunSummary, and SummaryText, LeftMembersText and StoppedRunText turn
 * the finished figures into sentences. Those sentences are built from CountedText, CountText and
 * AmountText, which share one digit grouping and take their marks from the NumberForm passed down.
 * Dates are handled apart, as numbers in the form yyyymmdd whose day may be 0 or 32. Nothing is
 * kept between calls: the only state is the summary that the caller owns.
 */
#include "recalc/RunSummary.h"

#include <cmath>
#include <cstdio>

#include "ledger/NumberText.h"

namespace quellat::recalc {
namespace {

std::string SecondsText(std::chrono::milliseconds taken, const NumberForm& form) {
  // Adding 50 before the division rounds to the nearest tenth: 4249 ms gives 42, "4.2 s", and 4250
  // ms gives 43, "4.3 s".
  const std::int64_t tenths = (taken.count() + 50) / 100;
  return CountText(tenths / 10, form) + form.decimal + std::to_string(tenths % 10) + " s";
}

// Digits with the form's mark between each three, from the right.
std::string Grouped(std::uint64_t value, const NumberForm& form) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A mark goes in where the digits still to come are a multiple of three: in "1234" that is
    // before the 2. The test on i keeps "123" from starting with a mark.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += form.group;
    text += digits[i];
  }
  return text;
}

std::uint64_t Magnitude(std::int64_t value) {
  // The most negative value has no positive twin in 64 bits.
  return value < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The month indexes the table, so callers must have checked that it is 1 to 12.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string CountText(std::int64_t count, const NumberForm& form) {
  // The sign is added after grouping, so it is never counted as a digit: -123456 becomes
  // "-123,456".
  return (count < 0 ? "-" : "") + Grouped(Magnitude(count), form);
}

std::string CountedText(std::int64_t count, std::string_view one, std::string_view many,
                        const NumberForm& form) {
  return CountText(count, form) + " " + std::string(count == 1 ? one : many);
}

std::string AmountText(const ledger::Money& amount, const NumberForm& form) {
  // The sign is set aside first because the whole part of an amount between -1 and 0 is 0 and
  // could not carry it.
  const std::uint64_t units = Magnitude(amount.Units());
  const auto perWhole = static_cast<std::uint64_t>(ledger::Money::kUnitsPerWhole);
  char fraction[8];
  // Padding to four digits keeps the leading zeros of the fraction: a remainder of 412 is "0412",
  // not "412". Trailing zeros then go until two places are left, so "5000" becomes "50".
  std::snprintf(fraction, sizeof fraction, "%04llu", static_cast<unsigned long long>(units % perWhole));
  std::string places = fraction;
  while (places.size() > 2 && places.back() == '0') places.pop_back();
  return (amount.Units() < 0 ? "-" : "") + Grouped(units / perWhole, form) + form.decimal + places;
}

std::string LedgerDateText(double ledgerDate) {
  // Written as a negated range so that NaN, which fails every comparison, is turned away too. Past
  // this test the number is whole and has eight digits, so the cast below is exact.
  if (!(ledgerDate >= 10000000 && ledgerDate <= 99999999) || ledgerDate != std::floor(ledgerDate))
    return ledger::NumberText(ledgerDate);
  const auto date = static_cast<std::int64_t>(ledgerDate);
  const int year = static_cast<int>(date / 10000);
  const int month = static_cast<int>(date / 100 % 100);
  int day = static_cast<int>(date % 100);
  if (month < 1 || month > 12) return ledger::NumberText(ledgerDate);
  char text[32];
  if (day == 0) {
    std::snprintf(text, sizeof text, "%04d-%02d b/f", year, month);
    return text;
  }
  // Day 32 stands for the end of the month: 20160232 is written "2016-02-29", as 2016 is a leap
  // year.
  if (day == 32) day = DaysInMonth(year, month);
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

double CutoffDay(double cutoffDate) {
  if (!(cutoffDate >= 10000000 && cutoffDate <= 99999999) || cutoffDate != std::floor(cutoffDate))
    return cutoffDate;
  const auto date = static_cast<std::int64_t>(cutoffDate);
  const int month = static_cast<int>(date / 100 % 100);
  if (date % 100 != 32 || month < 1 || month > 12) return cutoffDate;
  // Taking 32 off leaves day 0 of the same month, to which the month's length is added: 20171232
  // gives 20171200, then 20171231.
  return static_cast<double>(date - 32 + DaysInMonth(static_cast<int>(date / 10000), month));
}

std::string DateRangeText(std::int32_t startDate, double cutoffDate) {
  return LedgerDateText(startDate) + " to " + LedgerDateText(cutoffDate);
}

void CountMember(RunSummary& summary, const MemberChanges& member, bool stored) {
  ++summary.membersProcessed;
  if (stored) ++summary.membersStored;
  if (member.changedElsewhere) ++summary.membersLeft;
  // The counts above have already risen if one of these sums throws. A balance that is absent adds
  // nothing to its sum.
  if (member.balfwdBefore) summary.balfwdBefore = summary.balfwdBefore + *member.balfwdBefore;
  if (member.balfwdAfter) summary.balfwdAfter = summary.balfwdAfter + *member.balfwdAfter;
  // A balance present on one side only counts as changed; absent on both sides, it does not.
  if (member.balfwdAfter != member.balfwdBefore) ++summary.balancesChanged;
  summary.entriesRewritten += member.balfwdRewritten;
  summary.warnings += static_cast<std::int64_t>(member.warnings.size());
}

std::string LeftMembersText(const RunSummary& summary, const NumberForm& form) {
  if (!summary.LeftMembers()) return {};
  const bool one = summary.membersLeft == 1;
  return "Not finished: " + CountedText(summary.membersLeft, "member was", "members were", form) +
         " changed by another program during the run and " + (one ? "is" : "are") +
         " left as before; run again to recalculate " + (one ? "it." : "them.");
}

std::string SummaryText(const RunSummary& summary, const NumberForm& form) {
  // Preview wins over stopped for the opening words, but a stopped preview still gets the "of"
  // count below.
  std::string text = summary.preview ? "Preview, nothing written: " : summary.stopped ? "Stopped: " : "";
  if (summary.stopped)
    text += CountText(summary.membersProcessed, form) + " of " +
            CountedText(summary.membersSelected, "member", "members", form);
  else
    text += CountedText(summary.membersProcessed, "member", "members", form);
  text += " processed";
  text += ", " + CountedText(summary.balancesChanged, "balance", "balances", form) + " changed";
  text += ", balance forward " + AmountText(summary.balfwdBefore, form) + " before and " +
          AmountText(summary.balfwdAfter, form) + " after";
  text += ", " + CountedText(summary.entriesRewritten, "entry", "entries", form) + " rewritten";
  text += ", " + CountedText(summary.warnings, "warning", "warnings", form);
  text += ", in " + SecondsText(summary.taken, form) + ".";
  if (summary.LeftMembers()) text += " " + LeftMembersText(summary, form);
  return text;
}

std::string StoppedRunText(const RunSummary& summary, const NumberForm& form) {
  // Counted from the members stored, not those processed, so members left for another program's
  // change are among the untouched: 5000 selected and 1072 stored leave 3928.
  const std::int64_t untouched = summary.membersSelected - summary.membersStored;
  if (summary.preview)
    return "The preview was stopped after " + CountText(summary.membersProcessed, form) + " of " +
           CountText(summary.membersSelected, form) + " members. Nothing was written.";
  return "The run was stopped after " + CountText(summary.membersStored, form) + " of " +
         CountText(summary.membersSelected, form) + " members: their results are stored, the other " +
         CountText(untouched, form) + " are untouched. Running again finishes the run.";
}

std::string ProgressText(const RunProgress& progress, const NumberForm& form) {
  std::string text = CountText(progress.membersDone, form) + " of " +
                     CountedText(progress.membersSelected, "member", "members", form);
  if (progress.timeLeft && progress.membersDone < progress.membersSelected)
    text += ", about " + TimeLeftText(*progress.timeLeft) + " left";
  return text;
}

std::string TimeLeftText(std::chrono::seconds left) {
  using namespace std::chrono;
  if (left < minutes(1)) return std::to_string(left.count()) + " s";
  // Past a minute the seconds are noise: rounded to the nearest minute.
  const minutes rounded = duration_cast<minutes>(left + seconds(30));
  // Tested after rounding, so 59 min 40 s becomes "1 h 0 min" and not "60 min".
  if (rounded < hours(1)) return std::to_string(rounded.count()) + " min";
  return std::to_string(duration_cast<hours>(rounded).count()) + " h " +
         std::to_string((rounded % hours(1)).count()) + " min";
}

std::string LockWaitText(std::string_view fileName) {
  return "waiting for " + std::string(fileName) + ", locked by another program";
}

}  // namespace quellat::recalc
