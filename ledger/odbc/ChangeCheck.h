#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ledger/odbc/StoreTables.h"

namespace quellat::ledger::odbc {

// What a member's ledger in a range was when read, from the version of each row: its
// count and two sums of a multiplicative hash of the versions, each product below 2^63,
// so that the server computes the same figures in bigint with no overflow. The read takes
// the version with each row, and no aggregate slows it.
struct Fingerprint {
  static constexpr std::int64_t kFactorA = 2147483629, kPrimeA = 4294967291;
  static constexpr std::int64_t kFactorB = 1103515245, kPrimeB = 4294967279;
  std::int64_t count = 0;
  std::int64_t sumA = 0;
  std::int64_t sumB = 0;

  void Add(std::int64_t version) {
    ++count;
    sumA += version * kFactorA % kPrimeA;
    sumB += version * kFactorB % kPrimeB;
  }
  bool operator==(const Fingerprint&) const = default;

  // The same figures per group, as a select list of the server gives them in three columns.
  static std::string Sql(const std::string& version);
};

// Whether another program has changed what the store read, so that nothing is written on
// values that are gone. The store notes each member row and ledger as it hands them to the
// run, with the versions its reads took along (VersionColumn); MarkReads forgets them, and
// Unchanged, asked once a write has begun on both files, says whether any has changed.
//
// A third kind, for an engine whose rows carry a version column of their own (a
// rowversion, or a counter that a trigger keeps): VersionColumn gives that column as a
// whole number that changes with every write of the row; the engine must lock the rows a
// select names within a write (the Dialect's ForUpdate) and keep one snapshot from the
// check to the commit, failing a write of a row changed after it (ChangedMeanwhile).
// Where it does, RowVersionCheck made with that column is the whole of it.
class ChangeCheck {
 public:
  virtual ~ChangeCheck() = default;

  // The engine's version of a row as a whole number, for the select lists of ar and
  // armonthly; empty when rows carry none.
  virtual const std::string& VersionColumn() const = 0;
  // Forgets what was noted. True when another program has committed since the last look,
  // so that whatever was read ahead must be read again.
  virtual bool MarkReads() = 0;
  virtual void NoteMember(const RowIdentity& identity, const FieldValue& version) = 0;
  virtual void NoteLedger(double account, const LedgerRange& range, const Fingerprint& fingerprint) = 0;
  // Within a write just begun on both files: true when nothing noted since MarkReads has
  // changed. May lock what it checks; throws StoreError (a lock waited for too long, a row
  // changed meanwhile), and the write is then abandoned.
  virtual bool Unchanged() = 0;

  // One member's reads as a check compares them: its ar row's version (null for no row)
  // and the fingerprint of its ledger.
  struct MemberVersions {
    RowIdentity identity;
    double account = 0;
    FieldValue version;
    Fingerprint ledger;
  };
  // Within a write just begun on both files, where rows carry versions: for each member,
  // whether its row and its ledger in `range` are as read. Locks the rows it checks, and
  // throws as Unchanged does.
  virtual std::vector<bool> Same(const std::vector<MemberVersions>& members, const LedgerRange& range) = 0;
};

// PostgreSQL's xmin check, or SQLite's data_version check, by the tables' engine. The
// check reads through `tables`, which must outlive it.
std::unique_ptr<ChangeCheck> MakeChangeCheck(const StoreTables& tables);

}  // namespace quellat::ledger::odbc
