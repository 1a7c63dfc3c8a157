// The progress line of a run on a terminal: its texts, and that it writes nothing when
// standard error is no terminal.
#include "apps/quellat-recalc/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quellat::apps {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLine, Texts) {
  struct Case {
    recalc::RunProgress progress;
    const char* text;
  } cases[] = {
      {{0, 5000, 0ms, std::nullopt}, "0 of 5,000 members"},
      {{1072, 5000, 12s, 42s}, "1,072 of 5,000 members, about 42 s left"},
      {{10, 1000000, 1s, 89s}, "10 of 1,000,000 members, about 89 s left"},
      {{10, 1000000, 1s, 90s}, "10 of 1,000,000 members, about 2 min left"},
      {{10, 1000000, 1s, 3629s}, "10 of 1,000,000 members, about 60 min left"},
      {{5000, 5000, 20s, 0s}, "5,000 of 5,000 members, about 0 s left"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.progress), c.text);
  EXPECT_EQ(LockWaitText("daily.mdb"), "waiting for daily.mdb, locked by another program");
}

TEST(ProgressLine, RewritesOneLineInPlaceAndErasesItAtTheEnd) {
  std::ostringstream terminal;
  ProgressLine line(terminal, true);
  line.Clear();  // nothing shown yet: nothing to erase
  line.Show("1 of 3 members");
  line.Show("2 of 3 members");
  line.Clear();
  line.Redraw();
  line.End();
  line.Redraw();  // ended: nothing comes back
  EXPECT_EQ(terminal.str(),
            "\r\033[K1 of 3 members\r\033[K2 of 3 members\r\033[K\r\033[K2 of 3 members\r\033[K");
}

TEST(ProgressLine, WritesNothingWhenDisabled) {
  std::ostringstream log;
  ProgressLine line(log, false);
  line.Show("1 of 3 members");
  line.Clear();
  line.Redraw();
  line.End();
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace quellat::apps
