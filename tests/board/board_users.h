// The users of a shared board, for the tests that run as them: the BBS's
// user (with a group of its name) and the mailer's; the README's commands
// that share the tick directory between them, the earlier recipe's that
// shared the whole board, and a walk that finds what the mailer's user can
// write.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "tempdir.h"
#include "test_text.h"
#include "vantok/text.h"

namespace vantok::test {

// Two users of a board: the BBS's (with a group of its name) and the
// mailer's (with one of its own).
struct board_users {
  const char* bbs;
  const char* ftn;
  bool ftn_in_bbs_group;  // as made: the earlier recipe's membership
  // The group the README's recipe makes for the two.
  std::string tick_group() const { return std::string(bbs) + "-tick"; }
};

// The README's: the mailer's user is not in the BBS's group; the recipe
// gives the two the tick group.
constexpr board_users recipe_users = {"vtkboard", "vtkmailer", false};
// The earlier recipe's: the mailer's user a member of the BBS's group, as
// a board set up by that recipe has it (an attacker holding the mailer's
// account has these rights there).
constexpr board_users old_recipe_users = {"vtkbbs", "vtkftn", true};
// Those of the test that moves a board from the earlier recipe to the
// README's: it changes their groups, so they are its alone.
constexpr board_users moved_users = {"vtkmoved", "vtkmovedftn", true};

// The earlier recipe's users by their old names.
constexpr const char* bbs_user = old_recipe_users.bbs;
constexpr const char* ftn_user = old_recipe_users.ftn;

// Held while /etc/passwd or /etc/group change: the tests run in parallel.
class users_lock {
 public:
  users_lock()
      : fd_(open("/tmp/vantok-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC,
                 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~users_lock() {
    if (fd_ >= 0) close(fd_);
  }
  users_lock(const users_lock&) = delete;
  users_lock& operator=(const users_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Why the two users cannot be had here ("" when they can). Made once on
// this machine and kept, so that the tests, which run in parallel, never
// race to make or remove them.
inline std::string make_users(const board_users& u = old_recipe_users) {
  if (geteuid() != 0) return "root (to make two users with useradd)";
  if (access("/usr/sbin/useradd", X_OK) != 0 ||
      access("/usr/bin/setpriv", X_OK) != 0)
    return "useradd and setpriv";
  users_lock lock;
  if (!lock.held()) return "a lock for making users";
  auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  if (getpwnam(u.bbs) == nullptr &&
      sh(std::string("useradd -M -U -s /usr/sbin/nologin ") + u.bbs) != 0)
    return "useradd to succeed";
  if (getpwnam(u.ftn) == nullptr &&
      sh(std::string("useradd -M -U -s /usr/sbin/nologin ") +
         (u.ftn_in_bbs_group ? std::string("-G ") + u.bbs + " " : "") +
         u.ftn) != 0)
    return "useradd to succeed";
  return "";
}

inline gid_t group_of(const board_users& u) { return getgrnam(u.bbs)->gr_gid; }
inline gid_t board_group() { return group_of(old_recipe_users); }
inline uid_t uid_of(const char* user) { return getpwnam(user)->pw_uid; }

// A copy of the built program that every user may run: the build tree may
// lie where the test users cannot reach (a clone in /root). One directory
// per test process, 0755, removed when the process ends; the copy keeps
// the program's name, so a PATH of that directory finds it.
inline std::string reachable(const std::string& program) {
  namespace fs = std::filesystem;
  static std::map<std::string, std::string> copies;
  static std::string dir = [] {
    std::string tmpl = "/tmp/vantok-test-bin-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return std::string();
    chmod(tmpl.c_str(), 0755);
    static const std::string made = tmpl;
    std::atexit([] { fs::remove_all(made); });
    return tmpl;
  }();
  auto found = copies.find(program);
  if (found != copies.end()) return found->second;
  if (dir.empty()) return program;
  const std::string copy =
      dir + "/" + fs::path(program).filename().string();
  std::error_code ec;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return program;
  chmod(copy.c_str(), 0755);
  return copies[program] = copy;
}

// Runs program as user with the umask given, in cwd; a program of the
// build runs from its reachable copy.
inline run_result run_as(const std::string& user, const char* mask,
                         const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string& cwd) {
  std::vector<std::string> all = {
      "--reuid=" + user,
      "--regid=" + user,
      "--init-groups",
      "/bin/sh",
      "-c",
      std::string("umask ") + mask + " && exec \"$@\"",
      "sh",
      reachable(program)};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/usr/bin/setpriv", all, cwd);
}

// The lines of the README's indented block that begins with first, as
// they stand there.
inline std::string readme_block(const std::string& first) {
  std::ifstream in(VANTOK_SOURCE_DIR "/README.md");
  std::string line, out;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line == "    " + first) in_block = true;
    if (in_block && line.empty()) break;
    if (in_block) out += line.substr(4) + "\n";
  }
  return out;
}

// The README's indented line that begins with start, as it stands there.
inline std::string readme_line(const std::string& start) {
  std::ifstream in(VANTOK_SOURCE_DIR "/README.md");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("    " + start)) return line.substr(4) + "\n";
  return "";
}

// Commands of the README, as sudo runs them, for the users u and the board
// in dir with its tick directory tick ("TICK" in the README): sudo is root
// itself, "sudo -u USER" setpriv. Under the lock of the users, since they
// may change groups.
inline run_result run_sudo_lines(std::string lines, const board_users& u,
                                 const std::string& dir,
                                 const std::string& tick = "TICK") {
  lines = replace_all(lines, "/srv/bbs", "@BOARD@");
  lines = std::regex_replace(lines, std::regex(R"(\bTICK\b)"), tick);
  lines = std::regex_replace(lines, std::regex(R"(\bbbs\b)"), u.bbs);
  lines = std::regex_replace(lines, std::regex(R"(\bftn\b)"), u.ftn);
  lines = replace_all(lines, "/usr/share/doc/vantok/examples/",
                      VANTOK_SOURCE_DIR "/examples/");
  lines = replace_all(lines, "@BOARD@", dir);
  const std::string script =
      "set -e\n"
      "sudo() { if [ \"$1\" = -u ]; then u=$2; shift 2; "
      "setpriv --reuid=\"$u\" --regid=\"$u\" --init-groups \"$@\"; "
      "else \"$@\"; fi; }\n" +
      lines;
  users_lock lock;
  return run_program("/bin/sh", {"-c", script}, dir);
}

// The README's recipe that shares the tick directory of the board in dir
// between the users u, as it stands there.
inline run_result share_board(const std::string& dir,
                              const board_users& u = recipe_users,
                              const std::string& tick = "TICK") {
  const std::string recipe = readme_block("sudo groupadd -f bbs-tick");
  EXPECT_TRUE(has(recipe, "sudo -u bbs chmod 2770 TICK TICK.PART\n"))
      << recipe;
  return run_sudo_lines(recipe, u, dir, tick);
}

// The earlier recipe, which shared the whole board through the BBS's
// group (the mailer's user is made a member of it already).
inline run_result share_board_old_recipe(const std::string& dir,
                                         const board_users& u,
                                         const std::string& tick = "TICK") {
  return run_sudo_lines(
      "cd /srv/bbs\n"
      "sudo -u bbs mkdir -p TICK TICK.PART\n"
      "sudo find . -type d -exec chmod 2775 {} +\n"
      "sudo find . -type f -exec chmod g+rw {} +\n",
      u, dir, tick);
}

// Whether the check's output names no problem but refused tickets waiting
// (those the sample's faulty tickets leave once a run has met them).
inline bool only_refused_tickets_named(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("Area ") && !line.starts_with("Warning: ") &&
        !line.ends_with(" found.") && !has(line, ": a refused ticket of area "))
      return false;
  return true;
}

// Every entry of the tree under dir with its bytes, mode and owner: what a
// run as another user must leave as it was.
inline std::map<std::string, std::string> owned_snapshot(
    const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string v = strf("%o %u %u ", st.st_mode, st.st_uid, st.st_gid);
    if (S_ISREG(st.st_mode)) v += read_file(e.path());
    out[e.path().lexically_relative(dir).string()] = v;
  }
  return out;
}

// What user can do to the board in dir, tried as that user on every entry
// (the main directory too, links not followed): create a file and a
// directory in a directory, append to a file, rename an entry, set an
// entry's mode (its owner's right). Each try is undone. One line per
// success, "create DATA", "append VANTOK.LOG", "rename FILES", "chmod X",
// with the path relative to dir ("." for dir).
inline std::set<std::string> writes_of(const std::string& user,
                                       const std::string& dir) {
  namespace fs = std::filesystem;
  TempDir lists;
  chmod(lists.path().c_str(), 0755);
  std::string names = ".\n";
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names += e.path().lexically_relative(dir).string() + "\n";
  write_file(lists.file("entries"), names);
  chmod(lists.file("entries").c_str(), 0644);
  const std::string probe =
      "while IFS= read -r p; do\n"
      "  if [ -d \"$p\" ] && [ ! -L \"$p\" ]; then\n"
      "    if (: > \"$p/.vtk-probe\") 2>/dev/null; then\n"
      "      rm -f \"$p/.vtk-probe\"; echo \"create $p\"; fi\n"
      "    if mkdir \"$p/.vtk-probe.d\" 2>/dev/null; then\n"
      "      rmdir \"$p/.vtk-probe.d\"; echo \"create $p\"; fi\n"
      "  elif [ -f \"$p\" ] && [ ! -L \"$p\" ]; then\n"
      "    if (: >> \"$p\") 2>/dev/null; then echo \"append $p\"; fi\n"
      "  fi\n"
      "  if [ \"$p\" != . ] && mv -T -- \"$p\" \"$p.vtk-probe\" 2>/dev/null; "
      "then\n"
      "    mv -T -- \"$p.vtk-probe\" \"$p\"; echo \"rename $p\"; fi\n"
      "  if [ ! -L \"$p\" ] && "
      "chmod \"$(stat -c %a -- \"$p\")\" -- \"$p\" 2>/dev/null; then\n"
      "    echo \"chmod $p\"; fi\n"
      "done < \"$1\"\n";
  run_result r = run_program("/usr/bin/setpriv",
                             {"--reuid=" + user, "--regid=" + user,
                              "--init-groups", "/bin/sh", "-c", probe, "sh",
                              lists.file("entries")},
                             dir);
  EXPECT_EQ(r.status, 0) << r.output;
  std::set<std::string> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

// Of writes_of, those outside the directories given (relative to the
// board): what the mailer's user must not be able to do.
inline std::set<std::string> writes_outside(
    const std::set<std::string>& writes, const std::vector<std::string>& own) {
  std::set<std::string> out;
  for (const std::string& w : writes) {
    const std::string path = w.substr(w.find(' ') + 1);
    bool inside = false;
    for (const std::string& d : own)
      inside = inside || path == d || path.starts_with(d + "/");
    if (!inside) out.insert(w);
  }
  return out;
}

}  // namespace vantok::test
