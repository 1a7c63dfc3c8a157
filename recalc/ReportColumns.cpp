/*
 * Turns one member's changes into the cells of the change report, as CSV fields, table texts and
 * sort keys. A constant array holds one row for each column, with functions that read a
 * MemberChanges and give back a ReportCell. CsvText, TableText and TableSortValue visit that
 * variant, each converting the kinds of value in its own way. The CSV takes the row's `value`,
 * while the two table functions go through TableCell, so the text shown and its sort key come from
 * the same cell.
 */
#include "recalc/ReportColumns.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

namespace quellat::recalc {
namespace {

using ledger::Money;

std::string WarningsText(const MemberChanges& member) {
  std::string text;
  // The separator goes in front of each warning but the first: warnings a and b give "a; b", and a
  // member without warnings gives an empty text.
  for (std::size_t i = 0; i < member.warnings.size(); ++i) text += (i ? "; " : "") + member.warnings[i];
  return text;
}

// The report's file has no column for it; the table says why the member kept its values.
ReportCell WarningsAndWhyLeft(const MemberChanges& member) {
  std::string text = WarningsText(member);
  // The reason follows the warnings after the same "; ", or stands alone when there are none.
  if (member.changedElsewhere)
    text += (text.empty() ? "" : "; ") + std::string("left: changed by another program during the run");
  return TextCell{text};
}

// Header, caption, tooltip, alignment, value, and the table's own value where it has one.
constexpr std::array kColumns = {
    ReportColumn{"account", "Account", "The member's account number", ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return AccountCell{m.account}; }},
    ReportColumn{"balfwd_before", "Balfwd before", "ar's balance forward before the run",
                 ReportAlignment::Right, [](const MemberChanges& m) -> ReportCell { return m.balfwdBefore; }},
    ReportColumn{"balfwd_after", "Balfwd after", "ar's balance forward after the run", ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return m.balfwdAfter; }},
    ReportColumn{"difference", "Difference", "After less before", ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return BalfwdDifference(m); }},
    ReportColumn{"entries", "Entries", "Ledger entries walked in the run's range", ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return m.entries; }},
    ReportColumn{"balfwd_rewritten", "Rewritten", "Later BALFWD entries written", ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return m.balfwdRewritten; }},
    ReportColumn{"balfwd_changed", "Changed", "Of the BALFWD entries written, those whose total changed",
                 ReportAlignment::Right,
                 [](const MemberChanges& m) -> ReportCell { return m.balfwdChanged; }},
    ReportColumn{
        "warnings", "Warnings", "Odd data met in the member's ledger or ar row", ReportAlignment::Left,
        [](const MemberChanges& m) -> ReportCell { return TextCell{WarningsText(m)}; }, &WarningsAndWhyLeft},
};

// A row that names no table function has a null `tableValue` and falls back to `value`; the
// warnings row is the one that sets it.
ReportCell TableCell(const ReportColumn& column, const MemberChanges& member) {
  return column.tableValue ? column.tableValue(member) : column.value(member);
}

// Visits a cell with one callable for each kind of value.
template <typename... Ways>
struct Each : Ways... {
  using Ways::operator()...;
};

}  // namespace

std::span<const ReportColumn> ReportColumns() { return kColumns; }

std::size_t ReportColumnIndex(std::string_view header) {
  // The match is exact, case included. The index counts from zero in the order of kColumns, so
  // "balfwd_after" gives 2, and moving a row changes the result.
  const auto found = std::ranges::find(kColumns, header, &ReportColumn::header);
  if (found == kColumns.end()) throw std::invalid_argument("no report column " + std::string(header));
  return static_cast<std::size_t>(found - kColumns.begin());
}

std::optional<Money> BalfwdDifference(const MemberChanges& member) {
  if (!member.balfwdBefore || !member.balfwdAfter) return std::nullopt;
  std::int64_t units = 0;
  // The subtraction is done on whole ten-thousandths, so nothing is rounded: 45 before and 43.7655
  // after are 450000 and 437655 units, and the difference is -12345, or -1.2345. A result too
  // large for 64 bits becomes none instead of wrapping round.
  if (__builtin_sub_overflow(member.balfwdAfter->Units(), member.balfwdBefore->Units(), &units))
    return std::nullopt;
  return Money::FromUnits(units);
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Each quote inside the field becomes two, so that a reader can tell it from the closing one: a
  // "b", c is written as "a ""b"", c".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvText(const ReportColumn& column, const MemberChanges& member) {
  // Counts stay ungrouped here, since a thousands comma would split the field; the two kinds of
  // text go through CsvField because they may hold anything.
  return std::visit(
      Each{[](const AccountCell& account) { return CsvField(account.text); },
           [](const std::optional<Money>& amount) { return amount ? amount->ToText() : std::string(); },
           [](std::int64_t count) { return std::to_string(count); },
           [](const TextCell& text) { return CsvField(text.text); }},
      column.value(member));
}

std::string TableText(const ReportColumn& column, const MemberChanges& member, const NumberForm& form) {
  return std::visit(Each{[](const AccountCell& account) { return account.text; },
                         [&form](const std::optional<Money>& amount) {
                           return amount ? AmountText(*amount, form) : std::string();
                         },
                         [&form](std::int64_t count) { return CountText(count, form); },
                         [](const TextCell& text) { return text.text; }},
                    TableCell(column, member));
}

ReportSortValue TableSortValue(const ReportColumn& column, const MemberChanges& member) {
  // std::visit needs the same return type from each callable, hence the ReportSortValue spelled
  // out on all four.
  return std::visit(Each{[](const AccountCell& account) -> ReportSortValue {
                           // Account numbers are written as numbers; one that is not sorts after them.
                           double number = 0;
                           const char* end = account.text.data() + account.text.size();
                           const auto [stop, error] = std::from_chars(account.text.data(), end, number);
                           // The whole text has to be read as a number: "1234.5" sorts as 1234.5,
                           // while "12a" stops before its end and " 12" fails at the space, and
                           // both give monostate.
                           if (error != std::errc() || stop != end || account.text.empty())
                             return std::monostate();
                           return number;
                         },
                         [](const std::optional<Money>& amount) -> ReportSortValue {
                           // A variant's own comparison puts monostate first, as the lowest
                           // alternative, so sorting it last takes a comparison that checks for
                           // it.
                           if (!amount) return std::monostate();
                           return amount->Units();
                         },
                         [](std::int64_t count) -> ReportSortValue { return count; },
                         [](const TextCell& text) -> ReportSortValue { return text.text; }},
                    TableCell(column, member));
}

}  // namespace quellat::recalc
