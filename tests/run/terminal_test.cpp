// A run on a real terminal (tmux): the progress screen goes, and the run's
// summary stays on the main screen; --quiet leaves the terminal alone.
#include <gtest/gtest.h>

#include "bbs_fixture.h"
#include "tmux.h"

namespace vantok::test {
namespace {

// Runs the program inside tmux sessions and checks what is left on the terminal after it has
// ended. Each session gets a shell command line with a fixed clock and a board of its own.
// wait_exit has to come before the other checks: it fills in the screen text, and the terminal
// state and files mean something only once the run is over.
std::string command_in(const bbs_fixture& bbs, const std::string& args) {
  return "TZ=UTC VANTOK_TEST_TIME=" + std::to_string(fixture_time) + " '" +
         VANTOK_TESTBIN + "' --bbs '" + bbs.root() + "' " + args;
}

TEST(RunTerminal, TheSummaryStaysOnTheMainScreen) {
  std::string tmux = find_tmux();
  if (tmux.empty())
    GTEST_SKIP() << "tmux is not installed; this test runs vantok on a real "
                    "terminal through it (apt-get install tmux)";
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "A file");
  bbs.ticket("B.TIC", "NOSUCH", "B.ZIP", "Unknown area");
  tmux_session s(tmux, command_in(bbs, "/P"));
  ASSERT_TRUE(s.started());
  std::string screen;
  EXPECT_EQ(s.wait_exit(screen), 0) << screen;
  EXPECT_EQ(s.format("#{alternate_on}"), "0");
  const std::string work = bbs.read("TEMP/ONE.TMP");
  // Text from "[exit" on is cut off. Were it absent, find would give npos and the whole screen
  // would be compared.
  EXPECT_EQ(screen.substr(0, screen.find("[exit")),
            "Processed 2 files\n"
            "Filed 1, kept 0, refused 1, duplicates 0\n"
            "Posted 1 announcement, " +
                std::to_string(work.size()) + " bytes, to DATA\\LOCAL.NET\n")
      << screen;

  bbs_fixture quiet;
  quiet.ticket("A.TIC", "ONE", "A.ZIP", "A file");
  tmux_session q(tmux, command_in(quiet, "--quiet"));
  ASSERT_TRUE(q.started());
  EXPECT_EQ(q.wait_exit(screen), 0) << screen;
  // Starting with the exit mark means that the quiet run left no text before it.
  EXPECT_TRUE(screen.starts_with("[exit 0]")) << screen;
  EXPECT_TRUE(quiet.exists("FILES/ONE/A.ZIP"));
}

}  // namespace
}  // namespace vantok::test
