// What a run writes, tried by vantokutil check and vantok --dry-run as the
// mailer's user on a board the BBS's user owns: each file or directory made
// unwritable in turn is named, with the command that mends it, and nothing
// is changed; on a board shared as the README says both see nothing wrong.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "board_users.h"
#include "tempdir.h"
#include "test_text.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// A sample board of the BBS's user, shared by the README's commands, with
// no tickets waiting (so that a dry run has none to refuse).
struct owned_board {
  TempDir top;
  std::string dir = top.file("board");

  owned_board() {
    chmod(top.path().c_str(), 0755);
    fs::create_directory(dir);
    chown(dir.c_str(), getpwnam(bbs_user)->pw_uid, board_group());
    run_result s =
        run_as(bbs_user, "022", VANTOKUTIL_BIN, {"sample", dir}, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    for (const auto& e : fs::directory_iterator(dir + "/TICK"))
      fs::remove(e.path());
    run_result r = share_board(dir);
    EXPECT_EQ(r.status, 0) << r.output;
  }

  run_result check() const {
    return run_as(ftn_user, "022", VANTOKUTIL_BIN, {"check", "--bbs", dir},
                  top.path());
  }
  run_result dry_run() const {
    return run_as(ftn_user, "022", VANTOK_BIN,
                  {"--bbs", dir, "--dry-run", "/P"}, top.path());
  }
};

void own(const std::string& path, const char* user, const char* group,
         mode_t mode) {
  if (!fs::exists(path)) write_file(path, "");
  chown(path.c_str(), getpwnam(user)->pw_uid, getgrnam(group)->gr_gid);
  chmod(path.c_str(), mode);
}

class Writable : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string need = make_users();
    if (!need.empty())
      GTEST_SKIP() << "needs " << need << "; the writability checks go "
                   << "untested.";
  }
};

TEST_F(Writable, ACleanSharedBoardIsWellForBoth) {
  owned_board b;
  const auto before = owned_snapshot(b.dir);
  run_result c = b.check();
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_TRUE(c.output.starts_with("All is well: ")) << c.output;
  run_result d = b.dry_run();
  EXPECT_EQ(d.status, 0) << d.output << d.errors;
  EXPECT_EQ(d.errors, "");
  EXPECT_TRUE(owned_snapshot(b.dir) == before);
}

TEST_F(Writable, EachUnwritableFileIsNamedWithItsFix) {
  struct row {
    const char* what;
    const char* rel;  // made unwritable, relative to the board
    bool directory;
    const char* group;  // its group: the board's, or another
    const char* named;  // the finding's start: what and who
    const char* fix;    // the command, before the host path
  };
  const row rows[] = {
      {"the log", "VANTOK.LOG", false, bbs_user,
       "VANTOK.LOG: vtkftn may not write the log (", "sudo chmod g+w "},
      {"the lock", "VANTOK.LCK", false, bbs_user,
       "VANTOK.LCK: vtkftn may not write the lock of a run ",
       "sudo chmod g+w "},
      {"a database", "DATA/GAMES.DIR", false, bbs_user,
       "DATA\\GAMES.DIR: vtkftn may not write the database of directory ",
       "sudo chmod g+w "},
      {"a database of another group", "DATA/GAMES.DIR", false, "root",
       "DATA\\GAMES.DIR: vtkftn may not write the database of directory ",
       "sudo chgrp vtkbbs "},
      {"LOCAL.NET", "DATA/LOCAL.NET", false, bbs_user,
       "DATA\\LOCAL.NET: vtkftn may not write the local inbound packet file of "
       "network 0",
       "sudo chmod g+w "},
      {"the tick directory", "TICK", true, bbs_user,
       "TICK\\: vtkftn may not write the tick directory (TICKDIR)",
       "sudo chmod g+wx "},
      {"an area's directory", "FILES/GAMES", true, bbs_user,
       "FILES\\GAMES\\: vtkftn may not write the directory of area GAMES",
       "sudo chmod g+wx "},
      {"the work directory", "WORK", true, bbs_user,
       "WORK\\: vtkftn may not write the work directory", "sudo chmod g+wx "},
      {"the main directory", "", true, bbs_user,
       "(the main directory): vtkftn may not write the BBS's main directory",
       "sudo chmod g+wx "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned_board b;
    const std::string path = *r.rel ? b.dir + "/" + r.rel : b.dir;
    // Lock and log as an earlier run left them, for the main directory's
    // case to be the only one.
    for (const char* f : {"VANTOK.LCK", "VANTOK.LOG"})
      own(b.dir + "/" + f, bbs_user, bbs_user, 0664);
    own(path, bbs_user, r.group, r.directory ? 02755 : 0644);
    const std::string line = std::string(r.named);
    const std::string fix = std::string("mend it with: ") + r.fix + path +
                            (r.group == bbs_user ? "\n" : " ");
    const auto before = owned_snapshot(b.dir);

    run_result c = b.check();
    EXPECT_EQ(c.status, 1) << c.output;
    EXPECT_TRUE(has(c.output, "\n" + line) || c.output.starts_with(line))
        << c.output;
    EXPECT_TRUE(has(c.output, fix)) << c.output;

    run_result d = b.dry_run();
    EXPECT_EQ(d.status, 1) << d.errors;
    EXPECT_TRUE(has(d.errors, "vantok: " + line)) << d.errors;
    EXPECT_TRUE(has(d.errors, fix)) << d.errors;
    EXPECT_TRUE(owned_snapshot(b.dir) == before) << "the board was changed";
  }
}

}  // namespace
}  // namespace vantok::test
