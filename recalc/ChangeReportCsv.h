#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "recalc/ChangeReport.h"

namespace quellat::recalc {

inline constexpr const char* kEntryReportHeader = "account,architdate,architnum,total_before,total_after";
// The columns that, when asked for, end each line of either report with the run it is of:
// its number (empty in a preview), its kind as the journal names it, its start and cutoff
// as dates ("2016-01 b/f", "2017-12-31") and whether it was a preview ("yes", "no").
inline constexpr const char* kRunColumnsHeader = "run,kind,start,cutoff,preview";

// The fields of the run columns of `run`, each after a comma.
std::string RunColumnsFields(const RunIdentity& run);

// The header of the change report, the report columns' fields, without its line end.
std::string MemberReportHeader();
// The member line of the change report, without its line end: each report column's field
// as CsvText writes it (amounts in plain decimal, warnings joined by "; ").
std::string MemberReportLine(const MemberChanges& member);
// The lines of the member's rewritten entries, each ending in `suffix` and a line feed.
std::string EntryReportLines(const MemberChanges& member, std::string_view suffix = {});

// Writes the change report as CSV to `members` and, when given, the rewritten entries to
// `entries`, each with its header first; with `runColumns` each line ends with the run
// columns. A stream that fails (a full disk) is noted, not thrown: the run stops after
// the member, as on a stop request, and Failed() says so.
class ChangeReportCsv : public ChangeListener {
 public:
  ChangeReportCsv(std::ostream* members, std::ostream* entries, bool runColumns = false);
  void RunBegins(const RunIdentity& run) override;
  void MemberSettled(const MemberChanges& member) override;
  bool Failed() const { return failed_; }

 private:
  void Check();
  std::ostream* members_;
  std::ostream* entries_;
  bool runColumns_;
  std::string suffix_;  // the run columns' fields, once the run has begun
  bool failed_ = false;
};

}  // namespace quellat::recalc
