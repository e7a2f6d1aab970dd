// What a run writes, tried by vantokutil check and vantok --dry-run as the
// BBS's user: each file or directory made unwritable in turn is named, with
// the command that mends it, and nothing is changed; and each that another
// user can write is named by the check, with the command that leaves it to
// the BBS's user alone. On a board shared as the README says neither finds
// anything wrong.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "board_users.h"
#include "tempdir.h"
#include "test_text.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

constexpr board_users users = recipe_users;

// A sample board of the BBS's user, shared by the README's commands, with
// no tickets waiting (so that a dry run has none to refuse).
struct owned_board {
  TempDir top;
  std::string dir = top.file("board");

  owned_board() {
    chmod(top.path().c_str(), 0755);
    fs::create_directory(dir);
    chown(dir.c_str(), uid_of(users.bbs), group_of(users));
    run_result s =
        run_as(users.bbs, "022", VANTOKUTIL_BIN, {"sample", dir}, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    for (const auto& e : fs::directory_iterator(dir + "/TICK"))
      fs::remove(e.path());
    run_result r = share_board(dir, users);
    EXPECT_EQ(r.status, 0) << r.output;
  }

  run_result check() const {
    return run_as(users.bbs, "022", VANTOKUTIL_BIN, {"check", "--bbs", dir},
                  top.path());
  }
  run_result dry_run() const {
    return run_as(users.bbs, "022", VANTOK_BIN,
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
    const std::string need = make_users(users);
    if (!need.empty())
      GTEST_SKIP() << "needs " << need << "; the writability checks go "
                   << "untested.";
  }
};

TEST_F(Writable, ACleanSharedBoardIsWell) {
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
    const char* fix;    // the command, @ standing for the host path
    // A directory above it made root's, of the board's group.
    const char* holder = nullptr;
  };
  const row rows[] = {
      {"the log", "VANTOK.LOG", false, users.bbs,
       "VANTOK.LOG: vtkboard may not write the log (", "sudo chmod g+w @"},
      {"the lock", "VANTOK.LCK", false, users.bbs,
       "VANTOK.LCK: vtkboard may not write the lock of a run ",
       "sudo chmod g+w @"},
      {"a database", "DATA/GAMES.DIR", false, users.bbs,
       "DATA\\GAMES.DIR: vtkboard may not write the database of directory ",
       "sudo chmod g+w @"},
      {"a database of another group", "DATA/GAMES.DIR", false, "root",
       "DATA\\GAMES.DIR: vtkboard may not write the database of directory ",
       "sudo chown -h vtkboard @"},
      {"a database of another group in a directory of root's",
       "DATA/GAMES.DIR", false, "root",
       "DATA\\GAMES.DIR: vtkboard may not write the database of directory ",
       "sudo chgrp vtkboard @ && sudo chmod g+w @", "DATA"},
      {"LOCAL.NET", "DATA/LOCAL.NET", false, users.bbs,
       "DATA\\LOCAL.NET: vtkboard may not write the local inbound packet "
       "file of network 0",
       "sudo chmod g+w @"},
      {"the tick directory", "TICK", true, users.bbs,
       "TICK\\: vtkboard may not write the tick directory (TICKDIR)",
       "sudo chmod g+wx @"},
      {"an area's directory", "FILES/GAMES", true, users.bbs,
       "FILES\\GAMES\\: vtkboard may not write the directory of area GAMES",
       "sudo chmod g+wx @"},
      {"the work directory", "WORK", true, users.bbs,
       "WORK\\: vtkboard may not write the work directory",
       "sudo chmod g+wx @"},
      {"the data directory", "DATA", true, users.bbs,
       "DATA\\: vtkboard may not write the ",
       "sudo chmod g+wx @"},
      {"the main directory", "", true, users.bbs,
       "(the main directory): vtkboard may not write the BBS's main directory",
       "sudo chmod g+wx @"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned_board b;
    const std::string path = *r.rel ? b.dir + "/" + r.rel : b.dir;
    // Lock and log as an earlier run left them, for the main directory's
    // case to be the only one.
    for (const char* f : {"VANTOK.LCK", "VANTOK.LOG"})
      own(b.dir + "/" + f, users.bbs, users.bbs, 0644);
    // Root's, of the board's group or root's: the BBS's user may not write
    // it, and nobody else may either.
    own(path, "root", r.group, r.directory ? 02755 : 0644);
    if (r.holder != nullptr)
      own(b.dir + "/" + r.holder, "root", users.bbs, 02775);
    const std::string line = std::string(r.named);
    const std::string fix =
        "mend it with: " + replace_all(r.fix, "@", path) + "\n";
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

// A link's own owner and group, not its target's.
void own_entry(const std::string& path, const std::string& user,
               const std::string& group, mode_t mode) {
  lchown(path.c_str(), getpwnam(user.c_str())->pw_uid,
         getgrnam(group.c_str())->gr_gid);
  chmod(path.c_str(), mode);
}

// The mend of a finding run as root: its commands without sudo.
run_result mend_as_root(const std::string& finding, const std::string& dir) {
  const std::string fix = finding.substr(finding.find("mend it with: ") + 14);
  const std::string commands =
      std::regex_replace(fix, std::regex(R"(\bsudo )"), "");
  return run_program("/bin/sh", {"-c", commands}, dir);
}

// The line of the output that starts with start ("" when none does).
std::string line_of(const std::string& output, const std::string& start) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(start)) return line;
  return "";
}

// Each file or directory that another user can write is named by the
// check, which fails, with who can write it and why, and a command that
// leaves it to the BBS's user alone; what the tick directory holds is the
// mailer's, and no finding.
TEST_F(Writable, WhatAnotherUserCanWriteIsNamedWithItsFix) {
  const std::string mailer = users.ftn, bbs = users.bbs;
  const std::string tick_group = users.tick_group();
  struct row {
    const char* what;
    const char* rel;
    std::string owner, group;
    mode_t mode;
    std::string named;  // the finding's start, "" for none
    std::string why;    // what follows "can write " up to the mode
    const char* fix;    // the command, before the host path
  };
  const row rows[] = {
      {"the log left by a run as the mailer", "VANTOK.LOG", mailer, mailer,
       0644, "VANTOK.LOG: vtkmailer, not only vtkboard, can write ",
       "the log (vtkmailer is its owner; owner vtkmailer, group vtkmailer, "
       "mode 0644)",
       "sudo chown -h vtkboard "},
      {"a database the tick group may write", "DATA/GAMES.DIR", bbs,
       tick_group, 0664,
       "DATA\\GAMES.DIR: vtkmailer, not only vtkboard, can write ",
       "the database of directory 2, the directory of area GAMES (its group "
       "vtkboard-tick has vtkmailer too; owner vtkboard, group "
       "vtkboard-tick, mode 0664)",
       "sudo chmod g-w "},
      {"the settings every user may write", "VANTOK.INI", bbs, bbs, 0646,
       "VANTOK.INI: every user, not only vtkboard, can write ",
       "the settings (its mode lets every user write it; owner vtkboard, "
       "group vtkboard, mode 0646)",
       "sudo chmod o-w "},
      {"an area's directory of the mailer's", "FILES/GAMES", mailer, mailer,
       02775, "FILES\\GAMES\\: vtkmailer, not only vtkboard, can write ",
       "the directory of area GAMES (directory 2), and so replace what it "
       "holds (vtkmailer is its owner, its group vtkmailer has vtkmailer too; "
       "owner vtkmailer, group vtkmailer, mode 2775)",
       "sudo chown -h vtkboard "},
      {"root's record file the tick group may write", "CONFIG.DAT", "root",
       tick_group, 0664,
       "CONFIG.DAT: vtkmailer, not only vtkboard, can write ",
       "the BBS's configuration (its group vtkboard-tick has vtkmailer too; "
       "owner root, group vtkboard-tick, mode 0664)",
       "sudo chown -h vtkboard "},
      {"the directory above the areas' ones", "FILES", bbs, tick_group, 02775,
       "", "this directory on the way to FILES\\", "sudo chmod g-w "},
      {"a ticket of the mailer's", "TICK/A.TIC", mailer, mailer, 0666, "", "",
       nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned_board b;
    const std::string path = b.dir + "/" + r.rel;
    if (!fs::exists(path)) write_file(path, "Area UTILS\r\n");
    own_entry(path, r.owner, r.group, r.mode);
    run_result c = b.check();
    if (r.fix == nullptr) {
      EXPECT_EQ(c.status, 0) << c.output;
      EXPECT_TRUE(c.output.starts_with("All is well: ")) << c.output;
      continue;
    }
    // One directory on the way is named by its host path.
    const std::string start = r.named.empty() ? path + ": " : r.named;
    const std::string line = line_of(c.output, start);
    EXPECT_EQ(c.status, 1) << c.output;
    ASSERT_NE(line, "") << c.output;
    EXPECT_TRUE(has(line, r.why)) << line;
    EXPECT_TRUE(has(line, "; mend it with: " + std::string(r.fix) + path))
        << line;
    // The command mends it, and the BBS's user still writes what it must.
    run_result m = mend_as_root(line, b.dir);
    EXPECT_EQ(m.status, 0) << m.output;
    c = b.check();
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(c.output.starts_with("All is well: ")) << c.output;
  }
}

// What keeps the BBS's user from reading or writing is named with its fix
// whatever else it keeps the check from reading: each line's command, run,
// mends it, and the check then finds the board well.
TEST_F(Writable, WhatTheBbsUserCannotReadOrWriteIsNamedWhateverItHides) {
  struct row {
    const char* what;
    std::vector<std::pair<const char*, mode_t>> made;  // root's, these modes
    std::vector<std::string> named;  // each finding's start
  };
  const row rows[] = {
      {"a data directory it can neither read nor write",
       {{"DATA", 0700}},
       {"DATA\\: vtkboard may not read the data directory (",
        "DATA\\: vtkboard may not write the data directory, where a "
        "database is rewritten"}},
      {"an unreadable DIRS.DAT in a data directory it cannot write",
       {{"DATA", 02755}, {"DATA/DIRS.DAT", 0600}},
       {"DATA\\DIRS.DAT: vtkboard may not read the file directories (",
        "DATA\\: vtkboard may not write the "}},
      {"an unreadable NETWORKS.DAT",
       {{"DATA/NETWORKS.DAT", 0600}},
       {"DATA\\NETWORKS.DAT: vtkboard may not read the networks ("}},
      {"the file directories' parent it cannot pass",
       {{"FILES", 0700}},
       {"@/FILES: vtkboard may not pass through the directory @/FILES on the "
        "way to FILES\\"}},
      {"an unwritable file directory",
       {{"FILES/GAMES", 02755}},
       {"FILES\\GAMES\\: vtkboard may not write the directory of area "
        "GAMES"}},
      {"unreadable settings", {{"VANTOK.INI", 0600}},
       {"VANTOK.INI: vtkboard may not read the settings ("}},
      {"an unreadable configuration", {{"CONFIG.DAT", 0600}},
       {"CONFIG.DAT: vtkboard may not read the BBS's configuration ("}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    owned_board b;
    for (const auto& [rel, mode] : r.made)
      own(b.dir + "/" + rel, "root", users.bbs, mode);
    run_result c = b.check();
    EXPECT_EQ(c.status, 1) << c.output;
    EXPECT_FALSE(has(c.output, "All is well")) << c.output;
    for (const std::string& start : r.named) {
      const std::string line = line_of(c.output, replace_all(start, "@", b.dir));
      ASSERT_NE(line, "") << start << "\n" << c.output;
      EXPECT_TRUE(has(line, "); mend it with: ")) << line;
      run_result m = mend_as_root(line, b.dir);
      EXPECT_EQ(m.status, 0) << m.output;
    }
    c = b.check();
    EXPECT_EQ(c.status, 0) << c.output;
    EXPECT_TRUE(c.output.starts_with("All is well: ")) << c.output;
  }
}

// A run that cannot write a database logs the failure with the fix the
// check gives for that file.
TEST_F(Writable, ARunLogsAPermissionFailureWithTheChecksFix) {
  owned_board b;
  write_file(b.top.file("GAME.ZIP"), "a game");
  chmod(b.top.file("GAME.ZIP").c_str(), 0644);
  run_result h = run_as(users.bbs, "022", VANTOKUTIL_BIN,
                        {"hatch", b.dir + "/TICK", "GAMES",
                         b.top.file("GAME.ZIP"), "A game"},
                        b.top.path());
  ASSERT_EQ(h.status, 0) << h.output;
  own(b.dir + "/DATA/GAMES.DIR", "root", users.bbs, 0644);
  const std::string fix =
      "mend it with: sudo chmod g+w " + b.dir + "/DATA/GAMES.DIR";
  run_result c = b.check();
  EXPECT_TRUE(has(line_of(c.output, "DATA\\GAMES.DIR: "), fix)) << c.output;
  run_result r = run_as(users.bbs, "022", VANTOK_BIN, {"--bbs", b.dir},
                        b.top.path());
  EXPECT_NE(r.status, 0) << r.output;
  const std::string log = read_file(b.dir + "/VANTOK.LOG");
  EXPECT_TRUE(has(log, ": Permission denied. Kept for a later run. M" +
                           fix.substr(1) + ".\r\n"))
      << log;
}

// A run logs what another user can write once a day, and goes on.
TEST_F(Writable, ARunLogsWhatAnotherUserCanWriteOnceADay) {
  owned_board b;
  own_entry(b.dir + "/VANTOK.INI", users.ftn, users.ftn, 0644);
  const std::string line =
      "VANTOK.INI: vtkmailer, not only vtkboard, can write the settings "
      "(vtkmailer is its owner; owner vtkmailer, group vtkmailer, mode "
      "0644); mend it with: sudo chown -h vtkboard " +
      b.dir + "/VANTOK.INI";
  auto run = [&b] {
    run_result r = run_as(users.bbs, "022", VANTOK_BIN, {"--bbs", b.dir, "/P"},
                          b.top.path());
    EXPECT_EQ(r.status, 0) << r.output;
  };
  auto told = [&b, &line] {
    const std::string log = read_file(b.dir + "/VANTOK.LOG");
    size_t n = 0;
    for (size_t at = log.find("  " + line + "\r\n"); at != std::string::npos;
         at = log.find("  " + line + "\r\n", at + 1))
      ++n;
    return n;
  };
  run();
  EXPECT_EQ(told(), 1u) << read_file(b.dir + "/VANTOK.LOG");
  // Right after the start entry.
  EXPECT_TRUE(has(read_file(b.dir + "/VANTOK.LOG"),
                  "VANTOK Beginning Operations\r\n> "))
      << read_file(b.dir + "/VANTOK.LOG");
  run();
  EXPECT_EQ(told(), 1u) << "told twice on one day";
  // The runs so far as if of an earlier day: told again.
  const std::string log = read_file(b.dir + "/VANTOK.LOG");
  write_file(b.dir + "/VANTOK.LOG",
             std::regex_replace(log, std::regex("----------  [^,]*,"),
                                "----------  Mon 01 Jan 100,"));
  run();
  EXPECT_EQ(told(), 2u) << read_file(b.dir + "/VANTOK.LOG");
}

}  // namespace
}  // namespace vantok::test
