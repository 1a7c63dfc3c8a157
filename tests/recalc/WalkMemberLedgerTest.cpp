// The walk of one member's ledger, on entries built in memory: which entries it adds,
// which it rewrites and with what. Which entries it is given (the date range, the
// starred entries the Single variant leaves out) is the store's query, tested with the
// store.
#include "recalc/WalkMemberLedger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ledger/StoreError.h"

namespace quellat::recalc {
namespace {

using ledger::FieldValue;
using ledger::LedgerEntry;
using ledger::RowChange;

// Short builders that keep the stored kind in view: I(100), R(100) and T("100") are one amount in
// three forms, and several tests below turn on the walk treating them alike when it reads and
// choosing one form when it writes.
FieldValue I(std::int64_t value) { return FieldValue::Integer(value); }
FieldValue R(double value) { return FieldValue::Real(value); }
FieldValue T(std::string value) { return FieldValue::Text(std::move(value)); }
// A default-built value is the null one, shown as "null" in a picture.
const FieldValue kNull;

// A Real, so the key of an expected change must hold the member as R(kMember); the values are
// compared with their kind.
constexpr double kMember = 1234;

// One armonthly row as the store reads it, by the fields the walk looks at.
struct Row {
  // The digits of year, month and day. Most balances forward here carry day 00, as in 20050500,
  // which sorts them ahead of the entries of their own month.
  std::int64_t date;
  FieldValue architnum;
  // Decides what the entry is: a number below 1 marks a balance forward, while 1, anything above
  // it or null marks an ordinary entry.
  FieldValue aracctnum;
  // Null adds nothing to the running total. In a balance forward that is rewritten, this value is
  // replaced and takes no part in the sum.
  FieldValue total;
};

// The entry of `row` at rowid `rowId`. The seven other rewritten fields hold 1, 2, ... 7
// (architbase 1, archittax 2, ...), so that a rewrite shows in each of them.
LedgerEntry EntryOf(std::int64_t rowId, const Row& row) {
  LedgerEntry entry;
  entry.identity = {I(rowId)};
  entry.armemberacctnum = R(kMember);
  entry.architdate = I(row.date);
  entry.architnum = row.architnum;
  entry.aracctnum = row.aracctnum;
  // The order matters, since old and new values of a change are compared by position: architbase
  // first, the total second, then the six fields a rewrite sets to zero.
  entry.rewritten = {I(1), row.total, I(2), I(3), I(4), I(5), I(6), I(7)};
  return entry;
}

std::vector<LedgerEntry> EntriesOf(const std::vector<Row>& rows) {
  std::vector<LedgerEntry> entries;
  // Rowids count from 1 in list order, so the entry of rowid n sits at index n - 1. Apply relies
  // on this to find the entry a change names, and to read rising rowids as rising dates. Rows must
  // therefore be listed in date order.
  for (const Row& row : rows) entries.push_back(EntryOf(static_cast<std::int64_t>(entries.size()) + 1, row));
  return entries;
}

// A text is shown as it is stored, so "100.50" keeps its last zero, whereas a number goes through
// the amount type and 0.10 shows as 0.1. Null is handled first because the amount of a null could
// not be dereferenced.
std::string Shown(const FieldValue& value) {
  if (value.IsNull()) return "null";
  if (value.kind() == FieldValue::Kind::Text) return value.text();
  return ledger::AmountOf(value, "test")->ToText();
}

// What the store would write for `rewrites`, done on `entries`: each rewrite must name an
// entry of the member by its identity and key, later than the one before, and hold that
// entry's fields as its old values. Gives the rowids rewritten.
std::vector<std::int64_t> Apply(std::vector<LedgerEntry>& entries, const std::vector<RowChange>& rewrites) {
  std::vector<std::int64_t> rewritten;
  for (const RowChange& change : rewrites) {
    EXPECT_EQ(change.file, ledger::BillingFile::Daily);
    EXPECT_EQ(change.newValues.size(), ledger::kRewriteFields.size());
    const std::int64_t rowId = change.identity.at(0).integer();
    // Strictly greater, so this also catches an entry rewritten twice.
    if (!rewritten.empty()) {
      EXPECT_GT(rowId, rewritten.back()) << "rewrites out of date order";
    }
    rewritten.push_back(rowId);
    LedgerEntry& entry = entries.at(static_cast<std::size_t>(rowId) - 1);
    EXPECT_EQ(change.identity, entry.identity);
    EXPECT_EQ(change.key,
              (std::vector<FieldValue>{entry.armemberacctnum, entry.architdate, entry.architnum}));
    // The old values must be compared before the copy below, which overwrites them. The copy is
    // made in the caller's entries, so that a second walk can run over the result.
    EXPECT_EQ(change.oldValues, std::vector<FieldValue>(entry.rewritten.begin(), entry.rewritten.end()));
    std::copy(change.newValues.begin(), change.newValues.end(), entry.rewritten.begin());
  }
  return rewritten;
}

// The ledger as "date architnum total", "*" after each rewritten entry, then the total
// reached: "20050400 BALFWD 100 | 20050500 BALFWD 120* | total 130".
std::string Picture(const std::vector<LedgerEntry>& entries, const std::vector<std::int64_t>& rewritten,
                    const LedgerWalk& walk) {
  std::string picture;
  for (const LedgerEntry& entry : entries) {
    // The star comes from the list of rewritten rowids and not from a changed amount, so a rewrite
    // that leaves the total as it was is starred too.
    const bool starred =
        std::find(rewritten.begin(), rewritten.end(), entry.identity.at(0).integer()) != rewritten.end();
    picture += Shown(entry.architdate) + " " + Shown(entry.architnum) + " " +
               Shown(entry.rewritten[ledger::kArchittotal]) + (starred ? "*" : "") + " | ";
  }
  return picture + "total " + walk.runningTotal.ToText();
}

// Worked through: the opening 100 is added, then 50 and -30, which gives 120 for May in place of
// 999. The 10 makes 130, which replaces the 500 of June. A rewritten balance forward is not added
// itself, or the ledger would count its past twice. The opening lies on the start date, so both
// variants agree.
const std::vector<Row> kWorkedExample = {
    {20050400, T("BALFWD"), R(0), I(100)},  {20050410, T("1001"), R(4000), I(50)},
    {20050420, T("1002"), R(4000), I(-30)}, {20050500, T("BALFWD"), R(0), I(999)},
    {20050505, T("1003"), R(4000), I(10)},  {20050600, T("BALFWD"), R(0), I(500)},
};

// The two variants part here when the start is 20050400. Single finds its first entry off the
// start date and takes no opening, so May becomes 50 and the total 60. Batch takes the May entry
// as the opening and adds it: 50 + 999 + 10 = 1059, with nothing rewritten.
const std::vector<Row> kNoOpeningOnStartDate = {
    {20050410, T("1001"), R(4000), I(50)},
    {20050500, T("BALFWD"), R(0), I(999)},
    {20050505, T("1003"), R(4000), I(10)},
};

// The starred entry has account number 4000 and so counts as ordinary: 100 + 25 = 125 replaces the
// 1 of May.
const std::vector<Row> kStarred = {
    {20050400, T("BALFWD"), R(0), I(100)},
    {20050401, T("*VOID"), R(4000), I(25)},
    {20050500, T("BALFWD"), R(0), I(1)},
};

struct WalkCase {
  const char* name;
  std::vector<Row> rows;
  LedgerWalkVariant variant;
  // The first date of the walk. For Single it decides whether there is an opening, as the first
  // entry must lie on it; Batch takes the first balance forward wherever it lies.
  std::int32_t start;
  // What Picture gives after the rewrites are applied, so amounts with a star are the new ones.
  const char* picture;
};

// Names the case in test names and failures, instead of its bytes, which differ from run
// to run.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class WalkMemberLedgerCases : public ::testing::TestWithParam<WalkCase> {};

// The order of steps matters: the walk leaves its input as it is and only lists changes, Apply
// checks them and puts them into the entries, and the picture and the second walk then read those
// entries.
TEST_P(WalkMemberLedgerCases, WalksAndRewrites) {
  const WalkCase& c = GetParam();
  std::vector<LedgerEntry> entries = EntriesOf(c.rows);
  const LedgerWalk walk = WalkMemberLedger(entries, c.start, c.variant);
  EXPECT_TRUE(walk.hasEntries);
  const std::vector<std::int64_t> rewritten = Apply(entries, walk.rewrites);
  EXPECT_EQ(Picture(entries, rewritten, walk), c.picture);

  // A run again over its own result reaches the same total and has nothing to rewrite.
  const LedgerWalk again = WalkMemberLedger(entries, c.start, c.variant);
  // Equal totals show that the rewritten balances forward were not added on the second pass. In
  // the Batch case without an early opening, the 999 is still the opening and is added again, as
  // in the first pass.
  EXPECT_EQ(again.runningTotal, walk.runningTotal);
  EXPECT_TRUE(again.rewrites.empty()) << again.rewrites.size() << " rewrites on a re-run";
}

// Short names for the case tables; the tests further down use them too.
constexpr auto Single = LedgerWalkVariant::Single;
constexpr auto Batch = LedgerWalkVariant::Batch;

// Some cases turn on small differences. An entry below 1 whose architnum is not exactly BALFWD is
// neither added nor rewritten, which is why "balfwd" to ADJBF leave the total at 100. The opening
// needs no such name: "1" with account number 0.5 opens with 100, then 7 and 8 make 115. An
// opening without a total still uses up the opening, so the next BALFWD is rewritten to 3 and not
// added. With binary doubles 0.1 + 0.2 would not come out as 0.3. The names become test names, so
// they must be unique and hold letters and digits without spaces.
INSTANTIATE_TEST_SUITE_P(
    Ledgers, WalkMemberLedgerCases,
    ::testing::Values(
        WalkCase{"WorkedExampleSingle", kWorkedExample, Single, 20050400,
                 "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | "
                 "20050500 BALFWD 120* | 20050505 1003 10 | 20050600 BALFWD 130* | total 130"},
        WalkCase{"WorkedExampleBatch", kWorkedExample, Batch, 20050400,
                 "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | "
                 "20050500 BALFWD 120* | 20050505 1003 10 | 20050600 BALFWD 130* | total 130"},
        WalkCase{"SingleRulesOutTheOpeningWhenTheFirstEntryIsNotOnTheStartDate", kNoOpeningOnStartDate,
                 Single, 20050400, "20050410 1001 50 | 20050500 BALFWD 50* | 20050505 1003 10 | total 60"},
        WalkCase{"BatchTakesTheFirstBalanceForwardAsTheOpening", kNoOpeningOnStartDate, Batch, 20050400,
                 "20050410 1001 50 | 20050500 BALFWD 999 | 20050505 1003 10 | total 1059"},
        WalkCase{"SingleOpeningOnTheStartDateIsTaken",
                 {{20050415, T("BALFWD"), R(0), I(40)}, {20050500, T("BALFWD"), R(0), I(9)}},
                 Single,
                 20050415,
                 "20050415 BALFWD 40 | 20050500 BALFWD 40* | total 40"},
        WalkCase{"RewriteBeforeAnythingWasAddedWritesZero",
                 {{20050500, T("BALFWD"), R(0), I(77)}},
                 Single,
                 20050415,
                 "20050500 BALFWD 0* | total 0"},
        // The store leaves starred entries out of a Single run; whatever it gives is added.
        WalkCase{"AStarredEntryGivenToASingleWalkIsAdded", kStarred, Single, 20050400,
                 "20050400 BALFWD 100 | 20050401 *VOID 25 | 20050500 BALFWD 125* | total 125"},
        WalkCase{"BatchAddsStarredEntries", kStarred, Batch, 20050400,
                 "20050400 BALFWD 100 | 20050401 *VOID 25 | 20050500 BALFWD 125* | total 125"},
        WalkCase{"OnlyExactlyBALFWDIsRewritten",
                 {{20050400, T("BALFWD"), R(0), I(100)},
                  {20050500, T("balfwd"), R(0), I(1)},
                  {20050501, T("BALFWD "), R(0), I(2)},
                  {20050502, T("BALFWD1"), R(0), I(3)},
                  {20050503, kNull, R(0), I(4)},
                  {20050504, T("ADJBF"), R(-2), I(5)}},
                 Batch,
                 20050400,
                 "20050400 BALFWD 100 | 20050500 balfwd 1 | 20050501 BALFWD  2 | "
                 "20050502 BALFWD1 3 | 20050503 null 4 | 20050504 ADJBF 5 | total 100"},
        WalkCase{"BelowOneIsABalanceForwardOneOrNoValueIsOrdinary",
                 {{20050400, T("1"), R(0.5), I(100)},
                  {20050401, T("2"), R(1), I(7)},
                  {20050402, T("3"), kNull, I(8)},
                  {20050500, T("BALFWD"), R(0.99), I(1)}},
                 Batch,
                 20050400,
                 "20050400 1 100 | 20050401 2 7 | 20050402 3 8 | 20050500 BALFWD 115* | total 115"},
        WalkCase{"AnEntryWithoutATotalAddsNothing",
                 {{20050400, T("BALFWD"), R(0), kNull},
                  {20050401, T("1"), R(4000), kNull},
                  {20050402, T("2"), R(4000), I(3)},
                  {20050500, T("BALFWD"), R(0), I(1)}},
                 Batch,
                 20050400,
                 "20050400 BALFWD null | 20050401 1 null | 20050402 2 3 | 20050500 BALFWD 3* | total 3"},
        WalkCase{"CentsAddExactly",
                 {{20050400, T("BALFWD"), R(0), R(0.10)},
                  {20050401, T("1"), R(4000), R(0.20)},
                  {20050500, T("BALFWD"), R(0), I(1)}},
                 Batch,
                 20050400,
                 "20050400 BALFWD 0.1 | 20050401 1 0.2 | 20050500 BALFWD 0.3* | total 0.3"},
        // Files whose columns hold texts: amounts and account numbers that read as numbers.
        WalkCase{"TextsThatAreNumbersCount",
                 {{20050400, T("BALFWD"), T("0"), T("100.50")},
                  {20050401, T("1"), T(" 4000 "), T("-0.5")},
                  {20050500, T("BALFWD"), T("0.5"), T("999")}},
                 Batch,
                 20050400,
                 "20050400 BALFWD 100.50 | 20050401 1 -0.5 | 20050500 BALFWD 100* | total 100"}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// What a walk tells beside its rewrites: the entries walked, the rewrites that change a
// total, and the odd data it met, joined by "; ".
struct FindingsCase {
  // Shown in failure messages but not used as a test name, so it may hold spaces.
  const char* name;
  std::vector<Row> rows;
  // Counts rewrites whose new total differs from the old one. It can be lower than the number of
  // rewrites, since a change in the other seven fields also makes a rewrite.
  std::int64_t balfwdChanged;
  const char* warnings;
};

TEST(WalkMemberLedger, CountsAndWarnsOfOddData) {
  // In the case of two balances forward, the second April entry already holds 100 and the first
  // May entry 105, so just the two entries of 1 count as changed; three in May still give one
  // warning. A gap runs through the month of the last entry, as 2005-09 shows. With too many
  // decimals the rounded amounts are summed: 100 + 12.3457 = 112.3457 replaces the 1. The last
  // case is picked by its index after the loop, so a case put before it shifts that index.
  const FindingsCase cases[] = {
      {"a sound ledger", kWorkedExample, 2, ""},
      {"cents and whole amounts are not rounded",
       {{20050400, T("BALFWD"), R(0), R(0.1)},
        {20050401, T("1"), R(4000), T("-0.0125")},
        {20050402, T("2"), R(4000), I(3)}},
       0,
       ""},
      {"two balances forward in a month",
       {{20050400, T("BALFWD"), R(0), I(100)},
        {20050400, T("BALFWD"), R(0), I(100)},
        {20050410, T("1"), R(4000), I(5)},
        {20050500, T("BALFWD"), R(0), I(105)},
        {20050500, T("BALFWD"), R(0), I(1)},
        {20050500, T("BALFWD"), R(0), I(1)}},
       2,
       "two BALFWD entries in 2005-04; two BALFWD entries in 2005-05"},
      {"months without a balance forward",
       {{20050400, T("BALFWD"), R(0), I(100)},
        {20050610, T("1"), R(4000), I(5)},
        {20050700, T("BALFWD"), R(0), I(105)},
        {20050910, T("2"), R(4000), I(5)}},
       0,
       "no BALFWD entry from 2005-05 to 2005-06; no BALFWD entry from 2005-08 to 2005-09"},
      {"across a year's end",
       {{20051200, T("BALFWD"), R(0), I(100)}, {20060200, T("BALFWD"), R(0), I(100)}},
       0,
       "no BALFWD entry in 2006-01"},
      {"no balance forward at the start", kNoOpeningOnStartDate, 0,
       "no balance-forward entry at the start: the first entry, of 20050410, is an ordinary one; "
       "no BALFWD entry in 2005-04"},
      {"amounts of more than four decimals",
       {{20050400, T("BALFWD"), R(0), R(100.00005)},
        {20050410, T("1"), R(4000), T("12.345678")},
        {20050500, T("BALFWD"), R(0), I(1)}},
       1,
       "the amount 100.00005 of 20050400 has more than four decimals: read as 100; "
       "the amount 12.345678 of 20050410 has more than four decimals: read as 12.3457"},
      {"a rewrite that keeps the total",
       {{20050400, T("BALFWD"), R(0), I(100)}, {20050500, T("BALFWD"), R(0), I(100)}},
       0,
       ""},
  };
  for (const FindingsCase& c : cases) {
    // The variant is Batch throughout, so the ledger without an opening in April takes the 999 of
    // May as its opening and has no rewrite to count.
    const LedgerWalk walk = WalkMemberLedger(EntriesOf(c.rows), 20050400, Batch);
    std::string warnings;
    for (const std::string& warning : walk.warnings) warnings += (warnings.empty() ? "" : "; ") + warning;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    EXPECT_EQ(walk.entries, static_cast<std::int64_t>(c.rows.size())) << c.name;
    EXPECT_EQ(walk.balfwdChanged, c.balfwdChanged) << c.name;
  }
  // The rewrite that keeps its total still writes the seven other fields.
  EXPECT_EQ(WalkMemberLedger(EntriesOf(cases[7].rows), 20050400, Batch).rewrites.size(), 1u);
}

// A total of zero does not tell an empty ledger from one that adds up to nothing, so callers have
// hasEntries for that. The case RewriteBeforeAnythingWasAddedWritesZero also ends at 0, but with
// hasEntries true.
TEST(WalkMemberLedger, NoEntriesGiveNoWalk) {
  for (LedgerWalkVariant variant : {Single, Batch}) {
    const LedgerWalk walk = WalkMemberLedger({}, 20050400, variant);
    EXPECT_FALSE(walk.hasEntries);
    EXPECT_EQ(walk.runningTotal, ledger::Money());
    EXPECT_TRUE(walk.rewrites.empty());
  }
}

TEST(WalkMemberLedger, ARewriteWritesTheTotalTwiceAndIntegerZeroInTheSixOthers) {
  const std::vector<LedgerEntry> entries = EntriesOf({{20050400, T("BALFWD"), R(0), R(100.25)},
                                                      {20050500, T("BALFWD"), R(0), I(999)},
                                                      {20050600, T("BALFWD"), R(0), I(999)}});
  const LedgerWalk walk = WalkMemberLedger(entries, 20050400, Batch);
  ASSERT_EQ(walk.rewrites.size(), 2u);
  // The change for the entry of rowid 2. Its old values are those EntryOf set, with 999 in the
  // place of the total. The new total goes into the first two places, as a Real because 100.25 is
  // not whole.
  const RowChange expected{ledger::BillingFile::Daily,
                           {I(2)},
                           {R(kMember), I(20050500), T("BALFWD")},
                           {I(1), I(999), I(2), I(3), I(4), I(5), I(6), I(7)},
                           {R(100.25), R(100.25), I(0), I(0), I(0), I(0), I(0), I(0)}};
  EXPECT_EQ(walk.rewrites[0], expected);
  // A whole total is written as a whole number.
  const LedgerWalk whole = WalkMemberLedger(
      EntriesOf({{20050400, T("BALFWD"), R(0), I(100)}, {20050500, T("BALFWD"), R(0), I(999)}}), 20050400,
      Batch);
  ASSERT_EQ(whole.rewrites.size(), 1u);
  EXPECT_EQ(whole.rewrites[0].newValues,
            (std::vector<FieldValue>{I(100), I(100), I(0), I(0), I(0), I(0), I(0), I(0)}));
}

TEST(WalkMemberLedger, ARewriteThatChangesNothingGivesNoChange) {
  // The later balance forward holds the total and zeros already, in other stored forms.
  std::vector<LedgerEntry> entries =
      EntriesOf({{20050400, T("BALFWD"), R(0), I(150)}, {20050500, T("BALFWD"), R(0), R(150.0)}});
  // The first two fields equal 150 and the six others equal 0 once read as numbers, though kinds
  // differ and one text has spaces around it. Comparing kinds as well would report a change on
  // ledgers that are already right.
  entries[1].rewritten = {T("150"), R(150.0), R(0.0), T("0"), I(0), R(0.0), I(0), T(" 0 ")};
  EXPECT_TRUE(WalkMemberLedger(entries, 20050400, Batch).rewrites.empty());
  // One field off is a change of all eight.
  entries[1].rewritten[7] = I(7);
  const LedgerWalk walk = WalkMemberLedger(entries, 20050400, Batch);
  ASSERT_EQ(walk.rewrites.size(), 1u);
  EXPECT_EQ(walk.rewrites[0].newValues,
            (std::vector<FieldValue>{I(150), I(150), I(0), I(0), I(0), I(0), I(0), I(0)}));
}

// An amount or account number that cannot be read raises an error in place of counting as zero,
// which would yield a wrong total without notice.
TEST(WalkMemberLedger, AFieldThatIsNoNumberStopsTheWalk) {
  struct Case {
    const char* name;
    Row row;
  } cases[] = {
      {"an added total", {20050410, T("1001"), R(4000), T("n/a")}},
      {"aracctnum", {20050410, T("1001"), T("x"), I(5)}},
  };
  for (const Case& c : cases) {
    const std::vector<LedgerEntry> entries = EntriesOf({{20050400, T("BALFWD"), R(0), I(100)}, c.row});
    // Caught by hand and not with EXPECT_THROW, because the error's number is checked as well as
    // its type.
    try {
      WalkMemberLedger(entries, 20050400, Batch);
      ADD_FAILURE() << c.name << ": the walk went on";
    } catch (const ledger::StoreError& error) {
      EXPECT_EQ(error.Number(), ledger::kMismatch) << c.name;
    }
  }
  // A rewritten entry's old total is never read.
  const std::vector<LedgerEntry> entries =
      EntriesOf({{20050400, T("BALFWD"), R(0), I(100)}, {20050500, T("BALFWD"), R(0), T("n/a")}});
  EXPECT_EQ(WalkMemberLedger(entries, 20050400, Batch).rewrites.size(), 1u);
}

}  // namespace
}  // namespace quellat::recalc
