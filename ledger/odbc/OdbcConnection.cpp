/*
 * Carries SQL and its values between the store and an ODBC driver, and turns each failed call it
 * checks into a StoreError. A connection is checked, opened and matched to an engine first;
 * statements are then prepared on it, given parameters, executed and fetched row by row.
 * Parameters wait in the statement until execution, and column kinds found once decide how a row's
 * values are read. Statements lean on their connection for timeouts, for watches over calls that
 * wait and for error texts, so the connection must outlive them.
 */
#include "ledger/odbc/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>

#include "ledger/Money.h"
#include "ledger/NumberText.h"
#include "ledger/StoreError.h"
#include "ledger/odbc/ConnectionText.h"
#include "ledger/odbc/Dialect.h"

namespace quellat::ledger::odbc {
namespace {

// A prefix may be a whole SQLSTATE of five characters or just its opening ones: "42501" gives 8,
// while "42P01" falls through to "42" and gives 1.
struct StateNumber {
  std::string_view prefix;
  int number;
};
// Longest prefixes first: a state's class decides unless a state of it means more.
constexpr StateNumber kStateNumbers[] = {
    {"22003", 18}, {"42501", 8},  {"25006", 8},  {"55P03", 5},  {"40001", 5},  {"40P01", 5},
    {"57014", 5},  {"53100", 13}, {"XX001", 11}, {"XX002", 11}, {"3D000", 14}, {"IM", 14},
    {"08", 14},    {"28", 14},    {"HYT", 5},    {"22", 20},    {"23", 20},    {"42", 1},
};

// Gathers every record the loop reads from the handle into one line, as "[state] message; [state]
// message". `state` is left as it was when the handle has no record, so callers pass an empty one.
// It must run before the handle is freed or used for another call, which would discard the
// records.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string& state) {
  std::string text;
  SQLCHAR code[6] = {};
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1;
       SQLGetDiagRec(type, handle, record, code, &native, message, sizeof message, &length) == SQL_SUCCESS;
       ++record) {
    // ODBC ranks the first record as the most important, so its state alone picks the error
    // number.
    if (record == 1) state = reinterpret_cast<const char*>(code);
    std::string line = reinterpret_cast<const char*>(message);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    text += (text.empty() ? "" : "; ") + std::string("[") + reinterpret_cast<const char*>(code) + "] " + line;
  }
  return text;
}

// An exact numeric reads as the amount its text says when it has at most four decimal
// places, as a money field does in the billing files; one with more keeps its nearest
// double, so that the run can say it reads rounded.
FieldValue ExactValue(const std::string& text) {
  std::string_view digits = text;
  const std::size_t point = digits.find('.');
  if (point != std::string_view::npos) {
    // Trailing zeros do not count as places: in "12.340000" the point is at 2 and `end` drops to
    // 5, so 5 - 2 - 1 = 2 places and it is tried as an amount. "1.23456" keeps 5 places and
    // becomes a double.
    std::size_t end = digits.size();
    while (end > point + 1 && digits[end - 1] == '0') --end;
    if (end - point - 1 <= 4) {
      if (const auto amount = Money::FromText(text, "a number")) return FieldValue::FromMoney(*amount);
    }
  } else if (const auto amount = Money::FromText(text, "a number")) {
    return FieldValue::FromMoney(*amount);
  }
  // Also reached when Money finds no amount in the text. from_chars takes "." as the decimal point
  // whatever the process's locale.
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return FieldValue::Real(value);
}

}  // namespace

// The first matching entry wins, so table order matters: "22003" gives 18, but "22001" gets past
// it to "22" and gives 20. An empty or unlisted state gives kError.
int NumberOfState(std::string_view state) {
  for (const StateNumber& entry : kStateNumbers)
    if (state.substr(0, entry.prefix.size()) == entry.prefix) return entry.number;
  return kError;
}

std::string Parameter(const Connection& connection, const std::string& type) {
  return Dialect::Of(connection).Parameter(type);
}

// A quote inside the name is doubled, so that it cannot end the identifier: a"b becomes "a""b".
std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// ---- Statement

Statement::Statement(Connection& connection, std::string sql)
    : connection_(connection), sql_(std::move(sql)) {
  SQLHANDLE stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_.Handle(), &stmt)))
    connection_.Fail(SQL_HANDLE_DBC, connection_.Handle(), "making a statement for " + sql_);
  // The handle goes into the member before anything else can fail, since Fail and the cleanup
  // below both use it.
  stmt_ = stmt;
  connection_.LimitWait(stmt_);
  // With no text the handle stays unprepared, ready for Catalog to run a catalog function on it.
  if (sql_.empty()) return;
  const AnswerWatch watch = connection_.Watch();
  const SQLRETURN rc =
      SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(sql_.data()), static_cast<SQLINTEGER>(sql_.size()));
  if (!SQL_SUCCEEDED(rc)) {
    // A constructor that throws never gets its destructor run, so the handle is freed here. Fail
    // goes first because it reads the reason from that handle.
    try {
      connection_.Fail(SQL_HANDLE_STMT, stmt_, sql_);
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      throw;
    }
  }
}

// The connection must still be alive here: the watch comes from it, and the handle belongs to its
// connection handle.
Statement::~Statement() {
  // Freeing a prepared statement tells the server: watched like any call that waits for it.
  const AnswerWatch watch = connection_.Watch();
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

// Only stores the value; nothing reaches the driver before Execute. The list grows to fit `index`,
// and positions skipped on the way stay Null. A slot used again keeps stale values in its other
// members, which do no harm because Execute goes by `kind`.
void Statement::Bind(std::size_t index, const FieldValue& value) {
  if (parameters_.size() <= index) parameters_.resize(index + 1);
  Parameter& p = parameters_[index];
  const bool server = connection_.engine() == Engine::PostgreSQL;
  switch (value.kind()) {
    case FieldValue::Kind::Null: p.kind = Parameter::Kind::Null; break;
    case FieldValue::Kind::Integer:
      p.kind = Parameter::Kind::Integer;
      p.integer = value.integer();
      break;
    case FieldValue::Kind::Real:
      // Only a Real changes form for PostgreSQL; an Integer is bound as a 64-bit number on both
      // engines.
      if (server) {
        p.kind = Parameter::Kind::Text;
        p.text = NumberText(value.real());
      } else {
        p.kind = Parameter::Kind::Real;
        p.real = value.real();
      }
      break;
    case FieldValue::Kind::Text:
      p.kind = Parameter::Kind::Text;
      p.text = value.text();
      break;
    case FieldValue::Kind::Blob:
      p.kind = Parameter::Kind::Blob;
      p.text = value.text();
      break;
  }
}

// Fills the slot as Bind does for a blob, without a FieldValue in between. The bytes are copied,
// so the caller's buffer need not last until Execute.
void Statement::BindBlob(std::size_t index, std::string_view bytes) {
  if (parameters_.size() <= index) parameters_.resize(index + 1);
  parameters_[index].kind = Parameter::Kind::Blob;
  parameters_[index].text.assign(bytes);
}

// Fills consecutive positions: three values from `first` 2 go to 2, 3 and 4. Parameters outside
// that range keep what they held.
void Statement::BindAll(std::size_t first, const std::vector<FieldValue>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) Bind(first + i, values[i]);
}

void Statement::Execute(std::string_view what) {
  const AnswerWatch watch = connection_.Watch();

  // ODBC refuses to execute a statement whose cursor is still open. This also leaves `open_` false
  // if a step below throws.
  Close();
  // Every parameter is bound again on each run, because ODBC keeps addresses, not values, and a
  // resized list or a reassigned text may have moved since the last run.
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    Parameter& p = parameters_[i];
    // ODBC counts parameters from 1, this class from 0.
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    // The driver reads the indicator at SQLExecute, not at the bind call, so it has to live in the
    // stored parameter rather than in a local.
    SQLLEN* indicator = reinterpret_cast<SQLLEN*>(&p.indicator);
    SQLRETURN rc = SQL_SUCCESS;
    switch (p.kind) {
      case Parameter::Kind::Null:
        p.indicator = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              indicator);
        break;
      case Parameter::Kind::Integer:
        // A fixed-size value needs no length, but the slot may still hold SQL_NULL_DATA from an
        // earlier run, which would send a null.
        p.indicator = 0;
        rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.integer, 0,
                              indicator);
        break;
      case Parameter::Kind::Real:
        p.indicator = 0;
        rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &p.real, 0,
                              indicator);
        break;
      case Parameter::Kind::Text:
        // The indicator carries the real length, so a text may contain zero bytes and an empty one
        // goes as length 0. The declared column size is raised to at least 1 because drivers may
        // refuse 0.
        p.indicator = static_cast<SQLLEN>(p.text.size());
        rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              std::max<SQLULEN>(p.text.size(), 1), 0, p.text.data(),
                              static_cast<SQLLEN>(p.text.size()), indicator);
        break;
      case Parameter::Kind::Blob:
        p.indicator = static_cast<SQLLEN>(p.text.size());
        rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                              std::max<SQLULEN>(p.text.size(), 1), 0, p.text.data(),
                              static_cast<SQLLEN>(p.text.size()), indicator);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  }
  const SQLRETURN rc = SQLExecute(stmt_);
  if (rc == SQL_NO_DATA) return;  // a write that matched no row
  if (!SQL_SUCCEEDED(rc)) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt_, &columns);
  // A statement without result columns, such as an update, leaves `open_` false, so Fetch answers
  // false at once.
  open_ = columns > 0;
}

// Notes how each result column is to be read, for Value to follow. The answer is kept across runs,
// since the same prepared text gives the same columns; only Catalog discards it.
void Statement::Describe(std::string_view what) {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_, &count))) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  columns_.clear();
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLength = 0;
    SQLULEN size = 0;
    SQLCHAR name[256];
    if (!SQL_SUCCEEDED(
            SQLDescribeCol(stmt_, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)))
      connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
    switch (type) {
      case SQL_INTEGER:
      case SQL_SMALLINT:
      case SQL_TINYINT:
      case SQL_BIGINT:
      case SQL_BIT: columns_.push_back(ColumnKind::Integer); break;
      case SQL_DOUBLE:
      case SQL_FLOAT:
      case SQL_REAL: columns_.push_back(ColumnKind::Real); break;
      case SQL_NUMERIC:
      // Exact numerics get a kind of their own so that Value fetches them as text; fetching a
      // double would round the amount before ExactValue saw it.
      case SQL_DECIMAL: columns_.push_back(ColumnKind::Exact); break;
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY: columns_.push_back(ColumnKind::Binary); break;
      // Types not listed, dates and times among them, are read in the driver's text form.
      default: columns_.push_back(ColumnKind::Text);
    }
  }
  described_ = true;
}

// Works before the first Execute too, since a prepared statement can already be described. It
// gives 0 for one that returns no rows.
int Statement::Columns() {
  if (!described_) Describe(sql_);
  return static_cast<int>(columns_.size());
}

// Calling it again after the end, or after a write, is no error and gives false. The columns are
// described before the first row is read, because Value relies on them.
bool Statement::Fetch(std::string_view what) {
  const AnswerWatch watch = connection_.Watch();

  if (!open_) return false;
  if (!described_) Describe(what);
  const SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) {
    Close();
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  return true;
}

// Reads a value of any length in pieces of one buffer. A text of 10000 bytes arrives as 4095, 4095
// and 1810, the driver reporting 10000, 5905 and 1810 bytes left. For a null it sets `isNull` and
// returns an empty string, so callers must test the flag to tell null from empty.
std::string Statement::Data(int column, short cType, std::string_view what, bool* isNull) {
  std::string data;
  char buffer[4096];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(stmt_, static_cast<SQLUSMALLINT>(column + 1), cType, buffer, sizeof buffer, &indicator);
    // Nothing is left after the last piece; this ends a value whose total length the driver could
    // not tell.
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
    if (indicator == SQL_NULL_DATA) {
      *isNull = true;
      return {};
    }
    // For text the driver puts a terminating zero in each piece, so one byte of the buffer is not
    // data; binary pieces use all 4096.
    const std::size_t room = sizeof buffer - (cType == SQL_C_CHAR ? 1 : 0);
    // SQL_SUCCESS_WITH_INFO alone does not prove truncation, as it can carry other warnings. The
    // length must also be unknown or larger than the room.
    const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                      (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room);
    const std::size_t got = more ? room : static_cast<std::size_t>(indicator);
    data.append(buffer, got);
    if (!more) break;
  }
  *isNull = false;
  return data;
}

// Needs a successful Fetch before it, which also fills `columns_`; a column outside them throws
// std::out_of_range. Read each column once per row, because ODBC gives SQL_NO_DATA for a value
// already handed out.
FieldValue Statement::Value(int column, std::string_view what) {
  const auto number = static_cast<SQLUSMALLINT>(column + 1);
  SQLLEN indicator = 0;
  switch (columns_.at(static_cast<std::size_t>(column))) {
    case ColumnKind::Integer: {
      SQLBIGINT value = 0;
      if (!SQL_SUCCEEDED(SQLGetData(stmt_, number, SQL_C_SBIGINT, &value, 0, &indicator)))
        connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
      // The indicator alone tells null from zero, since `value` starts at 0 and a null leaves it
      // unset.
      return indicator == SQL_NULL_DATA ? FieldValue() : FieldValue::Integer(value);
    }
    case ColumnKind::Real: {
      double value = 0;
      if (!SQL_SUCCEEDED(SQLGetData(stmt_, number, SQL_C_DOUBLE, &value, 0, &indicator)))
        connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
      return indicator == SQL_NULL_DATA ? FieldValue() : FieldValue::Real(value);
    }
    case ColumnKind::Exact: {
      bool isNull = false;
      std::string text = Data(column, SQL_C_CHAR, what, &isNull);
      return isNull ? FieldValue() : ExactValue(text);
    }
    case ColumnKind::Binary: {
      bool isNull = false;
      std::string bytes = Data(column, SQL_C_BINARY, what, &isNull);
      return isNull ? FieldValue() : FieldValue::Blob(std::move(bytes));
    }
    case ColumnKind::Text: break;
  }
  bool isNull = false;
  std::string text = Data(column, SQL_C_CHAR, what, &isNull);
  return isNull ? FieldValue() : FieldValue::Text(std::move(text));
}

// Meant for after a write. ODBC lets a driver answer -1 when it does not know the count.
std::int64_t Statement::RowCount(std::string_view what) {
  SQLLEN rows = 0;
  if (!SQL_SUCCEEDED(SQLRowCount(stmt_, &rows))) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  return rows;
}

void Statement::Close() noexcept {
  const AnswerWatch watch = connection_.Watch();
  // SQL_CLOSE drops only the cursor: the prepared text and the bindings stay, so the statement can
  // be executed again.
  if (open_) SQLFreeStmt(stmt_, SQL_CLOSE);
  open_ = false;
}

// Puts a catalog function's result where Execute would leave a query's, so that Fetch and Value
// read both alike. `open_` is set only once the call has succeeded.
void Statement::Catalog(std::string_view what, const std::function<short(void* stmt)>& call) {
  const AnswerWatch watch = connection_.Watch();

  Close();
  described_ = false;  // each catalog function has columns of its own
  if (!SQL_SUCCEEDED(call(stmt_))) connection_.Fail(SQL_HANDLE_STMT, stmt_, what);
  open_ = true;
}

void Statement::CatalogColumns(std::string_view table, std::string_view what) {
  // The table's name is a search pattern here: its wildcards are escaped as the driver says.
  char escape[8] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(
          SQLGetInfo(connection_.Handle(), SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length)))
    connection_.Fail(SQL_HANDLE_DBC, connection_.Handle(), what);
  const std::string_view escapeText = escape;
  // With "\" as the escape, quellat_runs becomes quellat\_runs; a bare "_" would match any
  // character there. The escape itself is escaped too. A driver that names no escape gets the name
  // unchanged.
  std::string pattern;
  for (char c : table) {
    if (!escapeText.empty() && (c == '_' || c == '%' || escapeText.find(c) != std::string_view::npos))
      pattern += escapeText;
    pattern += c;
  }
  Catalog(what, [&](void* stmt) {
    return SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(pattern.data()),
                      static_cast<SQLSMALLINT>(pattern.size()), nullptr, 0);
  });
}

void Statement::CatalogTables(std::string_view table, std::string_view what) {
  std::string name(table);
  Catalog(what, [&](void* stmt) {
    return SQLTables(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                     static_cast<SQLSMALLINT>(name.size()), nullptr, 0);
  });
}

// The table name is an ordinary argument of SQLPrimaryKeys, not a pattern, so it goes without
// escapes.
void Statement::CatalogPrimaryKeys(std::string_view table, std::string_view what) {
  std::string name(table);
  Catalog(what, [&](void* stmt) {
    return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                          static_cast<SQLSMALLINT>(name.size()));
  });
}

// ---- Connection

bool IsRegisteredDriver(std::string_view driver) {
  // SQLDrivers reads the driver manager's odbcinst.ini and loads no driver.
  SQLHANDLE env = SQL_NULL_HENV;
  // If the driver manager cannot start, every driver counts as unregistered.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
  // ODBC wants the version declared before the environment is used for anything else.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  bool found = false;
  SQLCHAR name[256];
  SQLCHAR attributes[1024];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT attributesLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       !found && SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                          sizeof attributes, &attributesLength));
       direction = SQL_FETCH_NEXT)
    found = std::string_view(reinterpret_cast<const char*>(name)) == driver;
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return found;
}

// Puts the role before the message and keeps the error's number, so that a user with several
// connections sees which text was refused.
void CheckConnectionSetting(std::string_view connectionText, std::string_view role) {
  try {
    CheckConnectionText(connectionText, IsRegisteredDriver);
  } catch (const StoreError& error) {
    throw StoreError(error.Number(), std::string(role) + ": " + error.Text());
  }
}

// SQLite runs inside the process, so its watch gets no sockets to cut off. `answerLate_` goes
// along for Fail to read later.
AnswerWatch Connection::Watch() {
  return AnswerWatch(engine_ == Engine::PostgreSQL ? sockets_ : std::vector<int>(), timeout_, answerLate_);
}

void Connection::LimitWait(void* stmt) const {
  // A server that stops answering (hung, or its process stopped) would keep a run waiting
  // for ever: each statement gives up after the timeout and the run stops after its last
  // whole batch. SQLite's driver takes its own busy timeout instead.
  if (engine_ == Engine::PostgreSQL)
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_.count())), 0);
}

std::unique_ptr<Connection> Connection::Open(std::string_view connectionText, std::string_view role,
                                             std::chrono::seconds timeout) {
  // The object exists before any handle does, and each handle is stored in it as soon as it is
  // made, so that a throw at any later step frees them through the destructor.
  std::unique_ptr<Connection> connection(new Connection());
  connection->timeout_ = timeout;
  // Built from the text before expansion, so values taken from the environment do not show in
  // messages.
  connection->shown_ = std::string(role) + " (" + MaskedConnectionText(connectionText) + ")";
  // Before the driver manager loads anything of what the text names.
  CheckConnectionSetting(connectionText, role);
  const std::string expanded = ExpandedConnectionText(connectionText);
  SQLHANDLE env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw StoreError(kCannotOpen, "the ODBC driver manager cannot start: " + connection->shown_);
  connection->env_ = env;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHANDLE dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
    connection->Fail(SQL_HANDLE_ENV, env, "connecting");
  connection->dbc_ = dbc;
  const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout.count()));
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
  // PostgreSQL's driver would wrap each statement of a transaction in a savepoint of its
  // own, two more round trips each, to undo just that statement on an error; the store
  // undoes the whole write on any error, as the driver then does with level 1.
  std::string text = expanded;
  // Keywords may be written in any case, so the search runs on a lower-case copy. A protocol
  // setting already in the text is left to stand. The engine is not known yet, so the keyword is
  // added for SQLite's driver as well.
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("protocol=") == std::string::npos) text += ";Protocol=7.4-1";
  // The sockets the driver opens for this connection are the ones a watch may cut off.
  const std::vector<int> socketsBefore = OpenSockets();
  const SQLRETURN rc =
      SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // A driver's message may quote the text it was given: the password is masked there too.
    std::string state;
    std::string message = Diagnostics(SQL_HANDLE_DBC, dbc, state);
    for (std::size_t at; !expanded.empty() && (at = message.find(expanded)) != std::string::npos;)
      message.replace(at, expanded.size(), MaskedConnectionText(expanded));
    // Freed and cleared here so that the destructor does not try to disconnect a connection that
    // was never made.
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    connection->dbc_ = nullptr;
    // A state that maps only to the general error becomes kCannotOpen here, because whatever the
    // cause, the connection was not opened.
    throw StoreError(NumberOfState(state) == kError ? kCannotOpen : NumberOfState(state),
                     message + ": connecting to " + connection->shown_);
  }
  const std::vector<int> socketsAfter = OpenSockets();
  // set_difference needs both lists in ascending order. With 3 and 5 open before and 3, 5 and 7
  // after, the connection's own socket is 7.
  std::set_difference(socketsAfter.begin(), socketsAfter.end(), socketsBefore.begin(), socketsBefore.end(),
                      std::back_inserter(connection->sockets_));
  char name[256] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
    connection->Fail(SQL_HANDLE_DBC, dbc, "asking which engine serves it");
  // The names must match exactly. Until this point `engine_` holds its default, PostgreSQL.
  const std::string_view dbms = name;
  if (dbms == "PostgreSQL")
    connection->engine_ = Engine::PostgreSQL;
  else if (dbms == "SQLite")
    connection->engine_ = Engine::SQLite;
  else
    throw StoreError(kError, "the engine " + std::string(dbms) + " of " + connection->shown_ +
                                 " is not one Quellat works on (PostgreSQL or SQLite)");
  return connection;
}

Connection::~Connection() {
  // The kept statements go first: their destructors use this connection, and their handles must be
  // freed while `dbc_` still exists.
  prepared_.clear();
  const AnswerWatch watch = Watch();
  if (dbc_) {
    // ODBC refuses to disconnect inside an open transaction, so writes not committed by now are
    // undone first.
    if (!autocommit_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

// The exact text is the key, so the same text gives the same Statement, with its parameters and
// any open rows. Two loops over one text therefore cannot be nested. A text that fails to prepare
// is not kept.
Statement& Connection::Prepared(const std::string& sql) {
  auto found = prepared_.find(sql);
  if (found == prepared_.end()) found = prepared_.emplace(sql, std::make_unique<Statement>(*this, sql)).first;
  return *found->second;
}

void Connection::Execute(const std::string& sql, std::string_view what) {
  const AnswerWatch watch = Watch();

  SQLHANDLE stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) Fail(SQL_HANDLE_DBC, dbc_, what);
  LimitWait(stmt);
  // ODBC takes a pointer to text it could change, so it gets a copy.
  std::string text = sql;
  const SQLRETURN rc =
      SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
  // SQL_NO_DATA means an update or delete that matched no row, which is not a failure.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    try {
      Fail(SQL_HANDLE_STMT, stmt, what);
    } catch (...) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      throw;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Turning it on while a transaction is open commits that transaction, by ODBC's rules; to undo the
// work, call EndTransaction with false first. `autocommit_` changes only after the driver agrees,
// so it keeps telling the real mode.
void Connection::SetAutocommit(bool on) {
  const AnswerWatch watch = Watch();

  if (on == autocommit_) return;
  const SQLRETURN rc = SQLSetConnectAttr(
      dbc_, SQL_ATTR_AUTOCOMMIT,
      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
  if (!SQL_SUCCEEDED(rc)) Fail(SQL_HANDLE_DBC, dbc_, on ? "ending a transaction" : "beginning a transaction");
  autocommit_ = on;
}

// Leaves autocommit as it is: when off, the next statement begins a new transaction, until
// SetAutocommit(true).
void Connection::EndTransaction(bool commit, std::string_view what) {
  const AnswerWatch watch = Watch();

  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK)))
    Fail(SQL_HANDLE_DBC, dbc_, what);
}

// Reads the diagnostics before anything else, so callers free the handle only after this has
// thrown. The state is kept for LastState even when the message below does not show it.
void Connection::Fail(short type, void* handle, std::string_view what) {
  std::string state;
  const std::string message = Diagnostics(type, handle, state);
  lastState_ = state;
  // After a watch has shut the sockets down, the driver reports only a broken connection, so the
  // timeout is given as the reason instead. The flag is not cleared here, so later failures on
  // this connection can say the same.
  if (answerLate_)
    throw StoreError(kCannotOpen, "the server did not answer within " + std::to_string(timeout_.count()) +
                                      " s (quellat.ini, [server] timeout) and Quellat gave up waiting: " +
                                      shown_ + ": " + std::string(what));
  // With no diagnostic record the state is empty, which gives kError and the stock reason.
  throw StoreError(NumberOfState(state), (message.empty() ? "the driver gives no reason" : message) + " in " +
                                             shown_ + ": " + std::string(what));
}

}  // namespace quellat::ledger::odbc
