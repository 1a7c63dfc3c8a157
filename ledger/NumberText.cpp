#include "ledger/NumberText.h"

#include <charconv>

namespace quellat::ledger {

std::string NumberText(double value) {
  if (value == 0) return "0";  // and never "-0"
  // Fixed notation without a precision is the shortest that reads back the same.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, error == std::errc() ? end : buffer);
}

}  // namespace quellat::ledger
