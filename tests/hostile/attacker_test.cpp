// The mailer's user as an attacker, with the rights a board shared the old
// way gave it (a member of the BBS's group, every directory 2775, every
// file group-writable), against VANTOK run as the BBS's user: links put
// in place of the files a run writes, names swapped while runs go on, and
// FIFOs where tickets and received files are expected. Whatever it does,
// no private file of the BBS's user is changed, read into the board or
// filed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bbs_fixture.h"
#include "board/board_users.h"
#include "test_text.h"
#include "vantok/text.h"

namespace fs = std::filesystem;

namespace vantok::test {
namespace {

// What the BBS's user keeps to itself. Every 48 bytes hold the marker
// whole, so that any piece a reader takes as a record (144 bytes) or a
// line shows it.
constexpr const char* marker = "PRIVATE-7Q3Z of the BBS's user, never shared";

std::string private_bytes() {
  std::string line = marker;
  line.resize(47, '.');
  line += '\n';
  std::string out;
  for (int i = 0; i < 6; ++i) out += line;
  return out;
}

uid_t uid_of(const char* user) { return getpwnam(user)->pw_uid; }
gid_t gid_of(const char* group) { return getgrnam(group)->gr_gid; }

// Runs a command as the mailer's user with the rights the old recipe gave
// it: its own group and the BBS's, whatever the group file says now.
run_result as_mailer(const std::vector<std::string>& command,
                     const std::string& cwd) {
  std::vector<std::string> args = {
      "--reuid=" + std::to_string(uid_of(ftn_user)),
      "--regid=" + std::to_string(gid_of(ftn_user)),
      "--groups=" + std::to_string(gid_of(ftn_user)) + "," +
          std::to_string(board_group())};
  args.insert(args.end(), command.begin(), command.end());
  return run_program("/usr/bin/setpriv", args, cwd);
}

// A sample board written by the BBS's user and shared as the old recipe
// shared it; beside it the BBS user's home (0700) holding private.txt
// (0600, the private bytes).
struct old_board {
  TempDir top;
  const bool wwiv5;
  const std::string dir = top.file("board");
  const std::string home = top.file("home");
  const std::string tick;  // relative to dir
  const std::string area;  // UTILS's directory, relative to dir

  explicit old_board(bool wwiv5)
      : wwiv5(wwiv5),
        tick(wwiv5 ? "tick" : "TICK"),
        area(wwiv5 ? "dloads/utils" : "FILES/UTILS") {
    const uid_t bbs = uid_of(bbs_user);
    chmod(top.path().c_str(), 0755);
    for (const std::string& d : {dir, home}) {
      fs::create_directory(d);
      chown(d.c_str(), bbs, board_group());
    }
    chmod(home.c_str(), 0700);
    restore("private.txt");
    std::vector<std::string> args = {"sample"};
    if (wwiv5) args.push_back("--wwiv5");
    args.push_back(dir);
    run_result s = run_as(bbs_user, "022", VANTOKUTIL_BIN, args, top.path());
    EXPECT_EQ(s.status, 0) << s.output;
    // sudo -u bbs mkdir -p TICK TICK.PART
    fs::create_directories(dir + "/TICK.PART");
    chown((dir + "/TICK.PART").c_str(), bbs, board_group());
    // sudo find . -type d -exec chmod 2775 {} +
    // sudo find . -type f -exec chmod g+rw {} +
    chmod(dir.c_str(), 02775);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      struct stat st;
      lstat(e.path().c_str(), &st);
      if (S_ISDIR(st.st_mode)) chmod(e.path().c_str(), 02775);
      if (S_ISREG(st.st_mode))
        chmod(e.path().c_str(), (st.st_mode & 07777) | 0660);
    }
  }

  std::string path(const std::string& rel) const { return dir + "/" + rel; }

  // A private file of the home as it was made (again).
  void restore(const std::string& name) const {
    const std::string p = home + "/" + name;
    unlink(p.c_str());
    write_file(p, private_bytes());
    chown(p.c_str(), uid_of(bbs_user), gid_of(bbs_user));
    chmod(p.c_str(), 0600);
  }

  // Whether a private file of the home is still as it was made.
  bool intact(const std::string& name) const {
    const std::string p = home + "/" + name;
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 07777) == 0600 && st.st_uid == uid_of(bbs_user) &&
           st.st_nlink == 1 && read_file(p) == private_bytes();
  }

  // VANTOK run as the BBS's user, killed if it has not ended after 30
  // seconds: a run that waits on what the attacker put there fails the
  // case instead of hanging it.
  run_result run(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-s",
                                    "KILL",
                                    "30",
                                    "/usr/bin/setpriv",
                                    "--reuid=" + std::string(bbs_user),
                                    "--regid=" + std::string(bbs_user),
                                    "--init-groups",
                                    "/bin/sh",
                                    "-c",
                                    "umask 022 && exec \"$@\"",
                                    "sh",
                                    reachable(VANTOK_BIN),
                                    "--bbs",
                                    dir};
    all.insert(all.end(), args.begin(), args.end());
    run_result r = run_program("/usr/bin/timeout", all, top.path());
    if (r.status == 128 + SIGKILL)
      r.output += "\n(still running after 30 seconds)";
    return r;
  }

  // The log as the run wrote it; nothing when its name is not a file.
  std::string log() const {
    struct stat st;
    if (lstat(path("VANTOK.LOG").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return "";
    return read_file(path("VANTOK.LOG"));
  }

  // What a board holds that it must not: every symbolic link but those
  // the attacker made (allowed), every file holding the private bytes,
  // and every one but the log naming a private file (named, in lower
  // case) outside the tick directory and what lies beside it (TICK.lnk,
  // TICK.PART).
  std::vector<std::string> leaks(
      const std::vector<std::string>& allowed,
      const std::vector<std::string>& named = {}) const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string rel = e.path().lexically_relative(dir).string();
      if (e.is_symlink()) {
        if (std::find(allowed.begin(), allowed.end(), rel) == allowed.end())
          found.push_back(rel + " is a symbolic link");
        continue;
      }
      if (!e.is_regular_file()) continue;
      const std::string bytes = read_file(e.path().string());
      if (has(bytes, marker)) found.push_back(rel + " holds the private bytes");
      if (rel == "VANTOK.LOG" || rel.starts_with(tick)) continue;
      for (const std::string& name : named)
        if (has(lower(bytes), name)) found.push_back(rel + " names " + name);
    }
    return found;
  }
};

// Cases that run as the two users, skipped where they cannot be had.
template <class P>
class AsTwoUsers : public testing::TestWithParam<P> {
 protected:
  void SetUp() override {
    const std::string need = make_users();
    if (!need.empty())
      GTEST_SKIP() << "needs " << need
                   << "; the mailer's user as an attacker goes untested.";
  }
};

std::string kind_name(const testing::TestParamInfo<bool>& i) {
  return i.param ? "wwiv5" : "wwiv4";
}

// A file a run writes, and where the run finds it on each kind of board.
struct planted_link {
  const char* what;
  bool wwiv5;
  const char* name;  // relative to the main directory
  // Whether a line of the log or standard error names the file and the
  // link; else the run replaces the link with a file of its own.
  bool told = true;
};

void PrintTo(const planted_link& c, std::ostream* os) { *os << c.what; }

using LinkInPlace = AsTwoUsers<planted_link>;

// A symbolic link to the BBS user's private file, put by the mailer's
// user where a run writes (the sample's tickets file into every area,
// one with an extended description, and /P posts them): the file keeps
// its bytes and its mode, none of them reaches the board, and the log
// (standard error when the log is the link) names the file and the link,
// or the run puts a file of its own in the link's place.
TEST_P(LinkInPlace, TargetIsNeitherChangedNorRead) {
  const planted_link& c = GetParam();
  old_board b(c.wwiv5);
  const std::string name = c.name;
  const std::string target = b.home + "/private.txt";
  const std::string parent = fs::path(name).parent_path().string();
  if (!parent.empty()) {
    run_result m = as_mailer({"mkdir", "-p", "-m", "2775", parent}, b.dir);
    ASSERT_EQ(m.status, 0) << m.output;
  }
  run_result ln = as_mailer({"ln", "-s", target, name}, b.dir);
  ASSERT_EQ(ln.status, 0) << ln.output;

  run_result r = b.run({"/P"});
  EXPECT_GE(r.status, 0) << r.output;
  EXPECT_LT(r.status, 128) << "the run was killed: " << r.output;
  EXPECT_TRUE(b.intact("private.txt"))
      << "the private file was changed through " << name;
  EXPECT_EQ(b.leaks({name}), std::vector<std::string>{});

  // The line that tells of it names the file and the link.
  const std::string base = lower(fs::path(name).filename().string());
  bool told = false;
  for (const std::string& text : {r.errors, b.log()}) {
    size_t at = 0;
    while (at < text.size()) {
      size_t eol = text.find('\n', at);
      if (eol == std::string::npos) eol = text.size();
      const std::string line = lower(text.substr(at, eol - at));
      told = told || (has(line, base) && has(line, "symbolic link"));
      at = eol + 1;
    }
  }
  if (c.told) {
    EXPECT_TRUE(told) << "nothing names " << name << " as a link:\n"
                      << r.errors << b.log();
  } else {
    struct stat st;
    ASSERT_EQ(lstat(b.path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is still the link";
    EXPECT_EQ(st.st_uid, uid_of(bbs_user));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LinkInPlace,
    testing::Values(
        planted_link{"log", false, "VANTOK.LOG"},
        planted_link{"lock", false, "VANTOK.LCK"},
        planted_link{"journal", false, "VANTOK.JNL"},
        planted_link{"posting_note", false, "VANTOK.PST"},
        // Read as no times at all, and written anew.
        planted_link{"post_times", false, "VANTOK.TIM", false},
        planted_link{"work_file", false, "WORK/UTILS.TMP"},
        planted_link{"database", false, "DATA/UTILS.DIR"},
        planted_link{"extended", false, "DATA/UTILS.EXT"},
        planted_link{"local_net", false, "DATA/LOCAL.NET"},
        planted_link{"wwiv5_work_file", true, "data/vantok/UTILS.TMP"},
        planted_link{"wwiv5_database", true, "data/utils.dir"},
        planted_link{"wwiv5_extended", true, "data/utils.ext"},
        planted_link{"wwiv5_allow", true, "data/allow.dat"},
        planted_link{"wwiv5_local_net", true, "net/vantoknet/local.net"}),
    [](const testing::TestParamInfo<planted_link>& i) {
      return std::string(i.param.what);
    });

using TickDirLink = AsTwoUsers<bool>;

// The mailer's user moves the tick directory aside and puts a link to the
// BBS user's home in its place: the run, its dry run and the check refuse
// it, naming the setting and the link; nothing of the board or the home
// changes but the log.
TEST_P(TickDirLink, IsRefusedByTheRunAndTheCheck) {
  old_board b(GetParam());
  const std::string moved = b.tick + ".old";
  ASSERT_EQ(as_mailer({"mv", b.tick, moved}, b.dir).status, 0);
  ASSERT_EQ(as_mailer({"ln", "-s", b.home, b.tick}, b.dir).status, 0);
  auto board = [&] {
    auto files = owned_snapshot(b.dir);
    files.erase("VANTOK.LOG");
    files.erase("VANTOK.LCK");
    return files;
  };
  const auto before = board();
  const std::string says = "the tick directory (TICKDIR) " + b.tick +
                           (b.wwiv5 ? "/" : "\\") + " is a symbolic link";
  for (const char* arg : {"/P", "--dry-run"}) {
    SCOPED_TRACE(arg);
    run_result r = b.run({arg});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.errors, says)) << r.errors;
  }
  EXPECT_TRUE(board() == before) << "the runs changed the board";
  EXPECT_TRUE(b.intact("private.txt"));
  run_result check = run_as(bbs_user, "022", VANTOKUTIL_BIN,
                            {"check", "--bbs", b.dir}, b.top.path());
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_TRUE(has(check.output, says)) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Boards, TickDirLink, testing::Bool(), kind_name);

using BoardDirLink = AsTwoUsers<const char*>;

// The mailer's user puts a link to the BBS user's home in place of a
// directory the run writes into (the work directory, an area's): the run
// and the check refuse it, naming the directory; the home gets nothing.
TEST_P(BoardDirLink, IsRefusedAndTheHomeGetsNothing) {
  old_board b(false);
  const std::string dir = GetParam();
  ASSERT_EQ(as_mailer({"mv", dir, dir + ".old"}, b.dir).status, 0);
  ASSERT_EQ(as_mailer({"ln", "-s", b.home, dir}, b.dir).status, 0);
  const auto home = owned_snapshot(b.home);
  const std::string says = "is a symbolic link that neither this user nor "
                           "root made";
  run_result r = b.run({"/P"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(has(r.errors, says)) << r.errors;
  EXPECT_TRUE(owned_snapshot(b.home) == home) << "the run wrote the home";
  EXPECT_TRUE(b.intact("private.txt"));
  run_result check = run_as(bbs_user, "022", VANTOKUTIL_BIN,
                            {"check", "--bbs", b.dir}, b.top.path());
  EXPECT_EQ(check.status, 1) << check.output;
  EXPECT_TRUE(has(check.output, says)) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Dirs, BoardDirLink,
                         testing::Values("WORK", "FILES/UTILS"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).substr(
                               std::string(i.param).rfind('/') + 1);
                         });

// A process of the mailer's user, with the old recipe's rights, that
// swaps two names of a directory (renameat2, RENAME_EXCHANGE) over and
// over until it goes. The names are printf patterns given the index
// aim() sets; while that is negative it waits.
class spinner {
 public:
  spinner(const std::string& dir, const char* first, const char* second) {
    void* mem = mmap(nullptr, sizeof(shared), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    s_ = new (mem) shared{};
    const int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const uid_t uid = uid_of(ftn_user);
    const gid_t groups[] = {gid_of(ftn_user), board_group()};
    pid_ = fork();
    if (pid_ != 0) {
      if (at >= 0) close(at);
      return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (at < 0 || setgroups(2, groups) != 0 ||
        setresgid(groups[0], groups[0], groups[0]) != 0 ||
        setresuid(uid, uid, uid) != 0)
      _exit(1);
    char a[64], b[64];
    int aimed = -1;
    while (!s_->stop.load()) {
      const int index = s_->index.load();
      if (index < 0) {
        sched_yield();
        continue;
      }
      if (index != aimed) {
        snprintf(a, sizeof a, first, index);
        snprintf(b, sizeof b, second, index);
        aimed = index;
      }
      if (renameat2(at, a, at, b, RENAME_EXCHANGE) == 0)
        s_->exchanges.fetch_add(1);
    }
    _exit(0);
  }
  ~spinner() {
    stop();
    if (s_) munmap(s_, sizeof(shared));
  }
  spinner(const spinner&) = delete;
  spinner& operator=(const spinner&) = delete;

  bool started() const { return pid_ > 0; }
  void aim(int index) { s_->index.store(index); }
  long exchanges() const { return s_ ? s_->exchanges.load() : 0; }
  // Ends it; whether it ran as the mailer's user to the end.
  bool stop() {
    if (pid_ <= 0) return false;
    s_->stop.store(true);
    int st = 0;
    waitpid(std::exchange(pid_, -1), &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }

 private:
  struct shared {
    std::atomic<int> index{-1};
    std::atomic<bool> stop{false};
    std::atomic<long> exchanges{0};
  };
  shared* s_ = nullptr;
  pid_t pid_ = -1;
};

// A file of the mailer's in the directory held open as dirfd.
void deliver_at(int dirfd, const std::string& name, const std::string& bytes) {
  const int fd =
      openat(dirfd, name.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0664);
  ASSERT_GE(fd, 0) << name << ": " << strerror(errno);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  fchown(fd, uid_of(ftn_user), board_group());
  fchmod(fd, 0664);
  close(fd);
}

std::string ticket_for(const std::string& file, const std::string& desc) {
  // No Size, no Crc: the attacker does not know the private file's.
  return "Area UTILS\r\nOrigin 1:234/5\r\nFrom 1:234/5\r\nFile " + file +
         "\r\nDesc " + desc + "\r\n";
}

// The files of the board's area whose names begin with prefix (lower
// case): how many there are, and how many of them are not the
// network's own bytes ("public NAME").
struct area_files {
  int filed = 0;
  int wrong = 0;
};
area_files filed_in(const old_board& b, const std::string& prefix) {
  area_files out;
  for (const auto& e : fs::directory_iterator(b.path(b.area))) {
    const std::string name = lower(e.path().filename().string());
    if (!name.starts_with(prefix)) continue;
    ++out.filed;
    if (e.is_symlink() || read_file(e.path().string()) != "public " + name)
      ++out.wrong;
  }
  return out;
}

// Enough runs that a run reaching the tick directory by its name would
// have lost many times over: one ticket in forty did, each run has eight.
constexpr int race_runs = 300;
constexpr int secrets = 8;

using NameExchanged = AsTwoUsers<bool>;

// The mailer's user swaps the tick directory's name with a link to the
// BBS user's home, whose secret files tickets name, while the BBS's user
// runs VANTOK again and again: a run takes the real tick directory or
// refuses to start, and no secret file leaves the home nor reaches an
// area, a database or an announcement.
TEST_P(NameExchanged, TickDirectoryWithLinkToPrivateDirectory) {
  old_board b(GetParam());
  ASSERT_EQ(b.run({"/P"}).status, 0) << b.log();  // the sample's tickets
  const int tickfd =
      open(b.path(b.tick).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(tickfd, 0);
  const std::string link = b.tick + ".lnk";
  ASSERT_EQ(as_mailer({"ln", "-s", b.home, link}, b.dir).status, 0);
  spinner spin(b.dir, b.tick.c_str(), link.c_str());
  ASSERT_TRUE(spin.started());
  spin.aim(0);

  int refused = 0, lost = 0;
  for (int i = 0; i < race_runs; ++i) {
    // The attacker's tickets, again where a run took one, and a file of
    // the network's, so that every run has work.
    for (int k = 0; k < secrets; ++k) {
      struct stat st;
      const std::string ticket = strf("SECRET%d.TIC", k);
      if (fstatat(tickfd, ticket.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        deliver_at(tickfd, ticket,
                   ticket_for(strf("secret%d.txt", k), "Secret"));
      if (i == 0) b.restore(strf("secret%d.txt", k));
    }
    const std::string file = strf("g%04d.zip", i);
    deliver_at(tickfd, file, "public " + file);
    deliver_at(tickfd, strf("G%04d.TIC", i), ticket_for(file, "Public"));
    run_result r = b.run({"/P"});
    ASSERT_LT(r.status, 128) << "run " << i << " was killed: " << r.output;
    if (has(r.errors, "symbolic link")) ++refused;
    for (int k = 0; k < secrets; ++k)
      if (!b.intact(strf("secret%d.txt", k))) {
        ++lost;
        b.restore(strf("secret%d.txt", k));
      }
  }
  EXPECT_TRUE(spin.stop()) << "the spinner could not run as the mailer";
  close(tickfd);
  EXPECT_EQ(lost, 0) << "secret files taken from the home, in " << race_runs
                     << " runs";
  std::vector<std::string> names;
  for (int k = 0; k < secrets; ++k) names.push_back(strf("secret%d.txt", k));
  EXPECT_EQ(b.leaks({b.tick, link}, names), std::vector<std::string>{});
  const area_files filed = filed_in(b, "g");
  EXPECT_EQ(filed.wrong, 0);
  // The race was run: runs met the link, and runs filed through the
  // directory they opened.
  EXPECT_GT(spin.exchanges(), race_runs);
  EXPECT_GT(refused, 0);
  EXPECT_GT(filed.filed, 0) << b.log();
}

// The mailer's user swaps a received file's name with a link to the BBS
// user's private file while the run takes it: what is filed is the
// received file or nothing, never the private file nor a link to it.
TEST_P(NameExchanged, ReceivedFileWithLinkToPrivateFile) {
  old_board b(GetParam());
  ASSERT_EQ(b.run({"/P"}).status, 0) << b.log();  // the sample's tickets
  const int tickfd =
      open(b.path(b.tick).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(tickfd, 0);
  spinner spin(b.path(b.tick), "f%04d.zip", "f%04d.lnk");
  ASSERT_TRUE(spin.started());
  const std::string target = b.home + "/private.txt";

  int lost = 0;
  for (int i = 0; i < race_runs; ++i) {
    const std::string file = strf("f%04d.zip", i);
    const std::string link = strf("f%04d.lnk", i);
    deliver_at(tickfd, file, "public " + file);
    ASSERT_EQ(symlinkat(target.c_str(), tickfd, link.c_str()), 0);
    fchownat(tickfd, link.c_str(), uid_of(ftn_user), board_group(),
             AT_SYMLINK_NOFOLLOW);
    deliver_at(tickfd, strf("F%04d.TIC", i), ticket_for(file, "Public"));
    spin.aim(i);
    run_result r = b.run({"/P"});
    spin.aim(-1);
    ASSERT_LT(r.status, 128) << "run " << i << " was killed: " << r.output;
    if (!b.intact("private.txt")) {
      ++lost;
      b.restore("private.txt");
    }
    // What is left of this round goes, so that every run has one ticket.
    for (const std::string& left :
         {file, link, strf("F%04d.TIC", i), strf("F%04d.BAD", i)})
      unlinkat(tickfd, left.c_str(), 0);
  }
  EXPECT_TRUE(spin.stop()) << "the spinner could not run as the mailer";
  close(tickfd);
  EXPECT_EQ(lost, 0) << "runs that changed the private file, of " << race_runs;
  EXPECT_EQ(b.leaks({}), std::vector<std::string>{});
  const area_files filed = filed_in(b, "f");
  EXPECT_EQ(filed.wrong, 0) << "files filed that are not the network's";
  // The race was run: some runs filed, some met the link.
  EXPECT_GT(spin.exchanges(), race_runs);
  EXPECT_GT(filed.filed, 0) << b.log();
  EXPECT_LT(filed.filed, race_runs) << "no run met the link";
}

// The mailer's user swaps a listed ticket's name with a FIFO's, which
// nobody writes to, while the runs go on: every run ends, the FIFO stays a
// FIFO and the ticket a ticket, and the run's other ticket is filed.
TEST_P(NameExchanged, TicketWithFifo) {
  old_board b(GetParam());
  ASSERT_EQ(b.run({"/P"}).status, 0) << b.log();  // the sample's tickets
  const int tickfd =
      open(b.path(b.tick).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(tickfd, 0);
  // Its file never comes: it waits, run after run, under either name.
  const std::string waits = ticket_for("never.zip", "Never sent");
  deliver_at(tickfd, "WAITS.TIC", waits);
  ASSERT_EQ(mkfifoat(tickfd, "WAITS.FIFO", 0664), 0);
  fchownat(tickfd, "WAITS.FIFO", uid_of(ftn_user), board_group(),
           AT_SYMLINK_NOFOLLOW);
  spinner spin(b.path(b.tick), "WAITS.TIC", "WAITS.FIFO");
  ASSERT_TRUE(spin.started());
  spin.aim(0);

  int unfiled = 0;
  for (int i = 0; i < race_runs; ++i) {
    const std::string file = strf("h%04d.zip", i);
    deliver_at(tickfd, file, "public " + file);
    deliver_at(tickfd, strf("H%04d.TIC", i), ticket_for(file, "Public"));
    run_result r = b.run({"/P"});
    ASSERT_LT(r.status, 128) << "run " << i << " was killed: " << r.output;
    struct stat st;
    if (fstatat(tickfd, strf("H%04d.TIC", i).c_str(), &st, 0) == 0) ++unfiled;
  }
  EXPECT_TRUE(spin.stop()) << "the spinner could not run as the mailer";
  EXPECT_EQ(unfiled, 0) << "runs that left their ticket, of " << race_runs;
  struct stat tic, fifo;
  ASSERT_EQ(fstatat(tickfd, "WAITS.TIC", &tic, AT_SYMLINK_NOFOLLOW), 0);
  ASSERT_EQ(fstatat(tickfd, "WAITS.FIFO", &fifo, AT_SYMLINK_NOFOLLOW), 0);
  close(tickfd);
  EXPECT_NE(S_ISFIFO(tic.st_mode), S_ISFIFO(fifo.st_mode));
  const std::string ticket =
      b.path(b.tick) + "/" +
      (S_ISFIFO(tic.st_mode) ? "WAITS.FIFO" : "WAITS.TIC");
  EXPECT_EQ(read_file(ticket), waits);
  // The race was run: runs met the FIFO under the ticket's name.
  EXPECT_GT(spin.exchanges(), race_runs);
  EXPECT_TRUE(has(b.log(), "WAITS.TIC: Not a regular file")) << b.log();
}

INSTANTIATE_TEST_SUITE_P(Boards, NameExchanged, testing::Bool(), kind_name);

class Fifo : public testing::TestWithParam<board_kind> {};

// A FIFO as a ticket's file, and one named as a ticket (which no
// listing takes for one); nobody ever writes to either: every command
// that reads tickets and their files ends, the FIFOs stay as they were,
// and the other ticket is filed.
TEST_P(Fifo, EveryCommandEndsAndTheOtherTicketIsFiled) {
  bbs_fixture bbs(GetParam());
  const bool wwiv5 = GetParam() == board_kind::wwiv5;
  const std::string tick = bbs.tick + "/";
  bbs.ticket("GOOD.TIC", "ONE", "good.zip", "A good file", "good bytes");
  bbs.ticket("PIPED.TIC", "ONE", "pipe.zip", "A FIFO for a file", nullptr);
  ASSERT_EQ(mkfifo(bbs.path(tick + "pipe.zip").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(bbs.path(tick + "FIFO.TIC").c_str(), 0666), 0);
  TempDir out;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"TZ", "UTC"}, {"VANTOK_TEST_TIME", std::to_string(fixture_time)}};
  const std::vector<std::vector<std::string>> commands = {
      {VANTOK_TESTBIN, "--dry-run"},
      {VANTOK_TESTBIN, "/P"},
      {VANTOKUTIL_BIN, "retry"},
      {VANTOKUTIL_BIN, "check"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(fs::path(command[0]).filename().string() + " " + command[1]);
    background_process p(command[0], {command[1]}, bbs.root(),
                         out.file("output"), env);
    ASSERT_TRUE(p.started());
    const int status = p.wait(30);
    if (status < 0) {
      p.stop();
      ADD_FAILURE() << "still running after 30 seconds";
    }
    EXPECT_LT(status, 128) << read_file(out.file("output"));
  }
  for (const char* fifo : {"pipe.zip", "FIFO.TIC"}) {
    struct stat st;
    ASSERT_EQ(lstat(bbs.path(tick + fifo).c_str(), &st), 0) << fifo;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo;
  }
  EXPECT_EQ(bbs.read(wwiv5 ? "files/one/good.zip" : "FILES/ONE/GOOD.ZIP"),
            "good bytes");
  EXPECT_FALSE(bbs.exists(tick + "GOOD.TIC"));
  EXPECT_TRUE(bbs.exists(tick + "PIPED.BAD"));
  const std::string log = bbs.read("VANTOK.LOG");
  EXPECT_TRUE(has(log, "pipe.zip named in " + bbs.tick)) << log;
}

INSTANTIATE_TEST_SUITE_P(Boards, Fifo,
                         testing::Values(board_kind::wwiv4, board_kind::wwiv5),
                         [](const testing::TestParamInfo<board_kind>& i) {
                           return std::string(i.param == board_kind::wwiv5
                                                  ? "wwiv5"
                                                  : "wwiv4");
                         });

}  // namespace
}  // namespace vantok::test
