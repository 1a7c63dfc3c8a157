#pragma once

#include <cstdint>
#include <random>

namespace quellat::demo {

// Draws for the demo data. The distributions are written out here rather than taken
// from <random>, whose distributions may differ between standard libraries: the engine
// alone is fixed by the standard, so a seed gives the same files everywhere.
class DemoRandom {
 public:
  // `stream` separates the draws of the roster from those of the ledger, so a change in
  // one leaves the other as it was.
  DemoRandom(std::uint64_t seed, std::uint64_t stream) : engine_(seed ^ (stream * 0x9E3779B97F4A7C15ULL)) {}

  // A whole number from 0 to bound - 1, every value equally likely; `bound` >= 1.
  std::uint64_t Below(std::uint64_t bound) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw = engine_();
    while (draw >= limit) draw = engine_();
    return draw % bound;
  }

  // A whole number from `low` to `high`, both included.
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(high - low) + 1));
  }

  // True with `perMille` chances in a thousand.
  bool PerMille(int perMille) { return Below(1000) < static_cast<std::uint64_t>(perMille); }

 private:
  std::mt19937_64 engine_;
};

}  // namespace quellat::demo
