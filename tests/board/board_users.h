// The two users of a shared board, for the tests that run as them: the
// BBS's user (with a group of its name, the board's group) and the
// mailer's, a member of that group; and the README's commands that share
// a board between them.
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
#include <map>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process.h"
#include "tempdir.h"
#include "test_text.h"
#include "vantok/text.h"

namespace vantok::test {

// The users of these tests: the BBS's (with a group of its name, the
// board's group) and the mailer's, a member of that group. Made once on
// this machine and kept, so that the tests, which run in parallel, never
// race to make or remove them.
constexpr const char* bbs_user = "vtkbbs";
constexpr const char* ftn_user = "vtkftn";

// Why the two users cannot be had here ("" when they can).
inline std::string make_users() {
  if (geteuid() != 0) return "root (to make two users with useradd)";
  if (access("/usr/sbin/useradd", X_OK) != 0 ||
      access("/usr/bin/setpriv", X_OK) != 0)
    return "useradd and setpriv";
  int fd =
      open("/tmp/vantok-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return "a lock for making users";
  flock(fd, LOCK_EX);
  auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  std::string failed;
  if (getpwnam(bbs_user) == nullptr &&
      sh(std::string("useradd -M -U -s /usr/sbin/nologin ") + bbs_user) != 0)
    failed = "useradd to succeed";
  if (failed.empty() && getpwnam(ftn_user) == nullptr &&
      sh(std::string("useradd -M -U -s /usr/sbin/nologin -G ") + bbs_user +
         " " + ftn_user) != 0)
    failed = "useradd to succeed";
  close(fd);
  return failed;
}

inline gid_t board_group() { return getgrnam(bbs_user)->gr_gid; }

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

// The README's commands that share a board, as they stand there.
inline std::string readme_recipe() {
  std::ifstream in(VANTOK_SOURCE_DIR "/README.md");
  std::string line, out;
  bool in_recipe = false;
  while (std::getline(in, line)) {
    if (line == "    sudo adduser ftn bbs") in_recipe = true;
    if (in_recipe && line.empty()) break;
    if (in_recipe) out += line.substr(4) + "\n";
  }
  return out;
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
    if (e.is_regular_file()) v += read_file(e.path());
    out[fs::relative(e.path(), dir).string()] = v;
  }
  return out;
}

// Runs the recipe for the board in dir, with this test's user names; sudo
// is root itself, "sudo -u USER" setpriv. The users are made already, so
// its adduser line is left out (it is there, the test checks).
inline run_result share_board(const std::string& dir) {
  std::string recipe = readme_recipe();
  EXPECT_TRUE(has(recipe, "sudo adduser ftn bbs\n")) << recipe;
  recipe = replace_all(recipe, "sudo adduser ftn bbs\n", "");
  recipe = replace_all(recipe, "/srv/bbs", "@BOARD@");
  recipe = std::regex_replace(recipe, std::regex(R"(\bbbs\b)"), bbs_user);
  recipe = std::regex_replace(recipe, std::regex(R"(\bftn\b)"), ftn_user);
  recipe = replace_all(recipe, "@BOARD@", dir);
  const std::string script =
      "set -e\n"
      "sudo() { if [ \"$1\" = -u ]; then u=$2; shift 2; "
      "setpriv --reuid=\"$u\" --regid=\"$u\" --init-groups \"$@\"; "
      "else \"$@\"; fi; }\n" +
      recipe;
  return run_program("/bin/sh", {"-c", script}, dir);
}

}  // namespace vantok::test
