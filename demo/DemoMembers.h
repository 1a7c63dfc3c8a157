#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "demo/DemoRandom.h"

namespace quellat::demo {

class DemoFile;

// One member account of the demo, in ar order.
struct DemoMember {
  double acctnumber;
  std::string_view memtype;  // the kind of membership, a constant text
  std::int64_t duesCents;    // the monthly dues charge; 0 for the house account
  bool subAccount;           // a fractional number under the master just before it
};

// `count` member accounts: a house account numbered 0.5 first when there are ten or
// more (no batch run selects it), then masters from 1000 upward with small gaps, each
// followed by its sub-accounts 1000.1, 1000.2, ...; the first master always has two.
std::vector<DemoMember> MakeRoster(int count, DemoRandom& random);

// Creates table ar in `master` and inserts one row per member, with names, addresses
// and seven stale, non-zero balances. Runs inside the caller's transaction.
void WriteMembers(const DemoFile& master, const std::vector<DemoMember>& roster, DemoRandom& random);

}  // namespace quellat::demo
