// A board set up by the earlier recipe (the mailer's user in the BBS's
// group, the whole board group-writable, VANTOK run as the mailer's user
// from its hook), moved to the README's by the one command the README
// names: afterwards the mailer's user can write the tick directory and its
// partial-file directory and nothing else, everything else is the BBS's
// user's, the board works, and the command, run again, changes nothing.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "board_users.h"
#include "process.h"
#include "tempdir.h"
#include "test_text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

constexpr board_users users = moved_users;

// Held for the whole test: it changes the groups of its users.
class moved_users_lock {
 public:
  moved_users_lock()
      : fd_(open("/tmp/vantok-test-moved-users.lock",
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~moved_users_lock() {
    if (fd_ >= 0) close(fd_);
  }
  moved_users_lock(const moved_users_lock&) = delete;
  moved_users_lock& operator=(const moved_users_lock&) = delete;

 private:
  int fd_;
};

bool in_group(const std::string& group, const char* user) {
  const struct group* g = getgrnam(group.c_str());
  if (g == nullptr) return false;
  for (char** m = g->gr_mem; *m != nullptr; ++m)
    if (std::strcmp(*m, user) == 0) return true;
  return false;
}

struct old_board {
  TempDir top;
  std::string dir = top.file("board");
  std::string tick, part;
  std::string private_file = top.file("private.txt");  // the BBS's user's
  std::string root_file = top.file("root.txt");

  explicit old_board(bool wwiv5) {
    chmod(top.path().c_str(), 0755);
    fs::create_directory(dir);
    chown(dir.c_str(), uid_of(users.bbs), group_of(users));
    std::vector<std::string> args = {"sample"};
    if (wwiv5) args.push_back("--wwiv5");
    args.push_back(dir);
    run_result s = run_as(users.bbs, "002", VANTOKUTIL_BIN, args, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    tick = wwiv5 ? "tick" : "TICK";
    part = tick + ".PART";
    run_result r = share_board_old_recipe(dir, users, tick);
    EXPECT_EQ(r.status, 0) << r.output;
    write_file(private_file, "the BBS's user's own");
    chown(private_file.c_str(), uid_of(users.bbs), group_of(users));
    chmod(private_file.c_str(), 0600);
    write_file(root_file, "root's");
    chmod(root_file.c_str(), 0644);
  }

  run_result as_mailer(const std::vector<std::string>& cmd) const {
    return run_as(users.ftn, "002", cmd[0],
                  std::vector<std::string>(cmd.begin() + 1, cmd.end()),
                  top.path());
  }
  // A file and its ticket, delivered by the mailer's user.
  void deliver(const std::string& name) const {
    const std::string src = top.file(name);
    write_file(src, "the bytes of " + name);
    chmod(src.c_str(), 0644);
    run_result h = as_mailer({VANTOKUTIL_BIN, "hatch", dir + "/" + tick,
                              "UTILS", src, "Sent as " + name});
    EXPECT_EQ(h.status, 0) << h.output;
  }
  run_result run_as_bbs() const {
    return run_as(users.bbs, "022", VANTOK_BIN, {"--bbs", dir, "/P"},
                  top.path());
  }
  run_result check() const {
    return run_as(users.bbs, "022", VANTOKUTIL_BIN, {"check", "--bbs", dir},
                  top.path());
  }
  // The README's command that moves a board.
  run_result move() const {
    const std::string command = readme_line(
        "sudo sh /usr/share/doc/vantok/examples/vantok-share-tick /srv/bbs ");
    EXPECT_EQ(command,
              "sudo sh /usr/share/doc/vantok/examples/vantok-share-tick "
              "/srv/bbs ftn TICK TICK.PART\n");
    return run_sudo_lines(command, users, dir, tick);
  }
};

class MovedBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string need = make_users(users);
    if (!need.empty())
      GTEST_SKIP() << "needs " << need << "; moving a board goes untested.";
    // The earlier recipe's membership, which the move takes away.
    users_lock changing;
    ASSERT_EQ(
        std::system((std::string("usermod -aG ") + users.bbs + " " + users.ftn)
                        .c_str()),
        0);
  }
  moved_users_lock lock_;
};

TEST_F(MovedBoard, TheMailerKeepsTheTickDirectoryAndNothingElse) {
  for (bool wwiv5 : {false, true}) {
    SCOPED_TRACE(wwiv5 ? "a WWIV 5 board" : "a WWIV 4 board");
    old_board b(wwiv5);
    // The earlier hook: the mailer's user runs VANTOK, which makes the
    // log, the lock, the databases, the work files and LOCAL.NET its own.
    b.deliver("OLDONE.ZIP");
    run_result hook = b.as_mailer({VANTOK_BIN, "--bbs", b.dir, "/P"});
    EXPECT_EQ(hook.status, 0) << hook.output;
    // What an attacker with those rights leaves: links to files it could
    // not touch itself, and a second name of a file of its own.
    for (const auto& [link, target] : {std::pair{"/evil", b.private_file},
                                       std::pair{"/root", b.root_file}}) {
      run_result l = b.as_mailer({"/bin/ln", "-s", target, b.dir + link});
      EXPECT_EQ(l.status, 0) << l.output;
    }
    run_result hard = b.as_mailer(
        {"/bin/ln", b.dir + "/VANTOK.LOG", b.dir + "/" + b.part + "/LOG"});
    EXPECT_EQ(hard.status, 0) << hard.output;
    EXPECT_NE(writes_outside(writes_of(users.ftn, b.dir), {b.tick, b.part}),
              std::set<std::string>{});
    run_result before = b.check();
    EXPECT_EQ(before.status, 1) << before.output;
    EXPECT_TRUE(has(before.output,
                    "VANTOK.LOG: vtkmovedftn, not only vtkmoved, can write "
                    "the log (vtkmovedftn is its owner"))
        << before.output;

    // While a process of the mailer's user runs, nothing is done.
    {
      background_process mailer("/usr/bin/setpriv",
                                {"--reuid=" + std::string(users.ftn),
                                 "--regid=" + std::string(users.ftn),
                                 "--init-groups", "/bin/sleep", "60"},
                                b.top.path(), b.top.file("sleep.txt"));
      background_process::pause(0.2);
      const auto untouched = owned_snapshot(b.dir);
      run_result busy = b.move();
      EXPECT_EQ(busy.status, 1) << busy.output;
      EXPECT_TRUE(has(busy.errors,
                      "vantok-share-tick: a process of "
                      "vtkmovedftn runs ("))
          << busy.errors;
      EXPECT_TRUE(owned_snapshot(b.dir) == untouched);
      EXPECT_TRUE(in_group(users.bbs, users.ftn));
    }
    // A second name is left as it is, and named.
    run_result moved = b.move();
    EXPECT_EQ(moved.status, 1) << moved.output;
    EXPECT_TRUE(has(moved.errors, b.dir +
                                      "/VANTOK.LOG has another name as well "
                                      "(a hard link), so it is left as it is"))
        << moved.errors;
    fs::remove(b.dir + "/" + b.part + "/LOG");
    moved = b.move();
    EXPECT_EQ(moved.status, 0) << moved.output;

    EXPECT_FALSE(in_group(users.bbs, users.ftn));
    EXPECT_TRUE(in_group(users.tick_group(), users.ftn));
    EXPECT_TRUE(in_group(users.tick_group(), users.bbs));
    const gid_t tick_gid = getgrnam(users.tick_group().c_str())->gr_gid;
    for (const std::string& d : {b.tick, b.part}) {
      struct stat st;
      ASSERT_EQ(lstat((b.dir + "/" + d).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, uid_of(users.bbs)) << d;
      EXPECT_EQ(st.st_gid, tick_gid) << d;
      EXPECT_EQ(st.st_mode & 07777, 02770u) << d;
    }
    // Everything else, links too, is the BBS's user's and its group's, and
    // no one else's to write; the links' targets are as they were.
    std::vector<std::string> all = {"."};
    for (const auto& e : fs::recursive_directory_iterator(b.dir))
      all.push_back(e.path().lexically_relative(b.dir).string());
    for (const std::string& rel : all) {
      if (rel == b.tick || rel == b.part || rel.starts_with(b.tick + "/") ||
          rel.starts_with(b.part + "/"))
        continue;
      struct stat st;
      ASSERT_EQ(lstat((b.dir + "/" + rel).c_str(), &st), 0) << rel;
      EXPECT_EQ(st.st_uid, uid_of(users.bbs)) << rel;
      EXPECT_EQ(st.st_gid, group_of(users)) << rel;
      if (!S_ISLNK(st.st_mode)) {
        EXPECT_EQ(st.st_mode & 022, 0u) << rel;
      }
    }
    struct stat target;
    ASSERT_EQ(stat(b.private_file.c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(b.root_file.c_str(), &target), 0);
    EXPECT_EQ(target.st_uid, 0u);
    EXPECT_EQ(target.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(b.root_file), "root's");

    // The mailer's user can do nothing to the board outside its two
    // directories, and delivers into them.
    const std::set<std::string> writes = writes_of(users.ftn, b.dir);
    EXPECT_EQ(writes_outside(writes, {b.tick, b.part}),
              std::set<std::string>{});
    EXPECT_TRUE(writes.count("create " + b.tick));
    EXPECT_TRUE(writes.count("create " + b.part));
    // The check sees nothing wrong but the sample's refused tickets, and
    // the BBS's user files what arrives.
    run_result after = b.check();
    EXPECT_TRUE(only_refused_tickets_named(after.output)) << after.output;
    b.deliver("NEWONE.ZIP");
    run_result run = b.run_as_bbs();
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string log = read_file(b.dir + "/VANTOK.LOG");
    EXPECT_TRUE(has(log, wwiv5 ? "| newone.zip" : "| NEWONE.ZIP")) << log;

    // Run again, it changes nothing.
    const auto done = owned_snapshot(b.dir);
    run_result again = b.move();
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(owned_snapshot(b.dir) == done) << "the second move changed it";
    EXPECT_FALSE(in_group(users.bbs, users.ftn));
    // For the next board of the loop: the earlier membership again.
    users_lock changing;
    std::system(
        (std::string("usermod -aG ") + users.bbs + " " + users.ftn).c_str());
  }
}

}  // namespace
}  // namespace vantok::test
