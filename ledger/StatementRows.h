#pragma once

#include <cstddef>
#include <span>

namespace quellat::ledger {

// How many of `remaining` rows the next statement takes: the largest of `sizes` (largest
// first, ending in 1) that they fill, so that any number of rows goes in a few statements,
// each text prepared once.
inline std::size_t RowsOfNextStatement(std::size_t remaining, std::span<const std::size_t> sizes) {
  for (std::size_t size : sizes)
    if (remaining >= size) return size;
  return 1;
}

}  // namespace quellat::ledger
