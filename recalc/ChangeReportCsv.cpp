/*
 * Turns each settled member into CSV text: one line of the member report and one line for each
 * rewritten entry. The constructor writes the headers, RunBegins sets the suffix that ends the
 * lines after it, and MemberSettled writes and flushes both streams. With run columns asked for,
 * RunBegins has to come before the first member, or its lines have fewer fields than the header.
 * Once a flush fails, later members are skipped.
 */
#include "recalc/ChangeReportCsv.h"

#include <ostream>

#include "ledger/NumberText.h"
#include "recalc/ReportColumns.h"
#include "recalc/RunSummary.h"

namespace quellat::recalc {
namespace {

std::string AmountField(const std::optional<ledger::Money>& amount) {
  return amount ? amount->ToText() : std::string();
}

// A stored key field as the report writes it: numbers as account numbers are written,
// texts as they are.
std::string KeyField(const ledger::FieldValue& value) {
  // A text that reads as a number, such as "0012", is kept out of this branch so that its leading
  // zeros survive.
  if (const std::optional<double> number = ledger::NumberReadOf(value);
      number && value.kind() != ledger::FieldValue::Kind::Text)
    return ledger::NumberText(*number);
  return ledger::TextOf(value).value_or("");
}

}  // namespace

std::string MemberReportHeader() {
  std::string header;
  for (const ReportColumn& column : ReportColumns()) {
    if (!header.empty()) header += ',';
    header += column.header;
  }
  return header;
}

std::string MemberReportLine(const MemberChanges& member) {
  std::string line;
  for (const ReportColumn& column : ReportColumns()) {
    // The test is on the column's address, not on `line` being empty: an empty first field must
    // still be followed by its comma. It relies on ReportColumns() giving the same sequence at
    // each call.
    if (&column != &ReportColumns().front()) line += ',';
    line += CsvText(column, member);
  }
  return line;
}

std::string RunColumnsFields(const RunIdentity& run) {
  return "," + (run.run ? std::to_string(run.run) : std::string()) + "," + CsvField(run.kind) + "," +
         CsvField(LedgerDateText(run.startDate)) + "," + CsvField(LedgerDateText(run.cutoffDate)) + "," +
         (run.preview ? "yes" : "no");
}

std::string EntryReportLines(const MemberChanges& member, std::string_view suffix) {
  // A first run rewrites millions of entries: each line is put together in place.
  const std::string account = CsvField(member.account);
  std::string lines;
  // The 40 is room for the other fields of a line, not a limit; longer lines only make the string
  // grow.
  lines.reserve(member.rewrites.size() * (account.size() + 40));
  for (const EntryRewrite& rewrite : member.rewrites) {
    lines += account;
    lines += ',';
    // Integers skip KeyField and its way through a double.
    if (rewrite.architdate.kind() == ledger::FieldValue::Kind::Integer)
      lines += std::to_string(rewrite.architdate.integer());
    else
      lines += CsvField(KeyField(rewrite.architdate));
    lines += ',';
    if (rewrite.architnum.kind() == ledger::FieldValue::Kind::Text)
      lines += CsvField(rewrite.architnum.text());
    else
      lines += CsvField(KeyField(rewrite.architnum));
    lines += ',';
    lines += AmountField(rewrite.totalBefore);
    lines += ',';
    lines += rewrite.totalAfter.ToText();
    lines += suffix;
    lines += '\n';
  }
  return lines;
}

ChangeReportCsv::ChangeReportCsv(std::ostream* members, std::ostream* entries, bool runColumns)
    : members_(members), entries_(entries), runColumns_(runColumns) {
  const std::string more = runColumns_ ? "," + std::string(kRunColumnsHeader) : std::string();
  if (members_) *members_ << MemberReportHeader() << more << '\n';
  if (entries_) *entries_ << kEntryReportHeader << more << '\n';
  Check();
}

void ChangeReportCsv::RunBegins(const RunIdentity& run) {
  if (runColumns_) suffix_ = RunColumnsFields(run);
}

void ChangeReportCsv::MemberSettled(const MemberChanges& member) {
  // A failure of either stream ends both reports.
  if (failed_) return;
  if (members_) *members_ << MemberReportLine(member) << suffix_ << '\n';
  if (entries_) *entries_ << EntryReportLines(member, suffix_);
  Check();
}

// Testing the stream after the flush also catches an earlier `<<` that failed. `failed_` is never
// reset.
void ChangeReportCsv::Check() {
  // Buffered output fails only when it is flushed; a flush per member is cheap beside
  // reading the member's ledger.
  for (std::ostream* stream : {members_, entries_})
    if (stream && !stream->flush()) failed_ = true;
}

}  // namespace quellat::recalc
