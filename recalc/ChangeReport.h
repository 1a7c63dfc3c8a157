#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger/FieldValue.h"
#include "ledger/Money.h"

namespace quellat::recalc {

// A later "BALFWD" entry that a run rewrites (or a preview would).
struct EntryRewrite {
  ledger::FieldValue architdate;
  ledger::FieldValue architnum;
  std::optional<ledger::Money> totalBefore;  // none when archittotal held no amount
  ledger::Money totalAfter;
};

// What a run did to one member: a line of the change report. A member left alone keeps
// its balance forward (balfwdAfter equals balfwdBefore) and has no rewrites.
struct MemberChanges {
  std::string account;                        // as account numbers are written
  std::optional<ledger::Money> balfwdBefore;  // none when ar's balfwd held no amount
  std::optional<ledger::Money> balfwdAfter;
  std::int64_t entries = 0;           // ledger entries walked
  std::int64_t balfwdRewritten = 0;   // later "BALFWD" entries written
  std::int64_t balfwdChanged = 0;     // of those, the ones whose total changed
  std::vector<std::string> warnings;  // odd data met in the member's ledger or row
  bool changedElsewhere = false;      // another program changed the member: left alone
  // Filled only when RunOptions::listRewrites asks for them.
  std::vector<EntryRewrite> rewrites;
};

// Which run a change report is of: its number in the journal (0 for a preview, which the
// journal does not keep), its kind as the journal names it, its range and its account.
struct RunIdentity {
  std::int64_t run = 0;
  std::string kind;
  std::int32_t startDate = 0;
  double cutoffDate = 0;
  std::optional<double> account;  // the single-account run's number
  bool preview = false;
};

// Receives each member once its fate is settled (stored, left, or previewed), in
// processing order. Called on the thread that runs the recalculation.
class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  // Once, before the first member: the run the members belong to.
  virtual void RunBegins(const RunIdentity& /*run*/) {}
  virtual void MemberSettled(const MemberChanges& member) = 0;
};

}  // namespace quellat::recalc
