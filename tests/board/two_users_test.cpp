// A board shared by two users, as a Linux board runs: the BBS's user owns
// the tree, the mailer's user delivers into it and runs VANTOK from its
// hook, and the timer runs VANTOK as the BBS's user. The board is made by
// the sample writer as the BBS's user and shared by the README's own
// commands; then the two users run VANTOK in turn, under either umask.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "bbs_fixture.h"
#include "board_users.h"
#include "test_text.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

std::string lower_name(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A board written by the BBS's user with the sample writer and shared.
struct shared_board {
  TempDir top;
  std::string dir = top.file("board");
  std::string tick;
  std::string areas;  // the area directories' parent, relative

  shared_board(bool wwiv5, const char* mask) {
    chmod(top.path().c_str(), 0755);
    fs::create_directory(dir);
    chown(dir.c_str(), getpwnam(bbs_user)->pw_uid, board_group());
    std::vector<std::string> args = {"sample"};
    if (wwiv5) args.push_back("--wwiv5");
    args.push_back(dir);
    run_result s = run_as(bbs_user, mask, VANTOKUTIL_BIN, args, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    run_result r = share_board(dir);
    EXPECT_EQ(r.status, 0) << r.output;
    tick = wwiv5 ? "tick" : "TICK";
    areas = wwiv5 ? "dloads" : "FILES";
    EXPECT_TRUE(fs::is_directory(dir + "/TICK.PART"));
  }

  // A new file with its ticket, delivered by the mailer's user.
  void deliver(const std::string& name, const std::string& area) {
    const std::string src = top.file(name);
    write_file(src, "the bytes of " + name);
    chmod(src.c_str(), 0644);
    run_result h = run_as(ftn_user, "022", VANTOKUTIL_BIN,
                          {"hatch", tick, area, src, "Sent as " + name}, dir);
    EXPECT_EQ(h.status, 0) << h.output;
  }

  run_result run(const char* user, const char* mask) const {
    return run_as(user, mask, VANTOK_BIN, {"--bbs", dir, "/P"}, top.path());
  }

  std::string log() const { return read_file(dir + "/VANTOK.LOG"); }
};

class TwoUsers
    : public ::testing::TestWithParam<std::tuple<bool, const char*>> {
 protected:
  void SetUp() override {
    const std::string need = make_users();
    if (!need.empty())
      GTEST_SKIP() << "needs " << need
                   << "; the board of two users goes untested.";
  }
};

// Each user in turn files and posts what the other left writable, and
// every file VANTOK wrote is the group's to read and write.
TEST_P(TwoUsers, EachUserInTurnFilesAndPosts) {
  const auto [wwiv5, mask] = GetParam();
  shared_board b(wwiv5, mask);
  // The check sees nothing wrong, from outside the board.
  run_result check = run_as(ftn_user, mask, VANTOKUTIL_BIN,
                            {"check", "--bbs", b.dir}, b.top.path());
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(check.output.starts_with("All is well: ")) << check.output;
  // The mailer's hook first: the sample's eight tickets, 4 of them filed.
  run_result first = b.run(ftn_user, mask);
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(has(b.log(), "Filed 4, kept 1, refused 2, duplicates 1"))
      << b.log();
  EXPECT_TRUE(has(b.log(), "Posted 3 announcements")) << b.log();
  // Then the timer, as the BBS's user, over files the mailer's user made.
  b.deliver("NEWONE.ZIP", "UTILS");
  run_result second = b.run(bbs_user, mask);
  EXPECT_EQ(second.status, 0) << second.output;
  // And the hook again, over files the BBS's user rewrote.
  b.deliver("NEWTWO.ZIP", "UTILS");
  run_result third = b.run(ftn_user, mask);
  EXPECT_EQ(third.status, 0) << third.output;
  const std::string log = b.log();
  // Logged as filed: in lower case on WWIV 5.
  for (const char* file : {"NEWONE.ZIP", "NEWTWO.ZIP"})
    EXPECT_TRUE(has(log, std::string(" UTILS    | ") +
                             (wwiv5 ? lower_name(file) : file)))
        << log;
  EXPECT_FALSE(has(log, "Could not")) << log;
  EXPECT_FALSE(has(log, "Permission denied")) << log;

  // Every file outside the areas is the board's group's to read and write
  // (what a run created, rewrote or appended to); the filed files keep the
  // bits they came with.
  for (const auto& e : fs::recursive_directory_iterator(b.dir)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), b.dir).string();
    if (rel.starts_with(b.areas + "/")) continue;
    struct stat st;
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0660, 0660u) << rel;
    EXPECT_EQ(st.st_gid, board_group()) << rel;
  }
}

// A file as the BBS's user would have left it.
void bbs_file(const std::string& path, const std::string& bytes, mode_t mode) {
  write_file(path, bytes);
  chown(path.c_str(), getpwnam(bbs_user)->pw_uid, board_group());
  chmod(path.c_str(), mode);
}

// The files a run must be able to write, each made unusable for the
// mailer's user in turn: the run stops before it changes anything, with
// the cause and the fix on standard error, and exit status 4 only when
// another run holds the lock.
TEST_F(TwoUsers, LockLogAndJournalThatCannotBeUsedStopTheRun) {
  struct row {
    const char* fault;
    void (*plant)(const std::string& dir);
    int status;
    const char* says;
  };
  const row rows[] = {
      {"the lock held by another run", [](const std::string&) {}, 4,
       "vantok: VANTOK.LCK is held by another run of VANTOK; nothing done."},
      {"the lock file not the group's",
       [](const std::string& d) { chmod((d + "/VANTOK.LCK").c_str(), 0644); },
       1,
       "vantok: cannot lock VANTOK.LCK (Permission denied); nothing done: "
       "let the user that runs vantok write VANTOK.LCK"},
      {"the log not the group's",
       [](const std::string& d) {
         bbs_file(d + "/VANTOK.LOG", "old\r\n", 0644);
       },
       1,
       "vantok: cannot open the log VANTOK.LOG (Permission denied); nothing "
       "done: let the user that runs vantok write VANTOK.LOG"},
      {"a directory in place of the log",
       [](const std::string& d) { fs::create_directory(d + "/VANTOK.LOG"); }, 1,
       "vantok: cannot open the log VANTOK.LOG (Is a directory); nothing"},
      {"the main directory not the group's to write",
       [](const std::string& d) {
         bbs_file(d + "/VANTOK.LOG", "old\r\n", 0664);
         chmod(d.c_str(), 02755);
       },
       1,
       "vantok: cannot create the journal VANTOK.JNL in the BBS's main "
       "directory (Permission denied); nothing done"},
      {"a journal left behind that the group cannot read",
       [](const std::string& d) { bbs_file(d + "/VANTOK.JNL", "VTJ1", 0600); },
       1,
       "vantok: cannot read VANTOK.JNL, the journal of a run that ended "
       "early (Permission denied); nothing done"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    shared_board b(false, "022");
    // The lock file as an earlier run of the BBS's user left it.
    bbs_file(b.dir + "/VANTOK.LCK", "", 0664);
    r.plant(b.dir);
    int held = -1;
    if (r.status == 4) {
      held = open((b.dir + "/VANTOK.LCK").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    const auto before = owned_snapshot(b.dir);
    run_result res = b.run(ftn_user, "022");
    if (held >= 0) close(held);
    EXPECT_EQ(res.status, r.status) << res.output;
    EXPECT_TRUE(res.errors.starts_with(r.says)) << res.errors;
    EXPECT_EQ(std::count(res.errors.begin(), res.errors.end(), '\n'), 1)
        << res.errors;
    EXPECT_TRUE(owned_snapshot(b.dir) == before) << "the run changed the board";
    // A hatch in the main directory takes the same lock, with the same
    // meaning of 4.
    if (std::string(r.says).find("VANTOK.LCK") != std::string::npos) {
      if (r.status == 4) {
        held = open((b.dir + "/VANTOK.LCK").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
      }
      write_file(b.top.file("H.ZIP"), "h");
      run_result h = run_as(ftn_user, "022", VANTOKUTIL_BIN,
                            {"hatch", "TICK", "UTILS", b.top.file("H.ZIP"),
                             "A test file"},
                            b.dir);
      if (r.status == 4) close(held);
      EXPECT_EQ(h.status, r.status) << h.output;
      EXPECT_TRUE(owned_snapshot(b.dir) == before) << "the hatch changed the board";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TwoUsers,
    ::testing::Combine(::testing::Bool(), ::testing::Values("022", "002")),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "wwiv5" : "wwiv4") +
             "_umask" + std::get<1>(info.param);
    });

}  // namespace
}  // namespace vantok::test
