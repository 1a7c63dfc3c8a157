#pragma once

#include <chrono>

#include "ledger/Database.h"

namespace quellat::recalc {

// Keeps each member's writes on both files together, so that a failure or a kill leaves
// every member either recalculated or untouched. A group begins before a member's walk
// and is committed only between members: at once, or, to spare the disk, once
// `interval` has passed since the group began.
class MemberTransaction {
 public:
  MemberTransaction(ledger::Database& master, ledger::Database& daily,
                    std::chrono::milliseconds interval);
  // An open group is rolled back: the member it was in the middle of stays untouched.
  ~MemberTransaction();
  MemberTransaction(const MemberTransaction&) = delete;
  MemberTransaction& operator=(const MemberTransaction&) = delete;

  // Before a member: begins a group on both files unless one is open.
  void BeginMember();
  // After a member: commits the group when its time is up.
  void EndMember();
  // Commits the open group, if any, whatever its age.
  void Commit();

 private:
  ledger::Database& master_;
  ledger::Database& daily_;
  std::chrono::milliseconds interval_;
  bool open_ = false;
  std::chrono::steady_clock::time_point began_;
};

}  // namespace quellat::recalc
