// The progress line of a run on a terminal: its texts, and that it writes nothing when
// standard error is no terminal.
#include "apps/quellat-recalc/ProgressLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quellat::apps {
namespace {

using namespace std::chrono_literals;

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
