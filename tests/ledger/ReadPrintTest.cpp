/*
 * Fingerprints rows built in memory and checks when two fingerprints agree. Small builders make
 * ledger entries and member rows, `LedgerPrintOf` and `MemberPrintOf` turn them into a
 * `ReadPrint`, and each test takes a print of the untouched data, then compares it with the print
 * of a copy changed in one respect. An equality check on unchanged data comes with the inequality
 * checks, since a print that varied from call to call would pass all of those. No store or file is
 * involved.
 */
#include "ledger/ReadPrint.h"

#include <gtest/gtest.h>

#include <functional>

namespace quellat::ledger {
namespace {

FieldValue Int(std::int64_t v) { return FieldValue::Integer(v); }
FieldValue Text(std::string v) { return FieldValue::Text(std::move(v)); }

// A "BALFWD" entry as the store reads it whole, and a sale of which only what the walk
// adds up is read.
LedgerEntry BalanceForward(std::int64_t row, std::int64_t date, std::int64_t total) {
  // Fills the identity and all eight rewrite fields, with `total` in the first two and 0 in the
  // rest.
  LedgerEntry entry;
  entry.identity = {Int(row)};
  entry.armemberacctnum = Int(1001);
  entry.architdate = Int(date);
  entry.architnum = Text("BALFWD");
  entry.aracctnum = Int(0);
  entry.rewritten = {Int(total), Int(total), Int(0), Int(0), Int(0), Int(0), Int(0), Int(0)};
  return entry;
}
LedgerEntry Sale(std::int64_t date, std::string architnum, FieldValue total) {
  // Identity, member number and the other rewrite fields stay at their defaults, so a sale differs
  // from a balance forward in what is filled as well as in its values.
  LedgerEntry entry;
  entry.architdate = Int(date);
  entry.architnum = Text(std::move(architnum));
  entry.aracctnum = Int(4000);
  entry.rewritten[kArchittotal] = std::move(total);
  return entry;
}

// Builds a new vector on each call, so a case may change its copy freely. The cases address
// entries by position: 0 and 3 are the "BALFWD" entries, 1 and 2 the two sales of 20050410.
std::vector<LedgerEntry> Ledger() {
  return {BalanceForward(1, 20050400, 100), Sale(20050410, "1001", Int(50)), Sale(20050410, "1002", Int(5)),
          BalanceForward(4, 20050500, 999)};
}

// What another program may have done to a member's ledger since its plan read it: each
// must read otherwise, whatever part of the entries it touches.
TEST(ReadPrint, ALedgerReadsOtherwiseAfterAnyChangeAWalkWouldSee) {
  const ReadPrint before = LedgerPrintOf(Ledger());
  EXPECT_EQ(LedgerPrintOf(Ledger()), before);
  EXPECT_EQ(before.rows, 4);
  // `change` edits the ledger in place; `name` is printed when the edit went unnoticed.
  struct Case {
    const char* name;
    std::function<void(std::vector<LedgerEntry>&)> change;
  } cases[] = {
      {"a sale inserted", [](auto& l) { l.insert(l.begin() + 3, Sale(20050420, "1003", Int(7))); }},
      {"a sale deleted", [](auto& l) { l.erase(l.begin() + 1); }},
      {"a total changed", [](auto& l) { l[1].rewritten[kArchittotal] = Int(51); }},
      {"a total stored as a real", [](auto& l) { l[1].rewritten[kArchittotal] = FieldValue::Real(50); }},
      {"a total stored as a text", [](auto& l) { l[1].rewritten[kArchittotal] = Text("50"); }},
      {"a total gone", [](auto& l) { l[1].rewritten[kArchittotal] = FieldValue(); }},
      {"two entries of a date swapped", [](auto& l) { std::swap(l[1], l[2]); }},
      {"a sale moved to another date", [](auto& l) { l[2].architdate = Int(20050411); }},
      {"a sale made a balance forward", [](auto& l) { l[2].aracctnum = Int(0); }},
      {"an item renumbered", [](auto& l) { l[2].architnum = Text("1002a"); }},
      {"a later BALFWD entry's tax changed", [](auto& l) { l[3].rewritten[2] = Int(1); }},
      {"a BALFWD entry moved to another row", [](auto& l) { l[3].identity = {Int(5)}; }},
      {"a BALFWD entry of another member", [](auto& l) { l[3].armemberacctnum = Int(1002); }},
  };
  for (const Case& c : cases) {
    std::vector<LedgerEntry> ledger = Ledger();
    c.change(ledger);
    EXPECT_NE(LedgerPrintOf(ledger), before) << c.name;
  }
}

// Covers the three parts of a member row: identity, account number and each of the seven balances.
TEST(ReadPrint, AMemberRowReadsOtherwiseAfterAnyChangeOfWhatIsRead) {
  MemberRow row;
  row.identity = {Int(3)};
  row.acctnumber = Int(1001);
  row.balances = {Int(11), Int(12), Int(13), Int(14), Int(15), Int(16), Int(17)};
  const ReadPrint before = MemberPrintOf(row);
  EXPECT_EQ(MemberPrintOf(row), before);
  EXPECT_EQ(before.rows, 1);
  // An absent member gives a print too, told from a present one by its row count of 0.
  EXPECT_EQ(MemberPrintOf(std::nullopt).rows, 0);
  // 99 is none of the starting values 11 to 17, so each pass is a real change of exactly one
  // balance.
  for (std::size_t i = 0; i < row.balances.size(); ++i) {
    MemberRow changed = row;
    changed.balances[i] = Int(99);
    EXPECT_NE(MemberPrintOf(changed), before) << "balance " << i;
  }
  MemberRow renumbered = row;
  renumbered.acctnumber = Int(1002);
  EXPECT_NE(MemberPrintOf(renumbered), before);
  MemberRow replaced = row;
  replaced.identity = {Int(4)};
  EXPECT_NE(MemberPrintOf(replaced), before);
}

// A value's kind is part of what was read: the same bytes as text and as a BLOB differ.
TEST(ReadPrint, ABlobReadsOtherwiseThanTheSameBytesAsText) {
  // The balances stay at their defaults in both rows, so the account number's kind is the only
  // difference between the prints.
  MemberRow row;
  row.identity = {Int(3)};
  row.acctnumber = FieldValue::Text("1001");
  MemberRow blob = row;
  blob.acctnumber = FieldValue::Blob("1001");
  EXPECT_NE(MemberPrintOf(blob), MemberPrintOf(row));
  EXPECT_EQ(MemberPrintOf(blob), MemberPrintOf(blob));
}

}  // namespace
}  // namespace quellat::ledger
