#include "ledger/odbc/ConnectionText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

bool IsPasswordKey(std::string_view key) {
  std::string lower;
  for (char c : key)
    if (!std::isspace(static_cast<unsigned char>(c)))
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "pwd" || lower == "password";
}

}  // namespace

std::string ExpandedConnectionText(std::string_view text) {
  std::string expanded;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 2, "${") != 0) {
      expanded += text[at++];
      continue;
    }
    const std::size_t end = text.find('}', at + 2);
    if (end == std::string_view::npos)
      throw StoreError(kError,
                       "a connection text has \"${\" without its \"}\": " + MaskedConnectionText(text));
    const std::string name(text.substr(at + 2, end - at - 2));
    const char* value = std::getenv(name.c_str());
    if (!value)
      throw StoreError(kCannotOpen,
                       "the environment variable " + name +
                           " that the connection text names is not set: " + MaskedConnectionText(text));
    expanded += value;
    at = end + 1;
  }
  return expanded;
}

// ODBC's attribute syntax: KEY=VALUE pairs split by ";", a value in braces may hold ";"
// and a "}" within braces is written "}}".
std::string MaskedConnectionText(std::string_view text) {
  std::string masked;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t equals = text.find('=', at);
    const std::size_t semicolon = text.find(';', at);
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
      masked += text.substr(at, end - at);
      at = end;
      continue;
    }
    const std::string_view key = text.substr(at, equals - at);
    std::size_t valueEnd = equals + 1;
    if (valueEnd < text.size() && text[valueEnd] == '{') {
      ++valueEnd;
      while (valueEnd < text.size()) {
        if (text[valueEnd] == '}') {
          if (valueEnd + 1 < text.size() && text[valueEnd + 1] == '}') {
            valueEnd += 2;
            continue;
          }
          ++valueEnd;
          break;
        }
        ++valueEnd;
      }
    }
    valueEnd = std::min(text.find(';', valueEnd), text.size());
    masked += key;
    masked += '=';
    masked +=
        IsPasswordKey(key) ? std::string("***") : std::string(text.substr(equals + 1, valueEnd - equals - 1));
    if (valueEnd < text.size()) masked += ';';
    at = valueEnd + 1;
  }
  return masked;
}

}  // namespace quellat::ledger::odbc
