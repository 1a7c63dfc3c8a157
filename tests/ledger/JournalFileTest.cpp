/*
 * Tests the journal of billing runs from its byte format up to the database file. The ValueCodec
 * tests work in memory on encoded lists of values, and the JournalFileTest ones write through the
 * object from OpenJournalFile and read back through it, through a second opening or through SQLite
 * directly. The path followed is BeginRun, RecordBatch, MarkApplied and EndRun; a batch that was
 * recorded but not marked stays pending. Query and Exec open connections of their own, so they
 * show and change what is in the file, not what a journal object remembers.
 */
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "ledger/BillingRows.h"
#include "ledger/Journal.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"
#include "ledger/sqlite/JournalFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/JournalSamples.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;
using testing::LedgerFixture;

using Values = std::vector<FieldValue>;

using testing::DailyChange;
using testing::I;
using testing::MasterChange;
using testing::N;
using testing::R;
using testing::RunOf;
using testing::T;

using testing::ErrorOf;

// FieldValue's == takes -0.0 for 0.0; the journal must keep the very bits.
bool SameBits(const Values& a, const Values& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind() != b[i].kind()) return false;
    if (a[i].kind() == FieldValue::Kind::Real) {
      // Comparing bits also lets a NaN match itself, which == never does, and tells apart NaNs
      // with different payloads.
      if (std::bit_cast<std::uint64_t>(a[i].real()) != std::bit_cast<std::uint64_t>(b[i].real()))
        return false;
    } else if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

std::string LongTextWithNuls() {
  std::string text;
  // Runs through all 256 byte values again and again, starting with NUL. The length of 70000 does
  // not fit in 16 bits and takes three bytes as a varint.
  for (int i = 0; i < 70000; ++i) text.push_back(static_cast<char>(i % 256));
  return text;
}

TEST(ValueCodec, RoundTripsEveryKindExactly) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Integers are stored as varints after a mapping that puts the sign in the lowest bit: 63
  // becomes 126 and -64 becomes 127, the last that fit in one byte, while 64 becomes 128 and -65
  // becomes 129 and need two. The lowest int64 becomes 2^64-1 and takes ten.
  const struct Case {
    const char* name;
    Values values;
  } cases[] = {
      {"none", {}},
      {"zeros of each kind", {I(0), R(0.0), T("0"), N}},
      {"int64 extremes", {I(kMin), I(kMax), I(kMin + 1), I(kMax - 1)}},
      {"varint edges", {I(-1), I(1), I(63), I(64), I(-64), I(-65), I(127), I(128), I(1LL << 62)}},
      {"reals",
       {R(-0.0), R(120.5), R(-1e-310), R(std::numeric_limits<double>::max()),
        R(std::numeric_limits<double>::infinity()), R(std::nan("7"))}},
      {"texts", {T(""), T(std::string("a\0b", 3)), T(LongTextWithNuls()), T("\xff\x80")}},
      {"nulls", {N, N, N}},
  };
  for (const Case& c : cases) {
    const std::string blob = EncodeValues(c.values);
    EXPECT_TRUE(SameBits(DecodeValues(blob), c.values)) << c.name;
    std::string appended = "prefix";
    // AppendValues must keep what the string already holds and add the same bytes that
    // EncodeValues returns.
    AppendValues(c.values, appended);
    EXPECT_EQ(appended, "prefix" + blob) << c.name;
  }
  // The four zeros must not share an encoding either.
  const std::string kinds[] = {EncodeValues({I(0)}), EncodeValues({R(0.0)}), EncodeValues({T("0")}),
                               EncodeValues({N})};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j) EXPECT_NE(kinds[i], kinds[j]) << i << " " << j;
}

TEST(ValueCodec, KeepsTheStoredFormat) {
  // Journals outlive the program that wrote them: the bytes must stay readable.
  using namespace std::string_literals;
  // Each value is a tag and its content. 300 is doubled to 600, which is 4 * 128 + 88: the low
  // seven bits with the continuation bit give d8, then comes 04. The real is its eight bytes,
  // lowest first. A text has its plain length, not doubled, before its bytes. "ab" stands in a
  // literal of its own because \x02ab would be read as one hex escape.
  EXPECT_EQ(EncodeValues({N, I(1), I(-1), I(300), R(1.0), T("ab")}),
            "\x00"s
            "\x01\x02"s
            "\x01\x01"s
            "\x01\xd8\x04"s
            "\x02\x00\x00\x00\x00\x00\x00\xf0\x3f"s
            "\x03\x02"
            "ab"s);
}

TEST(ValueCodec, RefusesEveryCutInsideAValue) {
  const Values values = {N,
                         I(-5000),
                         R(0.25),
                         T("BALFWD"),
                         I(std::numeric_limits<std::int64_t>::min()),
                         T(std::string(200, 'x'))};
  const std::string blob = EncodeValues(values);
  // Holds 0, 1, 4, 13, 21, 32 and 235 here. For example, -5000 becomes 9999, two varint bytes
  // after the tag, which moves the end from 1 to 4.
  std::vector<std::size_t> ends;  // where each leading run of values ends
  for (std::size_t k = 0; k <= values.size(); ++k)
    ends.push_back(EncodeValues(Values(values.begin(), values.begin() + k)).size());
  for (std::size_t cut = 0; cut < blob.size(); ++cut) {
    const std::string_view part(blob.data(), cut);
    const auto end = std::find(ends.begin(), ends.end(), cut);
    // The format stores no count of values, so a cut exactly between two values cannot be noticed
    // and gives the shorter list. A cut anywhere else must be refused.
    if (end != ends.end()) {
      EXPECT_EQ(DecodeValues(part), Values(values.begin(), values.begin() + (end - ends.begin()))) << cut;
      continue;
    }
    // The second argument names the blob, and the error text has to carry that name.
    StoreError error = ErrorOf([&] { DecodeValues(part, "the old values"); });
    EXPECT_EQ(error.Number(), 11) << cut;
    EXPECT_NE(error.Text().find("the old values"), std::string::npos) << error.Text();
  }
}

TEST(ValueCodec, RefusesMalformedBlobs) {
  using namespace std::string_literals;
  const struct Case {
    const char* name;
    // Nine bytes of ff carry 63 bits, so a tenth byte may only add one more: 02 goes beyond 64
    // bits, while 01 gives 2^64-1. As a text length that value would wrap round if it were added
    // to a position, so it tests the bounds check as well.
    std::string blob;
  } cases[] = {
      {"unknown tag", "\x01\x02\x04"s},
      {"integer beyond 64 bits", "\x01"s + std::string(9, '\xff') + "\x02"s},
      {"varint that never ends", "\x01"s + std::string(12, '\x80')},
      {"text longer than the blob",
       "\x03\x05"
       "abcd"s},
      {"text length beyond any blob", "\x03"s + std::string(9, '\xff') + "\x01"s},
      {"short real", "\x02\x00\x00\x00"s},
  };
  for (const Case& c : cases) {
    StoreError error = ErrorOf([&] { DecodeValues(c.blob); });
    EXPECT_EQ(error.Number(), 11) << c.name << ": " << error.Text();
  }
}

// Local time to the second, largest unit first and padded with zeros, so comparing two such
// strings as text compares their times.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The first column of each row of `sql` on the journal, as another program reads it.
std::vector<std::string> Query(const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  // SQLite may hand back a handle even when opening fails, so the close below stands outside this
  // branch. On an error the rows read so far are returned, possibly none, and the caller's
  // comparison shows it.
  if (sqlite3_open_v2(std::string(kJournalFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The text is copied because SQLite's pointer holds only until the next step. An SQL NULL
        // becomes the word "null".
        rows.emplace_back(text ? text : "null");
      }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

void Exec(const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this function, and the calling test goes on.
  ASSERT_EQ(sqlite3_open(std::string(kJournalFile).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Finds the journal and whatever SQLite keeps beside it, such as "-wal" and "-shm" files. A
// directory is listed in no fixed order, hence the sort.
std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().starts_with("quellat-journal"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new object for each test, so no journal passes from one test to the next.
class JournalFileTest : public ::testing::Test {
 protected:
  LedgerFixture fixture_;  // for its fresh working folder
};

TEST_F(JournalFileTest, KeepsRunsAndTheirOutcomes) {
  auto journal = OpenJournalFile();
  // The times taken before and after BeginRun enclose the stored start, which allows for a second
  // that turns over in between.
  const std::string before = Now();
  RunRecord single = RunOf("single");
  single.account = 1001.5;
  const std::int64_t first = journal->BeginRun(single);
  const std::string after = Now();

  RunRecord undo = RunOf("undo");
  undo.startDate = 0;
  undo.cutoffDate = 0;
  undo.undoes = first;
  // Start, user and host are given here and must be kept as they are. The first run left them out,
  // so BeginRun had to fill them in.
  undo.started = "2026-12-18 21:13:30";
  undo.user = "clerk";
  undo.host = "office";
  undo.id = 77;  // ignored
  const std::int64_t second = journal->BeginRun(undo);
  EXPECT_GT(second, first);

  std::optional<RunRecord> stored = journal->Run(first);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(std::regex_match(stored->started, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << stored->started;
  EXPECT_GE(stored->started, before);
  EXPECT_LE(stored->started, after);
  char host[256] = {};
  // One byte is held back so that the zeroed array still ends in NUL if the name is cut.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(stored->host, host);
  EXPECT_FALSE(stored->user.empty());
  // The values that BeginRun chose were checked above. They are copied into the expected record so
  // that the rest can be compared as a whole.
  single.id = first;
  single.started = stored->started;
  single.user = stored->user;
  single.host = stored->host;
  EXPECT_EQ(*stored, single);
  undo.id = second;
  EXPECT_EQ(journal->Runs(), (std::vector<RunRecord>{single, undo}));
  EXPECT_FALSE(journal->Run(999));

  // SetOutcome changes the outcome but gives no finish time, as the check on `finished` below
  // shows. Only EndRun sets one here.
  journal->SetOutcome(first, "interrupted");
  journal->MarkUndone(first, second);
  const std::string ending = Now();
  journal->EndRun(second, {"done", 12, "", {}, {}, {}});
  single.outcome = "interrupted";
  single.undoneBy = second;
  EXPECT_EQ(journal->Run(first), single);
  stored = journal->Run(second);
  EXPECT_EQ(stored->outcome, "done");
  EXPECT_EQ(stored->membersDone, 12);
  EXPECT_GE(stored->finished, ending);
  EXPECT_LE(stored->finished, Now());
  EXPECT_TRUE(journal->Run(first)->finished.empty());

  // Changing a run that does not exist is an error, 21, whereas reading one through Run just gives
  // an empty optional.
  EXPECT_EQ(ErrorOf([&] { journal->EndRun(999, {"done", 1, "", {}, {}, {}}); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->SetOutcome(999, "done"); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->MarkUndone(999, first); }).Number(), 21);
  EXPECT_EQ(journal->Run(first)->undoneBy, second);
}

TEST_F(JournalFileTest, TakesTheUserFromTheEnvironmentElseTheAccount) {
  const char* saved = std::getenv("USER");
  // Copied, because the pointer from getenv may no longer be valid once setenv changes the
  // variable.
  const std::string savedUser = saved ? saved : "";
  auto journal = OpenJournalFile();
  setenv("USER", "night-clerk", 1);
  const std::int64_t named = journal->BeginRun(RunOf("all"));
  // One open journal gives both names, so the user is looked up at each BeginRun and not kept from
  // the opening. If USER was not set before the test, it is left unset.
  unsetenv("USER");
  const std::int64_t unnamed = journal->BeginRun(RunOf("all"));
  if (saved) setenv("USER", savedUser.c_str(), 1);

  EXPECT_EQ(journal->Run(named)->user, "night-clerk");
  const passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(journal->Run(unnamed)->user, account->pw_name);
}

TEST_F(JournalFileTest, ReopeningKeepsEverything) {
  std::vector<RunRecord> runs;
  std::vector<PendingBatch> pending;
  std::vector<JournaledChange> applied;
  std::int64_t run = 0;
  {
    auto journal = OpenJournalFile();
    run = journal->BeginRun(RunOf("sub"));
    // Of the two changes only one is marked, and AppliedChanges later returns just that one. The
    // batch is no longer pending although its other change was not applied.
    journal->MarkApplied(journal->RecordBatch(run, {{0, MasterChange(7)}, {1, MasterChange(8)}}), {0}, 2);
    // Never marked, so it stays pending even after EndRun. The journal is then closed by the end
    // of the block, and what follows can only come from the file.
    journal->RecordBatch(run, {{2, DailyChange(42, "BALFWD")}, {2, MasterChange(9)}});
    journal->EndRun(run, {"stopped", 2, "", {}, {}, {}});
    runs = journal->Runs();
    pending = journal->PendingBatches();
    applied = journal->AppliedChanges(run);
  }
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_EQ(applied.size(), 1u);
  auto journal = OpenJournalFile();
  EXPECT_EQ(journal->Runs(), runs);
  const std::vector<PendingBatch> reread = journal->PendingBatches();
  ASSERT_EQ(reread.size(), 1u);
  EXPECT_EQ(reread[0].id, pending[0].id);
  EXPECT_EQ(reread[0].changes, pending[0].changes);
  // The comparison above takes -0.0 for 0.0, so the old values are also compared bit by bit.
  EXPECT_TRUE(SameBits(reread[0].changes[1].change.oldValues, MasterChange(9).oldValues));
  EXPECT_EQ(journal->AppliedChanges(run), applied);
  EXPECT_GT(journal->BeginRun(RunOf("all")), run);

  EXPECT_EQ(Query("pragma journal_mode"), std::vector<std::string>{"wal"});
  // The field names are stored with their positions, and must match FieldsOf in order and number.
  for (BillingFile file : {BillingFile::Master, BillingFile::Daily}) {
    std::vector<std::string> expected;
    for (std::string_view field : FieldsOf(file)) expected.emplace_back(field);
    EXPECT_EQ(Query("select field from quellat_fields where file = '" + std::string(FileNameOf(file)) +
                    "' order by position"),
              expected);
  }
}

TEST_F(JournalFileTest, RefusesADamagedChange) {
  {
    auto journal = OpenJournalFile();
    journal->RecordBatch(journal->BeginRun(RunOf("all")), {{0, MasterChange(7)}});
  }
  // The blob is a text tag, the length 5 and only the three bytes "abc", so decoding runs past its
  // end. Writing it directly gets round the encoder, which would not produce it.
  Exec("update quellat_changes set new_values = x'0305616263'");
  StoreError error = ErrorOf([] { OpenJournalFile()->PendingBatches(); });
  EXPECT_EQ(error.Number(), 11);
  EXPECT_NE(error.Text().find("new_values"), std::string::npos) << error.Text();
  EXPECT_NE(error.Text().find("\"quellat-journal.db\""), std::string::npos) << error.Text();
}

TEST_F(JournalFileTest, RefusesAFileThatIsNoDatabaseAndLeavesItAsItWas) {
  const struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"text", "run 1 done\nrun 2 stopped\n"},
      {"page of zeros", std::string(4096, '\0')},
  };
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is opened as a journal.
    std::ofstream(std::string(kJournalFile), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_TRUE(JournalFileExists()) << c.name;
    StoreError error = ErrorOf([] { OpenJournalFile(); });
    EXPECT_EQ(error.Number(), 26) << c.name;
    EXPECT_NE(error.Text().find("\"quellat-journal.db\""), std::string::npos) << error.Text();
    std::ostringstream kept;
    kept << std::ifstream(std::string(kJournalFile), std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), c.bytes) << c.name;
    // A refused file must also get no "-wal" or "-shm" beside it.
    EXPECT_EQ(FilesHere(), std::vector<std::string>{"quellat-journal.db"}) << c.name;
  }
}

TEST_F(JournalFileTest, TakesAnEmptyFileForANewJournal) {
  // What a program killed between creating the journal and writing it leaves.
  std::ofstream(std::string(kJournalFile)).close();
  // SQLite takes a file of no bytes for a new database. The page of zeros in the test above is not
  // empty and is refused.
  auto journal = OpenJournalFile();
  const std::int64_t run = journal->BeginRun(RunOf("all"));
  EXPECT_EQ(journal->Runs().size(), 1u);
  EXPECT_EQ(journal->Run(run)->kind, "all");
}

}  // namespace
}  // namespace quellat::ledger
