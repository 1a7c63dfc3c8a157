// Which store quellat.ini chooses.
#include "ledger/StoreChoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ledger/StoreError.h"

namespace quellat::ledger {
namespace {

// Writes short ini texts to a temporary file and checks what ReadStoreChoice makes of them: a
// choice of store, default or given settings, or a StoreError. Read overwrites the fixture's one
// file and parses it at once, so a test may call it repeatedly without seeing an earlier text. The
// test's name is part of the file name, which keeps these tests off each other's files.
class StoreChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() /
            ("quellat-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
  }
  void TearDown() override { std::filesystem::remove(file_); }
  StoreChoice Read(const std::string& text) {
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file before
    // the next line reads it.
    std::ofstream(file_) << text;
    return ReadStoreChoice(file_.string());
  }
  std::filesystem::path file_;
};

TEST_F(StoreChoiceTest, NoFileOrNoSectionsMeansTheSqliteFiles) {
  EXPECT_FALSE(ReadStoreChoice((file_.string() + ".missing")).OnServer());
  EXPECT_FALSE(Read("").OnServer());
  EXPECT_FALSE(Read("; nothing here\n[other]\nkey=value\n").OnServer());
}

TEST_F(StoreChoiceTest, TakesEachConnectionWhole) {
  // The value holds '=' and ';' itself and runs past 300 characters, so splitting at a later '='
  // or cutting it short would show below.
  const std::string longText =
      "Driver={PostgreSQL Unicode} ;Server=db.example;Port=5432;Database=billing;Uid=quellat;" +
      std::string(300, 'x');
  // Spaces around the value are dropped, names match in either case, and a password placeholder
  // comes through unexpanded.
  const StoreChoice choice = Read(
      "# the billing tables on the server\n"
      "[master2]\n"
      "  connection = " +
      longText +
      "  \n"
      "\n"
      "[Daily]\r\n"
      "Connection=Driver=PostgreSQL Unicode;Server=db;Pwd=${QUELLAT_DB_PASSWORD}\r\n");
  ASSERT_TRUE(choice.OnServer());
  EXPECT_EQ(choice.master, longText);
  EXPECT_EQ(choice.daily, "Driver=PostgreSQL Unicode;Server=db;Pwd=${QUELLAT_DB_PASSWORD}");
}

TEST_F(StoreChoiceTest, TakesTheServersTimeoutAndTheJournalsRetention) {
  const StoreChoice defaults = Read("");
  EXPECT_EQ(defaults.serverTimeout, std::chrono::seconds(30));
  EXPECT_EQ(defaults.journalKeepDays, 365);
  const StoreChoice set = Read("[server]\ntimeout = 5\n[journal]\nkeep_days=30\n");
  // Sections without a connection change settings but leave the choice on the SQLite files.
  EXPECT_FALSE(set.OnServer());
  EXPECT_EQ(set.serverTimeout, std::chrono::seconds(5));
  EXPECT_EQ(set.journalKeepDays, 30);
}

TEST_F(StoreChoiceTest, RefusesWhatItCannotRead) {
  struct Case {
    const char* text;
    const char* said;
  };
  // The connections must come as a pair, line numbers count from 1, and a number with a unit is
  // refused whole.
  const Case cases[] = {
      {"[master2]\nconnection=a\n", "none for [daily]"},
      {"[daily]\nconnection=a\n", "none for [master2]"},
      {"[master2]\n[daily]\nconnection=a\n", "[master2] no connection="},
      {"connection=a\n", "line 1"},
      {"[master2\nconnection=a\n", "line 1"},
      {"[master2]\nconnection a\n", "line 2"},
      {"[server]\ntimeout=0\n", "timeout=0; it takes a whole number from 1 to 3600"},
      {"[server]\ntimeout=30s\n", "timeout=30s"},
      {"[journal]\nkeep_days=-1\n", "keep_days=-1; it takes a whole number from 1 to 36500"},
  };
  for (const Case& c : cases) {
    try {
      Read(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const StoreError& error) {
      EXPECT_EQ(error.Number(), 1);
      EXPECT_NE(error.Text().find(c.said), std::string::npos) << error.Text();
    }
  }
}

}  // namespace
}  // namespace quellat::ledger
