/*
 * Cuts the four flat value lists of a journal record back into one change per row. The row count
 * is checked against every list first, so the slicing after it never runs past a list's end.
 */
#include "ledger/Journal.h"

namespace quellat::ledger {

std::optional<std::vector<JournaledChange>> ChangesOfRows(std::int64_t member, BillingFile file,
                                                          std::int64_t rows,
                                                          std::array<std::vector<FieldValue>, 4> lists) {
  // Every row of one table has as many values in each list as the others.
  for (const std::vector<FieldValue>& list : lists)
    if (rows < 1 || list.size() % static_cast<std::size_t>(rows) != 0) return std::nullopt;
  std::vector<JournaledChange> changes;
  changes.reserve(static_cast<std::size_t>(rows));
  for (std::int64_t row = 0; row < rows; ++row) {
    JournaledChange journaled;
    journaled.member = member;
    journaled.change.file = file;
    // Same order as `lists`: identity, key, old values, new values. The shared index pairs them,
    // so reordering one side would mix up the fields.
    std::array<std::vector<FieldValue>*, 4> into = {&journaled.change.identity, &journaled.change.key,
                                                    &journaled.change.oldValues, &journaled.change.newValues};
    for (std::size_t i = 0; i < lists.size(); ++i) {
      // Six values over three rows give a width of 2, and row 1 takes values 2 and 3. An empty
      // list gives width 0 and empty slices.
      const std::size_t width = lists[i].size() / static_cast<std::size_t>(rows);
      const auto begin =
          lists[i].begin() + static_cast<std::ptrdiff_t>(width * static_cast<std::size_t>(row));
      into[i]->assign(std::make_move_iterator(begin),
                      std::make_move_iterator(begin + static_cast<std::ptrdiff_t>(width)));
    }
    changes.push_back(std::move(journaled));
  }
  return changes;
}

}  // namespace quellat::ledger
