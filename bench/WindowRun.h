#pragma once

#include <cstdint>
#include <filesystem>

namespace quellat::bench {

// The all-accounts run from `startDate` to `cutoffDate` (day 32) on the files in `dir`,
// as an operator makes it: the real window shown, Select's all-accounts entry, Go, the
// two dates typed into the window's own prompts, and the run with the window's own
// operator (the run on its worker thread, its status writes shown by the window) until
// the run has ended. Returns the process's exit code: 0 when the status box then shows
// "Done.".
int RunWindowBatch(const std::filesystem::path& dir, std::int32_t startDate, std::int64_t cutoffDate);

}  // namespace quellat::bench
