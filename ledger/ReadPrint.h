#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ledger/BillingRows.h"
#include "ledger/RunMode.h"

// What a member's plan was worked out from, in a form the store can check again later
// without keeping the rows: the store that read them (or its writer) reads the same rows
// again and compares.
namespace quellat::ledger {

// The entries of a ledger query: dated from `start` to `cutoff`, in one variant.
struct LedgerRange {
  std::int32_t start = 0;
  double cutoff = 0;
  LedgerWalkVariant variant = LedgerWalkVariant::Batch;
  bool operator==(const LedgerRange&) const = default;
};

// What one read gave, as the store that made it tells a later read of the same rows
// apart: on the files two hashes of the values read, in their order; on a server a count
// and two sums over each row's version. `rows` is -1 while nothing is noted.
struct ReadPrint {
  std::int64_t rows = -1;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  bool operator==(const ReadPrint&) const = default;
};

// Builds a ReadPrint of values in order, row by row: the same values in the same order
// give the same print, whichever way they were read (a FieldValue, or an engine's own
// value handed over by kind).
class PrintBuilder {
 public:
  void Add(const FieldValue& value);
  void AddNull();
  void AddInteger(std::int64_t value);
  void AddReal(double value);
  void AddText(std::string_view text);
  void EndRow();
  ReadPrint Done() const { return {rows_, a_, b_}; }

 private:
  void AddBytes(std::uint64_t tag, std::string_view bytes);
  void Word(std::uint64_t word);

  std::int64_t rows_ = 0;
  std::uint64_t a_ = 0x9e3779b97f4a7c15ull;
  std::uint64_t b_ = 0xc2b2ae3d27d4eb4full;
};

// The print of a member row as ReadMember gives it (none: no row there).
ReadPrint MemberPrintOf(const std::optional<MemberRow>& member);
// The print of a ledger as ReadEntries gives it: what the walk reads of every entry, and
// the whole of each "BALFWD" entry, in order.
ReadPrint LedgerPrintOf(const std::vector<LedgerEntry>& entries);
// One entry's part of LedgerPrintOf.
void AddEntry(PrintBuilder& print, const LedgerEntry& entry);

// What a member's plan was read from: its ar row and its ledger in the run's range.
struct MemberReads {
  // How many of other programs' commits the store had seen when the reads began
  // (LedgerStore::OthersSeen); a check reads the member again only where the store has
  // seen more since. 0: read again whatever the store has seen.
  std::uint64_t othersSeen = 0;
  ReadPrint member;
  ReadPrint ledger;
};

// One member to check within a write (LedgerStore::StillAsRead).
struct ReadCheck {
  RowIdentity member;  // its ar row
  double account = 0;
  MemberReads reads;
  // A plan without prints (an undo's take-back) is checked by the rows it writes: each
  // must still hold its key and its old values. None for a plan with prints.
  std::vector<const RowChange*> rows;
};

}  // namespace quellat::ledger
