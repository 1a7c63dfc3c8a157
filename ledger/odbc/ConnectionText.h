#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text of an ODBC connection ("Driver=...;Server=...;Uid=...;Pwd=${VAR}") as the
// store shows it and as it hands it to the driver. A password is never written into a
// file Quellat reads or a message it shows: the text names an environment variable that
// holds it, expanded only at connect time, or names none and the driver finds it (libpq's
// password file, PGPASSFILE or ~/.pgpass).
namespace quellat::ledger::odbc {

// One KEY=VALUE of a connection text: the key as written, the value without its braces.
struct ConnectionAttribute {
  std::string key;
  std::string value;
};

// The attributes of `text` in order: pairs split by ";", a value in braces may hold ";"
// and a "}" within braces is written "}}". Throws StoreError(1) for a pair without "=",
// or a brace left open.
std::vector<ConnectionAttribute> ConnectionAttributes(std::string_view text);

// The value of `key` (any case) in `text`; empty when it is not there.
std::string AttributeOf(std::string_view text, std::string_view key);

// The keys a connection text may hold: what Quellat needs to reach PostgreSQL or an
// SQLite file (driver, server, port, database, login, password, sslmode, the protocol
// and a busy timeout). Every other key is refused, since some drivers load a library or
// write a log that holds the password when a key asks them to.
bool IsKnownConnectionKey(std::string_view key);

// Refuses a text that is not to be handed to the driver manager: a key Quellat does not
// know, a key given twice, no Driver=, or a Driver= that names something other than a
// driver registered with the driver manager (odbcinst.ini): a library file named there
// would be loaded, and its code run as the operator. `isRegistered` tells whether a
// driver name is registered. Throws StoreError(21) naming the key or driver.
void CheckConnectionText(std::string_view text, bool (*isRegistered)(std::string_view driver));

// `text` with every ${NAME} in a value replaced by the value of the environment variable
// NAME; a value that then holds ";", "{" or "}" is braced, so that a variable's value
// stays one value and never adds a key. Throws StoreError(14) naming the variable (never
// a value) when one is not set, and StoreError(1) for a "${" without its "}".
std::string ExpandedConnectionText(std::string_view text);

// `text` with the value of every PWD= or PASSWORD= attribute (any case, braced or not)
// replaced by "***", for a message or a log.
std::string MaskedConnectionText(std::string_view text);

}  // namespace quellat::ledger::odbc
