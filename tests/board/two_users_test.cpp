// A board shared by two users, as a Linux board runs: the BBS's user owns
// the tree and runs VANTOK (started by the path unit and the timer), the
// mailer's user delivers into the tick directory and can write nothing
// else. The board is made by the sample writer as the BBS's user and
// shared by the README's own commands; then the mailer delivers and the
// BBS's user files, under either umask.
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
#include <set>

#include "bbs_fixture.h"
#include "board_users.h"
#include "test_text.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

constexpr board_users users = recipe_users;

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
  std::string part;   // binkd's partial files
  std::string areas;  // the area directories' parent, relative

  shared_board(bool wwiv5, const char* mask) {
    chmod(top.path().c_str(), 0755);
    fs::create_directory(dir);
    chown(dir.c_str(), uid_of(users.bbs), group_of(users));
    std::vector<std::string> args = {"sample"};
    if (wwiv5) args.push_back("--wwiv5");
    args.push_back(dir);
    run_result s = run_as(users.bbs, mask, VANTOKUTIL_BIN, args, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    tick = wwiv5 ? "tick" : "TICK";
    part = tick + ".PART";
    run_result r = share_board(dir, users, tick);
    EXPECT_EQ(r.status, 0) << r.output;
    areas = wwiv5 ? "dloads" : "FILES";
    EXPECT_TRUE(fs::is_directory(dir + "/" + part));
  }

  // A new file with its ticket, delivered by the mailer's user from
  // outside the board, as binkd delivers.
  void deliver(const std::string& name, const std::string& area) {
    const std::string src = top.file(name);
    write_file(src, "the bytes of " + name);
    chmod(src.c_str(), 0644);
    run_result h =
        run_as(users.ftn, "022", VANTOKUTIL_BIN,
               {"hatch", dir + "/" + tick, area, src, "Sent as " + name},
               top.path());
    EXPECT_EQ(h.status, 0) << h.output;
  }

  // A run as the path unit or the timer starts it: the BBS's user's.
  run_result run(const char* mask) const {
    return run_as(users.bbs, mask, VANTOK_BIN, {"--bbs", dir, "/P"},
                  top.path());
  }

  run_result check() const {
    return run_as(users.bbs, "022", VANTOKUTIL_BIN, {"check", "--bbs", dir},
                  top.path());
  }

  // What the mailer's user can do to the board beyond its two directories.
  std::set<std::string> mailer_writes_outside() const {
    return writes_outside(writes_of(users.ftn, dir), {tick, part});
  }

  std::string log() const { return read_file(dir + "/VANTOK.LOG"); }
};

class TwoUsers
    : public ::testing::TestWithParam<std::tuple<bool, const char*>> {
 protected:
  void SetUp() override {
    const std::string need = make_users(users);
    if (!need.empty())
      GTEST_SKIP() << "needs " << need
                   << "; the board of two users goes untested.";
  }
};

// The recipe applied, a walk over the board as the mailer's user finds
// that it can write the tick directory and its partial-file directory,
// and nothing else; the check, as the BBS's user, finds nothing wrong.
TEST_P(TwoUsers, TheMailerCanWriteTheTickDirectoryAndNothingElse) {
  const auto [wwiv5, mask] = GetParam();
  shared_board b(wwiv5, mask);
  const std::set<std::string> own = writes_of(users.ftn, b.dir);
  for (const std::string& d : {b.tick, b.part})
    EXPECT_TRUE(own.count("create " + d)) << d << " is not the mailer's";
  EXPECT_EQ(writes_outside(own, {b.tick, b.part}), std::set<std::string>{});
  run_result check = b.check();
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(check.output.starts_with("All is well: ")) << check.output;
}

// The mailer delivers, the BBS's user files and posts, and nothing a run
// writes becomes the mailer's to change.
TEST_P(TwoUsers, TheMailerDeliversAndTheBbsUserFiles) {
  const auto [wwiv5, mask] = GetParam();
  shared_board b(wwiv5, mask);
  // The sample's eight tickets, 4 of them filed.
  run_result first = b.run(mask);
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(has(b.log(), "Filed 4, kept 1, refused 2, duplicates 1"))
      << b.log();
  EXPECT_TRUE(has(b.log(), "Posted 3 announcements")) << b.log();
  // Then files of the mailer's user, filed as copies of the BBS's user.
  for (const char* file : {"NEWONE.ZIP", "NEWTWO.ZIP"}) {
    b.deliver(file, "UTILS");
    run_result next = b.run(mask);
    EXPECT_EQ(next.status, 0) << next.output;
  }
  const std::string log = b.log();
  // Logged as filed: in lower case on WWIV 5.
  for (const char* file : {"NEWONE.ZIP", "NEWTWO.ZIP"})
    EXPECT_TRUE(has(log, std::string(" UTILS    | ") +
                             (wwiv5 ? lower_name(file) : file)))
        << log;
  EXPECT_FALSE(has(log, "Could not")) << log;
  EXPECT_FALSE(has(log, "Permission denied")) << log;
  EXPECT_FALSE(has(log, "not only")) << log;

  // Everything outside the mailer's directories is the BBS's user's, and
  // still nothing there is the mailer's to change.
  for (const auto& e : fs::recursive_directory_iterator(b.dir)) {
    const std::string rel = e.path().lexically_relative(b.dir).string();
    if (rel == b.tick || rel.starts_with(b.tick + "/") || rel == b.part)
      continue;
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_of(users.bbs)) << rel;
  }
  EXPECT_EQ(b.mailer_writes_outside(), std::set<std::string>{});
  // Nothing but the sample's refused tickets, which wait for the sysop.
  run_result check = b.check();
  EXPECT_TRUE(only_refused_tickets_named(check.output)) << check.output;
}

// A file of root's, which the BBS's user may not write.
void root_file(const std::string& path, const std::string& bytes, mode_t mode) {
  write_file(path, bytes);
  chown(path.c_str(), 0, 0);
  chmod(path.c_str(), mode);
}

// The files a run must be able to write, each made unusable for the BBS's
// user in turn: the run stops before it changes anything, with the cause
// and the fix on standard error, and exit status 4 only when another run
// holds the lock.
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
      {"the lock file root's",
       [](const std::string& d) { root_file(d + "/VANTOK.LCK", "", 0644); }, 1,
       "vantok: cannot lock VANTOK.LCK (Permission denied); nothing done: "
       "let the user that runs vantok write VANTOK.LCK"},
      {"the log root's",
       [](const std::string& d) {
         root_file(d + "/VANTOK.LOG", "old\r\n", 0644);
       },
       1,
       "vantok: cannot open the log VANTOK.LOG (Permission denied); nothing "
       "done: let the user that runs vantok write VANTOK.LOG"},
      {"a directory in place of the log",
       [](const std::string& d) {
         fs::remove(d + "/VANTOK.LOG");
         fs::create_directory(d + "/VANTOK.LOG");
       },
       1,
       "vantok: cannot open the log VANTOK.LOG (Is a directory); nothing"},
      {"the main directory root's",
       [](const std::string& d) { chown(d.c_str(), 0, 0); }, 1,
       "vantok: cannot create the journal VANTOK.JNL in the BBS's main "
       "directory (Permission denied); nothing done"},
      {"a journal left behind that the BBS's user cannot read",
       [](const std::string& d) { root_file(d + "/VANTOK.JNL", "VTJ1", 0600); },
       1,
       "vantok: cannot read VANTOK.JNL, the journal of a run that ended "
       "early (Permission denied); nothing done"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    shared_board b(false, "022");
    // Lock and log as an earlier run of the BBS's user left them.
    for (const char* f : {"VANTOK.LCK", "VANTOK.LOG"}) {
      const std::string path = b.dir + "/" + f;
      write_file(path, "");
      chown(path.c_str(), uid_of(users.bbs), group_of(users));
    }
    r.plant(b.dir);
    int held = -1;
    if (r.status == 4) {
      held = open((b.dir + "/VANTOK.LCK").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    }
    const auto before = owned_snapshot(b.dir);
    run_result res = b.run("022");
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
      chmod(b.top.file("H.ZIP").c_str(), 0644);
      run_result h = run_as(users.bbs, "022", VANTOKUTIL_BIN,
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
