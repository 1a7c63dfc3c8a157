#pragma once

#include <vector>

#include "recalc/ChangeReport.h"

namespace quellat::ui {

// Keeps every member a run settles, in processing order. Filled on the run's thread; read
// once the run's thread has ended.
class ChangeCollector : public recalc::ChangeListener {
 public:
  void MemberSettled(const recalc::MemberChanges& member) override { members.push_back(member); }

  std::vector<recalc::MemberChanges> members;
};

}  // namespace quellat::ui
