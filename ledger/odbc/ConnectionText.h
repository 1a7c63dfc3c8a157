#pragma once

#include <string>
#include <string_view>

// The text of an ODBC connection ("Driver=...;Server=...;Uid=...;Pwd=${VAR}") as the
// store shows it and as it hands it to the driver. A password is never written into a
// file Quellat reads or a message it shows: the text names an environment variable that
// holds it, expanded only at connect time, or names none and the driver finds it (libpq's
// password file, PGPASSFILE or ~/.pgpass).
namespace quellat::ledger::odbc {

// `text` with every ${NAME} replaced by the value of the environment variable NAME.
// Throws StoreError(14) naming the variable (never a value) when one is not set, and
// StoreError(1) for a "${" without its "}".
std::string ExpandedConnectionText(std::string_view text);

// `text` with the value of every PWD= or PASSWORD= attribute (any case, braced or not)
// replaced by "***", for a message or a log.
std::string MaskedConnectionText(std::string_view text);

}  // namespace quellat::ledger::odbc
