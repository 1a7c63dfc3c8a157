/*
 * Splits a message at its line ends and prints it line by line, the program's name first and later
 * lines indented, then flushes.
 */
#include "apps/quellat-recalc/Diagnostic.h"

#include <ostream>

namespace quellat::apps {

void WriteDiagnostic(std::ostream& out, std::string_view text) {
  out << kProgramName << ": ";
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (start > 0 && !line.empty()) out << "    ";
    out << line << '\n';
    if (end == std::string_view::npos) break;
    // A text that already ends in a line end gets an empty line after it.
    start = end + 1;
  }
  out.flush();
}

}  // namespace quellat::apps
