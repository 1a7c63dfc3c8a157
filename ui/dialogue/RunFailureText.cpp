/*
 * Words a store error, alone or as part of a failed run's message. RunFailureText puts
 * StoreFailureText first, then what was stored, what is untouched and what to do next.
 */
#include "ui/dialogue/RunFailureText.h"

#include "recalc/MessageText.h"

namespace quellat::ui {

std::string StoreFailureText(const ledger::StoreError& error) {
  return recalc::JoinLines({"Database error " + std::to_string(error.Number()) + ":", error.Text()});
}

std::string RunFailureText(const recalc::RunFailure& failure) {
  const std::int64_t stored = failure.MembersStored();
  std::string storedLine = stored == 1 ? "1 member is recalculated and stored."
                                       : std::to_string(stored) + " members are recalculated and stored.";
  // Replaces the "0 members" wording chosen above.
  if (stored == 0) storedLine = "No member was stored.";
  // Without a first unstored member there is no account to name, so the sentence speaks of the
  // others in general.
  const std::string untouched = failure.FirstUnstored() ? "Member # " + *failure.FirstUnstored() +
                                                              " and every member after it are untouched."
                                                        : "Every other member is untouched.";
  return recalc::JoinLines({StoreFailureText(failure.Error()), "", "The run has stopped. " + storedLine,
                            untouched, "Mend the cause and run again to finish."});
}

}  // namespace quellat::ui
