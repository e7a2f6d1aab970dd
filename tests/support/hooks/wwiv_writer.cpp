/*
 * Imitates a second program updating a directory database and its allow list while the main
 * program is at work. A load step snapshots both files into a state file; a save step rebuilds
 * them from that snapshot, not from the disk, so a load must come before a save. The rest wraps
 * the installed system call table to count calls and, at a chosen one, forks a child that runs one
 * of the steps with direct system calls.
 */
#include "hooks/wwiv_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vantok/dos_seam.h"

namespace vantok::test {

namespace {

bool read_locked(const char* path, std::string& out) {
  out.clear();
  const int fd = ::open(path, O_RDONLY);
  // A missing file counts as read and empty; any other open error is a failure.
  if (fd < 0) return errno == ENOENT;
  ::flock(fd, LOCK_EX);
  char buf[65536];
  for (long n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fd);
  return true;
}

bool write_whole(const char* path, const std::string& bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // One write only: a short count is reported as failure, not continued.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) ==
                  static_cast<long>(bytes.size());
  return ::close(fd) == 0 && ok;
}

std::string whole_file(const char* path) {
  std::string out;
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return out;
  char buf[65536];
  for (long n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fd);
  return out;
}

std::string lower_unaligned(const char* aligned) {
  std::string k;
  for (const char* c = aligned; *c; ++c)
    if (*c != ' ') k += static_cast<char>(std::tolower(*c));
  // A name without an extension loses its dot: "README  .   " becomes "readme".
  if (!k.empty() && k.back() == '.') k.pop_back();
  return k;
}

}  // namespace

bool wwiv_load(const char* dir_path, const char* allow_path,
               const char* state) {
  std::string dir, allow;
  if (!read_locked(dir_path, dir) || !read_locked(allow_path, allow))
    return false;
  // The state file is the .dir's length in 4 bytes, then the .dir, then the allow list; the length
  // tells the save where to split them.
  const uint32_t n = static_cast<uint32_t>(dir.size());
  std::string s(reinterpret_cast<const char*>(&n), 4);
  return write_whole(state, s + dir + allow);
}

bool wwiv_save(const char* dir_path, const char* allow_path, const char* state,
               const char* aligned) {
  const std::string s = whole_file(state);
  // Also catches a missing state file, which reads as empty.
  if (s.size() < 4) return false;
  uint32_t n;
  std::memcpy(&n, s.data(), 4);
  std::string dir = s.substr(4, n), allow = s.substr(4 + n);
  // The records as WWIV holds them: by the length, the header first.
  std::string head = dir.size() >= 144 ? dir.substr(0, 144) : std::string(144, '\0');
  if (dir.size() < 144) std::memcpy(head.data(), "|MARKER|", 8);
  // Keeps whole records only: 500 bytes give 500 / 144 = 3 blocks, so the 2 after the header stay
  // and the last 68 bytes are dropped.
  std::string recs = dir.size() > 144 ? dir.substr(144, (dir.size() / 144 - 1) * 144) : "";
  std::string rec(144, '\0');
  std::memcpy(rec.data(), aligned, std::min<size_t>(12, std::strlen(aligned)));
  std::memcpy(rec.data() + 13, "A caller's upload", 17);
  std::memcpy(rec.data() + 72, "01/03/27", 8);
  std::memcpy(rec.data() + 81, "Caller #2", 9);
  rec[132] = 2;
  recs = rec + recs;
  // Counts the new record too, so 2 kept records make 3.
  const uint32_t count = static_cast<uint32_t>(recs.size() / 144);
  std::memcpy(head.data() + 140, &count, 4);
  const std::string image = head + recs;
  // Written over the file by its path under the lock, closed (unlocked),
  // then its length set by the path.
  int fd = ::open(dir_path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  const bool wrote = ::pwrite(fd, image.data(), image.size(), 0) ==
                     static_cast<long>(image.size());
  ::close(fd);
  // pwrite never shortens a file, so a .dir that grew since the load would keep its old tail
  // without this.
  if (!wrote || ::truncate(dir_path, static_cast<off_t>(image.size())) != 0)
    return false;
  // The allow list: its name added in WWIV's form and sorted as strcasecmp
  // sorts; cut when opened, then locked and written.
  std::vector<std::string> names;
  for (size_t at = 0; at + 13 <= allow.size(); at += 13)
    names.emplace_back(allow.c_str() + at, strnlen(allow.c_str() + at, 13));
  names.push_back(lower_unaligned(aligned));
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  std::string list;
  for (const std::string& name : names) {
    std::string e = name;
    // Pads with zeros to the fixed 13 bytes that the loop above steps by.
    e.resize(13, '\0');
    list += e;
  }
  fd = ::open(allow_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  ::flock(fd, LOCK_EX);
  const bool listed =
      ::write(fd, list.data(), list.size()) == static_cast<long>(list.size());
  return ::close(fd) == 0 && listed;
}

namespace {

long at_call = -1;
long calls = -1;  // -1 until the .dir is first opened
bool saving = false;
std::string dir_path, allow_path;
dos_syscalls counted;
const dos_syscalls* under = nullptr;

void step() {
  // The counter moves past at_call, so the step runs once. With at_call 2, the .dir's open is call
  // 0 and the fork comes just before call 2 is made.
  if (calls < 0 || calls++ != at_call) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // None of VANTOK's descriptions, so none of its locks, stay with it.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    const bool ok =
        saving ? wwiv_save(dir_path.c_str(), allow_path.c_str(), "wwiv.state",
                           "CALLER  .ZIP")
               : wwiv_load(dir_path.c_str(), allow_path.c_str(), "wwiv.state");
    if (ok) write_whole("wwiv.done", "");
    ::_exit(0);
  }
  // Waited for unless it waits for VANTOK's lock.
  for (int i = 0; i < 30; ++i) {
    // Gives up after about 0.3 seconds; waiting without limit would deadlock if this process holds
    // the lock the child wants.
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10000);
  }
}

}  // namespace

void arm_wwiv_writer(const char* plan) {
  std::string s = plan;
  // "2:save:DATA/ONE.DIR:DATA/ALLOW.DAT" has its colons at 1, 6 and 19; the last field takes all
  // the rest.
  const size_t a = s.find(':'), b = s.find(':', a + 1), c = s.find(':', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
    std::abort();
  at_call = std::strtol(s.c_str(), nullptr, 10);
  saving = s.substr(a + 1, b - a - 1) == "save";
  dir_path = s.substr(b + 1, c - b - 1);
  allow_path = s.substr(c + 1);
  under = &dos_installed_syscalls();
  // Starts as a copy, so calls not replaced below pass through uncounted.
  counted = *under;
  counted.open = [](const char* path, int flags, unsigned mode) {
    if (calls < 0) {
      const std::string p = path;
      // Matches by ending, so a relative plan path also fits the absolute path of the open.
      if (p.size() >= dir_path.size() &&
          p.compare(p.size() - dir_path.size(), dir_path.size(), dir_path) == 0)
        calls = 0;
    }
    step();
    return under->open(path, flags, mode);
  };
  counted.read = [](int fd, void* buf, size_t n) {
    step();
    return under->read(fd, buf, n);
  };
  counted.write = [](int fd, const void* buf, size_t n) {
    step();
    return under->write(fd, buf, n);
  };
  counted.close = [](int fd) {
    step();
    return under->close(fd);
  };
  counted.rename_replace = [](const char* from, const char* to) {
    step();
    return under->rename_replace(from, to);
  };
  counted.unlink = [](const char* path) {
    step();
    return under->unlink(path);
  };
  counted.ftruncate = [](int fd, long long length) {
    step();
    return under->ftruncate(fd, length);
  };
  counted.fsync = [](int fd) {
    step();
    return under->fsync(fd);
  };
  counted.flock = [](int fd, int operation) {
    step();
    return under->flock(fd, operation);
  };
  dos_set_syscalls(&counted);
}

}  // namespace vantok::test
