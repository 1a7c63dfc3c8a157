#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quellat::ledger {

// The settings file in the working directory that puts the billing tables on a database
// server:
//   [master2]
//   connection=Driver=PostgreSQL Unicode;Server=db.example;Port=5432;Database=billing;Uid=quellat
//   [daily]
//   connection=...
// Both sections or neither; both may name the same database. A password is never written
// there: the driver takes it from libpq's password file (PGPASSFILE, ~/.pgpass), or the
// text names an environment variable, Pwd=${QUELLAT_DB_PASSWORD}, read at connect time.
// Two more sections are optional:
//   [server]
//   timeout=30        seconds a connection or statement may take before the run stops
//   [journal]
//   keep_days=365     runs older than this are dropped from the journal
inline constexpr std::string_view kStoreSettingsFile = "quellat.ini";

inline constexpr std::chrono::seconds kDefaultServerTimeout{30};
inline constexpr int kDefaultJournalKeepDays = 365;

// Where the billing tables are: ODBC connection texts, or none for the SQLite files
// master2.mdb and daily.mdb in the working directory; and how long to wait for a server
// and to keep runs in the journal.
struct StoreChoice {
  std::optional<std::string> master;
  std::optional<std::string> daily;
  std::chrono::seconds serverTimeout = kDefaultServerTimeout;
  int journalKeepDays = kDefaultJournalKeepDays;

  bool OnServer() const { return master.has_value(); }
};

// The choice `fileName` makes; the SQLite files when it does not exist or names neither
// section. Lines are "key=value" under "[section]"; a line whose first character beyond
// blanks is ";" or "#" is a comment, and a value is taken whole, ";" and all. Throws
// StoreError(1) naming the file and line for a line it cannot read, a section with no
// connection, or one of the two sections alone; StoreError(14) naming the file when it
// exists and cannot be read (a folder, no permission). A file that can run code or send a
// password elsewhere in other hands is refused with StoreError(21): one that others than
// its owner can write (its group may, when it is the billing files' group), or whose
// owner is neither the user, nor root, nor the owner of daily.mdb.
StoreChoice ReadStoreChoice(const std::string& fileName = std::string(kStoreSettingsFile));

}  // namespace quellat::ledger
