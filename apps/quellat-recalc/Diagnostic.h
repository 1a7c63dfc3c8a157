#pragma once

#include <iosfwd>
#include <string_view>

namespace quellat::apps {

inline constexpr std::string_view kProgramName = "quellat-recalc";

// Writes `text` to `out` as the program's say: its first line begins "quellat-recalc: ",
// the lines after it are indented by four blanks (an empty one stays empty), and it ends
// with a line end. A script that reads standard error can tell each message from the next.
void WriteDiagnostic(std::ostream& out, std::string_view text);

}  // namespace quellat::apps
