#pragma once

#include <string>

namespace quellat::ledger {

// What a journal records of who ran a run and when, the same in every journal.
// The local time now, "2026-12-18 21:13:30".
std::string LocalTimeNow();
// The local time `days` days ago, in the same form.
std::string LocalTimeDaysAgo(int days);
// The system user running this program.
std::string UserName();
// The name of this machine, as runs record it.
std::string ThisHost();

}  // namespace quellat::ledger
