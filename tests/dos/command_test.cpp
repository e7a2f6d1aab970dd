// Commands run for a file: how a command's text becomes its words, and
// what of the run reaches the command.
#include "vantok/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tempdir.h"

namespace vantok {
namespace {

TEST(CommandWords, BlanksSplitAndQuotesGroup) {
  struct case_t {
    const char* text;
    std::vector<std::string> words;
  };
  const case_t cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"clamscan --no-summary -", {"clamscan", "--no-summary", "-"}},
      {"  a   b  ", {"a", "b"}},
      {"\"/opt/my scanner/scan\" -q", {"/opt/my scanner/scan", "-q"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"x \"open to the end", {"x", "open to the end"}},
      {"echo $(id);|&>`x`", {"echo", "$(id);|&>`x`"}},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(command_words(c.text), c.words) << c.text;
}

TEST(RunCommand, OnlyItsInputAndOutputReachIt) {
  test::TempDir dir;
  // A descriptor of the run's own, not marked close-on-exec, as a lock or
  // a database might be.
  const int leaked = open(dir.file("held").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(leaked, 3);
  const std::string script = "test -e /proc/$$/fd/" + std::to_string(leaked) +
                             " && echo leaked || echo closed; exit 4";
  result<command_outcome> r =
      run_command({"/bin/sh", "-c", script}, {}, nullptr, 10);
  close(leaked);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->first_line, "closed");
  EXPECT_EQ(r->status, 4);
  EXPECT_FALSE(r->timed_out);
}

TEST(RunCommand, EnvironmentReplacesAndAProgramMissingIsAFailure) {
  setenv("VANTOK_AREA", "OLD", 1);
  result<command_outcome> r = run_command({"sh", "-c", "echo \"$VANTOK_AREA\""},
                                          {"VANTOK_AREA=NEW"}, nullptr, 10);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->first_line, "NEW");
  unsetenv("VANTOK_AREA");

  result<command_outcome> missing =
      run_command({"/nonexistent/scanner"}, {}, nullptr, 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().err, ENOENT);
}

}  // namespace
}  // namespace vantok
