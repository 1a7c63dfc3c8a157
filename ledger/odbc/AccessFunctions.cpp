/*
 * Rewrites Access-style calls in a query into the target engine's SQL in one pass from left to
 * right. Quoted parts and ordinary characters are copied through; at a recognised call the
 * arguments are split, each is translated by the same function, and the engine's form is written
 * in its place.
 */
#include "ledger/odbc/AccessFunctions.h"

#include <cctype>
#include <vector>

#include "ledger/StoreError.h"

namespace quellat::ledger::odbc {
namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Expects `name` in lower case, since only the query's characters are lowered. Blanks may stand
// between the name and its parenthesis.
bool StartsCall(std::string_view sql, std::size_t at, std::string_view name) {
  if (sql.size() - at < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(sql[at + i])) != name[i]) return false;
  // Without this the tail of a longer name would match, as "fix(" does inside "prefix(".
  if (at > 0 && IsNameChar(sql[at - 1])) return false;
  std::size_t next = at + name.size();
  while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next]))) ++next;
  return next < sql.size() && sql[next] == '(';
}

// The end of a quoted part that begins at `at` (a ' or "), past its closing quote; a
// doubled quote stands for itself.
std::size_t QuotedEnd(std::string_view sql, std::size_t at) {
  const char quote = sql[at];
  for (std::size_t i = at + 1; i < sql.size(); ++i) {
    if (sql[i] != quote) continue;
    if (i + 1 < sql.size() && sql[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  // A quote never closed runs to the end of the text, so callers always move forward.
  return sql.size();
}

// The arguments of the call whose "(" is at `open`, split at its own commas, and the
// place past its ")".
std::vector<std::string_view> Arguments(std::string_view sql, std::size_t open, std::size_t* end) {
  std::vector<std::string_view> arguments;
  int depth = 0;
  std::size_t begin = open + 1;
  // Starts on the opening parenthesis itself, which brings depth to 1; commas of nested calls lie
  // deeper and do not split. In "(f(a, b), 2)" the arguments are "f(a, b)" and " 2".
  for (std::size_t i = open; i < sql.size();) {
    const char c = sql[i];
    // Jumps over quoted parts, whose commas and parentheses are only text.
    if (c == '\'' || c == '"') {
      i = QuotedEnd(sql, i);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      arguments.push_back(sql.substr(begin, i - begin));
      *end = i + 1;
      return arguments;
    }
    if (c == ',' && depth == 1) {
      arguments.push_back(sql.substr(begin, i - begin));
      begin = i + 1;
    }
    ++i;
  }
  throw StoreError(1, "a call without its \")\" in the query: " + std::string(sql));
}

}  // namespace

std::string InEngineSql(std::string_view sql, Engine engine) {
  std::string out;
  for (std::size_t at = 0; at < sql.size();) {
    const char c = sql[at];
    if (c == '\'' || c == '"') {
      const std::size_t end = QuotedEnd(sql, at);
      out += sql.substr(at, end - at);
      at = end;
      continue;
    }
    const bool fix = StartsCall(sql, at, "fix");
    const bool left = !fix && StartsCall(sql, at, "left$");
    if (!fix && !left) {
      out += c;
      ++at;
      continue;
    }
    // Always found, because the match above saw only blanks between the name and "(".
    const std::size_t open = sql.find('(', at);
    std::size_t end = open;
    std::vector<std::string_view> args = Arguments(sql, open, &end);
    std::vector<std::string> inner;
    for (std::string_view arg : args) {
      while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front()))) arg.remove_prefix(1);
      while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.remove_suffix(1);
      // The recursion handles calls within calls: on PostgreSQL fix(fix(x)) becomes
      // trunc(trunc(x)).
      inner.push_back(InEngineSql(arg, engine));
    }
    if (fix && inner.size() == 1) {
      out += engine == Engine::PostgreSQL ? "trunc(" + inner[0] + ")" : "cast(" + inner[0] + " as integer)";
    } else if (left && inner.size() == 2) {
      out += engine == Engine::PostgreSQL
                 ? "left(coalesce(cast(" + inner[0] + " as text), ''), " + inner[1] + ")"
                 : "substr(coalesce(" + inner[0] + ", ''), 1, " + inner[1] + ")";
    } else {
      throw StoreError(1, std::string(fix ? "fix" : "left$") + " takes " +
                              (fix ? "one argument" : "two arguments") +
                              " in the query: " + std::string(sql));
    }
    // Continues past the closing parenthesis, as the arguments are already translated.
    at = end;
  }
  return out;
}

}  // namespace quellat::ledger::odbc
