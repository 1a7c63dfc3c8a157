/*
 * Reads, checks, expands and masks the text of an ODBC connection. ConnectionAttributes splits the
 * text into key and value pairs, and AttributeOf, CheckConnectionText and ExpandedConnectionText
 * all work from its result, so they agree on where a value ends. Expansion happens after
 * splitting, and the text is then written anew with braces where a value needs them.
 * MaskedConnectionText scans by itself, since the errors thrown by the others quote its result. No
 * state is kept between calls.
 */
#include "ledger/odbc/ConnectionText.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

// A key as compared: lower case, blanks left out.
std::string KeyOf(std::string_view key) {
  // Blanks inside a key go too, so "Server Name" compares as "servername". The casts matter:
  // isspace and tolower are undefined for a negative char.
  std::string lower;
  for (char c : key)
    if (!std::isspace(static_cast<unsigned char>(c)))
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool IsPasswordKey(std::string_view key) {
  const std::string lower = KeyOf(key);
  return lower == "pwd" || lower == "password";
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value as a connection text writes it: braced when it holds what would end it.
std::string WrittenValue(const std::string& value) {
  // Blanks at either end also call for braces, because ConnectionAttributes trims an unbraced
  // value. Inside braces each "}" is doubled: "a}b" becomes "{a}}b}".
  if (value.find_first_of(";{}") == std::string::npos && Trimmed(value).size() == value.size()) return value;
  std::string braced = "{";
  for (char c : value) braced += c == '}' ? std::string("}}") : std::string(1, c);
  return braced + "}";
}

// Goes through the value once and never scans what it has inserted: a variable that itself holds
// "${X}" contributes those characters literally. `text` serves only the error messages.
std::string Expanded(std::string_view value, std::string_view text) {
  std::string expanded;
  for (std::size_t at = 0; at < value.size();) {
    // At the last character compare sees one character, so a closing "$" is copied like any other.
    if (value.compare(at, 2, "${") != 0) {
      expanded += value[at++];
      continue;
    }
    const std::size_t end = value.find('}', at + 2);
    if (end == std::string_view::npos)
      throw StoreError(kError,
                       "a connection text has \"${\" without its \"}\": " + MaskedConnectionText(text));
    const std::string name(value.substr(at + 2, end - at - 2));
    const char* found = std::getenv(name.c_str());
    // Only an unset variable fails; one set to nothing expands to an empty value.
    if (!found)
      throw StoreError(kCannotOpen,
                       "the environment variable " + name +
                           " that the connection text names is not set: " + MaskedConnectionText(text));
    expanded += found;
    at = end + 1;
  }
  return expanded;
}

}  // namespace

std::vector<ConnectionAttribute> ConnectionAttributes(std::string_view text) {
  std::vector<ConnectionAttribute> attributes;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t semicolon = text.find(';', at);
    const std::size_t equals = text.find('=', at);
    // No "=" before the next ";": blanks are let through, so "A=1;;B=2; " gives two attributes,
    // and other text is refused.
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      if (!Trimmed(text.substr(at, end - at)).empty())
        throw StoreError(
            kError, "a connection text's attributes are written KEY=VALUE: " + MaskedConnectionText(text));
      at = end + 1;
      continue;
    }
    ConnectionAttribute attribute{std::string(Trimmed(text.substr(at, equals - at))), {}};
    std::size_t next = equals + 1;
    while (next < text.size() && text[next] == ' ') ++next;
    if (next < text.size() && text[next] == '{') {
      bool closed = false;
      for (++next; next < text.size(); ++next) {
        if (text[next] == '}') {
          // A doubled "}" is one character of the value; a single one ends it. "{a}};b}" reads as
          // "a};b".
          if (next + 1 < text.size() && text[next + 1] == '}') {
            attribute.value += '}';
            ++next;
            continue;
          }
          closed = true;
          ++next;
          break;
        }
        attribute.value += text[next];
      }
      if (!closed)
        throw StoreError(kError,
                         "a connection text has a \"{\" without its \"}\": " + MaskedConnectionText(text));
      // find gives npos when no ";" follows, and min turns that into the end of the text. `at`
      // then lands one past the end, which the loop's condition takes as finished.
      const std::size_t end = std::min(text.find(';', next), text.size());
      // Blanks may follow the braces; anything else after them belongs to no value.
      if (!Trimmed(text.substr(next, end - next)).empty())
        throw StoreError(kError,
                         "a connection text has text after a braced value: " + MaskedConnectionText(text));
      at = end + 1;
    } else {
      // Only ";" ends an unbraced value, so "A=b=c" has the value "b=c".
      const std::size_t end = std::min(text.find(';', equals + 1), text.size());
      attribute.value = std::string(Trimmed(text.substr(equals + 1, end - equals - 1)));
      at = end + 1;
    }
    attributes.push_back(std::move(attribute));
  }
  return attributes;
}

std::string AttributeOf(std::string_view text, std::string_view key) {
  // The first match wins. An attribute with an empty value gives the same result as a missing one.
  for (const ConnectionAttribute& attribute : ConnectionAttributes(text))
    if (KeyOf(attribute.key) == KeyOf(key)) return attribute.value;
  return {};
}

bool IsKnownConnectionKey(std::string_view key) {
  static constexpr std::string_view kKnown[] = {"driver",   "server",  "servername", "port",
                                                "database", "uid",     "username",   "pwd",
                                                "password", "sslmode", "protocol",   "timeout"};
  const std::string lower = KeyOf(key);
  return std::find(std::begin(kKnown), std::end(kKnown), lower) != std::end(kKnown);
}

void CheckConnectionText(std::string_view text, bool (*isRegistered)(std::string_view driver)) {
  // Always throws, so the code after each call may rely on the condition having been met.
  const auto refuse = [&](const std::string& why) {
    throw StoreError(kMisuse, why + ": " + MaskedConnectionText(text));
  };
  std::vector<std::string> seen;
  std::string driver;
  for (const ConnectionAttribute& attribute : ConnectionAttributes(text)) {
    const std::string key = KeyOf(attribute.key);
    if (!IsKnownConnectionKey(key))
      refuse("the connection key \"" + attribute.key +
             "\" is not one Quellat passes to a driver (Driver, Server, Port, Database, Uid, Pwd, SSLmode, "
             "Protocol, Timeout)");
    // Compares folded keys, so "Port" and "PORT" count as the same key.
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      refuse("the connection key \"" + attribute.key + "\" is given twice");
    seen.push_back(key);
    if (key == "driver") driver = attribute.value;
  }
  if (driver.empty()) refuse("a connection names its driver with Driver=, as odbcinst.ini registers it");
  // Paths and library names are refused before isRegistered is asked.
  if (driver.find('/') != std::string::npos || driver.find(".so") != std::string::npos ||
      !isRegistered(driver))
    refuse("Driver=" + driver +
           " names no driver registered with the ODBC driver manager (odbcinst -q -d lists them); "
           "a driver is named as registered, never by its library file");
}

std::string ExpandedConnectionText(std::string_view text) {
  std::string expanded;
  for (const ConnectionAttribute& attribute : ConnectionAttributes(text)) {
    if (!expanded.empty()) expanded += ';';
    // Only values are expanded; the key keeps its spelling. A variable holding "a;b" is written as
    // "{a;b}" and stays one value.
    expanded += attribute.key + "=" + WrittenValue(Expanded(attribute.value, text));
  }
  return expanded;
}

// ODBC's attribute syntax: KEY=VALUE pairs split by ";", a value in braces may hold ";"
// and a "}" within braces is written "}}".
std::string MaskedConnectionText(std::string_view text) {
  // Must not call ConnectionAttributes: that function builds its errors with this one, so
  // malformed text would recurse without end. Hence nothing is refused here, and an unclosed brace
  // simply runs to the end of the text.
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
    // Whatever stands between a closing brace and the next ";" counts as part of the value:
    // "PWD={a;b}c;Port=1" becomes "PWD=***;Port=1".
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
