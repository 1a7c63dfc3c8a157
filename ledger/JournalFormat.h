#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/SqlSession.h"

// The journal's layout, the same in the journal file and in a database's own tables:
// table and column names, the DDL in each engine's types, the format number, and how an
// older format is brought up to this one. Both journals are built from it.
namespace quellat::ledger::journal_format {

// The format this program writes, kept in the meta table (and, in the journal file, in
// user_version too, which Quellat programs of format 1 check). A journal of format 1
// carries no meta table: the file's user_version says 1, a database's tables have none.
inline constexpr int kFormat = 2;

inline constexpr std::string_view kMeta = "quellat_meta";
inline constexpr std::string_view kRuns = "quellat_runs";
inline constexpr std::string_view kBatches = "quellat_batches";
inline constexpr std::string_view kChanges = "quellat_changes";
inline constexpr std::string_view kFields = "quellat_fields";
inline constexpr std::string_view kMembers = "quellat_members";
// Every table of the format, in the order they are created (and dropped in reverse).
inline constexpr std::array<std::string_view, 6> kTables = {kMeta,    kRuns,   kBatches,
                                                            kChanges, kFields, kMembers};

// The columns of runs as the journal reads them, in this order.
inline constexpr std::array<std::string_view, 17> kRunColumns = {
    "id",     "started",    "finished",         "run_user", "host",    "pid",
    "kind",   "start_date", "cutoff_date",      "account",  "outcome", "members_done",
    "undoes", "undone_by",  "members_selected", "notices",  "billing"};
// The columns of a batch's changes as the journal reads them, in this order: one row holds
// `rows` rows of one member and file, each list (ValueCodec) one row after the other.
inline constexpr std::array<std::string_view, 7> kChangeColumns = {
    "member", "file", "rows", "identity", "key", "old_values", "new_values"};
// The columns of a member's fate in a run, in this order.
inline constexpr std::array<std::string_view, 10> kMemberColumns = {
    "run",     "member",           "account",        "balfwd_before", "balfwd_after",
    "entries", "balfwd_rewritten", "balfwd_changed", "warnings",      "changed_elsewhere"};

// The types the format's columns take in each engine.
struct Types {
  std::string id;    // a generated integer primary key
  std::string real;  // a double
  std::string blob;  // bytes
};
Types TypesOf(SqlEngine engine);

// The statements that create the format's tables and indexes where they are missing.
std::vector<std::string> Schema(SqlEngine engine);

// The format of the journal `session` reaches: 0 when it has no tables yet. Within a
// transaction, so that what it says holds for the statements after it.
int StoredFormat(SqlSession& session, bool fileJournal);

// What a journal of `format` (1 or more) needs to become one of kFormat: statements run in one
// transaction before the meta table records kFormat. `fileJournal` is the journal file,
// whose format-1 tables had names of their own (runs, batches, changes, fields) and a
// column user.
std::vector<std::string> Upgrade(int format, SqlEngine engine, bool fileJournal);

}  // namespace quellat::ledger::journal_format
