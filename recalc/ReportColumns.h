#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ledger/Money.h"
#include "recalc/ChangeReport.h"
#include "recalc/RunSummary.h"

namespace quellat::recalc {

// An account number, as account numbers are written: shown as it is, sorted as a number.
struct AccountCell {
  std::string text;
};
// A text shown and sorted as it is.
struct TextCell {
  std::string text;
};
// What one column holds for a member: an account number, an amount (none when there is
// none to give), a count, or a text.
using ReportCell = std::variant<AccountCell, std::optional<ledger::Money>, std::int64_t, TextCell>;

// What a cell sorts by: a number, or a text; none (an amount that is not there, an account
// that is no number) sorts after every value.
using ReportSortValue = std::variant<std::monostate, std::int64_t, double, std::string>;

enum class ReportAlignment { Left, Right };

// One column of the change report: the CSV's field and the window's Changes table read the
// same row. The rows of ReportColumns() are the one place a column is spelled out: a new
// column is a new row, with the logic that fills its value.
struct ReportColumn {
  std::string_view header;   // the CSV header's field
  std::string_view caption;  // the table's heading, short so that every column fits
  std::string_view tooltip;  // what the heading's tooltip says of it
  ReportAlignment alignment;
  ReportCell (*value)(const MemberChanges& member);
  // What the table shows instead, where it tells more than the report's file has room
  // for; none when it shows `value`.
  ReportCell (*tableValue)(const MemberChanges& member) = nullptr;
};

// Every column, in the order of the CSV and of the table. The rows live as long as the program.
std::span<const ReportColumn> ReportColumns();
// The place of the column whose CSV header field is `header`. Throws std::invalid_argument
// for a header no column has.
std::size_t ReportColumnIndex(std::string_view header);

// The member's balance forward after the run less the one before; none when either is
// not there or the difference lies beyond the money range.
std::optional<ledger::Money> BalfwdDifference(const MemberChanges& member);

// The column's field in the CSV, as the report writes it: amounts in plain decimal ("45",
// "-1.2345"), none as an empty field, quoted where it holds a comma, quote or line end.
std::string CsvText(const ReportColumn& column, const MemberChanges& member);
// The column's cell in the table: amounts as the summary writes them ("1,045.00",
// "0.0412"), counts grouped in thousands, accounts as they are.
std::string TableText(const ReportColumn& column, const MemberChanges& member, const NumberForm& form = {});
// What the table's cell sorts by: amounts in ten-thousandths, counts and accounts as numbers.
ReportSortValue TableSortValue(const ReportColumn& column, const MemberChanges& member);

// A field as CSV writes it: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line end.
std::string CsvField(const std::string& text);

}  // namespace quellat::recalc
