/*
 * Opens sets over one table of a SQLite file and passes transaction control and closing on to the
 * connection that those sets share. A query text is first taken apart into its table, the text
 * after the table, and a second form of that text in which the constants have become parameters.
 * The parts then go to a new Recordset along with the connection. A text that does not begin as
 * "select * from TABLE" is refused here, before the engine sees it. Transactions are plain SQL on
 * the same connection, so the writes of its sets fall inside them.
 */
#include "ledger/Database.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>

#include "ledger/Connection.h"
#include "ledger/Recordset.h"
#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// A "select * from TABLE REST" text taken apart; see Recordset::Query.
struct SplitQuery {
  std::string table;
  std::string rest;
  // To be used only when reusable is true: the scan can stop half way and leave this text cut
  // short.
  std::string parameterizedRest;
  // The values taken out of the text, in the order of the '?' marks that replaced them.
  std::vector<FieldValue> literals;
  bool reusable = false;
};

bool IsWordChar(char c) {
  // The cast comes first because isalnum is undefined for a negative char. Bytes from 0x80 up
  // count as word characters, so a name in UTF-8 stays in one piece.
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Ignores the case of `word` only; `lower` must already be in lower case.
bool SameWord(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != lower[i]) return false;
  return true;
}

// `rest` with each number and text constant made a parameter, so that queries that differ
// only in their values share one prepared statement; the store's queries carry every value
// in their text. Anything this does not read plainly (a comment, a blob, a hexadecimal or
// oversized number, a parameter of the caller's own, a number after "order" or "group",
// where it names a column) leaves the text not reusable, and it is then prepared as given.
void MakeLiteralsParameters(SplitQuery& query) {
  const std::string_view rest = query.rest;
  std::string& out = query.parameterizedRest;
  // Goes from true to false and never back, so one doubtful piece anywhere rules out the whole
  // text.
  bool plain = true;
  // Stays set to the end of the text: in "order by name limit 10" the 10 also leaves the text not
  // reusable.
  bool orderOrGroup = false;
  std::size_t at = 0;
  // For " where id = 5 and code = 'a'" this builds " where id = ? and code = ?" with the integer 5
  // and the text a as literals. Each early return inside the loop leaves reusable at false.
  while (at < rest.size()) {
    const char c = rest[at];
    const char next = at + 1 < rest.size() ? rest[at + 1] : '\0';
    if (c == '\'') {
      std::string text;
      std::size_t end = at + 1;
      for (;; ++end) {
        if (end >= rest.size()) return;  // unterminated: the engine will say so
        if (rest[end] == '\'') {
          // A doubled quote stands for one quote inside the constant: 'it''s' gives the value
          // it's.
          if (end + 1 < rest.size() && rest[end + 1] == '\'') {
            text += '\'';
            ++end;
            continue;
          }
          break;
        }
        text += rest[end];
      }
      out += '?';
      query.literals.push_back(FieldValue::Text(std::move(text)));
      at = end + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      // A quoted name is copied whole, so that digits or quotes inside it are not taken for
      // constants.
      const char close = c == '[' ? ']' : c;
      std::size_t end = rest.find(close, at + 1);
      if (end == std::string_view::npos) return;
      out.append(rest.substr(at, end + 1 - at));
      at = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(next)))) {
      std::size_t end = at;
      // Tells integers from reals: 5 is bound as an integer and 5.0 as a real, which keeps the
      // type the constant had in the text.
      bool whole = true;
      while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
      if (end < rest.size() && rest[end] == '.') {
        whole = false;
        for (++end; end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]));) ++end;
      }
      if (end < rest.size() && (rest[end] == 'e' || rest[end] == 'E')) {
        whole = false;
        std::size_t exponent = end + 1;
        if (exponent < rest.size() && (rest[exponent] == '+' || rest[exponent] == '-')) ++exponent;
        if (exponent >= rest.size() || !std::isdigit(static_cast<unsigned char>(rest[exponent]))) plain = false;
        for (end = exponent; end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]));) ++end;
      }
      const std::string_view number = rest.substr(at, end - at);
      FieldValue value;
      bool read = false;
      if (whole) {
        std::int64_t integer = 0;
        auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
        // An integer too large for 64 bits fails here, and the text is then not reusable.
        read = error == std::errc() && stop == number.data() + number.size();
        value = FieldValue::Integer(integer);
      } else {
        double real = 0;
        auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), real);
        read = error == std::errc() && stop == number.data() + number.size();
        value = FieldValue::Real(real);
      }
      // A word character right after the digits means that this was no plain number: 0x1F stops at
      // the x after reading 0. A minus sign is not part of the number, so -5 becomes -? with the
      // value 5.
      if (!read || orderOrGroup || (end < rest.size() && IsWordChar(rest[end]))) plain = false;
      if (plain) {
        out += '?';
        query.literals.push_back(std::move(value));
      } else {
        out.append(number);
      }
      at = end;
    } else if (IsWordChar(c)) {
      // Taking the word whole keeps the digits of a name such as t1 from being read as a number.
      std::size_t end = at;
      while (end < rest.size() && IsWordChar(rest[end])) ++end;
      const std::string_view word = rest.substr(at, end - at);
      if (SameWord(word, "order") || SameWord(word, "group")) orderOrGroup = true;
      if (end < rest.size() && rest[end] == '\'') plain = false;  // x'...' is a blob
      out.append(word);
      at = end;
    } else {
      if (c == '?' || c == ':' || c == '@' || (c == '-' && next == '-') || (c == '/' && next == '*'))
        plain = false;
      out += c;
      ++at;
    }
  }
  query.reusable = plain;
}

// Reads `sql` as "select * from TABLE ...": the set asks for the row identity too, so that
// every row can be read and written again by its identity.
SplitQuery TakeApart(std::string_view sql) {
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
  };
  // Skips blanks, then moves past `expected` only when all of it matches in any case; on a
  // mismatch only the blanks are consumed.
  auto word = [&](std::string_view expected) {
    skipBlanks();
    if (sql.size() - at < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(sql[at + i])) != expected[i]) return false;
    at += expected.size();
    return true;
  };
  if (!word("select") || !word("*") || !word("from"))
    throw StoreError(SQLITE_ERROR, "the store opens only \"select * from TABLE ...\": " + std::string(sql));
  skipBlanks();
  const std::size_t tableStart = at;
  // The table name ends at the first character that is not a letter, digit or underscore, so a
  // name in quotes counts as no table and is refused.
  while (at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[at])) || sql[at] == '_'))
    ++at;
  if (at == tableStart)
    throw StoreError(SQLITE_ERROR, "no table named in: " + std::string(sql));
  SplitQuery query;
  query.table = std::string(sql.substr(tableStart, at - tableStart));
  query.rest = std::string(sql.substr(at));
  MakeLiteralsParameters(query);
  return query;
}

}  // namespace

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

Database::~Database() = default;

std::unique_ptr<Recordset> Database::OpenRecordset(std::string_view sql) {
  SplitQuery split = TakeApart(sql);
  const Recordset::Query query{sql, std::move(split.table), std::move(split.rest),
                               std::move(split.parameterizedRest), std::move(split.literals),
                               split.reusable};
  return std::unique_ptr<Recordset>(new Recordset(connection_, query));
}

// "immediate" takes the write lock now rather than at the first write, so a lock held elsewhere
// shows up here and not in the middle of the group.
void Database::BeginTrans() { connection_->Execute("begin immediate"); }

void Database::CommitTrans() { connection_->Execute("commit"); }

void Database::Rollback() { connection_->Execute("rollback"); }

bool Database::InTransaction() const {
  // SQLite leaves autocommit mode between begin and commit or rollback. Asking the engine also
  // gives the right answer after an error that made SQLite roll back by itself.
  return sqlite3_get_autocommit(connection_->Handle()) == 0;
}

void Database::Close() { connection_->Close(); }

const std::string& Database::FileName() const { return connection_->FileName(); }

}  // namespace quellat::ledger
