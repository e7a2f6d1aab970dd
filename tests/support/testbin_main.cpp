// The program with test hooks, for the tests that run it as a process:
//   VANTOK_TEST_TIME=<seconds since 1970>  fixes the clock;
//   VANTOK_TEST_FAIL_AT=<k>[:<kinds>]      makes the k-th file call fail
//                                           (kinds: a dos_fault_* mask);
//   VANTOK_TEST_FAIL_FROM=<k>[:<kinds>]    the k-th and every later one
//                                           fail, as a disk gone bad;
//   VANTOK_TEST_KILL_AT=<k>[:<kinds>]      kills the process at that call;
//   VANTOK_TEST_POWER_AT=<k>[:<kinds>[:<seed>]]
//                                           cuts the power at that call:
//                                           what was not made durable is
//                                           undone (in pieces chosen by the
//                                           seed; 0, the default, loses all
//                                           of it) and the process dies;
//   VANTOK_TEST_FRESH=<directory>           with the power cut: the data of
//                                           every file there but the
//                                           tickets was just written and
//                                           never flushed (a cut before a
//                                           flush empties it);
//   VANTOK_TEST_FLUSH_FAIL_FROM=<k>[:<seed>]
//                                           the k-th flush (fsync) and every
//                                           later one fail, and when the run
//                                           ends the power is cut (what was
//                                           not made durable is undone, in
//                                           pieces as above) if one failed;
//   VANTOK_TEST_DENY=<name>                 every open of a file of that
//                                           name fails with EACCES (even
//                                           for root);
//   VANTOK_TEST_TRACE=<file>                every call the fault injector
//                                           counts is written to the file,
//                                           one line each: its dos_fault_*
//                                           kind, a blank and the path it
//                                           names or works on (the order in
//                                           which the injector counts; a
//                                           syncfs adds " (file system)");
//   VANTOK_TEST_BATCH=<n>                   at most n tickets per batch;
//   VANTOK_TEST_WWIV_AT=<k>:<load|save>:<.dir>:<allow.dat>
//                                           WWIV's upload path as a second
//                                           writer, its step at call k of
//                                           the database's update
//                                           (hooks/wwiv_writer.h);
//   VANTOK_TEST_REAL_SHIFT=<seconds>        the system's clock, which file
//                                           ages are measured by, that much
//                                           later (a ticket or file made
//                                           now is that old).
// The release program reads none of these.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "hooks/test_hooks.h"
#include "hooks/wwiv_writer.h"
#include "vantok/dos.h"
#include "vantok/dos_seam.h"
#include "vantok/run.h"

namespace {

const char* denied = nullptr;
vantok::dos_syscalls deny_calls;

int deny_open(const char* path, int flags, unsigned mode) {
  const char* base = std::strrchr(path, '/');
  if (std::strcmp(base ? base + 1 : path, denied) == 0) {
    errno = EACCES;
    return -1;
  }
  return vantok::dos_real_syscalls().open(path, flags, mode);
}

// ---- the trace: the calls, as the injector classes them ----

int trace_fd = -1;
vantok::dos_syscalls trace_calls;
const vantok::dos_syscalls* traced = nullptr;  // the table under the trace
std::map<int, std::string> fd_paths;
std::map<DIR*, std::string> dir_paths;

// A path through a descriptor's link (/proc/self/fd/N/...) as the path
// that descriptor was opened under, as the run names it.
std::string as_opened(const std::string& path) {
  constexpr std::string_view fds = "/proc/self/fd/";
  if (!path.starts_with(fds)) return path;
  const size_t cut = path.find('/', fds.size());
  const auto it = fd_paths.find(std::atoi(path.c_str() + fds.size()));
  if (it == fd_paths.end()) return path;
  if (cut == std::string::npos) return it->second;
  // The directory itself, as the layer names it ("N/.").
  if (path.compare(cut, std::string::npos, "/.") == 0) return it->second;
  return it->second + path.substr(cut);
}

void note(unsigned kind, const std::string& given) {
  const std::string what = as_opened(given);
  std::string line = std::to_string(kind) + ' ' + what + '\n';
  if (::write(trace_fd, line.data(), line.size()) < 0) std::abort();
}
std::string of_fd(int fd) {
  auto it = fd_paths.find(fd);
  return it == fd_paths.end() ? "?" : it->second;
}

void install_trace(const char* file) {
  trace_fd =
      ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (trace_fd < 0) std::abort();
  using namespace vantok;
  traced = &dos_installed_syscalls();
  trace_calls = *traced;
  trace_calls.open = [](const char* p, int flags, unsigned mode) {
    note(dos_fault_open, p);
    int fd = traced->open(p, flags, mode);
    if (fd >= 0) fd_paths[fd] = as_opened(p);
    return fd;
  };
  trace_calls.read = [](int fd, void* b, size_t n) {
    note(dos_fault_read, of_fd(fd));
    return traced->read(fd, b, n);
  };
  trace_calls.write = [](int fd, const void* b, size_t n) {
    note(dos_fault_write, of_fd(fd));
    return traced->write(fd, b, n);
  };
  trace_calls.lseek = [](int fd, long long o, int w) {
    note(dos_fault_seek, of_fd(fd));
    return traced->lseek(fd, o, w);
  };
  trace_calls.close = [](int fd) {
    note(dos_fault_close, of_fd(fd));
    fd_paths.erase(fd);
    return traced->close(fd);
  };
  trace_calls.rename_noreplace = [](const char* f, const char* t) {
    note(dos_fault_rename, f);
    return traced->rename_noreplace(f, t);
  };
  trace_calls.rename_replace = [](const char* f, const char* t) {
    note(dos_fault_rename, f);
    return traced->rename_replace(f, t);
  };
  trace_calls.unlink = [](const char* p) {
    note(dos_fault_unlink, p);
    return traced->unlink(p);
  };
  trace_calls.ftruncate = [](int fd, long long len) {
    note(dos_fault_write, of_fd(fd));
    return traced->ftruncate(fd, len);
  };
  trace_calls.fsync = [](int fd) {
    note(dos_fault_sync, of_fd(fd));
    return traced->fsync(fd);
  };
  // Counted as the injector counts it: only where there is a call to make.
  trace_calls.copy_range = [](int in, int out, size_t n) -> long {
    if (traced->copy_range == nullptr) {
      errno = EOPNOTSUPP;
      return -1;
    }
    note(dos_fault_write, of_fd(out));
    return traced->copy_range(in, out, n);
  };
  // Told from a directory's own flush by what follows its path.
  trace_calls.syncfs = [](int fd) {
    note(dos_fault_sync, of_fd(fd) + " (file system)");
    return traced->syncfs(fd);
  };
  trace_calls.stat = [](const char* p, struct stat* st) {
    note(dos_fault_status, p);
    return traced->stat(p, st);
  };
  trace_calls.lstat = [](const char* p, struct stat* st) {
    note(dos_fault_status, p);
    return traced->lstat(p, st);
  };
  trace_calls.fstat = [](int fd, struct stat* st) {
    note(dos_fault_status, of_fd(fd));
    return traced->fstat(fd, st);
  };
  trace_calls.fstatat = [](int dfd, const char* name, struct stat* st,
                           int flags) {
    note(dos_fault_status, name);
    return traced->fstatat(dfd, name, st, flags);
  };
  trace_calls.opendir = [](const char* p) {
    note(dos_fault_list, p);
    DIR* d = traced->opendir(p);
    if (d) dir_paths[d] = as_opened(p);
    return d;
  };
  trace_calls.readdir = [](DIR* d) {
    note(dos_fault_list, dir_paths[d]);
    return traced->readdir(d);
  };
  trace_calls.closedir = [](DIR* d) {
    note(dos_fault_list, dir_paths[d]);
    dir_paths.erase(d);
    return traced->closedir(d);
  };
  trace_calls.mkdir = [](const char* p, unsigned mode) {
    note(dos_fault_mkdir, p);
    return traced->mkdir(p, mode);
  };
  trace_calls.fchmod = [](int fd, unsigned mode) {
    note(dos_fault_chmod, of_fd(fd));
    return traced->fchmod(fd, mode);
  };
  trace_calls.fchown = [](int fd, unsigned owner, unsigned group) {
    note(dos_fault_chmod, of_fd(fd));
    return traced->fchown(fd, owner, group);
  };
  trace_calls.futimens = [](int fd, const struct timespec times[2]) {
    note(dos_fault_chmod, of_fd(fd));
    return traced->futimens(fd, times);
  };
  trace_calls.flock = [](int fd, int op) {
    note(dos_fault_lock, of_fd(fd));
    return traced->flock(fd, op);
  };
  dos_set_syscalls(&trace_calls);
}

enum class strike { fail, kill, power };

void arm(const char* plan, strike how) {
  char* end = nullptr;
  long k = std::strtol(plan, &end, 10);
  unsigned kinds = vantok::dos_fault_all;
  uint64_t seed = 0;
  if (end && *end == ':') {
    kinds = static_cast<unsigned>(std::strtoul(end + 1, &end, 0));
    if (end && *end == ':') seed = std::strtoull(end + 1, nullptr, 0);
  }
  vantok::dos_fault_kill(how == strike::kill);
  vantok::dos_fault_power(how == strike::power, seed);
  vantok::dos_inject_fault(k, kinds);
  // A run the cut never came to leaves nothing of the journal behind.
  if (how == strike::power) std::atexit([] { vantok::dos_fault_power(false); });
}

// From the k-th flush on every flush fails; the power goes when the run
// ends, whichever way it ends.
void arm_failing_flushes(const char* plan) {
  char* end = nullptr;
  long k = std::strtol(plan, &end, 10);
  uint64_t seed = 0;
  if (end && *end == ':') seed = std::strtoull(end + 1, nullptr, 0);
  vantok::dos_fault_kill(false);
  vantok::dos_fault_power(true, seed);
  vantok::dos_fault_persist(true);
  vantok::dos_inject_fault(k, vantok::dos_fault_sync);
  // Registered after the injector's own state is made, so it runs before
  // that state goes.
  std::atexit([] {
    if (vantok::dos_fault_struck()) vantok::dos_power_cut_now();
    vantok::dos_fault_power(false);
  });
}

// The received files of the host directory dir (all but the tickets) as
// a mailer that never flushes leaves them: their data not yet on the disk
// for the power cut.
void fresh_files(const char* dir) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) std::abort();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".TIC") == 0)
      continue;
    vantok::dos_fault_fresh((std::string(dir) + "/" + name).c_str());
  }
  ::closedir(d);
}

vantok::dos_syscalls shift_calls;
const vantok::dos_syscalls* shift_under = nullptr;
long long real_shift_ns = 0;

}  // namespace

int main(int argc, char** argv) {
  if (const char* t = std::getenv("VANTOK_TEST_TIME"))
    vantok::dos_set_fixed_time(std::strtoll(t, nullptr, 10));
  size_t batch_tickets = vantok::default_batch_tickets;
  if (const char* b = std::getenv("VANTOK_TEST_BATCH"))
    batch_tickets = std::strtoul(b, nullptr, 10);
  // The injector wraps the table installed before it.
  if ((denied = std::getenv("VANTOK_TEST_DENY")) != nullptr) {
    deny_calls = vantok::dos_real_syscalls();
    deny_calls.open = deny_open;
    vantok::dos_set_syscalls(&deny_calls);
  }
  if (const char* s = std::getenv("VANTOK_TEST_REAL_SHIFT")) {
    real_shift_ns = std::strtoll(s, nullptr, 10) * 1000000000ll;
    shift_calls = vantok::dos_installed_syscalls();
    shift_under = &vantok::dos_installed_syscalls();
    shift_calls.clock_ns = [](int clock_id) {
      return shift_under->clock_ns(clock_id) +
             (clock_id == CLOCK_REALTIME ? real_shift_ns : 0);
    };
    vantok::dos_set_syscalls(&shift_calls);
  }
  if (const char* w = std::getenv("VANTOK_TEST_WWIV_AT"))
    vantok::test::arm_wwiv_writer(w);
  if (const char* f = std::getenv("VANTOK_TEST_TRACE")) install_trace(f);
  if (const char* f = std::getenv("VANTOK_TEST_FAIL_AT")) arm(f, strike::fail);
  if (const char* f = std::getenv("VANTOK_TEST_FAIL_FROM")) {
    arm(f, strike::fail);
    vantok::dos_fault_persist(true);
  }
  if (const char* f = std::getenv("VANTOK_TEST_KILL_AT")) arm(f, strike::kill);
  if (const char* f = std::getenv("VANTOK_TEST_POWER_AT"))
    arm(f, strike::power);
  if (const char* d = std::getenv("VANTOK_TEST_FRESH")) fresh_files(d);
  if (const char* f = std::getenv("VANTOK_TEST_FLUSH_FAIL_FROM"))
    arm_failing_flushes(f);
  return vantok::vantok_main(argc, argv, batch_tickets);
}
