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

#include "ledger/sqlite/JournalFile.h"
#include "ledger/BillingRows.h"
#include "ledger/Journal.h"
#include "ledger/StoreError.h"
#include "ledger/ValueCodec.h"
#include "tests/support/LedgerFixture.h"

namespace quellat::ledger {
namespace {

namespace fs = std::filesystem;
using testing::LedgerFixture;

using Values = std::vector<FieldValue>;

FieldValue I(std::int64_t v) { return FieldValue::Integer(v); }
FieldValue R(double v) { return FieldValue::Real(v); }
FieldValue T(std::string v) { return FieldValue::Text(std::move(v)); }
const FieldValue N;

template <typename Call>
StoreError ErrorOf(Call call) {
  try {
    call();
  } catch (const StoreError& error) {
    return error;
  }
  ADD_FAILURE() << "no StoreError";
  return StoreError(0, "");
}

// FieldValue's == takes -0.0 for 0.0; the journal must keep the very bits.
bool SameBits(const Values& a, const Values& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind() != b[i].kind()) return false;
    if (a[i].kind() == FieldValue::Kind::Real) {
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
  for (int i = 0; i < 70000; ++i) text.push_back(static_cast<char>(i % 256));
  return text;
}

TEST(ValueCodec, RoundTripsEveryKindExactly) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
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
  std::vector<std::size_t> ends;  // where each leading run of values ends
  for (std::size_t k = 0; k <= values.size(); ++k)
    ends.push_back(EncodeValues(Values(values.begin(), values.begin() + k)).size());
  for (std::size_t cut = 0; cut < blob.size(); ++cut) {
    const std::string_view part(blob.data(), cut);
    const auto end = std::find(ends.begin(), ends.end(), cut);
    if (end != ends.end()) {
      EXPECT_EQ(DecodeValues(part), Values(values.begin(), values.begin() + (end - ends.begin()))) << cut;
      continue;
    }
    StoreError error = ErrorOf([&] { DecodeValues(part, "the old values"); });
    EXPECT_EQ(error.Number(), 11) << cut;
    EXPECT_NE(error.Text().find("the old values"), std::string::npos) << error.Text();
  }
}

TEST(ValueCodec, RefusesMalformedBlobs) {
  using namespace std::string_literals;
  const struct Case {
    const char* name;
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

// A member account and two of its ledger entries, their values of every stored kind.
RowChange MasterChange(std::int64_t row) {
  return {BillingFile::Master,
          {I(row)},
          {R(1001.0)},
          {I(11), R(12.5), T("13"), N, I(0), R(-0.0), I(17)},
          {I(130), I(0), R(130.25), I(0), N, I(0), T("0")}};
}
RowChange DailyChange(std::int64_t row, std::string architnum) {
  return {BillingFile::Daily,
          {I(row)},
          {R(1001.0), I(20050400), T(architnum)},
          {R(100), R(100), I(0), I(0), I(1), N, I(0), T("")},
          {R(120.5), I(120), I(0), I(0), I(1), N, I(0), T("")}};
}

RunRecord RunOf(std::string kind) {
  RunRecord run;
  run.pid = 4242;
  run.kind = std::move(kind);
  run.startDate = 20050400;
  run.cutoffDate = 38500.5;
  run.outcome = "running";
  return run;
}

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
  if (sqlite3_open_v2(std::string(kJournalFile).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        rows.emplace_back(text ? text : "null");
      }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

void Exec(const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(std::string(kJournalFile).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().starts_with("quellat-journal"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class JournalFileTest : public ::testing::Test {
 protected:
  LedgerFixture fixture_;  // for its fresh working folder
};

TEST_F(JournalFileTest, JournalsABatchUntilItIsApplied) {
  EXPECT_FALSE(JournalFileExists());
  auto journal = OpenJournalFile();
  EXPECT_TRUE(JournalFileExists());
  const std::int64_t run = journal->BeginRun(RunOf("all"));
  const std::int64_t other = journal->BeginRun(RunOf("all"));

  const std::vector<JournaledChange> first = {{0, MasterChange(7)},
                                              {0, DailyChange(42, "BALFWD")},
                                              {1, DailyChange(43, "BALFWD")},
                                              {1, DailyChange(44, "INV 12")},
                                              {2, MasterChange(9)}};
  const std::int64_t batch = journal->RecordBatch(run, first);
  journal->RecordBatch(other, {{0, MasterChange(1)}});

  const std::vector<PendingBatch> pending = journal->PendingBatches();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, batch);
  EXPECT_EQ(pending[0].run, run);
  EXPECT_EQ(pending[0].changes, first);
  EXPECT_TRUE(SameBits(pending[0].changes[0].change.oldValues, first[0].change.oldValues));
  EXPECT_EQ(pending[1].run, other);
  EXPECT_TRUE(journal->AppliedChanges(run).empty());

  journal->MarkApplied(batch, {1}, 3);
  ASSERT_EQ(journal->PendingBatches().size(), 1u);
  EXPECT_EQ(journal->PendingBatches()[0].run, other);
  const std::vector<JournaledChange> applied = {first[0], first[1], first[4]};
  EXPECT_EQ(journal->AppliedChanges(run), applied);
  EXPECT_EQ(journal->Run(run)->membersDone, 3);
  EXPECT_EQ(journal->Run(other)->membersDone, 0);

  // A later batch's changes come after the earlier one's.
  const std::vector<JournaledChange> second = {{3, DailyChange(50, "BALFWD")}, {4, MasterChange(11)}};
  journal->MarkApplied(journal->RecordBatch(run, second), {}, 5);
  std::vector<JournaledChange> all = applied;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(journal->AppliedChanges(run), all);
  EXPECT_EQ(journal->Run(run)->membersDone, 5);
  EXPECT_TRUE(journal->AppliedChanges(other).empty());

  // Marking a batch twice, or one that is not there, is the caller's mistake.
  EXPECT_EQ(ErrorOf([&] { journal->MarkApplied(batch, {}, 9); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->MarkApplied(999, {}, 9); }).Number(), 21);
  EXPECT_EQ(journal->Run(run)->membersDone, 5);
  // A batch of a run that does not exist.
  EXPECT_EQ(ErrorOf([&] { journal->RecordBatch(999, first); }).Number(), 19);
  EXPECT_EQ(journal->PendingBatches().size(), 1u);
}

TEST_F(JournalFileTest, ReplaceBatchReplacesItsChanges) {
  auto journal = OpenJournalFile();
  const std::int64_t run = journal->BeginRun(RunOf("master"));
  const std::int64_t batch =
      journal->RecordBatch(run, {{0, MasterChange(7)}, {0, DailyChange(42, "BALFWD")}, {1, MasterChange(8)}});
  const std::vector<JournaledChange> again = {{1, DailyChange(60, "BALFWD")}, {0, MasterChange(7)}};
  journal->ReplaceBatch(batch, again);

  const std::vector<PendingBatch> pending = journal->PendingBatches();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, batch);
  EXPECT_EQ(pending[0].changes, again);

  journal->ReplaceBatch(batch, {});
  EXPECT_TRUE(journal->PendingBatches()[0].changes.empty());
  journal->ReplaceBatch(batch, again);
  journal->MarkApplied(batch, {}, 2);
  EXPECT_EQ(journal->AppliedChanges(run), again);
  // An applied batch is history: it is not computed again.
  EXPECT_EQ(ErrorOf([&] { journal->ReplaceBatch(batch, {}); }).Number(), 21);
  EXPECT_EQ(journal->AppliedChanges(run), again);
}

TEST_F(JournalFileTest, KeepsRunsAndTheirOutcomes) {
  auto journal = OpenJournalFile();
  const std::string before = Now();
  RunRecord single = RunOf("single");
  single.account = 1001.5;
  const std::int64_t first = journal->BeginRun(single);
  const std::string after = Now();

  RunRecord undo = RunOf("undo");
  undo.startDate = 0;
  undo.cutoffDate = 0;
  undo.undoes = first;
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
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(stored->host, host);
  EXPECT_FALSE(stored->user.empty());
  single.id = first;
  single.started = stored->started;
  single.user = stored->user;
  single.host = stored->host;
  EXPECT_EQ(*stored, single);
  undo.id = second;
  EXPECT_EQ(journal->Runs(), (std::vector<RunRecord>{single, undo}));
  EXPECT_FALSE(journal->Run(999));

  journal->SetOutcome(first, "interrupted");
  journal->MarkUndone(first, second);
  const std::string ending = Now();
  journal->EndRun(second, "done", 12);
  single.outcome = "interrupted";
  single.undoneBy = second;
  EXPECT_EQ(journal->Run(first), single);
  stored = journal->Run(second);
  EXPECT_EQ(stored->outcome, "done");
  EXPECT_EQ(stored->membersDone, 12);
  EXPECT_GE(stored->finished, ending);
  EXPECT_LE(stored->finished, Now());
  EXPECT_TRUE(journal->Run(first)->finished.empty());

  EXPECT_EQ(ErrorOf([&] { journal->EndRun(999, "done", 1); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->SetOutcome(999, "done"); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->MarkUndone(999, first); }).Number(), 21);
  EXPECT_EQ(ErrorOf([&] { journal->MarkUndone(first, 999); }).Number(), 19);
  EXPECT_EQ(journal->Run(first)->undoneBy, second);
}

TEST_F(JournalFileTest, TakesTheUserFromTheEnvironmentElseTheAccount) {
  const char* saved = std::getenv("USER");
  const std::string savedUser = saved ? saved : "";
  auto journal = OpenJournalFile();
  setenv("USER", "night-clerk", 1);
  const std::int64_t named = journal->BeginRun(RunOf("all"));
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
    journal->MarkApplied(journal->RecordBatch(run, {{0, MasterChange(7)}, {1, MasterChange(8)}}), {0}, 2);
    journal->RecordBatch(run, {{2, DailyChange(42, "BALFWD")}, {2, MasterChange(9)}});
    journal->EndRun(run, "stopped", 2);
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
  EXPECT_TRUE(SameBits(reread[0].changes[1].change.oldValues, MasterChange(9).oldValues));
  EXPECT_EQ(journal->AppliedChanges(run), applied);
  EXPECT_GT(journal->BeginRun(RunOf("all")), run);

  EXPECT_EQ(Query("pragma journal_mode"), std::vector<std::string>{"wal"});
  for (BillingFile file : {BillingFile::Master, BillingFile::Daily}) {
    std::vector<std::string> expected;
    for (std::string_view field : FieldsOf(file)) expected.emplace_back(field);
    EXPECT_EQ(Query("select field from fields where file = '" + std::string(FileNameOf(file)) +
                    "' order by position"),
              expected);
  }
}

TEST_F(JournalFileTest, RefusesADamagedChange) {
  {
    auto journal = OpenJournalFile();
    journal->RecordBatch(journal->BeginRun(RunOf("all")), {{0, MasterChange(7)}});
  }
  Exec("update changes set new_values = x'0305616263'");
  StoreError error = ErrorOf([] { OpenJournalFile()->PendingBatches(); });
  EXPECT_EQ(error.Number(), 11);
  EXPECT_NE(error.Text().find("new_values"), std::string::npos) << error.Text();
  EXPECT_NE(error.Text().find("\"quellat-journal.db\""), std::string::npos) << error.Text();
}

TEST_F(JournalFileTest, RefusesAJournalOfOtherFields) {
  OpenJournalFile().reset();
  Exec("update fields set field = 'balfwd' where file = 'daily.mdb' and position = 0");
  StoreError error = ErrorOf([] { OpenJournalFile(); });
  EXPECT_EQ(error.Number(), 1);
  EXPECT_NE(error.Text().find("\"quellat-journal.db\" keeps the fields (balfwd,"), std::string::npos)
      << error.Text();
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
    std::ofstream(std::string(kJournalFile), std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_TRUE(JournalFileExists()) << c.name;
    StoreError error = ErrorOf([] { OpenJournalFile(); });
    EXPECT_EQ(error.Number(), 26) << c.name;
    EXPECT_NE(error.Text().find("\"quellat-journal.db\""), std::string::npos) << error.Text();
    std::ostringstream kept;
    kept << std::ifstream(std::string(kJournalFile), std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), c.bytes) << c.name;
    EXPECT_EQ(FilesHere(), std::vector<std::string>{"quellat-journal.db"}) << c.name;
  }
}

TEST_F(JournalFileTest, TakesAnEmptyFileForANewJournal) {
  // What a program killed between creating the journal and writing it leaves.
  std::ofstream(std::string(kJournalFile)).close();
  auto journal = OpenJournalFile();
  const std::int64_t run = journal->BeginRun(RunOf("all"));
  EXPECT_EQ(journal->Runs().size(), 1u);
  EXPECT_EQ(journal->Run(run)->kind, "all");
}

}  // namespace
}  // namespace quellat::ledger
