/*
 * Folds the values of a read into two running 64-bit hashes and a row count, so that two reads can
 * be compared without keeping their rows. The Add methods turn a value into words behind a tag for
 * its kind, and every word goes through Word, which moves both hashes on. MemberPrintOf and
 * AddEntry fix the order of the fields; code that feeds a PrintBuilder directly must keep that
 * order, or equal rows give different prints.
 */
#include "ledger/ReadPrint.h"

#include <bit>
#include <cstring>

#include "ledger/RecordLayouts.h"

namespace quellat::ledger {
namespace {

// SplitMix64's finalizer: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// Each value begins with its kind, so that 1, 1.0, "1" and no value all differ.
enum Tag : std::uint64_t { kNull = 1, kInteger = 2, kReal = 3, kText = 4, kRowEnd = 5, kBlob = 6 };

}  // namespace

void PrintBuilder::Word(std::uint64_t word) {
  // Two chains of different constants: a change must fool both.
  a_ = Mix(a_ ^ (word + 0x632be59bd9b4e019ull));
  b_ = Mix(b_ + word * 0x9fb21c651e98df25ull + 0xd6e8feb86659fd93ull);
}

void PrintBuilder::Add(const FieldValue& value) {
  switch (value.kind()) {
    case FieldValue::Kind::Null: AddNull(); return;
    case FieldValue::Kind::Integer: AddInteger(value.integer()); return;
    case FieldValue::Kind::Real: AddReal(value.real()); return;
    case FieldValue::Kind::Text: AddText(value.text()); return;
    case FieldValue::Kind::Blob: AddBytes(kBlob, value.text()); return;
  }
}

void PrintBuilder::AddNull() { Word(kNull); }

void PrintBuilder::AddInteger(std::int64_t value) {
  Word(kInteger);
  Word(static_cast<std::uint64_t>(value));
}

void PrintBuilder::AddReal(double value) {
  Word(kReal);
  // The bits are hashed, not the number, so 0.0 and -0.0 give different prints.
  Word(std::bit_cast<std::uint64_t>(value));
}

void PrintBuilder::AddText(std::string_view text) { AddBytes(kText, text); }

void PrintBuilder::AddBytes(std::uint64_t tag, std::string_view text) {
  Word(tag);
  // The length goes in because the last word is filled up with zero bytes: without it "a" and "a"
  // followed by a zero byte would hash alike.
  Word(text.size());
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    Word(word);
  }
}

void PrintBuilder::EndRow() {
  Word(kRowEnd);
  ++rows_;
}

ReadPrint MemberPrintOf(const std::optional<MemberRow>& member) {
  PrintBuilder print;
  // No row leaves the count at 0 and a row makes it 1, so a row that vanished or appeared changes
  // the print.
  if (member) {
    for (const FieldValue& id : member->identity) print.Add(id);
    print.Add(member->acctnumber);
    for (const FieldValue& balance : member->balances) print.Add(balance);
    print.EndRow();
  }
  return print.Done();
}

void AddEntry(PrintBuilder& print, const LedgerEntry& entry) {
  print.Add(entry.architdate);
  print.Add(entry.architnum);
  print.Add(entry.aracctnum);
  print.Add(entry.rewritten[kArchittotal]);
  // The store reads the rest of an entry only where it is a "BALFWD" entry.
  if (!entry.identity.empty()) {
    for (const FieldValue& id : entry.identity) print.Add(id);
    print.Add(entry.armemberacctnum);
    // archittotal already went in above, for every entry.
    for (std::size_t i = 0; i < entry.rewritten.size(); ++i)
      if (i != kArchittotal) print.Add(entry.rewritten[i]);
  }
  print.EndRow();
}

ReadPrint LedgerPrintOf(const std::vector<LedgerEntry>& entries) {
  PrintBuilder print;
  for (const LedgerEntry& entry : entries) AddEntry(print, entry);
  return print.Done();
}

}  // namespace quellat::ledger
