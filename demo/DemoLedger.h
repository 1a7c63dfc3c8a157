#pragma once

#include <vector>

#include "demo/DemoData.h"
#include "demo/DemoMembers.h"
#include "demo/DemoRandom.h"

namespace quellat::demo {

class DemoFile;

// Creates table armonthly in `daily` and inserts `months` months of entries from January
// of kFirstYear, as monthly processing writes them: for each month, for each member of
// `roster` in order, the "BALFWD" entry dated day 00 and then the member's entries of
// that month by day. Every "BALFWD" entry after a member's first states a total that
// misses the member's true running total, so a recalculation visibly rewrites it.
// Runs inside the caller's transaction; gives the entries' counts (not the members').
DemoCounts WriteLedger(const DemoFile& daily, const std::vector<DemoMember>& roster, int months,
                       DemoRandom& random);

}  // namespace quellat::demo
