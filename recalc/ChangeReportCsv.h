#pragma once

#include <iosfwd>
#include <string>

#include "recalc/ChangeReport.h"

namespace quellat::recalc {

inline constexpr const char* kEntryReportHeader = "account,architdate,architnum,total_before,total_after";

// The header of the change report, the report columns' fields, without its line end.
std::string MemberReportHeader();
// The member line of the change report, without its line end: each report column's field
// as CsvText writes it (amounts in plain decimal, warnings joined by "; ").
std::string MemberReportLine(const MemberChanges& member);
// The lines of the member's rewritten entries, each ending in a line feed.
std::string EntryReportLines(const MemberChanges& member);

// Writes the change report as CSV to `members` and, when given, the rewritten entries to
// `entries`, each with its header first. A stream that fails (a full disk) is noted, not
// thrown: the run stops after the member, as on a stop request, and Failed() says so.
class ChangeReportCsv : public ChangeListener {
 public:
  ChangeReportCsv(std::ostream* members, std::ostream* entries);
  void MemberSettled(const MemberChanges& member) override;
  bool Failed() const { return failed_; }

 private:
  void Check();
  std::ostream* members_;
  std::ostream* entries_;
  bool failed_ = false;
};

}  // namespace quellat::recalc
