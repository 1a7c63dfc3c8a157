#include "ui/dialogue/GoCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ScriptedOperator.h"

namespace quellat::ui {
namespace {

using recalc::kAnswerYes;
using recalc::RunMode;
using testing::OperatorCall;
using testing::ScriptedOperator;

// Runs each test in an empty working directory, so that any file the command opened or
// created shows.
class GoCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quellat-go-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> Contents() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Every way the dialogue can end the command: the run is never entered, so nothing is
// opened, created, yielded or written to the status box.
TEST_F(GoCommandTest, StopInTheDialogueOpensNothing) {
  struct Case {
    std::string name;
    RunMode mode;
    std::deque<std::string> prompts;
    std::deque<int> questions;
    std::size_t messages;
  };
  const std::vector<Case> cases = {
      {"no kind of run chosen", RunMode::None, {}, {}, 1},
      {"gave up at the start date", RunMode::AllAccounts, {"0"}, {}, 0},
      {"start date beyond 32 bits", RunMode::AllAccounts, {"20050415123"}, {kAnswerYes}, 2},
      {"gave up at the cutoff date", RunMode::MasterAccounts, {"20050400", ""}, {}, 0},
      {"start after cutoff", RunMode::SubAccounts, {"20050400", "2005"}, {}, 1},
      {"cutoff out of range", RunMode::AllAccounts, {"20050400", "20500131"}, {}, 1},
      {"gave up at the account", RunMode::SingleAccount, {"20050400", "20051031", ""}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recalc::WindowState state;
    state.runMode = c.mode;
    ScriptedOperator op;
    op.promptAnswers = c.prompts;
    op.questionAnswers = c.questions;
    try {
      EXPECT_EQ(GoCommand(state, op), GoOutcome::DialogueStopped);
    } catch (const std::logic_error& error) {
      ADD_FAILURE() << "asked more than the script answers: " << error.what();
    }
    EXPECT_TRUE(op.promptAnswers.empty() && op.questionAnswers.empty());
    EXPECT_EQ(op.Of(OperatorCall::Kind::Message).size(), c.messages);
    EXPECT_TRUE(op.Statuses().empty());
    EXPECT_EQ(op.YieldCount(), 0u);
    EXPECT_EQ(Contents(), std::vector<std::string>{});
    EXPECT_FALSE(state.masterDb || state.dailyDb || state.memberSet || state.entrySet);
  }
}

}  // namespace
}  // namespace quellat::ui
