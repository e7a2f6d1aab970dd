// The fault injector over the DOS layer's system-call table: the k-th call
// of the kinds chosen fails, kills the process or cuts the power. The
// power-cut journal it keeps lives in powercut.cpp.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hooks/test_hooks.h"
#include "journal.h"
#include "vantok/dos_seam.h"

namespace vantok {
namespace {

// Fault injector state. under: the table the injector wraps.
const dos_syscalls* under = &dos_real_syscalls();
long fault_at = 0;
unsigned fault_kinds = 0;
long fault_seen = 0;
bool fault_kills = false;
bool fault_cuts = false;
bool fault_persists = false;
uint64_t power_seed = 0;

// Counts a call of the given kind; true when this one is to fail (with the
// kill option the failing call kills the process instead of returning).
bool strike(unsigned kind) {
  if ((fault_kinds & kind) == 0) return false;
  ++fault_seen;
  if (fault_persists) return fault_at > 0 && fault_seen >= fault_at;
  return fault_at > 0 && fault_seen == fault_at;
}

[[noreturn]] void die() {
  ::raise(SIGKILL);
  ::_exit(137);  // not reached
}

// The struck call fails with err, or the process dies there. A power cut
// strikes before the call does anything; a kill after what `partial` did.
int fail_with(int err) {
  if (fault_kills) die();
  errno = err;
  return -1;
}

// A persisting fault only fails: its power cut comes when the test says.
bool strike_cut(unsigned kind) {
  if (!strike(kind)) return false;
  if (fault_cuts && !fault_persists) dos_detail::power_cut();
  return true;
}

int f_open(const char* path, int flags, unsigned mode) {
  if (strike_cut(dos_fault_open)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_open(*under, path, flags, mode);
  return under->open(path, flags, mode);
}

long f_read(int fd, void* buf, size_t n) {
  if (strike_cut(dos_fault_read)) return fail_with(EIO);
  return under->read(fd, buf, n);
}

// A failing write is torn: half of it reaches the file (also when the
// process is killed there), then the disk is full.
long f_write(int fd, const void* buf, size_t n) {
  if (fault_cuts) dos_detail::journal_data(fd);
  if (!strike_cut(dos_fault_write)) return under->write(fd, buf, n);
  if (n / 2 > 0) under->write(fd, buf, n / 2);
  return fail_with(ENOSPC);
}

long long f_lseek(int fd, long long offset, int whence) {
  if (strike_cut(dos_fault_seek)) return fail_with(EIO);
  return under->lseek(fd, offset, whence);
}

// A failing close still releases the descriptor, as close(2) does.
int f_close(int fd) {
  if (!strike_cut(dos_fault_close)) return under->close(fd);
  if (fault_kills) die();
  under->close(fd);
  errno = EIO;
  return -1;
}

int f_rename_noreplace(const char* from, const char* to) {
  if (strike_cut(dos_fault_rename)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_rename(*under, from, to, false);
  return under->rename_noreplace(from, to);
}

int f_rename_replace(const char* from, const char* to) {
  if (strike_cut(dos_fault_rename)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_rename(*under, from, to, true);
  return under->rename_replace(from, to);
}

int f_unlink(const char* path) {
  if (strike_cut(dos_fault_unlink)) return fail_with(EIO);
  if (fault_cuts) return dos_detail::journal_unlink(*under, path);
  return under->unlink(path);
}

int f_ftruncate(int fd, long long length) {
  if (strike_cut(dos_fault_write)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->ftruncate(fd, length);
}

int f_fsync(int fd) {
  if (strike_cut(dos_fault_sync)) return fail_with(EIO);
  int r = under->fsync(fd);
  if (r == 0 && fault_cuts) dos_detail::journal_flushed(fd);
  return r;
}

int f_stat(const char* path, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->stat(path, st);
}

int f_lstat(const char* path, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->lstat(path, st);
}

int f_fstat(int fd, struct stat* st) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->fstat(fd, st);
}

int f_fstatat(int dirfd, const char* name, struct stat* st, int flags) {
  if (strike_cut(dos_fault_status)) return fail_with(EIO);
  return under->fstatat(dirfd, name, st, flags);
}

DIR* f_opendir(const char* path) {
  if (strike_cut(dos_fault_list)) {
    fail_with(EIO);
    return nullptr;
  }
  return under->opendir(path);
}

dirent* f_readdir(DIR* dir) {
  if (strike_cut(dos_fault_list)) {
    fail_with(EIO);
    return nullptr;
  }
  dirent* e = under->readdir(dir);
  // The power-cut journal's own names are not the run's to see.
  const size_t n = std::strlen(dos_detail::powercut_stash_prefix);
  while (fault_cuts && e != nullptr &&
         std::strncmp(e->d_name, dos_detail::powercut_stash_prefix, n) == 0)
    e = under->readdir(dir);
  return e;
}

int f_closedir(DIR* dir) {
  if (!strike_cut(dos_fault_list)) return under->closedir(dir);
  if (fault_kills) die();
  under->closedir(dir);
  errno = EIO;
  return -1;
}

int f_mkdir(const char* path, unsigned mode) {
  if (strike_cut(dos_fault_mkdir)) return fail_with(EIO);
  int r = under->mkdir(path, mode);
  if (r == 0 && fault_cuts) dos_detail::journal_made_dir(path);
  return r;
}

int f_fchmod(int fd, unsigned mode) {
  if (strike_cut(dos_fault_chmod)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->fchmod(fd, mode);
}

int f_flock(int fd, int operation) {
  if (strike_cut(dos_fault_lock)) return fail_with(EIO);
  return under->flock(fd, operation);
}

unsigned f_umask(unsigned mask) { return under->umask(mask); }
long long f_clock_ns(int clock_id) { return under->clock_ns(clock_id); }
int f_getpid() { return under->getpid(); }
int f_chdir(const char* path) { return under->chdir(path); }

int f_fchown(int fd, unsigned owner, unsigned group) {
  if (strike_cut(dos_fault_chmod)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->fchown(fd, owner, group);
}

int f_futimens(int fd, const struct timespec times[2]) {
  if (strike_cut(dos_fault_chmod)) return fail_with(EIO);
  if (fault_cuts) dos_detail::journal_data(fd);
  return under->futimens(fd, times);
}

// A flush of a whole file system: counted and failed as a flush is.
int f_syncfs(int fd) {
  if (strike_cut(dos_fault_sync)) return fail_with(EIO);
  int r = under->syncfs(fd);
  if (r == 0 && fault_cuts) dos_detail::journal_flushed_fs(fd);
  return r;
}

// A copy in the kernel writes: counted and failed as a write is, storing
// half of what it was asked. Passed on as missing when the table below
// has none.
long f_copy_range(int in, int out, size_t n) {
  if (under->copy_range == nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (fault_cuts) dos_detail::journal_data(out);
  if (!strike_cut(dos_fault_write)) return under->copy_range(in, out, n);
  if (n / 2 > 0) under->copy_range(in, out, n / 2);
  return fail_with(ENOSPC);
}

const dos_syscalls fault_calls = {
    f_open,           f_read,     f_write,
    f_lseek,          f_close,    f_rename_noreplace,
    f_rename_replace, f_unlink,   f_ftruncate,
    f_fsync,          f_stat,     f_lstat,
    f_fstat,          f_fstatat,  f_opendir,
    f_readdir,        f_closedir, f_mkdir,
    f_fchmod,         f_flock,    f_umask,
    f_clock_ns,       f_getpid,   f_chdir,
    f_fchown,         f_futimens, f_syncfs,
    f_copy_range,
};

}  // namespace

void dos_inject_fault(long k, unsigned kinds) {
  if (&dos_installed_syscalls() != &fault_calls)
    under = &dos_installed_syscalls();
  fault_at = k > 0 ? k : 0;
  fault_kinds = kinds;
  fault_seen = 0;
  if (fault_cuts) dos_detail::journal_start(power_seed);
  dos_set_syscalls(&fault_calls);
}

long dos_fault_count() { return fault_seen; }

void dos_fault_kill(bool kill) { fault_kills = kill; }

bool dos_fault_fresh(const char* path) {
  return fault_cuts && dos_detail::journal_fresh(path);
}
void dos_fault_persist(bool persist) { fault_persists = persist; }

bool dos_fault_struck() { return fault_at > 0 && fault_seen >= fault_at; }

void dos_power_cut_now() { dos_detail::power_cut(); }

void dos_fault_power(bool cut, uint64_t seed) {
  fault_cuts = cut;
  power_seed = seed;
  if (!cut) dos_detail::journal_stop();
}

}  // namespace vantok
