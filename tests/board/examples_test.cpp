// The example configuration that the package ships, read by the programs
// that will read it on a board: systemd-analyze for the service and the
// timer, logrotate for the log, first in its debug mode and then rotating a
// BBS's log for real between two runs of VANTOK.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "bbs_fixture.h"
#include "test_text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

std::string example(const std::string& name) {
  return read_file(std::string(VANTOK_SOURCE_DIR) + "/examples/" + name);
}

TEST(Examples, SystemdUnitsVerifyClean) {
  const char* analyze = "/usr/bin/systemd-analyze";
  if (access(analyze, X_OK) != 0)
    GTEST_SKIP() << analyze
                 << " is not installed (apt-get install systemd); the units "
                    "go unchecked.";
  // An instance for /srv/bbs, running the program just built (verify
  // insists that the command exists).
  TempDir dir;
  std::string service = dir.file("vantok@srv-bbs.service");
  std::string timer = dir.file("vantok@srv-bbs.timer");
  std::string path = dir.file("vantok@srv-bbs.path");
  write_file(service, replace_all(example("vantok@.service"), "/usr/bin/vantok",
                                  VANTOK_BIN));
  write_file(timer, example("vantok@.timer"));
  write_file(path, example("vantok@.path"));
  run_result r = run_program(
      analyze, {"verify", "--man=no", service, timer, path}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // Unknown keys and bad values are only warnings there: any line is one.
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(has(example("vantok@.service"), "vantok --bbs %f /P\n"));
  // The path unit watches the tick directory the README's board has.
  EXPECT_TRUE(has(example("vantok@.path"), "\nPathChanged=%f/TICK\n"));
}

TEST(Examples, LogrotateRenamesTheLogAndTheNextRunStartsANewOne) {
  const char* logrotate = "/usr/sbin/logrotate";
  if (access(logrotate, X_OK) != 0)
    GTEST_SKIP() << logrotate
                 << " is not installed (apt-get install logrotate); the "
                    "snippet goes unchecked.";
  bbs_fixture bbs;
  bbs.ticket("A.TIC", "ONE", "A.ZIP", "First file");
  ASSERT_EQ(bbs.run_release().status, 0);
  std::string first_log = bbs.read("VANTOK.LOG");
  ASSERT_FALSE(first_log.empty());

  // The snippet for this BBS, as this user: logrotate changes to the
  // user named by su only when it runs as root.
  std::string su;
  if (getuid() == 0)
    su = std::string("su ") + getpwuid(getuid())->pw_name + " " +
         getgrgid(getgid())->gr_name;
  std::string config =
      replace_all(example("vantok.logrotate"), "/srv/bbs", bbs.root());
  config = replace_all(config, "su bbs bbs", su);
  TempDir state;
  write_file(state.file("vantok"), config);
  auto rotate = [&](const char* mode) {
    return run_program(
        logrotate,
        {mode, "--state", state.file("status"), state.file("vantok")},
        state.path());
  };

  run_result debug = rotate("--debug");
  EXPECT_EQ(debug.status, 0) << debug.output;
  EXPECT_FALSE(has(debug.output, "error")) << debug.output;
  EXPECT_TRUE(
      has(debug.output, "rotating pattern: " + bbs.root() + "/VANTOK.LOG"))
      << debug.output;
  EXPECT_EQ(bbs.read("VANTOK.LOG"), first_log);  // debug changes nothing

  run_result forced = rotate("--force");
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
  EXPECT_EQ(bbs.read("VANTOK.LOG.1"), first_log);

  // The next run opens a new log by name; the rotated one keeps its bytes.
  bbs.ticket("B.TIC", "ONE", "B.ZIP", "Second file");
  ASSERT_EQ(bbs.run_release().status, 0);
  std::string second_log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(second_log.starts_with("\r\n----------  ")) << second_log;
  EXPECT_TRUE(has(second_log, "B.ZIP")) << second_log;
  EXPECT_FALSE(has(second_log, "A.ZIP")) << second_log;
  EXPECT_EQ(bbs.read("VANTOK.LOG.1"), first_log);

  // Compressed one rotation later, never the newest rotated file.
  forced = rotate("--force");
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(bbs.read("VANTOK.LOG.1"), second_log);
  EXPECT_TRUE(bbs.exists("VANTOK.LOG.2.gz"));
  EXPECT_FALSE(bbs.exists("VANTOK.LOG"));
}

}  // namespace
}  // namespace vantok::test
